/*
 * Keeps a state for each stored path and has a detached thread ask the file system about them one
 * at a time. Owner and thread share one Shared block: Check and Refresh raise counters under its
 * mutex and wake the thread, which compares them with its own copies to learn whether its list
 * still counts. A round that gets through the whole list with no newer request is counted, and
 * reported through Tell if a state changed.
 */
#include "platform/existence_cache.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace mildas {

struct ExistenceCache::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> paths;
    std::vector<State> states;
    PathMap map;
    std::uint64_t generation = 0; // raised by each Check: a new list of paths
    std::uint64_t request = 0;    // raised by each Check and Refresh
    std::uint64_t rounds = 0;
    bool stop = false;
    // Held while onChecked runs, so the cache's end waits for a call under
    // way and none comes after it.
    std::mutex callMutex;
    std::function<void()> onChecked;

    // Run calls this without holding mutex, so At and Size still answer while the callback runs.
    void Tell() {
        const std::lock_guard lock(callMutex);
        if (onChecked) {
            onChecked();
        }
    }
};

namespace {

void Run(const std::shared_ptr<ExistenceCache::Shared>& s) {
    std::unique_lock lock(s->mutex);
    std::uint64_t handled = 0;
    bool unreported = false; // states changed since onChecked last ran
    for (;;) {
        // Comparing counters instead of relying on the wake-up alone means a request made during a
        // round is not lost. Several collapse into one: if request goes from 1 to 3 meanwhile, the
        // next round sets handled to 3.
        s->wake.wait(lock, [&] { return s->request != handled || s->stop; });
        if (s->stop) {
            return;
        }
        handled = s->request;
        const std::uint64_t generation = s->generation;
        const std::vector<std::string> paths = s->paths;
        const PathMap map = s->map;
        bool abandoned = false;
        for (std::size_t i = 0; i < paths.size() && !abandoned; ++i) {
            // The file system is asked without the lock, so lookups never wait for it.
            lock.unlock();
            const auto native = map.Map(paths[i]);
            const ExistenceCache::State state = native && NativeFileExists(*native)
                                                    ? ExistenceCache::State::Present
                                                    : ExistenceCache::State::Missing;
            lock.lock();
            if (s->stop) {
                return;
            }
            // Must come before states[i] is touched, as the new list may be shorter than the copy
            // being walked.
            if (s->generation != generation) {
                abandoned = true; // other paths now: these indices mean nothing
                break;
            }
            if (s->states[i] != state) {
                s->states[i] = state;
                unreported = true;
            }
            // A Refresh leaves the generation alone, so the answer just stored stays valid, but
            // the round starts again from the first path.
            abandoned = s->request != handled;
        }
        if (abandoned || s->request != handled) {
            continue;
        }
        ++s->rounds;
        // The flag outlives an abandoned round, so a change found before the interruption is
        // reported by the next round that completes.
        if (unreported) {
            unreported = false;
            lock.unlock();
            s->Tell();
            lock.lock();
        }
    }
}

} // namespace

ExistenceCache::ExistenceCache(std::function<void()> onChecked)
    : shared_(std::make_shared<Shared>()) {
    shared_->onChecked = std::move(onChecked);
    std::thread([s = shared_] { Run(s); }).detach();
}

// Setting stop under mutex keeps the thread from missing it between its test and its sleep. Taking
// callMutex then waits for a running callback but not for a file check.
ExistenceCache::~ExistenceCache() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_one();
    const std::lock_guard lock(shared_->callMutex);
    shared_->onChecked = nullptr;
}

void ExistenceCache::Check(std::vector<std::string> storedPaths, PathMap map) {
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        // The keys are views into s.paths, so the lookups must be done before that list is
        // replaced. With old paths a (Present) and b (Missing), a new list b, c starts as Missing,
        // Unknown.
        std::unordered_map<std::string_view, State> known;
        for (std::size_t i = 0; i < s.paths.size(); ++i) {
            known.emplace(s.paths[i], s.states[i]);
        }
        std::vector<State> states(storedPaths.size(), State::Unknown);
        for (std::size_t i = 0; i < storedPaths.size(); ++i) {
            if (const auto it = known.find(storedPaths[i]); it != known.end()) {
                states[i] = it->second;
            }
        }
        s.paths = std::move(storedPaths);
        s.states = std::move(states);
        s.map = std::move(map);
        ++s.generation;
        ++s.request;
    }
    s.wake.notify_one();
}

void ExistenceCache::Refresh() {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->request;
    }
    shared_->wake.notify_one();
}

ExistenceCache::State ExistenceCache::At(std::size_t index) const {
    std::lock_guard lock(shared_->mutex);
    return index < shared_->states.size() ? shared_->states[index] : State::Unknown;
}

std::size_t ExistenceCache::Size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->paths.size();
}

std::uint64_t ExistenceCache::Rounds() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->rounds;
}

} // namespace mildas
