// The document lists' drawing: column placement, row fills, text offsets and
// icons, the two view modes, the font command and the header widths shared by
// every folder. Rows are rendered to images and checked pixel by pixel.

#include "platform/desktop/icons.h"
#include "platform/profile.h"
#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/FontDlg.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/Contrast.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/DocListDelegate.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

using Widths = std::array<int, 4>;
using Rects = std::array<std::optional<QRect>, 4>;
// QTest keeps table values in QVariant, so both array types have to be known to the meta-type
// system before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(Widths)
Q_DECLARE_METATYPE(Rects)

namespace {

// A main window over a catalogue whose first folder holds docs (top first)
// and extraFolders more folders with one entry each.
struct Window {
    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // goes while the fixture still exists.
    test::GuiFixture fixture;
    std::unique_ptr<TStartUp> w;
    // The order inside matters: prepare, then the catalogue and the settings, and the window last,
    // so that it starts up with all of them in place. The settings text is appended straight after
    // the section header, so callers pass bare key lines, each ending in CRLF.
    Window(const std::vector<TDocInfo>& docs, const std::string& settings, int extraFolders = 0,
           const std::function<void(const test::GuiFixture&)>& prepare = {}) {
        // An empty function tests false, so a test without special needs passes nothing. It runs
        // before the window exists because what it sets up, such as icon themes, has to be there
        // at the first drawing.
        if (prepare) {
            prepare(fixture);
        }
        Catalogue catalogue;
        // InsertTop puts an entry above those already there, so the list is fed backwards: for
        // {red, plain}, plain goes in first and red lands above it, which makes docs[i] row i.
        for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
            catalogue.Folders[0].InsertTop(*it);
        }
        // Names continue from the first folder: extraFolders = 2 adds F2 and F3. The one entry
        // gives every list a row 0 whose height can be measured.
        for (int i = 0; i < extraFolders; ++i) {
            catalogue.Folders.emplace_back("F" + std::to_string(i + 2));
            catalogue.Folders.back().InsertTop(test::MakeDoc("x", "/nonexistent/x"));
        }
        fixture.WriteCatalogue(catalogue);
        fixture.WriteSettings("[MILDAS]\r\nCurrentPage=0\r\n" + settings);
        w = std::make_unique<TStartUp>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    // This is the first folder whichever tab is in front; tests that switch tabs have to come back
    // to it before grabbing an image.
    QListView* List() const { return w->FolderLists[0]; }
    // The rectangle is in viewport coordinates, the same ones Grab's image uses, so its edges can
    // serve directly as pixel positions.
    QRect Row(int row) const { return List()->visualRect(w->ViewIndex(List(), row)); }
    // The viewport alone is grabbed, without header or frame, so y = 0 is the top of the visible
    // rows. RGB32 has no alpha, which leaves plain colours to compare.
    QImage Grab() const {
        List()->viewport()->repaint();
        return List()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    void Select(int row) const { List()->setCurrentIndex(w->ViewIndex(List(), row)); }
};

// A settings line for a list font that renders the same everywhere.
const std::string MonoFont = "FontName1=DejaVu Sans Mono\r\nFontSize1=10\r\n";

// The tolerance holds per channel and includes its bound: with 8, a red of 247 is near 255 and 246
// is not. One channel too far off is enough to fail.
bool Near(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Ink: a pixel clearly not of the row's fill.
bool Ink(const QImage& image, int x, int y, QColor fill) {
    // The wide tolerance keeps faint antialiased edges from counting. On a white fill a grey of
    // 195 is still fill (255 - 195 = 60), while 194 is ink.
    return !Near(image.pixelColor(x, y), fill, 60);
}

// The leftmost x in [from, to) of row r holding ink, or -1.
int FirstInk(const QImage& image, const QRect& r, int from, int to, QColor fill) {
    // Columns are the outer loop, so the first hit is already the leftmost one. The x limits are
    // image positions, not offsets into the row, and QRect::bottom() is the last row of pixels
    // inside, hence <=.
    for (int x = from; x < to; ++x) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (Ink(image, x, y, fill)) {
                return x;
            }
        }
    }
    return -1;
}

// The rightmost x in [from, to) of row r holding ink, or -1.
int LastInk(const QImage& image, const QRect& r, int from, int to, QColor fill) {
    // Starts at to - 1 because to itself is excluded, so the result is the position of the last
    // inked pixel, not one past it.
    for (int x = to - 1; x >= from; --x) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (Ink(image, x, y, fill)) {
                return x;
            }
        }
    }
    return -1;
}

// Both far edges of the area are included, and an empty area gives false. The area has to lie
// inside the image, as pixels are read without a bounds check here.
bool AnyNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 40) {
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (Near(image.pixelColor(x, y), colour, tolerance)) {
                return true;
            }
        }
    }
    return false;
}

// Chooses family and size in the font dialog and presses OK.
ModalAnswers::Answer ChooseFont(const QString& family, int points) {
    // Captures by value, since the answer runs later, when the dialog is up and this function has
    // long returned.
    return [family, points](QWidget* d) {
        auto* families = d->findChild<QListWidget*>(QStringLiteral("FamilyList"));
        const auto found = families->findItems(family, Qt::MatchExactly);
        // A family that is not offered leaves the dialog's selection as it was; the caller notices
        // when it compares the list's font afterwards.
        if (!found.isEmpty()) {
            families->setCurrentItem(found.first());
        }
        d->findChild<QComboBox*>(QStringLiteral("SizeBox"))
            ->setCurrentText(QString::number(points));
        test::PressButton(d, QStringLiteral("OK"));
    };
}

} // namespace

// QTest runs the slots in the order declared here, and a slot with a _data partner once per table
// row. Tests that draw build their own Window, so what can leak from one to the next is
// process-wide state, such as the icon theme and the icon cache.
class DisplayTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void columnRects_followSectionsAndThe24PixelRule_data();
    void columnRects_followSectionsAndThe24PixelRule();
    void sectionWidths_lastFillsTheRestEvenBelowZero();
    void markerFill_onlyMarkersOneToFive_data();
    void markerFill_onlyMarkersOneToFive();
    void absoluteFontHeight_pixelsOrPointsAtTheScreensDpi_data();
    void absoluteFontHeight_pixelsOrPointsAtTheScreensDpi();
    void fixedPitchFamilies_offerJapaneseDualWidthFontNotProportional();

    // First of the rows drawn with icons: GIO learns the desktop's
    // applications once per process, so this test's private desktop has to
    // be the first it sees.
    void iconView_documentShowsItsApplicationsThemedIcon();
    void rows_markerColourAlsoSelected_otherValuesOnListColours();
    void textOffset_listViewFour_iconViewForty_missingFileIcon();
    void missingFile_greyInBothViews_untilItAppearsOnActivation();
    void narrowSections_columnsVanishOthersKeepTheirPlaces();
    void longName_cutFourPixelsBeforeSectionEndWithEllipsis_neverWrapped();
    void viewCommands_checkMarksButtonsAndRowHeightsOfEveryList();
    void fontCommand_offersFixedPitch_refusesAbove32Pixels();
    void fontCommand_rowHeights_reachAllFoldersAndSettings();
    void headerResizeInThirdFolder_reachesEveryFolder();
    void rowStyle_followsViewHeaderAndWindow_inEveryList();
};

// The rows spell out one rule: a column runs from 4 pixels inside its section's left edge to 4
// before its right edge, the offset replaces the left 4 for column 0, and a section of 24 pixels
// or less has no column.
void DisplayTest::columnRects_followSectionsAndThe24PixelRule_data() {
    QTest::addColumn<Widths>("widths");
    QTest::addColumn<int>("offset");
    QTest::addColumn<Rects>("expected");
    const QRect row(0, 10, 733, 20);
    // right is exclusive, so span(4, 286) is 282 wide and its last pixel is 285.
    auto span = [&](int left, int right) {
        return std::optional<QRect>(QRect(left, row.top(), right - left, row.height()));
    };
    // Section 1 covers 290 to 414, which gives 294 to 410; the last one ends at 290 + 124 + 124 +
    // 195 = 733, so its column ends at 729.
    QTest::newRow("defaults, list view")
        << Widths{290, 124, 124, 195} << 4
        << Rects{span(4, 286), span(294, 410), span(418, 534), span(542, 729)};
    QTest::newRow("icon view moves column 0 only")
        << Widths{290, 124, 124, 195} << 40
        << Rects{span(40, 286), span(294, 410), span(418, 534), span(542, 729)};
    // The hidden section still takes up its width: column 2 starts at 290 + 24 + 4 = 318, not at
    // 294.
    QTest::newRow("section 1 at 24: gone, 2 and 3 keep their places")
        << Widths{290, 24, 124, 295} << 4
        << Rects{span(4, 286), std::nullopt, span(318, 434), span(442, 729)};
    // One pixel over the limit: the column is 290 + 4 to 290 + 25 - 4, just 17 pixels wide.
    QTest::newRow("25 is drawn") << Widths{290, 25, 124, 294} << 4
                                 << Rects{span(4, 286), span(294, 311), span(319, 435),
                                          span(443, 729)};
    // The limit applies to the last section as well. The widths need not add up to the row here,
    // because they are taken as given.
    QTest::newRow("path column with 24 left")
        << Widths{290, 124, 124, 24} << 4
        << Rects{span(4, 286), span(294, 410), span(418, 534), std::nullopt};
    // The first three sections add up to 900 in a row of 733, so the rest is -167. Columns 1 and 2
    // are not clipped to the row: column 2 runs on to 896.
    QTest::newRow("negative rest")
        << Widths{500, 200, 200, -167} << 4
        << Rects{span(4, 496), span(504, 696), span(704, 896), std::nullopt};
    // The section is wider than 24, so the column exists, but its right edge would be 30 - 4 = 26,
    // left of the offset. The width stops at zero instead of going negative, and the later columns
    // are unaffected.
    QTest::newRow("icon offset past a narrow name column leaves nothing")
        << Widths{30, 124, 124, 455} << 40
        << Rects{span(40, 40), span(34, 150), span(158, 274), span(282, 729)};
}

void DisplayTest::columnRects_followSectionsAndThe24PixelRule() {
    QFETCH(Widths, widths);
    QFETCH(int, offset);
    QFETCH(Rects, expected);
    // This rectangle has to match the row used to build the expected values in the data function,
    // since those take their top and height from it.
    const Rects got = ColumnRects(QRect(0, 10, 733, 20), widths, offset);
    for (std::size_t c = 0; c < 4; ++c) {
        // Presence is compared first, so that both optionals are known to hold a value before they
        // are dereferenced.
        QCOMPARE(got[c].has_value(), expected[c].has_value());
        if (got[c]) {
            QCOMPARE(*got[c], *expected[c]);
        }
    }
}

// The fourth width is the total less the other three: 733 - 538 = 195, and 600 - 700 = -100. The
// negative value is kept, and ColumnRects then drops that column under its 24 pixel rule.
void DisplayTest::sectionWidths_lastFillsTheRestEvenBelowZero() {
    QCOMPARE(ReadSectionWidths(733, {290, 124, 124}), (std::array<int, 4>{290, 124, 124, 195}));
    QCOMPARE(ReadSectionWidths(600, {300, 200, 200}), (std::array<int, 4>{300, 200, 200, -100}));
}

// Markers count from 1, so marker 1 takes the first colour of the table and 5 the last. The other
// rows lie on both sides of that range, including 0, which means no marker.
void DisplayTest::markerFill_onlyMarkersOneToFive_data() {
    QTest::addColumn<int>("marker");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0: none") << 0 << false << QColor();
    QTest::newRow("1: blue") << 1 << true << QColor(0, 0, 255);
    QTest::newRow("2: red") << 2 << true << QColor(255, 0, 0);
    QTest::newRow("5: aqua") << 5 << true << QColor(0, 255, 255);
    QTest::newRow("6: past the table") << 6 << false << QColor();
    QTest::newRow("-1") << -1 << false << QColor();
    QTest::newRow("32767") << 32767 << false << QColor();
}

void DisplayTest::markerFill_onlyMarkersOneToFive() {
    QFETCH(int, marker);
    QFETCH(bool, filled);
    QFETCH(QColor, colour);
    const auto fill = MarkerFill(marker, SettingsDefaults::MarkerColors);
    // The colour is checked for filled rows alone; in the others the table's QColor() is a
    // placeholder.
    QCOMPARE(fill.has_value(), filled);
    if (filled) {
        QCOMPARE(*fill, colour);
    }
}

void DisplayTest::absoluteFontHeight_pixelsOrPointsAtTheScreensDpi_data() {
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("height");
    // A font set in pixels has no point size, so its height must come from the pixel size and
    // ignore the dpi.
    QFont px20;
    px20.setPixelSize(20);
    auto points = [](double pt) {
        QFont f;
        f.setPointSizeF(pt);
        return f;
    };
    // Points convert as pt * dpi / 72, rounded to the nearest pixel: 11 * 96 / 72 = 14.67 gives
    // 15, while 11 * 120 / 72 = 18.33 gives 18.
    QTest::newRow("20 px") << px20 << 96 << 20;
    QTest::newRow("11 pt at 96 dpi") << points(11) << 96 << 15;
    QTest::newRow("11 pt at 120 dpi") << points(11) << 120 << 18;
    QTest::newRow("15 pt at 96 dpi") << points(15) << 96 << 20;
    // 24 and 25 points fall on either side of 32 pixels (32 and 33.33), the largest height the
    // font command accepts.
    QTest::newRow("24 pt at 96 dpi") << points(24) << 96 << 32;
    QTest::newRow("25 pt at 96 dpi") << points(25) << 96 << 33;
}

void DisplayTest::absoluteFontHeight_pixelsOrPointsAtTheScreensDpi() {
    QFETCH(QFont, font);
    QFETCH(int, dpi);
    QFETCH(int, height);
    QCOMPARE(AbsoluteFontHeight(font, dpi), height);
}

// Depends on the IPA and DejaVu fonts being installed. The first check prints the families found,
// so a machine without them is easy to tell from a wrong filter.
void DisplayTest::fixedPitchFamilies_offerJapaneseDualWidthFontNotProportional() {
    const QStringList families = FixedPitchFamilies();
    QVERIFY2(families.contains(QStringLiteral("IPAGothic")), qPrintable(families.join(u',')));
    QVERIFY(families.contains(QStringLiteral("DejaVu Sans Mono")));
    QVERIFY(!families.contains(QStringLiteral("IPAPGothic")));
    QVERIFY(!families.contains(QStringLiteral("DejaVu Sans")));
}

void DisplayTest::rows_markerColourAlsoSelected_otherValuesOnListColours() {
    // Files that exist: a missing one is drawn in another text colour.
    test::TempDir docs;
    for (const char* name : {"a", "b", "c", "d"}) {
        test::WriteBytes(docs.file(name), "x\n");
    }
    Window f({test::MakeDoc("red", docs.file("a"), 2), test::MakeDoc("plain", docs.file("b")),
              test::MakeDoc("seven", docs.file("c"), 7),
              test::MakeDoc("negative", docs.file("d"), -3)},
             "ViewMode=0\r\n" + MonoFont);
    const QPalette palette = f.List()->palette();
    // The name column ends at 286 and the date column starts at 294, so a pixel at 290 shows the
    // row's fill and no text.
    const int gapX = 290; // between the name and the first date
    auto at = [&](const QImage& image, int row) {
        return image.pixelColor(gapX, f.Row(row).center().y());
    };

    QImage image = f.Grab();
    QCOMPARE(at(image, 0), QColor(255, 0, 0));
    QCOMPARE(at(image, 1), palette.color(QPalette::Base));
    // Markers 7 and -3 lie outside 1 to 5, so rows 2 and 3 look the same as the unmarked row 1.
    QCOMPARE(at(image, 2), palette.color(QPalette::Base));
    QCOMPARE(at(image, 3), palette.color(QPalette::Base));
    // The name is drawn in black on red, the colour that reads on it.
    QVERIFY(AnyNear(image, QRect(4, f.Row(0).top(), 40, f.Row(0).height()), QColor(Qt::black)));

    // Selected, the row stays red with its black text, in a frame.
    f.Select(0);
    image = f.Grab();
    QCOMPARE(at(image, 0), QColor(255, 0, 0));
    // The area is 2 pixels shorter at the top and at the bottom than before, so that a dark frame
    // line cannot pass for the black text.
    QVERIFY(
        AnyNear(image, QRect(4, f.Row(0).top() + 2, 40, f.Row(0).height() - 4), QColor(Qt::black)));
    // The topmost pixel line of the row belongs to the frame. Its colour is not fixed here; it
    // just has to stand out from the red by a contrast of at least 3.
    const QColor frame = image.pixelColor(gapX, f.Row(0).top());
    QVERIFY2(frame != QColor(255, 0, 0) && ContrastRatio(frame, QColor(255, 0, 0)) >= 3,
             qPrintable(frame.name()));

    f.Select(1);
    image = f.Grab();
    const QColor highlight = at(image, 1);
    // Which highlight colour is used depends on whether the window is active at this moment, so
    // either palette group will do.
    QVERIFY2(Near(highlight, palette.color(QPalette::Active, QPalette::Highlight)) ||
                 Near(highlight, palette.color(QPalette::Inactive, QPalette::Highlight)),
             qPrintable(highlight.name()));
    // Moving the selection away leaves the first row on its marker colour.
    QCOMPARE(at(image, 0), QColor(255, 0, 0));
}

void DisplayTest::textOffset_listViewFour_iconViewForty_missingFileIcon() {
    test::TempDir docs;
    test::WriteBytes(docs.file("present.dat"), std::string("\x01\x02", 2));
    Window f({test::MakeDoc("HHHH", docs.file("present.dat")),
              test::MakeDoc("", "/nonexistent/other.txt")},
             "ViewMode=0\r\n" + MonoFont);
    // Polls with the event loop running, because the entry need not be known as missing at once.
    // The second row has no name either, so list view leaves its name column blank.
    QTRY_VERIFY(f.w->FolderModels[0]->Missing(1));
    const QColor base = f.List()->palette().color(QPalette::Base);

    QImage image = f.Grab();
    const int listFirst = FirstInk(image, f.Row(0), 0, 200, base);
    // An "H" begins with an upright stroke, so its first ink shows the text offset closely; up to
    // 2 pixels are allowed for the glyph's own margin.
    QVERIFY2(listFirst >= 4 && listFirst <= 6, qPrintable(QString::number(listFirst)));
    QCOMPARE(FirstInk(image, f.Row(1), 0, 280, base), -1); // no icon, no name

    f.w->KI1Click();
    image = f.Grab();
    QCOMPARE(f.Row(0).height(), IconRowHeight);
    // The search starts at 32, past the icon's square, or the icon itself would be taken for text.
    const int iconFirst = FirstInk(image, f.Row(0), 32, 200, base);
    QVERIFY2(iconFirst >= 40 && iconFirst <= 42, qPrintable(QString::number(iconFirst)));
    // A deleted file shows the missing-file icon at the row's corner.
    QImage own(IconRowHeight, IconRowHeight, QImage::Format_RGB32);
    // The icon is painted here on the same background and at the same size as in the row, which
    // gives a picture to compare with that does not pass through the delegate.
    own.fill(base);
    {
        QPainter painter(&own);
        MissingFileIcon().paint(&painter, own.rect());
    }
    const QRect corner(f.Row(1).topLeft(), QSize(IconRowHeight, IconRowHeight));
    // Without this check, an icon that is mostly background could nearly match a row where nothing
    // was drawn.
    QVERIFY(FirstInk(image, f.Row(1), 0, 32, base) >= 0);
    int same = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor expected = own.pixelColor(x, y);
            same += Near(image.pixelColor(corner.left() + x, corner.top() + y), expected, 24);
        }
    }
    // 32 * 32 * 9 / 10 is 921 in integers, so at least 922 of the 1024 pixels have to match; the
    // rest leaves room for small rendering differences.
    QVERIFY2(same > 32 * 32 * 9 / 10, qPrintable(QString::number(same)));
}

void DisplayTest::iconView_documentShowsItsApplicationsThemedIcon() {
    // A private desktop: text/plain opens with an application whose themed
    // icon is solid red.
    test::TempDir docs;
    const std::string letter = docs.file("letter.txt");
    test::WriteBytes(letter, "hello\n");
    // Runs inside Window's constructor, after the fixture has set up its directories and before
    // the main window exists, so the first icon lookup already meets this desktop.
    auto prepare = [](const test::GuiFixture& home) {
        namespace fs = std::filesystem;
        fs::create_directories(home.Path("data/applications"));
        test::WriteBytes(home.Path("data/applications/mildas-red.desktop"),
                         "[Desktop Entry]\nType=Application\nName=red\nExec=/bin/true %f\n"
                         "Icon=mildas-red\nMimeType=text/plain;\n");
        // Makes the red application the default for text/plain, so the choice does not depend on
        // what else handles that type.
        test::WriteBytes(home.Path("config/mimeapps.list"),
                         "[Default Applications]\ntext/plain=mildas-red.desktop\n");
        const fs::path theme = home.Path("data/icons/hicolor");
        fs::create_directories(theme / "32x32/apps");
        // The theme's index has to list the directory, or the icon in it would not be found by
        // name.
        test::WriteBytes((theme / "index.theme").string(),
                         "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
                         "[32x32/apps]\nSize=32\nContext=Applications\nType=Fixed\n");
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(QString::fromStdString((theme / "32x32/apps/mildas-red.png").string())));
        // What a desktop session's platform theme provides.
        QIcon::setThemeSearchPaths({home.QPath("data/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        // Drops icons cached before the theme changed, which could otherwise be served in place of
        // the red one.
        desktop::ClearIconCache();
    };
    Window f({test::MakeDoc("letter", letter), test::MakeDoc("gone", docs.file("gone.txt"))},
             "ViewMode=1\r\n" + MonoFont, 0, prepare);
    const QImage image = f.Grab();
    // (16, 16) is the middle of the 32 pixel icon, well away from any edge blending, so the colour
    // can be compared exactly.
    QCOMPARE(image.pixelColor(f.Row(0).left() + 16, f.Row(0).top() + 16), QColor(Qt::red));
    // The deleted file of the same type shows the missing-file icon instead.
    QVERIFY(image.pixelColor(f.Row(1).left() + 16, f.Row(1).top() + 16) != QColor(Qt::red));
    // The cache outlives this window; clearing it keeps the red icon out of the tests that follow.
    desktop::ClearIconCache();
}

void DisplayTest::missingFile_greyInBothViews_untilItAppearsOnActivation() {
    test::TempDir docs;
    const std::string present = docs.file("present.dat");
    const std::string gone = docs.file("gone.dat");
    test::WriteBytes(present, std::string("\x01\x02", 2));
    // Both rows carry the same name, so a difference in their text colour can come from the
    // missing state alone.
    Window f({test::MakeDoc("HHHH", present), test::MakeDoc("HHHH", gone)},
             "ViewMode=0\r\n" + MonoFont);
    const FolderModel* model = f.w->FolderModels[0];
    QTRY_VERIFY(model->Missing(1));
    QVERIFY(!model->Missing(0));
    QCOMPARE(model->data(model->index(1), FolderModel::MissingRole).toBool(), true);

    const QPalette palette = f.List()->palette();
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    // A grey that still reads on the list's background.
    const QColor grey = ReadableGrey(palette.color(QPalette::Base));
    // The two colours must be further apart than the tolerances used below, or the checks could
    // not tell grey text from normal text.
    QVERIFY(!Near(text, grey, 40));
    QVERIFY(ContrastRatio(grey, palette.color(QPalette::Base)) >= 4.5);
    auto name = [&](int row) { return QRect(4, f.Row(row).top(), 40, f.Row(row).height()); };
    auto drawnInText = [&](const QImage& image, int row) {
        return AnyNear(image, name(row), text, 30);
    };
    auto drawnGrey = [&](const QImage& image, int row) {
        // Grey pixels alone prove nothing, because the antialiased edges of normal text pass
        // through grey too. The row counts as grey if the full text colour is absent as well.
        return AnyNear(image, name(row), grey, 10) && !drawnInText(image, row);
    };
    QImage image = f.Grab();
    QVERIFY(drawnInText(image, 0));
    QVERIFY(drawnGrey(image, 1));

    f.w->KI1Click();
    image = f.Grab();
    auto iconName = [&](int row) {
        return QRect(IconTextOffset, f.Row(row).top(), 40, f.Row(row).height());
    };
    // In icon view the name starts at IconTextOffset, so the same checks are made on an area moved
    // to the right.
    QVERIFY(AnyNear(image, iconName(0), text, 30));
    QVERIFY(!AnyNear(image, iconName(1), text, 30));
    QVERIFY(AnyNear(image, iconName(1), grey, 10));

    // The file comes back while another window is in front; the list shows
    // it once the main window is active again.
    test::WriteBytes(gone, std::string("\x01\x02", 2));
    QWidget other;
    other.show();
    other.activateWindow();
    // The main window must really have lost activation first; otherwise activating it below would
    // be no change and would trigger nothing.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The file is back on disk but still marked missing: the state is renewed by activation, not
    // by the file appearing.
    QVERIFY(model->Missing(1));
    f.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    QTRY_VERIFY(!model->Missing(1));
    image = f.Grab();
    QVERIFY(AnyNear(image, iconName(1), text, 30));
}

void DisplayTest::narrowSections_columnsVanishOthersKeepTheirPlaces() {
    TDocInfo doc = test::MakeDoc("name", "/nonexistent/path.txt");
    Window f({doc}, "ViewMode=0\r\n" + MonoFont);
    TStartUp& w = *f.w;
    const QColor base = f.List()->palette().color(QPalette::Base);
    QImage image = f.Grab();
    // Shows that the date column is there before the resize, so the empty range found later is an
    // effect of the narrowing.
    QVERIFY(FirstInk(image, f.Row(0), 294, 300, base) >= 0); // the reference date

    w.FolderHeaders[0]->resizeSection(1, 24);
    // Confirms that the header accepted 24 and did not raise it to a minimum section size.
    QCOMPARE(w.FolderHeaders[0]->sectionSize(1), 24);
    image = f.Grab();
    // From the end of the name column to the end of the narrowed section, 286 to 313, there must
    // be no ink.
    QCOMPARE(FirstInk(image, f.Row(0), 286, 290 + 24, base), -1);
    // Section 2 now begins at 290 + 24 = 314, so its text is expected from 318, again with 2
    // pixels for the glyph's margin.
    const int dateLeft = FirstInk(image, f.Row(0), 290 + 24, 290 + 24 + 20, base);
    QVERIFY2(dateLeft >= 290 + 24 + 4 && dateLeft <= 290 + 24 + 6,
             qPrintable(QString::number(dateLeft)));

    // With only 24 pixels left for the path, it goes too.
    const int inner = w.FolderHeaders[0]->viewport()->width();
    const int pathLeft = 290 + 24 + 124;
    QVERIFY(FirstInk(image, f.Row(0), pathLeft, image.width(), base) >= 0);
    // Solves for the last section: 290 + 24 + (inner - 338) + 24 = inner, which leaves the path
    // exactly the 24 pixels at which it is dropped.
    w.FolderHeaders[0]->resizeSection(2, inner - 290 - 24 - 24);
    image = f.Grab();
    // The list's viewport can be narrower than the header's, so the end is capped to keep the
    // pixel reads inside the image.
    QCOMPARE(FirstInk(image, f.Row(0), inner - 24, std::min(inner, image.width()), base), -1);
}

void DisplayTest::longName_cutFourPixelsBeforeSectionEndWithEllipsis_neverWrapped() {
    const std::string longName(80, 'W');
    Window f({test::MakeDoc(longName, "/nonexistent/a"), test::MakeDoc("next", "/nonexistent/b")},
             "ViewMode=0\r\n" + MonoFont);
    const QColor base = f.List()->palette().color(QPalette::Base);
    const QImage image = f.Grab();
    // The search goes on to 294, beyond the column's end at 286, so text that overran its limit
    // would be found and not overlooked.
    const int last = LastInk(image, f.Row(0), 4, 294, base);
    QVERIFY2(last >= 280 && last < 286, qPrintable(QString::number(last)));
    // The cut text ends in "…": the last ink is the dots on the base line,
    // not the upper half of a "W".
    const QRect row = f.Row(0);
    for (int x = last - 3; x <= last; ++x) {
        for (int y = row.top(); y < row.top() + row.height() / 2; ++y) {
            QVERIFY2(!Ink(image, x, y, base), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // Nothing spills into the row below.
    QCOMPARE(FirstInk(image, f.Row(1), 100, 286, base), -1);
}

void DisplayTest::viewCommands_checkMarksButtonsAndRowHeightsOfEveryList() {
    Window f({test::MakeDoc("a", "/nonexistent/a")}, "ViewMode=1\r\n" + MonoFont, 2);
    TStartUp& w = *f.w;
    // 10 * 96 / 72 = 13.33, rounded to 13, so list view rows are expected to be 13 + 4 = 17 high.
    const int fontHeight = AbsoluteFontHeight(w.FolderLists[0]->font(), 96);
    QCOMPARE(fontHeight, 13); // 10 pt at 96 dpi

    struct Expect {
        bool list;
        int height;
    };
    // The menu items and the toolbar buttons must agree with each other, and the height is checked
    // in every folder, not just the one in front.
    auto check = [&](Expect e) {
        QCOMPARE(w.KL1->isChecked(), e.list);
        QCOMPARE(w.KI1->isChecked(), !e.list);
        QCOMPARE(w.SpeedButton6->isChecked(), e.list);
        QCOMPARE(w.SpeedButton5->isChecked(), !e.list);
        for (int i = 0; i < w.FolderCount; ++i) {
            QListView* list = w.FolderLists[static_cast<std::size_t>(i)];
            // RowHeight reports the height set for the list; the visualRect below shows that the
            // view's layout really uses it.
            QCOMPARE(RowHeight(list), e.height);
            QCOMPARE(list->visualRect(list->model()->index(0, 0)).height(), e.height);
        }
    };
    check({false, 32});
    w.KL1Click();
    check({true, fontHeight + 4});
    // Choosing the mode already in force must not toggle it back or add another 4 pixels.
    w.KL1Click(); // sets the mode afresh
    check({true, fontHeight + 4});
    // The toolbar button runs the same command.
    QTest::mouseClick(w.SpeedButton5, Qt::LeftButton);
    check({false, 32});
    QTest::mouseClick(w.SpeedButton6, Qt::LeftButton);
    check({true, fontHeight + 4});

    // A new folder's list takes the current row height.
    w.CreateNewPage("new");
    // Three folders existed, so the new one is at index 3. It must match although no view command
    // has run since it was created.
    QCOMPARE(RowHeight(w.FolderLists[3]), fontHeight + 4);
}

void DisplayTest::fontCommand_offersFixedPitch_refusesAbove32Pixels() {
    Window f({test::MakeDoc("a", "/nonexistent/a")}, "ViewMode=0\r\n" + MonoFont);
    TStartUp& w = *f.w;
    const QFont before = w.FolderLists[0]->font();
    const int heightBefore = RowHeight(w.FolderLists[0]);

    QStringList offered;
    // Has to be in place before KFontClick, which does not return until the dialog is closed.
    NextModal cancel([&](QWidget* d) {
        auto* families = d->findChild<QListWidget*>(QStringLiteral("FamilyList"));
        for (int i = 0; i < families->count(); ++i) {
            offered.append(families->item(i)->text());
        }
        // It opens on the current list's font.
        QCOMPARE(families->currentItem()->text(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("SizeBox"))->currentText(),
                 QStringLiteral("10"));
        test::PressButton(d, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    w.KFontClick();
    // Without this, a command that opened no dialog would skip the checks inside the answer
    // unnoticed.
    QVERIFY(cancel.Seen());
    QVERIFY(offered.contains(QStringLiteral("IPAGothic")));
    QVERIFY(!offered.contains(QStringLiteral("DejaVu Sans")));
    QCOMPARE(w.FolderLists[0]->font(), before);

    // 25 points at 96 dpi is 33 pixels: refused.
    ModalAnswers refused({ChooseFont(QStringLiteral("IPAGothic"), 25), Press(OkText())});
    w.KFontClick();
    QVERIFY(refused.AllAnswered());
    QCOMPARE(refused.Title(1), ErrorCaption());
    QCOMPARE(refused.Text(1), QStringLiteral("フォントサイズが大きすぎます。"));
    // A refused size must change nothing at all: the family chosen with it is discarded too, and
    // list, header and row height stay as they were.
    QCOMPARE(w.FolderLists[0]->font(), before);
    QCOMPARE(w.FolderHeaders[0]->font(), before);
    QCOMPARE(RowHeight(w.FolderLists[0]), heightBefore);

    // 24 points is 32 pixels: taken; list view rows take the height alone.
    NextModal accepted(ChooseFont(QStringLiteral("IPAGothic"), 24));
    w.KFontClick();
    QVERIFY(accepted.Seen());
    QCOMPARE(w.FolderLists[0]->font().family(), QStringLiteral("IPAGothic"));
    QCOMPARE(w.FolderLists[0]->font().pointSize(), 24);
    QCOMPARE(RowHeight(w.FolderLists[0]), 32);
}

void DisplayTest::fontCommand_rowHeights_reachAllFoldersAndSettings() {
    Window f({test::MakeDoc("a", "/nonexistent/a")}, "ViewMode=1\r\n" + MonoFont, 2);
    TStartUp& w = *f.w;

    // In icon view the rows stay 32 high.
    NextModal first(ChooseFont(QStringLiteral("IPAGothic"), 12));
    w.KFontClick();
    QVERIFY(first.Seen());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(RowHeight(w.FolderLists[static_cast<std::size_t>(i)]), 32);
    }

    // After the first folder is deleted the command still reaches every
    // remaining folder; 15 points is 20 pixels.
    NextModal yes(Press(YesText()));
    // Deletes the folder in front, the first one, after a confirmation. The remaining folders are
    // then expected in slots 0 and 1.
    w.K4Click();
    QVERIFY(yes.Seen());
    QCOMPARE(w.FolderCount, 2);
    w.KL1Click();
    NextModal second(ChooseFont(QStringLiteral("IPAGothic"), 15));
    w.KFontClick();
    QVERIFY(second.Seen());
    for (int i = 0; i < w.FolderCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        QCOMPARE(w.FolderLists[slot]->font().pointSize(), 15);
        QCOMPARE(w.FolderHeaders[slot]->font().pointSize(), 15);
        // The font command sets the rows to the bare font height, 15 * 96 / 72 = 20, without the 4
        // pixels that the list view command adds.
        QCOMPARE(RowHeight(w.FolderLists[slot]), 20);
    }
    // Going to icon view and back computes the height afresh through the view command: 20 + 4 =
    // 24.
    w.KI1Click();
    w.KL1Click();
    for (int i = 0; i < w.FolderCount; ++i) {
        QCOMPARE(RowHeight(w.FolderLists[static_cast<std::size_t>(i)]), 24);
    }

    // Font, view mode and widths reach the settings at close.
    w.FolderHeaders[0]->resizeSection(0, 250);
    // Called directly, so the file can be read back while the window is still open.
    QVERIFY(w.WriteSettings());
    const Profile saved = Profile::Load(f.fixture.SettingsPath());
    QCOMPARE(saved.Find("MILDAS", "FontName1").value_or(""), std::string("IPAGothic"));
    QCOMPARE(saved.ReadInteger("MILDAS", "FontSize1", 0), 15);
    // The fallback is -1 because list view is stored as 0; with a fallback of 0, a key that was
    // not written would pass.
    QCOMPARE(saved.ReadInteger("MILDAS", "ViewMode", -1), 0);
    QCOMPARE(saved.ReadInteger("MILDAS", "DocNameWidth", 0), 250);
}

void DisplayTest::headerResizeInThirdFolder_reachesEveryFolder() {
    Window f({test::MakeDoc("name", "/nonexistent/a")}, "ViewMode=0\r\n" + MonoFont, 2);
    TStartUp& w = *f.w;
    w.TabbedNotebook1->setCurrentIndex(2);
    QCOMPARE(w.CurrentList, w.FolderLists[2]);
    // The resize is made in the third folder, so a link that copied widths from the first folder
    // alone would be caught.
    w.FolderHeaders[2]->resizeSection(0, 150);
    w.FolderHeaders[2]->resizeSection(1, 80);
    for (int i = 0; i < 3; ++i) {
        const QHeaderView* header = w.FolderHeaders[static_cast<std::size_t>(i)];
        QCOMPARE(header->sectionSize(0), 150);
        QCOMPARE(header->sectionSize(1), 80);
        QCOMPARE(header->sectionSize(2), 124);
        // ReadSectionWidths also covers the last section, which takes whatever the first three
        // leave over.
        QCOMPARE(ReadSectionWidths(header), ReadSectionWidths(w.FolderHeaders[0]));
    }
    // A folder added afterwards takes these widths and changes none.
    w.CreateNewPage("new");
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(w.FolderHeaders[static_cast<std::size_t>(i)]->sectionSize(0), 150);
        QCOMPARE(w.FolderHeaders[static_cast<std::size_t>(i)]->sectionSize(1), 80);
    }
    // The first folder's rows follow: the reference date now starts at 154.
    w.TabbedNotebook1->setCurrentIndex(0);
    const QColor base = f.List()->palette().color(QPalette::Base);
    const QImage image = f.Grab();
    // The name column now ends at 150 - 4 = 146. Starting there also shows that the gap up to 154
    // is empty.
    const int dateLeft = FirstInk(image, f.Row(0), 146, 200, base);
    QVERIFY2(dateLeft >= 154 && dateLeft <= 156, qPrintable(QString::number(dateLeft)));
}

void DisplayTest::rowStyle_followsViewHeaderAndWindow_inEveryList() {
    Window f({test::MakeDoc("name", "/nonexistent/a")}, "ViewMode=1\r\n" + MonoFont, 2);
    TStartUp& w = *f.w;
    // Every folder's delegate holds the window's current style, hidden
    // folders included.
    auto everyListHas = [&](const RowStyle& expected) {
        for (int i = 0; i < w.FolderCount; ++i) {
            // qobject_cast gives null for a delegate of another class, which counts as a failure
            // here and not as a folder to skip.
            const auto* delegate = qobject_cast<const TDocListDelegate*>(
                w.FolderLists[static_cast<std::size_t>(i)]->itemDelegate());
            if (delegate == nullptr || !(delegate->Style() == expected)) {
                return false;
            }
        }
        return true;
    };
    RowStyle expected = w.CurrentRowStyle();
    QVERIFY(expected.iconView);
    QCOMPARE(expected.colours, SettingsDefaults::MarkerColors);
    QVERIFY(everyListHas(expected));

    // Triggers the menu action itself instead of calling KL1Click, so the connection between them
    // is covered too.
    w.KL1->trigger();
    expected.iconView = false;
    QVERIFY(everyListHas(expected));

    // Folder 1 is not the one in front, yet the window's common style has to take its new width.
    w.FolderHeaders[1]->resizeSection(0, 200);
    QCOMPARE(w.CurrentRowStyle().widths[0], 200);
    expected = w.CurrentRowStyle();
    QVERIFY(everyListHas(expected));

    // A wider window widens the header's last section, and the rows follow.
    const int rest = expected.widths[3];
    w.resize(w.width() + 100, w.height());
    // The first three sections keep their widths, so all 100 extra pixels go to the last. It polls
    // because the layout may follow the resize only once events are processed.
    QTRY_COMPARE(w.CurrentRowStyle().widths[3], rest + 100);
    QVERIFY(everyListHas(w.CurrentRowStyle()));
}

// Supplies main with a QApplication, which the widgets need. The moc include comes after the class
// because a Q_OBJECT class defined in a source file has its generated code compiled in there.
QTEST_MAIN(DisplayTest)
#include "tst_display.moc"
