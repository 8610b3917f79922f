#pragma once
// The text of a PDF through poppler's text layer (TextOutputDev, the layer
// pdftotext uses, driven directly: poppler-cpp's text_list copies the
// document's cross-reference table for every page, so every object stream is
// parsed again per page, and converts every word through iconv twice, which
// made a page cost more than twice what pdftotext spends on it). Each page
// begins with a line holding only a form feed (0x0C); its words are set
// into lines and paragraphs by pdf_layout.h.

#include "search/extract/text_sink.h"

#include <string>

namespace mildas::extract {

// False when the PDF cannot be loaded or is password-protected.
bool ExtractPdf(const std::string& path, TextSink& sink);

} // namespace mildas::extract
