#pragma once
// Notice of changes to one file: an inotify watch on its folder (so a file
// replaced by a rename is seen too), plus a tick at a slow interval for the
// folders inotify does not see into (a network share changed by another
// computer). Everything runs on a thread of its own, the setting up of the
// watch included, since a path lookup in a folder that does not answer
// blocks; a watch whose thread is stuck is left behind when it goes.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mildas::files {

class FolderWatch final {
  public:
    // onChange runs on the watch's thread, after a change of the file named
    // name in folder, and at every tick; never after the watch has gone.
    FolderWatch(std::string folder, std::string name, std::chrono::milliseconds tick,
                std::function<void()> onChange);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Whether the inotify watch was set up (false until then, and for a
    // folder it could not watch: only the tick is left).
    bool Watching() const;

    struct State; // shared with the watch's thread

  private:
    std::shared_ptr<State> state_;
};

} // namespace mildas::files
