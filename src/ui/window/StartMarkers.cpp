// The marker commands of the main window: the five marker items and the
// marker dialog that edits a marker's name and colour; the popup's items
// that set the marker and the body-search switch of the selected entries.

#include "ui/dialogs/Marker.h"
#include "ui/window/FolderModel.h"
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
        ShowMarkerNames();
        MarkerColors[k] = marker->Colour;
    }
    PushRowStyle();
}

void TStartUp::SetMarkerOfSelected(int marker) {
    FolderModel* model = CurrentModel();
    const std::vector<int> rows = SelectedRows();
    if (model == nullptr || rows.empty() || marker < 0 || marker > 5) {
        UpdateCommands();
        return;
    }
    for (const int row : rows) {
        TDocInfo doc = *model->Doc(row);
        doc.Marker = static_cast<std::int16_t>(marker);
        model->Replace(row, doc);
    }
    // Written at once, as an edit is; the entries stay selected.
    SaveToFile(false);
    UpdateCommands();
}

void TStartUp::KFindBody1Click(bool on) {
    FolderModel* model = CurrentModel();
    const std::vector<int> rows = SelectedRows();
    if (model == nullptr || rows.empty()) {
        UpdateCommands();
        return;
    }
    for (const int row : rows) {
        TDocInfo doc = *model->Doc(row);
        doc.FindBody = on ? 1 : 0;
        model->Replace(row, doc);
    }
    SaveToFile(false);
    UpdateCommands();
}

} // namespace mildas::ui
