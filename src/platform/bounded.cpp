#include "platform/bounded.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mildas::files {

namespace {

// One call and whether it has ended, shared by its caller and the worker.
struct Call {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

// A worker thread serving calls in order. Its thread owns it too, so a
// worker given up on lives until its stuck call returns.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Call>> calls;
    bool abandoned = false;
};

// Worker threads alive, the one in service included.
std::atomic<int>& Running() {
    static std::atomic<int> count{0};
    return count;
}

void Serve(const std::shared_ptr<Worker>& worker) {
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::unique_lock lock(worker->mutex);
            worker->wake.wait(lock, [&] { return !worker->calls.empty() || worker->abandoned; });
            if (worker->calls.empty()) {
                break; // given up on and nothing left to do
            }
            call = std::move(worker->calls.front());
            worker->calls.pop_front();
        }
        call->work();
        call->work = nullptr; // what it owns goes now, on this thread
        {
            const std::lock_guard lock(call->mutex);
            call->done = true;
        }
        call->ended.notify_all();
    }
    Running().fetch_sub(1);
}

// The worker of the short calls; replaced when one of its calls is stuck.
class Workers {
  public:
    std::shared_ptr<Worker> Current() {
        const std::lock_guard lock(mutex_);
        if (!current_) {
            current_ = std::make_shared<Worker>();
            Running().fetch_add(1);
            std::thread([w = current_] { Serve(w); }).detach();
        }
        return current_;
    }

    void GiveUp(const std::shared_ptr<Worker>& worker) {
        {
            const std::lock_guard lock(mutex_);
            if (current_ != worker) {
                return; // given up on already
            }
            current_.reset();
        }
        {
            const std::lock_guard lock(worker->mutex);
            worker->abandoned = true;
        }
        worker->wake.notify_all();
    }

    int InService() {
        const std::lock_guard lock(mutex_);
        return current_ ? 1 : 0;
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<Worker> current_;
};

Workers& Pool() {
    static Workers pool;
    return pool;
}

} // namespace

namespace {
thread_local bool interactive = false;
} // namespace

void MarkInteractiveThread() {
    interactive = true;
}

bool OnInteractiveThread() noexcept {
    return interactive;
}

int AbandonedCalls() {
    return Running().load() - Pool().InService();
}

bool RunWithin(std::chrono::milliseconds bound, std::function<void()> work) {
    if (AbandonedCalls() >= MaxAbandoned) {
        return false;
    }
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    const std::shared_ptr<Worker> worker = Pool().Current();
    {
        const std::lock_guard lock(worker->mutex);
        worker->calls.push_back(call);
    }
    worker->wake.notify_one();
    std::unique_lock lock(call->mutex);
    if (call->ended.wait_for(lock, bound, [&] { return call->done; })) {
        return true;
    }
    lock.unlock();
    Pool().GiveUp(worker);
    return false;
}

struct BackgroundTask::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {
std::atomic<int>& TasksRunning() {
    static std::atomic<int> count{0};
    return count;
}
} // namespace

int BackgroundTasksRunning() {
    return TasksRunning().load();
}

BackgroundTask::BackgroundTask(std::function<void()> work) : state_(std::make_shared<State>()) {
    TasksRunning().fetch_add(1);
    std::thread([state = state_, work = std::move(work)]() mutable {
        work();
        work = nullptr;
        TasksRunning().fetch_sub(1);
        {
            const std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->ended.notify_all();
    }).detach();
}

BackgroundTask::~BackgroundTask() = default;

bool BackgroundTask::Done() const {
    const std::lock_guard lock(state_->mutex);
    return state_->done;
}

bool BackgroundTask::WaitFor(std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, bound, [&] { return state_->done; });
}

} // namespace mildas::files
