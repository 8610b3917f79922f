#pragma once
// The body test written the plain way, as the model the engine is compared
// with: the whole input split into lines, and each line tested twice, once
// as code page 932 bytes and once decoded as UTF-8 text.

#include "platform/text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::search::reference {

inline std::string AsciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return s;
}

// Decodes one well-formed UTF-8 character at s[i] (shortest form, no
// surrogates, at most U+10FFFF) and returns its length, or 0 when the bytes
// there do not form one.
inline std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& out) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    std::size_t len = 0;
    char32_t c = 0;
    if (b < 0x80) {
        out = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (at(i + k) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    out = c;
    return len;
}

// Stands for a run of non-ASCII bytes that is not well-formed UTF-8: nothing
// the search text decodes to can match across it.
constexpr char32_t kBrokenRun = 0xFFFFFFFF;

// A line as UTF-8 characters, ASCII lowered when case is ignored. Each
// maximal run of non-ASCII bytes decodes as a whole or becomes kBrokenRun.
inline std::u32string DecodeLine(std::string_view line, bool lower) {
    std::u32string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const unsigned char b = static_cast<unsigned char>(line[i]);
        if (b < 0x80) {
            out += (lower && b >= 'A' && b <= 'Z') ? char32_t(b + 0x20) : char32_t(b);
            ++i;
            continue;
        }
        std::size_t runEnd = i;
        while (runEnd < line.size() && static_cast<unsigned char>(line[runEnd]) >= 0x80) {
            ++runEnd;
        }
        const std::string_view run = line.substr(i, runEnd - i);
        std::u32string decoded;
        for (std::size_t k = 0; k < run.size();) {
            char32_t c = 0;
            const std::size_t len = DecodeUtf8(run, k, c);
            if (len == 0) {
                decoded = std::u32string(1, kBrokenRun);
                break;
            }
            decoded += c;
            k += len;
        }
        out += decoded;
        i = runEnd;
    }
    return out;
}

// The lines of a body: reading stops at the first 0x1A; CR ends a line and
// an LF just after it belongs to that line end; a lone LF is an ordinary byte.
inline std::vector<std::string> SplitLines(std::string_view data) {
    data = data.substr(0, data.find('\x1A'));
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            lines.emplace_back();
            if (i + 1 < data.size() && data[i + 1] == '\n') {
                ++i;
            }
        } else {
            lines.back() += data[i];
        }
    }
    return lines;
}

// Whether byte x of a line lies inside a character of UTF-8 text: it is a
// continuation byte, and the whole run of non-ASCII bytes around it decodes
// as UTF-8 with two or more characters of three or four bytes.
inline bool InsideUtf8Text(std::string_view line, std::size_t x) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(line[k]); };
    if (x >= line.size() || at(x) < 0x80 || at(x) > 0xBF) {
        return false;
    }
    std::size_t first = x, last = x + 1;
    while (first > 0 && at(first - 1) >= 0x80) {
        --first;
    }
    while (last < line.size() && at(last) >= 0x80) {
        ++last;
    }
    const std::string_view run = line.substr(first, last - first);
    int wide = 0;
    for (std::size_t k = 0; k < run.size();) {
        char32_t c = 0;
        const std::size_t len = DecodeUtf8(run, k, c);
        if (len == 0) {
            return false;
        }
        wide += len >= 3 ? 1 : 0;
        k += len;
    }
    return wide >= 2;
}

// The code page 932 form: the raw bytes of each line, lowered as code page
// 932 text when case is ignored; a match whose first byte or the byte after
// it lies inside a UTF-8 character does not count.
inline bool ReferenceCp932(std::string_view data, std::string_view pattern, bool matchCase) {
    if (pattern.empty()) {
        return false;
    }
    const std::string p = matchCase ? std::string(pattern) : text::Lower(pattern);
    for (const std::string& l : SplitLines(data)) {
        const std::string folded = matchCase ? l : text::Lower(l);
        for (std::size_t at = folded.find(p); at != std::string::npos;
             at = folded.find(p, at + 1)) {
            if (!InsideUtf8Text(l, at) && !InsideUtf8Text(l, at + p.size())) {
                return true;
            }
        }
    }
    return false;
}

// The UTF-8 form: the search text as characters, found among the characters
// of a line decoded as UTF-8, with ASCII lowering when case is ignored.
inline bool ReferenceUtf8(std::string_view data, std::string_view pattern, bool matchCase) {
    if (pattern.empty()) {
        return false;
    }
    const std::string utf8 = text::ToUtf8(pattern);
    if (utf8.find("\xEF\xBF\xBD") != std::string::npos) {
        return false; // not code page 932 text: there is no UTF-8 form
    }
    const std::u32string needle = DecodeLine(utf8, !matchCase);
    for (const std::string& l : SplitLines(data)) {
        if (DecodeLine(l, !matchCase).find(needle) != std::u32string::npos) {
            return true;
        }
    }
    return false;
}

inline bool ReferenceBody(std::string_view data, std::string_view pattern, bool matchCase) {
    return ReferenceCp932(data, pattern, matchCase) || ReferenceUtf8(data, pattern, matchCase);
}

} // namespace mildas::search::reference
