// Readable markers in any theme: the colour choice by contrast ratio, and the
// rows of a real list read back pixel by pixel on a light and a dark palette,
// each of the five default marker colours with and without a file, selected
// and not.

#include "support/GuiFixture.h"
#include "support/TempDir.h"
#include "ui/support/Contrast.h"
#include "ui/support/Metrics.h"
#include "ui/window/DocListDelegate.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QTest>

#include <memory>

using namespace mildas;
using namespace mildas::ui;

namespace {

// A dark palette as a desktop's dark theme gives it.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::WindowText, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::AlternateBase, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::Text, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::ButtonText, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x71, 0x75));
    return p;
}

// The highest contrast against fill of any pixel in area: the colour of the
// text drawn there, whatever its anti-aliased edges.
double TextContrastIn(const QImage& image, const QRect& area, const QColor& fill) {
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            best = std::max(best, ContrastRatio(image.pixelColor(x, y), fill));
        }
    }
    return best;
}

} // namespace

class RowColoursTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void contrastRatio_asWcagDefinesIt_data();
    void contrastRatio_asWcagDefinesIt();
    void choices_blackOrWhiteTextGreyAndFrame_alwaysReadable();
    void rows_fiveDefaultMarkers_readableOnLightAndDarkPalettes_data();
    void rows_fiveDefaultMarkers_readableOnLightAndDarkPalettes();
};

void RowColoursTest::contrastRatio_asWcagDefinesIt_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(0, 128, 0) << QColor(0, 128, 0) << 1.0;
    // The grey that just passes on white, and pure blue on black.
    QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("blue on black") << QColor(0, 0, 255) << QColor(Qt::black) << 2.44;
    QTest::newRow("red on white, either order") << QColor(Qt::white) << QColor(255, 0, 0) << 4.0;
}

void RowColoursTest::contrastRatio_asWcagDefinesIt() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(ContrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(ContrastRatio(a, b))));
}

void RowColoursTest::choices_blackOrWhiteTextGreyAndFrame_alwaysReadable() {
    // The default markers: blue and green want white, red, yellow and aqua black.
    QCOMPARE(ReadableText(QColor(0, 0, 255)), QColor(Qt::white));
    QCOMPARE(ReadableText(QColor(0, 128, 0)), QColor(Qt::white));
    QCOMPARE(ReadableText(QColor(255, 0, 0)), QColor(Qt::black));
    QCOMPARE(ReadableText(QColor(255, 255, 0)), QColor(Qt::black));
    QCOMPARE(ReadableText(QColor(0, 255, 255)), QColor(Qt::black));
    // Over every grey and a sweep of colours, the choices keep their ratios,
    // and the grey differs from the text colour where there is room for it.
    for (int v = 0; v < 256; v += 5) {
        for (const QColor fill : {QColor(v, v, v), QColor(v, 255 - v, 0), QColor(0, v, 255 - v),
                                  QColor(255 - v, 0, v)}) {
            const QColor text = ReadableText(fill);
            const QColor other = text == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
            QVERIFY(ContrastRatio(text, fill) >= ContrastRatio(other, fill));
            QVERIFY(ContrastRatio(text, fill) >= TextContrast);
            const QColor grey = ReadableGrey(fill);
            QVERIFY2(ContrastRatio(grey, fill) >= TextContrast, qPrintable(fill.name()));
            if (ContrastRatio(text, fill) >= 2 * TextContrast) {
                QVERIFY2(ContrastRatio(grey, text) >= 1.5, qPrintable(fill.name()));
            }
            QVERIFY(ContrastRatio(SelectionFrame(fill, QColor(0x30, 0x8c, 0xc6)), fill) >=
                    MarkContrast);
        }
    }
    // The highlight frames a fill it stands out from.
    QCOMPARE(SelectionFrame(QColor(255, 255, 0), QColor(0, 0, 128)), QColor(0, 0, 128));
    QCOMPARE(SelectionFrame(QColor(0, 0, 255), QColor(0x30, 0x8c, 0xc6)), QColor(Qt::white));
}

void RowColoursTest::rows_fiveDefaultMarkers_readableOnLightAndDarkPalettes_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light palette") << false;
    QTest::newRow("dark palette") << true;
}

void RowColoursTest::rows_fiveDefaultMarkers_readableOnLightAndDarkPalettes() {
    QFETCH(bool, dark);
    test::GuiFixture fixture;
    test::TempDir docs;
    // Rows 0-4: markers 1-5 with their files; rows 5-9: the same, files missing.
    Catalogue catalogue;
    for (int i = 9; i >= 0; --i) {
        const std::string path = docs.file("doc" + std::to_string(i));
        if (i < 5) {
            test::WriteBytes(path, "x\n");
        }
        catalogue.Folders[0].InsertTop(
            test::MakeDoc("HHHH name " + std::to_string(i), path, i % 5 + 1));
    }
    fixture.WriteCatalogue(catalogue);
    fixture.WriteSettings(
        "[MILDAS]\r\nViewMode=0\r\nFontName1=DejaVu Sans Mono\r\nFontSize1=10\r\n");
    TStartUp w;
    if (dark) {
        w.FolderLists[0]->setPalette(DarkPalette());
    }
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.FolderModels[0]->Missing(9));
    QListView* list = w.FolderLists[0];

    auto grab = [&] {
        list->viewport()->repaint();
        return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const int frame = SelectionFrameWidth;
    auto check = [&](const QImage& image, int row, bool selected) {
        const QRect r = list->visualRect(w.ViewIndex(list, row));
        const QColor fill = FromWinColor(w.MarkerColors[static_cast<std::size_t>(row % 5)]);
        // The fill, between the name and the first date.
        QCOMPARE(image.pixelColor(290, r.center().y()), fill);
        // The name's text, inside the frame.
        const QRect name(ListTextOffset, r.top() + frame, 80, r.height() - 2 * frame);
        const double text = TextContrastIn(image, name, fill);
        QVERIFY2(text >= TextContrast,
                 qPrintable(QStringLiteral("row %1%2: %3")
                                .arg(row)
                                .arg(selected ? QStringLiteral(" selected") : QString())
                                .arg(text)));
        if (selected) {
            const QColor edge = image.pixelColor(290, r.top());
            QVERIFY2(ContrastRatio(edge, fill) >= MarkContrast,
                     qPrintable(QStringLiteral("row %1 frame %2").arg(row).arg(edge.name())));
        }
    };
    const QImage plain = grab();
    for (int row = 0; row < 10; ++row) {
        check(plain, row, false);
    }
    for (int row = 0; row < 10; ++row) {
        list->setCurrentIndex(w.ViewIndex(list, row));
        check(grab(), row, true);
    }
}

QTEST_MAIN(RowColoursTest)
#include "tst_row_colours.moc"
