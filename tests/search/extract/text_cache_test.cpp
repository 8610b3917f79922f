// The text cache: used only in a folder of the user's own and only through
// entries of the user's own, else run without it; and why an entry holds no
// text, read back from new entries and from entries of the older layout.

#include "fixtures.h"

#include "platform/text.h"
#include "search/extract/extractor.h"
#include "search/extract/no_text.h"
#include "search/extract/text_cache.h"
#include "support/SecondUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace mildas::extract {
namespace {

using mildas::test::ReadBytes;
using mildas::test::TempDir;
using mildas::test::WriteBytes;

std::string KeyOfFile(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return TextCache::KeyOf(st, path);
}

// Stores text for key in the cache at dir; the entry's path.
std::string StoreText(const std::string& dir, const std::string& key, std::string_view text,
                      EntryInfo info = {}) {
    TextCache cache(dir, 1 << 20);
    const std::optional<std::string> entry = cache.Store(
        key, std::function<EntryInfo(int)>([&](int fd) {
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            return info;
        }));
    EXPECT_TRUE(entry);
    return entry.value_or("");
}

bool Finds(TextExtractor& x, const std::string& path, std::string_view word) {
    return x.Test(path, search::BodyPattern(text::FromUtf8Exact(word).value(), false));
}

// A document holding "genuine", and beside it a cache entry for it, made by
// someone else, saying it holds "planted".
struct Planted {
    TempDir dir;
    std::string doc = dir.file("a.odt");
    std::string entry;

    Planted() {
        WriteBytes(doc, test::MakeOdt({"genuine"}));
        entry = StoreText(dir.file("elsewhere/mildas/text"), KeyOfFile(doc), "planted\r\n");
    }
    // Puts the planted entry into the cache folder dir (made with mode).
    std::string PlantIn(const std::string& cacheDir, mode_t mode) const {
        std::filesystem::create_directories(cacheDir);
        EXPECT_EQ(::chmod(cacheDir.c_str(), mode), 0);
        const std::string target =
            cacheDir + "/" + std::filesystem::path(entry).filename().string();
        std::filesystem::copy_file(entry, target);
        EXPECT_EQ(::chmod(target.c_str(), 0644), 0);
        return target;
    }
    ExtractorOptions Options(const std::string& cache) const {
        ExtractorOptions o;
        o.helper = MILDAS_TEST_HELPER;
        o.cacheDirectory = cache;
        return o;
    }
};

} // namespace

TEST(TextCache, plantedEntryInAFolderOthersMayChange_notUsed_searchRunsWithoutTheCache) {
    Planted p;
    struct Case {
        const char* name;
        const char* folder; // the cache folder, under the test folder
        mode_t mode;        // of the cache folder
        mode_t parentMode;  // of the folder above it
        const char* problem;
    };
    const Case cases[] = {
        {"cache folder open to all", "open/mildas/text", 0777, 0700, "mode is not 0700"},
        {"cache folder readable by all", "readable/mildas/text", 0755, 0700, "mode is not 0700"},
        {"folder above open to all", "above/mildas/text", 0700, 0777, "folder above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cacheDir = p.dir.file(c.folder);
        p.PlantIn(cacheDir, c.mode);
        ASSERT_EQ(::chmod(std::filesystem::path(cacheDir).parent_path().c_str(), c.parentMode), 0);

        TextExtractor x(p.Options(cacheDir));
        EXPECT_FALSE(Finds(x, p.doc, "planted"));
        EXPECT_TRUE(Finds(x, p.doc, "genuine"));
        EXPECT_EQ(x.HelperRuns(), 1);

        TextCache cache(cacheDir, 1 << 20);
        EXPECT_FALSE(cache.Problem());
        EXPECT_NE(cache.Problem().Why().find(cacheDir), std::string::npos) << cache.Problem().Why();
        EXPECT_NE(cache.Problem().Why().find(c.problem), std::string::npos)
            << cache.Problem().Why();
        EXPECT_FALSE(cache.Lookup(KeyOfFile(p.doc)));
        // Without its folder the cache works in a scratch folder of its own,
        // removed with it, and leaves the folder given alone.
        const std::string scratch = cache.ActiveDirectory();
        ASSERT_FALSE(scratch.empty());
        EXPECT_NE(scratch, cacheDir);
        EXPECT_EQ(mildas::test::ModeOf(scratch), 0700);
        const std::optional<std::string> stored =
            cache.Store("k", std::function<bool(int)>([](int) { return false; }));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->rfind(scratch + "/", 0), 0u);
        EXPECT_EQ(mildas::test::NamesIn(cacheDir).size(), 1u); // just the planted entry
    }

    // A folder in a sticky folder open to all (as /tmp) is fine when it is ours.
    const std::string sticky = p.dir.file("sticky");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    TextCache ours(sticky + "/text", 1 << 20);
    EXPECT_TRUE(ours.Problem()) << ours.Problem().Why();
    EXPECT_EQ(ours.ActiveDirectory(), sticky + "/text");
    EXPECT_EQ(mildas::test::ModeOf(sticky + "/text"), 0700);

    // A cache folder that is a link is not used either.
    std::filesystem::create_directory_symlink(sticky + "/text", p.dir.file("link"));
    TextCache linked(p.dir.file("link"), 1 << 20);
    EXPECT_NE(linked.Problem().Why().find("symbolic link"), std::string::npos)
        << linked.Problem().Why();
}

TEST(TextCache, scratchFolder_removedWithTheCache) {
    TempDir dir;
    const std::string cacheDir = dir.file("text");
    ASSERT_EQ(::mkdir(cacheDir.c_str(), 0750), 0);
    std::string scratch;
    {
        TextCache cache(cacheDir, 1 << 20);
        scratch = cache.ActiveDirectory();
        ASSERT_NE(scratch, cacheDir);
        ASSERT_TRUE(cache.Store("k", std::function<bool(int)>([](int) { return true; })));
        EXPECT_EQ(mildas::test::NamesIn(scratch).size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

TEST(TextCache, entryOfAnotherUserOrALink_inOurOwnFolder_notUsed) {
    TempDir dir;
    const std::string cacheDir = dir.file("cache/text");
    const std::string doc = dir.file("a.txt");
    WriteBytes(doc, "x");
    const std::string key = KeyOfFile(doc);
    const std::string entry = StoreText(cacheDir, key, "planted");
    {
        TextCache cache(cacheDir, 1 << 20);
        ASSERT_TRUE(cache.Problem());
        EXPECT_TRUE(cache.Lookup(key)); // ours: used
    }
    // A link in its place, to a valid entry elsewhere.
    const std::string elsewhere = dir.file("elsewhere.txt");
    std::filesystem::rename(entry, elsewhere);
    std::filesystem::create_symlink(elsewhere, entry);
    {
        TextCache cache(cacheDir, 1 << 20);
        EXPECT_FALSE(cache.Lookup(key));
        EXPECT_EQ(cache.RefusedEntries(), 1);
    }
    std::filesystem::remove(entry);
    std::filesystem::rename(elsewhere, entry);

    mildas::test::SecondUser other;
    if (!other.Valid()) {
        GTEST_SKIP() << "another user's entry needs root and useradd";
    }
    ASSERT_EQ(::chown(entry.c_str(), other.Uid(), other.Gid()), 0);
    TextCache cache(cacheDir, 1 << 20);
    EXPECT_FALSE(cache.Lookup(key));
    EXPECT_EQ(cache.RefusedEntries(), 1);
}

TEST(TextCache, secondUsersCacheFolderInASharedFolder_notUsed) {
    mildas::test::SecondUser other;
    if (!other.Valid()) {
        GTEST_SKIP() << "needs root and useradd";
    }
    Planted p;
    ASSERT_EQ(::chmod(p.dir.path().c_str(), 0755), 0);
    // XDG_CACHE_HOME on a shared sticky folder, where the other user made
    // mildas/text first, private to them, with their entry in it.
    const std::string shared = p.dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string cacheDir = shared + "/mildas/text";
    const std::string planted = p.PlantIn(cacheDir, 0700);
    for (const std::string& path : {shared + "/mildas", cacheDir, planted}) {
        ASSERT_EQ(::chown(path.c_str(), other.Uid(), other.Gid()), 0);
    }
    ASSERT_EQ(::chmod((shared + "/mildas").c_str(), 0700), 0);

    TextExtractor x(p.Options(cacheDir));
    EXPECT_FALSE(Finds(x, p.doc, "planted"));
    EXPECT_TRUE(Finds(x, p.doc, "genuine"));
    TextCache cache(cacheDir, 1 << 20);
    EXPECT_NE(cache.Problem().Why().find("another user"), std::string::npos)
        << cache.Problem().Why();
}

TEST(TextCache, reasonForNoText_storedAndReadBack_timeoutRetriedOnce) {
    TempDir dir;
    const std::string cacheDir = dir.file("text");
    struct Case {
        EntryInfo stored;
        bool hasText, retry;
    };
    const Case cases[] = {
        {{NoTextReason::None, 1}, true, false},      {{NoTextReason::NoText, 1}, false, false},
        {{NoTextReason::Damaged, 1}, false, false},  {{NoTextReason::Encrypted, 1}, false, false},
        {{NoTextReason::Limit, 1}, false, false},    {{NoTextReason::TimedOut, 1}, false, true},
        {{NoTextReason::TimedOut, 2}, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(ReasonName(c.stored.reason) + std::string(" ") +
                     std::to_string(c.stored.attempts));
        const std::string key = "key " + std::to_string(n++);
        const std::string entry = StoreText(cacheDir, key, "some text", c.stored);
        // The text is kept only when there is no reason against it.
        const std::string bytes = ReadBytes(entry);
        EXPECT_EQ(bytes.substr(0, bytes.find('\x1A')), c.hasText ? "some text" : "");
        TextCache cache(cacheDir, 1 << 20);
        EntryInfo info{NoTextReason::Unrecorded, 0};
        ASSERT_TRUE(cache.Lookup(key, nullptr, &info));
        EXPECT_EQ(info.reason, c.stored.reason);
        EXPECT_EQ(info.attempts, c.stored.attempts);
        EXPECT_EQ(info.HasText(), c.hasText);
        EXPECT_EQ(info.RetryWithLargerBudget(), c.retry);
    }
    // The reason is under the checksum: changed, the entry is not trusted.
    const std::string entry = StoreText(cacheDir, "changed", "", {NoTextReason::TimedOut, 1});
    std::string bytes = ReadBytes(entry);
    const std::size_t reasonAt = bytes.size() - 24 - 4;
    ASSERT_EQ(bytes[reasonAt], static_cast<char>(NoTextReason::TimedOut));
    bytes[reasonAt] = static_cast<char>(NoTextReason::None);
    WriteBytes(entry, bytes);
    TextCache cache(cacheDir, 1 << 20);
    EXPECT_FALSE(cache.Lookup("changed"));
}

TEST(TextCache, entriesOfTheOlderLayout_stillRead_reasonUnrecordedWhenEmpty) {
    TempDir dir;
    const std::string cacheDir = dir.file("text");
    // The older layout: text, 0x1A, key, trailer; no reason bytes, and the
    // checksum over the text alone.
    for (const std::string text : {"old text", ""}) {
        SCOPED_TRACE(text);
        const std::string key = "old " + text;
        const std::string entry = StoreText(cacheDir, key, "x");
        std::string trailer = ReadBytes(entry);
        trailer = trailer.substr(trailer.size() - 24);
        const auto crc = static_cast<std::uint32_t>(crc32_z(
            crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()), text.size()));
        for (int i = 0; i < 8; ++i) {
            trailer[4 + static_cast<std::size_t>(i)] =
                static_cast<char>(static_cast<std::uint64_t>(text.size()) >> (8 * i));
        }
        for (int i = 0; i < 4; ++i) {
            trailer[12 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
        }
        WriteBytes(entry, text + '\x1A' + key + trailer);
        TextCache cache(cacheDir, 1 << 20);
        EntryInfo info;
        ASSERT_TRUE(cache.Lookup(key, nullptr, &info));
        EXPECT_EQ(info.reason, text.empty() ? NoTextReason::Unrecorded : NoTextReason::None);
    }
}

TEST(TextCache, timedOutDocument_rememberedForOneRetryWithALargerBudget) {
    TempDir dir;
    TextCache cache(dir.file("text"), 1 << 20);
    HelperResult result = HelperResult::Failed;
    auto run = [&](const std::string& doc, const HelperLimits& limits, int attempts) {
        return std::function<EntryInfo(int)>([&, doc, limits, attempts](int out) {
            const int in = ::open(doc.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_GE(in, 0);
            result = RunHelper(MILDAS_TEST_HELPER, in, out, limits);
            ::close(in);
            return EntryInfoOf(result, attempts).value_or(EntryInfo{NoTextReason::NoText, 1});
        });
    };
    // A document far too long for a wall clock of 50 ms (2 MB of UTF-16).
    const std::string slow = dir.file("slow.txt");
    std::string text = "\xFF\xFE";
    while (text.size() < (2u << 20)) {
        text += std::string("w\0o\0r\0d\0 \0", 10);
    }
    WriteBytes(slow, text);
    HelperLimits tight;
    tight.wallMilliseconds = 50;
    ASSERT_TRUE(cache.Store("doc", run(slow, tight, 1)));
    EXPECT_EQ(result, HelperResult::TimedOut);
    EntryInfo info;
    ASSERT_TRUE(cache.Lookup("doc", nullptr, &info));
    EXPECT_EQ(info.reason, NoTextReason::TimedOut);
    ASSERT_TRUE(info.RetryWithLargerBudget());

    // The retry has four times the time and ends the entry's retries.
    const HelperLimits larger = LargerBudget(tight);
    EXPECT_EQ(larger.wallMilliseconds, 200);
    EXPECT_EQ(larger.cpuSeconds, 4 * tight.cpuSeconds);
    ASSERT_TRUE(cache.Store("doc", run(slow, LargerBudget(HelperLimits{}), info.attempts + 1)));
    ASSERT_EQ(result, HelperResult::Text);
    ASSERT_TRUE(cache.Lookup("doc", nullptr, &info));
    EXPECT_TRUE(info.HasText());
    EXPECT_EQ(info.attempts, 2);
    EXPECT_FALSE(info.RetryWithLargerBudget());
    EXPECT_FALSE(EntryInfoOf(HelperResult::Failed));
    EXPECT_FALSE(EntryInfoOf(HelperResult::TimedOut, 2)->RetryWithLargerBudget());
}

} // namespace mildas::extract
