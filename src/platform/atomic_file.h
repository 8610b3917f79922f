#pragma once
// Reading and atomic replacement of the user's files. A write goes to a
// temporary file of a unique name, created exclusively in the directory of the
// file it replaces (the target of a symbolic link, so a link stays a link),
// takes that file's mode, is flushed to disk and renamed over it: a failed or
// interrupted write leaves the previous file intact. New files are 0600 and
// new folders 0700. Only regular files are read or replaced, and a read never
// blocks on a FIFO or a device.
//
// Every operation returns a Status that says, on failure, which step failed,
// on which file, and the system's reason, for the caller to log.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mildas::files {

// Success, or the cause of a failure: "cannot <action> <file>: <reason>".
class Status final {
  public:
    Status() = default; // success

    static Status Failure(std::string_view action, std::string_view file, int error);
    static Status Failure(std::string_view action, std::string_view file, std::string_view reason);

    bool Ok() const noexcept { return why_.empty(); }
    explicit operator bool() const noexcept { return Ok(); }
    // Empty on success.
    const std::string& Why() const noexcept { return why_; }
    // The errno of the failure; 0 on success or for a failure that is no system error.
    int Error() const noexcept { return error_; }

  private:
    std::string why_;
    int error_ = 0;
};

// The system calls the writer makes, behind a seam so that tests can fail any
// one of them. The real implementation calls the C library directly.
class SysCalls {
  public:
    virtual ~SysCalls() = default;
    virtual int Open(const char* path, int flags, mode_t mode);
    // mkostemp: creates a file of a unique name from pattern (ending in
    // XXXXXX, replaced by the name), exclusively and with mode 0600.
    virtual int MakeTemp(char* pattern, int flags);
    virtual int Fchmod(int fd, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
};

SysCalls& RealSysCalls();

// The mode of a file or folder the program creates.
constexpr mode_t NewFileMode = 0600;
constexpr mode_t NewDirectoryMode = 0700;

// The file a write of path replaces: path itself, or the end of the chain of
// symbolic links it starts (which need not exist yet).
std::string ResolveLinks(const std::string& path, Status& status);

// Whether name is one of the temporary files a write of a file named base
// makes: base + ".tmp-" and six characters, or the older base + ".tmp".
bool IsTempName(std::string_view name, std::string_view base);

// Removes the temporary files a killed write of path may have left beside the
// file it replaces: only regular files of the temporary pattern that the user
// owns; a symbolic link is never followed nor removed.
void RemoveStaleTemps(const std::string& path);

// Replaces the file at path (or at the end of its links) by data, creating
// missing folders with mode 0700. An existing file keeps its mode and group;
// a new one gets newMode. On failure the previous file (or its absence) is
// unchanged and no temporary file is left.
Status WriteFileAtomically(const std::string& path, std::string_view data,
                           SysCalls& sys = RealSysCalls(), mode_t newMode = NewFileMode);

// Opens a regular file for reading without blocking on anything else (FIFO,
// device): the descriptor, or -1 with the cause in status. A missing file
// fails with error ENOENT.
int OpenRegularFile(const std::string& path, Status& status);

// Reads the regular file at path, at most maxBytes, into content. A read
// error fails, content keeping the bytes before it; a file longer than
// maxBytes does not. complete tells whether content is the whole file.
Status ReadFile(const std::string& path, std::size_t maxBytes, std::string& content,
                bool* complete = nullptr);

// The mode of the regular file at path, or newMode when it has none.
mode_t ModeOf(const std::string& path, mode_t newMode = NewFileMode);

// Makes dir and its missing parents, each new one with mode 0700.
Status MakeDirectories(const std::string& dir);

// Makes dir and its missing parents (mode 0700) and checks that dir is the
// user's own private folder: a directory, not a link, owned by the user,
// mode 0700.
Status MakePrivateDirectory(const std::string& dir);
Status CheckPrivateDirectory(const std::string& dir);

} // namespace mildas::files
