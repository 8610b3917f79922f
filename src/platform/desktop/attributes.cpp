#include "platform/desktop/attributes.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::desktop {

std::uint32_t FileAttributes(std::string_view nativePath) {
    const std::string native(nativePath);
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

PathState ExaminePath(std::string_view nativePath) {
    const std::string native(nativePath);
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

} // namespace mildas::desktop
