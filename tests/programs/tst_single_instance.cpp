// One copy per user, with real processes of the program: a later start hands
// over to the running copy and ends; simultaneous starts give one running
// copy; a killed copy's lock does not block the next start.

#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "support/SecondUser.h"
#include "ui/support/AppPaths.h"
#include "ui/support/MessageBoxes.h"
#include "ui/window/SingleInstance.h"
#include "ui/window/Start.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace mildas;
using namespace mildas::ui;

namespace {

// Every process a test starts; anything still running is killed at the end.
class Processes final {
  public:
    ~Processes() {
        for (auto& p : list_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    // errors: keep the program's error output for the test (else it goes
    // to the test's own).
    QProcess* Start(const test::GuiFixture& fixture, const char* runtime = "runtime",
                    bool errors = false) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), fixture.QPath("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), fixture.QPath("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), fixture.QPath("data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), fixture.QPath(runtime));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), fixture.QPath("cache"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(errors ? QProcess::SeparateChannels
                                        : QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(MILDAS_EXE), {});
        list_.push_back(std::move(p));
        return list_.back().get();
    }

  private:
    std::vector<std::unique_ptr<QProcess>> list_;
};

// True once something listens on the running copy's socket.
bool WaitListening(const test::GuiFixture& fixture, int ms = 15000,
                   const char* runtime = "runtime") {
    const QString socket = fixture.QPath(runtime) + QStringLiteral("/mildas.socket");
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QLocalSocket probe;
        probe.connectToServer(socket);
        if (probe.waitForConnected(200)) {
            probe.disconnectFromServer();
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

bool FinishedWithZero(QProcess* p, int ms = 20000) {
    return p->waitForFinished(ms) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

} // namespace

class SingleInstanceTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void secondStart_restoresAndRaisesTheRunningWindow();
    void secondProgram_endsAndTheFirstKeepsRunning();
    void eightSimultaneousStarts_exactlyOneStays_repeated();
    void killedCopy_nextStartTakesOver();
    void runtimeDirectory_onlyTheUsersOwnPrivateOne_elseAPrivateCacheFolder();
    void noPrivateFolder_startsAloneAtOnceAndSaysWhy();
    void runtimeDirectoryOfAnotherUser_programStillStartsAndHandsOver();
    void hungRunningCopy_secondStartSaysSoWithinBound_thenTakesOver();
};

void SingleInstanceTest::secondStart_restoresAndRaisesTheRunningWindow() {
    // This test process is the running copy, with the same code the program
    // runs; the program itself is the later start.
    test::GuiFixture fixture;
    SingleInstance instance(fixture.QPath("runtime"));
    QCOMPARE(instance.Start(), SingleInstance::Role::Primary);
    TStartUp window;
    connect(&instance, &SingleInstance::ActivationRequested, &window, &TStartUp::BringToFront);
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());

    Processes processes;
    QProcess* second = processes.Start(fixture);
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 20000);
    QCOMPARE(second->exitCode(), 0);
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
}

void SingleInstanceTest::secondProgram_endsAndTheFirstKeepsRunning() {
    test::GuiFixture fixture;
    Processes processes;
    QProcess* first = processes.Start(fixture);
    QVERIFY(WaitListening(fixture));
    QProcess* second = processes.Start(fixture);
    QVERIFY(FinishedWithZero(second));
    QCOMPARE(first->state(), QProcess::Running);
    // The first start created nothing but its window: no settings yet.
    QVERIFY(!std::filesystem::exists(fixture.SettingsPath()));
}

void SingleInstanceTest::eightSimultaneousStarts_exactlyOneStays_repeated() {
    for (int round = 0; round < 10; ++round) {
        test::GuiFixture fixture;
        Processes processes;
        std::vector<QProcess*> starts;
        for (int i = 0; i < 8; ++i) {
            starts.push_back(processes.Start(fixture));
        }
        int ended = 0;
        QDeadlineTimer deadline(30000);
        while (ended < 7 && !deadline.hasExpired()) {
            QTest::qWait(50);
            ended = 0;
            for (QProcess* p : starts) {
                ended += p->state() == QProcess::NotRunning ? 1 : 0;
            }
        }
        QVERIFY(WaitListening(fixture));
        QTest::qWait(300); // a second copy that thought itself first would still be running
        int running = 0;
        for (QProcess* p : starts) {
            if (p->state() == QProcess::NotRunning) {
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
            } else {
                ++running;
            }
        }
        QVERIFY2(running == 1,
                 qPrintable(QStringLiteral("round %1: %2 copies running").arg(round).arg(running)));
    }
}

void SingleInstanceTest::killedCopy_nextStartTakesOver() {
    test::GuiFixture fixture;
    Processes processes;
    QProcess* first = processes.Start(fixture);
    QVERIFY(WaitListening(fixture));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(5000));
    QVERIFY(std::filesystem::exists(fixture.Path("runtime/mildas.lock"))); // left behind

    QProcess* next = processes.Start(fixture);
    QVERIFY(WaitListening(fixture));
    QCOMPARE(next->state(), QProcess::Running);
    QProcess* third = processes.Start(fixture);
    QVERIFY(FinishedWithZero(third));
    QCOMPARE(next->state(), QProcess::Running);
}

void SingleInstanceTest::runtimeDirectory_onlyTheUsersOwnPrivateOne_elseAPrivateCacheFolder() {
    test::GuiFixture fixture;
    const QString cache = fixture.QPath("cache/mildas");
    std::filesystem::create_directories(fixture.Path("open"));
    std::filesystem::permissions(fixture.Path("open"), std::filesystem::perms(0755));
    std::filesystem::create_directory_symlink(fixture.Path("runtime"), fixture.Path("link"));
    test::WriteBytes(fixture.Path("file"), "");
    struct Case {
        const char* runtime; // nullptr: unset
        bool own;
    };
    for (const Case& c : {Case{"runtime", true}, Case{nullptr, false}, Case{"open", false},
                          Case{"link", false}, Case{"file", false}, Case{"missing", false}}) {
        if (c.runtime) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(fixture.QPath(c.runtime)));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        QString problem;
        const QString dir = RuntimeDirectory(&problem);
        const char* name = c.runtime ? c.runtime : "unset";
        QVERIFY2(dir == (c.own ? fixture.QPath(c.runtime) : cache), name);
        // A runtime directory that is set but passed over is mentioned.
        QVERIFY2(problem.isEmpty() == (c.own || !c.runtime), qPrintable(problem));
        QCOMPARE(test::ModeOf(dir.toStdString()), 0700);
    }

    // Neither usable: no folder at all, never the root directory.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(fixture.QPath("file")));
    QString problem;
    QCOMPARE(RuntimeDirectory(&problem), QString());
    QVERIFY2(problem.contains(fixture.QPath("file")), qPrintable(problem));
}

void SingleInstanceTest::noPrivateFolder_startsAloneAtOnceAndSaysWhy() {
    test::GuiFixture fixture;
    QElapsedTimer clock;
    clock.start();
    SingleInstance none{QString()};
    QCOMPARE(none.Start(), SingleInstance::Role::Primary);
    QVERIFY(!none.Problem().isEmpty());

    // A folder that is not private is not used for the lock or the socket.
    std::filesystem::create_directories(fixture.Path("open"));
    std::filesystem::permissions(fixture.Path("open"), std::filesystem::perms(0755));
    SingleInstance open(fixture.QPath("open"));
    QCOMPARE(open.Start(), SingleInstance::Role::Primary);
    QVERIFY2(open.Problem().contains(fixture.QPath("open")), qPrintable(open.Problem()));
    QVERIFY(test::NamesIn(fixture.Path("open")).empty());
    QVERIFY(clock.elapsed() < 5000);

    // A missing folder is made, private.
    SingleInstance made(fixture.QPath("runtime/sub"));
    QCOMPARE(made.Start(), SingleInstance::Role::Primary);
    QVERIFY2(made.Problem().isEmpty(), qPrintable(made.Problem()));
    QCOMPARE(test::ModeOf(fixture.Path("runtime/sub")), 0700);
}

void SingleInstanceTest::runtimeDirectoryOfAnotherUser_programStillStartsAndHandsOver() {
    test::SecondUser other;
    if (!other.Valid()) {
        QSKIP("needs root and useradd");
    }
    test::GuiFixture fixture;
    // The other user made the runtime folder first, private to them.
    std::filesystem::create_directories(fixture.Path("theirs"));
    QCOMPARE(::chown(fixture.Path("theirs").c_str(), other.Uid(), other.Gid()), 0);
    QCOMPARE(::chmod(fixture.Path("theirs").c_str(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(fixture.QPath("theirs")));
    QCOMPARE(RuntimeDirectory(), fixture.QPath("cache/mildas"));

    Processes processes;
    QProcess* first = processes.Start(fixture, "theirs");
    QVERIFY(WaitListening(fixture, 15000, "cache/mildas"));
    QProcess* second = processes.Start(fixture, "theirs");
    QVERIFY(FinishedWithZero(second));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(test::NamesIn(fixture.Path("theirs")).empty());
}

void SingleInstanceTest::hungRunningCopy_secondStartSaysSoWithinBound_thenTakesOver() {
    test::GuiFixture fixture;
    Processes processes;
    QProcess* first = processes.Start(fixture);
    QVERIFY(WaitListening(fixture));
    // The running copy stops answering (its window hangs), and has run for a
    // while: not a copy that is still starting.
    const auto pid = static_cast<pid_t>(first->processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid};
    const std::string lock = fixture.Path("runtime/mildas.lock");
    const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, lock.c_str(), old, 0), 0);

    // The program's own second start says so within its bound, and asks.
    QProcess* program = processes.Start(fixture, "runtime", true);
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += program->readAllStandardError()).contains("the running copy does not answer"),
        10000);
    QCOMPARE(program->state(), QProcess::Running); // the question is open
    program->kill();
    program->waitForFinished(5000);

    // The same start here: reported within its bound, then started anyway.
    SingleInstance second(fixture.QPath("runtime"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(second.Start(), SingleInstance::Role::NotAnswering);
    QVERIFY2(clock.elapsed() < 2000 + 1500, qPrintable(QString::number(clock.elapsed())));
    QString question;
    {
        test::NextModal box([&](QWidget* w) {
            question =
                qobject_cast<QMessageBox*>(w) ? qobject_cast<QMessageBox*>(w)->text() : QString();
            test::PressButton(w, YesText());
        });
        QCOMPARE(second.AskToStartAnyway(), SingleInstance::Role::Primary);
        QVERIFY(box.Seen());
    }
    QCOMPARE(question, QStringLiteral("起動中のミルダスが応答しません。\nこのまま起動しますか？"));
    // Taken over, not shared: the lock names this process, and a later start
    // comes to this copy.
    QVERIFY(test::ReadBytes(lock).rfind(std::to_string(::getpid()) + "\n", 0) == 0);
    QSignalSpy asked(&second, &SingleInstance::ActivationRequested);
    QProcess* later = processes.Start(fixture);
    QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 20000);
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(asked.count(), 1);
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
