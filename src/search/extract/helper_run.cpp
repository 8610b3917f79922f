#include "search/extract/helper_run.h"

#include "platform/process.h"

#include <algorithm>
#include <climits>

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
        case protocol::kExitOcrWanted:
            return HelperResult::TextOcrWanted;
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
                       const HelperLimits& limits, HelperWork work) {
    // Recognition may take every page of the cap up to its limit, and the
    // work around it; the wall clock allows for a busy machine besides.
    constexpr long long kWallPerCpu = 2;
    long long cpu = limits.cpuSeconds;
    long long wall = std::max(limits.wallMilliseconds, 0);
    if (work.ocr) {
        const long long pages = static_cast<long long>(limits.ocrPages) *
                                (limits.ocrPageSeconds + protocol::kOcrPageOverheadSeconds);
        cpu += pages;
        wall = std::min<long long>(wall + pages * 1000 * kWallPerCpu, INT_MAX);
    }
    process::RunRequest request;
    request.argv = {helper,
                    protocol::kCpuOption,
                    std::to_string(cpu),
                    protocol::kMemoryOption,
                    std::to_string(limits.memoryBytes),
                    protocol::kOutputOption,
                    std::to_string(limits.outputBytes)};
    if (work.ocr) {
        request.argv.insert(request.argv.end(),
                            {protocol::kOcrOption, protocol::kOcrPageSecondsOption,
                             std::to_string(limits.ocrPageSeconds), protocol::kOcrPagesOption,
                             std::to_string(limits.ocrPages)});
    }
    if (work.idle) {
        request.argv.emplace_back(protocol::kIdleOption);
    }
    request.stdinFd = inputFd;
    request.stdoutFd = outputFd;
    request.stderrFd = -1;
    // The helper always runs under the clock: 0 or less kills it at once.
    request.wallMilliseconds = static_cast<int>(wall);
    request.stop = work.stop;
    return FromRun(process::Run(request));
}

} // namespace mildas::extract
