/*
 * Checks that the path is a regular file, looks up the default printer and submits the file to it
 * through CUPS with that printer's options. A step that fails returns its own Outcome at once, so
 * nothing is sent unless the earlier checks pass.
 */
#include "platform/desktop/print.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace mildas::desktop {

namespace {

struct DestFree final {
    // cupsGetNamedDest returns a single destination, so the count is 1.
    void operator()(cups_dest_t* dest) const noexcept { cupsFreeDests(1, dest); }
};

} // namespace

Outcome PrintFile(std::string_view nativePath) {
    const std::string native(nativePath);
    struct stat st {};
    // Only a regular file: reading a FIFO or a device would block here.
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        const int error = native.empty() ? ENOENT : errno;
        return {Result::NoFile, "cannot print " + native + ": " + std::strerror(error), error, {}};
    }
    if (!S_ISREG(st.st_mode)) {
        return {Result::NoFile,
                "cannot print " + native + ": it is not a regular file",
                S_ISDIR(st.st_mode) ? EISDIR : 0,
                {}};
    }
    // The default as the user sees it: lpoptions, $LPDEST/$PRINTER, the server's default.
    const std::unique_ptr<cups_dest_t, DestFree> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    if (!dest) {
        return {Result::NoDestination, std::string("no default printer: ") + cupsLastErrorString(),
                0, cupsLastErrorString()};
    }
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so b.txt stays whole just
    // as /a/b.txt gives b.txt.
    const std::string title = native.substr(native.find_last_of('/') + 1);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, native.c_str(), title.c_str(),
                                   dest->num_options, dest->options);
    // Job ids are positive; 0 means that CUPS did not take the file.
    if (job > 0) {
        return {};
    }
    return {Result::Refused,
            "cannot print " + native + " on " + dest->name + ": " + cupsLastErrorString(), 0,
            cupsLastErrorString()};
}

} // namespace mildas::desktop
