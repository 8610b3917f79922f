// The body scan: blocks of a stream tested for the needles of a pattern,
// with the code page 932 character state and the UTF-8 run rules carried
// from block to block, and the bounded fallback scan.

#include "search/body_scan.h"

#include "platform/text.h"
#include "search/body_fold.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mildas::search::detail {

// No run: a start that no run has, shifted or not.
constexpr Pos kNoRun = std::numeric_limits<Pos>::min();

// The rest of one run decoded ahead of the candidates, for the test of the
// code page 932 form against UTF-8 text: whether the run is UTF-8 text.
struct RunAhead {
    Pos run = kNoRun; // start of the run it decodes
    Pos pos = 0;      // the bytes before pos are decoded
    Utf8State state;
    bool done = false; // the run has ended or broken

    void shift(Pos by) noexcept {
        if (run != kNoRun) {
            run -= by;
            pos -= by;
        }
    }
};

// Scan state of one needle, in buffer positions.
struct NeedleState {
    Pos sync = 0;         // Fold::Cp932: a known character start, at most the next candidate
    Utf8Cursor u8;        // utf8Start and the guards: the decoder at the last candidate
    bool pending = false; // utf8End: a match whose run after it is not read to its end
    Pos pendingAt = 0;
    Utf8State pendingState;
    // utf8End: a match ending before this position ends in a run known to be
    // broken (kOpen: that run goes on past the buffer), -1 for none.
    Pos brokenEnd = -1;
    // The guards: the run decoded ahead, and a match that counts unless that
    // run, which goes on past the buffer, turns out to be UTF-8 text.
    RunAhead ahead;
    bool guardPending = false;
    Pos waitAt = 0; // where the match that waits (pending or guardPending) begins

    bool waiting() const noexcept { return pending || guardPending; }
    void shift(Pos by) noexcept {
        sync -= by;
        u8.shift(by);
        pendingAt -= by;
        waitAt -= by;
        if (brokenEnd != kOpen) {
            brokenEnd -= by;
        }
        ahead.shift(by);
    }
};

namespace {

enum class Check : unsigned char { No, Yes, Wait };

// Position 0 of the buffer is the start of the stream whenever a candidate
// can sit there (otherwise the byte before the first candidate is kept).
bool PrecededByCr(const Byte* d, Pos p) noexcept {
    return p > 0 && d[p - 1] == '\r';
}

// Decodes the rest of the run ahead of the candidates: whether it is UTF-8
// text, a run of non-ASCII bytes that is well-formed UTF-8 and holds at least
// kUtf8TextWideChars characters of three or four bytes. Wait: the run goes
// on past end.
Check ClassifyRun(const Byte* d, RunAhead& ahead, Pos end, bool final) noexcept {
    while (!ahead.done && ahead.pos < end) {
        const Byte c = d[ahead.pos];
        if (c < 0x80) {
            ahead.done = true;
            break;
        }
        ahead.state.step(c);
        ++ahead.pos;
        ahead.done = ahead.state.broken;
    }
    if (!ahead.done) {
        if (!final) {
            return Check::Wait;
        }
        ahead.done = true;
    }
    return ahead.state.accepting() && ahead.state.wide >= kUtf8TextWideChars ? Check::Yes
                                                                             : Check::No;
}

// Whether position x, with the decoder cur standing there, is a
// continuation byte inside UTF-8 text.
Check InsideUtf8Text(const Byte* d, const Utf8Cursor& cur, RunAhead& ahead, Pos x, Pos end,
                     bool final) noexcept {
    if (x >= end) {
        return Check::No; // only at the end of the input
    }
    const Byte b = d[x];
    if (b < 0x80 || b > 0xBF || cur.state.broken || cur.state.need == 0) {
        return Check::No; // not a continuation byte, or a broken run
    }
    if (ahead.run != cur.runStart) {
        // Each run is decoded once, from the first position asked about.
        ahead.run = cur.runStart;
        ahead.pos = x;
        ahead.state = cur.state;
        ahead.done = false;
    }
    return ClassifyRun(d, ahead, end, final);
}

// The guards of the code page 932 form: a match counts unless its first
// byte or the byte after it lies inside a character of UTF-8 text. The
// caller keeps one byte after the match in the buffer until the input ends.
Check GuardCp932(const Needle& n, NeedleState& st, const Byte* d, Pos p, Pos end,
                 bool final) noexcept {
    Advance(d, st.u8, p);
    // A wait is on the run ahead, which goes on to the end of the buffer; a
    // later match waiting on the same run adds nothing: the run decides it as
    // it decides the first.
    auto wait = [&] {
        if (!st.guardPending) {
            st.waitAt = p;
        }
        st.guardPending = true;
        return Check::Wait;
    };
    if (n.guardStart) {
        const Check c = InsideUtf8Text(d, st.u8, st.ahead, p, end, final);
        if (c != Check::No) {
            return c == Check::Yes ? Check::No : wait();
        }
    }
    if (n.guardEnd) {
        const Pos x = p + static_cast<Pos>(n.bytes.size());
        Utf8Cursor at = st.u8;
        Advance(d, at, x);
        const Check c = InsideUtf8Text(d, at, st.ahead, x, end, final);
        if (c != Check::No) {
            return c == Check::Yes ? Check::No : wait();
        }
    }
    return Check::Yes;
}

// The run holding position k is broken: every match ending in it fails.
void MarkBroken(const Byte* d, NeedleState& st, Pos k, Pos end) noexcept {
    while (k < end && d[k] >= 0x80) {
        ++k;
    }
    st.brokenEnd = k < end ? k : kOpen;
}

// The tests of a match after its bytes: the LF-first rule, the guards of the
// code page 932 form and, for the UTF-8 form, the runs of non-ASCII bytes at
// its two ends. A match whose last run
// reaches the end of the buffer waits for more bytes (final: there are none).
// A later match ending in the same run adds nothing: it can hold only if the
// first one does.
Check Accept(const Needle& n, NeedleState& st, const Byte* d, Pos p, Pos end, bool final) noexcept {
    if (n.lfFirst() && PrecededByCr(d, p)) {
        return Check::No;
    }
    if (n.guardStart || n.guardEnd) {
        return GuardCp932(n, st, d, p, end, final);
    }
    if (n.utf8Start) {
        Advance(d, st.u8, p);
        if (!st.u8.state.accepting()) {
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
    st.waitAt = p;
    st.pendingAt = end;
    st.pendingState = u;
    return Check::Wait;
}

// Carries the open runs of the UTF-8 form, and the run a guarded match waits
// on, over the bytes read since from.
bool ContinueRuns(const Needle& n, NeedleState& st, const Byte* d, Pos from, Pos end, bool final) {
    if (st.guardPending) {
        const Check c = ClassifyRun(d, st.ahead, end, final);
        if (c == Check::Wait) {
            return false;
        }
        st.guardPending = false;
        return c == Check::No;
    }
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
Check ScanPlain(const Needle& n, NeedleState& st, const Byte* d, Pos from, Pos last, Pos end,
                Pos& at) {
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
            at = i - static_cast<Pos>(m) + 1;
            const Check c = Accept(n, st, d, at, end, false);
            // A guarded match that waits does not decide the later ones.
            if (c == Check::Yes || (c == Check::Wait && !st.guardPending)) {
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

// The states of the needles (one or two), indexed like them.
using States = NeedleState*;

// The match that decided a scan: where it begins in the buffer, and its
// needle.
struct Found {
    Pos at = 0;
    int needle = 0;
};

MatchSpan SpanOf(const std::vector<Needle>& needles, const Found& f, Pos base) {
    const Needle& n = needles[static_cast<std::size_t>(f.needle)];
    return {base + f.at, base + f.at + static_cast<Pos>(n.bytes.size()), FormOf(n)};
}

// Tests the candidate positions [from, last] of every needle and the bytes
// there for 0x1A in one pass; every needle's bytes lie in the buffer.
// eofAt receives the position of the 0x1A of an End.
Outcome ScanBlock(const std::vector<Needle>& needles, States st, const Filter& filter, FindFn find,
                  const Byte* d, Pos from, Pos last, Pos end, Pos allowance, Pos& eofAt,
                  Found& found) {
    const int count = static_cast<int>(needles.size());
    Pos p = from;
    Pos work = 0;
    while (p <= last) {
        const Pos c = find(d, p, last, filter);
        if (c < 0) {
            return Outcome::None;
        }
        if (d[c] == 0x1A) {
            eofAt = c;
            return Outcome::End;
        }
        for (int i = 0; i < count; ++i) {
            if (!st[i].pending && filter.probes(i, d, c)) {
                if (Verify(needles[i], st[i], d, c, end, false) == Check::Yes) {
                    found = {c, i};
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
                Pos at = 0;
                if (!st[i].pending && stop >= p &&
                    ScanPlain(needles[i], st[i], d, p, stop, end, at) == Check::Yes) {
                    found = {at, i};
                    return Outcome::Match;
                }
            }
            if (eof == nullptr) {
                return Outcome::None;
            }
            eofAt = stop + 1;
            return Outcome::End;
        }
    }
    return Outcome::None;
}

// The last candidates of a stream that has ended at `end`: those whose bytes
// were not all read before, each needle up to its own length.
Outcome ScanTail(const std::vector<Needle>& needles, States st, const Byte* d, Pos next, Pos lim,
                 Pos end, Pos& eofAt, Found& found) {
    const Pos stop = std::min(lim, end);
    const void* eof =
        stop > next ? std::memchr(d + next, 0x1A, static_cast<std::size_t>(stop - next)) : nullptr;
    const Pos cEnd = eof != nullptr ? static_cast<const Byte*>(eof) - d : stop;
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const Pos m = static_cast<Pos>(needles[i].bytes.size());
        for (Pos c = next; c < cEnd && c + m <= end && !st[i].pending; ++c) {
            if (Verify(needles[i], st[i], d, c, end, true) == Check::Yes) {
                found = {c, static_cast<int>(i)};
                return Outcome::Match;
            }
        }
        if (st[i].pending && ContinueRuns(needles[i], st[i], d, end, end, true)) {
            found = {st[i].waitAt, static_cast<int>(i)};
            return Outcome::Match;
        }
    }
    eofAt = cEnd;
    return eof != nullptr ? Outcome::End : Outcome::None;
}

} // namespace

ExactScan::ExactScan(const std::vector<Needle>& needles, std::size_t blockSize, Pos first,
                     Pos limit)
    : needles_(needles), blockSize_(std::max<std::size_t>(blockSize, 1)), limit_(limit),
      next_(first), st_(2) {
    // The bytes a candidate needs: its own, and for guardEnd the one after.
    std::size_t maxM = 0;
    for (const Needle& n : needles_) {
        maxM = std::max(maxM, n.bytes.size() + (n.guardEnd ? 1 : 0));
    }
    m_ = static_cast<Pos>(maxM);
    // One buffer per thread, reused from file to file: the bytes carried over
    // from the previous block (at most maxM) followed by the new block.
    thread_local std::vector<Byte> buffer;
    if (buffer.size() < maxM + 1 + blockSize_) {
        buffer.resize(maxM + 1 + blockSize_);
    }
    d_ = buffer.data();
    filter_ = MakeFilter(needles_);
    find_ = ChooseFind(filter_);
    allowance_ = static_cast<Pos>(blockSize_) / kAllowanceShare;
}

ExactScan::~ExactScan() = default;

std::optional<Outcome> ExactScan::Commit(long got) {
    Byte* const d = d_;
    const Pos from = end_;
    // End of file or read error: what was read before still counts.
    const bool final = got <= 0;
    if (!final) {
        end_ += got;
    }
    Found found;
    const auto matched = [&] {
        span_ = SpanOf(needles_, found, base_);
        return Outcome::Match;
    };
    for (std::size_t i = 0; i < needles_.size(); ++i) {
        if (ContinueRuns(needles_[i], st_[i], d, from, end_, final)) {
            found = {st_[i].waitAt, static_cast<int>(i)};
            return matched();
        }
    }
    const Pos lim = limit_ - base_;
    const Pos last = std::min(end_ - m_, lim - 1);
    Pos eof = 0;
    if (last >= next_) {
        const Outcome o = ScanBlock(needles_, st_.data(), filter_, find_, d, next_, last, end_,
                                    allowance_, eof, found);
        if (o == Outcome::Match) {
            return matched();
        }
        if (o != Outcome::None) {
            eof_ = base_ + eof;
            return o;
        }
        next_ = last + 1;
    }
    if (final) {
        const Outcome o = ScanTail(needles_, st_.data(), d, next_, lim, end_, eof, found);
        if (o == Outcome::Match) {
            return matched();
        }
        eof_ = base_ + eof;
        return o;
    }
    Pos keep = next_ - 1;
    if (next_ >= lim) {
        // Every candidate is tested; only a run after a match may be read on.
        if (!st_[0].waiting() && !st_[1].waiting()) {
            return Outcome::None;
        }
        keep = end_;
    } else {
        for (std::size_t i = 0; i < needles_.size(); ++i) {
            if (needles_[i].fold == Fold::Cp932) {
                IsTrail(d, st_[i].sync, next_);
            }
            if (needles_[i].utf8Start || needles_[i].guardStart || needles_[i].guardEnd) {
                Advance(d, st_[i].u8, keep);
            }
        }
    }
    if (keep > 0) {
        if (recorder_ != nullptr) {
            recorder_->Drop(base_, d, static_cast<std::size_t>(keep));
        }
        std::memmove(d, d + keep, static_cast<std::size_t>(end_ - keep));
        end_ -= keep;
        next_ -= keep;
        base_ += keep;
        for (NeedleState& s : st_) {
            s.shift(keep);
        }
    }
    return std::nullopt;
}

Outcome ExactScan::EndAt(Pos z) {
    // The bytes from z on do not exist; the input ends there.
    end_ = std::clamp<Pos>(z - base_, 0, end_);
    if (const std::optional<Outcome> o = Commit(0); o == Outcome::Match) {
        return Outcome::Match;
    }
    return Outcome::None;
}

namespace {

// The exact and the folded needles of a pattern, apart.
void Split(const std::vector<Needle>& needles, std::vector<Needle>& exact,
           std::vector<const FoldForm*>& folded) {
    for (const Needle& n : needles) {
        if (n.folded) {
            folded.push_back(n.folded.get());
        } else {
            exact.push_back(n);
        }
    }
}

} // namespace

namespace {

// The match of scan, which decided a stream read by read, to the recorder,
// with the bytes after it that its context wants.
template <class S>
Outcome Recorded(const S& scan, HitRecorder* recorder, const ReadFn& read, bool ended) {
    if (recorder == nullptr) {
        return Outcome::Match;
    }
    recorder->Hit(scan.Span(), scan.Data(), scan.Base(), scan.End(), ended);
    std::array<char, HitRecorder::kAfter> more{};
    while (recorder->WantsMore()) {
        const long got = read(more.data(), more.size());
        recorder->More(reinterpret_cast<const Byte*>(more.data()),
                       got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return Outcome::Match;
}

} // namespace

Outcome Scan(const ReadFn& read, const std::vector<Needle>& needles, std::size_t blockSize,
             Pos first, Pos limit, HitRecorder* recorder) {
    blockSize = std::max<std::size_t>(blockSize, 1);
    if (needles.empty()) {
        return Outcome::None;
    }
    if (std::none_of(needles.begin(), needles.end(), [](const Needle& n) { return n.folded; })) {
        ExactScan ex(needles, blockSize, first, limit);
        ex.Record(recorder);
        for (;;) {
            const long got = read(reinterpret_cast<char*>(ex.Space()), blockSize);
            if (const std::optional<Outcome> o = ex.Commit(got)) {
                if (*o == Outcome::Match) {
                    return Recorded(ex, recorder, read, got <= 0);
                }
                if (*o == Outcome::None && recorder != nullptr) {
                    recorder->Drop(ex.Base(), ex.Data(), static_cast<std::size_t>(ex.End()));
                }
                return *o;
            }
        }
    }
    std::vector<Needle> exact;
    std::vector<const FoldForm*> folded;
    Split(needles, exact, folded);
    FoldScan fo(folded, first, limit);
    fo.Record(recorder);
    if (exact.empty()) {
        for (;;) {
            const long got = read(reinterpret_cast<char*>(fo.Space(blockSize)), blockSize);
            if (const std::optional<Outcome> o = fo.Commit(got)) {
                if (*o == Outcome::Match) {
                    return Recorded(fo, recorder, read, got <= 0);
                }
                if (*o == Outcome::None && recorder != nullptr) {
                    recorder->Drop(fo.Base(), fo.Data(), static_cast<std::size_t>(fo.End()));
                }
                return *o;
            }
        }
    }
    // Both kinds over the same blocks: the folded scan gets a copy. Each ends
    // at the first 0x1A it finds; the other is then told where the input ends.
    ExactScan ex(exact, blockSize, first, limit);
    ex.Record(recorder);
    bool exDone = false, foDone = false;
    for (;;) {
        Byte* const space = exDone ? fo.Space(blockSize) : ex.Space();
        const long got = read(reinterpret_cast<char*>(space), blockSize);
        if (!exDone && !foDone && got > 0) {
            std::memcpy(fo.Space(static_cast<std::size_t>(got)), space,
                        static_cast<std::size_t>(got));
        }
        const bool ended = got <= 0;
        const std::optional<Outcome> a = exDone ? std::nullopt : ex.Commit(got);
        const std::optional<Outcome> b = foDone ? std::nullopt : fo.Commit(got);
        const Outcome oa = a.value_or(Outcome::None), ob = b.value_or(Outcome::None);
        if (oa == Outcome::Match) {
            return Recorded(ex, recorder, read, ended);
        }
        if (ob == Outcome::Match) {
            return Recorded(fo, recorder, read, ended);
        }
        if (oa == Outcome::End) {
            return !b && !foDone && fo.EndAt(ex.EndPos()) == Outcome::Match
                       ? Recorded(fo, recorder, read, true)
                       : Outcome::End;
        }
        if (ob == Outcome::End) {
            return !a && !exDone && ex.EndAt(fo.EndPos()) == Outcome::Match
                       ? Recorded(ex, recorder, read, true)
                       : Outcome::End;
        }
        exDone = exDone || a.has_value();
        foDone = foDone || b.has_value();
        if (exDone && foDone) {
            if (recorder != nullptr) {
                recorder->Drop(ex.Base(), ex.Data(), static_cast<std::size_t>(ex.End()));
                recorder->Drop(fo.Base(), fo.Data(), static_cast<std::size_t>(fo.End()));
            }
            return Outcome::None;
        }
    }
}

namespace {

// Bytes in memory, looked at in place: nothing is copied. data() is d[0] of
// the scan; drop forgets the first `keep` bytes.
class MemoryInput {
  public:
    explicit MemoryInput(const MemoryView& view) noexcept : view_(view), d_(view.data) {}
    const Byte* data() const noexcept { return d_; }
    // The bytes from data() to the end of the view.
    Pos size() const noexcept { return static_cast<Pos>(view_.size) - (d_ - view_.data); }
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

// The scan of exact needles over an input, as ExactScan's over a read: blocks
// of at most blockSize bytes after the bytes carried over from the previous
// block. Everything it holds is trivially destructible.
template <class Input>
Outcome ScanInput(Input& in, const std::vector<Needle>& needles, std::size_t blockSize, Pos first,
                  Pos limit, HitRecorder* recorder) {
    const Filter filter = MakeFilter(needles);
    const FindFn find = ChooseFind(filter);
    const Pos allowance = static_cast<Pos>(blockSize) / kAllowanceShare;
    // The bytes a candidate needs: its own, and for guardEnd the one after.
    Pos m = 0;
    for (const Needle& n : needles) {
        m = std::max(m, static_cast<Pos>(n.bytes.size() + (n.guardEnd ? 1 : 0)));
    }
    const Byte* d = in.data();
    NeedleState st[2] = {};
    Pos end = 0;  // bytes in view
    Pos base = 0; // stream position of d[0]
    Pos next = first;
    Found found;
    // The whole view is there for the context of the match.
    const auto matched = [&] {
        if (recorder != nullptr) {
            recorder->Hit(SpanOf(needles, found, base), d, base, in.size(), true);
        }
        return Outcome::Match;
    };
    // The bytes looked at go to the recorder, for the breaks of a part.
    const auto none = [&] {
        if (recorder != nullptr) {
            recorder->Drop(base, d, static_cast<std::size_t>(end));
        }
        return Outcome::None;
    };
    for (;;) {
        const Pos from = end;
        const long got = in.fill(end, blockSize);
        // End of the input: what was looked at before still counts.
        const bool final = got <= 0;
        if (!final) {
            end += got;
        }
        for (std::size_t i = 0; i < needles.size(); ++i) {
            if (ContinueRuns(needles[i], st[i], d, from, end, final)) {
                found = {st[i].waitAt, static_cast<int>(i)};
                return matched();
            }
        }
        const Pos lim = limit - base;
        const Pos last = std::min(end - m, lim - 1);
        Pos eof = 0;
        if (last >= next) {
            const Outcome o =
                ScanBlock(needles, st, filter, find, d, next, last, end, allowance, eof, found);
            if (o == Outcome::Match) {
                return matched();
            }
            if (o != Outcome::None) {
                return o;
            }
            next = last + 1;
        }
        if (final) {
            const Outcome o = ScanTail(needles, st, d, next, lim, end, eof, found);
            return o == Outcome::Match ? matched() : o == Outcome::None ? none() : o;
        }
        Pos keep = next - 1;
        if (next >= lim) {
            // Every candidate is tested; only a run after a match may be read on.
            if (!st[0].waiting() && !st[1].waiting()) {
                return none();
            }
            keep = end;
        } else {
            for (std::size_t i = 0; i < needles.size(); ++i) {
                if (needles[i].fold == Fold::Cp932) {
                    IsTrail(d, st[i].sync, next);
                }
                if (needles[i].utf8Start || needles[i].guardStart || needles[i].guardEnd) {
                    Advance(d, st[i].u8, keep);
                }
            }
        }
        if (keep > 0) {
            if (recorder != nullptr) {
                recorder->Drop(base, d, static_cast<std::size_t>(keep));
            }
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

Outcome ScanMemory(const MemoryView& view, const std::vector<Needle>& needles,
                   std::size_t blockSize, Pos first, Pos limit, HitRecorder* recorder) {
    if (needles.empty()) {
        return Outcome::None;
    }
    blockSize = std::max<std::size_t>(blockSize, 1);
    if (std::none_of(needles.begin(), needles.end(), [](const Needle& n) { return n.folded; })) {
        MemoryInput in(view);
        return ScanInput(in, needles, blockSize, first, limit, recorder);
    }
    // Folded needles are scanned over copies of the bytes. That scan holds
    // buffers of its own, so the file search reads such bodies instead of
    // mapping them (ScanRegion).
    std::size_t at = 0;
    const ReadFn read = [&](char* buf, std::size_t n) -> long {
        n = std::min(n, view.size - at);
        if (n > 0) {
            std::memcpy(buf, view.data + at, n);
        }
        at += n;
        return static_cast<long>(n);
    };
    return Scan(read, needles, blockSize, first, limit, recorder);
}

bool ScanStream(const ReadFn& read, const BodyPattern& pattern, std::size_t blockSize,
                Forms forms) {
    return Scan(read, pattern.needles(forms), blockSize, 0, kOpen) == Outcome::Match;
}

} // namespace mildas::search::detail
