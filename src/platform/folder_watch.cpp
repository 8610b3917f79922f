/*
 * Runs one detached thread per watch that polls two descriptors: an eventfd that ends it and an
 * inotify instance on the folder. Events that concern the file, and poll timeouts, both lead to
 * State::Tell, which calls onChange under a mutex. The thread and the FolderWatch each own the
 * State, so the watch can go while the thread is still blocked in a system call.
 */
#include "platform/folder_watch.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace mildas::files {

struct FolderWatch::State {
    std::string folder, name;
    std::chrono::milliseconds tick{0};
    // Held while onChange runs; cleared when the watch goes.
    std::mutex mutex;
    std::function<void()> onChange;
    std::atomic<bool> watching{false};
    int stop = -1; // an eventfd: readable once the watch goes

    // Runs when the last owner lets go, so the thread cannot be polling a descriptor that is
    // already closed.
    ~State() {
        if (stop >= 0) {
            ::close(stop);
        }
    }

    void Tell() {
        const std::lock_guard lock(mutex);
        if (onChange) {
            onChange();
        }
    }
};

namespace {

constexpr std::uint32_t Events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                 IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Whether a buffer of inotify events names the file (or the folder itself went).
bool Concerns(const char* buffer, ssize_t length, const std::string& name, bool& folderGone) {
    bool concerns = false;
    // Events vary in length: a fixed header, then event.len bytes of name padded with nulls. With
    // a 16-byte header and a len of 16, the next event starts 32 bytes on.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* eventName = buffer + at + sizeof(inotify_event);
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            folderGone = true;
            concerns = true;
        } else if (event.len > 0 &&
                   at + static_cast<ssize_t>(sizeof(inotify_event) + event.len) <= length &&
                   std::string_view(eventName, ::strnlen(eventName, event.len)) == name) {
            concerns = true;
        } else if ((event.mask & IN_Q_OVERFLOW) != 0) {
            // The kernel dropped events, and one of them may have named the file, so this counts
            // as a change.
            concerns = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
    return concerns;
}

void Run(const std::shared_ptr<FolderWatch::State>& state) {
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int watch = -1;
    auto add = [&] {
        if (inotify >= 0) {
            // May block on a folder that does not answer: this thread alone waits.
            watch = ::inotify_add_watch(inotify, state->folder.c_str(), Events);
        }
        state->watching = watch >= 0;
    };
    add();
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{state->stop, POLLIN, 0}, {inotify, POLLIN, 0}};
        // Without inotify only the stop descriptor is polled and the timeout does the rest. Each
        // call starts the interval afresh, so a tick comes only after a quiet stretch of that
        // length.
        const int n = ::poll(fds, inotify >= 0 ? 2 : 1, static_cast<int>(state->tick.count()));
        if (n < 0 && errno != EINTR) {
            break;
        }
        // Tested before anything else, so that a stopped watch does no more work. After EINTR the
        // revents are still zero and the loop just polls again.
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        if (n == 0) {
            state->Tell();
            if (watch < 0) {
                add(); // the folder may exist by now
            }
            continue;
        }
        if (inotify >= 0 && (fds[1].revents & POLLIN) != 0) {
            const ssize_t got = ::read(inotify, buffer, sizeof buffer);
            bool folderGone = false;
            if (got > 0 && Concerns(buffer, got, state->name, folderGone)) {
                state->Tell();
            }
            // Clearing watch makes the timeout branch call add again, which picks up a folder made
            // anew under the same path.
            if (folderGone) {
                watch = -1; // set up again at the next tick
                state->watching = false;
            }
        }
    }
    if (inotify >= 0) {
        ::close(inotify);
    }
}

} // namespace

FolderWatch::FolderWatch(std::string folder, std::string name, std::chrono::milliseconds tick,
                         std::function<void()> onChange)
    : state_(std::make_shared<State>()) {
    state_->folder = std::move(folder);
    state_->name = std::move(name);
    state_->tick = tick;
    state_->onChange = std::move(onChange);
    state_->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->stop < 0) {
        return; // nothing to stop a thread with: no watch
    }
    std::thread([state = state_] { Run(state); }).detach();
}

// Taking the mutex waits for a running onChange, and clearing it silences later calls. The eventfd
// write then wakes the poll; the thread is not joined, as it may be stuck on the folder.
FolderWatch::~FolderWatch() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->onChange = nullptr;
    }
    if (state_->stop >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(state_->stop, &one, sizeof one);
    }
}

bool FolderWatch::Watching() const {
    return state_->watching;
}

} // namespace mildas::files
