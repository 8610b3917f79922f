#pragma once
// The recognised text of a page as the body search reads it. Recognition
// gives words in visual lines, with a space wherever it saw a gap, also
// between two kanji, and a line end at every visual line. Here a gap next to
// a CJK character is dropped (one space is kept between two words of spaced
// scripts), and the lines of a paragraph are joined the same way, so that a
// word wrapped at a line end or misread as two is found whole. Characters are
// left as recognised (half- or full-width).

#include "search/extract/text_sink.h"

#include <cstddef>
#include <string>
#include <vector>

namespace mildas::extract {

// A rectangle in image pixels, y growing downwards.
struct OcrBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct OcrLine {
    OcrBox box;
    std::vector<std::string> words; // UTF-8
};

// A text block (a column or a text frame) with its lines in reading order:
// horizontal lines top to bottom, or vertical lines (tategaki) right to left.
struct OcrBlock {
    bool vertical = false;
    std::vector<OcrLine> lines;
};

// Whether the block's line number `line` starts a new paragraph: after a
// wide gap (an empty line), a jump back (the next column), a line that ended
// two characters or more short of the block's furthest, or before an
// indented start. Sizes are measured in the block's own characters.
bool OcrNewParagraph(const OcrBlock& block, std::size_t line);

// Writes the block as paragraphs, one per output line.
void WriteOcrBlock(const OcrBlock& block, TextSink& sink);

} // namespace mildas::extract
