/*
 * Builds a small white dialog of fixed size by hand, from picture labels, text labels and one
 * button, and centres it on the primary screen when it is shown. The constructor does the whole
 * layout in plain pixels. Each child has the dialog as its Qt parent, which deletes it, so the
 * member pointers own nothing.
 */
#include "ui/dialogs/About.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace mildas::ui {

namespace {

// The label belongs to parent. The pixmap is not scaled to place: a smaller picture sits in the
// middle, a larger one is cropped.
QLabel* Picture(QWidget* parent, const char* name, const QString& resource, QRect place) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(QPixmap(resource));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(place);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("ミルダスのﾊﾞｰｼﾞｮﾝ情報"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(339, 218);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    ProgramIcon = Picture(this, "ProgramIcon", QStringLiteral(":/pictures/mildas.png"),
                          QRect(16, 16, 56, 56));
    Picture2 = Picture(this, "Picture2", QStringLiteral(":/pictures/about-folders.png"),
                       QRect(16, 96, 100, 68));
    Picture3 = Picture(this, "Picture3", QStringLiteral(":/pictures/about-search.png"),
                       QRect(124, 96, 68, 68));

    ProductName = new QLabel(QStringLiteral("ミルダス95"), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    // Sized in pixels, not points, so that the text keeps to its fixed 28 pixel high label at any
    // screen resolution.
    QFont big = ProductName->font();
    big.setPixelSize(20);
    big.setBold(true);
    ProductName->setFont(big);
    ProductName->setGeometry(88, 18, 236, 28);

    Version = new QLabel(QStringLiteral("文書管理  Version 1.0"), this);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setGeometry(88, 50, 236, 22);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(232, 172, 90, 32);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// The base class goes first because it may place the dialog itself; the move after it decides. The
// frame is centred, title bar included, not just the contents.
void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
}

} // namespace mildas::ui
