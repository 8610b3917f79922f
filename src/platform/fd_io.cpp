/*
 * Wraps read, pread and write so that callers see neither EINTR nor, with the Full calls, short
 * transfers. ReadFull and PreadFull loop over the Some calls, while WriteFull carries its own
 * retry loop.
 */
#include "platform/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace mildas::files {

ssize_t ReadSome(int fd, void* buf, std::size_t n) noexcept {
    ssize_t r;
    do {
        r = ::read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

ssize_t PreadSome(int fd, void* buf, std::size_t n, off_t at) noexcept {
    ssize_t r;
    do {
        r = ::pread(fd, buf, n, at);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Asked for 10 bytes and given 6, it asks for the other 4 at p + 6. An error after some bytes
// still returns -1, so the partial count is lost.
ssize_t ReadFull(int fd, void* buf, std::size_t n) noexcept {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ReadSome(fd, p + done, n - done);
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

ssize_t PreadFull(int fd, void* buf, std::size_t n, off_t at) noexcept {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        // The file offset moves on with the buffer, since pread leaves the descriptor's own
        // position alone.
        const ssize_t r = PreadSome(fd, p + done, n - done, at + static_cast<off_t>(done));
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool WriteFull(int fd, const void* buf, std::size_t n) noexcept {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r;
        do {
            r = ::write(fd, p, n);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            return false;
        }
        // A write that returns 0 sets no errno, so one is supplied here; looping on instead might
        // never end.
        if (r == 0) {
            errno = ENOSPC;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace mildas::files
