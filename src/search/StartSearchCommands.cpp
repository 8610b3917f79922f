// The search commands of the main window: search and find next.
// Not built yet: each handler does nothing.

#include "mainwindow/Start.h"

namespace mildas::ui {

void TStartUp::KF2Click() {}

void TStartUp::KF1Click() {
    KF2Click();
}

void TStartUp::KN1Click() {}

void TStartUp::FindNextClick() {
    KN1Click();
}

void TStartUp::KA1Click() {
    KN1Click();
}

} // namespace mildas::ui
