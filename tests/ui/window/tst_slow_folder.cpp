// A folder that stops answering (a network share that hangs), made by the
// slow_fs library preloaded into this test: closing asks within its bound and
// can end without saving, waiting on gets the save once the folder answers,
// a start over a hung catalogue can end, finding a moved file ends at its
// bound while the window keeps answering, and the window's own queries of
// files there end at theirs.

#include "platform/bounded.h"
#include "platform/datetime.h"
#include "platform/desktop/attributes.h"
#include "platform/desktop/icons.h"
#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/Relink.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QElapsedTimer>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::Expect;
using mildas::test::ModalAnswers;
using mildas::test::Press;

namespace {

using SetSlow = void (*)(const char*, int);

SetSlow SlowControl() {
    return reinterpret_cast<SetSlow>(::dlsym(RTLD_DEFAULT, "mildas_slowfs_set"));
}

// Calls under folder wait ms each while this lives; then the folder answers
// again, and the calls still waiting go on within 10 ms.
class SlowFolder final {
  public:
    SlowFolder(const std::string& folder, int ms) { SlowControl()(folder.c_str(), ms); }
    ~SlowFolder() { SlowControl()(nullptr, 0); }
    SlowFolder(const SlowFolder&) = delete;
    SlowFolder& operator=(const SlowFolder&) = delete;
};

constexpr int Hung = 600000; // ten minutes: as good as forever here

// The longest time between two ticks of the window's event loop while it lives.
class Ping final {
  public:
    Ping() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (clock_.isValid()) {
                longest_ = std::max(longest_, clock_.restart());
            } else {
                clock_.start();
            }
        });
        timer_.start();
    }
    qint64 LongestGapMs() const { return longest_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

TDocInfo Doc(const std::string& name, const std::string& path) {
    return test::MakeDoc(name, path);
}

// A fixture whose catalogue is net/MILDAS.DAT, net being the folder made slow.
struct NetFixture {
    test::GuiFixture fixture;
    std::string net = fixture.Path("net");
    std::string data = net + "/MILDAS.DAT";

    NetFixture() {
        std::filesystem::create_directories(net);
        Catalogue c;
        c.Folders[0].InsertTop(Doc("old", "/tmp/old.txt"));
        fixture.WriteCatalogue(c, data);
        fixture.WriteSettings("[MILDAS]\r\nDataFile=" + data + "\r\n");
    }
    // The threads left on the folder end before it is removed.
    ~NetFixture() {
        SlowControl()(nullptr, 0);
        for (int i = 0; i < 500 && files::BackgroundTasksRunning() > 0; ++i) {
            QTest::qWait(10);
        }
    }
};

QStringList NamesOnDisk(const std::string& path) {
    Catalogue c;
    LoadCatalogueFile(path, c);
    QStringList names;
    for (const Entry& e : c.Folders[0].Entries) {
        names << QString::fromStdString(e.Doc.DocName.str());
    }
    return names;
}

} // namespace

class SlowFolderTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void closeInHungFolder_asksAfterItsBound_endsWithoutSaving();
    void closeInSlowFolder_waitOn_savedOnceItAnswers();
    void startInHungFolder_asksAfterItsBound_canEnd();
    void relinkInSlowFolder_endsAtItsBound_windowKeepsAnswering();
    void windowQueriesOfFilesThere_endAtTheirBound();
};

void SlowFolderTest::initTestCase() {
    if (SlowControl() == nullptr) {
        QSKIP("needs the slow_fs library preloaded (LD_PRELOAD)");
    }
}

void SlowFolderTest::closeInHungFolder_asksAfterItsBound_endsWithoutSaving() {
    NetFixture net;
    TStartUp window;
    window.show();
    window.FolderModels[0]->InsertTop(Doc("new", "/tmp/new.txt"));

    SlowFolder hung(net.net, Hung);
    QElapsedTimer clock;
    qint64 askedAt = -1;
    QString question;
    QStringList buttons;
    ModalAnswers answers({Press(YesText()), Expect<QMessageBox>([&](QMessageBox* box) {
                              askedAt = clock.elapsed();
                              question = box->text();
                              for (QAbstractButton* b : box->buttons()) {
                                  buttons << b->text();
                              }
                              QVERIFY(test::PressButton(box, QStringLiteral("保存せずに終了")));
                          })},
                         15000);
    clock.start();
    QVERIFY(window.close());
    const qint64 closedAt = clock.elapsed();
    QVERIFY(answers.AllAnswered());
    QVERIFY(!window.isVisible());
    QVERIFY2(question.contains(QStringLiteral("応答しません")), qPrintable(question));
    QCOMPARE(buttons, (QStringList{QStringLiteral("待つ(&W)"), QStringLiteral("保存せずに終了")}));
    // Asked once the save had its few seconds, and closed at the answer.
    QVERIFY2(askedAt >= TStartUp::CatalogueAnswerMs - 200 &&
                 askedAt < TStartUp::CatalogueAnswerMs + 3000,
             qPrintable(QString::number(askedAt)));
    QVERIFY2(closedAt - askedAt < 1000, qPrintable(QString::number(closedAt - askedAt)));
    QCOMPARE(files::BackgroundTasksRunning(), 1); // the save, left to itself
}

void SlowFolderTest::closeInSlowFolder_waitOn_savedOnceItAnswers() {
    NetFixture net;
    TStartUp window;
    window.show();
    window.FolderModels[0]->InsertTop(Doc("new", "/tmp/new.txt"));

    std::optional<SlowFolder> hung(std::in_place, net.net, Hung);
    // The folder answers again while the question is shown: it goes by
    // itself, and the save goes through.
    ModalAnswers answers(
        {Press(YesText()), Expect<QMessageBox>([&](QMessageBox*) { hung.reset(); })}, 15000);
    QVERIFY(window.close());
    QVERIFY(answers.AllAnswered());
    QVERIFY(!window.isVisible());
    QCOMPARE(NamesOnDisk(net.data), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
}

void SlowFolderTest::startInHungFolder_asksAfterItsBound_canEnd() {
    NetFixture net;
    SlowFolder hung(net.net, Hung);
    QElapsedTimer clock;
    clock.start();
    QStringList buttons;
    ModalAnswers answers({Expect<QMessageBox>([&](QMessageBox* box) {
                             for (QAbstractButton* b : box->buttons()) {
                                 buttons << b->text();
                             }
                             QVERIFY(test::PressButton(box, QStringLiteral("終了")));
                         })},
                         15000);
    TStartUp window;
    QVERIFY(answers.AllAnswered());
    QVERIFY2(clock.elapsed() < TStartUp::CatalogueAnswerMs + 3000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(buttons, (QStringList{QStringLiteral("待つ(&W)"), QStringLiteral("終了")}));
    QVERIFY(window.ForceQuitRequested()); // the program shows no window
}

void SlowFolderTest::relinkInSlowFolder_endsAtItsBound_windowKeepsAnswering() {
    NetFixture net;
    // Folders to walk in the slow folder; the missing file was in one that went.
    for (int i = 0; i < 20; ++i) {
        std::filesystem::create_directories(net.net + "/d" + std::to_string(i));
    }
    TStartUp window;
    window.show();

    {
        // Two seconds per call, as the share that took 20 s over its 3 s bound.
        SlowFolder slow(net.net, 2000);
        const Ping ping;
        RelinkSearchOptions options;
        options.Home = net.fixture.Path("home");
        QElapsedTimer clock;
        clock.start();
        const RelinkSearchResult found =
            SearchMovedFile(&window, net.net + "/gone/doc.txt", PathMap(), options);
        const qint64 took = clock.elapsed();
        QVERIFY(found.End == SearchEnd::TimeLimit);
        QVERIFY2(took < 3000 + 1500, qPrintable(QString::number(took)));
        QVERIFY2(ping.LongestGapMs() <= 200, qPrintable(QString::number(ping.LongestGapMs())));
    }

    {
        // The command: its own check of the file and the search both bounded,
        // then the usual message.
        window.FolderModels[0]->InsertTop(Doc("gone", net.net + "/gone/doc.txt"));
        window.CurrentList->setCurrentIndex(window.ViewIndex(window.CurrentList, 0));
        SlowFolder hung(net.net, Hung);
        QString said;
        ModalAnswers answers({Expect<QMessageBox>([&](QMessageBox* box) {
                                 said = box->text();
                                 test::PressButton(box, OkText());
                             })},
                             15000);
        QElapsedTimer clock;
        clock.start();
        window.KRelinkClick();
        const qint64 took = clock.elapsed();
        QVERIFY(answers.AllAnswered());
        QCOMPARE(said, QStringLiteral("doc.txtは見つかりませんでした。"));
        QVERIFY2(took < 1000 + 3000 + 2500, qPrintable(QString::number(took)));
    }
}

void SlowFolderTest::windowQueriesOfFilesThere_endAtTheirBound() {
    NetFixture net;
    const std::string file = net.net + "/doc.txt";
    test::WriteBytes(file, "text\n");
    TStartUp window; // this thread is the window's from now on
    window.show();
    const QIcon fallback = desktop::FallbackIcon();

    SlowFolder hung(net.net, Hung);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(desktop::FileAttributes(file), desktop::InvalidAttributes);
    QVERIFY(!datetime::FileLastWrite(file).has_value());
    QVERIFY(window.LocalFileExists(Doc("doc", file)));         // no answer: taken as there
    QVERIFY(!window.LocalFileExists(Doc("doc", file), false)); // or as missing
    const qint64 queries = clock.restart();
    QVERIFY2(queries < 4 * (files::InteractiveBound.count() + 500),
             qPrintable(QString::number(queries)));
    // An icon is drawn at once, the fallback while the file does not answer.
    QCOMPARE(desktop::DocumentIcon(file).cacheKey(), fallback.cacheKey());
    QCOMPARE(desktop::DocumentIcon(file).cacheKey(), fallback.cacheKey());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // The view keeps drawing: the list is painted with its rows.
    window.FolderModels[0]->InsertTop(Doc("doc", file));
    clock.restart();
    window.CurrentList->repaint();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_MAIN(SlowFolderTest)
#include "tst_slow_folder.moc"
