#pragma once
// The text of a PDF through poppler: words joined into visual lines, lines
// into paragraphs by their spacing, one paragraph per output line.

#include "search/extract/text_sink.h"

#include <cstddef>
#include <functional>
#include <string>

namespace poppler {
class page;
}

namespace mildas::extract {

// Called for each page after its page mark with the number of characters of
// its text layer; true when it wrote the page's text itself (recognised from
// the page's image), which then stands instead of the text layer.
using PdfPageHook = std::function<bool(const poppler::page& page, std::size_t textChars)>;

// Each page begins with a page mark (TextSink::PageMark). False when the PDF
// cannot be loaded or is password-protected.
bool ExtractPdf(const std::string& path, TextSink& sink, const PdfPageHook& pageHook = {});

} // namespace mildas::extract
