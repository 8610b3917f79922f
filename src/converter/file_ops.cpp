/*
 * Wraps the POSIX file calls in two layers. FileOps passes each call straight on, and the free
 * functions add the rules for interrupted calls, short writes and fresh files on top of whichever
 * FileOps they are given. Fd owns one descriptor and closes it through the same object, which must
 * therefore outlive it.
 */
#include "converter/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace milcnv {

int FileOps::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t FileOps::Read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
ssize_t FileOps::Write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int FileOps::Fsync(int fd) {
    return ::fsync(fd);
}
int FileOps::Close(int fd) {
    return ::close(fd);
}
int FileOps::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int FileOps::Unlink(const char* path) {
    return ::unlink(path);
}

FileOps& RealFileOps() {
    static FileOps real;
    return real;
}

Fd::~Fd() {
    if (fd_ >= 0) {
        ops_.Close(fd_);
    }
}

bool Fd::Close() {
    // A second Close reports false and does not reach the system.
    if (fd_ < 0) {
        return false;
    }
    // close is never retried on Linux: the descriptor is gone either way.
    const int r = ops_.Close(fd_);
    // Keeps the destructor from closing the number again, when it might already belong to another
    // open file.
    fd_ = -1;
    return r == 0;
}

int OpenFile(FileOps& ops, const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ops.Open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int CreateFresh(FileOps& ops, const char* path, mode_t mode) {
    // A failed unlink (another user's file in a shared folder) shows as the
    // exclusive create failing.
    ops.Unlink(path);
    // O_EXCL makes the call fail if the name exists again after the unlink. The umask can still
    // trim mode here: 0664 under umask 022 gives 0644, which fchmod then sets back to 0664.
    const int fd = OpenFile(ops, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // The mode is set exactly, whatever the umask.
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
        ops.Close(fd);
        ops.Unlink(path);
        return -1;
    }
    return fd;
}

// May return fewer bytes than size before the end of the file, so callers loop until they have
// enough or get 0.
ssize_t ReadSome(FileOps& ops, int fd, void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ops.Read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool WriteBlock(FileOps& ops, int fd, const void* data, std::size_t size) {
    if (size == 0) {
        return true;
    }
    ssize_t n;
    do {
        n = ops.Write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    // The sign is tested first because -1 turns into a huge number when cast. If 1000 of 2048
    // bytes are stored, the result is false and the rest is not tried.
    return n >= 0 && static_cast<std::size_t>(n) == size;
}

bool SyncFile(FileOps& ops, int fd) {
    int r;
    do {
        r = ops.Fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

} // namespace milcnv
