// The window's background text work with the real helper beside the test:
// every entry whose body is searched gets its text cached, none whose body is
// not; nothing starts while a search holds the queue and all of it follows
// after; a restart redoes nothing already cached; a file replaced outside
// has its text made again. And the watch of the current folder's files: rm
// and mv each turn a row grey within 2 s.

#include "search/extract/extractor.h"
#include "search/extract/fixtures.h"
#include "search/extract/ocr_fixtures.h"
#include "support/Cp932.h"
#include "support/GuiFixture.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <leptonica/allheaders.h>

#include <filesystem>
#include <map>
#include <memory>

using namespace mildas;
using namespace mildas::ui;
namespace fs = std::filesystem;

namespace {

struct Doc {
    const char* name;
    std::string content;
    bool findBody;
};

// Documents under the fixture's docs/ and a catalogue of them in one folder
// (the last one on the top row).
struct Window {
    test::GuiFixture fixture;
    std::vector<std::string> paths;
    std::unique_ptr<TStartUp> w;

    explicit Window(const std::vector<Doc>& docs) {
        fs::create_directories(fixture.Path("docs"));
        Catalogue catalogue;
        for (const Doc& d : docs) {
            const std::string path = fixture.Path(std::string("docs/") + d.name);
            test::WriteBytes(path, d.content);
            TDocInfo doc = test::MakeDoc(d.name, path);
            doc.FindBody = d.findBody ? 1 : 0;
            catalogue.Folders[0].InsertTop(doc);
            paths.push_back(path);
        }
        fixture.WriteCatalogue(catalogue);
        fixture.WriteSettings("[MILDAS]\r\nCurrentPage=0\r\n");
        Open();
    }
    void Open() {
        w = std::make_unique<TStartUp>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    // The stored row of the document added index-th.
    int Row(std::size_t index) const { return static_cast<int>(paths.size() - 1 - index); }
};

std::vector<Doc> Documents() {
    return {
        {"a.docx", extract::test::MakeDocx({"請求書 第一号"}), true},
        {"b.pdf", extract::test::MakePdf({{"契約書 第二号"}}), true},
        {"c.odt", extract::test::MakeOdt({"見積書 第三号"}), true},
        {"d.docx", extract::test::MakeDocx({"検索しない文書"}), false},
    };
}

// Every file of the text cache with its modification time.
std::map<std::string, fs::file_time_type> CacheFiles(const test::GuiFixture& fixture) {
    std::map<std::string, fs::file_time_type> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(fixture.Path("cache"), ec)) {
        if (e.is_regular_file()) {
            files[e.path().string()] = e.last_write_time();
        }
    }
    return files;
}

bool Idle(TStartUp& w) {
    return w.BackgroundQueue() != nullptr && w.BackgroundQueue()->Progress().Idle();
}

} // namespace

class BackgroundTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void pass_cachesTheSearchedEntries_pausedBySearch_restartRedoesNothing();
    void replacedFile_hasItsTextMadeAgain();
    void image_isRecognised_andTheOptionOffLeavesIt();
    void watch_rmAndMv_turnTheRowGrey();
};

void BackgroundTest::pass_cachesTheSearchedEntries_pausedBySearch_restartRedoesNothing() {
    Window f(Documents());
    QVERIFY2(f.w->BackgroundQueue() != nullptr, "the helper is beside the test");
    extract::TextExtractor cache(extract::DefaultExtractorOptions());
    auto noneCached = [&] {
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(cache.State(f.paths[i]), extract::TextState::Missing);
        }
    };
    TextQueue& queue = *f.w->BackgroundQueue();
    // On battery the documents are counted, not extracted.
    queue.Pause(PauseReason::Battery);
    f.w->QueueCatalogue();
    QTRY_VERIFY(queue.Progress().unclassified == 0 && queue.Progress().total == 3);
    QTest::qWait(500);
    noneCached();
    QTRY_VERIFY(f.w->statusBar()->isVisible());
    QCOMPARE(f.w->BackgroundLabel->text(), QStringLiteral("本文の準備中 0/3（一時停止）"));
    {
        // Back on mains power during a search: still nothing until it ends.
        const TextQueue::Hold search = f.w->PauseBackground();
        queue.Resume(PauseReason::Battery);
        QTest::qWait(500);
        noneCached();
        QVERIFY(queue.Progress().paused);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle(*f.w), 60000);
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(cache.State(f.paths[i]), extract::TextState::Cached);
    }
    QCOMPARE(cache.State(f.paths[3]), extract::TextState::Missing); // its body is not searched
    QTRY_VERIFY(!f.w->statusBar()->isVisible());

    // A restart: what is cached is not made again.
    const auto before = CacheFiles(f.fixture);
    QVERIFY(!before.empty());
    f.w.reset();
    QTest::qWait(1100); // a file made again would have a later time
    f.Open();
    f.w->QueueCatalogue();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(*f.w), 60000);
    QCOMPARE(CacheFiles(f.fixture), before);
    QCOMPARE(cache.HelperRuns(), 0);
}

void BackgroundTest::replacedFile_hasItsTextMadeAgain() {
    Window f(Documents());
    QVERIFY(f.w->BackgroundQueue() != nullptr);
    f.w->QueueCatalogue();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(*f.w), 60000);
    f.w->SyncWatches();
    extract::TextExtractor cache(extract::DefaultExtractorOptions());
    QCOMPARE(cache.State(f.paths[0]), extract::TextState::Cached);

    // Saved as most programs do: a new file put in place of the old one.
    const std::string temp = f.fixture.Path("docs/.a.docx.new");
    test::WriteBytes(temp, extract::test::MakeDocx({"納品書 第四号"}));
    fs::rename(temp, f.paths[0]);
    QTRY_VERIFY_WITH_TIMEOUT(cache.State(f.paths[0]) == extract::TextState::Cached && Idle(*f.w),
                             30000);
    QCOMPARE(cache.HelperRuns(), 0);
    const search::BodyPattern pattern(test::Cp("納品書"), false);
    QVERIFY(cache.Test(f.paths[0], pattern));
}

void BackgroundTest::image_isRecognised_andTheOptionOffLeavesIt() {
    const extract::test::PixPtr picture = extract::test::TextImage("請求書の合計金額", 300);
    const std::string png = extract::test::Encode(*picture, IFF_PNG);
    Window f({{"scan.png", png, true}});
    extract::TextExtractor cache(extract::DefaultExtractorOptions());

    // With the option off the image is left as it is.
    f.w->KOcr->trigger();
    QVERIFY(!f.w->OcrEnabled);
    f.w->QueueCatalogue();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(*f.w), 30000);
    QTest::qWait(300);
    QCOMPARE(cache.State(f.paths[0]), extract::TextState::OcrWanted);

    f.w->KOcr->trigger();
    QVERIFY(f.w->OcrEnabled);
    TextQueue& queue = *f.w->BackgroundQueue();
    queue.Pause(PauseReason::Battery);
    f.w->QueueCatalogue();
    QTRY_VERIFY(queue.Progress().total == 1);
    QTRY_COMPARE(f.w->BackgroundLabel->text(), QStringLiteral("文字認識中 0/1（一時停止）"));
    queue.Resume(PauseReason::Battery);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(*f.w), 60000);
    QCOMPARE(cache.State(f.paths[0]), extract::TextState::Cached);
    QVERIFY(cache.Test(f.paths[0], search::BodyPattern(test::Cp("合計金額"), false)));
}

void BackgroundTest::watch_rmAndMv_turnTheRowGrey() {
    Window f({{"gone.txt", "a", false}, {"moved.txt", "b", false}, {"kept.txt", "c", false}});
    FolderModel& model = *f.w->FolderModels[0];
    f.w->SyncWatches();
    QTest::qWait(500); // the check at the start has ended
    for (std::size_t i = 0; i < 3; ++i) {
        QVERIFY(!model.Missing(f.Row(i)));
    }
    fs::remove(f.paths[0]);
    QTRY_VERIFY_WITH_TIMEOUT(model.Missing(f.Row(0)), 2000);
    fs::rename(f.paths[1], f.fixture.Path("docs/elsewhere.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(model.Missing(f.Row(1)), 2000);
    QVERIFY(!model.Missing(f.Row(2)));
}

QTEST_MAIN(BackgroundTest)
#include "tst_background.moc"
