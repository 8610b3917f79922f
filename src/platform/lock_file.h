#pragma once
// An advisory lock file: a small text file beside the file it guards that
// names who holds it (user, host, process, when it was taken), created
// exclusively with mode 0600, so never through a link. It locks nothing for
// programs that do not know it; for those that do, it tells who else is at
// work on the file.
//
// A lock left by a process of this host that has ended (or whose process id
// now belongs to another process, or left before the host last started) is
// stale and taken over. A lock of another host cannot be checked from here:
// it is reported, neither trusted as alive for ever nor removed.
//
//   user=NAME
//   host=NAME
//   pid=N
//   started=yyyy/MM/dd H:mm:ss     when the lock was taken, local time
//   boot=ID                        the host's boot id
//   ticks=N                        the process's start time since boot

#include "platform/atomic_file.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace mildas::files {

// What a lock file says of its holder.
struct LockHolder {
    std::string user, host, started, bootId;
    long long pid = 0;
    unsigned long long startTicks = 0;
    uid_t fileOwner = 0;   // the owner of the lock file itself
    bool readable = false; // the file could be read and named a host and a process

    // "user NAME on HOST, process N, since TIME" (or what is known of it).
    std::string Describe() const;
};

enum class LockState {
    Taken,         // the lock is ours
    TakenOver,     // a stale lock (holder() names it) was replaced by ours
    HeldHere,      // a live process of this host holds it
    HeldElsewhere, // a process of another host holds it, or the file does not say: not checked
    Failed,        // the lock could not be made (cause() says why)
};

class LockFile final {
  public:
    LockFile() = default;
    ~LockFile() { Release(); }
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Tries to take the lock at lockPath (releasing one held before). With
    // Taken and TakenOver the lock is held until Release or destruction.
    LockState Acquire(const std::string& lockPath);
    // Removes the lock file when it is still the one this object made (the
    // same file, holding what it wrote).
    void Release() noexcept;

    bool Held() const noexcept { return !path_.empty(); }
    const std::string& Path() const noexcept { return path_; }
    // After HeldHere, HeldElsewhere and TakenOver: the other holder.
    const LockHolder& Holder() const noexcept { return holder_; }
    // After Failed: why.
    const Status& Cause() const noexcept { return cause_; }

    // Reads the lock file at lockPath; false when there is none.
    static bool ReadHolder(const std::string& lockPath, LockHolder& holder);
    // Whether a holder of this host has ended: its process is gone, its id
    // is another process's now, or the host has started again since.
    static bool IsStale(const LockHolder& holder);
    // The text this process writes into a lock file.
    static std::string OwnText();
    static std::string HostName();

  private:
    std::string path_;
    std::uint64_t device_ = 0, inode_ = 0;
    std::string text_; // what this object wrote into it
    LockHolder holder_;
    Status cause_;
};

} // namespace mildas::files
