/*
 * Tests a cache that finds out in the background which files exist and keeps one state for each
 * row of the list last given to Check. Check and Refresh request a round, and WaitForRound polls
 * the count of finished rounds. For later requests the count is read before the request is made;
 * read afterwards, it could already include the awaited round and the wait would run out.
 */
#include "platform/existence_cache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using State = mildas::ExistenceCache::State;

namespace {

// Waits until the cache has ended more than `after` rounds of checks.
bool WaitForRound(const mildas::ExistenceCache& cache, std::uint64_t after) {
    // The steady clock is not moved by changes of the system time, and the limit turns a stuck
    // checker into a failed test, not a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cache.Rounds() <= after) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(ExistenceCache, refreshedAfterAFileAppears) {
    mildas::test::TempDir dir;
    const std::string here = dir.file("here.txt");
    const std::string later = dir.file("later.txt");
    mildas::test::WriteBytes(here, "x");
    // The counter is atomic because the callback may run on another thread, and it is declared
    // before the cache so that it is destroyed after it.
    std::atomic<int> news = 0;
    mildas::ExistenceCache cache([&news] { ++news; });
    // A row outside the list answers Unknown, both here on the empty cache and for row 5 below.
    EXPECT_EQ(cache.At(0), State::Unknown);

    const mildas::PathMap map({{"W:\\", dir.path().string()}});
    cache.Check({here, later, "W:\\here.txt", "Q:\\x.txt", dir.path().string()}, map);
    ASSERT_TRUE(WaitForRound(cache, 0));
    EXPECT_EQ(cache.Size(), 5u);
    EXPECT_EQ(cache.At(0), State::Present);
    EXPECT_EQ(cache.At(1), State::Missing);
    EXPECT_EQ(cache.At(2), State::Present); // through the rule
    EXPECT_EQ(cache.At(3), State::Missing); // a Windows path without a rule
    EXPECT_EQ(cache.At(4), State::Missing); // a folder is no file
    EXPECT_EQ(cache.At(5), State::Unknown);
    // Five rows got their state, but the round as a whole gives one notice.
    EXPECT_EQ(news, 1);

    mildas::test::WriteBytes(later, "y");
    const std::uint64_t rounds = cache.Rounds();
    cache.Refresh();
    ASSERT_TRUE(WaitForRound(cache, rounds));
    EXPECT_TRUE(!cache.Missing(1));
    EXPECT_EQ(cache.At(1), State::Present);
    EXPECT_EQ(news, 2);

    // Nothing changed: a round ends without news.
    const std::uint64_t again = cache.Rounds();
    cache.Refresh();
    ASSERT_TRUE(WaitForRound(cache, again));
    EXPECT_EQ(news, 2);
}

TEST(ExistenceCache, newListKeepsKnownStatesByPath) {
    mildas::test::TempDir dir;
    const std::string here = dir.file("here.txt");
    mildas::test::WriteBytes(here, "x");
    mildas::ExistenceCache cache;
    cache.Check({here, dir.file("gone.txt")}, {});
    ASSERT_TRUE(WaitForRound(cache, 0));
    // The rows moved: their states move with them before any new check.
    const std::uint64_t rounds = cache.Rounds();
    cache.Check({dir.file("new.txt"), dir.file("gone.txt"), here}, {});
    // These two answers hold whether or not the new round has already ended, so reading them
    // before the wait is no race.
    EXPECT_EQ(cache.At(1), State::Missing);
    EXPECT_EQ(cache.At(2), State::Present);
    ASSERT_TRUE(WaitForRound(cache, rounds));
    EXPECT_EQ(cache.At(0), State::Missing);
    EXPECT_EQ(cache.At(2), State::Present);
}

TEST(ExistenceCache, manyRequestsWhileChecking_endWithTheLastList) {
    mildas::test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        paths.push_back(dir.file("f" + std::to_string(i)));
    }
    // Just the last path exists, and the final list puts it in row 0, where f0 stood before. A
    // result stored by its old row number would show up as Missing.
    mildas::test::WriteBytes(paths[299], "x");
    mildas::ExistenceCache cache;
    for (int k = 0; k < 20; ++k) {
        cache.Check(paths, {});
        cache.Refresh();
    }
    const std::uint64_t rounds = cache.Rounds();
    cache.Check({paths[299], paths[0]}, {});
    ASSERT_TRUE(WaitForRound(cache, rounds));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.At(0), State::Present);
    EXPECT_EQ(cache.At(1), State::Missing);
}
