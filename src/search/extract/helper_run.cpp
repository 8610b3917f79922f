#include "search/extract/helper_run.h"

#include "platform/process.h"

#include <algorithm>

namespace mildas::extract {

namespace {

// Every way the helper can end, mapped once.
HelperResult FromRun(const process::RunResult& r) {
    using End = process::RunResult::End;
    switch (r.end) {
    case End::Exited:
        switch (r.value) {
        case protocol::kExitText:
            return HelperResult::Text;
        case protocol::kExitNoText:
            return HelperResult::NoText;
        default:
            return HelperResult::Failed;
        }
    case End::Signalled:
        return HelperResult::Killed; // SIGXCPU, SIGXFSZ, SIGKILL by the kernel, or a crash
    case End::TimedOut:
        return HelperResult::TimedOut;
    case End::Stopped:
        return HelperResult::Stopped;
    case End::NotStarted:
    case End::Lost: // no status read (SIGCHLD ignored): nothing says the text is whole
        return HelperResult::Failed;
    }
    return HelperResult::Failed;
}

} // namespace

HelperResult RunHelper(const std::string& helper, int inputFd, int outputFd,
                       const HelperLimits& limits, const process::StopSignal* stop) {
    process::RunSpec spec;
    spec.argv = {helper,
                 protocol::kCpuOption,
                 std::to_string(limits.cpuSeconds),
                 protocol::kMemoryOption,
                 std::to_string(limits.memoryBytes),
                 protocol::kOutputOption,
                 std::to_string(limits.outputBytes)};
    spec.stdinFd = inputFd;
    spec.stdoutFd = outputFd;
    spec.stderrFd = -1;
    // The helper always runs under the clock: 0 or less kills it at once.
    spec.wallMilliseconds = std::max(limits.wallMilliseconds, 0);
    spec.stop = stop;
    return FromRun(process::Run(spec));
}

} // namespace mildas::extract
