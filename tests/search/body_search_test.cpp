#include "search/body_search.h"
#include "support/Cp932.h"

#include "platform/text.h"
#include "search/reference_body.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mildas::search {
namespace {

using detail::kBlockSize;
using detail::ScanStream;
using reference::ReferenceBody;

using mildas::test::Cp;

// The engine over bytes in memory, read in blocks of blockSize.
bool Engine(std::string_view data, std::string_view pattern, bool matchCase,
            std::size_t blockSize) {
    std::size_t pos = 0;
    const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
        const std::size_t k = std::min(n, data.size() - pos);
        std::copy_n(data.data() + pos, k, buf);
        pos += k;
        return static_cast<long>(k);
    };
    return ScanStream(read, BodyPattern(pattern, matchCase), blockSize);
}

constexpr std::size_t kBlockSizes[] = {1, 3, 7, 64, kBlockSize};

TEST(MatchText, BytesAndCodePage932Case) {
    struct Case {
        std::string text, pattern;
        bool matchCase, expected;
    };
    const Case cases[] = {
        {"abc", "", true, false},
        {"", "", false, false},
        {"Hello World", "o W", true, true},
        {"Hello World", "WORLD", true, false},
        {"Hello World", "WORLD", false, true},
        {std::string("a\0b", 3), std::string("\0b", 2), true, true},
        // A match may start on a trail byte.
        {"\x82\xA0\x82\xA2", "\xA0\x82", true, true},
        // 'A' as a trail byte is not lowered, in the text nor in the pattern.
        {"\x83"
         "A",
         "a", false, false},
        {"\x83"
         "A",
         "A", true, true},
        {"\x83"
         "A",
         "\x83"
         "a",
         false, false},
        {"\x83"
         "A",
         "\x83"
         "A",
         false, true},
        // Here 'A' is no trail byte, so it is lowered and the pattern's is not.
        {"\x81\x83"
         "A",
         "\x83"
         "A",
         false, false},
        {"\x81\x83"
         "A",
         "\x83"
         "A",
         true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchText(c.text, c.pattern, c.matchCase), c.expected)
            << "text '" << c.text << "' pattern '" << c.pattern << "' case " << c.matchCase;
    }
}

// A named body with a search text and the expected answer, checked against
// the engine at every block size and against the reference model.
struct BodyCase {
    const char* name;
    std::string data, pattern;
    bool matchCase, expected;
};

template <std::size_t N> void ExpectBodyCases(const BodyCase (&cases)[N]) {
    for (const BodyCase& c : cases) {
        for (const std::size_t bs : kBlockSizes) {
            EXPECT_EQ(Engine(c.data, c.pattern, c.matchCase, bs), c.expected)
                << c.name << ", block size " << bs;
        }
        EXPECT_EQ(ReferenceBody(c.data, c.pattern, c.matchCase), c.expected) << c.name;
    }
}

TEST(BodySearch, NamedLineCases) {
    using Case = BodyCase;
    const std::string a81 = "\x81";
    const Case cases[] = {
        {"needle across CR LF", "ab\r\ncd", "b\r\nc", true, false},
        {"needle across CR", "ab\rcd", "b\rc", true, false},
        {"needle with lone LF", "ab\ncd", "b\nc", true, true},
        {"LF-first after CR", "x\r\ny", "\ny", true, false},
        {"LF-first after lone LF", "x\n\ny", "\ny", true, true},
        {"LF-first at start", "\ny", "\ny", true, true},
        {"LF-first after CR LF", "x\r\n\ny", "\ny", true, true},
        {"LF-first after CR, no case", "x\r\nY", "\ny", false, false},
        {"match after 0x1A",
         "abc\x1A"
         "def",
         "def", true, false},
        {"match before 0x1A",
         "abcd\x1A"
         "ef",
         "bcd", true, true},
        {"match cut by 0x1A",
         "abc\x1A"
         "def",
         "c\x1A"
         "d",
         true, false},
        {"last line without CR", "ab\r\ncd", "cd", true, true},
        {"empty pattern", "abc", "", true, false},
        {"mixed case", "Se\r\nHeLLo", "hello", false, true},
        {"mixed case, case on", "Se\r\nHeLLo", "hello", true, false},
        {"lead at end of line, then A", a81 + "\rA", "a", false, true},
        {"lead at end of line, CR LF, then A", a81 + "\r\nA", "a", false, true},
        {"lead then lone LF makes a character", a81 + "\nA", "a", false, true},
        {"trail A is lowered by the UTF-8 form only", a81 + "A", "a", false, true},
        {"two leads, A is no trail", a81 + a81 + "A", "a", false, true},
        {"UTF-8 form", "x\xC3\xB7y", "\x81\x80", true, true},
        {"UTF-8 form after a UTF-8 lead byte", "\xC3\xC3\xB7", "\x81\x80", true, false},
        {"UTF-8 form before a continuation byte", "\xC3\xB7\xB7", "\x81\x80", false, false},
        {"UTF-8 form at the end of the input", "x\xC3\xB7", "\x81\x80", false, true},
        {"UTF-8 form inside a broken run", "\xB7\xC3\xB7", "\x81\x80", false, false},
        {"zero bytes are ordinary", std::string("a\0b\r", 4), std::string("\0b", 2), true, true},
    };
    ExpectBodyCases(cases);
}

// The UTF-8 form must not be found inside code page 932 text, and ignoring
// case must never find less than matching case.
TEST(BodySearch, Utf8FormFaults) {
    using Case = BodyCase;
    const Case cases[] = {
        // 「るこ」 is 82 E9 82 B1, and E9 82 B1 is 邱 in UTF-8.
        {"CP932 text holds the UTF-8 bytes of a kanji", Cp("この関数を用いるこ") + "\r\n", Cp("邱"),
         true, false},
        {"the same, case ignored", Cp("この関数を用いるこ") + "\r\n", Cp("邱"), false, false},
        {"CP932 text holds the UTF-8 bytes of 瑤",
         "\x93\xfc\x8c\xfb\x82\xcd\x82\xb1\x82\xbf\x82\xe7\x91\xa4\r\n", Cp("瑤"), true, false},
        {"the UTF-8 form is found in UTF-8 text", "この関数を用いるこ\r\n", Cp("関数"), true, true},
        {"the UTF-8 form at the end of the file", "この関数", Cp("関数"), true, true},
        {"ASCII after a UTF-8 character ending in 0x81, case ignored", "対応OS、Linux\r\n", "LINUX",
         false, true},
        {"the same, case on", "対応OS、Linux\r\n", "Linux", true, true},
        {"mixed text after 0x81, case ignored", "対応、Linux版\r\n", Cp("LINUX版"), false, true},
        {"a letter after a lead byte is lowered by the UTF-8 form", "x\x81Ly", "l", false, true},
        {"a trail letter is not lowered by the CP932 form",
         "x\x83"
         "Ay",
         "\x83"
         "a",
         false, false},
    };
    ExpectBodyCases(cases);
}

// A code page 932 needle whose bytes are the last two bytes of a UTF-8
// character (or the first two) is not found inside UTF-8 text; the same
// bytes in code page 932 text, even where a short run of it happens to be
// well-formed UTF-8, are.
TEST(BodySearch, Cp932FormNotInsideUtf8Characters) {
    using Case = BodyCase;
    const std::string longUtf8 = std::string(3000, 'x') + [] {
        std::string s;
        for (int i = 0; i < 700; ++i) {
            s += "て";
        }
        return s;
    }();
    const Case cases[] = {
        // ※ 81 A6 in て E3 81 A6, い 82 A2 in ア E3 82 A2, ％ 81 93 in こ E3 81 93.
        {"※ in て", "それについて\r\n", Cp("※"), true, false},
        {"い in ア", "アイコンを押す\r\n", Cp("い"), false, false},
        {"％ in こ", "ここで\r\n", Cp("％"), true, false},
        {"※ in code page 932 text", Cp("注意※印") + "\r\n", Cp("※"), true, true},
        {"い in code page 932 text", Cp("アイコンをいじる") + "\r\n", Cp("い"), false, true},
        {"％ in code page 932 text", Cp("１０％です"), Cp("％"), true, true},
        // 蜿 E5 8F is the start of 取 E5 8F 96: the byte after the match continues it.
        {"蜿 at the start of 取", "取得する\n", Cp("蜿"), true, false},
        {"蜿 in code page 932 text", Cp("蜿蜒") + "\n", Cp("蜿"), true, true},
        // Code page 932 runs that are well-formed UTF-8 of too few wide characters.
        {"閾値: E8 87 92 is one UTF-8 character", Cp("閾値を") + "\n", Cp("値"), true, true},
        {"half-width katakana that decode as two-byte characters", Cp("ﾛｸﾞｲﾝ機能") + "\n",
         Cp("ｸﾞｲﾝ"), true, true},
        {"ﾃ、: C3 81 is one UTF-8 character", Cp("ﾃ、") + "x", Cp("、"), true, true},
        {"one UTF-8 character alone is not yet UTF-8 text", "Aて B", Cp("※"), true, true},
        {"a broken run is no UTF-8 text", "それについて\x82\r\n", Cp("※"), true, true},
        {"a run cut short is no UTF-8 text", "それについて\xE3\x81", Cp("※"), true, true},
        {"a long run of UTF-8 text", longUtf8 + "\r\n", Cp("※"), true, false},
        {"a long run broken at its end", longUtf8 + "\xA6", Cp("※"), true, true},
        {"a long run cut by the end of the body", longUtf8 + "\xE3", Cp("※"), true, true},
        {"a long run ended by 0x1A", longUtf8 + "\x1A\x82", Cp("※"), true, false},
        // Bytes that are whole UTF-8 characters still match: 縺ｦ is E3 81 A6.
        {"whole UTF-8 characters", "それについて\r\n", Cp("縺ｦ"), true, true},
    };
    ExpectBodyCases(cases);
}

// A character that code page 932 writes for two code points is found in
// UTF-8 text as either; ASCII ~ and - stay themselves.
TEST(BodySearch, SharedCodePointsFoundAsEither) {
    using Case = BodyCase;
    // 〜 U+301C and ～ U+FF5E (81 60), − U+2212 and － U+FF0D (81 7C), — U+2014
    // and ― U+2015 (81 5C), ‖ U+2016 and ∥ U+2225 (81 61), ¢ U+00A2 and ￠
    // U+FFE0 (81 91), £ U+00A3 and ￡ U+FFE1 (81 92), ¬ U+00AC and ￢ U+FFE2 (81 CA).
    const char* pairs[][2] = {{"〜", "～"}, {"−", "－"}, {"—", "―"}, {"‖", "∥"},
                              {"¢", "￠"},  {"£", "￡"}, {"¬", "￢"}};
    std::vector<Case> cases;
    for (const auto& pair : pairs) {
        ASSERT_EQ(Cp(pair[0]), Cp(pair[1]));
        for (const char* written : pair) {
            const std::string doc = std::string("価格は10") + written + "20円\r\n";
            for (const char* typed : pair) {
                cases.push_back({"shared", doc, Cp(std::string("10") + typed + "20"), true, true});
                cases.push_back({"shared, case ignored", doc, Cp(std::string("価格は10") + typed),
                                 false, true});
            }
        }
    }
    const Case more[] = {
        {"several shared characters in one text", "A〜B—C－D\r\n", Cp("A～B―C−D"), true, true},
        {"ASCII letters around them, case ignored", "Abc〜Def", Cp("aBC～dEF"), false, true},
        {"a shared character across a line end", "10〜\r\n20", Cp("〜\r\n2"), true, false},
        {"LF-first after CR", "x\r\n\n〜", Cp("\n〜"), true, true},
        {"LF-first right after CR", "x\r\n〜", Cp("\n〜"), true, false},
        {"in a broken run", "\x80〜", Cp("〜"), true, false},
        {"~ is not 〜", "10~20\r\n", Cp("10〜20"), true, false},
        {"- is not −", "A-B\r\n", Cp("A−B"), true, false},
        {"〜 is not ~", "10〜20\r\n", "10~20", true, false},
        {"− is not -", "A−B\r\n", "A-B", true, false},
        {"in code page 932 text", Cp("価格は10〜20円"), Cp("10～20"), true, true},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    for (const Case& c : cases) {
        for (const std::size_t bs : kBlockSizes) {
            EXPECT_EQ(Engine(c.data, c.pattern, c.matchCase, bs), c.expected)
                << c.name << " " << text::ToUtf8(c.pattern) << " in " << c.data << ", block " << bs;
        }
        EXPECT_EQ(ReferenceBody(c.data, c.pattern, c.matchCase), c.expected)
            << c.name << " " << text::ToUtf8(c.pattern);
    }
    // Extracted text is searched with the UTF-8 form only.
    test::TempDir dir;
    for (const auto& pair : pairs) {
        for (const char* written : pair) {
            const std::string path = dir.file("extracted");
            test::WriteBytes(path, std::string("見出し\n10") + written + "20\n");
            for (const char* typed : pair) {
                EXPECT_TRUE(SearchBodyFile(
                    path, BodyPattern(Cp(std::string("10") + typed + "20"), true), Forms::Utf8Only))
                    << written << " typed as " << typed;
            }
            EXPECT_FALSE(SearchBodyFile(path, BodyPattern("10~20", true), Forms::Utf8Only));
            EXPECT_FALSE(SearchBodyFile(path, BodyPattern("10-20", true), Forms::Utf8Only));
        }
    }
}

// Japanese text in both encodings with every kind of line end, against the
// decoding model, over needles that include the endings of code page 932
// text whose bytes spell a UTF-8 kanji.
TEST(BodySearch, AgreesWithDecodingReferenceOnJapaneseText) {
    const std::vector<std::string> phrases = {
        "この関数を用いるこ", "入口はこちら側",     "値を返すが)",     "しばらく待つ",
        "対応OS、Linux",      "Ｌｉｎｕｘ版の説明", "ファイルを開く",  "設定は MILDAS.INI に",
        "半角ｶﾀｶﾅも",         "表示（ひょうじ）",   "戻り値は0です。", "UTF-8 の本文"};
    const std::vector<std::string> needles = {
        "邱",    "邪",         "炭",         "肪",         "炸",     "擾",       "瑤",
        "関数",  "こちら",     "るが)",      "らく",       "LINUX",  "linux",    "Linux",
        "OS、L", "ｌｉｎｕｘ", "ｶﾀ",         "mildas.ini", "INI に", "です。\n", "版",
        "0",     "す",         "説明\nファ", "値"};
    const std::vector<std::string> lineEnds = {"\r\n", "\n", "\r", ""};
    std::mt19937 rng(1311);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    // Every needle exists as code page 932 text.
    std::vector<std::string> cp932Needles;
    for (const std::string& n : needles) {
        cp932Needles.push_back(Cp(n));
    }
    constexpr std::size_t kSmallBlocks[] = {1, 2, 3, 4, 5, 6, 7, 8, 64};
    int found = 0, total = 0;
    for (int fileNo = 0; fileNo < 48; ++fileNo) {
        const bool utf8 = fileNo % 2 == 0;
        std::string data;
        for (std::size_t line = 0, lines = 1 + pick(6); line < lines; ++line) {
            const std::string& phrase = phrases[pick(phrases.size())];
            data += utf8 ? phrase : Cp(phrase);
            data += lineEnds[pick(lineEnds.size())];
        }
        if (fileNo % 5 == 4) {
            data.insert(pick(data.size() + 1), 1, '\x1A');
        }
        if (fileNo % 7 == 6) {
            data += Cp(phrases[pick(phrases.size())]); // both encodings in one file
        }
        for (const std::string& needle : cp932Needles) {
            for (const bool matchCase : {true, false}) {
                const bool expected = ReferenceBody(data, needle, matchCase);
                found += expected ? 1 : 0;
                ++total;
                for (const std::size_t bs : kSmallBlocks) {
                    ASSERT_EQ(Engine(data, needle, matchCase, bs), expected)
                        << "file " << fileNo << " '" << text::ToUtf8(needle) << "' case "
                        << matchCase << " block " << bs;
                }
            }
        }
    }
    EXPECT_GT(found, total / 10);
    EXPECT_LT(found, total * 9 / 10);
}

// Random inputs over a small alphabet that makes line ends, end markers, lead
// and trail bytes and letter case meet often.
TEST(BodySearch, AgreesWithLineByLineReference) {
    // clang-format off
    const std::vector<std::string> alphabet = {
        "a", "A", "b", "B", "\r", "\n", "\x1A", "\x81", "\x9F", "\xE0", "\xFC", "\x40", "\x41",
        "\x61", "\x80", std::string(5, '\x81'), std::string(17, '\x81'),
        // UTF-8 of the code page 932 texts below, and UTF-8 lead and continuation bytes alone
        "\xC3\xB7", "\xE3\x80\x80", "\xC3", "\xB7"};
    // clang-format on
    // Texts whose UTF-8 form differs from their bytes: U+00F7 and U+3000.
    const std::vector<std::string> cp932Texts = {"\x81\x80", "\x81\x40", "a\x81\x80",
                                                 "\x81\x80"
                                                 "B",
                                                 "\x81\x40\x81\x80"};
    std::mt19937 rng(20240607);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng);
    };
    auto randomText = [&](std::size_t maxLen) {
        std::string s;
        const std::size_t len = pick(maxLen);
        while (s.size() < len) {
            s += alphabet[pick(alphabet.size() - 1)];
        }
        return s;
    };

    int found = 0, total = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string data = randomText(round % 10 == 0 ? 400 : 60);
        // Hardly any line ends or end markers now and then, for long lines.
        if (round % 7 == 0) {
            std::replace(data.begin(), data.end(), '\r', 'b');
            std::replace(data.begin(), data.end(), '\x1A', 'a');
        }
        std::string pattern;
        if (round % 4 == 3) {
            pattern = cp932Texts[pick(cp932Texts.size() - 1)];
        } else if (pick(1) == 0 && !data.empty()) {
            const std::size_t at = pick(data.size() - 1);
            pattern = data.substr(at, 1 + pick(5));
            if (pick(2) == 0) {
                for (char& c : pattern) {
                    if ((c | 0x20) == 'a' || (c | 0x20) == 'b') {
                        c = static_cast<char>(c ^ 0x20);
                    }
                }
            }
        } else {
            pattern = randomText(4);
        }
        for (const bool matchCase : {true, false}) {
            const bool expected = ReferenceBody(data, pattern, matchCase);
            found += expected ? 1 : 0;
            ++total;
            for (const std::size_t bs : kBlockSizes) {
                ASSERT_EQ(Engine(data, pattern, matchCase, bs), expected)
                    << "round " << round << " case " << matchCase << " block " << bs
                    << " data size " << data.size() << " pattern size " << pattern.size();
            }
        }
    }
    // Both outcomes must be well represented for the comparison to mean much.
    EXPECT_GT(found, total / 5);
    EXPECT_LT(found, total * 4 / 5);
}

// あいまい検索 over random bodies: the characters the folding joins, in both
// encodings, white space and line ends between them, and bytes that break
// runs, against the reference model that folds whole texts with ICU.
TEST(BodySearch, FuzzyAgreesWithFoldingReference) {
    const char* words[] = {"カ", "ガ", "か", "ｶ",    "ﾞ",    "ﾟ",  "ハ", "パ", "ﾊ",
                           "ア", "あ", "ｱ",  "ー",   "ｰ",    "〜", "～", "~",  "-",
                           "−",  "－", "㈱", "(株)", "株",   "A",  "a",  "Ａ", "ａ",
                           "1",  "１", "①",  " ",    "　",   "\t", "、", "ヴ", "ｳﾞ",
                           "て", "に", "※",  "㍉",   "ミリ", "漢", "字", "ゝ", "ヽ"};
    std::vector<std::string> pieces;
    for (const char* w : words) {
        pieces.push_back(w);
        pieces.push_back(Cp(w));
    }
    for (const char* raw :
         {"\r", "\n", "\r\n", "\x1A", "\x81", "\xE3", "\x80", "\xDE", "\xE3\x82"}) {
        pieces.push_back(raw);
    }
    std::mt19937 rng(2202);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    int found = 0, total = 0;
    for (int round = 0; round < 400; ++round) {
        std::string data;
        for (std::size_t len = pick(round % 10 == 0 ? 300 : 40); data.size() < len;) {
            data += pieces[pick(pieces.size())];
            if (round % 4 == 0 && pick(20) == 0) {
                data += std::string(1 + pick(round % 8 == 0 ? 600 : 8), pick(2) ? ' ' : '\n');
            }
        }
        std::string pattern;
        if (pick(3) == 0 && !data.empty()) {
            pattern = data.substr(pick(data.size()), 1 + pick(12));
        } else {
            for (std::size_t n = 1 + pick(3); n > 0; --n) {
                pattern += Cp(words[pick(std::size(words))]);
            }
        }
        for (const bool matchCase : {true, false}) {
            for (const Forms forms : {Forms::Both, Forms::Utf8Only}) {
                const bool expected =
                    reference::ReferenceFuzzy(data, pattern, matchCase, forms == Forms::Utf8Only);
                found += expected ? 1 : 0;
                ++total;
                const BodyPattern bp(pattern, matchCase, Matching::Fuzzy);
                for (const std::size_t bs :
                     {std::size_t{1}, std::size_t{3}, std::size_t{64}, kBlockSize}) {
                    std::size_t pos = 0;
                    const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
                        const std::size_t k = std::min(n, data.size() - pos);
                        std::copy_n(data.data() + pos, k, buf);
                        pos += k;
                        return static_cast<long>(k);
                    };
                    ASSERT_EQ(ScanStream(read, bp, bs, forms), expected)
                        << "round " << round << " case " << matchCase << " block " << bs
                        << " pattern " << text::ToUtf8(pattern);
                }
            }
        }
    }
    EXPECT_GT(found, total / 10);
    EXPECT_LT(found, total * 9 / 10);
}

// Inputs of more than one real block, with the needle placed around the
// block boundary, and long runs that force the bounded fallback scan.
TEST(BodySearch, AgreesWithReferenceAcrossRealBlocks) {
    std::mt19937 rng(7);
    const std::string needles[] = {"aB\x81"
                                   "A",
                                   "\x81\x81\x81"
                                   "b",
                                   "ab", "\nab", "A"};
    for (int round = 0; round < 12; ++round) {
        std::string data(kBlockSize * 2 + 100, '\x81');
        if (round % 3 != 0) {
            const char fill[] = "aAbB \x81\x40\n";
            for (char& c : data) {
                c = fill[std::uniform_int_distribution<int>(0, 7)(rng)];
            }
        }
        const std::string& needle = needles[round % 5];
        const std::size_t at = kBlockSize - needle.size() + 1 + static_cast<std::size_t>(round % 4);
        data.replace(at, needle.size(), needle);
        if (round % 2 == 0) {
            data[at - 1] = '\r';
        }
        for (const bool matchCase : {true, false}) {
            EXPECT_EQ(Engine(data, needle, matchCase, kBlockSize),
                      ReferenceBody(data, needle, matchCase))
                << "round " << round << " case " << matchCase;
        }
    }
}

TEST(BodySearch, ReadErrorKeepsAnEarlierMatch) {
    const BodyPattern pattern("needle", true);
    auto run = [&](std::string first) {
        int calls = 0;
        const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
            if (calls++ > 0) {
                return -1;
            }
            const std::size_t k = std::min(n, first.size());
            std::copy_n(first.data(), k, buf);
            return static_cast<long>(k);
        };
        return ScanStream(read, pattern, kBlockSize);
    };
    EXPECT_TRUE(run("hay needle hay"));
    EXPECT_FALSE(run("hay nee"));
    EXPECT_FALSE(run(""));
}

int OpenFdCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Real files through the record-path entry point (code page 932 paths).
TEST(BodySearch, FixtureFiles) {
    test::TempDir dir;
    const std::string sjDir = Cp("本文");
    std::filesystem::create_directory(dir.path() / text::ToUtf8(sjDir));
    const std::string base = text::FromUtf8Exact(dir.path().string()).value() + "/" + sjDir + "/";
    auto file = [&](const std::string& name, std::string_view bytes) {
        test::WriteBytes(text::ToUtf8(base + name), bytes);
        return base + name;
    };

    std::string eof100(100, 'x');
    eof100 += "\x1A"
              "after";
    eof100.insert(40, "before");
    std::string boundary(kBlockSize + 10, '.');
    boundary.replace(kBlockSize - 3, 6, "needle");
    const std::string kanji = Cp("日本語の文書");
    const std::string utf8Text = "first line\r\n日本語の文書\r\n";

    struct Case {
        std::string path, pattern;
        bool matchCase, expected;
    };
    const Case cases[] = {
        {file("eof.txt", eof100), "after", true, false},
        {file("eof.txt", eof100), "before", true, true},
        {file("cr.txt", "one\rtwo\rthree"), "two", true, true},
        {file("cr.txt", "one\rtwo\rthree"), "ot", true, false},
        {file("crlf.txt", "one\r\ntwo\r\n"), "\ntwo", true, false},
        {file("lf.txt", "one\ntwo\n"), "e\nt", true, true},
        {file("boundary.txt", boundary), "needle", true, true},
        {file("boundary.txt", boundary), "NEEDLE", false, true},
        {file("trail.txt", "x\x83"
                           "Ay"),
         "\x83"
         "a",
         false, false},
        {file("trail.txt", "x\x83"
                           "Ay"),
         "A", true, true},
        {file("trailstart.txt", Cp("あい")), "\xA0\x82", true, true},
        {file(Cp("文書.txt"), kanji), Cp("文書"), true, true},
        {base + "missing.txt", "x", true, false},
        {base, "x", true, false}, // a directory: opens, but cannot be read
        {file("utf8.txt", utf8Text), Cp("語の文"), true, true},
        {file("utf8.txt", utf8Text), Cp("FIRST LINE"), false, true},
        {file("utf8case.txt", "ＡＢ日本x"), Cp("ＡＢ日本X"), false, true},
        {file("utf8case.txt", "ＡＢ日本x"), Cp("ＡＢ日本X"), true, false},
    };
    const int fdsBefore = OpenFdCount();
    for (const Case& c : cases) {
        EXPECT_EQ(SearchBody(c.path, c.pattern, c.matchCase), c.expected)
            << text::ToUtf8(c.path) << " / " << text::ToUtf8(c.pattern);
    }
    EXPECT_EQ(OpenFdCount(), fdsBefore) << "a file was left open";
}

TEST(BodySearch, ManyFilesOnThreadsMatchOneByOne) {
    test::TempDir dir;
    std::vector<std::string> paths;
    std::vector<bool> expected;
    for (int i = 0; i < 60; ++i) {
        std::string body(1000 + 37 * i, 'z');
        const bool has = i % 3 == 0 || i % 7 == 0;
        if (has) {
            body.replace(static_cast<std::size_t>(i * 13) % (body.size() - 6), 6, "target");
        }
        paths.push_back(dir.file(std::string("f").append(std::to_string(i))));
        if (i != 5) { // one missing file among them
            test::WriteBytes(paths.back(), body);
        }
        expected.push_back(has && i != 5);
    }
    const BodyPattern pattern("target", true);
    const auto caller = std::this_thread::get_id();
    for (const unsigned threads : {1u, 4u, 0u}) {
        std::vector<int> seen;
        bool onCaller = true;
        const auto result = SearchBodyFiles(paths, pattern, threads, [&](int done, int total) {
            EXPECT_EQ(total, 60);
            seen.push_back(done);
            onCaller = onCaller && std::this_thread::get_id() == caller;
        });
        EXPECT_EQ(result, expected) << threads << " threads";
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 60);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_TRUE(onCaller);
    }
}

// Files above two parts are searched in parts on several threads; the answer
// must be that of one scan from the start: the first 0x1A ends the body, and
// the character state at each part start is that of the whole file.
TEST(BodySearch, FilesInPartsMatchOneScan) {
    test::TempDir dir;
    std::mt19937 rng(4242);
    const std::string fill[] = {"\x81", "\x82\xA0",     "A",  "a", "\r\n", "\x1A", "\xE3\x81\x82",
                                "\xE3", "\xE9\x82\xB1", "\n", " ", "\x83"};
    std::vector<std::string> paths, bodies;
    for (int i = 0; i < 40; ++i) {
        std::string body;
        const std::size_t size = 200 + static_cast<std::size_t>(i) * 97;
        while (body.size() < size) {
            std::size_t k = std::uniform_int_distribution<std::size_t>(0, 11)(rng);
            if (k == 5 && (i % 3 != 0 || body.size() < size * 3 / 4)) {
                k = 0; // 0x1A only late, and only in some files
            }
            body += fill[k];
        }
        if (i % 4 == 1) {
            std::replace(body.begin(), body.end(), ' ', '\x81'); // long runs of lead bytes
            std::replace(body.begin(), body.end(), '\n', 'a');
            std::replace(body.begin(), body.end(), '\r', 'A');
        }
        if (i % 10 == 7) {
            body[3] = '\x1A'; // the end of the body in the first part
        }
        paths.push_back(dir.file("p" + std::to_string(i)));
        test::WriteBytes(paths.back(), body);
        bodies.push_back(body);
    }
    // Runs of lead bytes longer than a part: "\x81a" is found, case ignored,
    // only where the run before the letter has even length.
    for (const std::size_t run : {41, 42, 57}) {
        std::string body;
        for (int k = 0; k < 20; ++k) {
            body += "\r\n" + std::string(run, '\x81') + "A";
        }
        paths.push_back(dir.file("run" + std::to_string(run)));
        test::WriteBytes(paths.back(), body);
        bodies.push_back(body);
    }
    const std::string patterns[] = {"aA",
                                    "\x81"
                                    "a",
                                    "\x82\xA0",
                                    Cp("邱"),
                                    Cp("あ"),
                                    "A\r",
                                    "\na",
                                    "a"};
    for (const std::string& pattern : patterns) {
        for (const bool matchCase : {true, false}) {
            const BodyPattern bp(pattern, matchCase);
            std::vector<bool> expected;
            for (const std::string& body : bodies) {
                expected.push_back(ReferenceBody(body, pattern, matchCase));
            }
            for (const std::size_t partSize :
                 {std::size_t{16}, std::size_t{61}, std::size_t{500}}) {
                EXPECT_EQ(detail::SearchFiles(paths, bp, 4, {}, {}, partSize), expected)
                    << text::ToUtf8(pattern) << " case " << matchCase << " part " << partSize;
            }
        }
    }
    // The same with あいまい検索: a match may run past the end of its part.
    for (const std::string& pattern :
         {Cp("あ"), Cp("ｱ"), Cp("あ") + "\x81", std::string("aA"), Cp("邱"), Cp("ＡＡ")}) {
        for (const bool matchCase : {true, false}) {
            const BodyPattern bp(pattern, matchCase, Matching::Fuzzy);
            std::vector<bool> expected;
            for (const std::string& body : bodies) {
                expected.push_back(reference::ReferenceFuzzy(body, pattern, matchCase, false));
            }
            for (const std::size_t partSize :
                 {std::size_t{16}, std::size_t{61}, std::size_t{500}}) {
                EXPECT_EQ(detail::SearchFiles(paths, bp, 4, {}, {}, partSize), expected)
                    << text::ToUtf8(pattern) << " case " << matchCase << " part " << partSize;
            }
        }
    }
}

TEST(BodySearch, Utf8OnlyLooksForTheUtf8FormAlone) {
    test::TempDir dir;
    const std::string cp932 = dir.file("cp932"), utf8 = dir.file("utf8");
    test::WriteBytes(cp932, Cp("日本語のLinux") + "\r\n");
    test::WriteBytes(utf8, "日本語の、Linux\r\n");
    struct Case {
        std::string path, pattern;
        bool matchCase, both, utf8Only;
    };
    const Case cases[] = {
        {cp932, Cp("日本語"), true, true, false}, {utf8, Cp("日本語"), true, true, true},
        {cp932, "LINUX", false, true, true},      {utf8, "LINUX", false, true, true},
        {utf8, "LINUX", true, false, false},      {utf8, Cp("の"), false, true, true},
        {cp932, "\x81", true, false, false}, // not code page 932 text: no UTF-8 form
    };
    for (const Case& c : cases) {
        const BodyPattern bp(c.pattern, c.matchCase);
        EXPECT_EQ(SearchBodyFile(c.path, bp, Forms::Both), c.both) << text::ToUtf8(c.pattern);
        EXPECT_EQ(SearchBodyFile(c.path, bp, Forms::Utf8Only), c.utf8Only)
            << text::ToUtf8(c.pattern);
    }
}

// The further test runs for every file on the worker threads, given the raw
// result, and its answer is the file's: it may add a hit (4) or overrule a
// raw one (6).
TEST(BodySearch, AlsoTestDecidesEachFileGivenItsRawResult_onWorkers) {
    test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(dir.file("d" + std::to_string(i)));
        test::WriteBytes(paths.back(), i % 3 == 0 ? "raw target here" : "nothing");
    }
    const BodyPattern pattern("target", true);
    const auto caller = std::this_thread::get_id();
    for (const unsigned threads : {1u, 4u}) {
        std::mutex mutex;
        std::vector<std::string> asked;
        std::vector<std::string> askedRaw;
        bool onWorker = true;
        const FileTest also = [&](const std::string& path, const BodyPattern& p, bool raw) {
            const std::lock_guard lock(mutex);
            EXPECT_EQ(&p, &pattern);
            asked.push_back(path);
            if (raw) {
                askedRaw.push_back(path);
            }
            onWorker = onWorker && std::this_thread::get_id() != caller;
            return path == paths[6] ? false : raw || path == paths[4];
        };
        const std::vector<bool> result = SearchBodyFiles(paths, pattern, threads, {}, also);
        std::vector<bool> expected;
        std::vector<std::string> rawHits;
        for (int i = 0; i < 12; ++i) {
            expected.push_back((i % 3 == 0 && i != 6) || i == 4);
            if (i % 3 == 0) {
                rawHits.push_back(paths[static_cast<std::size_t>(i)]);
            }
        }
        EXPECT_EQ(result, expected) << threads;
        std::sort(asked.begin(), asked.end());
        std::sort(askedRaw.begin(), askedRaw.end());
        std::vector<std::string> all = paths;
        std::sort(all.begin(), all.end());
        std::sort(rawHits.begin(), rawHits.end());
        EXPECT_EQ(asked, all) << threads;
        EXPECT_EQ(askedRaw, rawHits) << threads;
        if (threads > 1) {
            EXPECT_TRUE(onWorker);
        }
    }
}

} // namespace
} // namespace mildas::search
