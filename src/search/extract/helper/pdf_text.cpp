/*
 * Loads a PDF with poppler and sends the text of its pages to the sink. For each page a page mark
 * goes out first, then poppler draws the page into a text device, and the words it found are
 * copied into a PdfPage. The page hook, when given, sees those words and may write the page's text
 * itself; otherwise the layout code writes them. One PdfPage serves the whole document, so it is
 * emptied before each page's words are collected.
 */
#include "search/extract/helper/pdf_text.h"

#include "search/extract/pdf_layout.h"

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <algorithm>
#include <memory>

namespace mildas::extract {

namespace {

void Quiet(ErrorCategory, Goffset, const char*) {}

// The words of poppler's text page, in its reading order.
void Collect(TextWordList& words, PdfPage& page) {
    page.words.reserve(static_cast<std::size_t>(std::max(words.getLength(), 0)));
    for (int i = 0; i < words.getLength(); ++i) {
        const TextWord* w = words.get(i);
        if (w == nullptr || w->getLength() <= 0) {
            continue;
        }
        PdfWord word;
        // Words share one character array, so the start is taken before the characters go in:
        // words of 3 and 2 characters get first 0, count 3, then first 3, count 2.
        word.first = page.chars.size();
        word.count = static_cast<std::size_t>(w->getLength());
        for (int k = 0; k < w->getLength(); ++k) {
            page.chars.push_back(static_cast<char32_t>(*w->getChar(k)));
        }
        w->getBBox(&word.x0, &word.y0, &word.x1, &word.y1);
        word.size = w->getFontSize();
        word.rot = w->getRotation();
        word.order = w->getCharPos();
        word.spaceAfter = w->hasSpaceAfter();
        page.words.push_back(word);
    }
}

// Characters of the page's words other than white space.
std::size_t TextChars(const PdfPage& page) {
    return static_cast<std::size_t>(
        std::count_if(page.chars.begin(), page.chars.end(), [](char32_t c) {
            return c != U' ' && c != U'\t' && c != U'\n' && c != U'\r' && c != U'\u3000' &&
                   c != 0xA0;
        }));
}

} // namespace

bool ExtractPdf(const std::string& path, TextSink& sink, const PdfPageHook& pageHook) {
    setErrorCallback(&Quiet);
    // poppler uses its global settings while it loads and draws, so they must exist before the
    // PDFDoc; a set already there is kept.
    if (!globalParams) {
        globalParams = std::make_unique<GlobalParams>();
    }
    PDFDoc doc(std::make_unique<GooString>(path));
    if (!doc.isOk()) {
        return false; // damaged beyond repair, or a user password is needed
    }
    const int pages = doc.getNumPages();
    PdfPage page;
    for (int p = 1; p <= pages; ++p) {
        sink.PageMark();
        TextOutputDev dev(nullptr, false, 0, false, false);
        if (!dev.isOk()) {
            return false;
        }
        doc.displayPage(&dev, p, 72, 72, 0, true, false, false);
        page.chars.clear();
        page.words.clear();
        if (const std::unique_ptr<TextWordList> words = dev.makeWordList()) {
            Collect(*words, page);
        }
        // The hook's text, recognised from the page's image, stands instead
        // of the text layer.
        if (!pageHook || !pageHook(doc, p, page, TextChars(page))) {
            WritePdfPage(page, sink);
        }
        if (sink.Failed()) {
            return false;
        }
    }
    return true;
}

} // namespace mildas::extract
