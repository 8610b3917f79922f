#pragma once
// The text of a PDF through poppler's text layer (TextOutputDev, the layer
// pdftotext uses, driven directly: poppler-cpp's text_list copies the
// document's cross-reference table for every page, so every object stream is
// parsed again per page, and converts every word through iconv twice, which
// made a page cost more than twice what pdftotext spends on it).
//
// Each page begins with a line holding only a form feed (0x0C). Its words
// are set into lines:
// - horizontal text in poppler's reading order; two words on one line are
//   joined without a space when both sides are CJK and the gap is under
//   kJoinGap font sizes (justification, letter spacing), kept apart by a
//   space when wider, and split into separate lines past kCjkBreakGap (or
//   kBreakGap between other words): a table cell or a column is no phrase
//   of its neighbour;
// - vertical text (縦書き), whether set with a vertical font or glyph by
//   glyph down the page, found from the drawing order: characters drawn one
//   below the other make a column, a column is a line, columns are read
//   right to left (upper tiers first);
// - lines into paragraphs by their spacing, one paragraph per output line,
//   in either direction.

#include "search/extract/text_sink.h"

#include <string>

namespace mildas::extract {

inline constexpr double kJoinGap = 0.9;
inline constexpr double kCjkBreakGap = 1.6;
inline constexpr double kBreakGap = 2.5;

// False when the PDF cannot be loaded or is password-protected.
bool ExtractPdf(const std::string& path, TextSink& sink);

} // namespace mildas::extract
