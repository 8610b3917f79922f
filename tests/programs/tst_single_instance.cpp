// One copy per user, with real processes of the program: a later start hands
// over to the running copy and ends; simultaneous starts give one running
// copy; a killed copy's lock does not block the next start.

#include "../gui/GuiFixture.h"
#include "mainwindow/SingleInstance.h"
#include "mainwindow/Start.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>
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
    QProcess* Start(const test::GuiFixture& fixture) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), fixture.QPath("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), fixture.QPath("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), fixture.QPath("data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), fixture.QPath("runtime"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(MILDAS_EXE), {});
        list_.push_back(std::move(p));
        return list_.back().get();
    }

  private:
    std::vector<std::unique_ptr<QProcess>> list_;
};

// True once something listens on the running copy's socket.
bool WaitListening(const test::GuiFixture& fixture, int ms = 15000) {
    const QString socket = fixture.QPath("runtime") + QStringLiteral("/mildas.socket");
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

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
