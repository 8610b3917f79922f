// The marker commands of the main window: the five marker items and the
// marker dialog that edits a marker's name and colour.

#include "ui/dialogs/Marker.h"
#include "ui/window/Start.h"

#include <QAction>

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
    MarkerDlg->SetMarker({MarkerNames[k], MarkerColors[k]});
    if (MarkerDlg->exec() != QDialog::Accepted) {
        return;
    }
    // An empty name changes nothing, and the colour chosen with it is dropped.
    if (const std::optional<MarkerSetting> marker = MarkerDlg->Marker()) {
        MarkerNames[k] = marker->Name;
        MarkerItems()[k]->setText(marker->Name);
        MarkerColors[k] = marker->Colour;
    }
    PushRowStyle();
}

} // namespace mildas::ui
