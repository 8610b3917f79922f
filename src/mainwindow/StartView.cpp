// The view commands: list view and icon view, the font command and the
// header widths shared by all folders.

#include "mainwindow/Start.h"

#include <QAction>
#include <QToolButton>

namespace mildas::ui {

void TStartUp::KL1Click() {
    KL1->setChecked(true);
    KI1->setChecked(false);
    SpeedButton6->setChecked(true);
    SpeedButton5->setChecked(false);
    // Row heights follow with the row drawing.
}

void TStartUp::KI1Click() {
    KI1->setChecked(true);
    KL1->setChecked(false);
    SpeedButton5->setChecked(true);
    SpeedButton6->setChecked(false);
    // Row heights follow with the row drawing.
}

void TStartUp::KFontClick() {}

void TStartUp::SpeedButtonClick() {
    KFontClick();
}

void TStartUp::Header1Sized(QHeaderView* /*header*/) {}

} // namespace mildas::ui
