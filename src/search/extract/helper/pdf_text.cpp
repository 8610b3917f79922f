#include "search/extract/helper/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace mildas::extract {

namespace {

void Quiet(const std::string&, void*) {}

struct Line {
    std::string text; // UTF-8, words joined
    double left = 0, top = 0, right = 0, bottom = 0;
    double height() const { return bottom - top; }
};

std::string Utf8(const poppler::ustring& s) {
    const poppler::byte_array bytes = s.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// The words of a page in poppler's reading order, gathered into visual
// lines. A word that continues one of the last few lines to its right joins
// it even when poppler put another block in between.
std::vector<Line> LinesOf(const poppler::page& page) {
    constexpr std::size_t kLookBack = 8;
    std::vector<Line> lines;
    std::vector<bool> spaceAfter;
    for (const poppler::text_box& box : page.text_list()) {
        const poppler::rectf r = box.bbox();
        const double mid = (r.top() + r.bottom()) / 2;
        std::size_t at = lines.size();
        for (std::size_t k = lines.size(); k > 0 && lines.size() - k < kLookBack; --k) {
            const Line& l = lines[k - 1];
            if (mid > l.top && mid < l.bottom && r.left() >= l.right - 0.5 * l.height()) {
                at = k - 1;
                break;
            }
        }
        if (at == lines.size()) {
            lines.push_back(Line{{}, r.left(), r.top(), r.right(), r.bottom()});
            spaceAfter.push_back(false);
        } else {
            Line& l = lines[at];
            if (spaceAfter[at]) {
                l.text += ' ';
            }
            l.right = std::max(l.right, r.right());
            l.top = std::min(l.top, r.top());
            l.bottom = std::max(l.bottom, r.bottom());
        }
        lines[at].text += Utf8(box.text());
        spaceAfter[at] = box.has_space_after();
    }
    return lines;
}

// Whether next starts a new paragraph after line: a wide gap, a line that
// ended well before the right edge of the text, an indent, or a jump back up
// (the next column).
bool NewParagraph(const Line& line, const Line& next, double textRight) {
    const double h = std::max({line.height(), next.height(), 1.0});
    const double gap = next.top - line.bottom;
    return gap > 0.8 * h || gap < -0.5 * h || line.right < textRight - 1.5 * h ||
           next.left > line.left + 1.5 * h;
}

// Characters of the lines other than spaces (UTF-8 lead bytes).
std::size_t TextChars(const std::vector<Line>& lines) {
    std::size_t n = 0;
    for (const Line& l : lines) {
        n += static_cast<std::size_t>(std::count_if(l.text.begin(), l.text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != ' ';
        }));
    }
    return n;
}

} // namespace

bool ExtractPdf(const std::string& path, TextSink& sink, const PdfPageHook& pageHook) {
    poppler::set_debug_error_function(Quiet, nullptr);
    const std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc || doc->is_locked()) {
        return false;
    }
    const int pages = doc->pages();
    for (int p = 0; p < pages; ++p) {
        sink.PageMark();
        const std::unique_ptr<poppler::page> page(doc->create_page(p));
        if (!page) {
            continue;
        }
        const std::vector<Line> lines = LinesOf(*page);
        if (pageHook && pageHook(*page, TextChars(lines))) {
            if (sink.Failed()) {
                return false;
            }
            continue;
        }
        double textRight = 0;
        for (const Line& l : lines) {
            textRight = std::max(textRight, l.right);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                if (NewParagraph(lines[i - 1], lines[i], textRight)) {
                    sink.Break();
                } else {
                    sink.SoftSpace();
                }
            }
            sink.Text(lines[i].text);
        }
        sink.Break();
        if (sink.Failed()) {
            return false;
        }
    }
    return true;
}

} // namespace mildas::extract
