// Where the match that decides a body scan lies: the bytes around it kept
// as the scan passes them, and the place counted over the bytes before.

#include "search/body_scan.h"

#include <algorithm>

namespace mildas::search {

namespace detail {

// Bytes below 0x80 read the same in code page 932 and in UTF-8, so an all-ASCII needle cannot tell
// the encoding of the body; Take then hands SnippetOfMatch none.
MatchForm FormOf(const Needle& needle) noexcept {
    if (std::all_of(needle.bytes.begin(), needle.bytes.end(),
                    [](char c) { return static_cast<Byte>(c) < 0x80; })) {
        return MatchForm::Either;
    }
    return needle.utf8Form ? MatchForm::Utf8 : MatchForm::Cp932;
}

// asked_ keeps the unit the caller wanted, since First may switch unit_ to None for one stream;
// Reset restores it from there for the next.
HitRecorder::HitRecorder(HitPlace::Unit unit, Pos first, Pos limit)
    : asked_(unit), unit_(unit), first_(first), limit_(limit), counter_(unit) {}

void HitRecorder::Reset() {
    unit_ = asked_;
    counter_ = PlaceCounter(unit_);
    ringStart_ = 0;
    ringLength_ = 0;
    hit_ = ended_ = false;
    span_ = {};
    windowStart_ = 0;
    windowLength_ = 0;
}

// Only stream positions in [first_, limit_) are counted; bytes before first_ pass through Skip,
// and those from limit_ on are ignored. With first_ 100, limit_ 200 and 150 bytes at pos 90, 10
// are skipped, 100 fed and 40 left out.
void HitRecorder::Count(PlaceCounter& counter, Pos pos, const Byte* d, std::size_t n) const {
    if (unit_ == HitPlace::Unit::None || n == 0) {
        return;
    }
    const auto view = [d](Pos from, Pos to) {
        return std::string_view(reinterpret_cast<const char*>(d) + from,
                                static_cast<std::size_t>(to - from));
    };
    const Pos end = pos + static_cast<Pos>(n);
    const Pos skipEnd = std::clamp(first_, pos, end);
    const Pos countEnd = std::clamp(limit_, skipEnd, end);
    if (skipEnd > pos) {
        counter.Skip(view(0, skipEnd - pos));
    }
    if (countEnd > skipEnd) {
        counter.Feed(view(skipEnd - pos, countEnd - pos));
    }
}

// Must see the stream's opening bytes before any are counted, because it replaces the counter.
// Line counting is given up when they hold a zero byte or begin as a PDF; a scan of only a part is
// left alone.
void HitRecorder::First(const Byte* d, std::size_t n) {
    if (first_ != 0 || limit_ != kOpen || unit_ != HitPlace::Unit::Line) {
        return;
    }
    n = std::min<std::size_t>(n, 1024);
    if (std::memchr(d, 0, n) != nullptr || (n >= 5 && std::memcmp(d, "%PDF-", 5) == 0)) {
        unit_ = HitPlace::Unit::None;
        counter_ = PlaceCounter(unit_);
    }
}

// The ring holds the latest bytes, at most kBefore, and counter_ has taken in exactly those before
// ringStart_. Both stand still after a hit, so Take can count on from there.
void HitRecorder::Drop(Pos pos, const Byte* d, std::size_t n) {
    const Pos fed = ringStart_ + static_cast<Pos>(ringLength_);
    if (fed == 0 && pos == 0) {
        First(d, n);
    }
    if (hit_ || pos + static_cast<Pos>(n) <= fed || pos > fed) {
        return; // recorded already, or (never from a scan) a gap
    }
    // Two scans over the same stream may drop the same bytes. If the ring ends at 100 and [90,
    // 130) arrives, the first 10 are passed over, so nothing is counted twice.
    const auto skip = static_cast<std::size_t>(fed - pos);
    d += skip;
    n -= skip;
    if (n >= kBefore) {
        // All that was kept, and all but the last kBefore bytes, are counted.
        Count(counter_, ringStart_, ring_.data(), ringLength_);
        Count(counter_, fed, d, n - kBefore);
        std::memcpy(ring_.data(), d + n - kBefore, kBefore);
        ringStart_ = fed + static_cast<Pos>(n - kBefore);
        ringLength_ = kBefore;
        return;
    }
    // Room is made by the oldest bytes, which must be counted before memmove overwrites them: with
    // 10 bytes free and 30 arriving, 20 leave.
    const std::size_t over = ringLength_ + n > kBefore ? ringLength_ + n - kBefore : 0;
    if (over > 0) {
        Count(counter_, ringStart_, ring_.data(), over);
        ringStart_ += static_cast<Pos>(over);
        ringLength_ -= over;
        std::memmove(ring_.data(), ring_.data() + over, ringLength_);
    }
    std::memcpy(ring_.data() + ringLength_, d, n);
    ringLength_ += n;
}

// d holds the stream positions [base, base + end). The first usable hit wins; a span that is
// unset, reversed or longer than kLongest is ignored, and Take then returns nothing.
void HitRecorder::Hit(const MatchSpan& span, const Byte* d, Pos base, Pos end, bool ended) {
    if (hit_ || span.at < 0 || span.end < span.at ||
        span.end - span.at > static_cast<Pos>(kLongest)) {
        return;
    }
    // The bytes well before the match leave as the scan's would.
    const Pos before = span.at - static_cast<Pos>(kBefore);
    // A match in the first block can come before any Drop, so the opening bytes are tested here,
    // with the whole buffer in view.
    const Pos fed = ringStart_ + static_cast<Pos>(ringLength_);
    if (fed == 0 && base == 0) {
        First(d, static_cast<std::size_t>(end));
    }
    if (before > fed && before <= base + end) {
        Drop(base, d, static_cast<std::size_t>(before - base));
    }
    const Pos kept = ringStart_ + static_cast<Pos>(ringLength_);
    // The window must be one unbroken piece: the ring has to reach back to the match, and its end
    // has to lie within the buffer so that the copy below continues it.
    if (span.at < ringStart_ || kept < base || kept > base + end) {
        return; // the match's bytes were left behind
    }
    std::memcpy(window_.data(), ring_.data(), ringLength_);
    windowStart_ = ringStart_;
    windowLength_ = ringLength_;
    // At most kAfter bytes follow the match; when the buffer ends sooner, More supplies the rest.
    const Pos stop = std::min(base + end, span.end + static_cast<Pos>(kAfter));
    if (stop > kept) {
        const auto n = static_cast<std::size_t>(stop - kept);
        std::memcpy(window_.data() + windowLength_, d + (kept - base), n);
        windowLength_ += n;
    }
    span_ = span;
    hit_ = true;
    ended_ = ended;
}

// The context is complete at kAfter bytes, at the end of the input or at a 0x1A after the match.
// That mark is searched for only behind the match.
bool HitRecorder::WantsMore() const noexcept {
    if (!hit_ || ended_) {
        return false;
    }
    const Pos have = windowStart_ + static_cast<Pos>(windowLength_);
    const std::size_t after =
        std::min(static_cast<std::size_t>(span_.end - windowStart_), windowLength_);
    const void* eof = std::memchr(window_.data() + after, 0x1A, windowLength_ - after);
    return eof == nullptr && have < span_.end + static_cast<Pos>(kAfter);
}

void HitRecorder::More(const Byte* d, std::size_t n) {
    if (!WantsMore()) {
        return;
    }
    // An empty read marks the end of the input, which makes WantsMore false and so ends the
    // caller's read loop.
    if (n == 0) {
        ended_ = true;
        return;
    }
    const Pos have = windowStart_ + static_cast<Pos>(windowLength_);
    // A read may bring more than is missing; the cut keeps the window from growing past kAfter
    // bytes after the match.
    n = std::min(n, static_cast<std::size_t>(span_.end + static_cast<Pos>(kAfter) - have));
    std::memcpy(window_.data() + windowLength_, d, n);
    windowLength_ += n;
}

// Empty without a recorded hit. Nothing is changed, so it can be called again.
std::optional<Snippet> HitRecorder::Take() const {
    if (!hit_) {
        return std::nullopt;
    }
    const std::string_view window(reinterpret_cast<const char*>(window_.data()), windowLength_);
    const auto at = static_cast<std::size_t>(span_.at - windowStart_);
    const auto length = static_cast<std::size_t>(span_.end - span_.at);
    std::optional<Encoding> encoding;
    if (span_.form != MatchForm::Either) {
        encoding = span_.form == MatchForm::Utf8 ? Encoding::Utf8 : Encoding::Cp932;
    }
    Snippet s = SnippetOfMatch(window, at, length, encoding);
    // The context before first is no part of the counted stream.
    const std::size_t context =
        first_ > windowStart_ ? std::min(at, static_cast<std::size_t>(first_ - windowStart_)) : 0;
    // counter_ stands at windowStart_, so a copy carries on through the window: the bytes before
    // first_ are skipped and the rest up to the match decide its place.
    PlaceCounter counter = counter_;
    counter.Skip(window.substr(0, context));
    s.place = PlaceFrom(counter, window.substr(context), at - context);
    return s;
}

// The ring's bytes are not in counter_ yet, so they are added on a copy. The result covers what
// was dropped so far, which is why a scan that finds nothing drops its remaining bytes too.
int HitRecorder::Breaks() const {
    PlaceCounter counter = counter_;
    Count(counter, ringStart_, ring_.data(), ringLength_);
    return counter.Breaks();
}

} // namespace detail

std::optional<Snippet> LocateInStream(const detail::ReadFn& read, std::string_view cp932Text,
                                      bool matchCase, HitPlace::Unit unit, Forms forms) {
    const BodyPattern pattern(cp932Text, matchCase);
    detail::HitRecorder recorder(unit);
    if (detail::Scan(read, pattern.needles(forms), detail::kBlockSize, 0, detail::kOpen,
                     &recorder) != detail::Outcome::Match) {
        return std::nullopt;
    }
    // Still empty after a match if Hit refused its span.
    return recorder.Take();
}

std::optional<Snippet> LocateInBody(std::string_view body, std::string_view cp932Text,
                                    bool matchCase, HitPlace::Unit unit, Forms forms) {
    std::size_t at = 0;
    // Hands out the body piece by piece; once at reaches its end the count is 0, which the scan
    // takes as the end of the stream.
    const detail::ReadFn read = [&](char* buf, std::size_t n) -> long {
        const std::size_t count = std::min(n, body.size() - at);
        std::copy_n(body.data() + at, count, buf);
        at += count;
        return static_cast<long>(count);
    };
    return LocateInStream(read, cp932Text, matchCase, unit, forms);
}

} // namespace mildas::search
