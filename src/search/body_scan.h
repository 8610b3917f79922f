#pragma once
// Internals of the body search shared by its translation units: the byte
// helpers, the candidate filter (body_filter.cpp) and the stream scan
// (body_scan.cpp) that the file search (body_search.cpp) runs. The functions
// of the scan's inner loop stay inline here.

#include "platform/text.h"
#include "search/body_search.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace mildas::search::detail {

using Byte = unsigned char;
using Pos = std::ptrdiff_t;

constexpr bool IsUpper(Byte b) noexcept {
    return b >= 'A' && b <= 'Z';
}
constexpr bool IsLetter(Byte b) noexcept {
    return IsUpper(static_cast<Byte>(b & ~0x20));
}
constexpr Byte LowerAscii(Byte b) noexcept {
    return IsUpper(b) ? static_cast<Byte>(b | 0x20) : b;
}

// Whether position p is the trail byte of a double-byte character. sync is a
// position known to start a character, at or before p; p is a trail byte
// exactly when the run of lead bytes between sync (or the last non-lead byte)
// and p has odd length. CR and LF are no lead bytes, so the run never crosses
// a line end. sync moves up to the character start at or just before p, which
// bounds the backward scans to one pass over the data.
inline bool IsTrail(const Byte* d, Pos& sync, Pos p) noexcept {
    Pos j = p;
    while (j > sync && text::IsLeadByte(d[j - 1])) {
        --j;
    }
    const bool trail = ((p - j) & 1) != 0;
    sync = trail ? p - 1 : p;
    return trail;
}

// A run of non-ASCII bytes decoded as UTF-8: well-formed means shortest
// form, no surrogates, nothing above U+10FFFF.
struct Utf8State {
    Byte need = 0;             // continuation bytes still expected
    Byte lo = 0x80, hi = 0xBF; // the range of the next continuation byte
    bool broken = false;
    Byte wide = 0; // characters of three or four bytes begun, up to kUtf8TextWideChars

    bool accepting() const noexcept { return need == 0 && !broken; }
    void step(Byte b) noexcept {
        if (b < 0x80) {
            *this = {}; // an ASCII byte ends the run
            return;
        }
        if (broken) {
            return;
        }
        if (need > 0) {
            broken = b < lo || b > hi;
            --need;
            lo = 0x80;
            hi = 0xBF;
            return;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            return;
        }
        if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            broken = true;
            return;
        }
        if (wide < kUtf8TextWideChars) {
            ++wide;
        }
    }
};

// The decoder of the run of non-ASCII bytes that holds position pos: its
// state just before pos, and where that run began.
struct Utf8Cursor {
    Pos pos = 0;
    Pos runStart = 0;
    Utf8State state;

    void shift(Pos by) noexcept {
        pos -= by;
        runStart -= by;
    }
};

// Decodes the run up to position x, skipping to the last ASCII byte before it.
// Bytes of a run already broken are skipped; whole three-byte characters
// with a plain lead (most of Japanese UTF-8 text) take one step.
inline void Advance(const Byte* d, Utf8Cursor& c, Pos x) noexcept {
    if (x <= c.pos) {
        return;
    }
    Pos j = x;
    while (j - 8 >= c.pos) {
        std::uint64_t w;
        std::memcpy(&w, d + j - 8, 8);
        if ((w & 0x8080808080808080ULL) != 0x8080808080808080ULL) {
            break;
        }
        j -= 8;
    }
    while (j > c.pos && d[j - 1] >= 0x80) {
        --j;
    }
    if (j > c.pos) {
        c.state = {};
        c.pos = j;
        c.runStart = j;
    }
    while (c.pos < x) {
        if (c.state.broken) {
            c.pos = x; // a broken run stays broken up to its end
            return;
        }
        const Byte b = d[c.pos];
        if (c.state.need == 0 && b >= 0xE1 && b <= 0xEF && b != 0xED && c.pos + 3 <= x &&
            (d[c.pos + 1] & 0xC0) == 0x80 && (d[c.pos + 2] & 0xC0) == 0x80) {
            if (c.state.wide < kUtf8TextWideChars) {
                ++c.state.wide;
            }
            c.pos += 3;
            continue;
        }
        c.state.step(b);
        ++c.pos;
    }
}

// Stream positions: an outcome of the scan of a stream or of one part of it.
enum class Outcome : unsigned char {
    None,  // no match and no 0x1A among the candidate positions
    Match, // a match before any 0x1A
    End,   // a 0x1A before any match
};

// Which encoding the bytes of a match are in: that of the form that
// matched, or either for bytes that are ASCII in both.
enum class MatchForm : unsigned char { Cp932, Utf8, Either };

// Where the match that decided a scan lies: the stream positions [at, end)
// of its bytes, at -1 when not known.
struct MatchSpan {
    Pos at = -1;
    Pos end = -1;
    MatchForm form = MatchForm::Either;
};

// A position past every buffer: a run of non-ASCII bytes still open.
constexpr Pos kOpen = std::numeric_limits<Pos>::max() / 4;

// The candidate filter of one or two needles and of 0x1A, tested in one pass:
// a position passes when it holds 0x1A or when the probe bytes of a needle
// match there.
struct Filter {
    int count = 1;
    bool single[2] = {};
    Pos off1[2] = {}, off2[2] = {};
    Byte v1[2] = {}, v2[2] = {}, o1[2] = {}, o2[2] = {};

    bool probes(int i, const Byte* d, Pos p) const noexcept {
        return (d[p + off1[i]] | o1[i]) == v1[i] &&
               (single[i] || (d[p + off2[i]] | o2[i]) == v2[i]);
    }
};

// The first position p in [from, last] that passes the filter, or -1.
using FindFn = Pos (*)(const Byte* d, Pos from, Pos last, const Filter& f);

// The filter of the needles (one or two) and of 0x1A.
Filter MakeFilter(const std::vector<Needle>& needles) noexcept;

// The filter's search for f: the AVX2 one when the processor has it, else
// the scalar one.
FindFn ChooseFind(const Filter& f) noexcept;

// The scan of a stream whose candidate positions are [first, limit), in
// positions of the stream; the bytes before first are context only. Exact
// needles and folded ones (body_fold.h) are tested over the same blocks.
Outcome Scan(const ReadFn& read, const std::vector<Needle>& needles, std::size_t blockSize,
             Pos first, Pos limit);

// A rough frequency rank of each byte in Japanese and English text: 0 rare,
// 255 very common.
Byte ByteRank(Byte b) noexcept;

struct NeedleState;

// The scan of exact needles (one or two) over a stream fed block by block:
// up to blockSize bytes are read into Space(), then Commit(n) tests them;
// Commit(0) says the stream has ended. An answer ends the scan: Match, End
// (a 0x1A before any match, at EndPos()), or None.
class ExactScan final {
  public:
    // needles must outlive the scan.
    ExactScan(const std::vector<Needle>& needles, std::size_t blockSize, Pos first, Pos limit);
    ExactScan(const ExactScan&) = delete;
    ExactScan& operator=(const ExactScan&) = delete;
    ~ExactScan();

    Byte* Space() noexcept { return d_ + end_; }
    std::optional<Outcome> Commit(long got);
    Pos EndPos() const noexcept { return eof_; }
    // Another scan found the first 0x1A at stream position z: the input ends
    // there. Match or None.
    Outcome EndAt(Pos z);

  private:
    const std::vector<Needle>& needles_;
    std::size_t blockSize_;
    Pos limit_, next_;
    Pos m_ = 0;
    Byte* d_ = nullptr;
    Filter filter_;
    FindFn find_ = nullptr;
    Pos allowance_ = 0;
    std::vector<NeedleState> st_;
    Pos end_ = 0;  // bytes in the buffer
    Pos base_ = 0; // stream position of d_[0]
    Pos eof_ = 0;
};

// Bytes in memory (a mapped file) scanned in place. release, when set, is
// called with the bytes the scan has passed, in steps of at least
// releaseStep bytes, so that a mapping can give up its pages as it goes.
struct MemoryView {
    const Byte* data = nullptr;
    std::size_t size = 0;
    void (*release)(const Byte* from, std::size_t n, void* context) = nullptr;
    void* context = nullptr;
    std::size_t releaseStep = 0;
};

// Scan over view's bytes as a stream, looked at in blocks of blockSize:
// the same outcome as Scan over a read of the same bytes. Every automatic
// object on the way is trivially destructible, so a fault on the memory may
// leave the scan by siglongjmp.
Outcome ScanMemory(const MemoryView& view, const std::vector<Needle>& needles,
                   std::size_t blockSize, Pos first, Pos limit);

} // namespace mildas::search::detail
