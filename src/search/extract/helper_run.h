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
    // With OCR: CPU time of one page's recognition, pages per document. The
    // CPU and wall-clock limits above grow by the cap's pages (RunHelper).
    unsigned ocrPageSeconds = protocol::kDefaultOcrPageSeconds;
    unsigned ocrPages = protocol::kDefaultOcrPages;
};

// What the helper is asked to do beyond the ordinary extraction.
struct HelperWork {
    bool ocr = false;  // recognise image files and PDF pages that are images (--ocr)
    bool idle = false; // at the lowest CPU and I/O priority (--idle)
    // Once raised, the helper is killed (or not started).
    const process::StopSignal* stop = nullptr;
};

enum class HelperResult : unsigned char {
    Text, // exit 0: the output file holds the text
    // exit 3: the output file holds the text, but the document is or has page
    // images and OCR was not asked for (or could not start)
    TextOcrWanted,
    NoText,   // exit 2: the document has no text for us (unknown kind, damaged, encrypted)
    Killed,   // ended by a signal: a CPU, memory or output limit, or a crash
    TimedOut, // killed after the wall-clock limit (may be the load of the machine)
    Failed,   // could not be started, a usage error, or its end could not be collected
    Stopped,  // killed because the search was stopped: its output says nothing
};

// Runs helper with the limits and work as arguments, inputFd as its standard
// input and outputFd as its standard output; stderr goes to /dev/null.
HelperResult RunHelper(const std::string& helper, int inputFd, int outputFd,
                       const HelperLimits& limits, HelperWork work = {});

} // namespace mildas::extract
