#pragma once
// Reads and writes on a file descriptor that retry when a signal interrupts
// them. The "Some" calls make one transfer; the "Full" calls go on until the
// whole count has moved, the file ends or an error stops them.

#include <sys/types.h>

#include <cstddef>

namespace mildas::files {

// One read(2) or pread(2), repeated while it fails with EINTR: the byte
// count, 0 at the end of the file, -1 with errno set on an error.
ssize_t ReadSome(int fd, void* buf, std::size_t n) noexcept;
ssize_t PreadSome(int fd, void* buf, std::size_t n, off_t at) noexcept;

// Reads until n bytes are in buf or the file ends: the count read (less than
// n only at the end of the file), -1 with errno set on an error.
ssize_t ReadFull(int fd, void* buf, std::size_t n) noexcept;
ssize_t PreadFull(int fd, void* buf, std::size_t n, off_t at) noexcept;

// Writes all n bytes: true when every byte was written, false with errno set
// otherwise (a write that makes no progress sets ENOSPC).
bool WriteFull(int fd, const void* buf, std::size_t n) noexcept;

} // namespace mildas::files
