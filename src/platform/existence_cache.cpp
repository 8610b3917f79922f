#include "platform/existence_cache.h"

#include <unordered_map>

namespace mildas {

ExistenceCache::ExistenceCache(std::function<void()> onChecked)
    : onChecked_(std::move(onChecked)), worker_([this](std::stop_token stop) { Run(stop); }) {}

// The thread is stopped and joined by worker_, the first member to go.
ExistenceCache::~ExistenceCache() = default;

void ExistenceCache::Check(std::vector<std::string> storedPaths, PathMap map) {
    {
        std::lock_guard lock(mutex_);
        std::unordered_map<std::string_view, State> known;
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            known.emplace(paths_[i], states_[i]);
        }
        std::vector<State> states(storedPaths.size(), State::Unknown);
        for (std::size_t i = 0; i < storedPaths.size(); ++i) {
            if (const auto it = known.find(storedPaths[i]); it != known.end()) {
                states[i] = it->second;
            }
        }
        paths_ = std::move(storedPaths);
        states_ = std::move(states);
        map_ = std::move(map);
        ++generation_;
        ++request_;
    }
    wake_.notify_one();
}

void ExistenceCache::Refresh() {
    {
        std::lock_guard lock(mutex_);
        ++request_;
    }
    wake_.notify_one();
}

ExistenceCache::State ExistenceCache::At(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < states_.size() ? states_[index] : State::Unknown;
}

std::size_t ExistenceCache::Size() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
}

std::uint64_t ExistenceCache::Rounds() const {
    std::lock_guard lock(mutex_);
    return rounds_;
}

void ExistenceCache::Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    std::uint64_t handled = 0;
    bool unreported = false; // states changed since onChecked_ last ran
    for (;;) {
        if (!wake_.wait(lock, stop, [&] { return request_ != handled; })) {
            return; // stop requested
        }
        handled = request_;
        const std::uint64_t generation = generation_;
        const std::vector<std::string> paths = paths_;
        const PathMap map = map_;
        bool abandoned = false;
        for (std::size_t i = 0; i < paths.size() && !abandoned; ++i) {
            // The file system is asked without the lock, so lookups never wait for it.
            lock.unlock();
            const auto native = map.Map(paths[i]);
            const State state =
                native && NativeFileExists(*native) ? State::Present : State::Missing;
            lock.lock();
            if (stop.stop_requested()) {
                return;
            }
            if (generation_ != generation) {
                abandoned = true; // other paths now: these indices mean nothing
                break;
            }
            if (states_[i] != state) {
                states_[i] = state;
                unreported = true;
            }
            abandoned = request_ != handled;
        }
        if (abandoned || request_ != handled) {
            continue;
        }
        ++rounds_;
        if (unreported && onChecked_) {
            unreported = false;
            lock.unlock();
            onChecked_();
            lock.lock();
        }
    }
}

} // namespace mildas
