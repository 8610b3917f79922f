#pragma once
// The text of a PDF through poppler's text layer (TextOutputDev, the layer
// pdftotext uses, driven directly: poppler-cpp's text_list copies the
// document's cross-reference table for every page, so every object stream is
// parsed again per page, and converts every word through iconv twice, which
// made a page cost more than twice what pdftotext spends on it). Each page
// begins with a line holding only a form feed (0x0C); its words are set
// into lines and paragraphs by pdf_layout.h.

#include "search/extract/pdf_layout.h"
#include "search/extract/text_sink.h"

#include <cstddef>
#include <functional>
#include <string>

class PDFDoc;

namespace mildas::extract {

// Called for each page (numbered from 1) after its page mark with the words
// of its text layer (72 dpi, media box, from the top left) and the number of
// their characters other than white space; true when it wrote the page's
// text itself (recognised from the page's image), which then stands instead
// of the text layer.
using PdfPageHook =
    std::function<bool(PDFDoc& doc, int page, const PdfPage& words, std::size_t textChars)>;

// Each page begins with a page mark (TextSink::PageMark). False when the PDF
// cannot be loaded or is password-protected.
bool ExtractPdf(const std::string& path, TextSink& sink, const PdfPageHook& pageHook = {});

} // namespace mildas::extract
