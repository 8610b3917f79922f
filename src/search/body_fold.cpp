// The body scan of folded forms: candidates from a packed test of the
// encodings of one symbol of the search text, windows of the body decoded,
// folded and matched around them.

#include "search/body_fold.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MILDAS_FOLD_X86 1
#endif

namespace mildas::search::detail {

using fold::Symbol;

// Scan state of one folded form, in buffer positions.
struct FormState {
    explicit FormState(const FoldForm& form)
        : f(form), m(form.needle.size()), wsRing(form.needle.size(), {0, 0}),
          ring(form.needle.size(), 0) {}

    const FoldForm& f;
    const std::size_t m;

    // The decoder: pos is the next byte, always a character start.
    bool live = false;
    Pos pos = 0;
    Utf8Cursor cur;      // the run at pos as UTF-8: its state before pos, where it began
    bool prevCr = false; // the exact form: the byte before pos is a CR
    // The quick test of candidates: a character start at most the next one
    // (code page 932), the run at the last one, and whether that run is
    // UTF-8 text (qdone: decided; the code page 932 form).
    Pos qsync = 0;
    Utf8Cursor qcur;
    bool qrunKnown = false, qdone = false;
    Pos qrun = 0, qpos = 0;
    Utf8State qstate;

    // The run of non-ASCII bytes being decoded. Its symbols go on as they
    // come; a match ending in it waits for its end. When the run turns out
    // bad (broken UTF-8 for the UTF-8 form, UTF-8 text for the code page 932
    // form), its symbols count as one that matches nothing.
    enum class RunState : unsigned char { Open, Good, Bad };
    bool inRun = false;
    std::uint32_t runId = 0;
    RunState runState = RunState::Open;

    // Fuzzy: the last symbol, held for a voiced mark that may follow.
    bool hasHeld = false;
    Symbol held = 0, heldBase = 0;
    Pos heldStart = 0;
    std::uint32_t heldRun = 0, markRun = 0; // runs of the symbol and of a mark composed in

    // Fuzzy: white space after a CJK symbol, held until the next symbol says
    // whether it counts; the last m of it are kept.
    bool prevCjk = false;
    std::size_t wsCount = 0;
    std::vector<std::pair<Symbol, Pos>> wsRing;

    // The matcher: the KMP state, the starts of the last m symbols.
    std::size_t k = 0;
    std::vector<Pos> ring;
    std::uint64_t fed = 0;
    bool pending = false; // a match waits for the end of the open run

    // Where the first match that counts lies (found), and the first that
    // waits for the open run: [at, end) of their bytes.
    bool found = false;
    Pos foundAt = 0, foundEnd = 0;
    Pos pendingAt = 0, pendingEnd = 0;

    // The window: it runs until the symbols of the character at anchorAt
    // are matched and no match is in progress.
    bool window = false;
    Pos anchorAt = 0;

    bool Tentative(std::uint32_t run) const noexcept {
        return run != 0 && run == runId && inRun && runState == RunState::Open;
    }

    void Shift(Pos by) noexcept {
        pos -= by;
        cur.shift(by);
        qsync -= by;
        qcur.shift(by);
        qrun -= by;
        qpos -= by;
        heldStart -= by;
        anchorAt -= by;
        foundAt -= by;
        foundEnd -= by;
        pendingAt -= by;
        pendingEnd -= by;
        for (Pos& r : ring) {
            r -= by;
        }
        for (auto& w : wsRing) {
            w.second -= by;
        }
    }
};

namespace {

using RunState = FormState::RunState;

constexpr bool IsAsciiSpace(Byte b) noexcept {
    return (b >= 0x09 && b <= 0x0D) || b == 0x20;
}

// A code point as UTF-8.
std::string EncodeUtf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The encodings (as bytes in the body) of every character whose symbols
// hold s; with base set, those whose last symbol composes with a voiced mark
// into s (a mark follows them).
struct Encoding {
    std::string bytes;
    bool base = false;
    bool operator<(const Encoding& o) const {
        return std::tie(bytes, base) < std::tie(o.bytes, o.base);
    }
};

std::set<Encoding> Encodings(Symbol s, bool utf8, bool fuzzy, bool lower) {
    std::set<Encoding> out;
    std::vector<char32_t> sources{s}; // code points that fold to themselves
    if (lower && s >= 'a' && s <= 'z') {
        sources.push_back(s - 0x20);
    }
    const auto cp932Bytes = [](unsigned code) {
        std::string b;
        if (code >= 0x100) {
            b += static_cast<char>(code >> 8);
        }
        b += static_cast<char>(code & 0xFF);
        return b;
    };
    if (!fuzzy) {
        // The exact UTF-8 form: s, its capital, the code points it stands for.
        for (const fold::Shared932& sh : fold::kShared932) {
            if (sh.canonical == s) {
                sources.push_back(sh.code);
            }
        }
        for (const char32_t c : sources) {
            out.insert({EncodeUtf8(c), false});
        }
        return out;
    }
    const fold::Table& t = fold::Table::Get();
    const auto add = [&](Symbol x, bool ending, bool base) {
        std::vector<unsigned> cp932;
        std::vector<char32_t> unicode;
        t.Sources(x, ending, cp932, unicode);
        if (utf8) {
            for (const char32_t c : unicode) {
                out.insert({EncodeUtf8(c), base});
            }
        } else {
            for (const unsigned code : cp932) {
                out.insert({cp932Bytes(code), base});
            }
        }
    };
    for (const char32_t x : std::vector<char32_t>(sources)) {
        add(x, false, false);
    }
    if (utf8) {
        for (const char32_t c : sources) {
            out.insert({EncodeUtf8(c), false});
        }
    }
    // The bases that a voiced mark after them turns into s.
    for (Symbol b = 0x3000; b <= 0x30FF; ++b) {
        if (t.Compose(b, 0x3099) == s || t.Compose(b, 0x309A) == s) {
            add(b, true, true);
            if (utf8) {
                out.insert({EncodeUtf8(b), true});
            }
        }
    }
    return out;
}

// The share of positions a probe lets through, roughly.
double Rate(const Probe& p) {
    const auto share = [](Byte v, Byte o) {
        double sum = 0;
        for (unsigned x = 0; x < 256; ++x) {
            if ((x | o) == v) {
                sum += std::exp2((static_cast<double>(ByteRank(static_cast<Byte>(x))) - 255) / 24);
            }
        }
        return std::min(1.0, sum);
    };
    double r = 1;
    for (int i = 0; i < p.n; ++i) {
        r *= share(p.v[i], p.o[i]);
    }
    return r;
}

int FreeBits(const Probe& p) {
    int bits = 0;
    for (int i = 0; i < p.n; ++i) {
        for (Byte o = p.o[i]; o != 0; o = static_cast<Byte>(o & (o - 1))) {
            ++bits;
        }
    }
    return bits;
}

bool SameShape(const Probe& a, const Probe& b) {
    return a.n == b.n && std::equal(a.off, a.off + a.n, b.off);
}

Probe Merge(const Probe& a, const Probe& b) {
    Probe m = a;
    for (int i = 0; i < a.n; ++i) {
        m.o[i] = static_cast<Byte>(a.o[i] | b.o[i] | (a.v[i] ^ b.v[i]));
        m.v[i] = static_cast<Byte>(a.v[i] | m.o[i]);
    }
    return m;
}

// A probe of up to three bytes of an encoding: all of a short one, the last
// three of a four-byte one.
Probe ProbeOf(std::string_view e) {
    Probe p;
    p.n = static_cast<int>(std::min<std::size_t>(e.size(), 3));
    const std::size_t from = e.size() - static_cast<std::size_t>(p.n);
    for (int i = 0; i < p.n; ++i) {
        p.off[i] = static_cast<Pos>(from + static_cast<std::size_t>(i));
        p.v[i] = static_cast<Byte>(e[from + static_cast<std::size_t>(i)]);
    }
    return p;
}

// Probes of the encodings of a search text's symbol at index a. A one-byte
// encoding (ASCII, half-width katakana) is tested with the byte that can
// follow it: the first byte of an encoding of the next symbol, of white space
// where that may lie between them, or of a voiced mark for a base. Probes
// are merged where the merged test stays narrow, and always down to
// maxProbes.
using EncodingCache = std::map<Symbol, std::set<Encoding>>;

const std::set<Encoding>& EncodingsOf(const FoldForm& f, Symbol s, EncodingCache& cache) {
    auto it = cache.find(s);
    if (it == cache.end()) {
        it = cache.emplace(s, Encodings(s, f.utf8, f.fuzzy, f.lower)).first;
    }
    return it->second;
}

std::vector<Probe> MakeProbes(const FoldForm& f, std::size_t a, int maxProbes,
                              EncodingCache& cache) {
    const std::u32string& n = f.needle;
    const std::set<Encoding>& encodings = EncodingsOf(f, n[a], cache);
    // Bytes that may follow a one-byte encoding, or precede it when the
    // symbol is the last: of the neighbour's encodings, of a voiced mark, and
    // white space (when both are CJK), this one a wider test of its own.
    const bool hasNext = a + 1 < n.size();
    const bool hasPrev = !hasNext && a > 0;
    std::set<Byte> near;
    bool nearSpace = false;
    if (hasNext || hasPrev) {
        const std::size_t b = hasNext ? a + 1 : a - 1;
        for (const Encoding& e : EncodingsOf(f, n[b], cache)) {
            near.insert(static_cast<Byte>(hasNext ? e.bytes.front() : e.bytes.back()));
        }
        if (f.fuzzy && fold::IsCjk(n[a]) && fold::IsCjk(n[b])) {
            nearSpace = true;
            // The other spaces: the first bytes, or the last ones.
            const std::string_view spaces = hasNext ? (f.utf8 ? "\xC2\xE1\xE2\xE3" : "\x81")
                                                    : (f.utf8 ? "\x80\x81\x82\x83\x84\x85\x86"
                                                                "\x87\x88\x89\x8A\xA0\xA8\xA9"
                                                                "\xAF\x9F"
                                                              : "\x40");
            for (const char x : spaces) {
                near.insert(static_cast<Byte>(x));
            }
        }
        if (f.fuzzy && hasPrev) {
            const std::string_view marks = f.utf8 ? "\x99\x9A\x9E\x9F" : "\xDE\xDF";
            for (const char x : marks) {
                near.insert(static_cast<Byte>(x));
            }
        }
    }
    std::vector<Probe> probes;
    const auto pair = [&](Byte one, Byte other, Byte otherMask, bool before) {
        Probe p;
        p.n = 2;
        p.off[0] = before ? -1 : 0;
        p.off[1] = before ? 0 : 1;
        p.v[before ? 1 : 0] = one;
        p.v[before ? 0 : 1] = static_cast<Byte>(other | otherMask);
        p.o[before ? 0 : 1] = otherMask;
        probes.push_back(p);
    };
    for (const Encoding& e : encodings) {
        const Byte b = static_cast<Byte>(e.bytes[0]);
        if (e.base) {
            // A base only counts with a voiced mark after it: the last bytes
            // of the base and the first of the mark (DE or DF; E3 or EF).
            std::string withMark = e.bytes;
            withMark += static_cast<char>(f.utf8 ? 0xE3 : 0xDE);
            Probe p = ProbeOf(withMark);
            p.o[p.n - 1] = f.utf8 ? 0x0C : 0x01;
            p.v[p.n - 1] |= p.o[p.n - 1];
            probes.push_back(p);
        } else if (e.bytes.size() > 1 || (!hasNext && !hasPrev)) {
            probes.push_back(ProbeOf(e.bytes));
        } else {
            for (const Byte x : near) {
                pair(b, x, 0, hasPrev);
            }
            if (nearSpace) {
                pair(b, 0x2F, 0x2F, hasPrev); // 00-0F and 20-2F: ASCII white space among them
            }
        }
    }
    std::sort(probes.begin(), probes.end(), [](const Probe& x, const Probe& y) {
        return std::tie(x.n, x.off[0], x.off[1], x.off[2], x.v[0], x.v[1], x.v[2]) <
               std::tie(y.n, y.off[0], y.off[1], y.off[2], y.v[0], y.v[1], y.v[2]);
    });
    // Every pair is tried while there are few probes; among many, only
    // neighbours in this order (merged ones stay in place, so it holds).
    for (;;) {
        int best = -1;
        std::size_t bi = 0, bj = 0;
        const std::size_t reach = probes.size() <= 48 ? probes.size() : 2;
        for (std::size_t i = 0; i + 1 < probes.size(); ++i) {
            for (std::size_t j = i + 1; j < probes.size() && j < i + reach; ++j) {
                if (!SameShape(probes[i], probes[j])) {
                    continue;
                }
                const int free = FreeBits(Merge(probes[i], probes[j]));
                if (best < 0 || free < best) {
                    best = free;
                    bi = i;
                    bj = j;
                }
            }
        }
        const bool narrow = best >= 0 && best <= 2;
        const bool tooMany = static_cast<int>(probes.size()) > maxProbes;
        if (best < 0 || (!narrow && !tooMany)) {
            break;
        }
        probes[bi] = Merge(probes[bi], probes[bj]);
        probes.erase(probes.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    return probes;
}

bool ProbeAt(const Probe& p, const Byte* d, Pos c, Pos end) noexcept {
    if (c + p.off[0] < 0 || c + p.reach() > end) {
        return false;
    }
    for (int i = 0; i < p.n; ++i) {
        if ((d[c + p.off[i]] | p.o[i]) != p.v[i]) {
            return false;
        }
    }
    return true;
}

struct FoldFilter {
    int n = 0;
    const Probe* probes = nullptr;
    const FoldScan::Lane* values = nullptr; // v and o of each probe byte, spread over 32 bytes
};

bool Passes(const Byte* d, Pos p, const FoldFilter& f) noexcept {
    if (d[p] == 0x1A) {
        return true;
    }
    for (int i = 0; i < f.n; ++i) {
        const Probe& q = f.probes[i];
        bool all = true;
        for (int k = 0; k < q.n && all; ++k) {
            all = (d[p + q.off[k]] | q.o[k]) == q.v[k];
        }
        if (all) {
            return true;
        }
    }
    return false;
}

// The positions in [from, last] that pass the filter (or hold 0x1A), as the
// bits of mask over the span positions from the returned one (all of them
// tested); -1 for none. The probes' bytes of every position up to last are
// readable.
Pos FindScalar(const Byte* d, Pos from, Pos last, const FoldFilter& f, std::uint32_t& mask,
               Pos& span) {
    for (Pos p = from; p <= last; ++p) {
        if (Passes(d, p, f)) {
            mask = 1;
            span = 1;
            return p;
        }
    }
    return -1;
}

#ifdef MILDAS_FOLD_X86

// The value (which 0) or the mask (1) of byte k of probe i, in every lane.
__attribute__((target("avx2"), always_inline)) inline __m256i Lane(const FoldFilter& f, int i,
                                                                   int k, int which) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(f.values[(i * 3 + k) * 2 + which].b));
}

// The packed test of N probes over 32 positions at a time.
template <int N>
__attribute__((target("avx2"))) Pos FindAvx2(const Byte* d, Pos from, Pos last, const FoldFilter& f,
                                             std::uint32_t& mask, Pos& span) {
    Pos off[N][3];
    int count[N];
    bool masked[N][3]; // the test ors bits in before it compares
    for (int i = 0; i < N; ++i) {
        count[i] = f.probes[i].n;
        for (int k = 0; k < 3; ++k) {
            off[i][k] = f.probes[i].off[k < count[i] ? k : 0];
            masked[i][k] = k < count[i] && f.probes[i].o[k] != 0;
        }
    }
    const __m256i eof = _mm256_set1_epi8(0x1A);
    Pos p = from;
    for (; p + 31 <= last; p += 32) {
        __m256i acc =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p)), eof);
        for (int i = 0; i < N; ++i) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p + off[i][0]));
            if (masked[i][0]) {
                x = _mm256_or_si256(x, Lane(f, i, 0, 1));
            }
            __m256i hit = _mm256_cmpeq_epi8(x, Lane(f, i, 0, 0));
            if (count[i] > 1) {
                x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p + off[i][1]));
                if (masked[i][1]) {
                    x = _mm256_or_si256(x, Lane(f, i, 1, 1));
                }
                hit = _mm256_and_si256(hit, _mm256_cmpeq_epi8(x, Lane(f, i, 1, 0)));
            }
            if (count[i] > 2) {
                x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p + off[i][2]));
                if (masked[i][2]) {
                    x = _mm256_or_si256(x, Lane(f, i, 2, 1));
                }
                hit = _mm256_and_si256(hit, _mm256_cmpeq_epi8(x, Lane(f, i, 2, 0)));
            }
            acc = _mm256_or_si256(acc, hit);
        }
        const std::uint32_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(acc));
        if (m != 0) {
            mask = m;
            span = 32;
            return p;
        }
    }
    return FindScalar(d, p, last, f, mask, span);
}

template <int... I>
Pos FindAvx2Of(int n, const Byte* d, Pos from, Pos last, const FoldFilter& f, std::uint32_t& mask,
               Pos& span, std::integer_sequence<int, I...>) {
    using Fn = Pos (*)(const Byte*, Pos, Pos, const FoldFilter&, std::uint32_t&, Pos&);
    static constexpr Fn table[] = {FindAvx2<I + 1>...};
    return table[n - 1](d, from, last, f, mask, span);
}

Pos Find(const Byte* d, Pos from, Pos last, const FoldFilter& f, std::uint32_t& mask, Pos& span) {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (!avx2 || f.n == 0) {
        return FindScalar(d, from, last, f, mask, span);
    }
    return FindAvx2Of(f.n, d, from, last, f, mask, span,
                      std::make_integer_sequence<int, FoldScan::kMaxProbes>{});
}

#else

Pos Find(const Byte* d, Pos from, Pos last, const FoldFilter& f, std::uint32_t& mask, Pos& span) {
    return FindScalar(d, from, last, f, mask, span);
}

#endif

// How often each symbol occurs in Japanese text, per 100000 symbols: the
// most common ones, measured on Debian's Japanese manual pages folded as
// fuzzy matching folds them (bench/search/symbol_freq.py). The anchor of a
// search text is the symbol whose candidates cost least.
struct SymbolFrequency {
    char32_t symbol;
    int per100k;
};
constexpr SymbolFrequency kSymbolFrequency[] = {
    {0x0020, 8258}, {0x000A, 3935}, {0x0065, 3354}, {0x0069, 3022}, {0x0074, 2966}, {0x005C, 2802},
    {0x0066, 2393}, {0x0072, 2380}, {0x002E, 2373}, {0x0070, 2340}, {0x0073, 2329}, {0x0061, 2234},
    {0x006F, 2115}, {0x006E, 2043}, {0x30EB, 1665}, {0x006C, 1571}, {0x30CE, 1455}, {0x0063, 1425},
    {0x0062, 1349}, {0x30B9, 1333}, {0x0064, 1322}, {0x30A4, 1122}, {0x002D, 1089}, {0x30C8, 1086},
    {0x0075, 1015}, {0x0068, 1012}, {0x3002, 1009}, {0x006D, 1004}, {0x002A, 970},  {0x30B7, 919},
    {0x30FC, 905},  {0x30CB, 885},  {0x30C7, 875},  {0x3001, 851},  {0x30CF, 846},  {0x30F2, 844},
    {0x30EC, 765},  {0x0022, 738},  {0x30F3, 711},  {0x30DE, 682},  {0x30C6, 675},  {0x0067, 657},
    {0x30BF, 553},  {0x30B3, 544},  {0x30CA, 535},  {0x30AC, 529},  {0x0031, 522},  {0x0028, 518},
    {0x30EA, 479},  {0x0032, 479},  {0x30B5, 475},  {0x30C3, 472},  {0x0029, 468},  {0x0030, 466},
    {0x0079, 437},  {0x0009, 421},  {0x002F, 415},  {0x30AF, 408},  {0x30E9, 406},  {0x30D5, 399},
    {0x0077, 396},  {0x002C, 385},  {0x0076, 368},  {0x30A2, 360},  {0x30D7, 337},  {0x30C9, 324},
    {0x006B, 297},  {0x30AD, 296},  {0x0078, 294},  {0x30AB, 292},  {0x5B9A, 251},  {0x0033, 251},
    {0x30E2, 248},  {0x30A6, 247},  {0x30A1, 242},  {0x30D0, 239},  {0x005F, 237},  {0x003A, 215},
    {0x30ED, 212},  {0x30BB, 207},  {0x0034, 206},  {0x30E7, 198},  {0x0038, 192},  {0x30AA, 190},
    {0x0035, 189},  {0x0039, 188},  {0x5408, 180},  {0x0027, 178},  {0x30B8, 174},  {0x30E8, 172},
    {0x30E1, 171},  {0x30B1, 169},  {0x0036, 161},  {0x5834, 160},  {0x30B0, 160},  {0x884C, 158},
    {0x6570, 151},  {0x30BD, 146},  {0x4F7F, 145},  {0x30E0, 143},  {0x30A8, 142},  {0x6307, 140},
    {0x7528, 138},  {0x30A3, 129},  {0x0037, 128},  {0x540D, 118},  {0x005B, 117},  {0x30EF, 116},
    {0x6587, 114},  {0x005D, 114},  {0x30C4, 113},  {0x30D1, 112},  {0x30C0, 111},  {0x003D, 106},
    {0x30DF, 105},  {0x5B57, 105},  {0x006A, 99},   {0x793A, 95},   {0x8868, 95},   {0x30D6, 93},
    {0x0071, 91},   {0x30A9, 90},   {0x30C1, 87},   {0x51FA, 85},   {0x524D, 83},   {0x4EE5, 80},
    {0x529B, 77},   {0x007A, 74},   {0x8A2D, 74},   {0x5B9F, 73},   {0x30A7, 72},   {0x5909, 71},
    {0x30D9, 71},   {0x003E, 71},   {0x5024, 67},   {0x66F8, 66},   {0x30D3, 65},   {0x4F5C, 65},
    {0x0026, 64},   {0x0060, 64},   {0x003C, 63},   {0x52D5, 63},   {0x30E5, 61},   {0x007C, 59},
    {0x6642, 59},   {0x30E6, 59},   {0x003B, 58},   {0x5BFE, 58},   {0x0040, 58},   {0x30B6, 56},
    {0x30E4, 55},   {0x30BA, 54},   {0x0025, 53},   {0x4E00, 53},   {0x80FD, 52},   {0x95A2, 52},
    {0x007E, 50},   {0x5165, 50},   {0x8981, 49},   {0x6700, 49},   {0x5168, 48},   {0x4E0B, 48},
    {0x30DD, 47},   {0x30CD, 47},   {0x540C, 46},   {0x53EF, 46},   {0x5F0F, 45},   {0x7684, 44},
    {0x5728, 44},   {0x4E0A, 43},
};

double Frequency(Symbol s) {
    for (const SymbolFrequency& f : kSymbolFrequency) {
        if (f.symbol == s) {
            return f.per100k / 100000.0;
        }
    }
    return s < 0x80 ? 30 / 100000.0 : 5 / 100000.0;
}

// Bytes (other than white space) one symbol of a match may take in the body:
// a character and a voiced mark composed into it.
Pos BytesPerSymbol(const FoldForm& f) {
    return f.utf8 ? (f.fuzzy ? 7 : 4) : 3;
}

} // namespace

std::shared_ptr<const FoldForm> MakeFoldForm(std::u32string needle, bool utf8, bool fuzzy,
                                             bool lower) {
    if (needle.empty() || needle.find(fold::kNoChar) != std::u32string::npos ||
        needle.find(fold::kLineEnd) != std::u32string::npos) {
        return nullptr;
    }
    auto f = std::make_shared<FoldForm>();
    f->utf8 = utf8;
    f->fuzzy = fuzzy;
    f->lower = lower;
    f->needle = std::move(needle);
    const std::size_t m = f->needle.size();
    f->border.assign(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && f->needle[i] != f->needle[k]) {
            k = f->border[k - 1];
        }
        if (f->needle[i] == f->needle[k]) {
            ++k;
        }
        f->border[i] = k;
    }
    // The anchor: the symbol whose encodings let the fewest positions through
    // for the work of testing them.
    double bestCost = 0;
    bool found = false;
    EncodingCache cache;
    // The anchors tried: the rarest symbols (earlier ones first among equals).
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < m; ++i) {
        if (!fuzzy || !fold::IsSpace(f->needle[i])) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return Frequency(f->needle[x]) < Frequency(f->needle[y]);
    });
    if (order.size() > 8) {
        order.resize(8);
    }
    for (const std::size_t i : order) {
        const Symbol s = f->needle[i];
        // Two forms share the packed test: each gets half of its probes.
        std::vector<Probe> probes = MakeProbes(*f, i, FoldScan::kMaxProbes / 2, cache);
        // The packed test costs about a fiftieth of a nanosecond a byte for
        // each probe, a candidate some ten nanoseconds: the symbol's own
        // frequency, more where merged probes let others through, and the
        // byte frequency of a probe of one byte.
        int free = 0;
        double single = 0;
        for (const Probe& p : probes) {
            free += FreeBits(p);
            single += p.n == 1 ? Rate(p) : 0;
        }
        const double cost = 0.02 * static_cast<double>(probes.size()) +
                            12 * (Frequency(s) * (1 + 0.3 * free) + single);
        if (!probes.empty() && (!found || cost < bestCost)) {
            found = true;
            bestCost = cost;
            f->anchor = i;
            f->probes = std::move(probes);
        }
    }
    if (!found) {
        return nullptr;
    }
    f->reach = 1;
    for (const Probe& p : f->probes) {
        f->reach = std::max(f->reach, p.reach());
    }
    if (m > 1) {
        f->neighbour = f->anchor + 1 < m ? 1 : -1;
        const Symbol n = f->needle[f->neighbour > 0 ? f->anchor + 1 : f->anchor - 1];
        for (const Encoding& e : EncodingsOf(*f, n, cache)) {
            if (e.bytes.size() <= 4) {
                f->neighbourCodes.push_back(
                    PackBytes(reinterpret_cast<const Byte*>(e.bytes.data()), e.bytes.size()));
            }
        }
        std::sort(f->neighbourCodes.begin(), f->neighbourCodes.end());
    }
    f->backBudget = static_cast<Pos>(f->anchor) * BytesPerSymbol(*f);
    f->fullBudget = static_cast<Pos>(m) * BytesPerSymbol(*f);
    return f;
}

namespace {

thread_local std::vector<Byte> foldBuffer;

} // namespace

FoldScan::FoldScan(const std::vector<const FoldForm*>& forms, Pos first, Pos limit)
    : first_(first), limit_(limit), buf_(foldBuffer), next_(first) {
    for (const FoldForm* f : forms) {
        auto s = std::make_unique<FormState>(*f);
        s->pos = first;
        s->qsync = first;
        s->cur.pos = first;
        s->cur.runStart = first;
        s->qcur = s->cur;
        for (const Probe& p : f->probes) {
            const auto same = [&](const Probe& q) {
                return q.n == p.n && std::equal(q.off, q.off + q.n, p.off) &&
                       std::equal(q.v, q.v + q.n, p.v) && std::equal(q.o, q.o + q.n, p.o);
            };
            if (probeCount_ < kMaxProbes &&
                std::none_of(probes_.begin(), probes_.begin() + probeCount_, same)) {
                probes_[static_cast<std::size_t>(probeCount_++)] = p;
                back_ = std::max(back_, -p.off[0]);
            }
        }
        reach_ = std::max(reach_, f->reach);
        forms_.push_back(std::move(s));
    }
    for (int i = 0; i < probeCount_; ++i) {
        const Probe& p = probes_[static_cast<std::size_t>(i)];
        for (int k = 0; k < p.n; ++k) {
            std::memset(lanes_[static_cast<std::size_t>((i * 3 + k) * 2)].b, p.v[k], 32);
            std::memset(lanes_[static_cast<std::size_t>((i * 3 + k) * 2 + 1)].b, p.o[k], 32);
        }
    }
}

FoldScan::~FoldScan() = default;

Byte* FoldScan::Space(std::size_t n) {
    if (buf_.size() < static_cast<std::size_t>(end_) + n) {
        buf_.resize(static_cast<std::size_t>(end_) + n);
    }
    return buf_.data() + end_;
}

namespace {

// The matcher's side of a form: symbols in, matches out. Returns true for a
// match that counts now.
class Matcher {
  public:
    Matcher(FormState& s, Pos limit) : s_(s), limit_(limit) {}

    // A symbol after composition, whose character (and voiced mark) lies in
    // [start, end): white space after a CJK symbol waits.
    bool Emit(Symbol x, Pos start, Pos end, bool tentative) {
        if (!s_.f.fuzzy) {
            return Feed(x, start, end, tentative);
        }
        if (fold::IsSpace(x)) {
            if (s_.prevCjk) {
                s_.wsRing[s_.wsCount % s_.m] = {x, start};
                ++s_.wsCount;
                return false;
            }
            return Feed(x, start, end, tentative);
        }
        bool hit = false;
        if (s_.wsCount > 0) {
            if (!fold::IsCjk(x)) {
                // It counts: the whole run, of which only the last m symbols
                // can matter (no match ends in white space).
                const std::size_t n = std::min(s_.wsCount, s_.m);
                if (s_.wsCount > s_.m) {
                    s_.k = 0;
                }
                for (std::size_t i = s_.wsCount - n; i < s_.wsCount; ++i) {
                    const auto& w = s_.wsRing[i % s_.m];
                    hit = Feed(w.first, w.second, start, false) || hit;
                }
            }
            s_.wsCount = 0;
        }
        hit = Feed(x, start, end, tentative) || hit;
        s_.prevCjk = fold::IsCjk(x);
        return hit;
    }

    // A symbol of the character at start, decoded up to the stream's
    // position: held for a voiced mark (fuzzy).
    bool Put(Symbol x, Pos start, std::uint32_t run) {
        if (!s_.f.fuzzy) {
            return Emit(x, start, s_.pos, s_.Tentative(run));
        }
        if (s_.hasHeld && fold::IsVoicedMark(x)) {
            if (const Symbol c = fold::Table::Get().Compose(s_.held, x); c != 0) {
                s_.held = c;
                s_.markRun = run;
                return false;
            }
        }
        // The held symbol ends where this character begins, or with it when
        // both are symbols of one character: only the bytes of a bad run go
        // unread, and a run turning bad releases or drops the held symbol.
        const bool hit = Release(start == s_.heldStart ? s_.pos : start);
        s_.hasHeld = true;
        s_.held = s_.heldBase = x;
        s_.heldStart = start;
        s_.heldRun = run;
        s_.markRun = 0;
        return hit;
    }

    // The held symbol goes on; its character and any mark composed in end
    // at end.
    bool Release(Pos end) {
        if (!s_.hasHeld) {
            return false;
        }
        s_.hasHeld = false;
        return Emit(s_.held, s_.heldStart, end,
                    s_.Tentative(s_.heldRun) || s_.Tentative(s_.markRun));
    }

    // The open run is good: a match that waited on it counts.
    bool Confirm() {
        s_.runState = RunState::Good;
        const bool hit = s_.pending;
        s_.pending = false;
        if (hit) {
            Found(s_.pendingAt, s_.pendingEnd);
        }
        return hit;
    }

    // The open run is bad: its symbols become one that matches nothing. A
    // symbol held from before it goes on first; it ends where the run begins.
    bool Rollback() {
        bool hit = false;
        if (s_.hasHeld) {
            if (s_.heldRun == s_.runId) {
                s_.hasHeld = false;
            } else if (s_.markRun == s_.runId) {
                s_.held = s_.heldBase;
                s_.markRun = 0;
                s_.runState = RunState::Bad; // so that it is not tentative
                hit = Release(s_.cur.runStart);
            } else {
                s_.runState = RunState::Bad;
                hit = Release(s_.cur.runStart);
            }
        }
        s_.runState = RunState::Bad;
        s_.pending = false;
        s_.k = 0;
        s_.wsCount = 0;
        s_.prevCjk = false;
        return hit;
    }

  private:
    void Found(Pos at, Pos end) {
        if (!s_.found) {
            s_.found = true;
            s_.foundAt = at;
            s_.foundEnd = end;
        }
    }

    bool Feed(Symbol x, Pos start, Pos end, bool tentative) {
        const std::u32string& n = s_.f.needle;
        std::size_t k = s_.k;
        while (k > 0 && n[k] != x) {
            k = s_.f.border[k - 1];
        }
        if (n[k] == x) {
            ++k;
        }
        s_.ring[s_.fed % s_.m] = start;
        ++s_.fed;
        if (k == s_.m) {
            const Pos matchStart = s_.ring[(s_.fed - s_.m) % s_.m];
            k = s_.f.border[k - 1];
            s_.k = k;
            if (matchStart < limit_) {
                if (!tentative) {
                    Found(matchStart, end);
                    return true;
                }
                if (!s_.pending) {
                    s_.pendingAt = matchStart;
                    s_.pendingEnd = end;
                }
                s_.pending = true;
            }
            return false;
        }
        s_.k = k;
        return false;
    }

    FormState& s_;
    Pos limit_;
};

} // namespace

bool FoldScan::IsCharStart(const FormState& s, Pos x) const {
    const Byte* d = buf_.data();
    if (s.f.utf8) {
        return d[x] < 0x80 || d[x] > 0xBF;
    }
    // A byte after a lead byte is its trail unless it cannot be one.
    Pos sync = s.live ? s.pos : first_ - base_;
    return !IsTrail(d, sync, x) || !fold::IsTrailByte(d[x]);
}

Pos FoldScan::RestartPoint(const FormState& s, Pos c, Pos budget) const {
    const Byte* d = buf_.data();
    const Pos floor = s.live ? s.pos : first_ - base_;
    Pos i = c;
    Pos left = budget;
    while (i > floor) {
        const Byte b = d[i - 1];
        if (IsAsciiSpace(b)) {
            --i;
            continue;
        }
        if (i - 2 >= floor) {
            const Byte a = d[i - 2];
            if ((!s.f.utf8 && a == 0x81 && b == 0x40) ||
                (s.f.utf8 && a == 0xC2 && (b == 0xA0 || b == 0x85))) {
                i -= 2; // U+3000 in code page 932; U+00A0 and U+0085
                continue;
            }
        }
        if (s.f.utf8 && i - 3 >= floor) {
            const Byte a = d[i - 3], m = d[i - 2];
            if ((a == 0xE3 && m == 0x80 && b == 0x80) ||
                (a == 0xE2 && m == 0x80 && (b <= 0x8A || b == 0xA8 || b == 0xA9 || b == 0xAF)) ||
                (a == 0xE2 && m == 0x81 && b == 0x9F) || (a == 0xE1 && m == 0x9A && b == 0x80)) {
                i -= 3; // the other spaces
                continue;
            }
        }
        if (left == 0) {
            break;
        }
        --left;
        --i;
    }
    // A character start whose character composes with nothing before it.
    for (;;) {
        if (i <= floor) {
            return floor;
        }
        if (s.f.utf8) {
            int back = 0;
            while (i > floor && back < 3 && d[i] >= 0x80 && d[i] <= 0xBF) {
                --i;
                ++back;
            }
        } else if (!IsCharStart(s, i)) {
            --i;
        }
        if (!s.f.fuzzy || i <= floor) {
            return i;
        }
        const bool mark =
            s.f.utf8
                ? (i + 2 < end_ &&
                   ((d[i] == 0xEF && d[i + 1] == 0xBE && (d[i + 2] == 0x9E || d[i + 2] == 0x9F)) ||
                    (d[i] == 0xE3 && d[i + 1] == 0x82 && (d[i + 2] == 0x99 || d[i + 2] == 0x9A))))
                : (d[i] == 0xDE || d[i] == 0xDF);
        if (!mark) {
            return i;
        }
        --i;
    }
}

void FoldScan::Restart(FormState& s, Pos at) {
    const Byte* d = buf_.data();
    s.live = true;
    s.pos = at;
    s.k = 0;
    s.fed = 0;
    s.hasHeld = false;
    s.wsCount = 0;
    s.prevCjk = false;
    s.pending = false;
    s.prevCr = at > 0 && d[at - 1] == '\r';
    Advance(d, s.cur, at);
    s.inRun = s.cur.runStart < at && at > first_ - base_;
    if (s.inRun) {
        ++s.runId;
        if (s.runId == 0) {
            ++s.runId;
        }
        if (s.f.utf8) {
            // The run so far decides; a start inside a character is no start.
            s.runState =
                s.cur.state.broken || s.cur.state.need != 0 ? RunState::Bad : RunState::Open;
        } else {
            s.runState = s.cur.state.broken ? RunState::Good : RunState::Open;
        }
    }
}

FoldScan::Run FoldScan::Window(FormState& s, Pos c, bool final) {
    const Pos r = RestartPoint(s, c, s.f.backBudget);
    if (!s.live || r > s.pos) {
        Restart(s, r);
    }
    s.window = true;
    s.anchorAt = c;
    return Stream(s, true, final);
}

FoldScan::Run FoldScan::Stream(FormState& s, bool untilIdle, bool final) {
    const Byte* d = buf_.data();
    const fold::Table* table = s.f.fuzzy ? &fold::Table::Get() : nullptr;
    const Pos limitBuf = limit_ >= kOpen ? kOpen : limit_ - base_;
    Matcher mt(s, limitBuf);
    const FoldForm& f = s.f;

    auto endRun = [&]() -> bool {
        s.inRun = false;
        if (s.runState != RunState::Open) {
            return false;
        }
        const bool bad = f.utf8 ? !s.cur.state.accepting()
                                : s.cur.state.accepting() && s.cur.state.wide >= kUtf8TextWideChars;
        return bad ? mt.Rollback() : mt.Confirm();
    };
    auto startRun = [&] {
        s.inRun = true;
        ++s.runId;
        if (s.runId == 0) {
            ++s.runId;
        }
        s.runState = RunState::Open;
        s.cur.state = {};
        s.cur.runStart = s.pos;
    };
    auto putAll = [&](std::u32string_view syms, Pos start, std::uint32_t run) {
        bool hit = false;
        if (syms.empty()) {
            return mt.Put(fold::kNoChar, start, run);
        }
        for (Symbol x : syms) {
            hit = mt.Put(f.lower ? fold::LowerAscii(x) : x, start, run) || hit;
        }
        return hit;
    };

    for (;;) {
        if (untilIdle && s.window && s.pos > s.anchorAt &&
            !(s.hasHeld && s.heldStart <= s.anchorAt) && s.k == 0 && !s.pending) {
            s.window = false;
            return Run::Idle;
        }
        const Pos end = eof_ >= 0 ? eof_ : end_;
        const bool atEof = eof_ >= 0 || final;
        if (s.pos >= end) {
            if (!atEof) {
                return Run::More;
            }
            // The input ends here: the open run ends, held symbols go on.
            bool hit = s.inRun && endRun();
            hit = mt.Release(s.pos) || hit;
            s.cur.pos = s.pos;
            s.window = false;
            return hit ? Run::Match : Run::Ended;
        }
        const Byte b = d[s.pos];
        if (b == 0x1A) {
            eof_ = s.pos;
            eofIsMark_ = true;
            continue;
        }
        bool hit = false;
        if (b < 0x80) {
            if (s.inRun) {
                hit = endRun();
            }
            s.cur.state = {};
            s.cur.runStart = s.pos + 1;
            Symbol x = b;
            if (!f.fuzzy && b == '\r') {
                x = fold::kLineEnd;
            }
            const bool skip = !f.fuzzy && b == '\n' && s.prevCr;
            s.prevCr = b == '\r';
            const Pos start = s.pos++;
            s.cur.pos = s.pos;
            if (!skip) {
                hit = mt.Put(f.lower ? fold::LowerAscii(x) : x, start, 0) || hit;
            }
        } else if (!f.utf8) {
            // Code page 932: a lead byte and a trail, or one byte.
            if (!s.inRun) {
                startRun();
            }
            unsigned code = b;
            Pos len = 1;
            if (fold::IsLead(b)) {
                if (s.pos + 1 >= end) {
                    if (!atEof) {
                        return Run::More;
                    }
                } else if (fold::IsTrailByte(d[s.pos + 1])) {
                    code = static_cast<unsigned>(b) << 8 | d[s.pos + 1];
                    len = 2;
                }
            }
            const std::uint32_t run = s.runId;
            const Pos start = s.pos;
            s.cur.state.step(b);
            if (s.cur.state.broken && s.runState == RunState::Open) {
                hit = mt.Confirm(); // broken UTF-8: this run is no UTF-8 text
            }
            bool counts = true;
            if (len == 2) {
                const Byte t = d[s.pos + 1];
                if (t >= 0x80) {
                    s.cur.state.step(t);
                    if (s.cur.state.broken && s.runState == RunState::Open) {
                        hit = mt.Confirm() || hit;
                    }
                } else {
                    // The trail ends the run, with this character in it.
                    hit = endRun() || hit;
                    counts = s.runState != RunState::Bad;
                    s.cur.state = {};
                    s.cur.runStart = s.pos + 2;
                }
            }
            s.pos += len;
            s.cur.pos = s.pos;
            if (counts) {
                hit = putAll(table->Cp932(code), start, run) || hit;
            }
        } else {
            // UTF-8: a whole character of a run that is good so far.
            s.prevCr = false;
            if (!s.inRun) {
                startRun();
            }
            if (s.runState == RunState::Bad) {
                s.cur.state.step(b);
                s.cur.pos = ++s.pos;
                continue;
            }
            const Pos len = b >= 0xC2 && b <= 0xDF   ? 2
                            : b >= 0xE0 && b <= 0xEF ? 3
                            : b >= 0xF0 && b <= 0xF4 ? 4
                                                     : 0;
            if (len > 0 && s.pos + len > end && !atEof) {
                return Run::More;
            }
            Utf8State u = s.cur.state;
            Pos j = 0;
            bool bad = len == 0;
            for (; !bad && j < len && s.pos + j < end; ++j) {
                const Byte x = d[s.pos + j];
                if (x < 0x80) {
                    break;
                }
                u.step(x);
                bad = u.broken;
            }
            if (bad || j < len) {
                // Broken, or cut short by an ASCII byte or the end: the bytes
                // up to there are skipped, the ASCII byte is read next.
                hit = mt.Rollback();
                s.cur.state = u;
                s.cur.state.broken = true;
                s.pos += std::max<Pos>(j, 1);
                s.cur.pos = s.pos;
                if (hit) {
                    return Run::Match;
                }
                continue;
            }
            char32_t c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            for (Pos i = 1; i < len; ++i) {
                c = (c << 6) | (d[s.pos + i] & 0x3F);
            }
            s.cur.state = u;
            const Pos start = s.pos;
            s.pos += len;
            s.cur.pos = s.pos;
            if (f.fuzzy) {
                char32_t one = 0;
                hit = putAll(table->Of(c, one), start, s.runId);
            } else {
                hit = mt.Put(fold::Canonical932(c), start, s.runId);
            }
        }
        if (hit) {
            return Run::Match;
        }
    }
}

bool FoldScan::TestCandidate(Pos c, bool atEnd) {
    const Byte* d = buf_.data();
    for (auto& form : forms_) {
        FormState& s = *form;
        if (std::none_of(s.f.probes.begin(), s.f.probes.end(),
                         [&](const Probe& p) { return ProbeAt(p, d, c, end_); })) {
            continue;
        }
        if (s.live && c < s.pos) {
            // Inside what the form has decoded: its stream goes on.
            s.anchorAt = s.window ? std::max(s.anchorAt, c) : c;
            s.window = true;
            if (Stream(s, true, atEnd) == Run::Match) {
                return true;
            }
            continue;
        }
        if (NeighbourFits(s, c) && Plausible(s, c, atEnd) && Window(s, c, atEnd) == Run::Match) {
            return true;
        }
    }
    return false;
}

namespace {

// The length of the character at x, 0 when its bytes are not all read.
Pos CharLength(const Byte* d, Pos x, Pos end, bool utf8) noexcept {
    const Byte b = d[x];
    Pos n = 1;
    if (utf8) {
        n = b >= 0xC2 && b <= 0xDF   ? 2
            : b >= 0xE0 && b <= 0xEF ? 3
            : b >= 0xF0 && b <= 0xF4 ? 4
                                     : 1;
    } else if (fold::IsLead(b)) {
        if (x + 1 >= end) {
            return 0;
        }
        n = fold::IsTrailByte(d[x + 1]) ? 2 : 1;
    }
    return x + n <= end ? n : 0;
}

// White space, or a voiced mark: characters that do not settle the neighbour.
bool Unsettled(const Byte* d, Pos x, Pos n, bool utf8) noexcept {
    const Byte b = d[x];
    if (n == 1) {
        return IsAsciiSpace(b) || (!utf8 && (b == 0xDE || b == 0xDF));
    }
    if (!utf8) {
        return b == 0x81 && d[x + 1] == 0x40;
    }
    return b == 0xC2 || b == 0xE1 || b == 0xE2 || (b == 0xE3 && d[x + 1] == 0x80) ||
           (b == 0xE3 && d[x + 1] == 0x82 && (d[x + 2] == 0x99 || d[x + 2] == 0x9A)) ||
           (b == 0xEF && d[x + 1] == 0xBE && (d[x + 2] == 0x9E || d[x + 2] == 0x9F));
}

} // namespace

bool FoldScan::NeighbourFits(const FormState& s, Pos c) const {
    const FoldForm& f = s.f;
    if (f.neighbour == 0) {
        return true;
    }
    const Byte* d = buf_.data();
    const Pos n = CharLength(d, c, end_, f.utf8);
    if (n == 0) {
        return true;
    }
    // A character folded to several symbols may hold the neighbour itself.
    if (f.fuzzy) {
        const fold::Table& t = fold::Table::Get();
        std::size_t symbols = 1;
        if (f.utf8 && n > 1) {
            char32_t cp = d[c] & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
            for (Pos i = 1; i < n; ++i) {
                cp = (cp << 6) | (d[c + i] & 0x3F);
            }
            char32_t one = 0;
            symbols = t.Of(cp, one).size();
        } else if (!f.utf8) {
            symbols = t.Cp932(n == 2 ? static_cast<unsigned>(d[c]) << 8 | d[c + 1] : d[c]).size();
        }
        if (symbols != 1) {
            return true;
        }
    }
    Pos x = 0, xn = 0;
    if (f.neighbour > 0) {
        x = c + n;
        if (x >= end_) {
            return true;
        }
        xn = CharLength(d, x, end_, f.utf8);
    } else {
        const Pos floor = s.live ? std::max(s.pos, first_ - base_) : first_ - base_;
        if (c - 1 < floor) {
            return true;
        }
        x = c - 1;
        if (f.utf8) {
            while (x > floor && c - x < 4 && d[x] >= 0x80 && d[x] <= 0xBF) {
                --x;
            }
        } else if (x > floor && !IsCharStart(s, x)) {
            --x;
        }
        xn = CharLength(d, x, end_, f.utf8);
        if (x + xn != c) {
            return true; // no clean character before c
        }
    }
    if (xn == 0 || xn > 4 || Unsettled(d, x, xn, f.utf8)) {
        return true;
    }
    return std::binary_search(f.neighbourCodes.begin(), f.neighbourCodes.end(),
                              PackBytes(d + x, static_cast<std::size_t>(xn)));
}

bool FoldScan::Plausible(FormState& s, Pos c, bool atEnd) {
    const Byte* d = buf_.data();
    const Byte b = d[c];
    if (s.f.utf8) {
        if (b < 0x80) {
            return true;
        }
        if (b <= 0xBF) {
            return false; // no character starts on a continuation byte
        }
        // The symbols of a broken run do not count.
        Advance(d, s.qcur, c);
        return !s.qcur.state.broken && s.qcur.state.need == 0;
    }
    if (IsTrail(d, s.qsync, c) && fold::IsTrailByte(b)) {
        return false; // a trail byte starts no character
    }
    if (b < 0x80) {
        return true;
    }
    // The characters of a run that is UTF-8 text do not count.
    Advance(d, s.qcur, c);
    if (s.qcur.state.broken) {
        return true;
    }
    if (s.qrun != s.qcur.runStart || !s.qrunKnown) {
        s.qrun = s.qcur.runStart;
        s.qrunKnown = true;
        s.qpos = c;
        s.qstate = s.qcur.state;
        s.qdone = false;
    }
    const Pos end = eof_ >= 0 ? eof_ : end_;
    while (!s.qdone && s.qpos < end) {
        const Byte x = d[s.qpos];
        if (x < 0x80) {
            s.qdone = true;
            break;
        }
        s.qstate.step(x);
        ++s.qpos;
        s.qdone = s.qstate.broken;
    }
    if (!s.qdone) {
        if (!atEnd) {
            return true; // not known yet: the window decides
        }
        s.qdone = true;
    }
    return !(s.qstate.accepting() && s.qstate.wide >= kUtf8TextWideChars);
}

std::optional<Outcome> FoldScan::Commit(long got) {
    if (done_) {
        return result_;
    }
    const bool final = got <= 0;
    if (!final) {
        end_ += got;
    }
    return Step(final);
}

Outcome FoldScan::EndAt(Pos z) {
    if (done_) {
        return result_ == Outcome::Match ? Outcome::Match : Outcome::None;
    }
    const Pos zb = z - base_;
    if (eof_ < 0 || zb < eof_) {
        eof_ = std::clamp<Pos>(zb, 0, end_);
        eofIsMark_ = true;
    }
    const std::optional<Outcome> o = Step(true);
    return o == Outcome::Match ? Outcome::Match : Outcome::None;
}

std::optional<Outcome> FoldScan::Step(bool final) {
    const Byte* d = buf_.data();
    const Pos limitBuf = limit_ >= kOpen ? kOpen : limit_ - base_;
    auto stop = [&](Outcome o) {
        done_ = true;
        result_ = o;
        if (o == Outcome::Match) {
            // The form whose match decided: no other has found one, as the
            // first match ends the scan.
            for (const auto& s : forms_) {
                if (s->found) {
                    span_ = {s->foundAt + base_, s->foundEnd + base_,
                             s->f.utf8 ? MatchForm::Utf8 : MatchForm::Cp932};
                    break;
                }
            }
        }
        return o;
    };
    // Windows left open at the end of the last block go on.
    for (auto& s : forms_) {
        if (s->window && Stream(*s, true, final) == Run::Match) {
            return stop(Outcome::Match);
        }
    }
    for (;;) {
        const bool atEnd = final || eof_ >= 0;
        if (!pastLimit_) {
            const Pos endNow = eof_ >= 0 ? eof_ : end_;
            const Pos last = std::min(atEnd ? endNow - 1 : end_ - reach_, limitBuf - 1);
            const FoldFilter filter{probeCount_, probes_.data(), lanes_.data()};
            while (next_ <= last && (eof_ < 0 || next_ < eof_)) {
                // The packed test where every probe's bytes are read, one by
                // one with bounds after that.
                const Pos fast = std::min(last, end_ - reach_);
                std::uint32_t mask = 0;
                Pos span = 1;
                Pos at = -1;
                if (next_ < back_) {
                    // No byte before the first ones: tested one by one.
                    for (Pos p = next_; p < back_ && p <= last && at < 0; ++p) {
                        bool any = d[p] == 0x1A;
                        for (int i = 0; i < probeCount_ && !any; ++i) {
                            any = ProbeAt(probes_[static_cast<std::size_t>(i)], d, p, end_);
                        }
                        at = any ? p : -1;
                    }
                    if (at < 0) {
                        next_ = std::min(back_, last + 1);
                        continue;
                    }
                    mask = 1;
                } else if (next_ <= fast) {
                    at = Find(d, next_, fast, filter, mask, span);
                }
                if (at < 0) {
                    span = 1;
                    mask = 1;
                    for (Pos p = std::max({next_, fast + 1, back_}); p <= last && at < 0; ++p) {
                        bool any = d[p] == 0x1A;
                        for (int i = 0; i < probeCount_ && !any; ++i) {
                            any = ProbeAt(probes_[static_cast<std::size_t>(i)], d, p, end_);
                        }
                        at = any ? p : -1;
                    }
                }
                if (at < 0) {
                    next_ = last + 1;
                    break;
                }
                bool stopped = false;
                for (; mask != 0; mask &= mask - 1) {
                    const Pos c = at + std::countr_zero(mask);
                    if (c < next_) {
                        continue;
                    }
                    if (c > last || (eof_ >= 0 && c >= eof_)) {
                        stopped = true;
                        break;
                    }
                    if (d[c] == 0x1A) {
                        eof_ = c;
                        eofIsMark_ = true;
                        next_ = c;
                        stopped = true;
                        break;
                    }
                    if (TestCandidate(c, atEnd)) {
                        return stop(Outcome::Match);
                    }
                    next_ = c + 1;
                }
                if (stopped) {
                    break;
                }
                next_ = std::max(next_, at + span);
            }
            const bool candidatesDone = next_ > last || (eof_ >= 0 && next_ >= eof_);
            if (candidatesDone && next_ >= limitBuf && (eof_ < 0 || eof_ >= limitBuf)) {
                // Every candidate below the limit is tested: a match that
                // starts below it may still go on past it.
                pastLimit_ = true;
                for (auto& s : forms_) {
                    const Pos r = RestartPoint(*s, limitBuf, s->f.fullBudget);
                    if (!s->live || r > s->pos) {
                        Restart(*s, r);
                    }
                    s->window = true;
                    s->anchorAt = limitBuf - 1;
                    if (Stream(*s, true, atEnd) == Run::Match) {
                        return stop(Outcome::Match);
                    }
                }
            }
            if (atEnd && !pastLimit_ && !candidatesDone) {
                continue; // a window found the end of the input: test up to it
            }
        }
        if (pastLimit_) {
            bool open = false;
            for (auto& s : forms_) {
                if (s->window) {
                    if (atEnd && Stream(*s, true, true) == Run::Match) {
                        return stop(Outcome::Match);
                    }
                    open = open || s->window;
                }
            }
            if (!open) {
                return stop(Outcome::None);
            }
            break;
        }
        if (atEnd) {
            for (auto& s : forms_) {
                if (s->window && Stream(*s, true, true) == Run::Match) {
                    return stop(Outcome::Match);
                }
            }
            return stop(eofIsMark_ && eof_ < limitBuf ? Outcome::End : Outcome::None);
        }
        // The end of the block: every form decoded up to it, so that the
        // windows of the next block meet their streams.
        bool ended = false;
        for (auto& s : forms_) {
            const Pos r = RestartPoint(*s, end_, s->f.fullBudget);
            if (!s->live || r > s->pos) {
                Restart(*s, r);
            }
            const Run run = Stream(*s, false, false);
            if (run == Run::Match) {
                return stop(Outcome::Match);
            }
            ended = ended || run == Run::Ended;
        }
        if (ended) {
            continue; // a 0x1A: the candidates up to it, then the answer
        }
        break;
    }
    // Bytes no stream or candidate needs any more are dropped.
    Pos keep = next_ - 1;
    for (auto& s : forms_) {
        if (s->live) {
            keep = std::min(keep, s->pos - 1);
        }
    }
    keep = std::max<Pos>(keep, 0);
    for (auto& s : forms_) {
        if (!s->f.utf8) {
            IsTrail(d, s->qsync, std::max(next_, keep + 1));
        }
        if (s->qrunKnown && !s->qdone && s->qpos < keep) {
            s->qrunKnown = false; // decoded again from the next candidate in it
        }
        Advance(d, s->cur, keep);
        Advance(d, s->qcur, keep);
    }
    if (keep > 0) {
        if (recorder_ != nullptr) {
            recorder_->Drop(base_, buf_.data(), static_cast<std::size_t>(keep));
        }
        std::memmove(buf_.data(), buf_.data() + keep, static_cast<std::size_t>(end_ - keep));
        end_ -= keep;
        next_ -= keep;
        base_ += keep;
        for (auto& s : forms_) {
            s->Shift(keep);
        }
    }
    return std::nullopt;
}

} // namespace mildas::search::detail
