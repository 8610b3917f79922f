#pragma once
// Documents written by the tests: zips through libzip, a PDF from a small
// generator (a CID font with Identity-H encoding and a ToUnicode map, so that
// its Japanese text can be extracted), RTF, UTF-16 and a compound file.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mildas::extract::test {

// A zip of the named members (the first stored, the rest deflated, as the
// document formats want their mimetype member).
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& members,
                    const char* password = nullptr);

// An OpenDocument text whose body has one text:p per paragraph.
std::string MakeOdt(const std::vector<std::string>& paragraphs);
// Word, Excel (shared strings, one per cell), PowerPoint (one slide each), EPUB.
std::string MakeDocx(const std::vector<std::string>& paragraphs);
std::string MakeXlsx(const std::vector<std::string>& cells);
std::string MakePptx(const std::vector<std::string>& slides);
std::string MakeEpub(const std::vector<std::string>& paragraphs);

// A one-page PDF; each paragraph is a list of visual lines, set close
// together, paragraphs with a wider gap. Text of the Basic Multilingual Plane;
// CJK characters are 1 em wide, ASCII half of it.
std::string MakePdf(const std::vector<std::vector<std::string>>& paragraphs);

// RTF with code page 932 bytes (\'hh) for the first paragraph and \uN for the rest.
std::string MakeRtf(const std::vector<std::string>& paragraphs);

// UTF-16 text with a byte-order mark, CR LF between lines.
std::string MakeUtf16(const std::vector<std::string>& lines, bool bigEndian);

// A compound-file signature followed by the lines as UTF-16LE at even
// offsets between binary filler, as in old .doc files.
std::string MakeOle(const std::vector<std::string>& lines);

// ---- Web pages, EPUB packages, PDF layouts and legacy encodings ----

// utf8 in the named charset, through iconv ("EUC-JP", "ISO-2022-JP", "CP932").
std::string Encode(const std::string& utf8, const char* charset);

// An EPUB whose members all lie under folder (may be empty), with no
// mimetype member when withMimetype is false: container.xml names
// folder + "OPS/book.opf", whose spine lists the chapters in the given order,
// stored in the zip in the reverse order under OPS/text/.
std::string MakeEpubPackage(const std::vector<std::string>& chapters, const std::string& folder,
                            bool withMimetype);

// One glyph of a PDF page drawn at (x, y) in points from the top left, with
// the font size; vertical draws it with the vertical font (Identity-V).
struct PdfGlyph {
    char16_t code;
    double x, y, size;
    bool vertical = false;
};
// A page of glyphs drawn in the given order (every page of a PDF from it).
std::string MakePdfGlyphs(const std::vector<std::vector<PdfGlyph>>& pages);

// Glyphs of text set along a line from (x, y): horizontal with advance
// size + spacing per CJK character (half of size for ASCII), or down a column.
std::vector<PdfGlyph> SetLine(const std::string& utf8, double x, double y, double size,
                              double spacing = 0);
std::vector<PdfGlyph> SetColumn(const std::string& utf8, double x, double y, double size,
                                bool verticalFont, double spacing = 0);

} // namespace mildas::extract::test

// ---- Office 97-2003: compound files and BIFF8 records ----------------------

namespace mildas::extract::test {

// Little-endian bytes, and the UTF-16LE bytes of UTF-8 text.
std::string Le16(unsigned v);
std::string Le32(std::uint32_t v);
std::string Utf16Le(const std::string& utf8);

// A version-3 compound file (512-byte sectors) with the streams in its root
// storage. Each stream is padded with zero bytes to 4096, so that none is
// kept in the mini stream. CompoundStart gives the first sector of stream i
// in such a file, CompoundFatEntry the offset of a sector's table entry.
std::string MakeCompound(const std::vector<std::pair<std::string, std::string>>& streams);
std::uint32_t CompoundStart(const std::string& file, std::size_t i);
std::size_t CompoundFatEntry(std::uint32_t sector);

// One BIFF record: type, length, data.
std::string BiffRecord(std::uint16_t type, const std::string& data);
// A BIFF8 string: 16-bit count, flags (1 = UTF-16LE), the characters.
std::string BiffString(const std::string& utf8, bool wide = true);

} // namespace mildas::extract::test
