// Where the folded scan says its deciding match lies: the span [at, end) of
// the match's bytes, whatever the blocks the body comes in.

#include "search/body_fold.h"
#include "support/Cp932.h"

#include "search/body_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mildas::search {
namespace {

using detail::FoldScan;
using detail::MatchForm;
using detail::MatchSpan;
using detail::Outcome;
using detail::Pos;
using mildas::test::Cp;

std::vector<const detail::FoldForm*> FoldedForms(const BodyPattern& p, Forms forms) {
    std::vector<const detail::FoldForm*> out;
    for (const detail::Needle& n : p.needles(forms)) {
        if (n.folded) {
            out.push_back(n.folded.get());
        }
    }
    return out;
}

struct Result {
    Outcome outcome = Outcome::None;
    MatchSpan span;
    bool spanBeforeAnswer = false; // Span() gave a position before the answer
};

// data fed to a FoldScan in blocks of blockSize bytes.
Result Feed(const std::vector<const detail::FoldForm*>& forms, const std::string& data,
            std::size_t blockSize) {
    FoldScan scan(forms, 0, detail::kOpen);
    Result r;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t n = std::min(blockSize, data.size() - pos);
        std::copy_n(data.data() + pos, n, scan.Space(blockSize));
        pos += n;
        if (const std::optional<Outcome> o = scan.Commit(static_cast<long>(n))) {
            r.outcome = *o;
            r.span = scan.Span();
            return r;
        }
        r.spanBeforeAnswer = r.spanBeforeAnswer || scan.Span().at != -1;
    }
}

struct SpanCase {
    const char* name;
    const char* pattern; // the search text, as UTF-8 (made code page 932 bytes)
    Matching how;
    Forms forms;
    std::string before, match, after; // the body: the match lies between before and after
    MatchForm form;                   // Either: not checked (ASCII bytes, both forms see them)
};

const std::string kLong(300, 'x'); // many blocks and buffer shifts before the match

const SpanCase kCases[] = {
    {"HiraganaInKatakanaCp932", "かたかな", Matching::Fuzzy, Forms::Both, Cp("これは"),
     Cp("カタカナ"), Cp("です。"), MatchForm::Cp932},
    {"HiraganaInKatakanaUtf8", "かたかな", Matching::Fuzzy, Forms::Both, std::string("これは"),
     std::string("カタカナ"), std::string("\nです"), MatchForm::Utf8},
    {"AsciiInFullWidthCp932", "abc", Matching::Fuzzy, Forms::Both, Cp("全角"), Cp("ＡＢＣ"),
     Cp("です"), MatchForm::Cp932},
    {"AsciiInFullWidthUtf8", "abc", Matching::Fuzzy, Forms::Both, std::string("x "),
     std::string("ＡＢＣ"), std::string(" y"), MatchForm::Utf8},
    {"FullWidthInAscii", "ＡＢＣ", Matching::Fuzzy, Forms::Both, "1 ", "abc", " 2",
     MatchForm::Either},
    // The voiced mark composed into the last symbol belongs to the match.
    {"HalfWidthMarkLastCp932", "かぎ", Matching::Fuzzy, Forms::Both, Cp("ｱ"), Cp("ｶｷﾞ"), Cp("ｱ"),
     MatchForm::Cp932},
    {"HalfWidthMarkLastUtf8", "かぎ", Matching::Fuzzy, Forms::Both, std::string("a"),
     std::string("ｶｷﾞ"), std::string("a"), MatchForm::Utf8},
    {"HalfWidthMarkFirstCp932", "がき", Matching::Fuzzy, Forms::Both, "a", Cp("ｶﾞｷ"), Cp("ｱ"),
     MatchForm::Cp932},
    {"CombiningMarkLast", "かぎ", Matching::Fuzzy, Forms::Both, std::string("あ"),
     std::string("か\u304D\u3099"), std::string("あ"), MatchForm::Utf8},
    // ゛ stays a character of its own, the last of the match.
    {"FullWidthMarkLast", "か゛", Matching::Fuzzy, Forms::Both, "a", Cp("カ゛"), "b",
     MatchForm::Cp932},
    {"MarkAtEndOfBody", "かぎ", Matching::Fuzzy, Forms::Both, "a", Cp("ｶｷﾞ"), "", MatchForm::Cp932},
    // A character folded to several symbols: the match starts or ends inside
    // its symbols, the span holds the whole character.
    {"EndsInsideOneCharacter", "(株", Matching::Fuzzy, Forms::Both, "x", Cp("㈱"), "y",
     MatchForm::Cp932},
    {"StartsInsideOneCharacter", "株)", Matching::Fuzzy, Forms::Both, Cp("あ"), Cp("㈱"), Cp("い"),
     MatchForm::Cp932},
    // White space between CJK characters lies inside the match.
    {"SpaceBetweenCjkCp932", "日本語", Matching::Fuzzy, Forms::Both, Cp("の"), Cp("日本　 \r\n語"),
     Cp("を"), MatchForm::Cp932},
    {"SpaceBetweenCjkUtf8", "日本語", Matching::Fuzzy, Forms::Both, std::string("の"),
     std::string("日 本\n\n語"), std::string("を"), MatchForm::Utf8},
    {"SpaceInsideSearchText", "日本 x", Matching::Fuzzy, Forms::Both, Cp("語"), Cp("日本 x"), "y",
     MatchForm::Cp932},
    {"LongBeforeCp932", "かたかな", Matching::Fuzzy, Forms::Both, kLong, Cp("カタカナ"), kLong,
     MatchForm::Cp932},
    {"LongBeforeUtf8", "かたかな", Matching::Fuzzy, Forms::Both, kLong, std::string("ｶﾀｶﾅ"), kLong,
     MatchForm::Utf8},
    // Of two matches, the first.
    {"TwoMatches", "かな", Matching::Fuzzy, Forms::Both, Cp("あ"), Cp("カナ"), Cp("いかな"),
     MatchForm::Cp932},
    {"TwoMatchesUtf8", "かな", Matching::Fuzzy, Forms::Both, std::string("あ"), std::string("かな"),
     std::string("カナかな"), MatchForm::Utf8},
    // A UTF-8 match waits for the end of its run, which goes on for many
    // blocks after it.
    {"PendingOnOpenRun", "かたかな", Matching::Fuzzy, Forms::Utf8Only, std::string("これは"),
     std::string("カタカナ"), std::string("ですよ、ほんとうにそうです。") + "\n", MatchForm::Utf8},
    {"PendingUntilEndOfBody", "かたかな", Matching::Fuzzy, Forms::Both, "x",
     std::string("カタカナ"), std::string("です"), MatchForm::Utf8},
    // The last symbol held when a broken run begins after it.
    {"BrokenRunAfterMatch", "ab", Matching::Fuzzy, Forms::Utf8Only, "xx", "ab", "\xFF\xFEy",
     MatchForm::Utf8},
    // The UTF-8 form of a character code page 932 shares between two code
    // points (81 60: U+FF5E and U+301C).
    {"SharedCharacter", "10～20円", Matching::Exact, Forms::Both, std::string("価格は"),
     std::string("10〜20円"), std::string("です"), MatchForm::Utf8},
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class FoldSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(FoldSpan, IsTheDecidingMatch) {
    const SpanCase& c = GetParam();
    const BodyPattern pattern(Cp(c.pattern), false, c.how);
    const auto forms = FoldedForms(pattern, c.forms);
    ASSERT_FALSE(forms.empty());
    const std::string body = c.before + c.match + c.after;
    const Pos at = static_cast<Pos>(c.before.size());
    const Pos end = at + static_cast<Pos>(c.match.size());
    for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{7}, body.size()}) {
        SCOPED_TRACE(block);
        const Result r = Feed(forms, body, block);
        ASSERT_EQ(r.outcome, Outcome::Match);
        EXPECT_FALSE(r.spanBeforeAnswer);
        EXPECT_EQ(r.span.at, at);
        EXPECT_EQ(r.span.end, end);
        if (c.form != MatchForm::Either) {
            EXPECT_EQ(r.span.form, c.form);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldSpan, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// No span without a match: none in the body, or a 0x1A before it.
TEST(FoldSpanNoMatch, AtIsUnknown) {
    const BodyPattern pattern(Cp("かたかな"), false, Matching::Fuzzy);
    const auto forms = FoldedForms(pattern, Forms::Both);
    for (const std::string& body :
         {Cp("カタカタ") + std::string("かたかた"), Cp("あ\x1Aカタカナ"), std::string("abc")}) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, body.size()}) {
            const Result r = Feed(forms, body, block);
            EXPECT_NE(r.outcome, Outcome::Match);
            EXPECT_EQ(r.span.at, -1);
        }
    }
}

// A match that waits on an open run is confirmed by the end another scan
// found: the span is the match's own, not where the input ends.
TEST(FoldSpanEndAt, PendingMatchKeepsItsSpan) {
    const BodyPattern pattern(Cp("かたかな"), false, Matching::Fuzzy);
    const auto forms = FoldedForms(pattern, Forms::Utf8Only);
    const std::string before = std::string("これは"), match = std::string("カタカナ");
    const std::string body = before + match + std::string("ですね");
    FoldScan scan(forms, 0, detail::kOpen);
    std::copy(body.begin(), body.end(), scan.Space(body.size()));
    ASSERT_FALSE(scan.Commit(static_cast<long>(body.size())).has_value());
    EXPECT_EQ(scan.Span().at, -1);
    const Pos end = static_cast<Pos>(before.size() + match.size());
    ASSERT_EQ(scan.EndAt(end + 3), Outcome::Match);
    EXPECT_EQ(scan.Span().at, static_cast<Pos>(before.size()));
    EXPECT_EQ(scan.Span().end, end);
    EXPECT_EQ(scan.Span().form, MatchForm::Utf8);
}

} // namespace
} // namespace mildas::search
