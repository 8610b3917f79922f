// Office documents: files saved by LibreOffice in every format (every part
// people write in is found, tracked deletions and ruby readings inside the
// sentence are not, sheets and slides begin with a form-feed line), and the
// edge cases of the old binary formats and of XML parts built in code.

#include "fixtures.h"

#include "platform/text.h"
#include "search/extract/extractor.h"
#include "search/extract/formats.h"
#include "search/extract/ruby_field.h"
#include "search/extract/zip_text.h"
#include "search/folder_search.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace mildas::extract {
namespace {

using mildas::test::ReadBytes;
using mildas::test::TempDir;
using mildas::test::WriteBytes;
using namespace mildas::extract::test;

// MILDAS_TEST_DATA has to expand to a string literal, as it is joined to "/office/" at compile
// time. The closing slash lets Fixture() append a bare file name.
const std::string kOffice = MILDAS_TEST_DATA "/office/";

// Unpacks the whole file into memory. A path that does not open gives an empty string.
std::string Gunzip(const std::string& path) {
    const gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[65536];
    // The null check stands in the loop condition, so gzread is not called without a handle.
    // gzread returns 0 at the end and a negative number on an error, and both end the loop with
    // what was unpacked up to then.
    for (int n = 0; f != nullptr && (n = gzread(f, buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (f != nullptr) {
        gzclose(f);
    }
    return out;
}

// The bytes of a fixture of data/office/ (a .gz one unpacked).
std::string Fixture(const std::string& name) {
    // The size is tested first because size() - 3 would wrap around for a shorter name and substr
    // would throw.
    if (name.size() > 3 && name.substr(name.size() - 3) == ".gz") {
        return Gunzip(kOffice + name);
    }
    return ReadBytes(kOffice + name);
}

// One extractor with a folder of its own for the document and the cache. The tests make a new one
// for each file, so the fixed name "doc" cannot meet a cache entry of the file before it.
struct Search {
    TempDir dir;
    ExtractorOptions Options() const {
        ExtractorOptions o;
        o.helper = MILDAS_TEST_HELPER;
        o.cacheDirectory = dir.file("cache");
        return o;
    }
    // Options() reads dir, so dir has to stay declared above x: members are initialised in the
    // order of their declaration. Destruction runs the other way, so the extractor is gone before
    // its folder is.
    TextExtractor x{Options()};
    std::string Put(const std::string& name, const std::string& bytes) const {
        const std::string path = dir.file(name);
        WriteBytes(path, bytes);
        return path;
    }
    // The body search as the program runs it: the raw bytes and the text.
    bool Finds(const std::string& path, std::string_view utf8) {
        // One path goes in, so element 0 of the result is the answer for this file.
        return search::SearchBodyFiles(
            {path}, search::BodyPattern(text::FromUtf8Exact(utf8).value(), false), 1, {},
            x.AsFileTest())[0];
    }
    // The extracted text, without the cache entry's trailer.
    std::string Text(const std::string& path) {
        const std::string entry = x.CachedText(path);
        if (entry.empty()) {
            return "<none>";
        }
        const std::string all = ReadBytes(entry);
        // The text ends at the first 0x1A. Without one, find gives npos and substr keeps the whole
        // entry.
        return all.substr(0, all.find('\x1A'));
    }
};

// One document saved in several formats: every phrase of found must match in each of the files,
// and no phrase of notFound may match in any of them.
struct Family {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> found;
    std::vector<std::string> notFound;
};

// Many notFound phrases join two parts that must stay apart. "紫陽花あじさい" would match if the reading
// were written inside the sentence, and "見積書の件です。庭" if two paragraphs ran together. Others are
// text that must not come out at all, such as the deleted "破棄された案".
const Family kFamilies[] = {
    {"writer",
     {"writer.odt", "writer.docx", "writer.doc", "writer.rtf"},
     {"見積書の件", "庭の紫陽花の開花が近い", "あじさい", "脚注のある文は途中で切れない",
      "注記の本文です", "巻末注のある文の続き", "巻末注の文章です", "指摘のある段落はここまで",
      "コメントの指摘事項", "ヘッダーの社名欄", "フッターの連絡先",
      "承認済みの計画書に追加した語がある"},
     {"破棄された案", "紫陽花あじさい", "あじさい紫陽花", "あじさいの開花", "文は注記",
      "ある文巻末注", "段落コメント", "確認者", "校正者", "見積書の件です。庭"}},
    {"calc",
     {"calc.ods", "calc.xlsx", "calc.xls"},
     {"売上表", "経費", "東京支店の売上", "本社の備考欄", "セルの注釈文", "交通費の精算", "31415",
      "12345"},
     {"確認者", "売上表東京", "売上東京"}},
    {"impress",
     {"impress.odp", "impress.pptx", "impress.ppt.gz"},
     {"第一の表題です", "発表の要点を述べる", "話す内容のメモ", "二枚目の図表", "補足の箱の文字",
      "二枚目の補足説明"},
     {"表題です発表", "メモ二枚目", "Click to edit", "Outline Level"}},
};

// Each file is stored as "doc", without its extension, so the name gives no hint of the format and
// the bytes have to tell it.
TEST(Office, savedByLibreOffice_everyWrittenPartFound_deletionsAndReadingsInTheLineNot) {
    for (const Family& family : kFamilies) {
        for (const std::string& file : family.files) {
            SCOPED_TRACE(file);
            Search s;
            const std::string path = s.Put("doc", Fixture(file));
            for (const std::string& phrase : family.found) {
                EXPECT_TRUE(s.Finds(path, phrase)) << phrase;
            }
            for (const std::string& phrase : family.notFound) {
                EXPECT_FALSE(s.Finds(path, phrase)) << phrase;
            }
        }
    }
    // Formula results that LibreOffice's .xls leaves out (it saves none of
    // its string results) but the other spreadsheet formats keep.
    for (const char* file : {"calc.ods", "calc.xlsx"}) {
        Search s;
        const std::string path = s.Put("doc", Fixture(file));
        EXPECT_TRUE(s.Finds(path, "大阪支店合計")) << file;
        EXPECT_TRUE(s.Finds(path, "名古屋営業所")) << file;
    }
}

TEST(Office, notesAndReadings_linesAfterTheirParagraph) {
    for (const char* file : {"writer.odt", "writer.docx", "writer.doc", "writer.rtf"}) {
        SCOPED_TRACE(file);
        Search s;
        const std::string text = s.Text(s.Put("doc", Fixture(file)));
        EXPECT_NE(text.find("庭の紫陽花の開花が近い。\r\nあじさい\r\n"), std::string::npos) << text;
        // The line break in the search text shows that the sentence runs on to its full stop and
        // that the note's text does not stand inside it.
        const std::size_t anchor = text.find("脚注のある文は途中で切れない。\r\n");
        ASSERT_NE(anchor, std::string::npos) << text;
        EXPECT_GT(text.find("注記の本文です。\r\n"), anchor);
    }
}

TEST(Office, sheetsAndSlides_beginWithFormFeedLine_sheetNameNext) {
    for (const char* file : {"calc.ods", "calc.xlsx", "calc.xls"}) {
        SCOPED_TRACE(file);
        Search s;
        const std::string text = s.Text(s.Put("doc", Fixture(file)));
        // rfind with position 0 tries the start of the text alone, so this is a prefix test:
        // nothing may come before the first form feed.
        EXPECT_EQ(text.rfind("\f\r\n売上表\r\n", 0), 0u) << text;
        // The pattern begins with a line break, so the second form feed must stand on a line of
        // its own. The offset found is that of the break before it.
        const std::size_t second = text.find("\r\n\f\r\n経費\r\n");
        ASSERT_NE(second, std::string::npos) << text;
        // A phrase that is missing gives npos, which is not below second, so the two LT checks
        // also prove that the phrase is there.
        EXPECT_LT(text.find("東京支店の売上"), second);
        EXPECT_LT(text.find("セルの注釈文"), second) << "a comment stays with its sheet";
        EXPECT_GT(text.find("交通費の精算"), second);
    }
    for (const char* file : {"impress.odp", "impress.pptx", "impress.ppt.gz"}) {
        SCOPED_TRACE(file);
        Search s;
        const std::string text = s.Text(s.Put("doc", Fixture(file)));
        EXPECT_EQ(text.rfind("\f\r\n第一の表題です\r\n", 0), 0u) << text;
        const std::size_t second = text.find("\r\n\f\r\n二枚目の図表\r\n");
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_LT(text.find("話す内容のメモ"), second) << "notes stay with their slide";
        EXPECT_GT(text.find("二枚目の補足説明"), second);
        // second is the offset of "\r", second + 2 that of the form feed, so the search starts
        // just behind it: two slides give two form feeds and no third.
        EXPECT_EQ(text.find("\f", second + 3), std::string::npos);
    }
    Search s;
    EXPECT_EQ(s.Text(s.Put("doc", Fixture("writer.docx"))).find('\f'), std::string::npos);
}

// The text a parser writes for the bytes, fed in pieces of the given size.
std::string Parse(std::unique_ptr<Parser> (*make)(TextSink&), const std::string& bytes,
                  bool* ended = nullptr) {
    std::string out;
    TextSink sink([&](std::string_view s) {
        out += s;
        return true;
    });
    const std::unique_ptr<Parser> parser = make(sink);
    bool ok = true;
    // Pieces of 4096 bytes let records, tags and characters fall across two Feed calls. 10000
    // bytes go in as 4096, 4096 and 1808. A Feed that returns false stops the loop, and empty
    // input goes straight to End().
    for (std::size_t at = 0; at < bytes.size() && ok; at += 4096) {
        ok = parser->Feed(std::string_view(bytes).substr(at, 4096));
    }
    // End() stands on the left of && so that it runs even after a refused Feed. Finish() comes
    // after it, and out is read after both.
    ok = parser->End() && ok;
    sink.Finish();
    if (ended != nullptr) {
        *ended = ok;
    }
    return out;
}

// Begins a part of the workbook stream: 0x0005 opens the globals, 0x0010 a sheet. The data is 2 +
// 2 + 12 = 16 bytes, a length that Workbook() relies on when it patches the sheet's position.
std::string Bof(unsigned type) {
    return BiffRecord(0x0809, Le16(0x0600) + Le16(type) + std::string(12, '\0'));
}
std::string Eof() {
    return BiffRecord(0x000A, "");
}
// A cell in column 0 that holds the index of a shared string, not the text itself. The index is
// not checked here, so a test can write one past the end of the table.
std::string LabelSst(unsigned row, std::uint32_t index) {
    return BiffRecord(0x00FD, Le16(row) + Le16(0) + Le16(15) + Le32(index));
}

// A workbook of one sheet "集計": the shared strings split over CONTINUE
// records, a formula with a string result, a number and a cell note.
std::string Workbook() {
    // String 0 begins in 8-bit characters and goes on in UTF-16 after the
    // split, whose CONTINUE record begins with the new flag byte.
    std::string sst = Le32(4) + Le32(3) + Le16(11) + '\0' + "ABC";
    // String 0 announces 11 characters: the 3 of "ABC" in 8 bits and the 8 of this piece in
    // UTF-16. The count covers both pieces, although their characters differ in width.
    std::string cont1 = std::string(1, '\x01') + Utf16Le("分割された文字列");
    // String 1: rich text and phonetic data; the phonetic bytes are split
    // by the next CONTINUE, which then has no flag byte.
    cont1 += Le16(4) + '\x0D' + Le16(1) + Le32(6) + Utf16Le("二番目の") + Le32(0) + "\x01\x02\x03";
    // Of the 6 phonetic bytes announced, 3 end cont1 and 3 begin this record. A reader that took
    // the first of them for a flag byte would be out of step when it comes to "三番目".
    std::string cont2 = "\x04\x05\x06" + BiffString("三番目");
    // The four zero bytes at the start of the 0x0085 record hold the place of the sheet's
    // position, which is known once globals is complete. The record has to stay directly behind
    // Bof, because the patch below counts on that offset.
    const std::string globals =
        Bof(0x0005) +
        BiffRecord(0x0085, Le32(0) + std::string("\0\0", 2) + '\x02' + '\x01' + Utf16Le("集計")) +
        BiffRecord(0x00FC, sst) + BiffRecord(0x003C, cont1) + BiffRecord(0x003C, cont2) + Eof();
    // The 0xFFFF at the end of the 8-byte result field says that the result is not a number. The
    // string itself comes in the 0x0207 record, which therefore has to follow the formula.
    const std::string formula = Le16(2) + Le16(0) + Le16(15) + std::string(6, '\0') + Le16(0xFFFF) +
                                Le16(0) + Le32(0) + Le16(0);
    // The note announces 6 characters, split 4 and 2 over two CONTINUE records that each begin
    // with a flag byte. The third CONTINUE holds the 16 bytes of formatting announced after the
    // length, which must not come out as text.
    const std::string note = BiffRecord(0x01B6, Le16(0x0212) + std::string(8, '\0') + Le16(6) +
                                                    Le16(16) + std::string(4, '\0')) +
                             BiffRecord(0x003C, '\x01' + Utf16Le("注釈の文")) +
                             BiffRecord(0x003C, '\x01' + Utf16Le("です")) +
                             BiffRecord(0x003C, std::string(16, '\0'));
    // The number's eight bytes are the little-endian double 0x4004000000000000, which is 2.5. The
    // last cell asks for string 7 in a table of three.
    const std::string sheet =
        Bof(0x0010) + LabelSst(0, 0) + LabelSst(1, 1) + BiffRecord(0x0006, formula) +
        BiffRecord(0x0207, BiffString("式の結果")) +
        BiffRecord(0x0203, Le16(3) + Le16(0) + Le16(15) + std::string("\0\0\0\0\0\0\x04\x40", 8)) +
        note + LabelSst(4, 2) + LabelSst(5, 7) + Eof();
    // The sheet's position in the stream, as its BOUNDSHEET record gives it.
    std::string stream = globals + sheet;
    // The record made by Bof is 4 bytes of header and 16 of data, and the next record's header
    // takes 4 more, so the position field lies at offset 24. Replacing 4 bytes by 4 moves nothing
    // behind it.
    const std::size_t boundSheetData = Bof(0x0005).size() + 4;
    stream.replace(boundSheetData, 4, Le32(static_cast<std::uint32_t>(globals.size())));
    return stream;
}

TEST(Office, xlsRecords_splitStringsFormulaResultsNotes_oneLinePerCell) {
    EXPECT_EQ(Parse(MakeOleParser, MakeCompound({{"Workbook", Workbook()}})),
              "\f\r\n集計\r\nABC分割された文字列\r\n二番目の\r\n式の結果\r\n2.5\r\n注釈の文です\r\n"
              "三番目\r\n")
        << "an index past the shared strings writes nothing";
}

TEST(Office, xlsDamaged_loopingChainOrRecordPastTheEnd_endsWithTheTextReadSoFar) {
    // Cells before and after a record that fills the rest of the first sector.
    const std::string filler = BiffRecord(0x00E1, std::string(700, '\0'));
    // This book has no 0x0085 record and so no sheet name: the expected text goes from the form
    // feed straight to the first cell.
    const std::string book = Bof(0x0005) +
                             BiffRecord(0x00FC, Le32(2) + Le32(2) + BiffString("前の文字列") +
                                                    BiffString("後の文字列")) +
                             Eof() + Bof(0x0010) + LabelSst(0, 0) + filler + LabelSst(1, 1) + Eof();
    std::string file = MakeCompound({{"Workbook", book}});
    EXPECT_EQ(Parse(MakeOleParser, file), "\f\r\n前の文字列\r\n後の文字列\r\n");

    // The stream's chain comes back to its first sector: 512 bytes are read,
    // the filler's length runs past them.
    const std::uint32_t start = CompoundStart(file, 0);
    file.replace(CompoundFatEntry(start), 4, Le32(start));
    bool ended = false;
    // The second cell lies behind the filler and is not reached. ended is true all the same: a
    // looping chain counts as the end of the stream, not as a refusal.
    EXPECT_EQ(Parse(MakeOleParser, file, &ended), "\f\r\n前の文字列\r\n");
    EXPECT_TRUE(ended);

    // Far more shared strings announced than the record holds.
    const std::string many =
        Bof(0x0005) +
        BiffRecord(0x00FC, Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF) + BiffString("一つだけ")) + Eof() +
        Bof(0x0010) + LabelSst(0, 0) + Eof();
    // The count cannot be relied on for the size of the table: the reader has to stop where the
    // record ends, after one string.
    EXPECT_EQ(Parse(MakeOleParser, MakeCompound({{"Workbook", many}})), "\f\r\n一つだけ\r\n");

    // A password-protected workbook has no text.
    const std::string locked =
        Bof(0x0005) + BiffRecord(0x002F, std::string(54, '\x01')) + Eof() + Bof(0x0010) + Eof();
    // Unlike the looping file, this one is refused: ended becomes false and not even the form feed
    // of the sheet is written.
    EXPECT_EQ(Parse(MakeOleParser, MakeCompound({{"Workbook", locked}}), &ended), "");
    EXPECT_FALSE(ended);
}

TEST(Office, compoundFileOfNoKnownKind_stillReadAsUtf16Runs) {
    // Six bytes stand before the text, an even number, so its UTF-16 units begin at an even
    // offset. The search below wants a line break on both sides, so the bytes around the run must
    // not be joined to it.
    const std::string file =
        MakeCompound({{"Contents", std::string(6, '\x01') + Utf16Le("一太郎の本文") + "\x01"}});
    EXPECT_NE(Parse(MakeOleParser, file).find("\r\n一太郎の本文\r\n"), std::string::npos);
}

TEST(Office, rubyField_baseAndReading_otherEquationsRefused) {
    struct Case {
        std::string instruction;
        bool ruby;
        std::string base, reading;
    };
    // The third case has a lower-case name and escapes: "a\,b" is read as "a,b", its comma not
    // parting reading from base, and "x\(y\)" as "x(y)". The last one is refused because its base
    // is empty.
    const Case cases[] = {
        {R"( EQ \* jc2 \* "Font:ＭＳ 明朝" \* hps10 \o\ad(\s\up 9(とうきょう),東京))", true, "東京",
         "とうきょう"},
        {R"(EQ \* jc0 \* hps12 \o(\s\up 10(あじさい),紫陽花))", true, "紫陽花", "あじさい"},
        {R"(eq \o\al(\s\up 5(a\,b),x\(y\)))", true, "x(y)", "a,b"},
        {R"(EQ \f(1,2))", false, "", ""},
        {R"(HYPERLINK "http://example.com/")", false, "", ""},
        {R"(EQ \o\ad(\s\up 9(よみ),)", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction);
        RubyField r;
        ASSERT_EQ(ParseRubyField(c.instruction, r), c.ruby);
        if (c.ruby) {
            EXPECT_EQ(r.base, c.base);
            EXPECT_EQ(r.reading, c.reading);
        }
    }
}

// Parse takes a function with a sink as its one argument; this one fills in which part of the
// document the XML is.
std::unique_ptr<Parser> MakeOdfContent(TextSink& sink) {
    return MakeXmlParser(sink, XmlPart::OdfContent);
}

TEST(Office, xmlMarkupPastItsCap_endsThePart_longTextStreams) {
    bool ended = true;
    Parse(MakeOdfContent, "<p><" + std::string(kMaxXmlMarkupBytes + 10, 'a') + "/></p>", &ended);
    EXPECT_FALSE(ended) << "a long element name";
    // The value alone is as long as the cap, so the tag around it takes the markup over.
    Parse(MakeOdfContent, "<p><a b=\"" + std::string(kMaxXmlMarkupBytes, 'x') + "\" c=\"y\"/></p>",
          &ended);
    EXPECT_FALSE(ended) << "a long attribute value";
    Parse(MakeOdfContent, "<p><!--" + std::string(kMaxXmlMarkupBytes, 'c') + "--></p>", &ended);
    EXPECT_FALSE(ended) << "a long comment";
    // Text and markup just under the cap are read.
    std::string longText;
    // Each "あ" is 3 bytes in UTF-8, 120000 bytes in all. 4096 is no multiple of 3, so characters
    // are cut between two Feed calls and still have to come out whole.
    for (int i = 0; i < 40000; ++i) {
        longText += "あ";
    }
    // The start tag has 8 characters besides the value, which is 16 short of the cap, so the tag
    // stays 8 bytes under it.
    const std::string out = Parse(
        MakeOdfContent,
        "<p a=\"" + std::string(kMaxXmlMarkupBytes - 16, 'x') + "\">" + longText + "</p>", &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(out, longText + "\r\n");

    // A 51 kB .docx whose element name is 50 MiB ends within a CPU second.
    TempDir dir;
    const std::string path = dir.file("long.docx");
    WriteBytes(path,
               MakeZip({{"[Content_Types].xml", "<Types/>"},
                        {"word/document.xml",
                         "<w:document><w:" + std::string(50u << 20, 'x') + "/></w:document>"}}));
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    HelperLimits limits;
    limits.cpuSeconds = 1;
    // NoText, not TimedOut: the helper must give up on the name by itself before the limit of one
    // second stops it.
    EXPECT_EQ(RunHelper(MILDAS_TEST_HELPER, in, to, limits), HelperResult::NoText);
    ::close(in);
    ::close(to);
}

TEST(Office, pptxNotes_followTheSlideThatLinksThem_notTheirNumber) {
    // Builds slides and notes alike. The "9" in the slide-number field must be missing from the
    // output.
    auto slide = [](const std::string& text) {
        return "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>" + text +
               "</a:t></a:r><a:fld type=\"slidenum\"><a:t>9</a:t></a:fld></a:p></p:sld>";
    };
    // Slide 2 links notes number 1. Pairing by number would put that text after slide 1, so the
    // expected order tells the two ways apart. The target is relative to ppt/slides/, hence the
    // "..".
    const std::string rels =
        "<Relationships><Relationship Id=\"rId1\" Target=\"../notesSlides/notesSlide1.xml\"/>"
        "</Relationships>";
    const std::string pptx =
        MakeZip({{"[Content_Types].xml", "<Types/>"},
                 {"ppt/slides/slide1.xml", slide("一枚目")},
                 {"ppt/slides/slide2.xml", slide("二枚目")},
                 {"ppt/slides/_rels/slide2.xml.rels", rels},
                 {"ppt/notesSlides/notesSlide1.xml", slide("二枚目のノート")},
                 {"ppt/notesSlides/notesSlide2.xml", slide("どこにも繋がらないノート")}});
    std::string out;
    TextSink sink([&](std::string_view s) {
        out += s;
        return true;
    });
    ASSERT_TRUE(ExtractZipMemory(pptx, sink));
    sink.Finish();
    EXPECT_EQ(out, "\f\r\n一枚目\r\n\f\r\n二枚目\r\n二枚目のノート\r\nどこにも繋がらないノート\r\n")
        << "slide-number fields left out, unlinked notes at the end";
}

TEST(Office, damagedOfficeFiles_helperEndsNormally) {
    TempDir dir;
    for (const char* file : {"writer.doc", "calc.xls", "impress.ppt.gz", "writer.docx", "calc.xlsx",
                             "impress.pptx", "writer.rtf", "writer.odt"}) {
        SCOPED_TRACE(file);
        const std::string doc = Fixture(file);
        // Cuts at a fifth, at half and 100 bytes before the end, so that the loss falls in
        // different structures of the file.
        for (std::size_t cut : {doc.size() / 5, doc.size() / 2, doc.size() - 100}) {
            // Pass 0 takes the file cut short. Pass 1 takes it at full length with single bits
            // changed, and there cut merely sets where the changes begin.
            for (int flip = 0; flip < 2; ++flip) {
                std::string bad = doc.substr(0, cut);
                if (flip == 1) {
                    bad = doc;
                    for (std::size_t i = cut % 61; i < bad.size(); i += 61) {
                        // One bit in every 61st byte. As 61 % 8 is 5, the bit moves along with the
                        // position: bytes 10, 71 and 132 have bits 2, 7 and 4 changed.
                        bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
                    }
                }
                const std::string path = dir.file("bad");
                WriteBytes(path, bad);
                const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const int out =
                    ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                const HelperResult r = RunHelper(MILDAS_TEST_HELPER, in, out, HelperLimits{});
                ::close(in);
                ::close(out);
                // Damage may cost the text, but the helper must still come to a result of its own:
                // Failed or TimedOut would fail here.
                EXPECT_TRUE(r == HelperResult::Text || r == HelperResult::NoText)
                    << "cut " << cut << " flip " << flip << " result " << static_cast<int>(r);
            }
        }
    }
}

} // namespace
} // namespace mildas::extract
