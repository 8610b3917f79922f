// あいまい検索 (fuzzy matching) and the code points code page 932 shares:
// the folding table against ICU and the codec, and a table of pairs through
// the body scan, the extracted-text scan, the field test and the reference
// model.

#include "search/fold.h"
#include "support/Cp932.h"

#include "platform/text.h"
#include "search/body_search.h"
#include "search/reference_body.h"

#include <gtest/gtest.h>

#include <unicode/unorm2.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::search {
namespace {

using detail::kBlockSize;

using mildas::test::Cp;

std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

bool Scan(std::string_view data, const BodyPattern& pattern, std::size_t blockSize, Forms forms) {
    std::size_t pos = 0;
    const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
        const std::size_t k = std::min(n, data.size() - pos);
        std::copy_n(data.data() + pos, k, buf);
        pos += k;
        return static_cast<long>(k);
    };
    return detail::ScanStream(read, pattern, blockSize, forms);
}

// Every code point of the BMP that code page 932 writes with the bytes of
// another (its codec's round trip): the seven pairs the UTF-8 form takes as
// one, and the ASCII ones (¥ as \, ‾ as ~) that stay apart.
TEST(Shared932, ListIsTheCodecsRoundTrip) {
    std::map<std::string, std::vector<char32_t>> byBytes;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (const auto b = text::FromUtf8Exact(Utf8Of(c))) {
            byBytes[*b].push_back(c);
        }
    }
    std::vector<std::pair<char32_t, char32_t>> shared, ascii;
    for (const auto& [bytes, cps] : byBytes) {
        if (cps.size() < 2) {
            continue;
        }
        ASSERT_EQ(cps.size(), 2u) << "more than two code points share bytes";
        (static_cast<unsigned char>(bytes[0]) < 0x80 ? ascii : shared).emplace_back(cps[0], cps[1]);
        if (static_cast<unsigned char>(bytes[0]) >= 0x80) {
            EXPECT_EQ(fold::Canonical932(cps[0]), fold::Canonical932(cps[1]))
                << std::hex << unsigned(cps[0]) << " " << unsigned(cps[1]);
        }
    }
    EXPECT_EQ(shared.size(), std::size(fold::kShared932));
    for (const fold::Shared932& s : fold::kShared932) {
        EXPECT_EQ(text::FromUtf8Exact(Utf8Of(s.code)), text::FromUtf8Exact(Utf8Of(s.canonical)));
        EXPECT_NE(s.code, s.canonical);
    }
    // ¥ is written as \ and ‾ as ~, but ASCII stays itself.
    EXPECT_EQ(ascii, (std::vector<std::pair<char32_t, char32_t>>{{0x5C, 0xA5}, {0x7E, 0x203E}}));
    for (const auto& [a, b] : ascii) {
        EXPECT_EQ(fold::Canonical932(a), a);
        EXPECT_EQ(fold::Canonical932(b), b);
    }
    // Nothing else is folded by Canonical932.
    int folded = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        folded += fold::Canonical932(c) != c ? 1 : 0;
    }
    EXPECT_EQ(folded, 7);
}

// The engine's table (fold_table.inc, made by fold_table_gen) against NFKC
// from ICU applied one code point at a time by the reference model, over
// every code point it folds and every code page 932 character; and its
// compositions against ICU's. After an ICU upgrade, run fold_table_gen.
TEST(FoldTable, AgreesWithIcu) {
    const fold::Table& t = fold::Table::Get();
    const std::set<char32_t> domain(t.Domain().begin(), t.Domain().end());
    EXPECT_EQ(domain, reference::FoldedCodePoints());
    for (const char32_t c : t.Domain()) {
        char32_t one = 0;
        const std::u32string_view got = t.Of(c, one);
        EXPECT_EQ(std::u32string(got), reference::FoldCodePoint(c)) << std::hex << unsigned(c);
    }
    for (unsigned code = 0; code < 0x10000; ++code) {
        if (code >= 0x100 && (!fold::IsLead(static_cast<unsigned char>(code >> 8)) ||
                              !fold::IsTrailByte(static_cast<unsigned char>(code & 0xFF)))) {
            continue;
        }
        std::string bytes;
        if (code >= 0x100) {
            bytes += static_cast<char>(code >> 8);
        }
        bytes += static_cast<char>(code & 0xFF);
        const char32_t c = code < 0x80 ? code : reference::Decode932(bytes);
        const std::u32string want =
            c == reference::kNothing || (code >= 0x80 && code < 0x100 && fold::IsLead(code))
                ? std::u32string()
                : reference::FoldCodePoint(c);
        EXPECT_EQ(std::u32string(t.Cp932(code)), want) << std::hex << code;
    }
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    for (char32_t b = 0x3000; b <= 0x30FF; ++b) {
        for (const char32_t m : {char32_t{0x3099}, char32_t{0x309A}}) {
            const UChar32 want =
                unorm2_composePair(nfc, static_cast<UChar32>(b), static_cast<UChar32>(m));
            EXPECT_EQ(unsigned(t.Compose(b, m)), want < 0 ? 0u : static_cast<unsigned>(want))
                << std::hex << unsigned(b);
        }
    }
    // Spot checks of what the folding is for.
    const auto fold1 = [&](char32_t c) {
        char32_t one = 0;
        return std::u32string(t.Of(c, one));
    };
    EXPECT_EQ(fold1(U'Ａ'), U"A");
    EXPECT_EQ(fold1(U'ｶ'), U"カ");
    EXPECT_EQ(fold1(U'ぁ'), U"ァ");
    EXPECT_EQ(fold1(U'㈱'), U"(株)");
    EXPECT_EQ(fold1(U'～'), U"〜"); // not ~
    EXPECT_EQ(fold1(U'－'), U"−");  // not -
    EXPECT_EQ(fold1(U'゛'), U"゛"); // not a space and a combining mark
    EXPECT_EQ(fold1(U'ｰ'), U"ー");
    EXPECT_EQ(fold1(U'　'), U" ");
}

struct Pair {
    std::string search, document; // UTF-8
    bool expected;
    bool matchCase = false;
};

// The named pairs: width, kana, voiced marks, the prolonged sound mark, the
// ASCII traps, compatibility characters, line ends and white space.
std::vector<Pair> NamedPairs() {
    return {
        // Full-width and half-width forms.
        {"ABC", "ＡＢＣ", true},
        {"ＡＢＣ", "ABC", true},
        {"abc", "ＡＢＣ", true},
        {"ABC", "ａｂｃ", false, true},
        {"ABC", "ＡＢＣ", true, true},
        {"１２３", "123", true},
        {"mildas.ini", "ＭＩＬＤＡＳ．ＩＮＩ", true},
        {"Ｌｉｎｕｘ版", "Linux版", true},
        {"ファイル", "ﾌｧｲﾙ", true},
        {"ｶﾞｲﾄﾞ", "ガイド", true},
        {"パソコン", "ﾊﾟｿｺﾝ", true},
        {"コピー", "ｺﾋﾟｰ", true},
        {"データ", "ﾃﾞｰﾀ", true},
        {"ヴァイオリン", "ｳﾞｧｲｵﾘﾝ", true},
        {"ﾎﾟｲﾝﾄ", "ぽいんと", true},
        {"「注意」", "｢注意｣", true},
        // Hiragana and katakana.
        {"ふぁいる", "ファイル", true},
        {"ファイル", "ふぁいる", true},
        {"ヴ", "ゔ", true}, // ゔ only in UTF-8 text
        {"ゝ", "ヽ", true},
        {"ゞ", "ヾ", true},
        {"ファイルを開く", "ふぁいるをひらく", false},
        // Voiced marks are never dropped.
        {"カ", "ガ", false},
        {"ガ", "カ", false},
        {"ハ", "パ", false},
        {"ハ", "バ", false},
        {"パ", "バ", false},
        {"ｶ", "ガ", false},
        {"ガ", "ｶ", false},
        {"か", "が", false},
        {"ﾊ", "パ", false},
        {"パ", "ﾊ", false},
        {"ウ", "ヴ", false},
        {"ｳ", "ｳﾞ", false},
        {"カ゛", "ガ", false},
        // The prolonged sound mark stays itself.
        {"ー", "ｰ", true},
        {"コーヒー", "ｺｰﾋｰ", true},
        {"ー", "-", false},
        {"ー", "－", false},
        {"ー", "〜", false},
        {"-", "ー", false},
        {"ー", "―", false},
        // 〜 and − are not ~ and -.
        {"〜", "~", false},
        {"~", "〜", false},
        {"〜", "～", true},
        {"１０〜２０", "10~20", false},
        {"１０〜２０", "10～20", true},
        {"−", "-", false},
        {"A−B", "A-B", false},
        {"－", "−", true},
        {"—", "―", true},
        {"‖", "∥", true},
        // Compatibility characters.
        {"㈱", "(株)", true},
        {"㈱", "（株）", true},
        {"(株)", "㈱", true},
        {"株式会社", "㈱", false},
        {"①", "1", true},
        {"1", "①", true},
        {"㍉", "ミリ", true},
        {"ミリ", "㍉", true},
        {"Ⅳ", "IV", true},
        {"№", "No", true},
        {"℡", "TEL", true},
        {"㎏", "kg", true},
        {"㍻", "平成", true},
        // Line ends and white space between two CJK characters.
        {"検索", "検\r\n索", true},
        {"検索", "検 索", true},
        {"検索", "検　索", true},
        {"検索", "検\n \n  索", true},
        {"検索", "検\t索", true},
        {"です。また", "です。\r\nまた", true},
        {"全角カナ", "全角\r\n　カナ", true},
        {"検 索", "検索", true},
        {" 検索 ", "検索", true},
        {"ABC", "AB C", false},
        {"ABC", "AB\r\nC", false},
        {"A検", "A 検", false},
        {"検A", "検 A", false},
        {"A B", "A B", true},
        {"A B", "A  B", false},
        {"検索", "検-索", false},
    };
}

// Pairs made from rows of characters: each full-width letter and digit with
// its ASCII form, each half-width katakana with its full-width katakana and
// hiragana, each voiced kana against its unvoiced one.
std::vector<Pair> GeneratedPairs() {
    std::vector<Pair> out;
    const std::string ascii = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const char a : ascii) {
        const std::string wide = Utf8Of(0xFF00 + static_cast<char32_t>(a) - 0x20);
        out.push_back({std::string(1, a), "x" + wide + "y", true});
        out.push_back({wide, std::string("x") + a + "y", true});
    }
    const std::u32string half = U"ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ";
    const std::u32string kata = U"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナ"
                                U"ニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
    const std::u32string hira = U"をぁぃぅぇぉゃゅょっーあいうえおかきくけこさしすせそたちつてとな"
                                U"にぬねのはひふへほまみむめもやゆよらりるれろわん";
    for (std::size_t i = 0; i < half.size(); ++i) {
        out.push_back({Utf8Of(half[i]), "漢" + Utf8Of(kata[i]) + "字", true});
        out.push_back({Utf8Of(kata[i]), "漢" + Utf8Of(half[i]) + "字", true});
        if (hira[i] != kata[i]) {
            out.push_back({Utf8Of(hira[i]), "漢" + Utf8Of(half[i]) + "字", true});
        }
    }
    const std::u32string plain = U"カキクケコサシスセソタチツテトハヒフヘホハヒフヘホ";
    const std::u32string voiced = U"ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ";
    const std::u32string halfBase = U"ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎﾊﾋﾌﾍﾎ";
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const std::string mark = i < 20 ? "ﾞ" : "ﾟ";
        out.push_back({Utf8Of(plain[i]), Utf8Of(voiced[i]), false});
        out.push_back({Utf8Of(voiced[i]), Utf8Of(plain[i]), false});
        out.push_back({Utf8Of(voiced[i]), Utf8Of(halfBase[i]) + mark, true});
        out.push_back({Utf8Of(halfBase[i]) + mark, Utf8Of(voiced[i]), true});
        out.push_back({Utf8Of(halfBase[i]), Utf8Of(voiced[i]), false});
    }
    return out;
}

// Each pair through every way a text is searched: the body scan over the
// document in code page 932 and in UTF-8 at several block sizes, the scan of
// extracted text (UTF-8, the UTF-8 form only), the field test; and the
// reference model, which folds with ICU.
void ExpectPairs(const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
        const std::string search = Cp(p.search);
        const BodyPattern pattern(search, p.matchCase, Matching::Fuzzy);
        const std::string utf8 = "\r\n" + p.document + "\r\n";
        const auto cp932 = text::FromUtf8Exact(utf8);
        const std::string what = p.search + " / " + p.document;
        for (const std::size_t bs : {std::size_t{1}, std::size_t{5}, kBlockSize}) {
            EXPECT_EQ(Scan(utf8, pattern, bs, Forms::Both), p.expected) << what << ", UTF-8 " << bs;
            if (cp932) {
                EXPECT_EQ(Scan(*cp932, pattern, bs, Forms::Both), p.expected)
                    << what << ", code page 932 " << bs;
            }
        }
        EXPECT_EQ(Scan(utf8, pattern, kBlockSize, Forms::Utf8Only), p.expected)
            << what << ", extracted text";
        EXPECT_EQ(reference::ReferenceFuzzy(utf8, search, p.matchCase, false), p.expected)
            << what << ", reference";
        if (cp932) {
            const fold::TextPattern field(search, p.matchCase);
            EXPECT_EQ(field.Matches(*cp932), p.expected) << what << ", field";
            EXPECT_EQ(reference::ReferenceFuzzyText(*cp932, search, p.matchCase), p.expected)
                << what << ", reference field";
            EXPECT_EQ(reference::ReferenceFuzzy(*cp932, search, p.matchCase, false), p.expected)
                << what << ", reference code page 932";
        }
    }
}

TEST(FuzzyMatching, NamedPairs) {
    ExpectPairs(NamedPairs());
}

TEST(FuzzyMatching, GeneratedPairs) {
    const std::vector<Pair> pairs = GeneratedPairs();
    EXPECT_GE(pairs.size() + NamedPairs().size(), 200u);
    ExpectPairs(pairs);
}

// UTF-8 text may hold kana with a combining voiced mark (as macOS writes
// file names): it composes like a half-width one.
TEST(FuzzyMatching, CombiningMarksInUtf8) {
    const std::string decomposed = "x\xE3\x82\xAB\xE3\x82\x99y"; // カ U+3099
    EXPECT_TRUE(Scan(decomposed, BodyPattern(Cp("ガ"), false, Matching::Fuzzy), 1, Forms::Both));
    EXPECT_FALSE(Scan(decomposed, BodyPattern(Cp("カy"), false, Matching::Fuzzy), 1, Forms::Both));
    EXPECT_TRUE(reference::ReferenceFuzzy(decomposed, Cp("ガ"), false, false));
}

// With the option off the byte rules hold exactly: folding finds nothing
// more, and the shared code points are found as always.
TEST(FuzzyMatching, OffKeepsTheByteRules) {
    const Pair pairs[] = {
        {"ｶﾞ", "ガ", false},         {"ABC", "ＡＢＣ", false},
        {"検索", "検\r\n索", false}, {"ふぁいる", "ファイル", false},
        {"㈱", "(株)", false},       {"〜", "～", true},
        {"カ", "ガ", false},         {"ABC", "abc", true},
    };
    for (const Pair& p : pairs) {
        const std::string utf8 = p.document + "\r\n";
        const BodyPattern pattern(Cp(p.search), false, Matching::Exact);
        EXPECT_EQ(Scan(utf8, pattern, kBlockSize, Forms::Both), p.expected) << p.search;
        EXPECT_EQ(reference::ReferenceBody(utf8, Cp(p.search), false), p.expected) << p.search;
    }
}

// A search text of white space only, or one that is no code page 932 text,
// keeps the byte rules even with the option on.
TEST(FuzzyMatching, WhiteSpaceOnlyAndBrokenTextUseTheByteRules) {
    const std::string spaces = "  ";
    EXPECT_TRUE(Scan("a  b", BodyPattern(spaces, false, Matching::Fuzzy), 1, Forms::Both));
    EXPECT_FALSE(Scan("a b", BodyPattern(spaces, false, Matching::Fuzzy), 1, Forms::Both));
    EXPECT_TRUE(fold::TextPattern(spaces, false).Matches("a  b"));
    EXPECT_FALSE(fold::TextPattern(spaces, false).Matches("a b"));
    const std::string lone = "\x81";
    EXPECT_TRUE(Scan("x\x81y", BodyPattern(lone, false, Matching::Fuzzy), 1, Forms::Both));
    EXPECT_TRUE(reference::ReferenceFuzzy("x\x81y", lone, false, false));
    EXPECT_FALSE(BodyPattern("", false, Matching::Fuzzy).CanMatch());
    EXPECT_FALSE(BodyPattern("a\rb", false, Matching::Fuzzy).CanMatch());
}

} // namespace
} // namespace mildas::search
