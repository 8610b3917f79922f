#pragma once
// Running a program as a child process and waiting for its end: no shell, the
// child's standard descriptors given by the caller, default signal handling
// and an empty signal mask in the child, and a wall-clock limit after which
// the child is killed, or a stop signal raised from another thread after
// which it is killed too. Limits inside the child (CPU time, memory, output
// size) are set by the program itself from its arguments: posix_spawn has no
// step between fork and exec where the parent could set them.

#include <atomic>
#include <string>
#include <vector>

namespace mildas::process {

// A request to stop, raised once from any thread: every Run waiting on it
// kills its child at once, and work that checks it ends. One signal may
// serve many runs at the same time.
class StopSignal final {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise() noexcept;
    bool Raised() const noexcept { return raised_.load(std::memory_order_relaxed); }
    // A descriptor that is readable once the signal is raised (-1 if none
    // could be made: then waiters look at Raised between short waits).
    int Fd() const noexcept { return fd_; }

  private:
    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

struct RunRequest {
    // argv[0] is the program's path, used as given (no PATH look-up).
    std::vector<std::string> argv;
    // Descriptors of the parent that become the child's 0, 1 and 2; -1 gives
    // the child /dev/null there.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // Past this the child is sent SIGKILL; a negative value waits for ever.
    int wallMilliseconds = -1;
    // Once raised, the child is sent SIGKILL; none: it is never stopped so.
    const StopSignal* stop = nullptr;
};

// How a run ended.
struct RunResult {
    enum class End : unsigned char {
        Exited,     // value: the exit status
        Signalled,  // value: the signal that ended it
        TimedOut,   // killed at the wall-clock limit
        NotStarted, // value: the errno of the spawn (missing program, no permission)
        Lost,       // started, but its status could not be collected (value: the errno of
                    // waitpid; ECHILD when SIGCHLD is ignored and the kernel reaped it)
        Stopped,    // killed because the stop signal was raised (or raised before the start)
    };
    End end = End::NotStarted;
    int value = 0;

    static RunResult Exited(int status) { return {End::Exited, status}; }
    static RunResult Signalled(int signal) { return {End::Signalled, signal}; }
    static RunResult TimedOut() { return {End::TimedOut, 0}; }
    static RunResult NotStarted(int error) { return {End::NotStarted, error}; }
    static RunResult Lost(int error) { return {End::Lost, error}; }
    static RunResult Stopped() { return {End::Stopped, 0}; }
    bool operator==(const RunResult&) const = default;
};

// Starts run.argv and waits for its end, at most run.wallMilliseconds or
// until run.stop is raised. A signal raised before the start starts nothing.
RunResult Run(const RunRequest& run);

} // namespace mildas::process
