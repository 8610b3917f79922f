/*
 * Asks for a folder name and tells a confirmed name from a cancelled dialog. SetName puts in the
 * title and the proposed name, showing the dialog centres it and selects the proposal, and Name
 * reads the box once the dialog has closed. Both buttons go straight to QDialog's accept and
 * reject, so the dialog's result is the only state Name depends on besides the box.
 */
#include "ui/dialogs/Nwfolder.h"

#include "catalogue/catalogue.h"
#include "ui/support/Cp932Validator.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace mildas::ui {

TMakeFolderDlg::TMakeFolderDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MakeFolderDlg"));
    // Laid out for 120 dots per inch; other resolutions scale in proportion.
    const double k = logicalDpiY() / 120.0;
    // Rounds to the nearest pixel: at 96 dots per inch k is 0.8, so 387 (309.6) becomes 310 and
    // 144 (115.2) becomes 115.
    auto px = [k](int v) { return static_cast<int>(v * k + 0.5); };

    QFont font(QStringLiteral("System"));
    font.setPixelSize(px(18));
    setFont(font);
    setFixedSize(px(387), px(144));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(px(10), px(10), px(365), px(82));

    Label1 = new QLabel(QStringLiteral("フォルダ名"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(px(21), px(21), px(100), px(22));

    FolderName = new QLineEdit(this);
    FolderName->setObjectName(QStringLiteral("FolderName"));
    FolderName->setGeometry(px(21), px(49), px(343), px(30));
    // Counts bytes rather than characters, and belongs to the box, which deletes it.
    FolderName->setValidator(new Cp932Validator(static_cast<int>(MaxFolderNameBytes), FolderName));
    Label1->setBuddy(FolderName);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(px(190), px(101), px(90), px(35));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    CancelBtn = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(px(285), px(101), px(90), px(35));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(FolderName, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
}

void TMakeFolderDlg::SetName(const QString& caption, const QString& name) {
    setWindowTitle(caption);
    FolderName->setText(name);
}

std::optional<QString> TMakeFolderDlg::Name() const {
    // Cancel and Esc both leave the result at Rejected. Returning nothing keeps that apart from an
    // empty name confirmed with OK.
    if (result() != QDialog::Accepted) {
        return std::nullopt;
    }
    return FolderName->text();
}

void TMakeFolderDlg::showEvent(QShowEvent* event) {
    // Comes first because the base handler may place the dialog over its parent, which would undo
    // the centring in FormShow.
    QDialog::showEvent(event);
    FormShow();
}

void TMakeFolderDlg::FormShow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame is included because move() takes the outer corner of the window.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
    // Typing replaces the proposed name.
    FolderName->setFocus();
    FolderName->selectAll();
}

} // namespace mildas::ui
