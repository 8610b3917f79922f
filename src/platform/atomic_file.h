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
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

// What tells one state of a file from another without reading it: device,
// inode, size and modification time to the nanosecond. A rewrite within the
// file system's time granularity that keeps the size and the inode looks the
// same, so whoever must be sure compares the content as well.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;

    static FileIdentity Of(const struct stat& st) noexcept;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path (following links); one that does not
// exist when there is none or it cannot be examined.
FileIdentity IdentityOf(const std::string& path);

// What a caller of the writer may add: a last check just before the
// replacement is renamed into place (a failure abandons the write, leaving
// the previous file), and the identity of the file written.
struct WriteHooks {
    std::function<Status()> beforeRename;
    FileIdentity* written = nullptr;
};

Status WriteFileAtomically(const std::string& path, std::string_view data, SysCalls& sys,
                           mode_t newMode, const WriteHooks& hooks);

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
