#pragma once
// The text of the old Office formats read by their structure from the
// streams of their compound file (ole_file.h): Excel's workbook records
// (biff_text.cpp), Word's piece table (word_text.cpp) and PowerPoint's text
// atoms (ppt_text.cpp). Each checks the structure it needs before it writes
// a line, so that a stream it cannot follow can still be read another way.

#include "search/extract/text_sink.h"

#include <string_view>

namespace mildas::extract {

enum class OleText : unsigned char {
    Text,      // the text was written (possibly none)
    Encrypted, // the document is password-protected: it has no text to read
    Unknown,   // not a structure this reader follows; nothing was written
};

// A BIFF8 workbook stream: one line per cell (shared strings, labels,
// numbers, formula results) and per cell note or text box; each sheet begins
// with a form-feed line and a line with its name.
OleText ExtractWorkbook(std::string_view workbook, TextSink& sink);

// A Word 97-2003 document: the characters of its piece table (main text,
// footnotes, headers and footers, comments, endnotes, text boxes) with the
// text marked deleted by tracked changes left out, field codes left out and
// the ruby of an EQ field written as its base text, the reading on a line
// after the paragraph. table is the table stream the document names
// ("0Table" or "1Table").
OleText ExtractWordDocument(std::string_view word, std::string_view table0, std::string_view table1,
                            TextSink& sink);

// A PowerPoint 97-2003 document stream: each slide, in the order of the
// presentation, begins with a form-feed line, then the text of its
// placeholders and shapes, then the text of its notes page.
OleText ExtractPowerPoint(std::string_view document, std::string_view currentUser, TextSink& sink);

} // namespace mildas::extract
