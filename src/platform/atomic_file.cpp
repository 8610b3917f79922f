#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::files {

int SysCalls::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t SysCalls::Write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int SysCalls::Fsync(int fd) {
    return ::fsync(fd);
}
int SysCalls::Close(int fd) {
    return ::close(fd);
}
int SysCalls::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

SysCalls& RealSysCalls() {
    static SysCalls real;
    return real;
}

std::string TempPathFor(const std::string& path) {
    return path + ".tmp";
}

void RemoveStaleTemp(const std::string& path) {
    ::unlink(TempPathFor(path).c_str());
}

namespace {

bool WriteAll(SysCalls& sys, int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = sys.Write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int FsyncRetrying(SysCalls& sys, int fd) {
    int r;
    do {
        r = sys.Fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r;
}

int OpenRetrying(SysCalls& sys, const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = sys.Open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Makes the rename durable. The new content is already what every reader
// sees, so a failure here does not turn the write into a failure: reporting
// one would claim the old file is still in place.
void SyncDirectory(SysCalls& sys, const std::string& dir) {
    const int fd = OpenRetrying(sys, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        FsyncRetrying(sys, fd);
        sys.Close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, SysCalls& sys) {
    const std::filesystem::path target(path);
    const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec); // a failure shows at open
    }

    const std::string temp = TempPathFor(path);
    const int fd = OpenRetrying(sys, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(sys, fd, data) && FsyncRetrying(sys, fd) == 0;
    // close reports delayed write errors too; it is never retried on Linux.
    ok = sys.Close(fd) == 0 && ok;
    if (ok) {
        ok = sys.Rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectory(sys, dir);
    return true;
}

std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    const std::size_t hint =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
    std::string out;
    out.resize(std::min(maxBytes, hint));
    std::size_t got = 0;
    bool failed = false;
    while (got < maxBytes) {
        if (got == out.size()) {
            out.resize(std::min(maxBytes, out.size() * 2));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failed && got == 0) {
        return std::nullopt;
    }
    out.resize(got); // a failed read keeps what came before it, like a short file
    return out;
}

} // namespace mildas::files
