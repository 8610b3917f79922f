#pragma once
// The document formats whose text the body search reads, found from the
// content, and the parsers of our own: UTF-16 text and the UTF-16LE runs of
// old compound documents (utf16_text.cpp), RTF (rtf_text.cpp) and the text of
// the XML parts of zipped documents (xml_text.cpp). Every parser is fed in
// pieces of any size and holds no more than a bounded buffer; bad input ends
// it early, never with undefined behaviour.

#include "search/extract/text_sink.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace mildas::extract {

enum class Kind : unsigned char {
    None,
    Pdf,
    Zip,
    Rtf,
    Utf16Le,
    Utf16Be,
    Ole2,
    Html,  // a web page, whose text replaces its raw bytes in the body test
    EucJp, // plain text in EUC-JP (jp_text.h)
    Jis,   // plain text in ISO-2022-JP
    Image, // a picture file whose text only character recognition reads (image_kind.h)
};

// The number of leading bytes that DetectKind looks at: the magic numbers
// (an image's, up to 12) need a few, the encoding tests of plain text a fair
// sample.
constexpr std::size_t kSniffBytes = 64 * 1024;

// The kind of a file from its first bytes (all of them when the file is
// shorter than kSniffBytes). A web page is one whose first markup, after a
// byte-order mark, an XML declaration, comments and white space, is a
// doctype of html or an html, head or body tag.
Kind DetectKind(std::string_view head) noexcept;

// A parser fed in pieces.
class Parser {
  public:
    virtual ~Parser() = default;
    // False when the input is no longer worth reading (bad or over a limit).
    virtual bool Feed(std::string_view bytes) = 0;
    // False when the input as a whole was not valid.
    virtual bool End() = 0;
};

// Text with a UTF-16 byte-order mark (the mark included in the input): CR,
// LF and CR LF end lines; unpaired surrogates are dropped.
std::unique_ptr<Parser> MakeUtf16Parser(TextSink& sink, bool bigEndian);

// An OLE2 compound file read as UTF-16LE at even offsets: each run of text
// characters (printable ASCII, kana, kanji, CJK and full-width punctuation)
// becomes a line when it has at least kMinOleRun characters and one outside
// ASCII, or kMinOleAsciiRun characters, so that stray byte pairs of binary
// data make no lines.
constexpr std::size_t kMinOleRun = 2;
constexpr std::size_t kMinOleAsciiRun = 6;
std::unique_ptr<Parser> MakeOleParser(TextSink& sink);

// RTF: the text of the body, \par, \cell and \row as line ends, \uN and the
// \'hh bytes of the document's code page (\ansicpgN, 932 for Japanese), the
// font table, style sheet, pictures and other destinations skipped.
std::unique_ptr<Parser> MakeRtfParser(TextSink& sink);

// The XML part types whose text is collected.
enum class XmlPart : unsigned char {
    OdfContent,    // content.xml of an OpenDocument text: text:p and text:h, notes,
                   // comments and ruby readings after their paragraph, tracked
                   // deletions left out
    WordDocument,  // word/document.xml and its headers, footers, footnotes,
                   // endnotes and comments: w:t within w:p, deleted runs left
                   // out, ruby readings and text boxes after their paragraph
    SheetStrings,  // xl/sharedStrings.xml: each si, phonetic runs left out
    Worksheet,     // xl/worksheets/sheet*.xml: one line per cell
    Slide,         // ppt/slides/slide*.xml: a:t within a:p, fields left out
    Xhtml,         // an EPUB content document: block elements of the body
    OdfSheets,     // content.xml of a spreadsheet: as OdfContent, each table a sheet
    OdfSlides,     // content.xml of a presentation: as OdfContent, each page a slide
    OdfStyles,     // styles.xml: the headers and footers of the master pages
    SheetComments, // xl/comments*.xml: one line per comment, after its sheet
    Workbook,      // xl/workbook.xml: the names of the sheets
    Relationships, // a part's .rels: which parts it links to
    SlideNotes,    // ppt/notesSlides/notesSlide*.xml: as Slide, after its slide
};
constexpr int kXmlPartCount = static_cast<int>(XmlPart::SlideNotes) + 1;

// What the parts of one zipped document tell the parts read after them: the
// shared strings and sheet names of a workbook, the links between parts, and
// the text of parts written after the part that links to them (a sheet's
// comments, a slide's notes).
class PartContext final {
  public:
    PartContext();
    ~PartContext();
    PartContext(const PartContext&) = delete;
    PartContext& operator=(const PartContext&) = delete;
    struct Data;
    Data& data() { return *data_; }
    // Writes the held text of parts no part linked to.
    void WriteRest(TextSink& sink);

  private:
    std::unique_ptr<Data> data_;
};

// Limits of one XML part: nesting depth, and the bytes of one piece of markup
// (a tag with its names and attribute values, a comment, a declaration),
// which the parser would otherwise scan again with every piece fed. Entity
// declarations stop the parser (no entity expansion at all), so expansion
// bombs cannot start.
constexpr int kMaxXmlDepth = 512;
constexpr std::size_t kMaxXmlMarkupBytes = 64 * 1024;
// member is the part's name in the zip, for the parts that link or are
// linked; context may be null, then linked parts are written in place.
std::unique_ptr<Parser> MakeXmlParser(TextSink& sink, XmlPart part, PartContext* context = nullptr,
                                      std::string_view member = {});

} // namespace mildas::extract
