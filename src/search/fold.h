#pragma once
// Characters compared as "symbols": code points after folding, and two
// values that no text holds. Two foldings exist:
// - the exact one of the UTF-8 form: each code point that code page 932
//   shares with another (81 60 is both U+301C and U+FF5E) becomes one of
//   them, ASCII letters lowered when case is ignored;
// - the one of あいまい検索 (fuzzy matching): that, then full-width and
//   half-width forms as one (the compatibility mappings of NFKC, taken from
//   ICU into a table, of the characters of code page 932, the half-width and
//   full-width forms, the kana block and spaces: ｶﾞ = ガ, Ａ = A,
//   １ = 1, ㈱ = (株)), hiragana as katakana, voiced marks composed but never
//   dropped, and white space between two CJK characters ignored. Where NFKC
//   would make a space and a combining mark of a character (゛, ￣), the
//   character stays itself; 〜 and − stay themselves, not ~ and -.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::search::fold {

using Symbol = char32_t;

// A line end of the exact form (CR, or CR LF).
constexpr Symbol kLineEnd = 0x110000;
// Matches nothing: a byte that starts no character, a run of bytes read in
// the other encoding.
constexpr Symbol kNoChar = 0x110001;

// The code points that code page 932 gives the same bytes as another, with
// the one each stands for (U+301C for U+FF5E, ...). ASCII is left out: ~ and
// - stay themselves.
struct Shared932 {
    char32_t code, canonical;
};
extern const Shared932 kShared932[7];

// The one code point of those that code page 932 gives the same bytes.
constexpr Symbol Canonical932(Symbol c) noexcept {
    switch (c) {
    case 0xFF5E:
        return 0x301C; // ～ as 〜 (81 60)
    case 0xFF0D:
        return 0x2212; // － as − (81 7C)
    case 0x2015:
        return 0x2014; // ― as — (81 5C)
    case 0x2225:
        return 0x2016; // ∥ as ‖ (81 61)
    case 0xFFE0:
        return 0x00A2; // ￠ as ¢ (81 91)
    case 0xFFE1:
        return 0x00A3; // ￡ as £ (81 92)
    case 0xFFE2:
        return 0x00AC; // ￢ as ¬ (81 CA)
    default:
        return c;
    }
}

constexpr bool IsVoicedMark(Symbol s) noexcept {
    return s == 0x3099 || s == 0x309A;
}

// White space after folding (U+3000 and the other spaces fold to U+0020).
constexpr bool IsSpace(Symbol s) noexcept {
    return (s >= 0x09 && s <= 0x0D) || s == 0x20 || s == 0x85 || s == 0x1680 || s == 0x2028 ||
           s == 0x2029;
}

// CJK characters, between which white space is ignored: kana, ideographs,
// the CJK symbols and punctuation (、。「」 and the like).
constexpr bool IsCjk(Symbol s) noexcept {
    return (s >= 0x2E80 && s <= 0x2FDF) || (s >= 0x3001 && s <= 0x30FF) ||
           (s >= 0x31F0 && s <= 0x31FF) || (s >= 0x3400 && s <= 0x4DBF) ||
           (s >= 0x4E00 && s <= 0x9FFF) || (s >= 0xF900 && s <= 0xFAFF) ||
           (s >= 0x20000 && s <= 0x3FFFF);
}

constexpr Symbol LowerAscii(Symbol s) noexcept {
    return s >= 'A' && s <= 'Z' ? s + 0x20 : s;
}

// The folding of fuzzy matching, one code point or one code page 932
// character at a time (composition and white space are the caller's). Built
// once, on first use, from fold_table.inc and the code page 932 codec;
// shared by all threads.
class Table final {
  public:
    // The folded symbols of a code point (case kept). one receives c when c
    // folds to itself.
    std::u32string_view Of(char32_t c, char32_t& one) const noexcept {
        if (c < 0x10000) {
            const std::uint16_t page = pageIndex_[c >> 8];
            if (page != 0) {
                const std::uint32_t e = pages_[(page - 1u) * 256u + (c & 0xFF)];
                if (e != 0) {
                    return {pool_.data() + (e >> 5), e & 31};
                }
            }
        }
        one = c;
        return {&one, 1};
    }

    // The folded symbols of a code page 932 character: code is a single byte
    // or lead << 8 | trail. Empty when the bytes are no character.
    std::u32string_view Cp932(unsigned code) const noexcept {
        const std::uint32_t e = code < 0x100 ? single_[code] : double_[DoubleIndex(code)];
        return {pool_.data() + (e >> 5), e & 31};
    }

    // The composition of a base with a following voiced mark, or 0.
    Symbol Compose(Symbol base, Symbol mark) const noexcept {
        if (base < 0x3000 || base > 0x30FF || !IsVoicedMark(mark)) {
            return 0;
        }
        return composed_[(base - 0x3000) * 2 + (mark - 0x3099)];
    }

    // Every code point whose folding may differ from itself, and every one
    // that code page 932 decodes to.
    const std::vector<char32_t>& Domain() const noexcept { return domain_; }

    // The characters whose folding holds a symbol (ending false), or ends in
    // it: code page 932 codes, and code points of Domain() (others fold to
    // themselves).
    void Sources(Symbol s, bool ending, std::vector<unsigned>& cp932,
                 std::vector<char32_t>& unicode) const;

    static std::size_t DoubleIndex(unsigned code) noexcept {
        const unsigned lead = code >> 8, trail = code & 0xFF;
        const unsigned slot = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
        return slot * 256 + trail;
    }

    static const Table& Get();

  private:
    Table();

    std::vector<Symbol> pool_;
    std::uint16_t pageIndex_[256] = {};
    std::vector<std::uint32_t> pages_;
    std::uint32_t single_[256] = {};
    std::vector<std::uint32_t> double_;
    Symbol composed_[256 * 2] = {};
    std::vector<char32_t> domain_;
    // (symbol, source) sorted: [0] holding, [1] ending in.
    std::vector<std::pair<Symbol, unsigned>> byCp932_[2];
    std::vector<std::pair<Symbol, char32_t>> byCodePoint_[2];
};

// A code page 932 lead byte, and a byte that may follow one as its trail.
constexpr bool IsLead(unsigned char b) noexcept {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsTrailByte(unsigned char b) noexcept {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Fuzzy symbols of code page 932 text, as a whole: each character folded,
// voiced marks composed, white space between two CJK characters dropped.
std::u32string FoldCp932(std::string_view cp932, bool matchCase);

// The symbols of a search text for fuzzy matching: FoldCp932 without the
// white space at its two ends.
std::u32string FoldSearchText(std::string_view cp932, bool matchCase);

// The text test of a record field with あいまい検索: the folded search text
// found among the folded symbols of the field (code page 932 bytes).
class TextPattern final {
  public:
    TextPattern(std::string_view cp932Pattern, bool matchCase);
    bool Matches(std::string_view cp932Text) const;

  private:
    std::u32string needle_;
    bool matchCase_;
    bool exact_; // a text of white space only is compared as bytes
    std::string bytes_;
};

} // namespace mildas::search::fold
