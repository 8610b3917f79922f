#pragma once
// The outcome of handing a file to the desktop: opening, starting, printing.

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

} // namespace mildas::desktop
