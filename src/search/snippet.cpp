#include "search/snippet.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MILDAS_SNIPPET_X86 1
#endif

namespace mildas::search {

namespace {

constexpr char kReturnMark[] = "\xE2\x8F\x8E"; // U+23CE RETURN SYMBOL
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character at s[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0.
std::size_t Utf8CharLength(std::string_view s, std::size_t i) noexcept {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) {
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + len > s.size() || at(i + 1) < lo || at(i + 1) > hi) {
        return 0;
    }
    for (std::size_t k = 2; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return len;
}

bool IsContinuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

// UTF-8 bytes as they stand, each byte that is no part of a well-formed
// character replaced by U+FFFD.
std::string CleanUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            std::size_t j = i + 1; // an ASCII run as it stands
            while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) {
                ++j;
            }
            out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        const std::size_t len = Utf8CharLength(s, i);
        if (len == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = Utf8CharLength(s, i);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

// Enough bytes for the characters wanted on one side of a match, of up to
// four bytes each, with line breaks and marks.
constexpr std::size_t ContextBytes(std::size_t chars) noexcept {
    return 4 * chars + 32;
}

// Text for the screen from bytes of either encoding: line breaks as ⏎, a
// page mark line left out, other control characters as spaces; a byte of
// UTF-8 that is no part of a well-formed character as U+FFFD.
std::string Render(std::string_view bytes, Encoding encoding) {
    std::string decoded;
    if (encoding == Encoding::Cp932) {
        decoded = text::ToUtf8(bytes); // well-formed
        bytes = decoded;
    }
    std::string out;
    out.reserve(bytes.size());
    bool lineStart = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {
            std::size_t j = i + 1; // a run of printable ASCII as it stands
            while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
                   static_cast<unsigned char>(bytes[j]) < 0x7F) {
                ++j;
            }
            out.append(bytes.substr(i, j - i));
            lineStart = false;
            i = j - 1;
            continue;
        }
        if (b >= 0x80) {
            const std::size_t len = Utf8CharLength(bytes, i);
            if (len == 0) {
                out += kReplacement;
            } else {
                out.append(bytes.substr(i, len));
                i += len - 1;
            }
            lineStart = false;
            continue;
        }
        if (b == '\f' && lineStart) {
            // The page mark's own line end goes with it.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\r') {
                ++i;
            }
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        if (b == '\r' || b == '\n') {
            if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            out += kReturnMark;
            lineStart = true;
            continue;
        }
        out += ' '; // another control character
        lineStart = false;
    }
    return out;
}

// Keeps the first or last n characters of UTF-8 text.
void KeepFirstChars(std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        ++i;
        while (i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
    }
    s.resize(i);
}

void KeepLastChars(std::string& s, std::size_t n) {
    std::size_t i = s.size();
    for (std::size_t count = 0; i > 0 && count < n; ++count) {
        --i;
        while (i > 0 && IsContinuation(static_cast<unsigned char>(s[i]))) {
            --i;
        }
    }
    s.erase(0, i);
}

} // namespace

std::size_t Cp932CharStart(std::string_view bytes, std::size_t sync, std::size_t at,
                           std::size_t maxBack) {
    const std::size_t floor = at > maxBack ? at - maxBack : 0;
    std::size_t i = std::min(sync, at);
    while (i < floor) {
        i += text::CharLength(bytes, i);
    }
    return std::min(i, at);
}

Snippet MakeSnippet(std::string_view window, std::size_t start, std::size_t at, std::size_t length,
                    Encoding encoding, std::size_t chars) {
    at = std::min(at, window.size());
    length = std::min(length, window.size() - at);
    start = std::min(start, at);
    const std::size_t room = ContextBytes(chars);
    if (encoding == Encoding::Utf8) {
        start = std::max(start, at > room ? at - room : 0);
        while (start < at && IsContinuation(static_cast<unsigned char>(window[start]))) {
            ++start;
        }
    }
    std::size_t end = at + length;
    const std::size_t stop = std::min(window.size(), window.find('\x1A', end));
    if (encoding == Encoding::Cp932) {
        while (end < stop && end - (at + length) < room) {
            end += text::CharLength(window.substr(0, stop), end);
        }
    } else {
        end = std::min(stop, end + room);
        // Never half a character at a cut made here.
        while (end < stop && IsContinuation(static_cast<unsigned char>(window[end]))) {
            ++end;
        }
    }
    end = std::min(end, stop);

    Snippet s;
    s.before = Render(window.substr(start, at - start), encoding);
    KeepLastChars(s.before, chars);
    s.match = Render(window.substr(at, length), encoding);
    s.after = Render(window.substr(at + length, end - at - length), encoding);
    KeepFirstChars(s.after, chars);
    return s;
}

namespace {

constexpr std::size_t kSheetNameMax = 256; // bytes of a sheet's name kept

bool IsBreak(unsigned char b) noexcept {
    return b == '\r' || b == '\n';
}

// The line breaks of d[0, n): each CR, and each LF not right after a CR
// (prevCr: the byte before d[0] was a CR). The first byte is done alone, so
// that the rest can read the byte before each one from d itself.
using CountBreaksFn = std::size_t (*)(const unsigned char* d, std::size_t n, bool prevCr);

std::size_t CountBreaksTail(const unsigned char* d, std::size_t from, std::size_t n) noexcept {
    std::size_t count = 0;
    for (std::size_t i = from; i < n; ++i) {
        count += static_cast<std::size_t>(d[i] == '\r' || (d[i] == '\n' && d[i - 1] != '\r'));
    }
    return count;
}

// 0x80 in each byte of w that equals the byte of pattern, 0 elsewhere (exact:
// no carry crosses a byte).
std::uint64_t EqualBytes(std::uint64_t w, std::uint64_t pattern) noexcept {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = w ^ pattern;
    return ~(((x & low7) + low7) | x) & ~low7;
}

std::uint64_t Load64(const unsigned char* p) noexcept {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Eight bytes at a time, each word read again one byte back for the bytes
// before (which also keeps it free of the byte order).
std::size_t CountBreaksWords(const unsigned char* d, std::size_t n, bool prevCr) noexcept {
    if (n == 0) {
        return 0;
    }
    constexpr std::uint64_t cr = 0x0D0D0D0D0D0D0D0DULL, lf = 0x0A0A0A0A0A0A0A0AULL;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    std::size_t count = static_cast<std::size_t>(d[0] == '\r' || (d[0] == '\n' && !prevCr));
    std::size_t i = 1;
    for (; n - i >= 8; i += 8) {
        const std::uint64_t w = Load64(d + i);
        const std::uint64_t hits =
            EqualBytes(w, cr) | (EqualBytes(w, lf) & ~EqualBytes(Load64(d + i - 1), cr));
        count += static_cast<std::size_t>(((hits >> 7) * ones) >> 56);
    }
    return count + CountBreaksTail(d, i, n);
}

#ifdef MILDAS_SNIPPET_X86

// -1 in each byte of the 32 at d that is a line break, d[-1] read for the
// byte before the first.
__attribute__((target("avx2"), always_inline)) inline __m256i BreaksAvx2(const unsigned char* d) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d - 1));
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, cr),
                           _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr),
                                               _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
}

// 64 bytes a round: a counter per byte lane, summed before it can wrap.
__attribute__((target("avx2"))) std::size_t CountBreaksAvx2(const unsigned char* d, std::size_t n,
                                                            bool prevCr) {
    if (n == 0) {
        return 0;
    }
    std::size_t count = static_cast<std::size_t>(d[0] == '\r' || (d[0] == '\n' && !prevCr));
    std::size_t i = 1;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    while (n - i >= 64) {
        // A hit is -1 in its byte: a counter gains at most 2 a round.
        const std::size_t rounds = std::min<std::size_t>((n - i) / 64, 127);
        __m256i counters = zero;
        for (std::size_t r = 0; r < rounds; ++r, i += 64) {
            counters = _mm256_sub_epi8(counters, BreaksAvx2(d + i));
            counters = _mm256_sub_epi8(counters, BreaksAvx2(d + i + 32));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counters, zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    count += static_cast<std::size_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    return count + CountBreaksTail(d, i, n);
}

#endif

CountBreaksFn ChooseCountBreaks() noexcept {
#ifdef MILDAS_SNIPPET_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") != 0) {
        return CountBreaksAvx2;
    }
#endif
    return CountBreaksWords;
}

} // namespace

void PlaceCounter::Feed(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    switch (unit_) {
    case HitPlace::Unit::None:
        return;
    case HitPlace::Unit::Line:
        FeedLines(bytes);
        return;
    case HitPlace::Unit::Page:
    case HitPlace::Unit::Slide:
    case HitPlace::Unit::Sheet:
        FeedMarks(bytes);
        return;
    }
}

void PlaceCounter::Skip(std::string_view bytes) {
    if (!bytes.empty()) {
        const auto last = static_cast<unsigned char>(bytes.back());
        lastCr_ = last == '\r';
        atLineStart_ = IsBreak(last);
    }
}

void PlaceCounter::FeedLines(std::string_view bytes) {
    static const CountBreaksFn count = ChooseCountBreaks();
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    breaks_ += static_cast<int>(count(d, bytes.size(), lastCr_));
    lastCr_ = d[bytes.size() - 1] == '\r';
}

// One byte of a body counted by page marks.
void PlaceCounter::Step(unsigned char b) {
    if (b == '\f' && atLineStart_) {
        ++marks_;
        sheet_.clear();
        name_ = Name::SkipBreak;
        atLineStart_ = false;
        return;
    }
    if (IsBreak(b)) {
        atLineStart_ = true;
        if (name_ == Name::Reading) {
            name_ = Name::No;
        }
        return;
    }
    atLineStart_ = false;
    if (name_ == Name::SkipBreak) {
        name_ = Name::Reading;
    }
    if (name_ == Name::Reading && sheet_.size() < kSheetNameMax) {
        sheet_ += static_cast<char>(b);
    }
}

// From form feed to form feed: only a form feed at a line's start counts,
// and only the bytes after a mark up to the end of the name's line are
// looked at one by one. Between marks whether a byte begins a line is read
// from the byte before it.
void PlaceCounter::FeedMarks(std::string_view bytes) {
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (name_ == Name::SkipBreak) {
            Step(d[i++]);
            continue;
        }
        if (name_ == Name::Reading) {
            const std::size_t stop = i + std::min(kSheetNameMax - sheet_.size(), n - i);
            std::size_t e = i;
            while (e < stop && !IsBreak(d[e])) {
                ++e;
            }
            sheet_.append(bytes.data() + i, e - i);
            if (e > i) {
                atLineStart_ = false;
            }
            // At the line's end, or with the name full: nothing more of it to read.
            if (e < n || sheet_.size() >= kSheetNameMax) {
                name_ = Name::No;
            }
            i = e;
            continue;
        }
        const void* ff = std::memchr(d + i, '\f', n - i);
        if (ff == nullptr) {
            atLineStart_ = IsBreak(d[n - 1]);
            return;
        }
        const auto j = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - d);
        if (j > i ? IsBreak(d[j - 1]) : atLineStart_) {
            ++marks_;
            sheet_.clear();
            name_ = Name::SkipBreak;
        }
        atLineStart_ = false;
        i = j + 1;
    }
}

HitPlace PlaceCounter::Place() const {
    HitPlace p;
    switch (unit_) {
    case HitPlace::Unit::None:
        break;
    case HitPlace::Unit::Line:
        p.unit = unit_;
        p.number = breaks_ + 1;
        break;
    case HitPlace::Unit::Page:
    case HitPlace::Unit::Slide:
    case HitPlace::Unit::Sheet:
        if (marks_ > 0) {
            p.unit = unit_;
            p.number = marks_;
            if (unit_ == HitPlace::Unit::Sheet) {
                p.name = CleanUtf8(sheet_);
            }
        }
        break;
    }
    return p;
}

HitPlace PlaceAt(std::string_view body, std::size_t at, HitPlace::Unit unit) {
    return PlaceFrom(PlaceCounter(unit), body, at);
}

HitPlace PlaceFrom(PlaceCounter counter, std::string_view window, std::size_t at) {
    at = std::min(at, window.size());
    counter.Feed(window.substr(0, at));
    HitPlace place = counter.Place();
    if (place.unit == HitPlace::Unit::Sheet) {
        // A hit in the sheet's name line itself: the whole name.
        const std::size_t lineEnd = std::min(window.size(), window.find_first_of("\r\n", at));
        counter.Feed(window.substr(at, lineEnd - at));
        place.name = counter.Place().name;
    }
    return place;
}

Snippet SnippetOfMatch(std::string_view window, std::size_t at, std::size_t length,
                       std::optional<Encoding> encoding) {
    at = std::min(at, window.size());
    length = std::min(length, window.size() - at);
    if (!encoding) {
        // Either form: the text around tells which one the body is written in.
        const std::size_t from = at > 256 ? at - 256 : 0;
        std::string_view around = window.substr(from, at + length + 256 - from);
        while (!around.empty() && IsContinuation(static_cast<unsigned char>(around.front()))) {
            around.remove_prefix(1);
        }
        while (!around.empty() && static_cast<unsigned char>(around.back()) >= 0x80) {
            around.remove_suffix(1); // possibly a character cut by the window
        }
        encoding = IsValidUtf8(around) ? Encoding::Utf8 : Encoding::Cp932;
    }
    std::size_t start = 0;
    if (*encoding == Encoding::Cp932) {
        // A byte below 0x40 is neither a lead nor a trail byte: a character
        // begins after it. The last such place before the context wanted.
        const std::size_t room = ContextBytes(kSnippetChars);
        std::size_t sync = at > room ? at - room : 0;
        while (sync > 0 && static_cast<unsigned char>(window[sync - 1]) >= 0x40) {
            --sync;
        }
        start = Cp932CharStart(window, sync, at, room);
    }
    return MakeSnippet(window, start, at, length, *encoding);
}

} // namespace mildas::search
