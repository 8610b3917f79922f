#include "platform/desktop/print.h"

#include <cups/cups.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace mildas::desktop {

namespace {

struct DestFree final {
    void operator()(cups_dest_t* dest) const noexcept { cupsFreeDests(1, dest); }
};

} // namespace

Result PrintFile(std::string_view nativePath) {
    const std::string native(nativePath);
    struct stat st {};
    // Only a regular file: reading a FIFO or a device would block here.
    if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Result::NoFile;
    }
    // The default as the user sees it: lpoptions, $LPDEST/$PRINTER, the server's default.
    const std::unique_ptr<cups_dest_t, DestFree> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    if (!dest) {
        return Result::NoDestination;
    }
    const std::string title = native.substr(native.find_last_of('/') + 1);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, native.c_str(), title.c_str(),
                                   dest->num_options, dest->options);
    return job > 0 ? Result::Ok : Result::Refused;
}

} // namespace mildas::desktop
