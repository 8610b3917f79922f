#pragma once
// Whether the files of a folder's entries exist, checked on a thread of its
// own so that drawing never waits for the file system (a slow or absent
// network share included). Lookups are cheap and never wait for a check;
// what has not been checked yet reads as Unknown, which callers draw as present.
// A check stuck in a folder that does not answer never holds up the cache's
// owner: the cache goes at once and its thread ends on its own afterwards.

#include "platform/pathmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mildas {

class ExistenceCache final {
  public:
    enum class State : std::uint8_t { Unknown, Present, Missing };

    // onChecked runs on the checking thread each time a round of checks has
    // ended with some state changed; it must not call back into the cache
    // synchronously (post the news to the caller's own thread instead).
    explicit ExistenceCache(std::function<void()> onChecked = {});
    // Stops the thread without waiting for the file being checked, if any;
    // onChecked is not called afterwards.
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

    struct Shared; // with the checking thread, which may outlive the cache

  private:
    std::shared_ptr<Shared> shared_;
};

} // namespace mildas
