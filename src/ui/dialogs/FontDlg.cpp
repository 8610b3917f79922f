/*
 * Offers the screen's fixed-pitch families in a list and turns the user's family, style and point
 * size into a font, with a sample label that shows the choice. Control runs one way: a new family
 * row refills the style box, and a change of family, style or size redraws the sample. The widgets
 * hold the whole choice, so SelectedFont reads it from them at each call. SetCurrentFont has to
 * select the family before the style, because the style box lists only the styles of the current
 * family.
 */
#include "ui/dialogs/FontDlg.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace mildas::ui {

// The database's own mark settles the matter without measuring; only unmarked families are opened
// and measured. Families private to the system are refused before that.
bool IsFixedPitchFamily(const QString& family) {
    if (QFontDatabase::isPrivateFamily(family)) {
        return false;
    }
    if (QFontDatabase::isFixedPitch(family)) {
        return true;
    }
    QFont font(family);
    font.setPixelSize(16);
    if (QFontInfo(font).family() != family) {
        return false; // not the font itself but a substitute
    }
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QLatin1Char('M'));
    // Without a usable width for M, a font whose characters all measured zero would pass the
    // comparison below.
    if (width <= 0) {
        return false;
    }
    // Narrow and wide letters, a digit, a point and a space are compared with M. With M at 8
    // pixels, an i of 4 fails the family, while a font with every one of these at 8 passes even if
    // its kanji take 16, since no kanji is measured.
    for (const char c : {'i', 'l', 'W', '0', '.', ' ', 'm'}) {
        if (metrics.horizontalAdvance(QLatin1Char(c)) != width) {
            return false;
        }
    }
    return true;
}

QStringList FixedPitchFamilies() {
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        if (IsFixedPitchFamily(family)) {
            families.append(family);
        }
    }
    return families;
}

TFontDialog::TFontDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FontDialog1"));
    setWindowTitle(QStringLiteral("フォント"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Label1 = new QLabel(QStringLiteral("フォント名(&F):"), this);
    FamilyList = new QListWidget(this);
    FamilyList->setObjectName(QStringLiteral("FamilyList"));
    FamilyList->addItems(FixedPitchFamilies());
    Label1->setBuddy(FamilyList);

    Label2 = new QLabel(QStringLiteral("スタイル(&Y):"), this);
    StyleBox = new QComboBox(this);
    StyleBox->setObjectName(QStringLiteral("StyleBox"));
    Label2->setBuddy(StyleBox);

    Label3 = new QLabel(QStringLiteral("サイズ(&S):"), this);
    SizeBox = new QComboBox(this);
    SizeBox->setObjectName(QStringLiteral("SizeBox"));
    SizeBox->setEditable(true);
    SizeBox->setInsertPolicy(QComboBox::NoInsert);
    // The validator keeps out letters and numbers above 999 but still lets the box be empty, so
    // SelectedSize has to cope with that.
    SizeBox->lineEdit()->setValidator(new QIntValidator(1, 999, SizeBox));
    for (const int size : QFontDatabase::standardSizes()) {
        SizeBox->addItem(QString::number(size));
    }
    Label3->setBuddy(SizeBox);

    Sample = new QLabel(QStringLiteral("AaBbYyZz あアア亜"), this);
    Sample->setObjectName(QStringLiteral("Sample"));
    Sample->setFrameShape(QFrame::StyledPanel);
    Sample->setMinimumSize(260, 60);
    Sample->setAlignment(Qt::AlignCenter);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(Label3, 0, 2);
    grid->addWidget(FamilyList, 1, 0, 3, 1);
    grid->addWidget(StyleBox, 1, 1);
    grid->addWidget(SizeBox, 1, 2);
    grid->addWidget(Sample, 2, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons, 4, 0, 1, 3);

    // Connected only after the boxes are filled and Sample exists, since the handlers use both;
    // filling the size box above therefore starts no redraw.
    connect(FamilyList, &QListWidget::currentRowChanged, this, [this] { FamilyChanged(); });
    connect(StyleBox, &QComboBox::currentIndexChanged, this, [this] { UpdateSample(); });
    connect(SizeBox, &QComboBox::currentTextChanged, this, [this] { UpdateSample(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // A dialog without a family or a size cannot give a font.
        if (FamilyList->currentItem() != nullptr && SelectedSize() > 0) {
            accept();
        }
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Going from no row to row 0 runs FamilyChanged, which fills the style box and the sample for
    // the first time.
    if (FamilyList->count() > 0) {
        FamilyList->setCurrentRow(0);
    }
}

// The old style is read before clear() empties the box. For example, after Bold, a family with
// Regular and Bold stays at Bold; a family with only Light and Book goes to Book, the first of the
// plain names it has.
void TFontDialog::FamilyChanged() {
    const QString previous = StyleBox->currentText();
    StyleBox->clear();
    if (const QListWidgetItem* item = FamilyList->currentItem()) {
        StyleBox->addItems(QFontDatabase::styles(item->text()));
    }
    // Keep the style chosen before; else start from the family's plain
    // style, not whichever style happens to come first.
    int index = StyleBox->findText(previous);
    for (const char* plain : {"Regular", "Book", "Normal", "Medium", "Roman"}) {
        if (index < 0) {
            index = StyleBox->findText(QString::fromLatin1(plain));
        }
    }
    index = std::max(index, 0);
    StyleBox->setCurrentIndex(index);
    // Called outright because setCurrentIndex signals nothing when the index is already the
    // current one, as when the refilled box stands at 0 and 0 is chosen.
    UpdateSample();
}

// Gives 0 for text that is not a whole number, such as an empty box; callers take 0 as no size.
int TFontDialog::SelectedSize() const {
    bool ok = false;
    const int size = SizeBox->currentText().toInt(&ok);
    return ok ? size : 0;
}

void TFontDialog::UpdateSample() {
    const QFont font = SelectedFont();
    // With no complete choice the sample keeps the last font it showed.
    if (!font.family().isEmpty()) {
        Sample->setFont(font);
    }
}

void TFontDialog::SetCurrentFont(const QFont& font) {
    // Selecting the item runs FamilyChanged at once, so the style search below already sees the
    // new family's styles. A family not in the list leaves the current row, yet style and size are
    // still applied.
    const auto found = FamilyList->findItems(font.family(), Qt::MatchExactly);
    if (!found.isEmpty()) {
        FamilyList->setCurrentItem(found.first());
    }
    const int style = StyleBox->findText(QFontDatabase::styleString(font));
    if (style >= 0) {
        StyleBox->setCurrentIndex(style);
    }
    // A font sized in pixels reports a point size of -1; the size box then keeps its text.
    if (font.pointSize() > 0) {
        SizeBox->setCurrentText(QString::number(font.pointSize()));
    }
}

QFont TFontDialog::SelectedFont() const {
    const QListWidgetItem* item = FamilyList->currentItem();
    const int size = SelectedSize();
    // A missing size also gives the empty family, not only a missing row, so callers need to test
    // just the family.
    if (item == nullptr || size <= 0) {
        return QFont(QString());
    }
    QFont font = QFontDatabase::font(item->text(), StyleBox->currentText(), size);
    // The database may answer with the application's default font when nothing matches, so the
    // chosen family and size are set again on its result.
    font.setFamily(item->text());
    font.setPointSize(size);
    return font;
}

} // namespace mildas::ui
