// Character recognition for the body search: image kinds by content, the
// recognised lines made into paragraphs, the OCR switch (off for the search,
// whose later searches find what the background work recognised), the page
// limit and cap, and the accuracy table of pages made from known text, with
// page marks kept and the document files untouched.

#include "fixtures.h"
#include "ocr_fixtures.h"
#include "support/Cp932.h"

#include "platform/text.h"
#include "search/extract/extractor.h"
#include "search/extract/formats.h"
#include "search/extract/helper/ocr_text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::extract {
namespace {

using mildas::test::ReadBytes;
using mildas::test::TempDir;
using mildas::test::WriteBytes;
using namespace mildas::extract::test;

// A contract of the kind an office scans: headings, indented paragraphs.
constexpr char kContract[] =
    "第一条（目的）\n"
    "　本契約は、委託者である株式会社東和商事（以下「甲」という。）と受託者である北斗情報システム株"
    "式会社（以下「乙」という。）との間における業務委託の条件を定めるものである。\n"
    "第二条（業務の内容）\n"
    "　乙は、甲の指示に従い、販売管理システムの保守および運用支援の業務を誠実に遂行しなければならな"
    "い。業務の詳細は別紙の仕様書に定める。\n"
    "第三条（委託料）\n"
    "　委託料は月額三十五万円とし、消費税は別途加算する。甲は毎月末日に締め切り、翌月二十日までに乙"
    "の指定する銀行口座へ振り込むものとする。振込手数料は甲の負担とする。\n"
    "第四条（見積および請求）\n"
    "　追加の作業が生じたときは、乙はあらかじめ見積書を提出し、甲の承認を得てから作業に着手する。見"
    "積書の有効期限は発行日から三十日間とする。作業の完了後、乙は品名、数量、単価および合計金額を明"
    "記した請求書を発行する。\n"
    "第五条（秘密保持）\n"
    "　甲および乙は、本契約に関して知り得た相手方の技術上または営業上の情報を、相手方の書面による承"
    "諾なく第三者に開示してはならない。この義務は本契約の終了後も三年間存続する。\n"
    "第六条（契約期間）\n"
    "　本契約の期間は令和六年四月一日から一年間とする。期間満了の一か月前までにいずれからも申し出が"
    "ないときは、同一の条件でさらに一年間更新されるものとし、以後も同様とする。\n"
    "第七条（協議）\n"
    "　本契約に定めのない事項または解釈に疑義が生じた事項については、甲乙誠意をもって協議し、円満に"
    "解決を図るものとする。\n";

using mildas::test::Cp;

// Decodes without validating. The first byte gives the length n and the mask its payload bits: for
// E7 AC AC, n is 3, the mask 0x0F leaves 7, and two steps of six bits give U+7B2C. A character cut
// off at the end yields what was read of it, and a stray continuation byte counts as one
// character.
std::u32string CodePoints(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out += c;
        i += n;
    }
    return out;
}

// The way back from CodePoints: WordsOf cuts by character, while the search and the page checks
// compare UTF-8 bytes.
std::string Utf8(const std::u32string& s) {
    std::string out;
    for (const char32_t c : s) {
        AppendUtf8(out, c);
    }
    return out;
}

// The text without white space, control bytes and page marks.
std::u32string Letters(std::string_view utf8) {
    std::u32string out;
    for (const char32_t c : CodePoints(utf8)) {
        // Both sides of the comparison pass through here, so line breaks and indents that differ
        // cost nothing. Punctuation and brackets stay and count as characters.
        if (c > 0x20 && c != 0x3000 && c != 0x7F) {
            out += c;
        }
    }
    return out;
}

// Levenshtein distance over code points, over the expected length.
double CharacterErrorRate(const std::u32string& expected, const std::u32string& got) {
    // One row of the distance table is enough: before it is overwritten, row[j] holds the value
    // from the line above, and diagonal the one above and to the left. For "ab" expected and "b"
    // read, row goes from 0 1 over 1 1 to 2 1, so the distance is 1 and the rate 0.5.
    std::vector<std::size_t> row(got.size() + 1);
    for (std::size_t j = 0; j <= got.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= got.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (expected[i - 1] == got[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    // Divided by the expected length, so a long surplus of read text can take the rate above 1.
    // With nothing expected it is 0, whatever was read.
    return expected.empty()
               ? 0.0
               : static_cast<double>(row[got.size()]) / static_cast<double>(expected.size());
}

// Kanji with their repetition mark, and katakana with the long vowel mark. Hiragana, digits, Latin
// letters and punctuation end a run.
bool IsWordChar(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || c == 0x3005 || (c >= 0x30A1 && c <= 0x30FA) ||
           c == 0x30FC;
}

// The words a person would search for: runs of kanji or katakana of 2 to 4
// characters (longer runs are compounds of them).
std::vector<std::string> WordsOf(std::string_view utf8) {
    // A set, so that a word repeated in the text weighs once in the share of words found.
    std::set<std::string> words;
    const std::u32string s = CodePoints(utf8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        while (j < s.size() && IsWordChar(s[j])) {
            ++j;
        }
        // A longer run is dropped whole, not cut into pieces: 販売管理システム is one run of 8 characters
        // and gives no word, while 委託者 is kept and 甲 alone is too short.
        if (j - i >= 2 && j - i <= 4) {
            words.insert(Utf8(s.substr(i, j - i)));
        }
        // Steps over a character outside a run; otherwise j is already past the run, and no tail
        // of a long run is taken for a word.
        i = j == i ? i + 1 : j;
    }
    return {words.begin(), words.end()};
}

// The cached text of a document split at its page marks (text before the
// first mark, if any, is page 0).
std::vector<std::string> Pages(const std::string& cached) {
    // The text ends at the first 0x1A byte; without one, find gives npos and the whole string is
    // taken.
    const std::string text = cached.substr(0, cached.find('\x1A'));
    std::vector<std::string> pages;
    std::size_t at = 0;
    // A mark precedes its page, so n marks give n + 1 entries and page p is at index p:
    // "\f\r\nA\f\r\nB" gives "", "A", "B". There is always at least one entry, which lets the
    // tests look at index 0 unchecked.
    for (std::size_t mark; (mark = text.find("\f\r\n", at)) != std::string::npos;) {
        pages.push_back(text.substr(at, mark - at));
        at = mark + 3;
    }
    pages.push_back(text.substr(at));
    return pages;
}

// A temporary directory for the documents and the text cache of one test. Extractors built from
// the options of the same Bench share the cache directory, which is how one can find what another
// has recognised.
struct Bench {
    TempDir dir;
    ExtractorOptions Options(bool ocr) const {
        ExtractorOptions o;
        o.helper = MILDAS_TEST_HELPER;
        o.cacheDirectory = dir.file("cache/mildas/text");
        o.ocr = ocr;
        return o;
    }
    // Writing under a name already used replaces the document, as the test that goes through its
    // cases with one file name relies on.
    std::string Put(const std::string& name, const std::string& bytes) const {
        const std::string path = dir.file(name);
        WriteBytes(path, bytes);
        return path;
    }
};

// ---------------------------------------------------------------------------

TEST(Ocr, imageKinds_knownByContent_notByName) {
    using namespace std::string_view_literals;
    // The heads are string views with their length because they contain zero bytes, at which a
    // plain C string would end.
    struct Case {
        std::string_view head;
        Kind kind;
    };
    // The cases expected to be None sit close to real ones: RIFF also opens sound files, and BM
    // can begin ordinary text, so neither start is enough to make a picture.
    const Case cases[] = {
        {"\x89PNG\r\n\x1A\n\0\0\0\x0D"sv, Kind::Image},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF\0"sv, Kind::Image},
        {"II*\0\x08\0\0\0"sv, Kind::Image},
        {"MM\0*\0\0\0\x08"sv, Kind::Image},
        {"BM\x36\x10\x0E\0\0\0\0\0\x36\0"sv, Kind::Image},
        {"GIF89a\x10\0\x10\0"sv, Kind::Image},
        {"GIF87a\x10\0\x10\0"sv, Kind::Image},
        {"RIFF\x24\0\0\0WEBPVP8 "sv, Kind::Image},
        {"RIFF\x24\0\0\0WAVEfmt "sv, Kind::None}, // a sound, not a picture
        {"BMW Motorrad 1200"sv, Kind::None},      // text that starts with BM
        {"\x89PNX\r\n\x1A\n"sv, Kind::None},
        {"%PDF-1.7\n%\xE2\xE3"sv, Kind::Pdf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectKind(c.head), c.kind) << c.head;
    }
}

// A recognised line as boxes on a page of 44 px characters, 60 px from one
// line to the next (10.5 pt at 300 dpi), in a block ten characters wide: the
// words are the text split at its spaces, the box as long as their characters.
OcrLine Line(bool vertical, int line, int indent, const std::string& text) {
    OcrLine l;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Without a further space the end of the text closes the last word. Spaces in a row give
        // no empty words.
        const std::size_t space = std::min(text.find(' ', at), text.size());
        if (space > at) {
            l.words.push_back(text.substr(at, space - at));
            // Counts characters, not bytes: 本契約は is 12 bytes but 4 characters, 176 px.
            chars += CodePoints(l.words.back()).size();
        }
        at = space + 1;
    }
    const int from = 240 + 44 * indent;
    const int to = from + 44 * static_cast<int>(chars);
    const int across = 240 + 60 * line;
    // In vertical writing the length runs down the page, and the columns are counted from the
    // right edge at 2200: column 0 covers x 1920 to 1960, column 1 lies at 1860 to 1900.
    l.box = vertical ? OcrBox{2200 - across - 40, from, 2200 - across, to}
                     : OcrBox{from, across, to, across + 40};
    return l;
}

// Places the lines at successive positions, so the pitch is an even 60 px; a block with a gap has
// to be put together from Line directly.
OcrBlock Block(bool vertical, const std::vector<std::pair<int, std::string>>& lines) {
    OcrBlock b{vertical, {}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        b.lines.push_back(Line(vertical, static_cast<int>(i), lines[i].first, lines[i].second));
    }
    return b;
}

// Finish is called before the result is returned, so that anything the sink writes at its end is
// part of the text compared.
std::string Written(const OcrBlock& block) {
    std::string out;
    TextSink sink([&](std::string_view s) {
        out += s;
        return true;
    });
    WriteOcrBlock(block, sink);
    sink.Finish();
    return out;
}

TEST(Ocr, recognisedLines_joinedIntoParagraphs_spacesOnlyBetweenSpacedWords) {
    struct Case {
        const char* name;
        OcrBlock block;
        const char* text;
    };
    // The geometry decides the paragraphs. A full line ends at 680. 条件を定める もので ends at 636, one
    // character short, and is still joined to the next; 第一条（目的） ends at 548, three short, and
    // closes its paragraph. In the indent case 見積書を提出します。 fills its ten characters, so nothing but
    // the indent after it can part the two.
    const Case cases[] = {
        {"gaps next to CJK dropped, one space between Latin words",
         Block(false, {{0, "見積 書 の Total AMOUNT は 100 円"}}),
         "見積書のTotal AMOUNTは100円\r\n"},
        {"a paragraph wrapped over lines is one line",
         Block(false, {{1, "本契約は 業務委託の"}, {0, "条件を定める もので"}, {0, "ある。"}}),
         "本契約は業務委託の条件を定めるものである。\r\n"},
        {"an indented line starts a paragraph",
         Block(false, {{0, "見積書を提出します。"}, {1, "請求書は翌月に発行"}, {0, "する。"}}),
         "見積書を提出します。\r\n請求書は翌月に発行する。\r\n"},
        {"a line ending two characters short ends its paragraph",
         Block(false, {{0, "第一条（目的）"}, {0, "本契約は業務委託の条"}, {0, "件を定める。"}}),
         "第一条（目的）\r\n本契約は業務委託の条件を定める。\r\n"},
        {"a Latin word wrapped keeps one space",
         Block(false, {{0, "the invoice"}, {0, "total due"}}), "the invoice total due\r\n"},
        {"vertical columns right to left: joined, parted at a short column and an indent",
         Block(true, {{1, "本契約は業務委託の"},
                      {0, "条件を定める。"},
                      {1, "見積書の有効期限は"},
                      {0, "三十日間とする。"}}),
         "本契約は業務委託の条件を定める。\r\n見積書の有効期限は三十日間とする。\r\n"},
        {"an empty block writes nothing", {false, {}}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.block), c.text) << c.name;
    }
    // Both lines are full and not indented, so neither of the other rules can part them: the
    // distance of 120 px from line to line, twice the usual, has to do it.
    OcrBlock gap{
        false,
        {Line(false, 0, 0, "振込手数料は甲の負担"), Line(false, 2, 0, "消費税は別途加算する")}};
    EXPECT_EQ(Written(gap), "振込手数料は甲の負担\r\n消費税は別途加算する\r\n")
        << "an empty line parts them";
}

// ---------------------------------------------------------------------------
// Through the helper: the switch and the limits.

TEST(Ocr, searchWithoutOcr_leavesImagesToTheBackground_thenFindsWhatItRead) {
    // Follows two scans through three stages: a search without OCR finds nothing but notes that
    // OCR is wanted, an extractor with OCR reads them, and searches without OCR then find the
    // words. The counts of helper runs show where the text came from.
    Bench b;
    const std::string text = "御請求書\n　保守料金を請求します。\n";
    const std::string image = b.Put("scan.png", Encode(*TextImage(text, 300), IFF_PNG));
    // The page is a temporary whose raw pointer is passed on; it lives to the end of the full
    // statement, by which time ImagePdf has taken the pixels into its bytes.
    const std::string pdf = b.Put("scan.pdf", ImagePdf({A4Page(text, 300).get()}));

    EXPECT_FALSE(DefaultExtractorOptions().ocr) << "the search never recognises inline";
    TextExtractor search(b.Options(false));
    EXPECT_FALSE(search.Test(image, search::BodyPattern(Cp("請求書"), false)));
    EXPECT_EQ(search.HelperRuns(), 0) << "an image is not even looked at without OCR";
    EXPECT_FALSE(search.Test(pdf, search::BodyPattern(Cp("請求書"), false)));
    EXPECT_EQ(search.HelperRuns(), 1) << "a PDF's text layer is read";
    // OCR is wanted for both, though they got here differently: the helper has run on the PDF,
    // while the image was set aside without a run.
    EXPECT_EQ(search.State(image), TextState::OcrWanted);
    EXPECT_EQ(search.State(pdf), TextState::OcrWanted);
    EXPECT_EQ(search.State(b.Put("text.odt", "not a document")), TextState::None);

    // A separate extractor with OCR on, joined to the first by nothing but the cache directory.
    TextExtractor background(b.Options(true));
    EXPECT_EQ(background.State(pdf), TextState::OcrWanted);
    // The two documents are read at the same time by one extractor, on threads of their own. The
    // calls to get wait for both before the runs are counted.
    auto image1 = std::async(std::launch::async, [&] { return background.CachedText(image); });
    auto pdf1 = std::async(std::launch::async, [&] { return background.CachedText(pdf); });
    EXPECT_FALSE(image1.get().empty());
    EXPECT_FALSE(pdf1.get().empty());
    // One run for each document; the State call above must not have started one.
    EXPECT_EQ(background.HelperRuns(), 2);
    EXPECT_EQ(background.State(image), TextState::Cached);
    EXPECT_EQ(background.State(pdf), TextState::Cached);

    // The search's extractor, still alive, and a new one find the words.
    TextExtractor later(b.Options(false));
    // Covers an extractor that had already answered no for these files, so that a remembered miss
    // would show, and one that starts fresh.
    for (TextExtractor* x : {&search, &later}) {
        EXPECT_TRUE(x->Test(image, search::BodyPattern(Cp("請求書"), false)));
        EXPECT_TRUE(x->Test(pdf, search::BodyPattern(Cp("保守料金"), false)));
    }
    EXPECT_EQ(search.HelperRuns(), 1) << "nothing made again";
    // With OCR on, a document already in the cache must still cost no run.
    TextExtractor again(b.Options(true));
    EXPECT_FALSE(again.CachedText(pdf).empty());
    EXPECT_EQ(again.HelperRuns(), 0) << "what was recognised is not recognised again";
}

// Runs the helper directly on one document, past the extractor and its cache, so that the limits
// can be set and the result code seen. The output file is truncated on each call, so a test can
// use one path again and again and read the text of the last run.
HelperResult RunOn(const std::string& path, const std::string& out, const HelperLimits& limits,
                   bool ocr) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const HelperResult r = RunHelper(MILDAS_TEST_HELPER, in, fd, limits, HelperWork{ocr, true});
    ::close(in);
    ::close(fd);
    return r;
}

// The two limits leave different traces. A page beyond the cap gets no mark, while a page whose
// time ran out keeps its mark and has no text, so the numbering of the pages after it holds.
TEST(Ocr, pageCapAndPageTimeLimit_leavePagesOut_helperEndsWithText) {
    Bench b;
    const PixPtr one = TextImage("納品書　物品を納品しました。", 300);
    const PixPtr two = TextImage("検収書　検収が完了しました。", 300);
    const std::string tiff = b.Put("two.tif", EncodeTiff({one.get(), two.get()}));
    const std::string out = b.dir.file("out");

    // Without OCR the helper writes nothing for pictures but reports that there is something to
    // recognise.
    EXPECT_EQ(RunOn(tiff, out, HelperLimits{}, false), HelperResult::TextOcrWanted);
    EXPECT_EQ(ReadBytes(out), "");

    HelperLimits capped;
    capped.ocrPages = 1;
    EXPECT_EQ(RunOn(tiff, out, capped, true), HelperResult::Text);
    // The text before the mark and the first page make two entries; the page beyond the cap adds
    // none.
    std::vector<std::string> pages = Pages(ReadBytes(out));
    ASSERT_EQ(pages.size(), 2u) << "one page mark: the second page is not read";
    EXPECT_NE(pages[1].find("納品"), std::string::npos) << pages[1];

    HelperLimits hurried;
    // No time at all for a page: both pages run out, yet the helper has to end normally.
    hurried.ocrPageSeconds = 0;
    EXPECT_EQ(RunOn(tiff, out, hurried, true), HelperResult::Text);
    pages = Pages(ReadBytes(out));
    EXPECT_EQ(pages, (std::vector<std::string>{"", "", ""})) << "two page marks, no text";
}

// A page with a few characters of text layer is recognised only when it shows
// ink outside their boxes: the probe's page must lie in the text layer's frame.
TEST(Ocr, pdfPageWithFewCharacters_recognisedOnlyWithInkBesideThem) {
    Bench b;
    const std::string out = b.dir.file("out");
    struct Case {
        const char* name;
        std::string pdf;
        HelperResult withoutOcr;
    };
    // The heading has its y of 700 counted from the top. A probe that measured from the other
    // edge, or at another scale, would see its ink outside the character boxes and ask for OCR
    // without need.
    const Case cases[] = {
        {"large heading alone, low on the page", MakePdfGlyphs({SetLine("見積書", 300, 700, 60)}),
         HelperResult::Text},
        {"three pages of short captions",
         MakePdfGlyphs({SetLine("表紙", 72, 72, 40), SetLine("目次", 400, 400, 40),
                        SetColumn("縦書き", 500, 100, 40, true)}),
         HelperResult::Text},
        {"a scan of two short lines, no text layer",
         ImagePdf({A4Page("御見積書\n　下記の通り御見積申し上げます。\n", 300).get()}),
         HelperResult::TextOcrWanted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = b.Put("few.pdf", c.pdf);
        EXPECT_EQ(RunOn(pdf, out, HelperLimits{}, false), c.withoutOcr);
        // The run without OCR gives the page marks and the text layer against which the run with
        // OCR is compared.
        const std::vector<std::string> plain = Pages(ReadBytes(out));
        EXPECT_EQ(plain[0], "") << "nothing before the first page mark";
        if (c.withoutOcr == HelperResult::Text) {
            // Nothing to recognise: the run with OCR writes the same text layer.
            EXPECT_EQ(RunOn(pdf, out, HelperLimits{}, true), HelperResult::Text);
            EXPECT_EQ(Pages(ReadBytes(out)), plain);
        } else {
            EXPECT_EQ(RunOn(pdf, out, HelperLimits{}, true), HelperResult::Text);
            const std::vector<std::string> read = Pages(ReadBytes(out));
            // An assertion that ends the test, since read[1] is used next.
            ASSERT_EQ(read.size(), plain.size()) << "one page mark per page, OCR or not";
            EXPECT_NE(read[1].find("見積"), std::string::npos) << read[1];
        }
    }
}

// ---------------------------------------------------------------------------
// The accuracy table.

struct Fixture {
    std::string name;
    std::string file;               // its bytes
    std::vector<std::string> pages; // the text of each page
    double minFound;                // share of the words the body search must find
    double maxCer;                  // and the character error rate it may have
};

// A document without cached text leaves these values as they are. Its error rate of 0 would look
// perfect, so the test also demands that words is above 0.
struct Measured {
    double cer = 0;
    std::size_t words = 0;
    std::size_t found = 0;
    std::vector<std::string> pages; // of the cached text
};

std::vector<Fixture> Fixtures() {
    const std::string contract = kContract;
    // Articles one to four: everything before the heading of the fifth.
    const std::string firstHalf = contract.substr(0, contract.find("第五条"));
    std::vector<Fixture> f;
    // The bounds are about twice the errors measured with Debian 12's
    // Tesseract 5.3 and its 4.1 models: a change that reads worse fails.
    auto add = [&](std::string name, std::string bytes, std::vector<std::string> pages,
                   double minFound, double maxCer) {
        f.push_back({std::move(name), std::move(bytes), std::move(pages), minFound, maxCer});
    };
    // Kept in a variable because the turned and the photographed fixtures start from the same
    // page, so their errors can be set against those of the clean one.
    const PixPtr clean = A4Page(contract, 300);
    add("clean 300 dpi (PDF)", ImagePdf({clean.get()}), {contract}, 0.9, 0.08);
    add("200 dpi (PNG)", Encode(*A4Page(contract, 200), IFF_PNG), {contract}, 0.9, 0.08);
    add("turned 2 degrees (PNG)", Encode(*Turned(*clean, 2), IFF_PNG), {contract}, 0.9, 0.1);
    add("on its side (PNG)", Encode(*Turned(*clean, 90), IFF_PNG), {contract}, 0.9, 0.08);
    // The picture and the expected text must be made from the same part of the contract, or the
    // missing articles would count as errors.
    add("vertical writing (PNG)", Encode(*A4Page(firstHalf, 300, Layout::Vertical), IFF_PNG),
        {firstHalf}, 0.85, 0.12);
    add("two columns (PDF)", ImagePdf({A4Page(contract, 300, Layout::TwoColumns).get()}),
        {contract}, 0.9, 0.1);
    add("photographed (JPEG)", Encode(*Photographed(*clean), IFF_JFIF_JPEG), {contract}, 0.85, 0.2);

    struct Small {
        const char* name;
        int format;
        const char* text;
    };
    // The texts are short, so one word weighs much. The GIF text gives 注文書, 条件, 商品, 注文 and 手配願:
    // two of five missed leave exactly the 0.6 asked for below, three missed fail.
    const Small formats[] = {
        {"PNG", IFF_PNG, "御請求書\n　令和六年五月分の保守料金を請求いたします。\n"},
        {"JPEG", IFF_JFIF_JPEG, "御見積書\n　販売管理システム改修の概算費用を見積りました。\n"},
        {"BMP", IFF_BMP, "領収書\n　保守料として金額を正に領収いたしました。\n"},
        {"GIF", IFF_GIF, "注文書\n　次の条件で商品を注文しますので手配願います。\n"},
        {"WebP", IFF_WEBP, "議事録\n　定例会議の決定事項と今後の課題をまとめる。\n"},
    };
    for (const Small& s : formats) {
        add(std::string("image file (") + s.name + ")", Encode(*TextImage(s.text, 300), s.format),
            {s.text}, 0.6, 0.1);
    }
    // The two pages share 納品 and 物品, which is why the check for words on the wrong page skips
    // words that stand in both.
    const std::string p1 = "納品書\n　下記の物品を納品いたしましたので確認ください。\n";
    const std::string p2 = "検収書\n　納品された物品の検収が完了したことを通知します。\n";
    add("two pages (TIFF)", EncodeTiff({TextImage(p1, 300).get(), TextImage(p2, 300).get()}),
        {p1, p2}, 0.6, 0.1);
    const std::string q1 = "第一頁\n　東京本社の会議室で打合せを行った。\n";
    const std::string q2 = "第二頁\n　大阪支店から出張旅費の精算書が届いた。\n";
    add("two pages (PDF)", ImagePdf({A4Page(q1, 300).get(), A4Page(q2, 300).get()}), {q1, q2}, 0.6,
        0.2);
    return f;
}

// Writes all the fixtures first, measures them in parallel tasks, then prints and checks the
// results in fixture order on the main thread. A fixture that misses its bounds does not keep the
// later ones from being checked.
TEST(Ocr, fixtures_characterErrorRateAndWordsFound_pageMarksKept_filesUntouched) {
    Bench b;
    const std::vector<Fixture> fixtures = Fixtures();
    std::vector<std::string> paths;
    std::vector<struct stat> before;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        // The names have no extension, so the kind of each document has to come from its content.
        paths.push_back(b.Put("doc" + std::to_string(i), fixtures[i].file));
        ::chmod(paths.back().c_str(), 0400); // and the helper would not be let write it
        struct stat st {};
        ::stat(paths.back().c_str(), &st);
        // Taken after the chmod, which itself moves the change time; taken before it, the
        // comparison at the end would fail.
        before.push_back(st);
    }

    // Side by side, as the background work runs them: a page takes seconds.
    TextExtractor x(b.Options(true));
    // Declared after the extractor, the paths and the fixtures, and so destroyed before them. A
    // future from std::async waits in its destructor, so even when an assertion leaves the test
    // early, no task outlives what it refers to.
    std::vector<std::future<Measured>> running;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        // The index is captured by value because the loop moves on while the task runs; the
        // vectors are captured by reference and stay unchanged from here on.
        running.push_back(std::async(std::launch::async, [&, i] {
            const Fixture& f = fixtures[i];
            Measured m;
            const std::string cached = x.CachedText(paths[i]);
            // Returns the zero counts, which the check on words turns into a failure.
            if (cached.empty()) {
                return m;
            }
            m.pages = Pages(ReadBytes(cached));
            // The pages are joined before the comparison, so text read on the wrong page counts as
            // errors of order.
            std::string all;
            for (const std::string& p : f.pages) {
                all += p;
            }
            std::string read;
            for (const std::string& p : m.pages) {
                read += p;
            }
            m.cer = CharacterErrorRate(Letters(all), Letters(read));
            for (const std::string& w : WordsOf(all)) {
                ++m.words;
                // Each word goes through the body search itself, not a plain find in the cached
                // text, so the share measures what a user could find. Test gives a bool, which
                // adds 0 or 1.
                m.found += x.Test(paths[i], search::BodyPattern(Cp(w), false));
            }
            return m;
        }));
    }

    std::printf("\n%-28s %6s %7s %s\n", "fixture", "CER", "found", "words");
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const Fixture& f = fixtures[i];
        // Waits for this fixture if it is still running; get may be called once per future.
        const Measured m = running[i].get();
        const double found =
            m.words == 0 ? 0 : static_cast<double>(m.found) / static_cast<double>(m.words);
        std::printf("%-28s %5.1f%% %6.1f%% %zu/%zu\n", f.name.c_str(), 100 * m.cer, 100 * found,
                    m.found, m.words);
        SCOPED_TRACE(f.name);
        EXPECT_GT(m.words, 0u);
        EXPECT_GE(found, f.minFound);
        EXPECT_LE(m.cer, f.maxCer) << "misread or out of order";

        // One mark per page, and the words of a page found in it, never in another.
        ASSERT_EQ(m.pages.size(), f.pages.size() + 1);
        EXPECT_EQ(m.pages[0], "") << "nothing before the first page mark";
        // Skipped for a single page, where there is no other page to confuse it with.
        for (std::size_t p = 0; f.pages.size() > 1 && p < f.pages.size(); ++p) {
            std::size_t own = 0;
            for (const std::string& w : WordsOf(f.pages[p])) {
                for (std::size_t q = 0; q < f.pages.size(); ++q) {
                    // Index 0 is the text before the first mark, so page q of the fixture is at q
                    // + 1.
                    const bool there = m.pages[q + 1].find(w) != std::string::npos;
                    if (q == p) {
                        // One word found is enough here, since the overall share is checked above;
                        // this shows that the page has text of its own.
                        own += there;
                    } else if (f.pages[q].find(w) == std::string::npos) {
                        // Tested for words that the other page's known text does not contain: 納品書
                        // must not turn up on the page of 検収書, while 物品 stands on both and says
                        // nothing.
                        EXPECT_FALSE(there) << w << " of page " << p + 1 << " on page " << q + 1;
                    }
                }
            }
            EXPECT_GT(own, 0u) << "page " << p + 1 << ": " << m.pages[p + 1];
        }

        // The document is as it was, to the byte and the change time.
        EXPECT_EQ(ReadBytes(paths[i]), f.file);
        struct stat st {};
        ::stat(paths[i].c_str(), &st);
        // The change time moves with any write or change of mode, and ordinary calls cannot set it
        // back, so it would show even a write that restored the bytes. The access time is left
        // out, because reading may move it.
        EXPECT_EQ(st.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
        EXPECT_EQ(st.st_ctim.tv_sec, before[i].st_ctim.tv_sec);
        EXPECT_EQ(st.st_ctim.tv_nsec, before[i].st_ctim.tv_nsec);
    }
    // Pushes the table out of the stdio buffer, so that it stays ahead of what is written later by
    // other means.
    std::fflush(stdout);
}

} // namespace
} // namespace mildas::extract
