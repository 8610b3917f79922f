#pragma once
// Whole-file reading and atomic replacement of a file: the new content goes to
// a temporary file beside the target, is flushed to disk and renamed over the
// target, so a failed or interrupted write leaves the previous file intact.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mildas::files {

// The system calls the writer makes, behind a seam so that tests can fail any
// one of them. The real implementation calls the C library directly.
class SysCalls {
  public:
    virtual ~SysCalls() = default;
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
};

SysCalls& RealSysCalls();

// The temporary file a write of path goes through.
std::string TempPathFor(const std::string& path);

// Removes the temporary file a killed write of path may have left.
void RemoveStaleTemp(const std::string& path);

// Replaces the file at path by data, creating its directory when missing.
// True when the new content is in place. On false the previous file (or its
// absence) is unchanged and no temporary file is left.
bool WriteFileAtomically(const std::string& path, std::string_view data,
                         SysCalls& sys = RealSysCalls());

// Reads at most maxBytes of the file; nothing when it cannot be opened or its
// first read fails. A later read error ends the content there, like a short file.
std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes);

} // namespace mildas::files
