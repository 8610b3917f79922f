#include "search/extract/helper/ocr_text.h"

#include <algorithm>
#include <climits>

namespace mildas::extract {

namespace {

// A line in the block's writing direction: from start to end along it, and
// its middle across it (growing towards the next line).
struct Span {
    int start, end;
    double middle;
};

Span SpanOf(const OcrLine& line, bool vertical) {
    const OcrBox& b = line.box;
    // Vertical lines follow each other from right to left.
    return vertical ? Span{b.top, b.bottom, -(b.left + b.right) / 2.0}
                    : Span{b.left, b.right, (b.top + b.bottom) / 2.0};
}

std::size_t CodePoints(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// What the lines of a block have in common. Boxes hold the ink only, and a
// character's ink may reach far up or down (は, a misread speck), so sizes
// come from the advance along the line: its length over its characters.
struct Metrics {
    int textStart = INT_MAX; // where lines start, at the earliest
    int textEnd = INT_MIN;   // and end, at the latest
    double em = 1;           // one character's advance
    double pitch = 0;        // from one line's middle to the next one's
};

Metrics MetricsOf(const OcrBlock& block) {
    Metrics m;
    std::vector<double> advances;
    std::vector<double> pitches;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const OcrLine& line = block.lines[i];
        const Span s = SpanOf(line, block.vertical);
        m.textStart = std::min(m.textStart, s.start);
        m.textEnd = std::max(m.textEnd, s.end);
        std::size_t chars = 0;
        for (const std::string& w : line.words) {
            chars += CodePoints(w);
        }
        if (chars >= 4) {
            advances.push_back(static_cast<double>(s.end - s.start) / static_cast<double>(chars));
        }
        if (i > 0) {
            const double d = s.middle - SpanOf(block.lines[i - 1], block.vertical).middle;
            if (d > 0) {
                pitches.push_back(d);
            }
        }
    }
    if (!advances.empty()) {
        m.em = std::max(Median(advances), 1.0);
    } else if (!block.lines.empty()) {
        const OcrBox& b = block.lines.front().box;
        m.em = std::max(block.vertical ? b.right - b.left : b.bottom - b.top, 1);
    }
    m.pitch = pitches.size() >= 2 ? Median(pitches) : 1.5 * m.em;
    return m;
}

// The rules of the PDF reader's paragraphs, in units of the block: a new
// paragraph after a wide gap (an empty line), a jump back (the next column),
// a line that ended two characters or more before the block's furthest, or
// before an indented start (one em, the usual indent; a line beginning with
// 「 starts half an em in).
bool NewParagraph(const OcrBlock& block, const Metrics& m, std::size_t line) {
    const Span a = SpanOf(block.lines[line - 1], block.vertical);
    const Span b = SpanOf(block.lines[line], block.vertical);
    const double d = b.middle - a.middle;
    return d > 1.5 * m.pitch || d < -m.em || a.end < m.textEnd - 2.0 * m.em ||
           b.start > m.textStart + 0.7 * m.em;
}

} // namespace

bool OcrNewParagraph(const OcrBlock& block, std::size_t line) {
    if (line == 0 || line >= block.lines.size()) {
        return true;
    }
    return NewParagraph(block, MetricsOf(block), line);
}

void WriteOcrBlock(const OcrBlock& block, TextSink& sink) {
    const Metrics m = MetricsOf(block);
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        if (i > 0) {
            if (NewParagraph(block, m, i)) {
                sink.Break();
            } else {
                sink.SoftSpace();
            }
        }
        for (std::size_t w = 0; w < block.lines[i].words.size(); ++w) {
            if (w > 0) {
                sink.SoftSpace();
            }
            sink.Text(block.lines[i].words[w]);
        }
    }
    sink.Break();
}

} // namespace mildas::extract
