#pragma once
// The words of a PDF page, as poppler's text layer finds them, set into
// lines and paragraphs:
// - horizontal text in poppler's reading order; two words on one line are
//   joined without a space when both sides are CJK and the gap is under
//   kPdfJoinGap font sizes (justification, letter spacing), kept apart by a
//   space when wider, and split into separate lines past kPdfCjkBreakGap (or
//   kPdfBreakGap between other words): a table cell or a column is no
//   phrase of its neighbour;
// - vertical text (縦書き), whether set with a vertical font or glyph by
//   glyph down the page, found from the drawing order: characters drawn one
//   below the other make a column, a column is a line, columns are read
//   right to left (upper tiers first);
// - lines into paragraphs by their spacing, one paragraph per output line,
//   in either direction.
// Kept apart from poppler so that it can be fuzzed with any geometry.

#include "search/extract/text_sink.h"

#include <cstddef>
#include <vector>

namespace mildas::extract {

inline constexpr double kPdfJoinGap = 0.9;
inline constexpr double kPdfCjkBreakGap = 1.6;
inline constexpr double kPdfBreakGap = 2.5;

// A word of poppler's: its characters, its box (points from the top left
// of the page), font size, rotation (0 left to right, 1 top to bottom, as
// vertical fonts set text too, 2 upside down, 3 bottom to top), position in
// the drawing order, and whether poppler saw a space after it.
struct PdfWord {
    std::size_t first = 0, count = 0; // in PdfPage::chars
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double size = 0;
    int rot = 0;
    int order = 0;
    bool spaceAfter = false;
};

struct PdfPage {
    std::vector<char32_t> chars;
    std::vector<PdfWord> words; // in poppler's reading order
};

// Writes the lines of the page (not its page mark); words whose characters
// lie outside chars or whose box is not finite are left out.
void WritePdfPage(const PdfPage& page, TextSink& sink);

} // namespace mildas::extract
