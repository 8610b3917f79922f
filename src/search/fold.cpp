// The folding tables of fuzzy matching, made once from the table of
// fold_table.inc (NFKC from ICU, written by tests/search/fold_table_gen and
// checked against ICU by the tests) and the code page 932 codec, and the
// folding of whole code page 932 texts.

#include "search/fold.h"

#include "platform/text.h"

#include <algorithm>
#include <stdexcept>

namespace mildas::search::fold {

// Pairs of Unicode characters that different converters use for the same code page 932 character,
// as U+FF5E and U+301C for the wave dash. Both halves go into the domain, though decoding yields
// just one of them.
const Shared932 kShared932[7] = {
    {0xFF5E, 0x301C}, {0xFF0D, 0x2212}, {0x2015, 0x2014}, {0x2225, 0x2016},
    {0xFFE0, 0x00A2}, {0xFFE1, 0x00A3}, {0xFFE2, 0x00AC},
};

namespace {

// The code point of one UTF-8 character, or kNoChar.
char32_t OneCodePoint(std::string_view u) noexcept {
    // The length must fit the lead byte exactly, so an empty string or two characters give
    // kNoChar. Continuation bytes are not checked, as the input comes from our own conversion.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(u[i]); };
    if (u.size() == 1 && b(0) < 0x80) {
        return b(0);
    }
    if (u.size() == 2 && b(0) >= 0xC2 && b(0) <= 0xDF) {
        return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    }
    if (u.size() == 3 && b(0) >= 0xE0 && b(0) <= 0xEF) {
        // For example E3 81 82 gives 0x3000 + 0x40 + 2 = U+3042. U+FFFD marks a code without a
        // meaning and is turned into kNoChar.
        const char32_t c =
            (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return c == 0xFFFD ? kNoChar : c;
    }
    return kNoChar; // code page 932 decodes to nothing beyond the BMP
}

struct FoldEntry {
    char32_t code;
    char32_t folded[8]; // ends at the first 0
};
struct ComposeEntry {
    char32_t base, mark, composed;
};

#include "search/fold_table.inc"

} // namespace

// The steps build on each other: decoded codes give the domain, the fold table fills the pages,
// the code page entries are made from those, and the reverse lists come last. The 60 rows of
// double_ match the lead bytes 0x81 to 0x9F and 0xE0 to 0xFC, 31 + 29.
Table::Table() : double_(60 * 256, 0) {
    // Code page 932 characters and what they decode to: every code, each
    // after a line feed, converted at once (an invalid code becomes U+FFFD
    // and its trail byte alone).
    std::vector<unsigned> codes;
    // The single-byte half-width katakana. ASCII is left out here and added further down, as it
    // needs no decoding.
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
        codes.push_back(b);
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (IsLead(static_cast<unsigned char>(lead)) &&
                IsTrailByte(static_cast<unsigned char>(trail))) {
                codes.push_back(lead << 8 | trail);
            }
        }
    }
    std::string all;
    for (const unsigned code : codes) {
        // A line feed is no trail byte, so it survives even after an invalid code and keeps
        // results and codes in step however many characters a code yields.
        all += '\n';
        if (code >= 0x100) {
            all += static_cast<char>(code >> 8);
        }
        all += static_cast<char>(code & 0xFF);
    }
    const std::string decoded = text::ToUtf8(all);
    std::vector<std::pair<unsigned, char32_t>> cp932;
    std::size_t at = 0;
    for (const unsigned code : codes) {
        // at rests on the line feed before the current result; the last result has none after it
        // and ends with the string.
        const std::size_t from = decoded.find('\n', at) + 1;
        const std::size_t to = std::min(decoded.find('\n', from), decoded.size());
        const char32_t c = OneCodePoint(std::string_view(decoded).substr(from, to - from));
        if (c != kNoChar) {
            cp932.emplace_back(code, c);
        }
        at = to;
    }

    for (const auto& [code, c] : cp932) {
        domain_.push_back(c);
    }
    for (const Shared932& s : kShared932) {
        domain_.push_back(s.code);
        domain_.push_back(s.canonical);
    }
    // Beyond the characters of code page 932: the spaces, the kana block and
    // the half-width and full-width forms. (The other compatibility
    // characters, such as circled Latin letters, stay themselves: code page
    // 932 text cannot hold them anyway.)
    const std::pair<char32_t, char32_t> blocks[] = {
        {0x00A0, 0x00A0}, {0x2000, 0x200A}, {0x202F, 0x202F},
        {0x205F, 0x205F}, {0x3000, 0x30FF}, {0xFF00, 0xFFEF},
    };
    for (const auto& [from, to] : blocks) {
        for (char32_t c = from; c <= to; ++c) {
            domain_.push_back(c);
        }
    }
    // Several codes can decode to one character, and the blocks overlap with the decoded ones, so
    // duplicates are removed.
    std::sort(domain_.begin(), domain_.end());
    domain_.erase(std::unique(domain_.begin(), domain_.end()), domain_.end());

    auto store = [&](const std::u32string& s) {
        // Packs the start in the pool and the length into one number: 3 symbols at offset 100 give
        // 100 * 32 + 3 = 3203. The length must stay below 32 and the offset below 2^27. A
        // non-empty string never packs to 0, the value of an unset slot.
        const std::uint32_t e =
            static_cast<std::uint32_t>(pool_.size()) << 5 | static_cast<std::uint32_t>(s.size());
        pool_.insert(pool_.end(), s.begin(), s.end());
        return e;
    };
    for (const FoldEntry& e : kFoldTable) {
        std::u32string s;
        for (const char32_t x : e.folded) {
            if (x == 0) {
                break;
            }
            s += x;
        }
        const std::uint32_t page = e.code >> 8;
        // Page numbers are kept one too high so that 0 can mean no page. Were U+FF21 the first
        // entry, pages_ would grow to 256, page 0xFF would get number 1, and the entry would go to
        // slot 0x21.
        if (pageIndex_[page] == 0) {
            pages_.resize(pages_.size() + 256, 0);
            pageIndex_[page] = static_cast<std::uint16_t>(pages_.size() / 256);
        }
        pages_[(pageIndex_[page] - 1u) * 256u + (e.code & 0xFF)] = store(s);
    }
    for (unsigned b = 0; b < 0x80; ++b) {
        single_[b] = store(std::u32string(1, b));
    }
    for (const auto& [code, c] : cp932) {
        char32_t one = 0;
        // The fold is copied before store appends to the pool, because growth could move the
        // memory a view points into.
        const std::uint32_t e = store(std::u32string(Of(c, one)));
        if (code < 0x100) {
            single_[code] = e;
        } else {
            double_[DoubleIndex(code)] = e;
        }
    }
    for (const ComposeEntry& e : kComposeTable) {
        // Two slots for each base from U+3000, one for each of the marks U+3099 and U+309A. U+306F
        // with U+309A goes to 0x6F * 2 + 1 = 223.
        composed_[(e.base - 0x3000) * 2 + (e.mark - 0x3099)] = e.composed;
    }
    // The reverse look-up, for the candidates of a symbol.
    for (unsigned b = 0; b < 0x80; ++b) {
        cp932.emplace_back(b, b);
    }
    for (const auto& [code, c] : cp932) {
        const std::u32string_view f = Cp932(code);
        for (std::size_t i = 0; i < f.size(); ++i) {
            // Only the first occurrence counts, so a fold that repeats a symbol lists its code
            // once under it.
            if (f.find(f[i]) == i) {
                byCp932_[0].emplace_back(f[i], code);
            }
        }
        // The second list is keyed by the last symbol alone, which requires that the fold is not
        // empty.
        byCp932_[1].emplace_back(f.back(), code);
    }
    for (const char32_t c : domain_) {
        char32_t one = 0;
        const std::u32string_view f = Of(c, one);
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f.find(f[i]) == i) {
                byCodePoint_[0].emplace_back(f[i], c);
            }
        }
        byCodePoint_[1].emplace_back(f.back(), c);
    }
    for (int i = 0; i < 2; ++i) {
        std::sort(byCp932_[i].begin(), byCp932_[i].end());
        std::sort(byCodePoint_[i].begin(), byCodePoint_[i].end());
    }
}

// Appends to both vectors without clearing them. A character folded to "km" is found under k and m
// when ending is false, but only under m when it is true. The search relies on the lists being
// sorted, with 0 as the lowest possible second half.
void Table::Sources(Symbol s, bool ending, std::vector<unsigned>& cp932,
                    std::vector<char32_t>& unicode) const {
    const auto& a = byCp932_[ending ? 1 : 0];
    for (auto it = std::lower_bound(a.begin(), a.end(), std::pair<Symbol, unsigned>(s, 0));
         it != a.end() && it->first == s; ++it) {
        cp932.push_back(it->second);
    }
    const auto& b = byCodePoint_[ending ? 1 : 0];
    for (auto it = std::lower_bound(b.begin(), b.end(), std::pair<Symbol, char32_t>(s, 0));
         it != b.end() && it->first == s; ++it) {
        unicode.push_back(it->second);
    }
}

const Table& Table::Get() {
    // Built on the first call, once even if several threads arrive together, and shared unchanged
    // afterwards.
    static const Table table;
    return table;
}

std::u32string FoldCp932(std::string_view s, bool matchCase) {
    const Table& t = Table::Get();
    std::u32string raw;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        unsigned code = b;
        std::size_t len = 1;
        // A lead byte at the end of the text or before an invalid trail byte is looked up alone,
        // and the next byte is read afresh.
        if (IsLead(b) && i + 1 < s.size() && IsTrailByte(static_cast<unsigned char>(s[i + 1]))) {
            code = static_cast<unsigned>(b) << 8 | static_cast<unsigned char>(s[i + 1]);
            len = 2;
        }
        i += len;
        const std::u32string_view f = t.Cp932(code);
        if (f.empty()) {
            // The placeholder keeps the neighbours of an unknown code apart, so they cannot match
            // as if adjacent.
            raw += kNoChar;
            continue;
        }
        for (Symbol x : f) {
            // Lowering after the fold lets a full-width A, already turned into ASCII, become "a"
            // as well.
            x = matchCase ? x : LowerAscii(x);
            if (IsVoicedMark(x) && !raw.empty()) {
                // Half-width katakana carry the voiced mark as a separate byte: 0xB6 0xDE gives
                // U+30AB and U+3099, joined here to U+30AC, the same as the full-width letter. A
                // mark that cannot join stays a symbol of its own.
                if (const Symbol c = t.Compose(raw.back(), x); c != 0) {
                    raw.back() = c;
                    continue;
                }
            }
            raw += x;
        }
    }
    // White space between two CJK characters is dropped.
    std::u32string out;
    for (std::size_t i = 0; i < raw.size();) {
        if (!IsSpace(raw[i])) {
            out += raw[i++];
            continue;
        }
        std::size_t j = i;
        while (j < raw.size() && IsSpace(raw[j])) {
            ++j;
        }
        // The run is dropped or kept whole, never shortened. White space at either end of the
        // text, or beside a character that is not CJK, stays.
        const bool between = !out.empty() && IsCjk(out.back()) && j < raw.size() && IsCjk(raw[j]);
        if (!between) {
            out.append(raw, i, j - i);
        }
        i = j;
    }
    return out;
}

std::u32string FoldSearchText(std::string_view cp932, bool matchCase) {
    std::u32string s = FoldCp932(cp932, matchCase);
    std::size_t from = 0, to = s.size();
    // Trimming is for search patterns, so a stray space around one does not prevent a match. White
    // space alone leaves an empty string.
    while (from < to && IsSpace(s[from])) {
        ++from;
    }
    while (to > from && IsSpace(s[to - 1])) {
        --to;
    }
    return s.substr(from, to - from);
}

// Initialisation follows the order of declaration in the class, so needle_ must stay declared
// before exact_, which reads it. A pattern of nothing but white space folds to nothing and is
// marked exact.
TextPattern::TextPattern(std::string_view cp932Pattern, bool matchCase)
    : needle_(FoldSearchText(cp932Pattern, matchCase)), matchCase_(matchCase),
      exact_(needle_.empty()), bytes_(cp932Pattern) {}

bool TextPattern::Matches(std::string_view cp932Text) const {
    if (bytes_.empty()) {
        return false;
    }
    // An empty needle would be found in any text, so such a pattern is searched for by its
    // original bytes instead.
    if (exact_) {
        const std::string t = matchCase_ ? std::string(cp932Text) : text::Lower(cp932Text);
        const std::string p = matchCase_ ? bytes_ : text::Lower(bytes_);
        return t.find(p) != std::string::npos;
    }
    // The text must be folded with the same matchCase_ as the needle, or equal words would differ.
    return FoldCp932(cp932Text, matchCase_).find(needle_) != std::u32string::npos;
}

} // namespace mildas::search::fold
