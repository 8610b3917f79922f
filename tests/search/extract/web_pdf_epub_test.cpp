// Text extraction as a reader sees the document: web pages (whose text
// replaces their markup in the body test), EPUB packages found through their
// container, PDF pages in columns and with spaced or separated text, and
// plain text in EUC-JP and JIS.

#include "fixtures.h"
#include "support/Cp932.h"

#include "platform/text.h"
#include "search/extract/epub_plan.h"
#include "search/extract/extractor.h"
#include "search/extract/formats.h"
#include "search/extract/jp_text.h"
#include "search/extract/text_cache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace mildas::extract {
namespace {

using mildas::test::ReadBytes;
using mildas::test::TempDir;
using mildas::test::WriteBytes;
using namespace mildas::extract::test;

using mildas::test::Cp;

// Documents in a test directory with a cache of their own, searched by the
// engine with the extractor as its further test, as the program does.
struct Docs {
    TempDir dir;
    TextExtractor x{Options()};
    ExtractorOptions Options() const {
        ExtractorOptions o;
        o.helper = MILDAS_TEST_HELPER;
        o.cacheDirectory = dir.file("cache");
        return o;
    }
    std::string Put(const std::string& name, const std::string& bytes) const {
        const std::string path = dir.file(name);
        WriteBytes(path, bytes);
        return path;
    }
    // Whether the engine finds the phrase (UTF-8 here) in the document.
    bool Finds(const std::string& path, std::string_view utf8) {
        return search::SearchBodyFiles({path}, search::BodyPattern(Cp(utf8), false), 1, {},
                                       x.AsFileTest())
            .front();
    }
    std::string Text(const std::string& path) {
        const std::string entry = x.CachedText(path);
        if (entry.empty()) {
            return "<none>";
        }
        const std::string all = ReadBytes(entry);
        return all.substr(0, all.find('\x1A'));
    }
};

// ---- Web pages ----

const char kPage[] = R"(<!DOCTYPE html>
<html lang="ja"><head><meta charset="utf-8">
<title>題名だけの語</title>
<meta name="description" content="説明だけの語">
<style>p { color: red } .規則だけの語 {}</style>
<script>var s = "<p>スクリプトだけの語</p>";</script>
</head><body>
<P>詳しくは<a href="setup.html" title="ヒントだけの語">設定の<b>手順</b></a>を参照してください。
<p>記号は &lt;tag&gt; &amp; &quot;引用&quot; &#x898B;&#31309;&nbsp;ok と書く
<p><img src="a.png" alt="代替だけの語">東京都千代田
区の事務所
<p>line one
line two</p>
<noscript>無効時だけの語</noscript>
<ul><li>一つ目<li>二つ目</ul>
<p><ruby>紫陽花<rp>(</rp><rt>あじさい</rt><rp>)</rp></ruby>の開花</p>
</body></html>
)";

TEST(WebPage, textOfTheBody_foundAcrossMarkupAndEntities_markupAndHeadNeverFound) {
    Docs d;
    const std::string page = d.Put("page.txt", kPage); // known by its content, not its name
    struct Case {
        const char* phrase;
        bool found;
    };
    const Case cases[] = {
        {"詳しくは設定の手順を参照", true}, // across <a> and <b>
        {"<tag> & \"引用\" 見積 ok", true}, // entities, numeric ones, &nbsp; a space
        {"千代田区の事務所", true},         // a source line break between CJK joined
        {"line one line two", true},        // and between words a space
        {"一つ目", true},
        {"紫陽花の開花", true}, // the ruby base stays in its sentence
        {"あじさい", true},     // the reading on a line of its own
        {"紫陽花あじさい", false},
        {"一つ目二つ目", false}, // list items are lines of their own
        {"題名だけの語", false}, // <title>
        {"説明だけの語", false}, // <meta content>
        {"規則だけの語", false}, // <style>
        {"スクリプトだけの語", false},
        {"ヒントだけの語", false}, // title=
        {"代替だけの語", false},   // alt=
        {"無効時だけの語", false}, // <noscript>
        {"setup.html", false},     // href=
        {"&lt;", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.Finds(page, c.phrase), c.found) << c.phrase;
    }
}

TEST(WebPage, declaredOrDetectedCharset_decoded) {
    const std::string body =
        "<body><p>見積書の件について、ご確認をお願いします①ｶﾅ</p></body></html>";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"meta charset Shift_JIS",
         Encode("<html><head><meta charset=\"Shift_JIS\"></head>" + body, "CP932")},
        {"http-equiv EUC-JP",
         Encode("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                "charset=euc-jp\"></head>" +
                    body,
                "EUC-JP-MS")},
        {"XML declaration",
         Encode("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<html xmlns=\"x\">" + body,
                "CP932")},
        {"undeclared EUC-JP", Encode("<html>" + body, "EUC-JP-MS")},
        {"undeclared JIS", Encode("<html>" + body, "ISO-2022-JP-3")},
        {"undeclared code page 932", Encode("<html>" + body, "CP932")},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<HTML>" + body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs d;
        const std::string path = d.Put("page.html", c.bytes);
        EXPECT_EQ(d.Text(path), "見積書の件について、ご確認をお願いします①ｶﾅ\r\n");
        EXPECT_TRUE(d.Finds(path, "ご確認をお願いします①ｶﾅ"));
    }
}

TEST(WebPage, notAWebPage_keepsTheRawTest) {
    Docs d;
    // Named .html but plain text: its bytes are its text.
    const std::string plain = d.Put("notes.html", Cp("メモ <html> の書き方と見積\r\n"));
    EXPECT_TRUE(d.Finds(plain, "<html> の書き方"));
    EXPECT_EQ(d.Text(plain), "<none>");
    // Markup at the start but binary after it: no web page, raw hits stand.
    const std::string binary =
        d.Put("blob.htm", std::string("<html><body>見積\0\0\x01\x02",
                                      sizeof "<html><body>見積\0\0\x01\x02" - 1) +
                              "<title>題名</title>");
    EXPECT_TRUE(d.Finds(binary, "見積"));
    EXPECT_TRUE(d.Finds(binary, "題名"));
    // A page is found by its text even when its raw bytes are not UTF-8.
    std::string page = kPage;
    page.replace(page.find("utf-8"), 5, "Shift_JIS");
    const std::string sjis = d.Put("sjis.html", Encode(page, "CP932"));
    EXPECT_TRUE(d.Finds(sjis, "設定の手順を参照"));
    EXPECT_FALSE(d.Finds(sjis, "代替だけの語"));
}

// ---- PDF layout ----

// Columns of vertical text from the right edge, each column's characters
// down the page from y = 100, as a vertical font sets them or glyph by glyph.
std::vector<PdfGlyph> Columns(const std::vector<std::string>& columns, double right, double top,
                              double pitch, bool verticalFont) {
    std::vector<PdfGlyph> glyphs;
    double x = right;
    for (const std::string& c : columns) {
        x -= pitch;
        for (const PdfGlyph& g : SetColumn(c, x, top, 12, verticalFont)) {
            glyphs.push_back(g);
        }
    }
    return glyphs;
}

TEST(PdfLayout, verticalPages_readByColumnRightToLeft_upperTierFirst) {
    for (const bool verticalFont : {true, false}) {
        for (const double pitch : {12.0, 18.0}) { // columns touching, or with line spacing
            SCOPED_TRACE(testing::Message()
                         << "vertical font " << verticalFont << " pitch " << pitch);
            std::vector<PdfGlyph> page =
                Columns({"縦書きの文章", "を試します。"}, 500, 100, pitch, verticalFont);
            for (const PdfGlyph& g :
                 Columns({"下の段は十勝", "平野の小麦畑"}, 500, 300, pitch, verticalFont)) {
                page.push_back(g);
            }
            Docs d;
            const std::string path = d.Put("tate.pdf", MakePdfGlyphs({page}));
            EXPECT_EQ(d.Text(path),
                      "\f\r\n縦書きの文章を試します。\r\n下の段は十勝平野の小麦畑\r\n");
            EXPECT_TRUE(d.Finds(path, "文章を試します"));
        }
    }
}

// As LibreOffice exports vertical text (data/vertical_lo.pdf, made by
// make_vertical_pdf.sh): glyph by glyph, their boxes overlapping down the column.
TEST(PdfLayout, verticalPageExportedByLibreOffice_phrasesAcrossColumnsFound) {
    Docs d;
    const std::string path = d.Put("lo.pdf", ReadBytes(MILDAS_TEST_DATA "/vertical_lo.pdf"));
    EXPECT_EQ(d.Text(path), "\f\r\n縦書きの文章を試します。十勝平野の小麦畑が広がる景色は、"
                            "夏になると一面の金色に変わります。\r\n二つ目の段落です。\r\n");
}

TEST(PdfLayout, gapsBetweenCjkCharacters_spacedTextJoined_cellsApart) {
    struct Case {
        double spacing; // points between characters set at 12 points
        bool joined;
    };
    // Letter spacing and justification join; a gap of a character or more parts.
    for (const Case c : {Case{0, true}, Case{1.5, true}, Case{3, true}, Case{8, true},
                         Case{13, false}, Case{40, false}}) {
        SCOPED_TRACE(c.spacing);
        Docs d;
        const std::string path =
            d.Put("spaced.pdf",
                  MakePdfGlyphs({SetLine("東京都千代田区の事務所", 50, 100, 12, c.spacing)}));
        EXPECT_EQ(d.Finds(path, "千代田区の事務所"), c.joined);
        EXPECT_TRUE(d.Finds(path, "所"));
    }
    // Two table cells side by side, two rows: each cell stays its own phrase.
    std::vector<PdfGlyph> table = SetLine("十勝平野の", 50, 100, 12);
    for (const auto& [text, x, y] :
         {std::tuple{"小麦畑", 150.0, 100.0}, std::tuple{"石狩平野の", 50.0, 116.0},
          std::tuple{"水田", 150.0, 116.0}}) {
        for (const PdfGlyph& g : SetLine(text, x, y, 12)) {
            table.push_back(g);
        }
    }
    Docs d;
    const std::string path = d.Put("table.pdf", MakePdfGlyphs({table}));
    EXPECT_FALSE(d.Finds(path, "十勝平野の小麦畑"));
    EXPECT_FALSE(d.Finds(path, "石狩平野の水田"));
    EXPECT_TRUE(d.Finds(path, "十勝平野の"));
    EXPECT_TRUE(d.Finds(path, "小麦畑"));
}

TEST(PdfLayout, everyPageBeginsWithAFormFeedLine) {
    Docs d;
    const std::string path =
        d.Put("pages.pdf",
              MakePdfGlyphs({SetLine("一頁目", 50, 100, 12), {}, SetLine("三頁目", 50, 100, 12)}));
    EXPECT_EQ(d.Text(path), "\f\r\n一頁目\r\n\f\r\n\f\r\n三頁目\r\n");
}

// ---- The cache ----

TEST(ExtractionVersion, entryOfAnOlderExtraction_madeAgain) {
    Docs d;
    const std::string path = d.Put("a.html", "<html><body>新しい本文</body></html>");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::string old = TextCache::KeyOf(st, path);
    ASSERT_EQ(old.substr(0, 2), std::to_string(kExtractionVersion) + ":");
    old.replace(0, 1, std::to_string(kExtractionVersion - 1));
    TextCache cache(d.dir.file("cache"), 1 << 20);
    ASSERT_TRUE(cache.Store(old, [](int fd) { return ::write(fd, "古い本文\r\n", 14) == 14; }));
    EXPECT_EQ(d.Text(path), "新しい本文\r\n");
    EXPECT_EQ(d.x.HelperRuns(), 1);
}

// ---- Plain text in EUC-JP and JIS ----

const char kProse[] = "東京本社の営業部による四半期の売上報告と、来期の見通しについて。\r\n"
                      "ｶﾀｶﾅも①も書きます。\n二行目です。";

TEST(LegacyText, eucJpAndJis_foundAsText_utf8AndCodePage932_leftToTheRawTest) {
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
    };
    const Case cases[] = {
        {"EUC-JP", Encode(kProse, "EUC-JP-MS"), Kind::EucJp},
        {"ISO-2022-JP", Encode(kProse, "ISO-2022-JP-3"), Kind::Jis},
        {"UTF-8", kProse, Kind::None},
        {"code page 932", Encode(kProse, "CP932"), Kind::None},
        // Half-width kana only, paired as EUC-JP kanji would be: code page 932.
        {"half-width kana", Encode("ｱｲｳｴｵｶｷｸｹｺ ｻｼｽｾｿﾀﾁﾂﾃﾄ\r\n", "CP932"), Kind::None},
        {"ASCII", "plain text only\r\n", Kind::None},
        {"binary", std::string("\xA4\xA2\x00\xA4\xA4", 5), Kind::None},
        {"bad escape", "\x1B$Bxx\x1B(Z", Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectKind(c.bytes), c.kind);
        if (c.kind == Kind::None) {
            continue;
        }
        Docs d;
        const std::string path = d.Put("text.txt", c.bytes);
        EXPECT_TRUE(d.Finds(path, "四半期の売上報告"));
        EXPECT_TRUE(d.Finds(path, "ｶﾀｶﾅも①も"));
        EXPECT_FALSE(d.Finds(path, "ついて。ｶﾀｶﾅ")) << "lines stay apart";
        EXPECT_EQ(d.Text(path).substr(0, 9), "東京本");
    }
}

TEST(LegacyText, decoderFedOneByteAtATime_sameText) {
    for (const auto& [encoding, charset] :
         {std::pair{Encoding::EucJp, "EUC-JP-MS"}, std::pair{Encoding::Jis, "ISO-2022-JP-3"},
          std::pair{Encoding::Cp932, "CP932"}, std::pair{Encoding::Utf8, "UTF-8"}}) {
        SCOPED_TRACE(charset);
        const std::string bytes = Encode(kProse, charset);
        Decoder whole(encoding), bytewise(encoding);
        std::string a, b;
        whole.Feed(bytes, a);
        whole.End(a);
        for (const char c : bytes) {
            bytewise.Feed(std::string_view(&c, 1), b);
        }
        bytewise.End(b);
        EXPECT_EQ(a, kProse);
        EXPECT_EQ(b, kProse);
    }
    // The wave dash as code page 932 has it, so that a search text typed here matches.
    for (const auto& [encoding, bytes] :
         {std::pair{Encoding::EucJp, "\xA1\xC1"}, std::pair{Encoding::Jis, "\x1B$B!A\x1B(B"}}) {
        Decoder decoder(encoding);
        std::string out;
        decoder.Feed(bytes, out);
        decoder.End(out);
        EXPECT_EQ(out, text::ToUtf8("\x81\x60"));
    }
    Decoder cut(Encoding::EucJp);
    std::string out;
    cut.Feed("\xA4\xA2\xA4", out);
    cut.End(out);
    EXPECT_EQ(out, "あ\xEF\xBF\xBD") << "a character cut by the end becomes U+FFFD";
}

// ---- EPUB ----

TEST(Epub, packageUnderASubfolderWithoutMimetype_chaptersInSpineOrder) {
    struct Case {
        const char* name;
        std::string folder;
        bool mimetype;
    };
    const Case cases[] = {
        {"top level with mimetype", "", true},
        {"under a subfolder, no mimetype", "book-1.0/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs d;
        const std::string path =
            d.Put("book.epub", MakeEpubPackage({"第一章の本文", "第二章の本文", "第三章の本文"},
                                               c.folder, c.mimetype));
        EXPECT_EQ(d.Text(path), "第一章の本文\r\n第二章の本文\r\n第三章の本文\r\n")
            << "spine order, not the reverse order of the zip";
        EXPECT_TRUE(d.Finds(path, "第二章の本文"));
        EXPECT_FALSE(d.Finds(path, "題名")) << "the head of a chapter is not text";
    }
}

// Chapters as XHTML is written: HTML entities undeclared in XML, with or
// without a DTD, do not lose the book.
TEST(Epub, chaptersWithHtmlEntities_read) {
    const std::string container =
        "<container><rootfiles><rootfile full-path=\"p.opf\"/></rootfiles></container>";
    const std::string opf = "<package><manifest><item id=\"a\" href=\"a.xhtml\"/><item id=\"b\" "
                            "href=\"b.xhtml\"/></manifest><spine><itemref idref=\"a\"/><itemref "
                            "idref=\"b\"/></spine></package>";
    Docs d;
    const std::string path = d.Put(
        "nbsp.epub",
        MakeZip({{"META-INF/container.xml", container},
                 {"p.opf", opf},
                 {"a.xhtml", "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html "
                             "xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>第一&nbsp;章&hellip;"
                             "</p></body></html>"},
                 {"b.xhtml", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                             "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html><body><p>第二"
                             "&nbsp;章<br/>次の行</p></body></html>"}}));
    EXPECT_EQ(d.Text(path), "第一 章…\r\n第二 章\r\n次の行\r\n");
}

TEST(Epub, zipsThatAreNoEpub_refused) {
    const std::string container =
        "<container><rootfiles><rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>";
    const std::string opf = "<package><manifest><item id=\"a\" href=\"a.xhtml\" "
                            "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref "
                            "idref=\"a\"/></spine></package>";
    const std::string chapter = "<html><body><p>本文</p></body></html>";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
    };
    const Case cases[] = {
        {"no container", {{"OPS/book.opf", opf}, {"OPS/a.xhtml", chapter}}},
        {"rootfile missing", {{"META-INF/container.xml", container}, {"OPS/a.xhtml", chapter}}},
        {"package not XML",
         {{"META-INF/container.xml", container},
          {"OPS/book.opf", "<package"},
          {"OPS/a.xhtml", chapter}}},
        {"spine names no member",
         {{"META-INF/container.xml", container}, {"OPS/book.opf", opf}, {"OPS/b.xhtml", chapter}}},
        {"container.xml only as part of a longer name",
         {{"XMETA-INF/container.xml", container}, {"OPS/book.opf", opf}, {"OPS/a.xhtml", chapter}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs d;
        EXPECT_EQ(d.Text(d.Put("x.zip", MakeZip(c.members))), "") << "no text";
    }
    Docs d;
    EXPECT_EQ(d.Text(d.Put("ok.zip", MakeZip({{"META-INF/container.xml", container},
                                              {"OPS/book.opf", opf},
                                              {"OPS/a.xhtml", chapter}}))),
              "本文\r\n");
}

TEST(Epub, hrefsResolvedAgainstThePackageFolder) {
    EXPECT_EQ(ResolveHref("OPS/", "text/ch%201.xhtml#p3"), "OPS/text/ch 1.xhtml");
    EXPECT_EQ(ResolveHref("a/b/", "../c/./d.xhtml"), "a/c/d.xhtml");
    EXPECT_EQ(ResolveHref("a/", "/top.xhtml"), "top.xhtml");
    EXPECT_EQ(ResolveHref("a/", "../../out.xhtml"), "");
    EXPECT_EQ(PackageSpine("<package><manifest><item id='n' href='nav.xhtml' "
                           "media-type='application/xhtml+xml'/><item id='i' href='p.png' "
                           "media-type='image/png'/></manifest><spine><itemref idref='i'/>"
                           "<itemref idref='n'/><itemref idref='missing'/></spine></package>"),
              std::vector<std::string>{"nav.xhtml"});
    EXPECT_TRUE(PackageSpine("<!DOCTYPE p [<!ENTITY a \"x\">]><package/>").empty());
}

} // namespace
} // namespace mildas::extract
