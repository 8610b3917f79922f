// The layout of a PDF page's words into lines and paragraphs.

#include "search/extract/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace mildas::extract {

namespace {

constexpr double kWordSpace = 0.25; // a gap between other words that is a space
constexpr std::size_t kLookBack = 8;

// A box in the frame of a text direction: u along the line, v across the
// lines, both growing in reading order.
struct Box {
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// Poppler's rotation of a word: 0 left to right, 1 top to bottom (vertical
// fonts too), 2 upside down, 3 bottom to top.
Box FrameOf(int rot, double x0, double y0, double x1, double y1) {
    switch (rot & 3) {
    case 1:
        return {y0, -x1, y1, -x0};
    case 2:
        return {-x1, -y1, -x0, -y0};
    case 3:
        return {-y1, x0, -y0, x1};
    default:
        return {x0, y0, x1, y1};
    }
}

// A word of poppler's.
struct Item {
    std::size_t first = 0, count = 0; // its characters in PdfPage::chars
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Box box; // in the frame of its group
    double size = 1;
    int rot = 0;
    int order = 0; // drawing order
    bool spaceAfter = false;
};

struct Line {
    std::string text;
    Box box;
    char32_t last = 0;
    double size = 1;
    bool spaceAfter = false;
    double height() const { return box.v1 - box.v0; }
};

// Whether next starts a new paragraph after line: a wide gap, a line that
// ended well before the end of the text of its block (textEnd), an indent,
// or a jump back (the next column).
bool NewParagraph(const Line& line, const Line& next, double textEnd) {
    const double h = std::max({line.height(), next.height(), 1.0});
    const double gap = next.box.v0 - line.box.v1;
    return gap > 0.8 * h || gap < -0.5 * h || line.box.u1 < textEnd - 1.5 * h ||
           next.box.u0 > line.box.u0 + 1.5 * h;
}

class Page {
  public:
    explicit Page(const PdfPage& page) : chars_(page.chars) {
        items_.reserve(page.words.size());
        for (const PdfWord& w : page.words) {
            const bool finite = std::isfinite(w.x0) && std::isfinite(w.y0) && std::isfinite(w.x1) &&
                                std::isfinite(w.y1) && std::isfinite(w.size);
            if (w.count == 0 || w.first > chars_.size() || w.count > chars_.size() - w.first ||
                !finite) {
                continue; // no characters, or a box that cannot be placed
            }
            Item it;
            it.first = w.first;
            it.count = w.count;
            it.x0 = std::min(w.x0, w.x1);
            it.x1 = std::max(w.x0, w.x1);
            it.y0 = std::min(w.y0, w.y1);
            it.y1 = std::max(w.y0, w.y1);
            it.size = std::clamp(w.size, 0.01, 1e6);
            it.rot = w.rot & 3;
            it.order = w.order;
            it.spaceAfter = w.spaceAfter;
            it.box = FrameOf(it.rot, it.x0, it.y0, it.x1, it.y1);
            items_.push_back(it);
        }
    }

    void Write(TextSink& sink) {
        const std::vector<bool> column = Columns();
        // Horizontal and turned text in poppler's reading order, then columns.
        for (const int rot : {0, 2, 3}) {
            std::vector<Line> lines;
            for (std::size_t i = 0; i < items_.size(); ++i) {
                if (items_[i].rot == rot && !column[i]) {
                    AddToLines(lines, items_[i]);
                }
            }
            WriteParagraphs(lines, sink);
        }
        WriteParagraphs(ColumnLines(column), sink);
    }

  private:
    char32_t FirstChar(const Item& it) const { return chars_[it.first]; }
    char32_t LastChar(const Item& it) const { return chars_[it.first + it.count - 1]; }

    // The extent of an item down a column: a horizontal font's box is as
    // tall as the font's ascent and descent, which overlap the neighbours in
    // a column; its glyph is one font size tall above its bottom.
    static double Top(const Item& it) { return it.rot == 1 ? it.y0 : it.y1 - it.size; }

    // Whether b, drawn right after a, is set below it in the same column.
    bool ColumnStep(const Item& a, const Item& b) const {
        auto upright = [&](const Item& it) {
            return it.rot == 1 ||
                   (it.rot == 0 && it.x1 - it.x0 <= 1.5 * it.size && IsCjk(FirstChar(it)));
        };
        if (!upright(a) || !upright(b)) {
            return false;
        }
        const double overlap = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
        if (overlap < 0.5 * std::min(a.x1 - a.x0, b.x1 - b.x0)) {
            return false;
        }
        const double size = std::max(a.size, b.size);
        const double gap = Top(b) - a.y1;
        return Top(b) >= Top(a) + 0.5 * a.size && gap > -0.5 * size && gap < kPdfCjkBreakGap * size;
    }

    // Which items are set in columns: words of vertical text, and upright
    // characters drawn one below the other (vertical text set glyph by
    // glyph). Links each to the next in its column.
    std::vector<bool> Columns() {
        next_.assign(items_.size(), -1);
        std::vector<bool> column(items_.size(), false);
        std::vector<std::size_t> byOrder(items_.size());
        std::iota(byOrder.begin(), byOrder.end(), std::size_t{0});
        std::stable_sort(byOrder.begin(), byOrder.end(), [&](std::size_t a, std::size_t b) {
            return items_[a].order < items_[b].order;
        });
        for (std::size_t k = 1; k < byOrder.size(); ++k) {
            const std::size_t a = byOrder[k - 1], b = byOrder[k];
            if (ColumnStep(items_[a], items_[b])) {
                next_[a] = static_cast<long>(b);
                column[a] = column[b] = true;
            }
        }
        for (std::size_t i = 0; i < items_.size(); ++i) {
            column[i] = column[i] || items_[i].rot == 1;
        }
        return column;
    }

    // The columns as lines, in the frame of vertical text, read upper tiers
    // first and right to left within a tier.
    std::vector<Line> ColumnLines(const std::vector<bool>& column) {
        std::vector<bool> linked(items_.size(), false);
        for (const long n : next_) {
            if (n >= 0) {
                linked[static_cast<std::size_t>(n)] = true;
            }
        }
        std::vector<Line> lines;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!column[i] || linked[i]) {
                continue;
            }
            Line line;
            for (long k = static_cast<long>(i); k >= 0; k = next_[static_cast<std::size_t>(k)]) {
                Item it = items_[static_cast<std::size_t>(k)];
                it.box = {Top(it), -it.x1, it.y1, -it.x0};
                Append(line, it);
            }
            lines.push_back(std::move(line));
        }
        std::stable_sort(lines.begin(), lines.end(),
                         [](const Line& a, const Line& b) { return a.box.u0 < b.box.u0; });
        std::vector<int> tier(lines.size(), 0);
        double tierEnd = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                tier[i] = tier[i - 1] + (lines[i].box.u0 >= tierEnd ? 1 : 0);
            }
            tierEnd = i == 0 || tier[i] != tier[i - 1] ? lines[i].box.u1
                                                       : std::max(tierEnd, lines[i].box.u1);
        }
        std::vector<std::size_t> order(lines.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return tier[a] != tier[b] ? tier[a] < tier[b] : lines[a].box.v0 < lines[b].box.v0;
        });
        std::vector<Line> ordered;
        ordered.reserve(lines.size());
        for (const std::size_t i : order) {
            ordered.push_back(std::move(lines[i]));
        }
        return ordered;
    }

    // Appends an item to a line, with the gap its distance asks for.
    void Append(Line& line, const Item& it) {
        if (!line.text.empty()) {
            const double gap = it.box.u0 - line.box.u1;
            const double size = std::max(line.size, it.size);
            const bool cjk = IsCjk(line.last) && IsCjk(FirstChar(it));
            if (cjk ? gap >= kPdfJoinGap * size : line.spaceAfter || gap > kWordSpace * size) {
                line.text += ' ';
            }
            line.box.u0 = std::min(line.box.u0, it.box.u0);
            line.box.u1 = std::max(line.box.u1, it.box.u1);
            line.box.v0 = std::min(line.box.v0, it.box.v0);
            line.box.v1 = std::max(line.box.v1, it.box.v1);
        } else {
            line.box = it.box;
        }
        for (std::size_t k = 0; k < it.count; ++k) {
            AppendUtf8(line.text, chars_[it.first + k]);
        }
        line.last = LastChar(it);
        line.size = it.size;
        line.spaceAfter = it.spaceAfter;
    }

    // A word that continues one of the last few lines ahead of it joins it,
    // even when poppler put another block in between, unless the gap is wide
    // enough to part a cell or a column from the next.
    void AddToLines(std::vector<Line>& lines, const Item& it) {
        const Box& r = it.box;
        const double mid = (r.v0 + r.v1) / 2;
        std::size_t at = lines.size();
        for (std::size_t k = lines.size(); k > 0 && lines.size() - k < kLookBack; --k) {
            const Line& l = lines[k - 1];
            if (mid > l.box.v0 && mid < l.box.v1 && r.u0 >= l.box.u1 - 0.5 * l.height()) {
                const double size = std::max(l.size, it.size);
                const bool cjk = IsCjk(l.last) && IsCjk(FirstChar(it));
                if (r.u0 - l.box.u1 < (cjk ? kPdfCjkBreakGap : kPdfBreakGap) * size) {
                    at = k - 1;
                }
                break;
            }
        }
        if (at == lines.size()) {
            lines.emplace_back();
        }
        Append(lines[at], it);
    }

    static void WriteParagraphs(const std::vector<Line>& lines, TextSink& sink) {
        // Where the text of each line's block ends: the end of the run of
        // lines whose extents along the line overlap (a column of a page of
        // columns, a tier of vertical text).
        std::vector<std::size_t> byStart(lines.size());
        std::iota(byStart.begin(), byStart.end(), std::size_t{0});
        std::sort(byStart.begin(), byStart.end(),
                  [&](std::size_t x, std::size_t y) { return lines[x].box.u0 < lines[y].box.u0; });
        std::vector<double> ends(lines.size());
        for (std::size_t k = 0; k < byStart.size();) {
            std::size_t j = k + 1;
            double end = lines[byStart[k]].box.u1;
            while (j < byStart.size() && lines[byStart[j]].box.u0 < end) {
                end = std::max(end, lines[byStart[j]].box.u1);
                ++j;
            }
            for (; k < j; ++k) {
                ends[byStart[k]] = end;
            }
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                if (NewParagraph(lines[i - 1], lines[i], ends[i - 1])) {
                    sink.Break();
                } else {
                    sink.SoftSpace();
                }
            }
            sink.Text(lines[i].text);
        }
        sink.Break();
    }

    const std::vector<char32_t>& chars_;
    std::vector<Item> items_;
    std::vector<long> next_; // the next item down the same column, or -1
};

} // namespace

void WritePdfPage(const PdfPage& page, TextSink& sink) {
    Page(page).Write(sink);
}

} // namespace mildas::extract
