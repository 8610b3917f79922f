#pragma once
// Running a program as a child process and waiting for its end: no shell, the
// child's standard descriptors given by the caller, default signal handling
// and an empty signal mask in the child, and a wall-clock limit after which
// the child is killed. Limits inside the child (CPU time, memory, output
// size) are set by the program itself from its arguments: posix_spawn has no
// step between fork and exec where the parent could set them.

#include <string>
#include <vector>

namespace mildas::process {

struct RunSpec {
    // argv[0] is the program's path, used as given (no PATH look-up).
    std::vector<std::string> argv;
    // Descriptors of the parent that become the child's 0, 1 and 2; -1 gives
    // the child /dev/null there.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // Past this the child is sent SIGKILL; a negative value waits for ever.
    int wallMilliseconds = -1;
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
    };
    End end = End::NotStarted;
    int value = 0;

    static RunResult Exited(int status) { return {End::Exited, status}; }
    static RunResult Signalled(int signal) { return {End::Signalled, signal}; }
    static RunResult TimedOut() { return {End::TimedOut, 0}; }
    static RunResult NotStarted(int error) { return {End::NotStarted, error}; }
    static RunResult Lost(int error) { return {End::Lost, error}; }
    bool operator==(const RunResult&) const = default;
};

// Starts spec.argv and waits for its end, at most spec.wallMilliseconds.
RunResult Run(const RunSpec& spec);

} // namespace mildas::process
