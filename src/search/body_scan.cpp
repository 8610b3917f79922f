// The body scan: blocks of a stream tested for the needles of a pattern,
// with the code page 932 character state and the UTF-8 run rules carried
// from block to block, and the bounded fallback scan.

#include "search/body_scan.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mildas::search::detail {
namespace {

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

// The bytes a scan looks at: d[0, end) is the stream from some position on.
// fill appends up to n bytes after end (the count, 0 at the end, negative on
// an error); drop forgets the first `keep` bytes.

// A stream read into a buffer of this thread, the bytes kept moved to its
// front.
class BufferedInput {
  public:
    BufferedInput(const ReadFn& read, std::size_t size) : read_(read) {
        // Reused from file to file.
        thread_local std::vector<Byte> buffer;
        if (buffer.size() < size) {
            buffer.resize(size);
        }
        d_ = buffer.data();
    }
    const Byte* data() const noexcept { return d_; }
    long fill(Pos end, std::size_t n) { return read_(reinterpret_cast<char*>(d_ + end), n); }
    void drop(Pos keep, Pos end) noexcept {
        std::memmove(d_, d_ + keep, static_cast<std::size_t>(end - keep));
    }

  private:
    const ReadFn& read_;
    Byte* d_ = nullptr;
};

// Bytes in memory, looked at in place: nothing is copied.
class MemoryInput {
  public:
    explicit MemoryInput(const MemoryView& view) noexcept : view_(view), d_(view.data) {}
    const Byte* data() const noexcept { return d_; }
    long fill(Pos end, std::size_t n) const noexcept {
        const Pos left = static_cast<Pos>(view_.size) - (d_ - view_.data) - end;
        return static_cast<long>(std::min(static_cast<Pos>(n), left));
    }
    void drop(Pos keep, Pos) noexcept {
        d_ += keep;
        if (view_.release != nullptr && d_ - released_ >= static_cast<Pos>(view_.releaseStep)) {
            view_.release(released_, static_cast<std::size_t>(d_ - released_), view_.context);
            released_ = d_;
        }
    }

  private:
    const MemoryView& view_;
    const Byte* d_;
    const Byte* released_ = d_;
};

// The scan over an input: blocks of at most blockSize bytes appended after
// the bytes carried over from the previous block (at most the longest needle).
template <class Input>
Outcome ScanInput(Input& in, const std::vector<Needle>& needles, std::size_t blockSize, Pos first,
                  Pos limit) {
    const Filter filter = MakeFilter(needles);
    const FindFn find = ChooseFind(filter);
    const Pos allowance = static_cast<Pos>(blockSize) / kAllowanceShare;
    Pos m = 0;
    for (const Needle& n : needles) {
        m = std::max(m, static_cast<Pos>(n.bytes.size()));
    }
    const Byte* d = in.data();
    States st{};
    Pos end = 0;  // bytes in the buffer
    Pos base = 0; // stream position of d[0]
    Pos next = first;
    for (;;) {
        const Pos from = end;
        const long got = in.fill(end, blockSize);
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
            in.drop(keep, end);
            d = in.data();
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
    BufferedInput in(read, maxM + 1 + blockSize);
    return ScanInput(in, needles, blockSize, first, limit);
}

Outcome ScanMemory(const MemoryView& view, const std::vector<Needle>& needles,
                   std::size_t blockSize, Pos first, Pos limit) {
    if (needles.empty()) {
        return Outcome::None;
    }
    MemoryInput in(view);
    return ScanInput(in, needles, std::max<std::size_t>(blockSize, 1), first, limit);
}

bool ScanStream(const ReadFn& read, const BodyPattern& pattern, std::size_t blockSize,
                Forms forms) {
    return Scan(read, pattern.needles(forms), blockSize, 0, kOpen) == Outcome::Match;
}

} // namespace mildas::search::detail
