#pragma once
// The file system calls milcnv makes, behind a seam so that tests can make
// any one of them fail. The base class calls the C library directly.

#include <cstddef>
#include <sys/types.h>

namespace milcnv {

class FileOps {
  public:
    virtual ~FileOps() = default;
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Read(int fd, void* buffer, std::size_t size);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
};

FileOps& RealFileOps();

// An open file descriptor, closed when it goes out of scope. Close() is for
// the paths that must know whether closing worked.
class Fd final {
  public:
    Fd(FileOps& ops, int fd) noexcept : ops_(ops), fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    bool IsOpen() const noexcept { return fd_ >= 0; }
    int Get() const noexcept { return fd_; }
    bool Close();

  private:
    FileOps& ops_;
    int fd_;
};

// Opens path, retrying when a signal interrupts the call.
int OpenFile(FileOps& ops, const char* path, int flags, mode_t mode = 0);

// Creates path afresh for writing, with the given mode: whatever has that
// name is removed first (a symbolic link itself, never what it points to),
// and the file is created exclusively without following a link, so a link
// planted at that name cannot redirect the write to another file.
int CreateFresh(FileOps& ops, const char* path, mode_t mode);

// One read, retried when interrupted: the bytes read, 0 at the end, -1 on error.
ssize_t ReadSome(FileOps& ops, int fd, void* buffer, std::size_t size);

// Writes size bytes in one call. A write that stores fewer bytes than asked
// for is a failure, as an error is.
bool WriteBlock(FileOps& ops, int fd, const void* data, std::size_t size);

bool SyncFile(FileOps& ops, int fd);

} // namespace milcnv
