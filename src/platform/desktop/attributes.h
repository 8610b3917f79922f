#pragma once
// File attribute bits in the layout the catalogue tests against, read from
// the file system of this host.
//
// Paths are native (UTF-8) bytes: a stored path goes through the path map
// (PathMap) before it reaches this query.

#include <cstdint>
#include <string_view>

namespace mildas::desktop {

inline constexpr std::uint32_t AttrReadOnly = 0x01;
inline constexpr std::uint32_t AttrHidden = 0x02;
inline constexpr std::uint32_t AttrSystem = 0x04;
inline constexpr std::uint32_t AttrVolumeLabel = 0x08; // never set on this host
inline constexpr std::uint32_t AttrDirectory = 0x10;

// The attributes that keep a file out of the catalogue.
inline constexpr std::uint32_t RefusedAttributes =
    AttrHidden | AttrSystem | AttrVolumeLabel | AttrDirectory;

// What the query yields when the file cannot be examined at all.
inline constexpr std::uint32_t InvalidAttributes = 0xFFFFFFFF;

// The attribute bits of the file at path (stat follows symbolic links):
// - directory: AttrDirectory;
// - file name beginning with ".": AttrHidden;
// - neither regular file nor directory (device, FIFO, socket): AttrSystem;
// - not writable (no write permission bit at all, or not writable for this
//   process): AttrReadOnly.
// A failing stat (missing file, no access, empty path) gives InvalidAttributes,
// as does a folder that does not answer the window's thread (files::Answered).
std::uint32_t FileAttributes(std::string_view nativePath);

// Why nothing usable can be examined at a path: error is the errno of stat
// (0 when stat succeeds); for a missing file, folderMissing tells whether
// the folder that should hold it is missing too. On the window's thread a
// folder that does not answer gives ETIMEDOUT (files::Answered).
struct PathState {
    int error = 0;
    bool folderMissing = false;
};
PathState ExaminePath(std::string_view nativePath);

constexpr bool IsRefused(std::uint32_t attributes) noexcept {
    return (attributes & RefusedAttributes) != 0;
}

} // namespace mildas::desktop
