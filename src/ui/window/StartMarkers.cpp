// The marker commands of the main window: the five marker items and the
// marker dialog that edits a marker's name and colour.

#include "ui/dialogs/Marker.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/window/DocListDelegate.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>

namespace mildas::ui {

void TStartUp::K12Click() {
    SetMarker(0);
}
void TStartUp::K22Click() {
    SetMarker(1);
}
void TStartUp::K32Click() {
    SetMarker(2);
}
void TStartUp::K42Click() {
    SetMarker(3);
}
void TStartUp::K52Click() {
    SetMarker(4);
}

void TStartUp::SetMarker(int i) {
    if (i < 0 || i >= 5 || MarkerDlg == nullptr) {
        return;
    }
    const auto k = static_cast<std::size_t>(i);
    MarkerDlg->Prepare(MarkerNames[k], FromWinColor(MarkerColors[k]));
    if (MarkerDlg->exec() != QDialog::Accepted) {
        return;
    }
    // An empty name changes nothing, and the colour chosen with it is dropped.
    const QString name = MarkerDlg->Edit1->text();
    if (!name.isEmpty()) {
        MarkerNames[k] = name;
        MarkerItems()[k]->setText(name);
        MarkerColors[k] = ToWinColor(MarkerDlg->SwatchColour());
    }
    PushRowStyle();
}

} // namespace mildas::ui
