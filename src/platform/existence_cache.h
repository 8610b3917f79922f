#pragma once
// Whether the files of a folder's entries exist, checked on a thread of its
// own so that drawing never waits for the file system (a slow or absent
// network share included). Lookups are cheap and never wait for a check;
// what has not been checked yet reads as Unknown, which callers draw as present.

#include "platform/pathmap.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mildas {

class ExistenceCache final {
  public:
    enum class State : std::uint8_t { Unknown, Present, Missing };

    // onChecked runs on the checking thread each time a round of checks has
    // ended with some state changed; it must not call back into the cache
    // synchronously (post the news to the caller's own thread instead).
    explicit ExistenceCache(std::function<void()> onChecked = {});
    // Waits for the file being checked, if any, then stops the thread.
    ~ExistenceCache();
    ExistenceCache(const ExistenceCache&) = delete;
    ExistenceCache& operator=(const ExistenceCache&) = delete;

    // Checks these stored paths (in entry order) through map. A path that was
    // known before keeps its state until it is checked again, so rows that
    // only moved do not flicker; a check still running is abandoned.
    void Check(std::vector<std::string> storedPaths, PathMap map);
    // Checks the same paths again (the files may have come or gone).
    void Refresh();

    State At(std::size_t index) const;
    // True only for an entry checked and found missing.
    bool Missing(std::size_t index) const { return At(index) == State::Missing; }
    // The number of paths being shown.
    std::size_t Size() const;
    // Counts the rounds of checks that have ended.
    std::uint64_t Rounds() const;

  private:
    void Run(std::stop_token stop);

    std::function<void()> onChecked_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<std::string> paths_;
    std::vector<State> states_;
    PathMap map_;
    std::uint64_t generation_ = 0; // raised by each Check: a new list of paths
    std::uint64_t request_ = 0;    // raised by each Check and Refresh
    std::uint64_t rounds_ = 0;
    std::jthread worker_; // last: started after everything it uses exists
};

} // namespace mildas
