// The document commands of the main window: registering (file dialog and
// dropped files), opening, printing, editing and deleting entries.
// Not built yet: each handler does nothing.

#include "mainwindow/Start.h"

namespace mildas::ui {

void TStartUp::KNewDocClick() {}

void TStartUp::SpeedButton1Click() {
    KNewDocClick();
}

void TStartUp::K3Click() {
    KNewDocClick();
}

void TStartUp::RegisterFile(const QString& /*path*/) {}

void TStartUp::KOpenDocClick() {
    OpenDocument();
}

void TStartUp::SpeedButton2Click() {
    OpenDocument();
}

void TStartUp::KO1Click() {
    OpenDocument();
}

void TStartUp::ListBox1DblClick() {
    OpenDocument();
}

void TStartUp::OpenDocument() {}

void TStartUp::KPrintClick() {}

void TStartUp::KEditDocClick() {}

void TStartUp::SpeedButton3Click() {
    KEditDocClick();
}

void TStartUp::KE2Click() {
    KEditDocClick();
}

void TStartUp::K2Click() {}

void TStartUp::SpeedButton4Click() {
    K2Click();
}

void TStartUp::KD1Click() {
    K2Click();
}

void TStartUp::K1Click() {}

void TStartUp::WMDropFiles(const QStringList& /*paths*/) {}

} // namespace mildas::ui
