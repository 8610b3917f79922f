// Where a body hit lies and the text shown around it: character boundaries
// in both encodings, line breaks as ⏎, the cut at 40 characters, and the
// places counted from line breaks and page marks.

#include "platform/text.h"
#include "search/snippet.h"
#include "support/Cp932.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace mildas::search {
namespace {

using Unit = HitPlace::Unit;

using mildas::test::Cp;

struct Case {
    const char* name;
    std::string body;
    std::string text; // the search text, code page 932
    bool matchCase;
    Unit unit;
    Forms forms;
    // Expected, UTF-8; found false: no snippet.
    bool found;
    std::string before, match, after;
    HitPlace place;
};

class LocateTest : public ::testing::TestWithParam<Case> {};

TEST_P(LocateTest, snippetAndPlace) {
    const Case& c = GetParam();
    const std::optional<Snippet> s = LocateInBody(c.body, c.text, c.matchCase, c.unit, c.forms);
    ASSERT_EQ(s.has_value(), c.found);
    if (!s) {
        return;
    }
    EXPECT_EQ(s->before, c.before);
    EXPECT_EQ(s->match, c.match);
    EXPECT_EQ(s->after, c.after);
    EXPECT_EQ(s->place, c.place);
}

const std::string kLong = std::string(50, 'a');

std::string Times(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, LocateTest,
    ::testing::Values(
        Case{"cp932_lines_crlf",
             Cp("一行目\r\n二行目の議事録です\r\n三行目"),
             Cp("議事録"),
             false,
             Unit::Line,
             Forms::Both,
             true,
             "一行目⏎二行目の",
             "議事録",
             "です⏎三行目",
             {Unit::Line, 2, {}}},
        Case{"utf8_lf_lines_count",
             "first\nsecond\nthe 議事録 here\n",
             Cp("議事録"),
             false,
             Unit::Line,
             Forms::Both,
             true,
             "first⏎second⏎the ",
             "議事録",
             " here⏎",
             {Unit::Line, 3, {}}},
        Case{"lone_cr_is_a_line",
             "a\rb\rc needle",
             "needle",
             false,
             Unit::Line,
             Forms::Both,
             true,
             "a⏎b⏎c ",
             "needle",
             "",
             {Unit::Line, 3, {}}},
        Case{"case_ignored_shows_file_case",
             "Some REPORT text",
             "report",
             false,
             Unit::Line,
             Forms::Both,
             true,
             "Some ",
             "REPORT",
             " text",
             {Unit::Line, 1, {}}},
        Case{"case_kept_skips_other_case",
             "REPORT report",
             "report",
             true,
             Unit::Line,
             Forms::Both,
             true,
             "REPORT ",
             "report",
             "",
             {Unit::Line, 1, {}}},
        // 40 characters each side, cut on whole characters of either encoding.
        Case{"cut_at_40_ascii",
             kLong + "X" + kLong,
             "X",
             true,
             Unit::None,
             Forms::Both,
             true,
             std::string(40, 'a'),
             "X",
             std::string(40, 'a'),
             {}},
        Case{"cut_at_40_cp932",
             Cp(Times("漢", 45) + "鍵字字字"),
             Cp("鍵"),
             false,
             Unit::None,
             Forms::Both,
             true,
             Times("漢", 40),
             "鍵",
             "字字字",
             {}},
        Case{"cut_at_40_utf8",
             Times("漢", 45) + "鍵" + Times("字", 45),
             Cp("鍵"),
             false,
             Unit::None,
             Forms::Both,
             true,
             Times("漢", 40),
             "鍵",
             Times("字", 40),
             {}},
        Case{"text_stops_at_0x1a",
             "needle after\x1A secret",
             "needle",
             true,
             Unit::None,
             Forms::Both,
             true,
             "",
             "needle",
             " after",
             {}},
        Case{"after_0x1a_not_found",
             "before\x1Aneedle",
             "needle",
             true,
             Unit::None,
             Forms::Both,
             false,
             {},
             {},
             {},
             {}},
        // Extracted text: UTF-8, a form-feed line at each page, slide or sheet.
        Case{"pdf_page_three",
             "\f\r\nfirst page\r\n\f\r\nsecond\r\n\f\r\nthe 見積 is here\r\n",
             Cp("見積"),
             false,
             Unit::Page,
             Forms::Utf8Only,
             true,
             "first page⏎second⏎the ",
             "見積",
             " is here⏎",
             {Unit::Page, 3, {}}},
        Case{"sheet_name_after_mark",
             "\f\r\n売上\r\n100\r\n\f\r\n経費\r\n交通費 needle\r\n",
             "needle",
             false,
             Unit::Sheet,
             Forms::Utf8Only,
             true,
             "売上⏎100⏎経費⏎交通費 ",
             "needle",
             "⏎",
             {Unit::Sheet, 2, "経費"}},
        Case{"hit_in_sheet_name_line",
             "\f\r\nSheet needle one\r\nx\r\n",
             "needle",
             false,
             Unit::Sheet,
             Forms::Utf8Only,
             true,
             "Sheet ",
             "needle",
             " one⏎x⏎",
             {Unit::Sheet, 1, "Sheet needle one"}},
        Case{"slide_two",
             "\f\r\nTitle\r\n\f\r\nagenda needle\r\n",
             "needle",
             false,
             Unit::Slide,
             Forms::Utf8Only,
             true,
             "Title⏎agenda ",
             "needle",
             "⏎",
             {Unit::Slide, 2, {}}},
        Case{"no_mark_no_page",
             "plain needle",
             "needle",
             false,
             Unit::Page,
             Forms::Utf8Only,
             true,
             "plain ",
             "needle",
             "",
             {}},
        // Extracted text holds only the UTF-8 form; its code page 932 bytes are no match.
        Case{"utf8_only_ignores_cp932_bytes",
             Cp("議事録"),
             Cp("議事録"),
             false,
             Unit::None,
             Forms::Utf8Only,
             false,
             {},
             {},
             {},
             {}},
        Case{"tab_and_controls_as_spaces",
             "a\tb\x01needle",
             "needle",
             false,
             Unit::None,
             Forms::Both,
             true,
             "a b ",
             "needle",
             "",
             {}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(PlaceCounter, fedInPieces_sameAsWhole) {
    const std::string body = "\f\r\nA\r\nx\r\n\f\r\nBee\r\ny\r\nz\r\n";
    for (const Unit unit : {Unit::Line, Unit::Page, Unit::Sheet}) {
        for (std::size_t at = 0; at <= body.size(); ++at) {
            PlaceCounter pieces(unit);
            for (std::size_t i = 0; i < at; ++i) {
                pieces.Feed(body.substr(i, 1));
            }
            PlaceCounter whole(unit);
            whole.Feed(body.substr(0, at));
            EXPECT_EQ(pieces.Place(), whole.Place()) << at;
        }
    }
    PlaceCounter sheets(Unit::Sheet);
    sheets.Feed(body);
    EXPECT_EQ(sheets.Place(), (HitPlace{Unit::Sheet, 2, "Bee"}));
    PlaceCounter lines(Unit::Line);
    lines.Feed(body);
    EXPECT_EQ(lines.Place().number, 8);
}

// The counter as a plain loop over each byte, to hold the fast one to.
struct ReferenceCounter {
    explicit ReferenceCounter(Unit u) : unit(u) {}
    Unit unit;
    int breaks = 0, marks = 0;
    bool lastCr = false, atLineStart = true;
    enum class Name { No, SkipBreak, Reading } reading = Name::No;
    std::string sheet; // raw bytes

    void Feed(std::string_view bytes) {
        for (const char ch : bytes) {
            if (unit == Unit::None) {
                return;
            }
            if (unit == Unit::Line) {
                breaks += ch == '\r' || (ch == '\n' && !lastCr) ? 1 : 0;
                lastCr = ch == '\r';
                continue;
            }
            if (ch == '\f' && atLineStart) {
                ++marks;
                sheet.clear();
                reading = Name::SkipBreak;
                atLineStart = false;
            } else if (ch == '\r' || ch == '\n') {
                atLineStart = true;
                reading = reading == Name::Reading ? Name::No : reading;
            } else {
                atLineStart = false;
                reading = reading == Name::SkipBreak ? Name::Reading : reading;
                if (reading == Name::Reading && sheet.size() < 256) {
                    sheet += ch;
                }
            }
        }
    }

    HitPlace Place() const {
        if (unit == Unit::Line) {
            return {unit, breaks + 1, {}};
        }
        if (unit == Unit::None || marks == 0) {
            return {};
        }
        std::string name;
        if (unit == Unit::Sheet) {
            // The name as the counter shows it (invalid UTF-8 replaced): the
            // raw bytes read as the name right after a mark.
            PlaceCounter clean(Unit::Sheet);
            clean.Feed("\f" + sheet);
            name = clean.Place().name;
        }
        return {unit, marks, name};
    }
};

// Bodies rich in what the counter looks at: CR, LF, CR LF, form feeds at and
// off a line's start, 0x1A, bytes above 0x7F, and lines both short and longer
// than a sheet's name may be.
std::string Repeated(std::string_view s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += s;
    }
    return out;
}

std::string RandomBody(std::mt19937& rng, std::size_t size) {
    static const std::vector<std::string> pieces = {
        "\r",   "\n",           "\r\n", "\f",   "\f\r\n",      "\n\f\n",
        "\x1A", "\xE3\x81\x82", "\xC3", "\xFF", "\x0D\x0A\x0C"};
    // How often a special piece comes, from nearly always to once in 300 bytes.
    const int rarity = std::array{1, 3, 10, 40, 300}[std::uniform_int_distribution<int>(0, 4)(rng)];
    std::uniform_int_distribution<int> odds(0, rarity);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string body;
    while (body.size() < size) {
        if (odds(rng) == 0) {
            body += pieces[pick(rng)];
        } else {
            body += static_cast<char>(byte(rng) < 128 ? 'a' + byte(rng) % 26 : byte(rng));
        }
    }
    return body;
}

TEST(PlaceCounter, randomBodiesInRandomPieces_sameAsByteLoop) {
    std::mt19937 rng(20240611);
    // First bodies of nothing but breaks or marks: as many hits as a wide
    // loop can hold.
    const std::vector<std::string> dense = {std::string(40000, '\r'), std::string(40000, '\n'),
                                            Repeated("\r\n", 20000), Repeated("\f\n", 20000),
                                            Repeated("\n\r", 20000)};
    for (int round = 0; round < 300; ++round) {
        const std::size_t most = std::array<std::size_t, 4>{
            1, 7, 100, 5000}[std::uniform_int_distribution<int>(0, 3)(rng)];
        // Long bodies, through the wide loops more than once, in long pieces only.
        const std::size_t size = std::uniform_int_distribution<std::size_t>(
            0, most < 100 || round % 2 == 0 ? 700 : 40000)(rng);
        const std::string body = static_cast<std::size_t>(round) < dense.size()
                                     ? dense[static_cast<std::size_t>(round)]
                                     : RandomBody(rng, size);
        for (const Unit unit : {Unit::None, Unit::Line, Unit::Page, Unit::Slide, Unit::Sheet}) {
            PlaceCounter whole(unit);
            ReferenceCounter wholeRef(unit);
            whole.Feed(body);
            wholeRef.Feed(body);
            ASSERT_EQ(whole.Place(), wholeRef.Place()) << round << " whole";
            PlaceCounter counter(unit);
            ReferenceCounter ref(unit);
            for (std::size_t at = 0; at < body.size();) {
                const std::size_t n = std::min(
                    body.size() - at, std::uniform_int_distribution<std::size_t>(1, most)(rng));
                counter.Feed(std::string_view(body).substr(at, n));
                ref.Feed(std::string_view(body).substr(at, n));
                at += n;
                ASSERT_EQ(counter.Place(), ref.Place()) << round << " at " << at;
            }
            EXPECT_EQ(counter.Place(), whole.Place()) << round;
        }
    }
}

// A sheet's name keeps its first 256 bytes, in whatever pieces it comes; the
// next mark starts a new one.
TEST(PlaceCounter, sheetName_keptTo256Bytes) {
    const std::string body = "x\n\f\r\n" + std::string(300, 'n') + "\r\n\fNext\n";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, body.size()}) {
        PlaceCounter sheets(Unit::Sheet);
        for (std::size_t at = 0; at < 5 + 300; at += piece) {
            sheets.Feed(std::string_view(body).substr(at, std::min(piece, 5 + 300 - at)));
        }
        EXPECT_EQ(sheets.Place(), (HitPlace{Unit::Sheet, 1, std::string(256, 'n')})) << piece;
        sheets.Feed(std::string_view(body).substr(5 + 300));
        EXPECT_EQ(sheets.Place(), (HitPlace{Unit::Sheet, 2, "Next"})) << piece;
    }
}

// A body counted in two parts: the second skips the first (only its last byte
// matters) and the counts join to those of the whole, wherever the cut,
// between the CR and LF of one break too.
TEST(PlaceCounter, partsCountedApart_joinToWhole) {
    const std::string body = "a\r\nb\rc\n\n\f\r\nP2\r\n\fnot\n\f\r\nP3\r\n\r";
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        const std::string_view first = std::string_view(body).substr(0, cut);
        const std::string_view second = std::string_view(body).substr(cut);
        PlaceCounter whole(Unit::Line), a(Unit::Line), b(Unit::Line);
        whole.Feed(body);
        a.Feed(first);
        b.Skip(first.substr(first.empty() ? 0 : first.size() - 1));
        b.Feed(second);
        b.AddBreaks(a.Breaks());
        EXPECT_EQ(b.Breaks(), whole.Breaks()) << cut;
        EXPECT_EQ(b.Place(), whole.Place()) << cut;

        PlaceCounter pages(Unit::Page), pa(Unit::Page), pb(Unit::Page);
        pages.Feed(body);
        pa.Feed(first);
        pb.Skip(first);
        pb.Feed(second);
        EXPECT_EQ(pa.Place().number + pb.Place().number, pages.Place().number) << cut;
    }
    EXPECT_EQ(PlaceCounter(Unit::Line).Breaks(), 0);
}

TEST(PlaceCounter, skip_setsLineStateCountsNothing) {
    PlaceCounter lines(Unit::Line);
    lines.Skip("a\r\n\r\n\r");
    EXPECT_EQ(lines.Place(), (HitPlace{Unit::Line, 1, {}}));
    lines.Feed("\n"); // the LF of the skipped CR
    EXPECT_EQ(lines.Breaks(), 0);
    lines.Skip("\n");
    lines.Feed("\n");
    EXPECT_EQ(lines.Breaks(), 1);
    lines.AddBreaks(41);
    EXPECT_EQ(lines.Place(), (HitPlace{Unit::Line, 43, {}}));

    struct MarkCase {
        const char* skipped;
        const char* fed;
        HitPlace place;
    };
    for (const MarkCase& c : {
             MarkCase{"\f\r\nOld\r\n", "", {}}, // a skipped mark counts not
             MarkCase{"\f\r\nOld\r\n", "\f\r\nNew\r\n", {Unit::Sheet, 1, "New"}},
             MarkCase{"text\n", "\f\nNew", {Unit::Sheet, 1, "New"}},      // at a line start
             MarkCase{"text", "\f\nNew\n", {}},                           // inside a line
             MarkCase{"text\r", "\fName\r\nx", {Unit::Sheet, 1, "Name"}}, // after a CR
             MarkCase{"", "\f\nA\n", {Unit::Sheet, 1, "A"}},              // nothing skipped
         }) {
        PlaceCounter sheets(Unit::Sheet);
        sheets.Skip(c.skipped);
        sheets.Feed(c.fed);
        EXPECT_EQ(sheets.Place(), c.place) << c.skipped << "|" << c.fed;
    }
}

// A long body is read in blocks: a match across a block's end is found, and
// the lines and page marks of the bytes left behind still count.
TEST(LocateInStream, longBody_matchAcrossBlocks_placeCountsWhatWasLeftBehind) {
    for (const std::size_t block : {std::size_t{4096}, std::size_t{65536}}) {
        std::string body;
        int lines = 0;
        while (body.size() + 3 < 3 * 262144 + 1) {
            body += "ab\n";
            ++lines;
        }
        body.resize(3 * 262144 - 3); // "nee" ends the third 256 KiB block
        lines = static_cast<int>(std::count(body.begin(), body.end(), '\n'));
        body += "needle after\r\nmore";
        std::size_t at = 0;
        int reads = 0;
        const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
            ++reads;
            const std::size_t count = std::min({n, block, body.size() - at});
            std::copy_n(body.data() + at, count, buf);
            at += count;
            return static_cast<long>(count);
        };
        const std::optional<Snippet> s = LocateInStream(read, "needle", true, Unit::Line);
        ASSERT_TRUE(s) << block;
        EXPECT_EQ(s->match, "needle");
        EXPECT_EQ(s->after, " after⏎more");
        EXPECT_EQ(s->place, (HitPlace{Unit::Line, lines + 1, {}}));
        EXPECT_TRUE(s->before.ends_with("ab⏎ab⏎"));
        EXPECT_GT(reads, 3);
    }
    std::string pages;
    for (int p = 1; p <= 200; ++p) {
        pages += "\f\r\n" + std::string(3000, 'x') + "\r\n";
    }
    pages += "the word\r\n";
    const std::optional<Snippet> s =
        LocateInBody(pages, "word", false, Unit::Page, Forms::Utf8Only);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->place, (HitPlace{Unit::Page, 200, {}}));
}

TEST(MakeSnippet, cp932StartInsideTheWindow_cutsOnlyWholeCharacters) {
    // A window that begins in the middle of a double-byte character: the
    // caller's start says where characters begin.
    const std::string body = Cp("表計算の見積書");
    const std::size_t at = Cp("表計算の").size();
    const std::size_t start = Cp932CharStart(body, 0, at, 5);
    EXPECT_EQ(start, at - 4); // two whole characters back, not five bytes
    const Snippet s = MakeSnippet(body, start, at, Cp("見積").size(), Encoding::Cp932);
    EXPECT_EQ(s.before, "算の");
    EXPECT_EQ(s.match, "見積");
    EXPECT_EQ(s.after, "書");
    // A UTF-8 window cut inside a character drops the piece.
    const std::string u8 = "表計算の見積書";
    const Snippet t = MakeSnippet(u8, 1, 12, 6, Encoding::Utf8);
    EXPECT_EQ(t.before, "計算の");
    EXPECT_EQ(t.match, "見積");
}

} // namespace
} // namespace mildas::search
