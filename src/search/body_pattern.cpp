// The text test of record fields and the preparation of a search text for
// the body scan: its needles, their probe bytes and fallback tables.

#include "search/body_scan.h"

#include "platform/text.h"
#include "search/body_fold.h"
#include "search/fold.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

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

} // namespace

Byte ByteRank(Byte b) noexcept {
    return kRank[b];
}

Needle::Needle(std::shared_ptr<const FoldForm> form) : bytes(" "), folded(std::move(form)) {}

Needle::Needle(std::string foldedBytes, Fold how, bool utf8)
    : bytes(std::move(foldedBytes)), fold(how), utf8Form(utf8) {
    const std::size_t m = bytes.size();
    utf8Start = utf8 && static_cast<Byte>(bytes.front()) >= 0x80;
    utf8End = utf8 && static_cast<Byte>(bytes.back()) >= 0x80;
    // A continuation byte can begin a match only if the needle begins with
    // one (bytes of 0x80 and above are never folded); the byte after a match
    // continues a UTF-8 character only after a non-ASCII byte.
    guardStart = !utf8 && static_cast<Byte>(bytes.front()) >= 0x80 &&
                 static_cast<Byte>(bytes.front()) <= 0xBF;
    guardEnd = !utf8 && static_cast<Byte>(bytes.back()) >= 0x80;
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

} // namespace detail

namespace {

// The code points of UTF-8 text (valid, as text::ToUtf8 makes it).
std::u32string CodePoints(std::string_view u) {
    std::u32string out;
    for (std::size_t i = 0; i < u.size();) {
        const unsigned char b = static_cast<unsigned char>(u[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len && i + k < u.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(u[i + k]) & 0x3F);
        }
        out += c;
        i += len;
    }
    return out;
}

} // namespace

BodyPattern::BodyPattern(std::string_view cp932Pattern, bool matchCase, Matching how) {
    // A needle with a CR or 0x1A can never lie inside one line.
    if (cp932Pattern.empty() ||
        cp932Pattern.find_first_of(std::string_view("\r\x1A", 2)) != std::string_view::npos) {
        return;
    }
    if (how == Matching::Fuzzy) {
        const std::u32string needle = fold::FoldSearchText(cp932Pattern, matchCase);
        if (!needle.empty() && needle.find(fold::kNoChar) == std::u32string::npos) {
            const auto cp932 = detail::MakeFoldForm(needle, false, true, !matchCase);
            const auto utf8 = detail::MakeFoldForm(needle, true, true, !matchCase);
            if (cp932) {
                both_.emplace_back(cp932);
            }
            if (utf8) {
                both_.emplace_back(utf8);
                utf8_.emplace_back(utf8);
            }
            return;
        }
        // White space only, or no code page 932 text: the byte rules.
    }
    const std::string utf8 = text::ToUtf8(cp932Pattern);
    const bool hasUtf8 = utf8.find("\xEF\xBF\xBD") == std::string::npos;
    if (hasUtf8) {
        std::u32string symbols = CodePoints(utf8);
        const bool shared = std::any_of(symbols.begin(), symbols.end(),
                                        [](char32_t c) { return fold::Canonical932(c) != c; });
        if (shared) {
            // Found as any of the code points of each shared character.
            for (char32_t& c : symbols) {
                c = fold::Canonical932(matchCase ? c : fold::LowerAscii(c));
            }
            const auto form = detail::MakeFoldForm(symbols, true, false, !matchCase);
            both_.emplace_back(matchCase ? std::string(cp932Pattern) : text::Lower(cp932Pattern),
                               matchCase ? detail::Fold::None : detail::Fold::Cp932, false);
            if (form) {
                both_.emplace_back(form);
                utf8_.emplace_back(form);
            }
            return;
        }
    }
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

} // namespace mildas::search
