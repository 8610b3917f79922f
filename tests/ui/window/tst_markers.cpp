// The markers: the marker items and their dialog (name box, colour swatch,
// OK and cancel), the rows that follow a changed colour, and the marker list
// shared by the document information and find dialogs.

#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/Marker.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/QtDialogs.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTest>

#include <memory>
#include <optional>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

namespace {

// Green is also what marker 3 starts with, so tests that open K32 or read list item 3 compare
// against it. Purple has equal red and blue parts and reads 0x800080 in either byte order. The
// order itself is pinned by the defaults: 0xFF0000 must show as blue and 0x0000FF as red.
const QColor Green(0, 128, 0);
const QColor Purple(128, 0, 128);

// A shown main window whose first folder has one marked and one unmarked row. The catalogue and
// settings files are written before TStartUp is constructed. The fixture is declared before w, so
// it is destroyed after the window.
struct Window {
    test::GuiFixture fixture;
    std::unique_ptr<TStartUp> w;
    Window() {
        Catalogue catalogue;
        // InsertTop puts each entry above the earlier ones, so "first" (marker 1) ends as row 0
        // and "plain" (marker 0, none) as row 1.
        catalogue.Folders[0].InsertTop(test::MakeDoc("plain", "/nonexistent/b", 0));
        catalogue.Folders[0].InsertTop(test::MakeDoc("first", "/nonexistent/a", 1));
        fixture.WriteCatalogue(catalogue);
        fixture.WriteSettings("[MILDAS]\r\nViewMode=0\r\n");
        w = std::make_unique<TStartUp>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    // The fill of row r between the name and the first date.
    QColor RowFill(int r) const {
        // Reads one pixel of the painted list at a fixed x of 290, halfway down the row. That x
        // must stay clear of name and date text, so a change of the column widths may require
        // another value.
        QListView* list = w->FolderLists[0];
        list->viewport()->repaint();
        const QImage image = list->viewport()->grab().toImage();
        return image.pixelColor(290, list->visualRect(w->ViewIndex(list, r)).center().y());
    }
};

// Answers the colour dialog with colour and OK, or cancels it.
ModalAnswers::Answer AnswerColour(const QColor& colour, bool ok) {
    // Captured by value, because the answer runs later, when the arguments of this function are
    // gone.
    return [colour, ok](QWidget* d) {
        auto* dialog = qobject_cast<QColorDialog*>(d);
        QVERIFY(dialog != nullptr);
        // Set before a cancel too, so that a cancelled dialog really holds another colour and the
        // caller can see it being dropped.
        dialog->setCurrentColor(colour);
        if (ok) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    };
}

// Clicks the swatch of the marker dialog d, answering the colour dialog
// with colour (OK) or cancelling it. The colour dialog opens from inside the
// marker dialog's answer, so it gets a helper of its own.
void PickColour(QWidget* d, const QColor& colour, bool ok) {
    // Has to exist before the click: the click opens the modal colour dialog, and Seen() is asked
    // right after it.
    NextModal colourDialog(AnswerColour(colour, ok));
    QTest::mouseClick(d->findChild<QLabel*>(QStringLiteral("Label3")), Qt::LeftButton);
    QVERIFY(colourDialog.Seen());
}

// In the marker dialog: optionally pick a colour through the swatch, type
// name (unless it is null), press button.
ModalAnswers::Answer AnswerMarkerDlg(const QString& name, std::optional<QColor> colour,
                                     const QString& button) {
    // The colour is accepted in its own dialog before button is pressed, so button alone decides
    // whether the marker dialog keeps it.
    return [name, colour, button](QWidget* d) {
        if (colour) {
            PickColour(d, *colour, true);
        }
        // Null and empty differ here: QString() leaves the box alone, while QStringLiteral("") is
        // empty but not null and clears it.
        if (!name.isNull()) {
            test::TypeInto(d, QStringLiteral("Edit1"), name);
        }
        test::PressButton(d, button);
    };
}

// The swatch is a label whose colour lies in the Window role of its palette; its text is the
// marker's name.
QColor SwatchColour(QWidget* d) {
    return d->findChild<QLabel*>(QStringLiteral("Label3"))->palette().color(QPalette::Window);
}

// Draws marker list item k into an image of 120 x 20 as the list does.
QImage DrawMarkerItem(int k, bool selected, const QString& text, const QColor& colour,
                      const QPalette& palette, const QFont& font) {
    // A new QImage has undefined pixels, so it is filled before anything is drawn.
    QImage image(120, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.palette = palette;
    option.font = font;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected) {
        option.state |= QStyle::State_Selected;
    }
    TMarkerList::DrawItem(&painter, option, k, text, colour);
    return image;
}

// Antialiased glyphs may never reach the pure text colour, so each channel may differ by up to
// tolerance. With 40, a pixel (40, 40, 40) counts as black and (41, 0, 0) does not.
bool HasNear(const QImage& image, const QColor& colour, int tolerance = 40) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. Tests that open the marker dialog build a Window of
// their own, so a changed name or colour does not carry over.
class MarkersTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void dialog_controlsAndNameBoxLimit();
    void nameBox_pasteTakesWhatFits_onCharacterBoundary();
    void setMarker_okTakesNameAndColour_rowsRedrawn();
    void setMarker_cancelOrEmptyName_changesNothing_data();
    void setMarker_cancelOrEmptyName_changesNothing();
    void swatch_colourDialogOverMarkerDialog_cancelKeepsColour_textStaysOpeningName();
    void placeOver_centredOrLevelWithTheTop_insideTheScreen_data();
    void placeOver_centredOrLevelWithTheTop_insideTheScreen();
    void markerList_itemsOnTheirColours_alsoSelected();
    void markerList_itemHeightIsFontHeightPlusTwo();
};

// Everything inside the dialog is recorded by the helper and compared after trigger() has
// returned, when the dialog is closed.
void MarkersTest::dialog_controlsAndNameBoxLimit() {
    Window f;
    TStartUp& w = *f.w;
    QVERIFY(w.MarkerDlg != nullptr);
    QCOMPARE(w.MarkerDlg->windowTitle(), QStringLiteral("マーカー設定"));
    QCOMPARE(w.MarkerDlg->Label1->text(), QStringLiteral("マーカー名"));
    QCOMPARE(w.MarkerDlg->Label2->text(), QStringLiteral("マーカー色"));

    QString shown;
    QString swatchText;
    QColor swatch;
    bool focused = false;
    NextModal dialog([&](QWidget* d) {
        shown = d->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text();
        swatchText = d->findChild<QLabel*>(QStringLiteral("Label3"))->text();
        swatch = SwatchColour(d);
        focused = d->focusWidget() == d->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        // 16 double-byte characters are 32 bytes: the 16th is refused.
        test::TypeInto(d, QStringLiteral("Edit1"), QString(16, QChar(0x3042)));
        // Joins the opening name and the text left after typing, so one comparison covers both.
        shown += QLatin1Char('|') + d->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text();
        test::PressButton(d, QStringLiteral("OK"));
    });
    w.K32->trigger();
    QVERIFY(dialog.Seen());
    QCOMPARE(shown, QStringLiteral("マーカー3|") + QString(15, QChar(0x3042)));
    QCOMPARE(swatchText, QStringLiteral("マーカー3"));
    QCOMPARE(swatch, Green);
    QVERIFY(focused);
    QCOMPARE(w.K32->text(), QString(15, QChar(0x3042)));
    // The limit counts CP932 bytes, not characters: 15 characters of two bytes each make 30.
    QCOMPARE(ToCp932(w.K32->text()).size(), std::size_t{30});
}

// Each step appends the box's text to seen, and the whole list is compared after the dialog
// closes. A step added or moved here needs the same change in the expected list.
void MarkersTest::nameBox_pasteTakesWhatFits_onCharacterBoundary() {
    Window f;
    TStartUp& w = *f.w;
    const QString hyou(20, QChar(0x8868)); // 表, two bytes each
    QStringList seen;
    bool undone = false;
    NextModal dialog([&](QWidget* d) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        auto paste = [edit](const QString& text) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        };
        // Paste replaces the selection, so the opening name takes no room and all 30 bytes are
        // free.
        edit->setFocus();
        edit->selectAll();
        paste(hyou); // 40 bytes into 30: fifteen characters
        seen.append(edit->text());
        // Into the middle of "ab": 28 bytes fit between them; a single-byte
        // character after the kanji would fit too but comes after the cut.
        edit->setText(QStringLiteral("ab"));
        // "ab" takes 2 of the 30 bytes, which leaves 28, or 14 kanji. With the "a" before them the
        // cursor ends at 15.
        edit->setCursorPosition(1);
        paste(hyou + QStringLiteral("x"));
        seen.append(edit->text() + QLatin1Char('|') + QString::number(edit->cursorPosition()));
        // One byte left: half of a double-byte character does not go in.
        edit->setText(QString(29, QLatin1Char('a')));
        // 29 bytes are taken, so a two-byte character would make 31 and nothing is inserted.
        edit->end(false);
        paste(hyou);
        seen.append(edit->text());
        // A key in a full box is refused, and the undo history stays.
        QTest::keyClick(edit, Qt::Key_B);
        // The "b" before this took the 30th byte, so "z" finds the box full.
        QTest::keyClick(edit, Qt::Key_Z);
        seen.append(edit->text());
        // One undo must take back the "b"; that shows the refused "z" left no step of its own and
        // did not wipe the history.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        undone = edit->text() == QString(29, QLatin1Char('a'));
        // Back at 29 bytes, only the "b" of "bc" fits.
        paste(QStringLiteral("bc"));
        seen.append(edit->text());
        // A paste with a character CP932 lacks is refused whole.
        edit->clear();
        // The first 表 would fit and exists in CP932, yet the box stays empty: unlike a paste that
        // is too long, this one is not cut.
        paste(QStringLiteral("表😀表"));
        seen.append(edit->text());
        // A longer text set by the program stays whole; it can be shortened,
        // not lengthened.
        edit->setText(hyou);
        seen.append(edit->text());
        // The 20 kanji are 40 bytes, already over the limit, so both the key and the paste are
        // refused. Backspace then gives 19, which at 38 bytes is still over.
        QTest::keyClick(edit, Qt::Key_Z);
        paste(QStringLiteral("b"));
        seen.append(edit->text());
        QTest::keyClick(edit, Qt::Key_Backspace);
        seen.append(edit->text());
        test::PressButton(d, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    w.K32->trigger();
    QVERIFY(dialog.Seen());
    QCOMPARE(seen,
             (QStringList{QString(15, QChar(0x8868)),
                          QStringLiteral("a") + QString(14, QChar(0x8868)) + QStringLiteral("b|15"),
                          QString(29, QLatin1Char('a')),
                          QString(29, QLatin1Char('a')) + QStringLiteral("b"),
                          QString(29, QLatin1Char('a')) + QStringLiteral("b"), QString(), hyou,
                          hyou, QString(19, QChar(0x8868))}));
    QVERIFY(undone);
}

void MarkersTest::setMarker_okTakesNameAndColour_rowsRedrawn() {
    Window f;
    TStartUp& w = *f.w;
    // Marker 1 starts as 0xFF0000, which has blue in the high byte, so the row is blue.
    QCOMPARE(f.RowFill(0), QColor(0, 0, 255));

    NextModal answer(AnswerMarkerDlg(QStringLiteral("重要"), Purple, QStringLiteral("OK")));
    w.K12->trigger();
    QVERIFY(answer.Seen());
    QCOMPARE(w.K12->text(), QStringLiteral("重要"));
    QCOMPARE(w.MarkerColors[0], ToWinColor(Purple));
    QCOMPARE(w.MarkerColors[0], 0x800080);
    QCOMPARE(f.RowFill(0), Purple);
    // Row 1 has no marker and keeps the list's own background.
    QCOMPARE(f.RowFill(1), w.FolderLists[0]->palette().color(QPalette::Base));
    // The other markers are untouched.
    QCOMPARE(w.K22->text(), QStringLiteral("マーカー2"));
    QCOMPARE(w.MarkerColors[1], 0x0000FF);

    // Name and colour reach the settings file at close.
    QVERIFY(w.WriteSettings());
    const std::string saved = test::ReadBytes(f.fixture.SettingsPath());
    QVERIFY(saved.find("Marker1=" + ToCp932(QStringLiteral("重要")) + "\r\n") != std::string::npos);
    // Colours are saved in decimal: 0x800080 is 128 * 65536 + 128 = 8388736.
    QVERIFY(saved.find("Marker1Color=8388736\r\n") != std::string::npos);
}

void MarkersTest::setMarker_cancelOrEmptyName_changesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("button");
    QTest::newRow("colour chosen, then cancel")
        << QStringLiteral("新しい名前") << QStringLiteral("ｷｬﾝｾﾙ");
    // The empty name must not be null, or AnswerMarkerDlg would leave the old name in the box and
    // OK would accept it.
    QTest::newRow("name box cleared, OK") << QStringLiteral("") << QStringLiteral("OK");
}

// In both rows the colour dialog itself is closed with OK, so what must be dropped is a colour
// already taken into the swatch.
void MarkersTest::setMarker_cancelOrEmptyName_changesNothing() {
    QFETCH(QString, name);
    QFETCH(QString, button);
    Window f;
    TStartUp& w = *f.w;
    NextModal answer(AnswerMarkerDlg(name, Purple, button));
    w.K12->trigger();
    QVERIFY(answer.Seen());
    QCOMPARE(w.K12->text(), QStringLiteral("マーカー1"));
    QCOMPARE(w.MarkerColors[0], 0xFF0000);
    QCOMPARE(f.RowFill(0), QColor(0, 0, 255));

    // The next opening starts from the marker as it is, not the dropped colour.
    QColor swatch;
    NextModal again([&](QWidget* d) {
        swatch = SwatchColour(d);
        test::PressButton(d, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    w.K12->trigger();
    QVERIFY(again.Seen());
    QCOMPARE(swatch, QColor(0, 0, 255));
}

void MarkersTest::swatch_colourDialogOverMarkerDialog_cancelKeepsColour_textStaysOpeningName() {
    Window f;
    TStartUp& w = *f.w;
    QColor initial;
    QColor afterCancel;
    QString swatchText;
    QRect marker;
    QRect colour;
    QRect screen;
    NextModal answer([&](QWidget* d) {
        // Typed before the swatch text is read, so the later check shows that the swatch keeps the
        // opening name while the box holds another.
        test::TypeInto(d, QStringLiteral("Edit1"), QStringLiteral("赤"));
        marker = d->frameGeometry();
        NextModal colourDialog([&](QWidget* c) {
            // The colour dialog opens on the swatch's colour.
            initial = qobject_cast<QColorDialog*>(c)->currentColor();
            // Both frames are measured while the dialogs are open, and compared once they are
            // closed.
            colour = c->frameGeometry();
            screen = c->screen()->availableGeometry();
            // AnswerColour returns a function, called here at once: it sets purple and cancels.
            AnswerColour(Purple, false)(c);
        });
        QTest::mouseClick(d->findChild<QLabel*>(QStringLiteral("Label3")), Qt::LeftButton);
        QVERIFY(colourDialog.Seen());
        afterCancel = SwatchColour(d);
        swatchText = d->findChild<QLabel*>(QStringLiteral("Label3"))->text();
        test::PressButton(d, QStringLiteral("OK"));
    });
    w.K22->trigger();
    QVERIFY(answer.Seen());
    QCOMPARE(initial, QColor(255, 0, 0));
    QCOMPARE(afterCancel, QColor(255, 0, 0));
    QCOMPARE(swatchText, QStringLiteral("マーカー2"));
    QCOMPARE(w.K22->text(), QStringLiteral("赤"));
    QCOMPARE(w.MarkerColors[1], 0x0000FF);
    // Taller than the room above the marker dialog's middle, the colour
    // dialog stands level with its top, centred across it, on the screen.
    QVERIFY(colour.height() / 2 > marker.center().y() - screen.top());
    QCOMPARE(colour.top(), marker.top());
    // Centres of whole-pixel rectangles are rounded, so one pixel of difference is allowed.
    QVERIFY(std::abs(colour.center().x() - marker.center().x()) <= 1);
    QVERIFY(screen.contains(colour));
}

// Expected corners for a screen of 1024 x 768. The room row centres the box: x = 300 + (100 - 200)
// / 2 = 250 and y = 300 + (50 - 100) / 2 = 275.
void MarkersTest::placeOver_centredOrLevelWithTheTop_insideTheScreen_data() {
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("topLeft");
    const QSize box(200, 100);
    QTest::newRow("room: centred") << QRect(300, 300, 100, 50) << box << QPoint(250, 275);
    // Centred, the top would be 20 - 25 = -5, above the screen, so the box takes the parent's top,
    // 20.
    QTest::newRow("near the top: level with it")
        << QRect(300, 20, 100, 50) << box << QPoint(250, 20);
    // Centred, x would be 885 and the right edge 1085, so the box moves left to 1024 - 200 = 824.
    QTest::newRow("at the right edge") << QRect(950, 300, 70, 50) << box << QPoint(824, 275);
    // Level with the parent would still be -40, so the top is held at 0; x is held there too, from
    // -50.
    QTest::newRow("parent above the screen") << QRect(0, -40, 100, 50) << box << QPoint(0, 0);
    // Centred, y would be 715 and the bottom 815, so the box moves up to 768 - 100 = 668.
    QTest::newRow("at the bottom") << QRect(300, 740, 100, 50) << box << QPoint(250, 668);
    // When the box cannot fit, its top left corner stays on the screen and its size is not
    // reduced.
    QTest::newRow("larger than the screen")
        << QRect(300, 300, 100, 50) << QSize(1200, 900) << QPoint(0, 0);
}

void MarkersTest::placeOver_centredOrLevelWithTheTop_insideTheScreen() {
    QFETCH(QRect, parent);
    QFETCH(QSize, size);
    QFETCH(QPoint, topLeft);
    // The screen is passed in, so the result does not depend on the display the test runs on.
    const QRect placed = PlaceOver(parent, size, QRect(0, 0, 1024, 768));
    QCOMPARE(placed.topLeft(), topLeft);
    QCOMPARE(placed.size(), size);
}

// Base, Highlight and the marker colour all differ, so one background pixel tells which of them
// was used.
void MarkersTest::markerList_itemsOnTheirColours_alsoSelected() {
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    palette.setColor(QPalette::Highlight, QColor(40, 90, 200));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    const QPoint empty(115, 10); // right of any text

    // Item 0 is given neither text nor a valid colour, yet ink is expected: it draws a text of its
    // own in the palette's colours.
    QImage item = DrawMarkerItem(0, false, QString(), QColor(), palette, font);
    QCOMPARE(item.pixelColor(empty), palette.color(QPalette::Base));
    QVERIFY(HasNear(item, Qt::black));
    item = DrawMarkerItem(0, true, QString(), QColor(), palette, font);
    QCOMPARE(item.pixelColor(empty), palette.color(QPalette::Highlight));
    // Looking for white only proves text on a darker ground such as Highlight or Green. Base at
    // 250 is itself within the tolerance of white.
    QVERIFY(HasNear(item, Qt::white));

    item = DrawMarkerItem(3, false, QStringLiteral("緑"), Green, palette, font);
    QCOMPARE(item.pixelColor(empty), Green);
    item = DrawMarkerItem(3, true, QStringLiteral("緑"), Green, palette, font);
    // Selection leaves a marker's background as it is; only the text colour shows it.
    QCOMPARE(item.pixelColor(empty), Green);
    QVERIFY(HasNear(item, Qt::white));

    // Through the list itself: item 0 reads 未設定, items carry names and colours.
    TMarkerList list;
    list.Rebuild({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("緑"),
                  QStringLiteral("d"), QStringLiteral("e")},
                 SettingsDefaults::MarkerColors);
    // Five names make six items, because item 0 stands for no marker. Marker k is therefore item
    // k, and the third name is item 3.
    QCOMPARE(list.count(), 6);
    QCOMPARE(list.currentIndex(), 0);
    QCOMPARE(NoMarkerText(), QStringLiteral("未設定"));
    QCOMPARE(list.itemText(3), QStringLiteral("緑"));
    QCOMPARE(list.itemData(3, TMarkerList::ColourRole).value<QColor>(), Green);
    QVERIFY(!list.itemData(0, TMarkerList::ColourRole).isValid());
    list.resize(160, list.sizeHint().height());
    list.show();
    list.showPopup();
    QAbstractItemView* view = list.view();
    QTRY_VERIFY(view->isVisible());
    // Makes the green item current, so the popup is checked in its selected state too, and item 0
    // is then drawn unselected.
    view->setCurrentIndex(view->model()->index(3, 0));
    view->viewport()->repaint();
    const QImage popup = view->viewport()->grab().toImage();
    const QRect third = view->visualRect(view->model()->index(3, 0));
    // Three pixels in from the right edge, clear of the short item texts.
    QCOMPARE(popup.pixelColor(third.right() - 3, third.center().y()), Green);
    const QRect zero = view->visualRect(view->model()->index(0, 0));
    QCOMPARE(popup.pixelColor(zero.right() - 3, zero.center().y()),
             view->palette().color(QPalette::Base));
    list.hidePopup();
}

void MarkersTest::markerList_itemHeightIsFontHeightPlusTwo() {
    TMarkerList list;
    QFont font(QStringLiteral("System"));
    font.setPixelSize(18);
    list.setFont(font);
    list.Rebuild({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                  QStringLiteral("d"), QStringLiteral("e")},
                 SettingsDefaults::MarkerColors);
    // The 18 pixels of the font plus 2.
    QCOMPARE(list.ItemHeight(), 20);
    QAbstractItemView* view = list.view();
    for (int k = 0; k < 6; ++k) {
        QStyleOptionViewItem option;
        // initFrom takes the view's settings; the list's font is then put in, since the expected
        // height follows from it.
        option.initFrom(view);
        option.font = list.font();
        QCOMPARE(view->itemDelegate()->sizeHint(option, view->model()->index(k, 0)).height(), 20);
    }
    // The closed box must be at least as high as one item.
    QVERIFY(list.sizeHint().height() >= 20);
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(MarkersTest)
#include "tst_markers.moc"
