// Hits located by the body test itself: the snippet and the line of the
// first match come from the bytes the test read, whatever way the file was
// read (in blocks, mapped, split into parts on several threads).

#include "search/body_search.h"

#include "search/snippet.h"
#include "support/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace mildas::search {
namespace {

using mildas::test::Cp;
using Unit = HitPlace::Unit;

// Lines of numbered text, CR LF or LF ended, so that every line differs.
std::string Lines(int from, int count, const char* end, bool cp932) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
        const std::string line = "行" + std::to_string(i) + "の本文です" + end;
        out += cp932 ? Cp(line) : line;
    }
    return out;
}

struct Body {
    const char* name;
    std::string bytes;
    std::string text; // the search text, code page 932
    Encoding encoding;
};

// The snippet and place the whole body in memory gives: what the located
// search must find, however it read the file.
Snippet Expected(const Body& b) {
    const std::string needle = b.encoding == Encoding::Cp932 ? b.text : text::ToUtf8(b.text);
    const std::size_t at = b.bytes.find(needle);
    Snippet s = MakeSnippet(b.bytes, 0, at, needle.size(), b.encoding);
    s.place = PlaceAt(b.bytes, at, Unit::Line);
    return s;
}

std::vector<Body> Bodies() {
    std::vector<Body> out;
    out.push_back({"early_cp932",
                   Lines(1, 3, "\r\n", true) + Cp("見積書") + Lines(4, 3, "\r\n", true),
                   Cp("見積書"), Encoding::Cp932});
    // Deep in a file of several blocks and parts, the match across the end
    // of a 64 KiB block.
    std::string deep = Lines(1, 30000, "\r\n", true);
    deep.resize(5 * 65536 - 2);
    deep += Cp("目印の語") + Lines(1, 2000, "\r\n", true);
    out.push_back({"deep_cp932_across_a_block", deep, Cp("目印の語"), Encoding::Cp932});
    out.push_back({"deep_utf8_lf",
                   Lines(1, 40000, "\n", false) + "議事録" + Lines(1, 10, "\n", false),
                   Cp("議事録"), Encoding::Utf8});
    // A CR LF split by a part's border counts once: many parts before the hit.
    out.push_back({"late_part",
                   Lines(1, 60000, "\r\n", true) + "needle" + Lines(1, 5, "\r\n", true), "needle",
                   Encoding::Cp932});
    return out;
}

struct Way {
    const char* name;
    unsigned threads;
    detail::Tuning tuning;
};

std::vector<Way> Ways() {
    detail::Tuning read;
    read.mapMin = SIZE_MAX;
    read.blockSize = 65536;
    read.poolBlockSize = 65536;
    detail::Tuning mapped;
    mapped.mapMin = 0;
    detail::Tuning parts = read;
    parts.partSize = 96 * 1024 + 17;
    detail::Tuning mappedParts;
    mappedParts.partSize = 96 * 1024 + 17;
    mappedParts.poolBlockSize = 65536;
    return {{"read_one_thread", 1, read},
            {"mapped_one_thread", 1, mapped},
            {"pool_whole_files", 4, read},
            {"pool_read_parts", 4, parts},
            {"pool_mapped_parts", 4, mappedParts}};
}

TEST(LocatedSearch, snippetAndLine_sameHoweverTheFileIsRead) {
    test::TempDir dir;
    const std::vector<Body> bodies = Bodies();
    for (const Way& way : Ways()) {
        for (const Body& b : bodies) {
            const std::string path = dir.file(b.name);
            test::WriteBytes(path, b.bytes);
            const std::vector<std::string> paths{path, dir.file("none")};
            test::WriteBytes(paths[1], Lines(1, 100, "\r\n", true));
            std::mutex mutex;
            std::map<std::size_t, Snippet> located;
            BodyRun run;
            run.threads = way.threads;
            run.located = [&](std::size_t i, const Snippet& s) {
                const std::lock_guard lock(mutex);
                located.emplace(i, s);
            };
            const BodyPattern pattern(b.text, false);
            const std::vector<bool> hits = detail::SearchFiles(paths, pattern, run, way.tuning);
            const std::string what = std::string(way.name) + " " + b.name;
            ASSERT_EQ(hits, (std::vector<bool>{true, false})) << what;
            ASSERT_EQ(located.size(), 1u) << what;
            ASSERT_TRUE(located.count(0)) << what;
            EXPECT_EQ(located[0], Expected(b)) << what;
        }
    }
}

// The snippet is taken while the file is read: a file emptied before the
// further test runs still shows where its hit was.
TEST(LocatedSearch, snippetComesFromTheBytesRead_notFromASecondRead) {
    test::TempDir dir;
    const std::string path = dir.file("doc.txt");
    test::WriteBytes(path, "first line\r\nthe report is here\r\n");
    for (const unsigned threads : {1u, 2u}) {
        test::WriteBytes(path, "first line\r\nthe report is here\r\n");
        std::optional<Snippet> seen;
        BodyRun run;
        run.threads = threads;
        run.locatingTest = [&](const std::string& p, const BodyPattern&, BodyHit& hit) {
            EXPECT_EQ(::truncate(p.c_str(), 0), 0);
            seen = hit.where;
        };
        std::optional<Snippet> kept;
        run.located = [&](std::size_t, const Snippet& s) { kept = s; };
        const std::vector<bool> hits = SearchBodyFiles({path}, BodyPattern("report", false), run);
        ASSERT_EQ(hits, std::vector<bool>{true}) << threads;
        ASSERT_TRUE(seen) << threads;
        EXPECT_EQ(seen->match, "report");
        EXPECT_EQ(seen->before, "first line⏎the ");
        EXPECT_EQ(seen->place, (HitPlace{Unit::Line, 2, {}}));
        EXPECT_EQ(kept, seen);
    }
}

// The raw bytes of a binary document are no lines of text: a hit there has
// no line, whether it lies in the first block or far after it.
TEST(LocatedSearch, binaryDocument_hitHasNoLine) {
    test::TempDir dir;
    const std::string far = std::string(300000, 'x') + "\r\nneedle";
    const struct {
        const char* name;
        std::string bytes;
        Unit unit;
    } cases[] = {
        {"text", "a\r\nb needle", Unit::Line},
        {"nul_early", std::string("PK\x03\x04\x14\0", 6) + "\r\nneedle", Unit::None},
        {"pdf_far", "%PDF-1.4\r\n" + far, Unit::None},
        {"text_far", "plain\r\n" + far, Unit::Line},
    };
    for (const unsigned threads : {1u, 2u}) {
        for (const auto& c : cases) {
            const std::string path = dir.file(c.name);
            test::WriteBytes(path, c.bytes);
            std::optional<Snippet> where;
            BodyRun run;
            run.threads = threads;
            run.located = [&](std::size_t, const Snippet& s) { where = s; };
            ASSERT_EQ(SearchBodyFiles({path}, BodyPattern("needle", true), run),
                      std::vector<bool>{true});
            ASSERT_TRUE(where) << c.name;
            EXPECT_EQ(where->match, "needle") << c.name;
            EXPECT_EQ(where->place.unit, c.unit) << c.name << " " << threads;
        }
    }
}

// あいまい検索: the snippet shows the body's own characters, as they stand,
// in either encoding and across the blocks of a read.
TEST(LocatedSearch, fuzzyMatch_showsTheBodysCharacters) {
    test::TempDir dir;
    const std::string filler = Lines(1, 4000, "\r\n", true);
    struct Fuzzy {
        const char* name;
        std::string bytes;
        std::string match; // UTF-8
        int line;
    };
    const Fuzzy cases[] = {
        {"half_width_cp932", Cp("前の行\r\nこれはｶﾞｲﾄﾞです"), "ｶﾞｲﾄﾞ", 2},
        {"hiragana_utf8", "前の行\nこれはがいどです", "がいど", 2},
        {"far_in_the_file", filler + Cp("最後にガイドがある"), "ガイド", 4001},
    };
    for (const unsigned threads : {1u, 3u}) {
        for (const Fuzzy& c : cases) {
            const std::string path = dir.file(c.name);
            test::WriteBytes(path, c.bytes);
            std::optional<Snippet> where;
            BodyRun run;
            run.threads = threads;
            run.located = [&](std::size_t, const Snippet& s) { where = s; };
            const BodyPattern pattern(Cp("ガイド"), false, Matching::Fuzzy);
            ASSERT_EQ(SearchBodyFiles({path}, pattern, run), std::vector<bool>{true}) << c.name;
            ASSERT_TRUE(where) << c.name;
            EXPECT_EQ(where->match, c.match) << c.name;
            EXPECT_TRUE(where->before.ends_with("これは") || where->before.ends_with("最後に"))
                << c.name << ": " << where->before;
            EXPECT_EQ(where->place.number, c.line) << c.name;
        }
    }
}

} // namespace
} // namespace mildas::search
