/*
 * Ownership of an open descriptor moves between objects and is not copied, so one destructor
 * closes it.
 */
#pragma once
// A file descriptor closed when its owner goes.

#include <unistd.h>

#include <utility>

namespace mildas::files {

class UniqueFd final {
  public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The source keeps -1, which its destructor skips.
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping leaves the old descriptor open until other is destroyed.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

} // namespace mildas::files
