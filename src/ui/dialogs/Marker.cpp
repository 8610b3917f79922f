/*
 * Edits the name and colour of one marker and hands both back after OK. SetMarker has to run
 * before the showing: it fills the name box and the swatch, and a click on the swatch then leads
 * through the colour dialog back to PaintSwatch. The edited colour lives in swatch_, from which
 * Marker builds its result, while the name is read straight from the name box.
 */
#include "ui/dialogs/Marker.h"

#include "ui/support/Cp932Validator.h"
#include "ui/support/Metrics.h"
#include "ui/support/QtDialogs.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>

namespace mildas::ui {

void TSwatchLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A press that is dragged off the label before the release counts as no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

TMarkerDlg::TMarkerDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MarkerDlg"));
    setWindowTitle(QStringLiteral("マーカー設定"));
    // Laid out for 120 dots per inch; other resolutions scale in proportion.
    const double k = logicalDpiY() / 120.0;
    // Adding 0.5 rounds to the nearest pixel: at 96 dots per inch k is 0.8, so 22 becomes 17.6 and
    // then 18.
    auto px = [k](int v) { return static_cast<int>(v * k + 0.5); };

    QFont font(QStringLiteral("System"));
    font.setPixelSize(px(18));
    setFont(font);
    setFixedSize(px(359), px(158));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Label1 = new QLabel(QStringLiteral("マーカー名"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(px(15), px(20), px(100), px(22));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(px(136), px(15), px(201), px(30));
    // The limit counts bytes, not characters: 15 double-byte kanji already fill the 30.
    Edit1->setValidator(new Cp932Validator(MaxMarkerNameBytes, Edit1));
    Label1->setBuddy(Edit1);

    Label2 = new QLabel(QStringLiteral("マーカー色"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(px(13), px(70), px(100), px(22));

    Label3 = new TSwatchLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(px(134), px(70));
    // Only the height is fixed here; SetMarker sets the width from the name.
    swatchHeight_ = px(22);
    Label3->setAutoFillBackground(true); // opaque: the colour is its background
    Label3->setCursor(Qt::PointingHandCursor);
    connect(Label3, &TSwatchLabel::clicked, this, [this] { Label3Click(); });

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(px(13), px(112), px(90), px(35));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2 = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(px(248), px(111), px(90), px(35));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));

    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}

// Sets the stored colour and the shown one together, so that Marker returns what the user sees.
void TMarkerDlg::PaintSwatch(const QColor& colour) {
    swatch_ = colour;
    QPalette palette = Label3->palette();
    palette.setColor(QPalette::Window, colour);
    Label3->setPalette(palette);
}

void TMarkerDlg::SetMarker(const MarkerSetting& marker) {
    Edit1->setText(marker.Name);
    // The swatch keeps this name while the name box is edited.
    Label3->setText(marker.Name);
    // The width is taken after setText, since the size hint follows the text; it is kept at 1
    // pixel or more.
    Label3->resize(std::max(1, Label3->sizeHint().width()), swatchHeight_);
    PaintSwatch(FromWinColor(marker.Colour));
}

std::optional<MarkerSetting> TMarkerDlg::Marker() const {
    // With an empty name a newly picked colour is dropped too. A name of blanks is not empty and
    // is returned as typed.
    if (Edit1->text().isEmpty()) {
        return std::nullopt;
    }
    return MarkerSetting{Edit1->text(), ToWinColor(swatch_)};
}

void TMarkerDlg::Label3Click() {
    // The colour dialog is reused, so it is set to the swatch's colour each time; otherwise a
    // colour from a cancelled visit could still stand there.
    ColorDialog1->setCurrentColor(swatch_);
    PlaceOverParent(ColorDialog1);
    if (ColorDialog1->exec() == QDialog::Accepted) {
        PaintSwatch(ColorDialog1->currentColor());
    }
}

void TMarkerDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing puts the dialog at this fixed screen position, which is not scaled by px, and
    // starts in the name box.
    move(409, 118);
    Edit1->setFocus();
}

} // namespace mildas::ui
