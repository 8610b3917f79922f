#include "ui/dialogs/HelpWindow.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace mildas::ui {

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("ミルダス ヘルプ"));
    // Closing the help never ends the program; the main window does.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 560);

    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    HelpBrowser->setOpenLinks(true);
    HelpBrowser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HelpBrowser);
}

QUrl THelpWindow::ContentsUrl() {
    return QUrl(QStringLiteral("qrc:/help/mildas.html"));
}

void THelpWindow::ShowContents() {
    HelpBrowser->setSource(ContentsUrl());
    HelpBrowser->scrollToAnchor(QStringLiteral("contents"));
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

} // namespace mildas::ui
