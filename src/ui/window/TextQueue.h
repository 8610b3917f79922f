#pragma once
// The one queue of the program's background text work: the documents whose
// text the cache does not hold yet (an ordinary extraction, or the
// recognition of their images), worked off by a few threads, each of which
// runs one helper process at a time. What a document needs is asked of the
// cache when it is added, on a worker, so adding the whole catalogue costs
// the window nothing; a document the cache already holds is never worked
// again, which is how a restart continues where the last run stopped.
//
// Work is held back while any reason to pause holds (a search running, the
// machine on battery, the user's stop); a document already being worked on
// is finished. Only a search also holds back the looks at the cache. Plain C++, no Qt: the window
// gives it its functions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mildas::ui {

// What a document needs, as the cache tells it.
enum class TextWork : unsigned char { None, Extract, Ocr };

// Why the queue holds back; several may hold at once.
enum class PauseReason : unsigned { Search = 1, Battery = 2, Stopped = 4 };

struct TextQueueProgress {
    int done = 0;         // documents worked since the queue was last empty
    int total = 0;        // those plus the ones waiting or being worked
    int ocrLeft = 0;      // of the waiting and running ones, those to recognise
    int unclassified = 0; // added, not yet asked of the cache
    bool paused = false;
    bool Idle() const noexcept { return done == total && unclassified == 0; }
};

class TextQueue final {
    struct State;

  public:
    using Classify = std::function<TextWork(const std::string& path)>;
    using Work = std::function<void(const std::string& path, TextWork work)>;
    // Called on a worker thread whenever the progress changed.
    using Changed = std::function<void()>;

    // workers below 1 count as 1.
    TextQueue(int workers, Classify classify, Work work, Changed changed = {});
    // Stops taking work and waits up to waitMs for the documents being worked
    // on; workers still busy then end on their own when their document is
    // done (the helper's limits bound it), touching nothing of the caller's.
    ~TextQueue();
    TextQueue(const TextQueue&) = delete;
    TextQueue& operator=(const TextQueue&) = delete;

    // Documents to look at (native paths); one already waiting is not added twice.
    void Add(const std::vector<std::string>& paths);
    // Drops every document not yet started.
    void Clear();

    void Pause(PauseReason reason);
    void Resume(PauseReason reason);
    bool Paused(PauseReason reason) const;

    // Searches pause the queue for as long as a guard lives; they nest.
    class Hold final {
      public:
        Hold() = default;
        explicit Hold(TextQueue* queue);
        ~Hold();
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        std::weak_ptr<State> state_;
    };
    Hold HoldForSearch() { return Hold(this); }

    TextQueueProgress Progress() const;

    // Waits until the queue is idle or paused with nothing running; false
    // after timeoutMs (for tests and benchmarks).
    bool WaitIdle(int timeoutMs) const;

    int Workers() const noexcept { return workers_; }
    // How long the destructor waits for the documents being worked on.
    int waitMs = 2000;

  private:
    static void Run(const std::shared_ptr<State>& state);

    int workers_;
    std::shared_ptr<State> state_;
};

// Workers by default: one core is left to the window and the rest of the
// machine; at least one.
int DefaultTextWorkers();

} // namespace mildas::ui
