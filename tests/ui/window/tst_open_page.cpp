// 「このページを開く」 of the results pane: a PDF hit opened at its page by a
// desktop whose PDF viewer takes a page on its command line (here a
// recorder named evince), with the arguments each known viewer takes; the
// entry is pushed up as 文書を開く pushes it.

#include "CommandsFixture.h"
#include "platform/desktop/page_viewer.h"
#include "search/extract/fixtures.h"
#include "ui/dialogs/ResultsPane.h"

#include <QAction>

#include <fstream>
#include <iterator>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

class OpenPageTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void pageArguments_ofEachViewer();
    void pdfHit_openedAtItsPage_pushedUp();
};

void OpenPageTest::pageArguments_ofEachViewer() {
    using Args = std::optional<std::vector<std::string>>;
    const std::string pdf = "/home/u/a b.pdf";
    const std::pair<const char*, Args> cases[] = {
        {"evince", Args{{"--page-index=7", pdf}}},
        {"/usr/bin/atril", Args{{"--page-index=7", pdf}}},
        {"okular", Args{{"--page", "7", pdf}}},
        {"zathura", Args{{"--page=7", pdf}}},
        {"qpdfview", Args{{pdf + "#7"}}},
        {"mupdf", Args{{pdf, "7"}}},
        {"xdg-open", std::nullopt},
        {"firefox", std::nullopt},
        {"/opt/evince-wrapper", std::nullopt},
    };
    for (const auto& [viewer, expected] : cases) {
        QCOMPARE(desktop::PageArguments(viewer, pdf, 7), expected);
    }
}

void OpenPageTest::pdfHit_openedAtItsPage_pushedUp() {
    QVERIFY(desktop::CanOpenPdfAtPage());
    Window f;
    using extract::test::MakePdfGlyphs;
    using extract::test::SetLine;
    const QString pdf =
        f.MakeFile(QStringLiteral("pages.pdf"),
                   MakePdfGlyphs({SetLine("第一頁", 72, 72, 12), SetLine("第二頁", 72, 72, 12),
                                  SetLine("補足説明の資料", 72, 72, 12)}));
    const QString txt = f.MakeFile(QStringLiteral("note.txt"), "補足\n");
    for (const QString& path : {pdf, txt}) {
        TDocInfo doc = MakeDoc(Cp(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)), Cp(path));
        doc.FindBody = 1;
        f.Model().InsertTop(doc);
    }
    // note.txt on top, pages.pdf below it.
    search::SearchConditions c;
    c.Text = Cp(QStringLiteral("補足"));
    f.w->RunSearch(c, {0}, std::nullopt);
    TResultsPane& pane = *f.w->ResultsPane;
    QCOMPARE(pane.Rows().size(), std::size_t{2});
    QCOMPARE(pane.Rows()[1].docName, QStringLiteral("pages.pdf"));
    QCOMPARE(PlaceText(pane.Rows()[1].place), QStringLiteral("3ページ"));

    // Offered for the PDF's page, not for the line of a text file.
    pane.PreparePopup(0);
    QVERIFY(!pane.KResultPage->isVisible());
    pane.PreparePopup(1);
    QVERIFY(pane.KResultPage->isVisible());

    Sandbox().ForgetRecord("evince");
    pane.ShowCurrent(1);
    pane.KResultPage->trigger();
    const auto args = Sandbox().WaitForRecord("evince");
    QVERIFY(args.has_value());
    QCOMPARE(*args, (std::vector<std::string>{"--page-index=3", pdf.toStdString()}));
    QCOMPARE(f.Doc(0).DocName.str(), std::string("pages.pdf"));
    QCOMPARE(int(f.Doc(0).ShowTimes), 2);
    QCOMPARE(DocAt(f.OnDisk(), 0).DocName.str(), std::string("pages.pdf")); // saved
}

// The sandbox, with a PDF viewer named evince that records its arguments.
namespace {
const mildas::test::DesktopSandbox* sandboxOfThisTest = nullptr;
}
const mildas::test::DesktopSandbox& mildas::test::Sandbox() {
    return *sandboxOfThisTest;
}
int main(int argc, char** argv) {
    const mildas::test::DesktopSandbox desktop;
    sandboxOfThisTest = &desktop;
    desktop.WriteRecorder(desktop.root() / "bin/evince", "evince");
    DesktopSandbox::Write(desktop.root() / "data/applications/mildas-evince.desktop",
                          "[Desktop Entry]\nType=Application\nName=evince\nExec=" +
                              (desktop.root() / "bin/evince").string() +
                              " %U\nMimeType=application/pdf;\n");
    std::ifstream in(desktop.root() / "config/mimeapps.list");
    std::string apps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DesktopSandbox::Write(desktop.root() / "config/mimeapps.list",
                          apps + "application/pdf=mildas-evince.desktop\n");
    QApplication app(argc, argv);
    OpenPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_open_page.moc"
