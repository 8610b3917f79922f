#include "search/snippet.h"

#include "platform/text.h"

#include <algorithm>
#include <vector>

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

std::string Decode(std::string_view bytes, Encoding encoding) {
    return encoding == Encoding::Cp932 ? text::ToUtf8(bytes) : CleanUtf8(bytes);
}

// Text for the screen: line breaks as ⏎, a page mark line left out, other
// control characters as spaces.
std::string Render(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    bool lineStart = true;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '\f' && lineStart) {
            // The page mark's own line end goes with it.
            if (i + 1 < utf8.size() && utf8[i + 1] == '\r') {
                ++i;
            }
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        if (b == '\r' || b == '\n') {
            if (b == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                ++i;
            }
            out += kReturnMark;
            lineStart = true;
            continue;
        }
        out += b < 0x20 || b == 0x7F ? ' ' : static_cast<char>(b);
        lineStart = false;
    }
    return out;
}

// The first or last n characters of UTF-8 text.
std::string FirstChars(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        ++i;
        while (i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
    }
    return s.substr(0, i);
}

std::string LastChars(const std::string& s, std::size_t n) {
    std::size_t i = s.size();
    for (std::size_t count = 0; i > 0 && count < n; ++count) {
        --i;
        while (i > 0 && IsContinuation(static_cast<unsigned char>(s[i]))) {
            --i;
        }
    }
    return s.substr(i);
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
    // Enough bytes for the characters wanted, with line breaks and marks.
    const std::size_t room = 8 * chars + 8;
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
    s.before = LastChars(Render(Decode(window.substr(start, at - start), encoding)), chars);
    s.match = Render(Decode(window.substr(at, length), encoding));
    s.after =
        FirstChars(Render(Decode(window.substr(at + length, end - at - length), encoding)), chars);
    return s;
}

void PlaceCounter::Feed(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (unit_ == HitPlace::Unit::None) {
            return;
        }
        if (unit_ == HitPlace::Unit::Line) {
            if (b == '\r') {
                ++breaks_;
            } else if (b == '\n' && !lastCr_) {
                ++breaks_;
            }
            lastCr_ = b == '\r';
            continue;
        }
        if (b == '\f' && atLineStart_) {
            ++marks_;
            sheet_.clear();
            name_ = Name::SkipBreak;
            atLineStart_ = false;
            continue;
        }
        if (b == '\r' || b == '\n') {
            atLineStart_ = true;
            if (name_ == Name::Reading) {
                name_ = Name::No;
            }
            continue;
        }
        atLineStart_ = false;
        if (name_ == Name::SkipBreak) {
            name_ = Name::Reading;
        }
        if (name_ == Name::Reading && sheet_.size() < 256) {
            sheet_ += ch;
        }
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
        const std::size_t room = 8 * kSnippetChars;
        std::size_t sync = at > room ? at - room : 0;
        while (sync > 0 && static_cast<unsigned char>(window[sync - 1]) >= 0x40) {
            --sync;
        }
        start = Cp932CharStart(window, sync, at, room);
    }
    return MakeSnippet(window, start, at, length, *encoding);
}

} // namespace mildas::search
