#include "search/extract/helper_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mildas::extract {

namespace {

// Waits for pid up to ms milliseconds; true when it has ended (status set).
bool WaitFor(pid_t pid, int ms, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    const int pidfd = -1;
#endif
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            return false;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            ::usleep(2000); // no pidfd (old kernel): poll the child
        }
    }
}

} // namespace

HelperResult RunHelper(const std::string& helper, int inputFd, int outputFd,
                       const HelperLimits& limits) {
    const std::string cpu = std::to_string(limits.cpuSeconds);
    const std::string memory = std::to_string(limits.memoryBytes);
    const std::string output = std::to_string(limits.outputBytes);
    std::vector<char*> argv{const_cast<char*>(helper.c_str()), const_cast<char*>("--cpu"),
                            const_cast<char*>(cpu.c_str()),    const_cast<char*>("--memory"),
                            const_cast<char*>(memory.c_str()), const_cast<char*>("--output"),
                            const_cast<char*>(output.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // Default signal handling and an empty mask in the child, whatever the
    // program has set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, helper.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return HelperResult::Failed;
    }
    int status = 0;
    if (!WaitFor(pid, limits.wallMilliseconds, status)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return HelperResult::TimedOut;
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case 0:
            return HelperResult::Text;
        case 2:
            return HelperResult::NoText;
        default:
            return HelperResult::Failed;
        }
    }
    return HelperResult::Killed; // SIGXCPU, SIGXFSZ, SIGKILL by the kernel, or a crash
}

} // namespace mildas::extract
