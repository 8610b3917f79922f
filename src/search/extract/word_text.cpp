// The text of a Word 97-2003 document through its piece table: the file
// information block (FIB) at the start of the WordDocument stream gives the
// lengths of the stories and where the CLX lies in the table stream; the
// CLX's piece table maps character positions to runs of 8-bit or UTF-16LE
// bytes in the WordDocument stream. The character properties (CHPX pages)
// say which runs a tracked change deleted.

#include "search/extract/deferred_lines.h"
#include "search/extract/little_endian.h"
#include "search/extract/ole_text.h"
#include "search/extract/ruby_field.h"
#include "search/extract/utf16_units.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mildas::extract {

namespace {

// Windows-1252 in 0x80-0x9F, as Word's 8-bit pieces are read.
char16_t Cp1252(unsigned char b) {
    static constexpr char16_t high[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
}

struct Piece {
    std::uint32_t cpStart, cpEnd;
    std::uint32_t fc; // byte offset in the WordDocument stream
    bool compressed;
};

// The operand length of a property modifier (sprm) from its top three bits.
std::size_t OperandSize(std::string_view grpprl, std::size_t at, std::uint16_t sprm) {
    switch (sprm >> 13) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 4:
    case 5:
        return 2;
    case 3:
        return 4;
    case 7:
        return 3;
    default:
        return at < grpprl.size() ? 1 + static_cast<unsigned char>(grpprl[at]) : 1;
    }
}

constexpr std::uint16_t kSprmCFRMarkDel = 0x0800;

// Whether the character properties mark the run deleted by a tracked change.
bool MarksDeleted(std::string_view grpprl) {
    for (std::size_t i = 0; i + 2 <= grpprl.size();) {
        const std::uint16_t sprm = U16(grpprl, i);
        i += 2;
        const std::size_t size = OperandSize(grpprl, i, sprm);
        if (sprm == kSprmCFRMarkDel && i < grpprl.size()) {
            const auto v = static_cast<unsigned char>(grpprl[i]);
            return v == 0x01 || v == 0x81;
        }
        i += size;
    }
    return false;
}

// The stream ranges [first, second) of deleted text, sorted, from the
// character property pages that PlcBteChpx in the table stream lists.
std::vector<std::pair<std::uint32_t, std::uint32_t>> DeletedRanges(std::string_view word,
                                                                   std::string_view plc) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    if (plc.size() < 12 || (plc.size() - 4) % 8 != 0) {
        return out;
    }
    const std::size_t n = (plc.size() - 4) / 8;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t at = std::uint64_t{U32(plc, 4 * (n + 1) + 4 * k) & 0x3FFFFF} * 512;
        if (at + 512 > word.size()) {
            continue;
        }
        const std::string_view page = word.substr(static_cast<std::size_t>(at), 512);
        const std::size_t runs = static_cast<unsigned char>(page[511]);
        if (runs == 0 || 4 * (runs + 1) + runs > 511) {
            continue;
        }
        for (std::size_t r = 0; r < runs; ++r) {
            const std::size_t chpx =
                2 * static_cast<std::size_t>(static_cast<unsigned char>(page[4 * (runs + 1) + r]));
            if (chpx == 0 || chpx >= 511) {
                continue;
            }
            const std::size_t cb = static_cast<unsigned char>(page[chpx]);
            if (MarksDeleted(page.substr(chpx + 1, std::min<std::size_t>(cb, 511 - chpx - 1)))) {
                out.emplace_back(U32(page, 4 * r), U32(page, 4 * (r + 1)));
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The characters of the stories: paragraph and cell ends, fields (their
// instructions left out, an EQ ruby written as base and held reading).
class Writer {
  public:
    explicit Writer(TextSink& sink) : sink_(sink) {}

    void Unit(char16_t u) {
        switch (u) {
        case 0x13:
            if (fields_.size() < kMaxFields) {
                fields_.push_back(Field{});
            } else {
                ++overflow_;
            }
            return;
        case 0x14:
            if (overflow_ == 0 && !fields_.empty() && fields_.back().instruction) {
                EndInstruction();
            }
            return;
        case 0x15:
            if (overflow_ > 0) {
                --overflow_;
            } else if (!fields_.empty()) {
                if (fields_.back().instruction) {
                    EndInstruction();
                }
                fields_.pop_back();
            }
            return;
        default:
            break;
        }
        char32_t c = 0;
        if (!decoder_.Unit(u, c)) {
            return;
        }
        // The innermost field decides: its instruction takes the character,
        // a result left out drops it; outside fields it is text.
        for (auto f = fields_.rbegin(); f != fields_.rend(); ++f) {
            if (f->instruction) {
                if (f->code.size() < kMaxInstruction) {
                    AppendUtf8(f->code, c);
                }
                return;
            }
            if (f->dropResult) {
                return;
            }
        }
        Text(c);
    }

    // The end of a story: what is held is written, fields are closed.
    void EndStory() {
        Paragraph();
        fields_.clear();
        overflow_ = 0;
    }

  private:
    struct Field {
        bool instruction = true;
        bool dropResult = false;
        std::string code;
    };
    static constexpr std::size_t kMaxFields = 64;
    static constexpr std::size_t kMaxInstruction = 4096;

    void EndInstruction() {
        Field& f = fields_.back();
        f.instruction = false;
        RubyField ruby;
        if (ParseRubyField(f.code, ruby)) {
            sink_.Text(ruby.base);
            deferred_.sink().Text(ruby.reading);
            deferred_.sink().Break();
            f.dropResult = true;
        }
        f.code.clear();
    }

    void Paragraph() {
        sink_.Break();
        deferred_.WriteTo(sink_);
    }

    void Text(char32_t c) {
        switch (c) {
        case 0x0D: // paragraph end
        case 0x07: // cell or row end
            Paragraph();
            return;
        case 0x0C: // page or section break
            sink_.Break();
            return;
        case 0x09:
        case 0x0B: // line break inside the paragraph
        case 0xA0:
            sink_.Space();
            return;
        case 0x1E: // non-breaking hyphen
            sink_.Char('-');
            return;
        default:
            if (c >= 0x20) {
                sink_.Char(c);
            }
            // Other control characters stand for objects: pictures, note
            // and comment marks, drawn shapes.
            return;
        }
    }

    TextSink& sink_;
    DeferredLines deferred_;
    Utf16Decoder decoder_;
    std::vector<Field> fields_;
    std::size_t overflow_ = 0;
};

} // namespace

OleText ExtractWordDocument(std::string_view word, std::string_view table0, std::string_view table1,
                            TextSink& sink) {
    // FibBase, then the counted arrays of 16-bit, 32-bit and (fc, lcb) values.
    if (word.size() < 34 || U16(word, 0) != 0xA5EC || U16(word, 2) < 0x00C1) {
        return OleText::Unknown;
    }
    const std::uint16_t flags = U16(word, 10);
    if ((flags & 0x0100) != 0) {
        return OleText::Encrypted;
    }
    const std::string_view table = (flags & 0x0200) != 0 ? table1 : table0;
    std::size_t at = 32;
    const std::size_t csw = U16(word, at);
    at += 2 + 2 * csw;
    if (at + 2 > word.size()) {
        return OleText::Unknown;
    }
    const std::size_t cslw = U16(word, at);
    const std::size_t lw = at + 2;
    at = lw + 4 * cslw;
    if (cslw < 11 || at + 2 > word.size()) {
        return OleText::Unknown;
    }
    const std::size_t pairs = U16(word, at);
    const std::size_t fcLcb = at + 2;
    if (pairs < 34 || fcLcb + 8 * pairs > word.size()) {
        return OleText::Unknown;
    }
    auto part = [&](std::size_t index) -> std::string_view {
        const std::uint32_t fc = U32(word, fcLcb + 8 * index);
        const std::uint32_t lcb = U32(word, fcLcb + 8 * index + 4);
        if (fc > table.size() || lcb > table.size() - fc) {
            return {};
        }
        return table.substr(fc, lcb);
    };
    // The lengths of the stories, in the order their text follows in the
    // character positions: main text, footnotes, headers, macros, comments,
    // endnotes, text boxes, header text boxes.
    std::vector<std::uint32_t> storyEnds;
    std::uint64_t total = 0;
    for (std::size_t k = 3; k <= 10; ++k) {
        total += U32(word, lw + 4 * k);
        storyEnds.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX)));
    }

    // The CLX: property lists (skipped), then the piece table.
    std::string_view clx = part(33);
    std::vector<Piece> pieces;
    while (!clx.empty()) {
        if (clx[0] == 0x01 && clx.size() >= 3) {
            const std::size_t cb = U16(clx, 1);
            if (3 + cb > clx.size()) {
                return OleText::Unknown;
            }
            clx.remove_prefix(3 + cb);
            continue;
        }
        if (clx[0] != 0x02 || clx.size() < 5) {
            return OleText::Unknown;
        }
        const std::uint32_t lcb = U32(clx, 1);
        if (lcb > clx.size() - 5 || lcb < 16 || (lcb - 4) % 12 != 0) {
            return OleText::Unknown;
        }
        const std::string_view plc = clx.substr(5, lcb);
        const std::size_t n = (lcb - 4) / 12;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t start = U32(plc, 4 * k), end = U32(plc, 4 * (k + 1));
            const std::uint32_t fc = U32(plc, 4 * (n + 1) + 8 * k + 2);
            if (end < start || (!pieces.empty() && start < pieces.back().cpEnd)) {
                return OleText::Unknown;
            }
            const bool compressed = (fc & 0x40000000) != 0;
            pieces.push_back(
                {start, end, compressed ? (fc & 0x3FFFFFFF) / 2 : fc & 0x3FFFFFFF, compressed});
        }
        break;
    }
    if (pieces.empty()) {
        return OleText::Unknown;
    }

    const auto deleted = DeletedRanges(word, part(12));
    auto isDeleted = [&](std::uint32_t fc) {
        auto it = std::upper_bound(deleted.begin(), deleted.end(), std::make_pair(fc, UINT32_MAX));
        return it != deleted.begin() && fc < std::prev(it)->second;
    };
    Writer out(sink);
    std::size_t story = 0;
    // Pieces may point at the same bytes; a document's characters are never
    // more than its stream's bytes, so no more are read.
    std::size_t budget = word.size();
    for (const Piece& p : pieces) {
        for (std::uint32_t cp = p.cpStart; cp < p.cpEnd && cp < total && budget > 0;
             ++cp, --budget) {
            while (story < storyEnds.size() && cp >= storyEnds[story]) {
                out.EndStory();
                ++story;
            }
            const std::uint64_t fc =
                std::uint64_t{p.fc} + std::uint64_t{cp - p.cpStart} * (p.compressed ? 1 : 2);
            if (fc + (p.compressed ? 1 : 2) > word.size()) {
                break; // a piece past the stream's end
            }
            if (!deleted.empty() && isDeleted(static_cast<std::uint32_t>(fc))) {
                continue;
            }
            const std::size_t i = static_cast<std::size_t>(fc);
            out.Unit(p.compressed ? Cp1252(static_cast<unsigned char>(word[i])) : U16(word, i));
        }
    }
    out.EndStory();
    return OleText::Text;
}

} // namespace mildas::extract
