#pragma once
// System calls that fail on demand: call number N once, or every call from N
// on, with a chosen errno; or writes that store only part of what was asked.

#include "platform/atomic_file.h"

#include <cerrno>
#include <unistd.h>

namespace mildas::test {

class FailingSysCalls final : public files::SysCalls {
  public:
    enum class Mode { None, Once, FromOn };

    FailingSysCalls() = default;
    FailingSysCalls(Mode mode, int failAt, int error)
        : mode_(mode), failAt_(failAt), error_(error) {}

    // Every write stores at most this many bytes (0: no limit).
    void SetShortWrites(std::size_t maxBytes) { shortWrite_ = maxBytes; }
    int Calls() const noexcept { return calls_; }

    int Open(const char* path, int flags, mode_t mode) override {
        if (Fail()) {
            return -1;
        }
        return SysCalls::Open(path, flags, mode);
    }
    int MakeTemp(char* pattern, int flags) override {
        if (Fail()) {
            return -1;
        }
        return SysCalls::MakeTemp(pattern, flags);
    }
    int Fchmod(int fd, mode_t mode) override { return Fail() ? -1 : SysCalls::Fchmod(fd, mode); }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        if (Fail()) {
            return -1;
        }
        if (shortWrite_ != 0 && size > shortWrite_) {
            size = shortWrite_;
        }
        return SysCalls::Write(fd, data, size);
    }
    int Fsync(int fd) override { return Fail() ? -1 : SysCalls::Fsync(fd); }
    int Close(int fd) override {
        // A failing close still releases the descriptor, as on Linux.
        const bool fail = Fail();
        const int r = SysCalls::Close(fd);
        if (fail) {
            errno = error_;
            return -1;
        }
        return r;
    }
    int Rename(const char* from, const char* to) override {
        return Fail() ? -1 : SysCalls::Rename(from, to);
    }

  private:
    bool Fail() {
        ++calls_;
        const bool fail = (mode_ == Mode::Once && calls_ == failAt_) ||
                          (mode_ == Mode::FromOn && calls_ >= failAt_);
        if (fail) {
            errno = error_;
        }
        return fail;
    }

    Mode mode_ = Mode::None;
    int failAt_ = 0;
    int error_ = EIO;
    std::size_t shortWrite_ = 0;
    int calls_ = 0;
};

} // namespace mildas::test
