// The marker and tool commands of the main window.
// Not built yet: SetMarker, LaunchTool and KR1Click do nothing.

#include "mainwindow/Start.h"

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

void TStartUp::SetMarker(int /*i*/) {}

} // namespace mildas::ui
