// The tool commands of the main window: the items of both "新規作成(&N)"
// submenus start tools 1 to 5; "ツール登録(&T)" shows the tool registration
// dialog.

#include "platform/desktop/launch.h"
#include "ui/dialogs/Regtool.h"
#include "ui/support/Causes.h"
#include "ui/support/Logging.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/Start.h"

#include <QAction>

namespace mildas::ui {

// Holds the paths and captions of five external tools and starts them on request. The click
// handlers pass a tool number to LaunchTool, which reads the window's own arrays; Tools and
// ApplyTools carry those arrays and the default editor out to a ToolTable and back. Registration
// goes through that pair, so a new path counts from the next launch.
void TStartUp::K11Click() {
    LaunchTool(1);
}
void TStartUp::K21Click() {
    LaunchTool(2);
}
void TStartUp::K31Click() {
    LaunchTool(3);
}
void TStartUp::K41Click() {
    LaunchTool(4);
}
void TStartUp::K51Click() {
    LaunchTool(5);
}

void TStartUp::LaunchTool(int n) {
    if (n < 1 || n > 5) {
        return;
    }
    // Tools count from 1 but the arrays from 0: tool 5 is at index 4.
    const auto i = static_cast<std::size_t>(n - 1);
    const QString& path = ToolPaths[i];
    if (path.isEmpty()) {
        ErrorBox(QStringLiteral("ツールが登録されていません。"));
        return;
    }
    // Started on its own, without arguments; a document opens by its type.
    const desktop::Outcome started = desktop::StartProgram(ToCp932(path));
    if (!desktop::Succeeded(started)) {
        qCWarning(LogDesktop, "%s", started.why.c_str());
        // Only a missing program file adds the hint to register the tool again; other failures
        // pass an empty second line.
        ErrorBox(Fill(QStringLiteral("%sを起動できません。"), ToolCaptions[i]),
                 Detail(path, {OutcomeCause(started),
                               started.result == desktop::Result::NoFile
                                   ? QStringLiteral("［オプション］の［ツール登録］でツールのプログ"
                                                    "ラムを選び直してください。")
                                   : QString()}));
    }
}

ToolTable TStartUp::Tools() const {
    ToolTable table;
    table.DefaultEditor = DefaultEditor;
    table.Paths = ToolPaths;
    table.Captions = ToolCaptions;
    return table;
}

void TStartUp::ApplyTools(const ToolTable& table) {
    DefaultEditor = table.DefaultEditor;
    ToolPaths = table.Paths;
    ToolCaptions = table.Captions;
    // Both menus take their texts from the same captions, so they cannot differ after a change.
    const auto items = ToolItems();
    const auto popupItems = PopupToolItems();
    for (std::size_t i = 0; i < 5; ++i) {
        items[i]->setText(ToolCaptions[i]);
        popupItems[i]->setText(ToolCaptions[i]);
    }
}

void TStartUp::KR1Click() {
    RegistTool->SetTable(Tools());
    RegistTool->exec();
    // The result of exec is not looked at: the table the dialog holds on closing is applied either
    // way.
    ApplyTools(RegistTool->Table());
}

} // namespace mildas::ui
