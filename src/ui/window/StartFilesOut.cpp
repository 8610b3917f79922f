// The commands that hand the selected entries' files to other programs: the
// file manager showing them (ファイルの場所を開く), their paths on the
// clipboard (パスをコピー) and an application the user chooses
// (アプリケーションを選択して開く). Dragging entries out is the folder
// model's (FolderModel::mimeData).

#include "platform/datetime.h"
#include "platform/desktop/associations.h"
#include "platform/desktop/file_manager.h"
#include "platform/desktop/launch.h"
#include "ui/dialogs/OpenWith.h"
#include "ui/support/Causes.h"
#include "ui/support/Logging.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>

#include <algorithm>

namespace mildas::ui {

// Splits the selection, in ascending stored row order, into files that exist here and entries that
// have none. Missing entries are left out and never stop the others from being returned, so a
// caller has to handle an empty or shortened list. With tellMissing, a single box covers every
// missing entry.
std::vector<std::string> TStartUp::SelectedLocalFiles(bool tellMissing) {
    std::vector<std::string> files;
    const FolderModel* model = CurrentModel();
    if (model == nullptr) {
        return files;
    }
    const TDocInfo* firstMissing = nullptr;
    int missing = 0;
    for (const int row : SelectedRows()) {
        const TDocInfo& doc = *model->Doc(row);
        if (LocalFileExists(doc)) {
            // LocalFileExists is true only when the path could be mapped, so the optional holds a
            // value here.
            files.push_back(*LocalPath(doc));
        } else {
            firstMissing = firstMissing == nullptr ? &doc : firstMissing;
            ++missing;
        }
    }
    if (tellMissing && firstMissing != nullptr) {
        const std::optional<std::string> local = LocalPath(*firstMissing);
        QString detail = Detail(local ? PathText(*local) : QString(), MissingCause(local));
        // The box names the first missing entry and this line counts the rest: with three missing
        // it says two others.
        if (missing > 1) {
            detail += QStringLiteral("\nほかに%1件の文書のファイルもありません。").arg(missing - 1);
        }
        ErrorBox(
            Fill(QStringLiteral("%sが存在しません。"), FromCp932(firstMissing->PathName.view())),
            detail);
    }
    return files;
}

// Asks the file manager to show the files themselves, and falls back to opening their folders when
// that fails.
void TStartUp::KShowInFolderClick() {
    const std::vector<std::string> files = SelectedLocalFiles(true);
    if (files.empty()) {
        UpdateCommands();
        return;
    }
    // The callback holds its own copy of the paths, so it does not depend on this method's locals
    // still existing.
    desktop::ShowItems(files, this, [this, files](const desktop::Outcome& shown) {
        if (desktop::Succeeded(shown)) {
            return;
        }
        qCInfo(LogDesktop, "%s", shown.why.c_str());
        // No file manager answered: each folder opens by its association.
        std::vector<std::string> folders;
        for (const std::string& file : files) {
            const std::size_t slash = file.find_last_of('/');
            // For "/home/u/a.txt" this gives "/home/u". For "/a.txt" the slash is at 0 and the cut
            // would be empty, so the root is named outright.
            std::string folder = slash == 0 ? std::string("/") : file.substr(0, slash);
            // Two files in "/d" open "/d" once, and the folders keep the order in which they were
            // first met.
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(std::move(folder));
            }
        }
        for (const std::string& folder : folders) {
            const desktop::Outcome opened = desktop::OpenFile(folder);
            // A folder that fails gets its own box, and the loop goes on to the next one.
            if (!desktop::Succeeded(opened)) {
                qCWarning(LogDesktop, "%s", opened.why.c_str());
                ErrorBox(
                    Fill(QStringLiteral("%sを開けません。"), PathText(folder)),
                    Detail(PathText(folder),
                           {OutcomeCause(opened, "inode/directory"),
                            QStringLiteral("フォルダを開くアプリケーション（ファイルマネージャ）"
                                           "をインストールしてください。")}));
            }
        }
    });
}

// Copies one line per selected entry without checking that the file exists, so a missing entry's
// path can be copied too.
void TStartUp::KCopyPathClick() {
    const FolderModel* model = CurrentModel();
    QStringList lines;
    // Without a current list there are no selected rows, so a null model is not dereferenced.
    for (const int row : SelectedRows()) {
        const TDocInfo& doc = *model->Doc(row);
        // Where the file is here; a Windows path no rule maps, as stored.
        const std::optional<std::string> local = LocalPath(doc);
        lines << (local ? PathText(*local) : FromCp932(doc.PathName.view()));
    }
    // An empty selection leaves what is already on the clipboard alone.
    if (!lines.isEmpty()) {
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    }
    UpdateCommands();
}

void TStartUp::KOpenWithClick() {
    const int row = CurrentRow();
    if (row >= 0) {
        OpenRowWith(row);
    }
    UpdateCommands();
}

// Returns true only once the chosen application was started. Closing the dialog without a choice
// gives false and no message; a missing file, no matching application or a failed start each show
// their own box.
bool TStartUp::OpenRowWith(int row) {
    FolderModel* model = CurrentModel();
    if (model == nullptr || model->Doc(row) == nullptr) {
        return false;
    }
    // A copy, so that nothing below holds a reference into the model while the dialogs run.
    const TDocInfo doc = *model->Doc(row);
    const std::optional<std::string> local = LocalPath(doc);
    if (!LocalFileExists(doc)) {
        ErrorBox(Fill(QStringLiteral("%sが存在しません。"), FromCp932(doc.PathName.view())),
                 Detail(local ? PathText(*local) : QString(), MissingCause(local)));
        return false;
    }
    const QString name = FromCp932(doc.DocName.view());
    const std::string type = desktop::ContentType(*local);
    const std::vector<desktop::AppChoice> apps = desktop::ApplicationsFor(type);
    if (apps.empty()) {
        // Nothing was launched yet, so a NoAssociation outcome is built by hand to let
        // OutcomeCause word the reason.
        ErrorBox(
            Fill(QStringLiteral("%sを開くアプリケーションがありません。"), name),
            Detail(PathText(*local),
                   {OutcomeCause({desktop::Result::NoAssociation, {}, 0, {}}, type),
                    QStringLiteral(
                        "この種類のファイルを開くアプリケーションをインストールしてください。")}));
        return false;
    }
    TOpenWithDlg dlg(this);
    dlg.SetChoices(name, apps);
    // The dialog can be accepted with nothing selected; a negative number must not reach the cast
    // to an unsigned index below.
    if (dlg.exec() != QDialog::Accepted || dlg.Selected() < 0) {
        return false;
    }
    const desktop::AppChoice& app = apps[static_cast<std::size_t>(dlg.Selected())];
    const desktop::Outcome opened = desktop::OpenWith(app.id, *local);
    if (!desktop::Succeeded(opened)) {
        qCWarning(LogDesktop, "%s", opened.why.c_str());
        ErrorBox(
            Fill(QStringLiteral("%sを開けません。"), name),
            Detail(PathText(*local), {OutcomeCause(opened, type),
                                      QStringLiteral("別のアプリケーションを選んでください。")}));
        return false;
    }
    // An opening through the catalogue: pushed up and written at once.
    if (model->PushUpRow(row, datetime::Now()) < 0 && CurrentList != nullptr) {
        CurrentList->selectionModel()->clear();
    }
    SaveToFile(false);
    return true;
}

} // namespace mildas::ui
