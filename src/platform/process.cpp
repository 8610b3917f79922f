#include "platform/process.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mildas::process {

using files::UniqueFd;

namespace {

// The spawn's descriptor set-up and attributes, released when they go.
struct FileActions {
    posix_spawn_file_actions_t a;
    FileActions() { posix_spawn_file_actions_init(&a); }
    ~FileActions() { posix_spawn_file_actions_destroy(&a); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // fd becomes the child's target, or /dev/null when fd is -1.
    int Give(int fd, int target, int nullFlags) {
        return fd >= 0 ? posix_spawn_file_actions_adddup2(&a, fd, target)
                       : posix_spawn_file_actions_addopen(&a, target, "/dev/null", nullFlags, 0);
    }
};

struct Attributes {
    posix_spawnattr_t a;
    Attributes() { posix_spawnattr_init(&a); }
    ~Attributes() { posix_spawnattr_destroy(&a); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

UniqueFd OpenPidfd([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    return UniqueFd(-1);
#endif
}

// SIGKILL through the pidfd where there is one: it names this child even if
// the pid has been reaped and reused meanwhile.
void Kill(pid_t pid, [[maybe_unused]] const UniqueFd& pidfd) {
#ifdef SYS_pidfd_send_signal
    if (pidfd.get() >= 0 &&
        ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) == 0) {
        return;
    }
#endif
    ::kill(pid, SIGKILL);
}

RunResult FromStatus(int status) {
    if (WIFEXITED(status)) {
        return RunResult::Exited(WEXITSTATUS(status));
    }
    return RunResult::Signalled(WTERMSIG(status));
}

// How long a wait lasts at most when no descriptor tells of the child's end
// or of a stop, so that either is seen soon.
constexpr int kPollMs = 2;

RunResult Wait(pid_t pid, int wallMilliseconds, const StopSignal* stop) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(wallMilliseconds);
    const UniqueFd pidfd = OpenPidfd(pid);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return FromStatus(status);
        }
        if (r < 0 && errno != EINTR) {
            // No status to read: never taken for a normal end.
            return RunResult::Lost(errno);
        }
        if (stop != nullptr && stop->Raised()) {
            Kill(pid, pidfd);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return RunResult::Stopped();
        }
        int left = -1;
        if (wallMilliseconds >= 0) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count();
            if (ms <= 0) {
                Kill(pid, pidfd);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return RunResult::TimedOut();
            }
            left = static_cast<int>(ms);
        }
        const int stopFd = stop != nullptr ? stop->Fd() : -1;
        if (pidfd.get() >= 0 && (stop == nullptr || stopFd >= 0)) {
            // The pidfd is readable when the child has ended, the signal's
            // descriptor once it is raised.
            pollfd p[2] = {{pidfd.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
            ::poll(p, stopFd >= 0 ? 2 : 1, left);
        } else {
            ::usleep(kPollMs * 1000); // no pidfd (old kernel): poll the child
        }
    }
}

} // namespace

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void StopSignal::Raise() noexcept {
    raised_.store(true);
    if (fd_ >= 0) {
        // Nobody reads it: the descriptor stays readable for every waiter.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
}

RunResult Run(const RunRequest& run) {
    if (run.argv.empty()) {
        return RunResult::NotStarted(EINVAL);
    }
    if (run.stop != nullptr && run.stop->Raised()) {
        return RunResult::Stopped();
    }
    std::vector<char*> argv;
    argv.reserve(run.argv.size() + 1);
    for (const std::string& a : run.argv) {
        argv.push_back(const_cast<char*>(a.c_str())); // exec does not write through them
    }
    argv.push_back(nullptr);

    FileActions actions;
    int rc = actions.Give(run.stdinFd, STDIN_FILENO, O_RDONLY);
    if (rc == 0) {
        rc = actions.Give(run.stdoutFd, STDOUT_FILENO, O_WRONLY);
    }
    if (rc == 0) {
        rc = actions.Give(run.stderrFd, STDERR_FILENO, O_WRONLY);
    }
    if (rc != 0) {
        return RunResult::NotStarted(rc);
    }

    // Default signal handling and an empty mask in the child, whatever the
    // parent has set for itself.
    Attributes attr;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr.a, &none);
    posix_spawnattr_setsigdefault(&attr.a, &all);
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, argv[0], &actions.a, &attr.a, argv.data(), environ);
    if (rc != 0) {
        return RunResult::NotStarted(rc);
    }
    return Wait(pid, run.wallMilliseconds, run.stop);
}

} // namespace mildas::process
