/*
 * Takes paths through two stages on detached worker threads: classify says what a path needs, and
 * work then does it for those that need something. The queues, counters and pause state sit in one
 * shared State under its mutex, which is released around classify, work and the change callback so
 * that callers can add, pause or read progress meanwhile. Two condition variables split the
 * traffic: wake sends workers to look for something to do, settled tells waiters that a count or
 * the pause state moved. Destruction drops the callback first, then asks the workers to stop and
 * waits for a limited time.
 */
#include "ui/window/TextQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace mildas::ui {

// Everything the workers use lives here, shared with them: a worker that
// outlives the queue (its document took longer than the destructor waits)
// still finds it.
struct TextQueue::State {
    Classify classify;
    Work work;

    mutable std::mutex mutex;
    mutable std::condition_variable wake;    // workers: work or stop
    mutable std::condition_variable settled; // waiters: a document done, a worker gone
    std::deque<std::string> unclassified;
    std::deque<std::pair<std::string, TextWork>> waiting;
    std::unordered_set<std::string> known; // unclassified, waiting or running
    int running = 0;
    int classifying = 0; // taken from unclassified, being looked up
    int runningOcr = 0;
    int done = 0;
    int searchHolds = 0;
    unsigned flags = 0; // PauseReason bits other than Search
    bool stop = false;
    int alive = 0; // workers not yet ended

    // Changed is called under its own lock, which the destructor takes to
    // drop it: no call reaches the caller once the queue is gone.
    std::mutex changedMutex;
    Changed changed;

    // The mutex must be held. Reasons are independent, so ending a search leaves the queue paused
    // while a battery or stop bit remains.
    bool PausedLocked() const { return searchHolds > 0 || flags != 0; }
    int OcrWaitingLocked() const {
        return static_cast<int>(std::count_if(waiting.begin(), waiting.end(), [](const auto& w) {
            return w.second == TextWork::Ocr;
        }));
    }
    // Runs the callback under changedMutex, so calls come one at a time. The callback must not
    // itself call Add, Clear, Pause or Resume: they end here too and would lock the same mutex
    // again on one thread.
    void Notify() {
        std::lock_guard lock(changedMutex);
        if (changed) {
            changed();
        }
    }
};

int DefaultTextWorkers() {
    // The library may answer 0 when it cannot tell. Testing for more than 1 before subtracting
    // keeps the unsigned value from wrapping: 8 gives 7 workers, 1 and 0 give 1.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? static_cast<int>(cores) - 1 : 1;
}

TextQueue::TextQueue(int workers, Classify classify, Work work, Changed changed)
    : workers_(std::max(workers, 1)), state_(std::make_shared<State>()) {
    state_->classify = std::move(classify);
    state_->work = std::move(work);
    state_->changed = std::move(changed);
    // Set to the full number before the first thread starts, so the destructor cannot see 0 while
    // workers are still to run.
    state_->alive = workers_;
    for (int i = 0; i < workers_; ++i) {
        std::thread(Run, state_).detach();
    }
}

TextQueue::~TextQueue() {
    {
        std::lock_guard lock(state_->changedMutex);
        state_->changed = nullptr;
    }
    // The wait gives the mutex up while it sleeps, which lets workers come back from their
    // document and count themselves out of alive.
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
    state_->settled.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [this] { return state_->alive == 0; });
}

void TextQueue::Run(const std::shared_ptr<State>& shared) {
    const std::shared_ptr<State> state = shared; // the thread's own reference
    std::unique_lock lock(state->mutex);
    for (;;) {
        // Looking at what the cache holds is quick and goes on through every
        // pause but a search's, so the count of what waits shows.
        auto canClassify = [&] { return state->searchHolds == 0 && !state->unclassified.empty(); };
        // A battery or stop pause blocks the waiting documents but not classification; a search
        // blocks both. Stop gets through any pause, and is tested first below, so queued paths are
        // left where they are.
        state->wake.wait(lock, [&] {
            return state->stop || canClassify() ||
                   (!state->PausedLocked() && !state->waiting.empty());
        });
        if (state->stop) {
            break;
        }
        // Classification goes before work, so total and ocrLeft grow to their real size early
        // instead of creeping up between documents.
        if (canClassify()) {
            std::string path = std::move(state->unclassified.front());
            state->unclassified.pop_front();
            // While the lock is off, the path is in neither queue. This count keeps WaitIdle and
            // the reset of done from taking the queue for empty.
            ++state->classifying;
            lock.unlock();
            const TextWork need = state->classify(path);
            lock.lock();
            --state->classifying;
            // A path that needs nothing leaves known at once, so a later Add has it looked up
            // afresh.
            if (need == TextWork::None || state->known.count(path) == 0) {
                state->known.erase(path);
            } else {
                state->waiting.emplace_back(std::move(path), need);
                state->wake.notify_one();
            }
            state->settled.notify_all();
            lock.unlock();
            state->Notify();
            lock.lock();
            continue;
        }
        auto [path, need] = std::move(state->waiting.front());
        state->waiting.pop_front();
        ++state->running;
        state->runningOcr += need == TextWork::Ocr ? 1 : 0;
        lock.unlock();
        state->Notify();
        // Nothing is returned, so the document counts as done however the work went. An exception
        // must not leave this call, as nothing on the thread catches it.
        state->work(path, need);
        lock.lock();
        --state->running;
        state->runningOcr -= need == TextWork::Ocr ? 1 : 0;
        ++state->done;
        state->known.erase(path);
        // With three documents, done goes 1, 2 and then back to 0 here, so the next batch starts
        // at 0 of its own total.
        if (state->unclassified.empty() && state->waiting.empty() && state->running == 0 &&
            state->classifying == 0) {
            state->done = 0; // the next document starts a new count
        }
        state->settled.notify_all();
        lock.unlock();
        state->Notify();
        lock.lock();
    }
    --state->alive;
    state->settled.notify_all();
}

void TextQueue::Add(const std::vector<std::string>& paths) {
    {
        std::lock_guard lock(state_->mutex);
        for (const std::string& path : paths) {
            // The insert fails for a path that is queued or being worked on, which skips it, also
            // when paths names it twice.
            if (state_->known.insert(path).second) {
                state_->unclassified.push_back(path);
            }
        }
        state_->wake.notify_all();
    }
    state_->Notify();
}

void TextQueue::Clear() {
    {
        std::lock_guard lock(state_->mutex);
        // Paths are taken out of known one by one rather than by emptying it: a document being
        // worked on must stay there, or an Add could start it a second time.
        for (const std::string& path : state_->unclassified) {
            state_->known.erase(path);
        }
        for (const auto& w : state_->waiting) {
            state_->known.erase(w.first);
        }
        state_->unclassified.clear();
        state_->waiting.clear();
        state_->settled.notify_all();
    }
    state_->Notify();
}

void TextQueue::Pause(PauseReason reason) {
    {
        std::lock_guard lock(state_->mutex);
        // Searches are counted because they overlap; the other reasons are bits, so pausing twice
        // for the battery is undone by a single Resume.
        if (reason == PauseReason::Search) {
            ++state_->searchHolds;
        } else {
            state_->flags |= static_cast<unsigned>(reason);
        }
        // A pause can itself satisfy WaitIdle when nothing is running.
        state_->settled.notify_all();
    }
    state_->Notify();
}

void TextQueue::Resume(PauseReason reason) {
    {
        std::lock_guard lock(state_->mutex);
        if (reason == PauseReason::Search) {
            state_->searchHolds = std::max(state_->searchHolds - 1, 0);
        } else {
            state_->flags &= ~static_cast<unsigned>(reason);
        }
        state_->wake.notify_all();
    }
    state_->Notify();
}

bool TextQueue::Paused(PauseReason reason) const {
    std::lock_guard lock(state_->mutex);
    return reason == PauseReason::Search ? state_->searchHolds > 0
                                         : (state_->flags & static_cast<unsigned>(reason)) != 0;
}

TextQueueProgress TextQueue::Progress() const {
    std::lock_guard lock(state_->mutex);
    TextQueueProgress p;
    p.done = state_->done;
    // Unclassified paths stay out of total, since they may turn out to need nothing. With 2 done,
    // 1 running and 4 waiting it is 7.
    p.total = state_->done + state_->running + static_cast<int>(state_->waiting.size());
    p.ocrLeft = state_->runningOcr + state_->OcrWaitingLocked();
    p.unclassified = static_cast<int>(state_->unclassified.size()) + state_->classifying;
    p.paused = state_->PausedLocked();
    return p;
}

bool TextQueue::WaitIdle(int timeoutMs) const {
    std::unique_lock lock(state_->mutex);
    return state_->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        const bool empty = state_->unclassified.empty() && state_->waiting.empty();
        return state_->running == 0 && state_->classifying == 0 &&
               (empty || state_->PausedLocked());
    });
}

TextQueue::Hold::Hold(TextQueue* queue) {
    if (queue != nullptr) {
        state_ = queue->state_;
        queue->Pause(PauseReason::Search);
    }
}

TextQueue::Hold::~Hold() {
    // The guard may outlive the queue; once State is gone there is no hold to give back. The steps
    // match Resume, without touching the TextQueue object.
    if (const std::shared_ptr<State> state = state_.lock()) {
        {
            std::lock_guard lock(state->mutex);
            state->searchHolds = std::max(state->searchHolds - 1, 0);
            state->wake.notify_all();
        }
        state->Notify();
    }
}

TextQueue::Hold::Hold(Hold&& other) noexcept : state_(std::move(other.state_)) {
    other.state_.reset();
}

TextQueue::Hold& TextQueue::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The old hold is released at the end of this block, after the new one is in place. If
        // both guards hold the same queue, searchHolds goes from 2 to 1 and the workers do not
        // slip through a moment at 0.
        Hold old(std::move(*this));
        state_ = std::move(other.state_);
        other.state_.reset();
    }
    return *this;
}

} // namespace mildas::ui
