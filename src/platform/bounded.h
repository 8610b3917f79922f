#pragma once
// File-system calls with a deadline, for the threads that must not wait on a
// folder that stops answering (a network share that hangs). A call stuck in
// the kernel cannot be interrupted, so past its bound it is left to end on
// a thread of its own: the work must own (or share) everything it touches,
// and its caller goes on without its result.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mildas::files {

// Runs work on a worker thread and waits at most bound for it: true when it
// ended in time. Short calls share one worker; a worker whose call outlasts
// its bound is given up and a new one serves the next calls. While
// MaxAbandoned given-up workers still run, work is not run at all and false
// comes at once (every further call would only add one more stuck thread).
bool RunWithin(std::chrono::milliseconds bound, std::function<void()> work);

// The result of work when it ends within bound; nothing otherwise.
template <class T>
std::optional<T> CallWithin(std::chrono::milliseconds bound, std::function<T()> work) {
    auto result = std::make_shared<std::optional<T>>();
    if (!RunWithin(bound, [result, work = std::move(work)] { *result = work(); })) {
        return std::nullopt;
    }
    return std::move(*result);
}

inline constexpr int MaxAbandoned = 8;
// Workers given up on that have not ended yet.
int AbandonedCalls();

// The thread that must never wait on a folder (the window's). The queries
// of a file's state made on it (datetime::FileLastWrite, the attributes, the
// content type for icons) run under InteractiveBound there and answer as
// for no file past it; elsewhere they ask the file system directly.
void MarkInteractiveThread();
bool OnInteractiveThread() noexcept;
inline constexpr std::chrono::milliseconds InteractiveBound{1000};

// f() directly, or on the interactive thread within InteractiveBound, with
// otherwise when it does not end in time.
template <class T, class F> T Answered(F f, T otherwise) {
    if (!OnInteractiveThread()) {
        return f();
    }
    return CallWithin<T>(InteractiveBound, std::function<T()>(std::move(f)))
        .value_or(std::move(otherwise));
}

// Work on a thread of its own, for long calls (a save) that the caller
// watches while doing other things. Done() says when it has ended; dropping
// the task before then leaves the thread to end alone.
class BackgroundTask final {
  public:
    explicit BackgroundTask(std::function<void()> work);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    bool Done() const;
    // Waits at most bound; true when the work has ended.
    bool WaitFor(std::chrono::milliseconds bound) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The threads of background tasks that have not ended yet.
int BackgroundTasksRunning();

} // namespace mildas::files
