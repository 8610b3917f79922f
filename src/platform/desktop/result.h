#pragma once
// The outcome of handing a file to the desktop: opening, starting, printing.

#include <string>

namespace mildas::desktop {

enum class Result {
    Ok,            // the program was started, or the print job was accepted
    NoFile,        // nothing at the path (or no such program on PATH)
    NoAssociation, // the file's type has no default application
    NoDestination, // no default printer
    Refused,       // the print system did not accept the job (for instance its type)
    Failed,        // the program could not be started
};

constexpr bool Succeeded(Result r) noexcept {
    return r == Result::Ok;
}

// A result with its cause: why for the log (which file or program, and the
// message of GIO or CUPS), empty on success; error, the errno of a system
// call that failed, 0 for none; message, what GIO, CUPS or the started
// application said itself, empty for none. It converts to its Result, so
// callers that only decide by the result need not look at the cause.
struct Outcome {
    Result result = Result::Ok;
    std::string why;
    int error = 0;
    std::string message;

    operator Result() const noexcept { return result; }
};

} // namespace mildas::desktop
