#pragma once
// The body test written the plain way, as the model the engine is compared
// with: the whole input split into lines, and each line tested twice, once
// as code page 932 bytes and once decoded as UTF-8 text.

#include "platform/text.h"

#include <unicode/unorm2.h>

#include <algorithm>
#include <cstdint>
#include <set>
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

// Code points that code page 932 writes with the same bytes, as one.
inline char32_t SameBytes932(char32_t c) {
    switch (c) {
    case 0x301C:
        return 0xFF5E; // 81 60
    case 0x2212:
        return 0xFF0D; // 81 7C
    case 0x2014:
        return 0x2015; // 81 5C
    case 0x2016:
        return 0x2225; // 81 61
    case 0x00A2:
        return 0xFFE0; // 81 91
    case 0x00A3:
        return 0xFFE1; // 81 92
    case 0x00AC:
        return 0xFFE2; // 81 CA
    default:
        return c;
    }
}

inline std::u32string SameBytes932(std::u32string s) {
    for (char32_t& c : s) {
        c = SameBytes932(c);
    }
    return s;
}

// The UTF-8 form: the search text as characters, found among the characters
// of a line decoded as UTF-8, with ASCII lowering when case is ignored and
// the code points code page 932 does not tell apart taken as one.
inline bool ReferenceUtf8(std::string_view data, std::string_view pattern, bool matchCase) {
    if (pattern.empty()) {
        return false;
    }
    const std::string utf8 = text::ToUtf8(pattern);
    if (utf8.find("\xEF\xBF\xBD") != std::string::npos) {
        return false; // not code page 932 text: there is no UTF-8 form
    }
    const std::u32string needle = SameBytes932(DecodeLine(utf8, !matchCase));
    for (const std::string& l : SplitLines(data)) {
        if (SameBytes932(DecodeLine(l, !matchCase)).find(needle) != std::u32string::npos) {
            return true;
        }
    }
    return false;
}

inline bool ReferenceBody(std::string_view data, std::string_view pattern, bool matchCase) {
    return ReferenceCp932(data, pattern, matchCase) || ReferenceUtf8(data, pattern, matchCase);
}

// ---- あいまい検索: the whole text folded with ICU, then searched.

// Matches nothing: an undecodable byte, a run that does not count.
constexpr char32_t kNothing = 0xFFFFFFFE;

inline bool IsLead932(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsTrail932(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// One code page 932 character as its code point, or kNothing.
inline char32_t Decode932(std::string_view bytes) {
    const std::string u = text::ToUtf8(bytes);
    char32_t c = 0;
    if (u.find("\xEF\xBF\xBD") != std::string::npos || DecodeUtf8(u, 0, c) != u.size()) {
        return kNothing;
    }
    return c;
}

// The code points folded by NFKC: what code page 932 decodes to, the code
// points it also writes with those bytes, the half-width and full-width
// forms, the kana block and the Unicode spaces.
inline const std::set<char32_t>& FoldedCodePoints() {
    static const std::set<char32_t> set = [] {
        std::set<char32_t> s;
        for (unsigned b = 0xA1; b <= 0xDF; ++b) {
            s.insert(Decode932(std::string(1, static_cast<char>(b))));
        }
        for (unsigned l = 0x81; l <= 0xFC; ++l) {
            for (unsigned t = 0x40; t <= 0xFC; ++t) {
                if (IsLead932(static_cast<unsigned char>(l)) &&
                    IsTrail932(static_cast<unsigned char>(t))) {
                    s.insert(Decode932(std::string{static_cast<char>(l), static_cast<char>(t)}));
                }
            }
        }
        for (const char32_t c :
             {0x301C, 0x2212, 0x2014, 0x2016, 0x00A2, 0x00A3, 0x00AC, 0x00A0, 0x202F, 0x205F}) {
            s.insert(c);
        }
        const std::pair<char32_t, char32_t> ranges[] = {
            {0x2000, 0x200A}, {0x3000, 0x30FF}, {0xFF00, 0xFFEF}};
        for (const auto& [a, b] : ranges) {
            for (char32_t c = a; c <= b; ++c) {
                s.insert(c);
            }
        }
        s.erase(kNothing);
        return s;
    }();
    return set;
}

// NFKC of one code point from ICU, as code points.
inline std::u32string IcuNfkc(char32_t c) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFKCInstance(&err);
    UChar src[2];
    int32_t len = 0;
    if (c < 0x10000) {
        src[len++] = static_cast<UChar>(c);
    } else {
        src[len++] = static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10));
        src[len++] = static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    UChar out[64];
    const int32_t n16 = unorm2_normalize(n, src, len, out, 64, &err);
    std::u32string r;
    for (int32_t i = 0; i < n16; ++i) {
        char32_t x = out[i];
        if (x >= 0xD800 && x < 0xDC00 && i + 1 < n16) {
            x = 0x10000 + ((x - 0xD800) << 10) + (out[++i] - 0xDC00);
        }
        r += x;
    }
    return r;
}

// The fuzzy folding of one code point: one code point for the two that code
// page 932 writes alike (the one NFKC leaves alone: 〜, not ~), NFKC unless
// that makes a space and a combining mark of it, hiragana as katakana.
inline std::u32string FoldCodePoint(char32_t c) {
    if (c == kNothing || c == kBrokenRun) {
        return std::u32string(1, kNothing);
    }
    if (FoldedCodePoints().count(c) == 0) {
        return std::u32string(1, c);
    }
    const char32_t same[][2] = {{0xFF5E, 0x301C}, {0xFF0D, 0x2212}, {0x2015, 0x2014},
                                {0x2225, 0x2016}, {0xFFE0, 0x00A2}, {0xFFE1, 0x00A3},
                                {0xFFE2, 0x00AC}};
    for (const auto& p : same) {
        if (c == p[0]) {
            c = p[1];
        }
    }
    std::u32string s = IcuNfkc(c);
    if (s.size() > 1 && s.find(U' ') != std::u32string::npos) {
        s = std::u32string(1, c);
    }
    for (char32_t& x : s) {
        if ((x >= 0x3041 && x <= 0x3096) || x == 0x309D || x == 0x309E) {
            x += 0x60;
        }
    }
    return s;
}

inline bool IsWhite(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x1680 || c == 0x2028 ||
           c == 0x2029;
}

inline bool IsCjkChar(char32_t c) {
    return (c >= 0x3001 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Code points folded, lowered, voiced marks composed with the symbol before
// them (ICU), white space between two CJK characters dropped.
inline std::u32string FoldCodePoints(const std::u32string& cps, bool matchCase) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    std::u32string folded;
    for (const char32_t c : cps) {
        for (char32_t x : FoldCodePoint(c)) {
            if (!matchCase && x >= 'A' && x <= 'Z') {
                x += 0x20;
            }
            if ((x == 0x3099 || x == 0x309A) && !folded.empty() && folded.back() != kNothing) {
                const UChar32 comp = unorm2_composePair(nfc, static_cast<UChar32>(folded.back()),
                                                        static_cast<UChar32>(x));
                if (comp >= 0) {
                    folded.back() = static_cast<char32_t>(comp);
                    continue;
                }
            }
            folded += x;
        }
    }
    std::u32string out;
    for (std::size_t i = 0; i < folded.size();) {
        std::size_t j = i;
        while (j < folded.size() && IsWhite(folded[j])) {
            ++j;
        }
        if (j == i) {
            out += folded[i++];
            continue;
        }
        if (out.empty() || !IsCjkChar(out.back()) || j == folded.size() || !IsCjkChar(folded[j])) {
            out.append(folded, i, j - i);
        }
        i = j;
    }
    return out;
}

// Code page 932 text as code points, one lead byte and a trail byte or one
// byte at a time; a character whose first byte lies in a run that is UTF-8
// text (well-formed, with two or more characters of three or four bytes)
// becomes kNothing.
inline std::u32string Decode932Text(std::string_view data, bool skipUtf8Text) {
    std::vector<bool> inText(data.size(), false);
    for (std::size_t i = 0; skipUtf8Text && i < data.size();) {
        if (static_cast<unsigned char>(data[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < data.size() && static_cast<unsigned char>(data[j]) >= 0x80) {
            ++j;
        }
        const std::u32string run = DecodeLine(data.substr(i, j - i), false);
        const bool text =
            run.find(kBrokenRun) == std::u32string::npos &&
            std::count_if(run.begin(), run.end(), [](char32_t c) { return c >= 0x800; }) >= 2;
        for (std::size_t k = i; k < j; ++k) {
            inText[k] = text;
        }
        i = j;
    }
    std::u32string out;
    for (std::size_t i = 0; i < data.size();) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        const std::size_t len = IsLead932(b) && i + 1 < data.size() &&
                                        IsTrail932(static_cast<unsigned char>(data[i + 1]))
                                    ? 2
                                    : 1;
        out += inText[i] ? kNothing : (b < 0x80 ? char32_t(b) : Decode932(data.substr(i, len)));
        i += len;
    }
    return out;
}

// The search text for fuzzy matching, or nothing (no text, white space only,
// or bytes that are no code page 932 text: then the byte rules apply).
inline std::u32string FuzzyNeedle(std::string_view pattern, bool matchCase) {
    std::u32string n = FoldCodePoints(Decode932Text(pattern, false), matchCase);
    while (!n.empty() && IsWhite(n.back())) {
        n.pop_back();
    }
    std::size_t lead = 0;
    while (lead < n.size() && IsWhite(n[lead])) {
        ++lead;
    }
    n.erase(0, lead);
    if (n.find(kNothing) != std::u32string::npos) {
        return {};
    }
    return n;
}

// The body test with あいまい検索: the body up to its first 0x1A, decoded as
// code page 932 text (runs of UTF-8 text left out) and as UTF-8 (broken runs
// left out), each folded whole; either holding the folded search text is a
// hit.
inline bool ReferenceFuzzy(std::string_view data, std::string_view pattern, bool matchCase,
                           bool utf8Only) {
    if (pattern.empty() ||
        pattern.find_first_of(std::string_view("\r\x1A", 2)) != std::string_view::npos) {
        return false;
    }
    const std::u32string needle = FuzzyNeedle(pattern, matchCase);
    if (needle.empty()) {
        return utf8Only ? ReferenceUtf8(data, pattern, matchCase)
                        : ReferenceBody(data, pattern, matchCase);
    }
    data = data.substr(0, data.find('\x1A'));
    if (!utf8Only &&
        FoldCodePoints(Decode932Text(data, true), matchCase).find(needle) != std::u32string::npos) {
        return true;
    }
    return FoldCodePoints(DecodeLine(data, false), matchCase).find(needle) != std::u32string::npos;
}

// The text test of a record field with あいまい検索.
inline bool ReferenceFuzzyText(std::string_view text, std::string_view pattern, bool matchCase) {
    if (pattern.empty()) {
        return false;
    }
    const std::u32string needle = FuzzyNeedle(pattern, matchCase);
    if (needle.empty()) {
        const std::string t = matchCase ? std::string(text) : text::Lower(text);
        return t.find(matchCase ? std::string(pattern) : text::Lower(pattern)) != std::string::npos;
    }
    return FoldCodePoints(Decode932Text(text, false), matchCase).find(needle) !=
           std::u32string::npos;
}

} // namespace mildas::search::reference
