// Running a program with a wall clock: every way a child can end, the
// descriptors it is given, its signal state, and a parent that ignores
// SIGCHLD (the kernel then reaps the child and no status can be read).

#include "platform/process.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace mildas::process {
// gtest prints a result in its failure messages with this.
void PrintTo(const RunResult& r, std::ostream* os) {
    static const char* const names[] = {"Exited",     "Signalled", "TimedOut",
                                        "NotStarted", "Lost",      "Stopped"};
    *os << names[static_cast<int>(r.end)] << '(' << r.value << ')';
}
} // namespace mildas::process

namespace {

namespace process = mildas::process;
using mildas::process::RunRequest;
using mildas::process::RunResult;
using mildas::test::ReadBytes;
using mildas::test::TempDir;
using mildas::test::WriteBytes;

RunRequest Sh(const std::string& script, int wallMilliseconds = 10000) {
    RunRequest s;
    s.argv = {"/bin/sh", "-c", script};
    s.wallMilliseconds = wallMilliseconds;
    return s;
}

// Sets a signal's disposition for the scope of a test.
class SignalDisposition final {
  public:
    SignalDisposition(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        EXPECT_EQ(::sigaction(signal_, &sa, &old_), 0);
    }
    ~SignalDisposition() { ::sigaction(signal_, &old_, nullptr); }
    SignalDisposition(const SignalDisposition&) = delete;
    SignalDisposition& operator=(const SignalDisposition&) = delete;

  private:
    int signal_;
    struct sigaction old_ {};
};

TEST(Process, run_eachWayAChildEnds) {
    struct Case {
        const char* name;
        RunRequest request;
        RunResult expected;
    };
    const Case cases[] = {
        {"exit 0", Sh("exit 0"), RunResult::Exited(0)},
        {"exit 2", Sh("exit 2"), RunResult::Exited(2)},
        {"exit 1", Sh("exit 1"), RunResult::Exited(1)},
        {"killed by SEGV", Sh("kill -SEGV $$"), RunResult::Signalled(SIGSEGV)},
        {"sleeps past the clock", Sh("exec sleep 30", 300), RunResult::TimedOut()},
        {"missing program", RunRequest{{"/nonexistent/program"}, -1, -1, -1, 1000},
         RunResult::NotStarted(ENOENT)},
        {"no argv", RunRequest{}, RunResult::NotStarted(EINVAL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = process::Run(c.request);
        EXPECT_EQ(r, c.expected);
        // The kill at the clock is not left to the child's own sleep.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(Process, sigchldIgnored_childReapedByKernel_isLostNeverAnExit) {
    const SignalDisposition ignore(SIGCHLD, SIG_IGN);
    for (const char* script : {"exit 0", "exit 2", "kill -SEGV $$"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(process::Run(Sh(script)), RunResult::Lost(ECHILD));
    }
    // The clock still ends a child that does not end by itself.
    EXPECT_EQ(process::Run(Sh("exec sleep 30", 300)), RunResult::TimedOut());
}

// A stop raised on another thread ends the child of every run waiting on it,
// not at the end of the child's own sleep; raised before a start, nothing
// is started.
TEST(Process, stop_killsTheChildOfEveryRunWaitingOnIt_raisedBeforeStartsNothing) {
    TempDir dir;
    process::StopSignal stop;
    RunRequest request = Sh("exec sleep 30", -1);
    request.stop = &stop;
    RunResult first, second;
    std::thread a([&] { first = process::Run(request); });
    std::thread b([&] { second = process::Run(request); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto raised = std::chrono::steady_clock::now();
    stop.Raise();
    a.join();
    b.join();
    EXPECT_EQ(first, RunResult::Stopped());
    EXPECT_EQ(second, RunResult::Stopped());
    EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(10));

    RunRequest touch = Sh("touch '" + dir.file("ran") + "'");
    touch.stop = &stop;
    EXPECT_EQ(process::Run(touch), RunResult::Stopped());
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
    // A run without the signal is not concerned.
    touch.stop = nullptr;
    EXPECT_EQ(process::Run(touch), RunResult::Exited(0));
}

TEST(Process, descriptors_givenOnesUsed_othersAreDevNull) {
    TempDir dir;
    WriteBytes(dir.file("in"), "mitsumori\n");
    const int in = ::open(dir.file("in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    RunRequest s = Sh("tr a-z A-Z; echo oops >&2");
    s.stdinFd = in;
    s.stdoutFd = out;
    s.stderrFd = err;
    EXPECT_EQ(process::Run(s), RunResult::Exited(0));
    EXPECT_EQ(ReadBytes(dir.file("out")), "MITSUMORI\n");
    EXPECT_EQ(ReadBytes(dir.file("err")), "oops\n");

    // Without descriptors the child reads an empty input and writes nowhere.
    const RunRequest quiet = Sh("for fd in 0 1 2; do "
                                "test \"$(readlink /proc/$$/fd/$fd)\" = /dev/null || exit 1; done");
    EXPECT_EQ(process::Run(quiet), RunResult::Exited(0));
    ::close(in);
    ::close(out);
    ::close(err);
}

TEST(Process, child_hasDefaultSignalsAndEmptyMask_whateverTheParentSet) {
    // A shell started with SIGINT ignored could not be ended by it.
    const SignalDisposition ignore(SIGINT, SIG_IGN);
    EXPECT_EQ(process::Run(Sh("kill -INT $$; exit 0")), RunResult::Signalled(SIGINT));

    sigset_t term;
    sigset_t old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    const RunResult r = process::Run(Sh("kill -TERM $$; exit 0"));
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(r, RunResult::Signalled(SIGTERM));
}

} // namespace
