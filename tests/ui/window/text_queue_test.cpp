// The background text queue with a cache of its own: a set of paths that
// the work fills, as the text cache is filled by the helper.

#include "ui/window/TextQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mildas::ui {
namespace {

using namespace std::chrono_literals;

// What the cache holds, what each path needs, and the work done, counted
// per path; work can be held at a gate.
struct FakeCache {
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::string> cached;
    std::map<std::string, TextWork> needs;
    std::map<std::string, int> worked;
    int running = 0;
    bool gateOpen = true;

    TextQueue::Classify Classify() {
        return [this](const std::string& path) {
            std::lock_guard lock(mutex);
            if (cached.count(path) != 0) {
                return TextWork::None;
            }
            const auto it = needs.find(path);
            return it == needs.end() ? TextWork::Extract : it->second;
        };
    }
    TextQueue::Work Work() {
        return [this](const std::string& path, TextWork) {
            std::unique_lock lock(mutex);
            ++running;
            ++worked[path];
            cv.notify_all();
            cv.wait(lock, [this] { return gateOpen; });
            cached.insert(path);
            --running;
            cv.notify_all();
        };
    }
    int Total() {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& [path, times] : worked) {
            n += times;
        }
        return n;
    }
    // Waits until at least n works have started.
    bool WaitStarted(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] {
            int started = 0;
            for (const auto& [path, times] : worked) {
                started += times;
            }
            return started >= n;
        });
    }
    void SetGate(bool open) {
        std::lock_guard lock(mutex);
        gateOpen = open;
        cv.notify_all();
    }
};

std::vector<std::string> Paths(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
        paths.push_back("/doc/" + std::to_string(i));
    }
    return paths;
}

TEST(TextQueue, WorksEachUncachedDocumentOnceAndSkipsTheCachedAndTheTextless) {
    FakeCache cache;
    const std::vector<std::string> paths = Paths(20);
    cache.cached = {paths[0], paths[1]};
    cache.needs[paths[2]] = TextWork::None; // no text for us
    cache.needs[paths[3]] = TextWork::Ocr;
    TextQueue queue(3, cache.Classify(), cache.Work());
    queue.Add(paths);
    queue.Add(paths); // added twice while waiting: still once
    ASSERT_TRUE(queue.WaitIdle(10000));
    EXPECT_EQ(cache.worked.size(), 17u);
    for (const auto& [path, times] : cache.worked) {
        EXPECT_EQ(times, 1) << path;
    }
    EXPECT_EQ(cache.worked.count(paths[0]) + cache.worked.count(paths[2]), 0u);
    EXPECT_EQ(cache.worked.count(paths[3]), 1u);
    EXPECT_TRUE(queue.Progress().Idle());
}

TEST(TextQueue, ASearchHoldsNewWorkBackAndReleasesItAfter) {
    FakeCache cache;
    cache.SetGate(false);
    std::atomic<int> changes{0};
    TextQueue queue(2, cache.Classify(), cache.Work(), [&] { ++changes; });
    queue.Add(Paths(10));
    ASSERT_TRUE(cache.WaitStarted(2)); // both workers busy
    {
        const TextQueue::Hold search = queue.HoldForSearch();
        const TextQueue::Hold nested = queue.HoldForSearch();
        EXPECT_TRUE(queue.Progress().paused);
        cache.SetGate(true); // the two running documents finish
        ASSERT_TRUE(queue.WaitIdle(10000));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(cache.Total(), 2); // nothing new started during the search
        const TextQueueProgress p = queue.Progress();
        EXPECT_EQ(p.done, 2);
        EXPECT_EQ(p.total, 10);
    }
    EXPECT_FALSE(queue.Progress().paused);
    ASSERT_TRUE(queue.WaitIdle(10000));
    EXPECT_EQ(cache.Total(), 10);
    EXPECT_GT(changes.load(), 0);
}

TEST(TextQueue, PauseReasonsHoldUntilAllAreGone) {
    FakeCache cache;
    TextQueue queue(2, cache.Classify(), cache.Work());
    queue.Pause(PauseReason::Battery);
    queue.Pause(PauseReason::Stopped);
    queue.Add(Paths(5));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(cache.Total(), 0);
    queue.Resume(PauseReason::Battery);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(cache.Total(), 0);
    EXPECT_TRUE(queue.Paused(PauseReason::Stopped));
    queue.Resume(PauseReason::Stopped);
    ASSERT_TRUE(queue.WaitIdle(10000));
    EXPECT_EQ(cache.Total(), 5);
}

TEST(TextQueue, ARestartContinuesWhereTheLastRunStopped) {
    FakeCache cache;
    const std::vector<std::string> paths = Paths(12);
    std::thread opener;
    {
        cache.SetGate(false);
        TextQueue first(2, cache.Classify(), cache.Work());
        first.waitMs = 5000;
        first.Add(paths);
        ASSERT_TRUE(cache.WaitStarted(2));
        // Closed while those two are being worked on: they finish, once the
        // queue has stopped taking work.
        opener = std::thread([&cache] {
            std::this_thread::sleep_for(200ms);
            cache.SetGate(true);
        });
    }
    opener.join();
    ASSERT_EQ(cache.cached.size(), 2u);
    TextQueue second(2, cache.Classify(), cache.Work());
    second.Add(paths);
    ASSERT_TRUE(second.WaitIdle(10000));
    EXPECT_EQ(cache.cached.size(), paths.size());
    for (const std::string& path : paths) {
        EXPECT_EQ(cache.worked[path], 1) << path; // none done twice
    }
}

TEST(TextQueue, ClearDropsTheWaitingOnesAndAQueueGoneIsNoHoldsConcern) {
    FakeCache cache;
    cache.SetGate(false);
    std::optional<TextQueue> queue;
    queue.emplace(1, cache.Classify(), cache.Work());
    queue->Add(Paths(6));
    ASSERT_TRUE(cache.WaitStarted(1));
    queue->Clear();
    TextQueue::Hold hold = queue->HoldForSearch();
    cache.SetGate(true);
    ASSERT_TRUE(queue->WaitIdle(10000));
    EXPECT_EQ(cache.Total(), 1);
    EXPECT_EQ(queue->Progress().total, 0);
    queue.reset();
    // The guard outlives the queue without touching it.
    hold = TextQueue::Hold();
}

TEST(TextQueue, ADestroyedQueueDoesNotWaitForAWorkerPastItsTime) {
    FakeCache cache;
    cache.SetGate(false);
    auto started = std::chrono::steady_clock::now();
    {
        TextQueue queue(1, cache.Classify(), cache.Work());
        queue.waitMs = 100;
        queue.Add(Paths(1));
        ASSERT_TRUE(cache.WaitStarted(1));
        started = std::chrono::steady_clock::now();
    }
    // Not a timing test of the machine: only that it does not wait for the gate.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    cache.SetGate(true);
    std::unique_lock lock(cache.mutex);
    ASSERT_TRUE(cache.cv.wait_for(lock, 10s, [&] { return cache.running == 0; }));
}

} // namespace
} // namespace mildas::ui
