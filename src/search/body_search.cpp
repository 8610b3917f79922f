#include "search/body_search.h"

#include "platform/text.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MILDAS_SEARCH_X86 1
#endif

namespace mildas::search {

bool MatchText(std::string_view text, std::string_view pattern, bool matchCase) {
    if (pattern.empty()) {
        return false;
    }
    if (matchCase) {
        return std::search(text.begin(), text.end(), pattern.begin(), pattern.end()) != text.end();
    }
    const std::string t = text::Lower(text);
    const std::string p = text::Lower(pattern);
    return std::search(t.begin(), t.end(), p.begin(), p.end()) != t.end();
}

namespace detail {
namespace {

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

// A rough frequency rank of each byte in Japanese (code page 932 or UTF-8)
// and English text: 0 rare, 255 very common. The probe bytes of a needle are
// its two rarest bytes, so that few positions pass the packed-pair filter.
constexpr Byte ByteRank(unsigned b) noexcept {
    constexpr std::string_view english = "etaoinsrhldcumfpgwybvkxjqz";
    if (b == ' ') {
        return 250;
    }
    if (b == '\r' || b == '\n') {
        return 190;
    }
    if (b >= 'a' && b <= 'z') {
        return static_cast<Byte>(220 - 4 * english.find(static_cast<char>(b)));
    }
    if (b >= 'A' && b <= 'Z') {
        return 110;
    }
    if (b >= '0' && b <= '9') {
        return 130;
    }
    if (b == '\t') {
        return 90;
    }
    if (b < 0x20 || b == 0x7F) {
        return 5;
    }
    if (b < 0x7F) {
        return (b == '.' || b == ',') ? 150 : 100;
    }
    if (b >= 0x81 && b <= 0x83) {
        return 240; // leads of symbols, hiragana and katakana
    }
    if (b >= 0x84 && b <= 0x87) {
        return 40;
    }
    if (b >= 0x88 && b <= 0x9F) {
        return 150; // first-level kanji leads, also katakana trails
    }
    if (b >= 0xA0 && b <= 0xF1) {
        return 160; // hiragana trails, UTF-8 continuation bytes
    }
    return 50;
}

constexpr std::array<Byte, 256> kRank = [] {
    std::array<Byte, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        t[b] = ByteRank(b);
    }
    return t;
}();

// Whether position p is the trail byte of a double-byte character. sync is a
// position known to start a character, at or before p; p is a trail byte
// exactly when the run of lead bytes between sync (or the last non-lead byte)
// and p has odd length. CR and LF are no lead bytes, so the run never crosses
// a line end. sync moves up to the character start at or just before p, which
// bounds the backward scans to one pass over the data.
bool IsTrail(const Byte* d, Pos& sync, Pos p) noexcept {
    Pos j = p;
    while (j > sync && text::IsLeadByte(d[j - 1])) {
        --j;
    }
    const bool trail = ((p - j) & 1) != 0;
    sync = trail ? p - 1 : p;
    return trail;
}

// Stream positions: an outcome of the scan of a stream or of one part of it.
enum class Outcome : unsigned char {
    None,  // no match and no 0x1A among the candidate positions
    Match, // a match before any 0x1A
    End,   // a 0x1A before any match
};

// A run of non-ASCII bytes decoded as UTF-8: well-formed means shortest
// form, no surrogates, nothing above U+10FFFF.
struct Utf8State {
    Byte need = 0;             // continuation bytes still expected
    Byte lo = 0x80, hi = 0xBF; // the range of the next continuation byte
    bool broken = false;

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
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            broken = true;
        }
    }
};

// A position past every buffer: a run of non-ASCII bytes still open.
constexpr Pos kOpen = std::numeric_limits<Pos>::max() / 4;

// Scan state of one needle, in buffer positions.
struct NeedleState {
    Pos sync = 0;  // Fold::Cp932: a known character start, at most the next candidate
    Pos u8pos = 0; // utf8Start: where the decoder of the current run stands
    Utf8State u8;
    bool pending = false; // utf8End: a match whose run after it is not read to its end
    Pos pendingAt = 0;
    Utf8State pendingState;
    // utf8End: a match ending before this position ends in a run known to be
    // broken (kOpen: that run goes on past the buffer), -1 for none.
    Pos brokenEnd = -1;

    void shift(Pos by) noexcept {
        sync -= by;
        u8pos -= by;
        pendingAt -= by;
        if (brokenEnd != kOpen) {
            brokenEnd -= by;
        }
    }
};

enum class Check : unsigned char { No, Yes, Wait };

// Position 0 of the buffer is the start of the stream whenever a candidate
// can sit there (otherwise the byte before the first candidate is kept).
bool PrecededByCr(const Byte* d, Pos p) noexcept {
    return p > 0 && d[p - 1] == '\r';
}

// Decodes the run up to position x, skipping to the last ASCII byte before it.
void AdvanceUtf8(const Byte* d, NeedleState& st, Pos x) noexcept {
    if (x <= st.u8pos) {
        return;
    }
    Pos j = x;
    while (j > st.u8pos && d[j - 1] >= 0x80) {
        --j;
    }
    if (j > st.u8pos) {
        st.u8 = {};
        st.u8pos = j;
    }
    for (; st.u8pos < x; ++st.u8pos) {
        st.u8.step(d[st.u8pos]);
    }
}

// The run holding position k is broken: every match ending in it fails.
void MarkBroken(const Byte* d, NeedleState& st, Pos k, Pos end) noexcept {
    while (k < end && d[k] >= 0x80) {
        ++k;
    }
    st.brokenEnd = k < end ? k : kOpen;
}

// The tests of a match after its bytes: the LF-first rule and, for the UTF-8
// form, the runs of non-ASCII bytes at its two ends. A match whose last run
// reaches the end of the buffer waits for more bytes (final: there are none).
// A later match ending in the same run adds nothing: it can hold only if the
// first one does.
Check Accept(const Needle& n, NeedleState& st, const Byte* d, Pos p, Pos end, bool final) noexcept {
    if (n.lfFirst() && PrecededByCr(d, p)) {
        return Check::No;
    }
    if (n.utf8Start) {
        AdvanceUtf8(d, st, p);
        if (!st.u8.accepting()) {
            return Check::No;
        }
    }
    if (!n.utf8End) {
        return Check::Yes;
    }
    const Pos after = p + static_cast<Pos>(n.bytes.size());
    if (after - 1 < st.brokenEnd) {
        return Check::No;
    }
    Utf8State u;
    Pos k = after;
    for (; k < end && d[k] >= 0x80 && !u.broken; ++k) {
        u.step(d[k]);
    }
    if (u.broken) {
        MarkBroken(d, st, k, end);
        return Check::No;
    }
    if (k < end || final) {
        if (u.accepting()) {
            return Check::Yes;
        }
        st.brokenEnd = k; // cut short by an ASCII byte or the end of the input
        return Check::No;
    }
    st.pending = true;
    st.pendingAt = end;
    st.pendingState = u;
    return Check::Wait;
}

// Carries the open runs of the UTF-8 form over the bytes read since from.
bool ContinueRuns(const Needle& n, NeedleState& st, const Byte* d, Pos from, Pos end, bool final) {
    if (!n.utf8End) {
        return false;
    }
    if (st.brokenEnd == kOpen) {
        Pos k = from;
        while (k < end && d[k] >= 0x80) {
            ++k;
        }
        if (k < end || final) {
            st.brokenEnd = k;
        }
    }
    if (!st.pending) {
        return false;
    }
    Utf8State u = st.pendingState;
    Pos k = st.pendingAt;
    for (; k < end && d[k] >= 0x80 && !u.broken; ++k) {
        u.step(d[k]);
    }
    if (u.broken) {
        st.pending = false;
        MarkBroken(d, st, k, end);
        return false;
    }
    if (k < end || final) {
        st.pending = false;
        if (u.accepting()) {
            return true;
        }
        st.brokenEnd = k;
        return false;
    }
    st.pendingAt = end;
    st.pendingState = u;
    return false;
}

// Full test of a candidate position.
Check Verify(const Needle& n, NeedleState& st, const Byte* d, Pos p, Pos end, bool final) {
    const Byte* nb = reinterpret_cast<const Byte*>(n.bytes.data());
    const std::size_t m = n.bytes.size();
    switch (n.fold) {
    case Fold::None:
        if (std::memcmp(d + p, nb, m) != 0) {
            return Check::No;
        }
        break;
    case Fold::Ascii:
        for (std::size_t i = 0; i < m; ++i) {
            if (LowerAscii(d[p + i]) != nb[i]) {
                return Check::No;
            }
        }
        break;
    case Fold::Cp932: {
        bool trail = IsTrail(d, st.sync, p);
        for (std::size_t i = 0; i < m; ++i) {
            const Byte b = d[p + i];
            if ((trail ? b : LowerAscii(b)) != nb[i]) {
                return Check::No;
            }
            trail = !trail && text::IsLeadByte(b);
        }
        break;
    }
    }
    return Accept(n, st, d, p, end, final);
}

// The bounded fallback: a KMP scan over the folded bytes for matches starting
// in [from, last]. Linear whatever the input.
Check ScanPlain(const Needle& n, NeedleState& st, const Byte* d, Pos from, Pos last, Pos end) {
    const Byte* nb = reinterpret_cast<const Byte*>(n.bytes.data());
    const std::size_t m = n.bytes.size();
    const Pos next = last + 1;
    const Pos stop = last + static_cast<Pos>(m);
    bool trail = n.fold == Fold::Cp932 && IsTrail(d, st.sync, from);
    std::size_t k = 0;
    for (Pos i = from; i < stop; ++i) {
        const Byte b = d[i];
        Byte f = b;
        if (n.fold == Fold::Ascii) {
            f = LowerAscii(b);
        } else if (n.fold == Fold::Cp932) {
            if (!trail) {
                f = LowerAscii(b);
                if (i <= next) {
                    st.sync = i;
                }
            }
            trail = !trail && text::IsLeadByte(b);
        }
        while (k > 0 && nb[k] != f) {
            k = n.border[k - 1];
        }
        if (nb[k] == f) {
            ++k;
        }
        if (k == m) {
            const Check c = Accept(n, st, d, i - static_cast<Pos>(m) + 1, end, false);
            if (c != Check::No) {
                return c;
            }
            k = n.border[k - 1];
        }
    }
    return Check::No;
}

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

Pos FindScalar(const Byte* d, Pos from, Pos last, const Filter& f) {
    for (Pos p = from; p <= last; ++p) {
        if (d[p] == 0x1A || f.probes(0, d, p) || (f.count > 1 && f.probes(1, d, p))) {
            return p;
        }
    }
    return -1;
}

#ifdef MILDAS_SEARCH_X86

// The filter's bytes spread over vectors.
struct FilterAvx2 {
    __m256i eof, v1[2], o1[2], v2[2], o2[2];
};

// Or-ing the letter bit in, when the needle folds letters at all.
template <bool Folds>
__attribute__((target("avx2"), always_inline)) inline __m256i FoldAvx2(__m256i x, __m256i o) {
    if constexpr (Folds) {
        return _mm256_or_si256(x, o);
    } else {
        return x;
    }
}

// One needle's probe test of the 32 positions from q.
template <bool Single, bool Folds>
__attribute__((target("avx2"), always_inline)) inline __m256i
ProbeAvx2(const Byte* q, const Filter& f, const FilterAvx2& v, int i) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + f.off1[i]));
    __m256i eq = _mm256_cmpeq_epi8(FoldAvx2<Folds>(a, v.o1[i]), v.v1[i]);
    if constexpr (!Single) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + f.off2[i]));
        eq = _mm256_and_si256(eq, _mm256_cmpeq_epi8(FoldAvx2<Folds>(b, v.o2[i]), v.v2[i]));
    }
    return eq;
}

// The positions of the 32 from q that pass the filter.
template <bool Two, bool Single0, bool Single1, bool Folds>
__attribute__((target("avx2"), always_inline)) inline __m256i
HitsAvx2(const Byte* q, const Filter& f, const FilterAvx2& v) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i h = _mm256_or_si256(_mm256_cmpeq_epi8(x, v.eof), ProbeAvx2<Single0, Folds>(q, f, v, 0));
    if constexpr (Two) {
        h = _mm256_or_si256(h, ProbeAvx2<Single1, Folds>(q, f, v, 1));
    }
    return h;
}

template <bool Two, bool Single0, bool Single1, bool Folds>
__attribute__((target("avx2"))) Pos FindAvx2(const Byte* d, Pos from, Pos last, const Filter& f) {
    FilterAvx2 v;
    v.eof = _mm256_set1_epi8(0x1A);
    for (int i = 0; i < 2; ++i) {
        v.v1[i] = _mm256_set1_epi8(static_cast<char>(f.v1[i]));
        v.o1[i] = _mm256_set1_epi8(static_cast<char>(f.o1[i]));
        v.v2[i] = _mm256_set1_epi8(static_cast<char>(f.v2[i]));
        v.o2[i] = _mm256_set1_epi8(static_cast<char>(f.o2[i]));
    }
    Pos p = from;
    // Two vectors per round: one test of the combined mask per 64 positions.
    for (; p + 63 <= last; p += 64) {
        const __m256i h0 = HitsAvx2<Two, Single0, Single1, Folds>(d + p, f, v);
        const __m256i h1 = HitsAvx2<Two, Single0, Single1, Folds>(d + p + 32, f, v);
        const __m256i any = _mm256_or_si256(h0, h1);
        if (!_mm256_testz_si256(any, any)) {
            const unsigned m0 = static_cast<unsigned>(_mm256_movemask_epi8(h0));
            if (m0 != 0) {
                return p + __builtin_ctz(m0);
            }
            return p + 32 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(h1)));
        }
    }
    for (; p + 31 <= last; p += 32) {
        const unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(HitsAvx2<Two, Single0, Single1, Folds>(d + p, f, v)));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
    }
    return FindScalar(d, p, last, f);
}

template <bool Folds> FindFn ChooseAvx2(const Filter& f) noexcept {
    if (f.count == 1) {
        return f.single[0] ? FindAvx2<false, true, false, Folds>
                           : FindAvx2<false, false, false, Folds>;
    }
    if (f.single[0]) {
        return f.single[1] ? FindAvx2<true, true, true, Folds> : FindAvx2<true, true, false, Folds>;
    }
    return f.single[1] ? FindAvx2<true, false, true, Folds> : FindAvx2<true, false, false, Folds>;
}

FindFn ChooseFind(const Filter& f) noexcept {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (!avx2) {
        return FindScalar;
    }
    const bool folds = (f.o1[0] | f.o2[0] | f.o1[1] | f.o2[1]) != 0;
    return folds ? ChooseAvx2<true>(f) : ChooseAvx2<false>(f);
}

#else

FindFn ChooseFind(const Filter&) noexcept {
    return FindScalar;
}

#endif

Filter MakeFilter(const std::vector<Needle>& needles) noexcept {
    Filter f;
    f.count = static_cast<int>(needles.size());
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const Needle& n = needles[i];
        f.single[i] = n.singleProbe();
        f.off1[i] = static_cast<Pos>(n.probe1);
        f.off2[i] = static_cast<Pos>(n.probe2);
        f.o1[i] = n.or1;
        f.o2[i] = n.or2;
        f.v1[i] = static_cast<Byte>(static_cast<Byte>(n.bytes[n.probe1]) | n.or1);
        f.v2[i] = static_cast<Byte>(static_cast<Byte>(n.bytes[n.probe2]) | n.or2);
    }
    return f;
}

// Verification work allowed before a region falls back to the plain scan:
// an allowance of 1/64 of the block plus two compared bytes per byte scanned.
constexpr Pos kAllowanceShare = 64;

using States = std::array<NeedleState, 2>;

// Tests the candidate positions [from, last] of every needle and the bytes
// there for 0x1A in one pass; every needle's bytes lie in the buffer.
Outcome ScanBlock(const std::vector<Needle>& needles, States& st, const Filter& filter, FindFn find,
                  const Byte* d, Pos from, Pos last, Pos end, Pos allowance) {
    const int count = static_cast<int>(needles.size());
    Pos p = from;
    Pos work = 0;
    while (p <= last) {
        const Pos c = find(d, p, last, filter);
        if (c < 0) {
            return Outcome::None;
        }
        if (d[c] == 0x1A) {
            return Outcome::End;
        }
        for (int i = 0; i < count; ++i) {
            if (!st[i].pending && filter.probes(i, d, c)) {
                if (Verify(needles[i], st[i], d, c, end, false) == Check::Yes) {
                    return Outcome::Match;
                }
                work += static_cast<Pos>(needles[i].bytes.size());
            }
        }
        p = c + 1;
        if (work > allowance + 2 * (p - from)) {
            // Too many false candidates: the linear scan for the rest.
            const void* eof = std::memchr(d + p, 0x1A, static_cast<std::size_t>(last - p + 1));
            const Pos stop = eof != nullptr ? static_cast<const Byte*>(eof) - d - 1 : last;
            for (int i = 0; i < count; ++i) {
                if (!st[i].pending && stop >= p &&
                    ScanPlain(needles[i], st[i], d, p, stop, end) == Check::Yes) {
                    return Outcome::Match;
                }
            }
            return eof != nullptr ? Outcome::End : Outcome::None;
        }
    }
    return Outcome::None;
}

// The last candidates of a stream that has ended at `end`: those whose bytes
// were not all read before, each needle up to its own length.
Outcome ScanTail(const std::vector<Needle>& needles, States& st, const Byte* d, Pos next, Pos lim,
                 Pos end) {
    const Pos stop = std::min(lim, end);
    const void* eof =
        stop > next ? std::memchr(d + next, 0x1A, static_cast<std::size_t>(stop - next)) : nullptr;
    const Pos cEnd = eof != nullptr ? static_cast<const Byte*>(eof) - d : stop;
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const Pos m = static_cast<Pos>(needles[i].bytes.size());
        for (Pos c = next; c < cEnd && c + m <= end && !st[i].pending; ++c) {
            if (Verify(needles[i], st[i], d, c, end, true) == Check::Yes) {
                return Outcome::Match;
            }
        }
        if (st[i].pending && ContinueRuns(needles[i], st[i], d, end, end, true)) {
            return Outcome::Match;
        }
    }
    return eof != nullptr ? Outcome::End : Outcome::None;
}

// The scan of a stream whose candidate positions are [first, limit), in
// positions of the stream; the bytes before first are context only.
Outcome Scan(const ReadFn& read, const std::vector<Needle>& needles, std::size_t blockSize,
             Pos first, Pos limit) {
    if (needles.empty()) {
        return Outcome::None;
    }
    blockSize = std::max<std::size_t>(blockSize, 1);
    std::size_t maxM = 0;
    for (const Needle& n : needles) {
        maxM = std::max(maxM, n.bytes.size());
    }
    // One buffer per thread, reused from file to file: the bytes carried over
    // from the previous block (at most maxM) followed by the new block.
    thread_local std::vector<Byte> buffer;
    if (buffer.size() < maxM + 1 + blockSize) {
        buffer.resize(maxM + 1 + blockSize);
    }
    Byte* d = buffer.data();

    const Filter filter = MakeFilter(needles);
    const FindFn find = ChooseFind(filter);
    const Pos allowance = static_cast<Pos>(blockSize) / kAllowanceShare;
    const Pos m = static_cast<Pos>(maxM);
    States st{};
    Pos end = 0;  // bytes in the buffer
    Pos base = 0; // stream position of d[0]
    Pos next = first;
    for (;;) {
        const Pos from = end;
        const long got = read(reinterpret_cast<char*>(d + end), blockSize);
        // End of file or read error: what was read before still counts.
        const bool final = got <= 0;
        if (!final) {
            end += got;
        }
        for (std::size_t i = 0; i < needles.size(); ++i) {
            if (ContinueRuns(needles[i], st[i], d, from, end, final)) {
                return Outcome::Match;
            }
        }
        const Pos lim = limit - base;
        const Pos last = std::min(end - m, lim - 1);
        if (last >= next) {
            const Outcome o = ScanBlock(needles, st, filter, find, d, next, last, end, allowance);
            if (o != Outcome::None) {
                return o;
            }
            next = last + 1;
        }
        if (final) {
            return ScanTail(needles, st, d, next, lim, end);
        }
        Pos keep = next - 1;
        if (next >= lim) {
            // Every candidate is tested; only a run after a match may be read on.
            if (!st[0].pending && !st[1].pending) {
                return Outcome::None;
            }
            keep = end;
        } else {
            for (std::size_t i = 0; i < needles.size(); ++i) {
                if (needles[i].fold == Fold::Cp932) {
                    IsTrail(d, st[i].sync, next);
                }
                if (needles[i].utf8Start) {
                    AdvanceUtf8(d, st[i], keep);
                }
            }
        }
        if (keep > 0) {
            std::memmove(d, d + keep, static_cast<std::size_t>(end - keep));
            end -= keep;
            next -= keep;
            base += keep;
            for (NeedleState& s : st) {
                s.shift(keep);
            }
        }
    }
}

} // namespace

Needle::Needle(std::string folded, Fold how, bool utf8Form) : bytes(std::move(folded)), fold(how) {
    const std::size_t m = bytes.size();
    utf8Start = utf8Form && static_cast<Byte>(bytes.front()) >= 0x80;
    utf8End = utf8Form && static_cast<Byte>(bytes.back()) >= 0x80;
    auto rank = [&](std::size_t i) {
        const Byte b = static_cast<Byte>(bytes[i]);
        int r = kRank[b];
        if (fold != Fold::None && IsLetter(b)) {
            r += kRank[b ^ 0x20]; // both cases pass the filter
        }
        return r;
    };
    probe1 = 0;
    for (std::size_t i = 1; i < m; ++i) {
        if (rank(i) < rank(probe1)) {
            probe1 = i;
        }
    }
    probe2 = probe1;
    for (std::size_t i = 0; i < m; ++i) {
        if (i != probe1 && (probe2 == probe1 || rank(i) < rank(probe2))) {
            probe2 = i;
        }
    }
    auto mask = [&](std::size_t i) -> unsigned char {
        return fold != Fold::None && IsLetter(static_cast<Byte>(bytes[i])) ? 0x20 : 0;
    };
    or1 = mask(probe1);
    or2 = mask(probe2);

    border.assign(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && bytes[i] != bytes[k]) {
            k = border[k - 1];
        }
        if (bytes[i] == bytes[k]) {
            ++k;
        }
        border[i] = k;
    }
}

bool ScanStream(const ReadFn& read, const BodyPattern& pattern, std::size_t blockSize,
                Forms forms) {
    return Scan(read, pattern.needles(forms), blockSize, 0, kOpen) == Outcome::Match;
}

} // namespace detail

BodyPattern::BodyPattern(std::string_view cp932Pattern, bool matchCase) {
    // A needle with a CR or 0x1A can never lie inside one line.
    if (cp932Pattern.empty() ||
        cp932Pattern.find_first_of(std::string_view("\r\x1A", 2)) != std::string_view::npos) {
        return;
    }
    const std::string utf8 = text::ToUtf8(cp932Pattern);
    const bool hasUtf8 = utf8.find("\xEF\xBF\xBD") == std::string::npos;
    std::string utf8Folded = utf8;
    if (!matchCase) {
        for (char& c : utf8Folded) {
            c = static_cast<char>(detail::LowerAscii(static_cast<unsigned char>(c)));
        }
    }
    const detail::Fold utf8Fold = matchCase ? detail::Fold::None : detail::Fold::Ascii;
    if (hasUtf8) {
        utf8_.emplace_back(utf8Folded, utf8Fold, true);
    }
    if (hasUtf8 && utf8 == cp932Pattern) {
        // All ASCII: the bytes are the same, and the ASCII case rule finds
        // every match the code page 932 rule finds.
        both_ = utf8_;
        return;
    }
    both_.emplace_back(matchCase ? std::string(cp932Pattern) : text::Lower(cp932Pattern),
                       matchCase ? detail::Fold::None : detail::Fold::Cp932, false);
    if (hasUtf8) {
        both_.push_back(utf8_.front());
    }
}

namespace {

using files::UniqueFd;

UniqueFd OpenForReading(const std::string& nativePath) {
    return UniqueFd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// Reads at offset (advanced by what was read), retrying on EINTR.
long ReadAt(int fd, char* buf, std::size_t n, off_t& offset) {
    for (;;) {
        const ssize_t r = ::pread(fd, buf, n, offset);
        if (r >= 0 || errno != EINTR) {
            if (r > 0) {
                offset += r;
            }
            return static_cast<long>(r);
        }
    }
}

// One part of a file searched on its own: bytes from `start`, candidate
// positions [first, limit) counted from start. A part other than the first
// starts one byte early, on a byte below 0x40: that byte is neither a lead
// nor a trail byte of code page 932, nor part of a UTF-8 character, so the
// character state is known at the part's first candidate.
struct Part {
    off_t start = 0;
    detail::Pos first = 0;
    detail::Pos limit = 0;
};

// How far back from a nominal part boundary a byte below 0x40 is looked for;
// without one the boundary is dropped and the parts on both sides merge.
constexpr off_t kSyncWindow = 64 * 1024;

std::vector<Part> SplitFile(int fd, off_t size, std::size_t partSize) {
    std::vector<off_t> starts{0}; // the first candidate of each part
    std::array<char, 4096> window{};
    for (off_t nominal = static_cast<off_t>(partSize); nominal < size;
         nominal += static_cast<off_t>(partSize)) {
        const off_t floor = std::max(starts.back(), nominal - kSyncWindow);
        off_t found = -1;
        for (off_t hi = nominal; hi > floor && found < 0;) {
            const off_t lo = std::max(floor, hi - static_cast<off_t>(window.size()));
            off_t at = lo;
            const long got = ReadAt(fd, window.data(), static_cast<std::size_t>(hi - lo), at);
            if (got != hi - lo) {
                break;
            }
            for (long k = got; k > 0; --k) {
                if (static_cast<unsigned char>(window[static_cast<std::size_t>(k - 1)]) < 0x40) {
                    found = lo + k - 1;
                    break;
                }
            }
            hi = lo;
        }
        if (found >= 0) {
            starts.push_back(found + 1);
        }
    }
    std::vector<Part> parts;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        Part p;
        p.start = k == 0 ? 0 : starts[k] - 1;
        p.first = k == 0 ? 0 : 1;
        p.limit = k + 1 < starts.size() ? static_cast<detail::Pos>(starts[k + 1] - p.start)
                                        : detail::kOpen;
        parts.push_back(p);
    }
    return parts;
}

// A file searched in parts by several threads. The file's answer is that of
// the first part, in file order, with an outcome: a match there counts only
// because every part before it holds neither a match nor a 0x1A.
struct SplitWork {
    std::size_t index = 0;
    std::string path;
    UniqueFd fd{-1};
    std::vector<Part> parts;
    std::vector<detail::Outcome> outcomes;
    std::atomic<std::size_t> decidedAt{SIZE_MAX}; // lowest part with an outcome
    std::atomic<std::size_t> left{0};             // parts not yet finished
};

// The search of several files by a pool of threads. Parts of split files go
// before whole files, so that the threads finish a large file together.
class FileSearch final {
  public:
    FileSearch(const std::vector<std::string>& paths, const BodyPattern& pattern,
               const FileTest& alsoTest, std::size_t partSize)
        : paths_(paths), pattern_(pattern), alsoTest_(alsoTest), partSize_(partSize),
          hit_(paths.size(), 0) {}

    std::vector<bool> run(unsigned threads, const Progress& progress) {
        const int total = static_cast<int>(paths_.size());
        {
            std::vector<std::jthread> workers;
            workers.reserve(threads);
            for (unsigned t = 0; t < threads; ++t) {
                workers.emplace_back([this] { work(); });
            }
            // The caller's thread waits and reports progress, so that the
            // callback never runs on a worker.
            std::unique_lock lock(mutex_);
            int reported = -1;
            while (done_ < total && !failure_) {
                doneChanged_.wait_for(lock, std::chrono::milliseconds(50));
                if (progress && done_ != reported && done_ < total) {
                    reported = done_;
                    lock.unlock();
                    progress(reported, total);
                    lock.lock();
                }
            }
        } // workers joined here
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        if (progress) {
            progress(total, total);
        }
        return std::vector<bool>(hit_.begin(), hit_.end());
    }

  private:
    struct PartJob {
        std::shared_ptr<SplitWork> file;
        std::size_t part = 0;
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!parts_.empty()) {
                const PartJob job = parts_.front();
                parts_.pop_front();
                lock.unlock();
                guarded([&] { runPart(job); });
                lock.lock();
            } else if (nextFile_ < paths_.size()) {
                const std::size_t i = nextFile_++;
                ++opening_;
                lock.unlock();
                guarded([&] { startFile(i); });
                lock.lock();
            } else if (opening_ > 0) {
                // A file being opened may still be split into parts.
                workChanged_.wait(lock);
            } else {
                return;
            }
        }
    }

    template <class F> void guarded(F&& f) {
        try {
            f();
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
            }
            doneChanged_.notify_one(); // the caller stops waiting for this file
        }
    }

    // Searches a file whole, or splits it and searches its first part.
    void startFile(std::size_t i) {
        // Leaves opening_ whatever happens below, waking the waiting workers.
        struct Opened {
            FileSearch& s;
            ~Opened() {
                {
                    const std::lock_guard lock(s.mutex_);
                    --s.opening_;
                }
                s.workChanged_.notify_all();
            }
        } opened{*this};

        UniqueFd fd = OpenForReading(paths_[i]);
        if (fd.get() < 0) {
            finish(i, false);
            return;
        }
        struct stat st {};
        if (partSize_ > 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size >= 2 * static_cast<off_t>(partSize_)) {
            std::vector<Part> parts = SplitFile(fd.get(), st.st_size, partSize_);
            if (parts.size() > 1) {
                auto file = std::make_shared<SplitWork>();
                file->index = i;
                file->fd = std::move(fd);
                file->parts = std::move(parts);
                file->outcomes.assign(file->parts.size(), detail::Outcome::None);
                file->left = file->parts.size();
                {
                    const std::lock_guard lock(mutex_);
                    for (std::size_t k = 1; k < file->parts.size(); ++k) {
                        parts_.push_back({file, k});
                    }
                }
                workChanged_.notify_all();
                runPart({file, 0});
                return;
            }
        }
        finish(i, SearchBodyFd(fd.get(), pattern_, Forms::Both));
    }

    void runPart(const PartJob& job) {
        SplitWork& f = *job.file;
        const Part& part = f.parts[job.part];
        detail::Outcome outcome = detail::Outcome::None;
        if (job.part < f.decidedAt.load()) {
            off_t offset = part.start;
            const int fd = f.fd.get();
            bool failed = false;
            const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
                // A part after one with an outcome is not needed any more.
                if (f.decidedAt.load(std::memory_order_relaxed) < job.part) {
                    return -1;
                }
                const long r = ReadAt(fd, buf, n, offset);
                failed = failed || r < 0;
                return r;
            };
            outcome = detail::Scan(read, pattern_.needles(Forms::Both), detail::kBlockSize,
                                   part.first, part.limit);
            // A read error ends reading there, as it does for a whole file.
            if (failed && outcome == detail::Outcome::None) {
                outcome = detail::Outcome::End;
            }
        }
        if (outcome != detail::Outcome::None) {
            std::size_t seen = f.decidedAt.load();
            while (job.part < seen && !f.decidedAt.compare_exchange_weak(seen, job.part)) {
            }
        }
        f.outcomes[job.part] = outcome;
        if (f.left.fetch_sub(1) == 1) {
            bool found = false;
            for (const detail::Outcome o : f.outcomes) {
                if (o != detail::Outcome::None) {
                    found = o == detail::Outcome::Match;
                    break;
                }
            }
            finish(f.index, found);
        }
    }

    void finish(std::size_t i, bool found) {
        if (!found && alsoTest_) {
            found = alsoTest_(paths_[i], pattern_);
        }
        hit_[i] = found ? 1 : 0;
        {
            const std::lock_guard lock(mutex_);
            ++done_;
        }
        doneChanged_.notify_one();
    }

    const std::vector<std::string>& paths_;
    const BodyPattern& pattern_;
    const FileTest& alsoTest_;
    const std::size_t partSize_;
    std::vector<char> hit_;

    std::mutex mutex_;
    std::condition_variable workChanged_, doneChanged_;
    std::deque<PartJob> parts_;
    std::size_t nextFile_ = 0;
    int opening_ = 0;
    int done_ = 0;
    std::exception_ptr failure_;
};

} // namespace

bool SearchBodyFd(int fd, const BodyPattern& pattern, Forms forms) {
    const detail::ReadFn read = [fd](char* buf, std::size_t n) -> long {
        for (;;) {
            const ssize_t r = ::read(fd, buf, n);
            if (r >= 0 || errno != EINTR) {
                return static_cast<long>(r);
            }
        }
    };
    return detail::ScanStream(read, pattern, detail::kBlockSize, forms);
}

bool SearchBodyFile(const std::string& nativePath, const BodyPattern& pattern, Forms forms) {
    if (pattern.needles(forms).empty()) {
        return false;
    }
    const UniqueFd fd = OpenForReading(nativePath);
    return fd.get() >= 0 && SearchBodyFd(fd.get(), pattern, forms);
}

bool SearchBody(std::string_view cp932Path, std::string_view pattern, bool matchCase) {
    return SearchBodyFile(text::ToUtf8(cp932Path), BodyPattern(pattern, matchCase));
}

std::vector<bool> detail::SearchFiles(const std::vector<std::string>& nativePaths,
                                      const BodyPattern& pattern, unsigned threads,
                                      const Progress& progress, const FileTest& alsoTest,
                                      std::size_t partSize) {
    const int total = static_cast<int>(nativePaths.size());
    if (!pattern.CanMatch()) {
        if (progress) {
            progress(total, total);
        }
        return std::vector<bool>(nativePaths.size(), false);
    }
    if (threads == 0) {
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    }
    if (threads <= 1) {
        std::vector<bool> hit(nativePaths.size(), false);
        for (int i = 0; i < total; ++i) {
            const std::string& path = nativePaths[static_cast<std::size_t>(i)];
            hit[static_cast<std::size_t>(i)] =
                SearchBodyFile(path, pattern) || (alsoTest && alsoTest(path, pattern));
            if (progress) {
                progress(i + 1, total);
            }
        }
        return hit;
    }
    return FileSearch(nativePaths, pattern, alsoTest, partSize).run(threads, progress);
}

std::vector<bool> SearchBodyFiles(const std::vector<std::string>& nativePaths,
                                  const BodyPattern& pattern, unsigned threads,
                                  const Progress& progress, const FileTest& alsoTest) {
    return detail::SearchFiles(nativePaths, pattern, threads, progress, alsoTest,
                               detail::kPartSize);
}

} // namespace mildas::search
