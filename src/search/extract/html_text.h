#pragma once
// The text of a web page (HTML or XHTML) as a reader sees it, through
// libxml2's HTML parser, which reads real-world markup (unclosed and
// misnested tags, bare ampersands, uppercase names) as browsers do and knows
// the HTML entities; it is fed UTF-8 that this parser decodes first.
//
// The charset is the one declared (a byte-order mark, <meta charset>, <meta
// http-equiv="Content-Type" content="...; charset=...">, or the XML
// declaration's encoding) when it is one of ours, else it is found from the
// bytes (jp_text.h). The text is that of the body: head, title, script,
// style, noscript and template are left out, and so are attribute values
// (alt, title, <meta content>). Block elements and <br> end lines; a source
// line break between two CJK characters joins them; ruby readings (rt) go
// on a line of their own after the paragraph.

#include "search/extract/formats.h"

#include <memory>

namespace mildas::extract {

// The input is read as it comes; a NUL byte (no text file holds one) ends
// it as no web page.
std::unique_ptr<Parser> MakeHtmlParser(TextSink& sink);

// The bytes held back before the charset is settled: a declaration beyond
// them is not seen.
constexpr std::size_t kHtmlCharsetBytes = 64 * 1024;

} // namespace mildas::extract
