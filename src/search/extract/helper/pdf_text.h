#pragma once
// The text of a PDF through poppler: words joined into visual lines, lines
// into paragraphs by their spacing, one paragraph per output line.

#include "search/extract/text_sink.h"

#include <string>

namespace mildas::extract {

// False when the PDF cannot be loaded or is password-protected.
bool ExtractPdf(const std::string& path, TextSink& sink);

} // namespace mildas::extract
