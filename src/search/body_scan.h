#pragma once
// Internals of the body search shared by its translation units: the byte
// helpers, the candidate filter (body_filter.cpp) and the stream scan
// (body_scan.cpp) that the file search (body_search.cpp) runs. The functions
// of the scan's inner loop stay inline here.

#include "platform/text.h"
#include "search/body_search.h"
#include "search/snippet.h"

#include <array>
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

class HitRecorder;

// The scan of a stream whose candidate positions are [first, limit), in
// positions of the stream; the bytes before first are context only. Exact
// needles and folded ones (body_fold.h) are tested over the same blocks.
// With a recorder, the match that decides the scan is recorded there, read
// on as far as its context needs.
Outcome Scan(const ReadFn& read, const std::vector<Needle>& needles, std::size_t blockSize,
             Pos first, Pos limit, HitRecorder* recorder = nullptr);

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

    // After a Match: where it lies, and the buffer, which holds the stream
    // positions [Base(), Base() + End()).
    const MatchSpan& Span() const noexcept { return span_; }
    const Byte* Data() const noexcept { return d_; }
    Pos Base() const noexcept { return base_; }
    Pos End() const noexcept { return end_; }
    // The bytes the scan leaves behind go to recorder first.
    void Record(HitRecorder* recorder) noexcept { recorder_ = recorder; }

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
    MatchSpan span_;
    HitRecorder* recorder_ = nullptr;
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
// leave the scan by siglongjmp (the recorder is then to be reset).
Outcome ScanMemory(const MemoryView& view, const std::vector<Needle>& needles,
                   std::size_t blockSize, Pos first, Pos limit, HitRecorder* recorder = nullptr);

// The encoding of the bytes of a match of the needle.
MatchForm FormOf(const Needle& needle) noexcept;

// What a scan keeps of the bytes it passes, so that the match that decides
// it can be shown from them: the last kBefore bytes left behind, the place
// of the first of those (the bytes before are counted as they leave), and
// once the match is found, the bytes around it. Its storage is fixed, so
// that a fault on mapped bytes may leave it by siglongjmp; Reset then.
class HitRecorder final {
  public:
    static constexpr std::size_t kBefore = 1024;  // bytes kept before a match
    static constexpr std::size_t kAfter = 512;    // bytes wanted after one
    static constexpr std::size_t kLongest = 2048; // a longer match is not shown

    // Places are counted over the stream positions [first, limit); the
    // bytes before first are context. A whole stream (first 0, no limit)
    // that begins as a binary document does (a NUL among its first bytes,
    // or a PDF) has no lines of its text: nothing is counted then.
    explicit HitRecorder(HitPlace::Unit unit, Pos first = 0, Pos limit = kOpen);
    void Reset();

    // The stream positions [pos, pos + n) leave a scan's buffer. Bytes
    // recorded already are passed over, so that two scans of the same
    // stream may both report them.
    void Drop(Pos pos, const Byte* d, std::size_t n);
    // The match that decided the scan, with the scan's buffer, which holds
    // the stream positions [base, base + end); ended: the stream ends there.
    void Hit(const MatchSpan& span, const Byte* d, Pos base, Pos end, bool ended);
    // After Hit: the bytes after the match are wanted up to kAfter, and the
    // stream has not ended before.
    bool WantsMore() const noexcept;
    // The stream's next bytes after those given to Hit; n == 0: the end.
    void More(const Byte* d, std::size_t n);

    // The snippet of the match given to Hit; none without one, or when its
    // bytes were left behind already.
    std::optional<Snippet> Take() const;
    // Line breaks from first up to limit, for a stream without a match.
    int Breaks() const;

  private:
    // Counts the stream positions [pos, pos + n) into counter.
    void Count(PlaceCounter& counter, Pos pos, const Byte* d, std::size_t n) const;

    // The first bytes of the stream: they may show that it has no lines.
    void First(const Byte* d, std::size_t n);

    HitPlace::Unit asked_, unit_;
    Pos first_, limit_;
    PlaceCounter counter_; // the place of ringStart_
    Pos ringStart_ = 0;
    std::size_t ringLength_ = 0;
    std::array<Byte, kBefore> ring_;

    bool hit_ = false, ended_ = false;
    MatchSpan span_;
    Pos windowStart_ = 0; // the stream position of window_[0]: ringStart_ at the hit
    std::size_t windowLength_ = 0;
    std::array<Byte, 2 * kBefore + kLongest + kAfter> window_;
};

} // namespace mildas::search::detail
