#include "platform/desktop/attributes.h"

#include "platform/bounded.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::desktop {

namespace {

std::uint32_t Query(const std::string& native) {
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        return InvalidAttributes;
    }
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= AttrDirectory;
    } else if (!S_ISREG(st.st_mode)) {
        attributes |= AttrSystem;
    }
    if (native.substr(native.find_last_of('/') + 1).starts_with('.')) {
        attributes |= AttrHidden;
    }
    // The permission bits are the file's own read-only mark; access() adds
    // what this process may not write (for root it never refuses).
    const bool noWriteBit = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBit || ::access(native.c_str(), W_OK) != 0) {
        attributes |= AttrReadOnly;
    }
    return attributes;
}

PathState Examine(const std::string& native) {
    struct stat st {};
    if (native.empty()) {
        return {ENOENT, false};
    }
    if (::stat(native.c_str(), &st) == 0) {
        return {};
    }
    PathState state{errno, false};
    if (state.error == ENOENT) {
        const std::size_t slash = native.find_last_of('/');
        const std::string folder = slash == 0 ? "/" : native.substr(0, slash);
        state.folderMissing = slash != std::string::npos && ::stat(folder.c_str(), &st) != 0;
    }
    return state;
}

} // namespace

std::uint32_t FileAttributes(std::string_view nativePath) {
    // A folder that does not answer: as for a file that cannot be examined.
    return files::Answered<std::uint32_t>(
        [native = std::string(nativePath)] { return Query(native); }, InvalidAttributes);
}

PathState ExaminePath(std::string_view nativePath) {
    // A folder that does not answer the window's thread: as a timed-out call.
    return files::Answered<PathState>(
        [native = std::string(nativePath)] { return Examine(native); },
        PathState{ETIMEDOUT, false});
}

} // namespace mildas::desktop
