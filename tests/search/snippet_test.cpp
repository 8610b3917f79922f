// Where a body hit lies and the text shown around it: character boundaries
// in both encodings, line breaks as ⏎, the cut at 40 characters, and the
// places counted from line breaks and page marks.

#include "platform/text.h"
#include "search/snippet.h"
#include "support/Cp932.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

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
