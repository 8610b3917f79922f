#pragma once
// Starting the extraction helper for one document: without a shell, the
// document as its standard input, its standard output into a file, and a
// wall-clock limit after which it is killed; a stopped search kills it too.

#include "platform/process.h"
#include "search/extract/helper_protocol.h"

#include <cstdint>
#include <string>

namespace mildas::extract {

struct HelperLimits {
    unsigned cpuSeconds = protocol::kDefaultCpuSeconds;        // the helper's RLIMIT_CPU
    std::uint64_t memoryBytes = protocol::kDefaultMemoryBytes; // address space (RLIMIT_AS)
    std::uint64_t outputBytes = protocol::kDefaultOutputBytes; // bytes of text (RLIMIT_FSIZE)
    int wallMilliseconds = protocol::kDefaultWallMilliseconds; // then SIGKILL
};

enum class HelperResult : unsigned char {
    Text,     // exit 0: the output file holds the text
    NoText,   // exit 2: the document has no text for us (unknown kind, damaged, encrypted)
    Killed,   // ended by a signal: a CPU, memory or output limit, or a crash
    TimedOut, // killed after the wall-clock limit (may be the load of the machine)
    Failed,   // could not be started, a usage error, or its end could not be collected
    Stopped,  // killed because the search was stopped: its output says nothing
};

// Runs helper with the limits as arguments, inputFd as its standard input
// and outputFd as its standard output; stderr goes to /dev/null.
// A raised stop kills it (or keeps it from starting).
HelperResult RunHelper(const std::string& helper, int inputFd, int outputFd,
                       const HelperLimits& limits, const process::StopSignal* stop = nullptr);

} // namespace mildas::extract
