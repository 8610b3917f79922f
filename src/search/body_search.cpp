#include "search/body_search.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MILDAS_SEARCH_X86 1
#endif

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

using Byte = unsigned char;
using Pos = std::ptrdiff_t;

constexpr bool IsUpper(Byte b) noexcept {
    return b >= 'A' && b <= 'Z';
}
constexpr bool IsLetter(Byte b) noexcept {
    return IsUpper(static_cast<Byte>(b & ~0x20));
}
constexpr Byte LowerAscii(Byte b) noexcept {
    return IsUpper(b) ? static_cast<Byte>(b | 0x20) : b;
}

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

// Whether position p is the trail byte of a double-byte character. sync is a
// position known to start a character, at or before p; p is a trail byte
// exactly when the run of lead bytes between sync (or the last non-lead byte)
// and p has odd length. CR and LF are no lead bytes, so the run never crosses
// a line end. sync moves up to the character start at or just before p, which
// bounds the backward scans to one pass over the data.
bool IsTrail(const Byte* d, Pos& sync, Pos p) noexcept {
    Pos j = p;
    while (j > sync && text::IsLeadByte(d[j - 1])) {
        --j;
    }
    const bool trail = ((p - j) & 1) != 0;
    sync = trail ? p - 1 : p;
    return trail;
}

// The two probe bytes of a needle with their offsets and or-masks.
struct Probe {
    Pos off1, off2;
    Byte v1, v2, o1, o2;
};

// The first candidate position p in [from, last] whose probe bytes match, or -1.
using FindFn = Pos (*)(const Byte* d, Pos from, Pos last, const Probe& pr);

Pos FindScalar(const Byte* d, Pos from, Pos last, const Probe& pr) {
    for (Pos p = from; p <= last; ++p) {
        if ((d[p + pr.off1] | pr.o1) == pr.v1 && (d[p + pr.off2] | pr.o2) == pr.v2) {
            return p;
        }
    }
    return -1;
}

#ifdef MILDAS_SEARCH_X86

Pos FindSse2(const Byte* d, Pos from, Pos last, const Probe& pr) {
    const __m128i v1 = _mm_set1_epi8(static_cast<char>(pr.v1));
    const __m128i v2 = _mm_set1_epi8(static_cast<char>(pr.v2));
    const __m128i o1 = _mm_set1_epi8(static_cast<char>(pr.o1));
    const __m128i o2 = _mm_set1_epi8(static_cast<char>(pr.o2));
    Pos p = from;
    for (; p + 15 <= last; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + pr.off1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + pr.off2));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, o1), v1),
                                         _mm_cmpeq_epi8(_mm_or_si128(b, o2), v2));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
    }
    return FindScalar(d, p, last, pr);
}

__attribute__((target("avx2"))) Pos FindAvx2(const Byte* d, Pos from, Pos last, const Probe& pr) {
    const __m256i v1 = _mm256_set1_epi8(static_cast<char>(pr.v1));
    const __m256i v2 = _mm256_set1_epi8(static_cast<char>(pr.v2));
    const __m256i o1 = _mm256_set1_epi8(static_cast<char>(pr.o1));
    const __m256i o2 = _mm256_set1_epi8(static_cast<char>(pr.o2));
    Pos p = from;
    // Two vectors per round: one test of the combined mask per 64 positions.
    for (; p + 63 <= last; p += 64) {
        const Byte* q1 = d + p + pr.off1;
        const Byte* q2 = d + p + pr.off2;
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q1));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q2));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q1 + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q2 + 32));
        const __m256i eq0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a0, o1), v1),
                                             _mm256_cmpeq_epi8(_mm256_or_si256(b0, o2), v2));
        const __m256i eq1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a1, o1), v1),
                                             _mm256_cmpeq_epi8(_mm256_or_si256(b1, o2), v2));
        if (!_mm256_testz_si256(_mm256_or_si256(eq0, eq1), _mm256_or_si256(eq0, eq1))) {
            const unsigned m0 = static_cast<unsigned>(_mm256_movemask_epi8(eq0));
            if (m0 != 0) {
                return p + __builtin_ctz(m0);
            }
            const unsigned m1 = static_cast<unsigned>(_mm256_movemask_epi8(eq1));
            return p + 32 + __builtin_ctz(m1);
        }
    }
    for (; p + 31 <= last; p += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p + pr.off1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p + pr.off2));
        const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, o1), v1),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(b, o2), v2));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(eq));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
    }
    return FindSse2(d, p, last, pr);
}

FindFn ChooseFind() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? FindAvx2 : FindSse2;
}

#else

FindFn ChooseFind() noexcept {
    return FindScalar;
}

#endif

FindFn Find() noexcept {
    static const FindFn fn = ChooseFind();
    return fn;
}

// Position 0 of the buffer is the start of the stream whenever a candidate
// can sit there (otherwise the byte before the first candidate is kept).
bool PrecededByCr(const Byte* d, Pos p) noexcept {
    return p > 0 && d[p - 1] == '\r';
}

// For the UTF-8 form: no lead byte just before the match and no continuation
// byte just after it (the byte after is tested once it has been read).
bool OnUtf8Boundaries(const Needle& n, const Byte* d, Pos p, Pos end) noexcept {
    if (!n.utf8) {
        return true;
    }
    const Pos after = p + static_cast<Pos>(n.bytes.size());
    return !(p > 0 && d[p - 1] >= 0xC0) && !(after < end && (d[after] & 0xC0) == 0x80);
}

// Full test of a candidate position.
bool Verify(const Needle& n, const Byte* d, Pos p, Pos end, Pos& sync) {
    const Byte* nb = reinterpret_cast<const Byte*>(n.bytes.data());
    const std::size_t m = n.bytes.size();
    switch (n.fold) {
    case Fold::None:
        if (std::memcmp(d + p, nb, m) != 0) {
            return false;
        }
        break;
    case Fold::Ascii:
        for (std::size_t i = 0; i < m; ++i) {
            if (LowerAscii(d[p + i]) != nb[i]) {
                return false;
            }
        }
        break;
    case Fold::Cp932: {
        bool trail = IsTrail(d, sync, p);
        for (std::size_t i = 0; i < m; ++i) {
            const Byte b = d[p + i];
            if ((trail ? b : LowerAscii(b)) != nb[i]) {
                return false;
            }
            trail = !trail && text::IsLeadByte(b);
        }
        break;
    }
    }
    return !(n.lfFirst() && PrecededByCr(d, p)) && OnUtf8Boundaries(n, d, p, end);
}

// The bounded fallback: a KMP scan over the folded bytes for matches starting
// in [from, last]. Linear whatever the input.
bool ScanPlain(const Needle& n, const Byte* d, Pos from, Pos last, Pos end, Pos& sync) {
    const Byte* nb = reinterpret_cast<const Byte*>(n.bytes.data());
    const std::size_t m = n.bytes.size();
    const Pos next = last + 1;
    const Pos stop = last + static_cast<Pos>(m);
    bool trail = n.fold == Fold::Cp932 && IsTrail(d, sync, from);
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
                    sync = i;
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
            const Pos start = i - static_cast<Pos>(m) + 1;
            if (!(n.lfFirst() && PrecededByCr(d, start)) && OnUtf8Boundaries(n, d, start, end)) {
                return true;
            }
            k = n.border[k - 1];
        }
    }
    return false;
}

// Scan state of one needle over the stream, in buffer positions.
struct ScanState {
    Pos next = 0; // first candidate position not yet tested
    Pos sync = 0; // a known character start, at most next (Fold::Cp932 only)
};

// Verification work allowed before a region falls back to the plain scan:
// an allowance of 1/64 of the block plus two compared bytes per byte scanned.
constexpr Pos kAllowanceShare = 64;

// Tests every candidate position that now has m bytes in the buffer (m + 1
// for the UTF-8 form, which looks at the byte after, until the input ends).
bool ScanRegion(const Needle& n, const Byte* d, Pos end, ScanState& st, Pos allowance, bool final) {
    const Pos m = static_cast<Pos>(n.bytes.size());
    const Pos last = end - m - (n.utf8 && !final ? 1 : 0);
    bool found = false;
    if (last >= st.next) {
        const Probe pr{static_cast<Pos>(n.probe1),
                       static_cast<Pos>(n.probe2),
                       static_cast<Byte>(static_cast<Byte>(n.bytes[n.probe1]) | n.or1),
                       static_cast<Byte>(static_cast<Byte>(n.bytes[n.probe2]) | n.or2),
                       n.or1,
                       n.or2};
        const FindFn find = Find();
        const Pos from = st.next;
        Pos p = from;
        Pos work = 0;
        while (p <= last) {
            const Pos c = find(d, p, last, pr);
            if (c < 0) {
                break;
            }
            if (Verify(n, d, c, end, st.sync)) {
                found = true;
                break;
            }
            p = c + 1;
            work += m;
            if (work > allowance + 2 * (p - from)) {
                found = ScanPlain(n, d, p, last, end, st.sync);
                break;
            }
        }
        st.next = last + 1;
    }
    if (!found && n.fold == Fold::Cp932) {
        IsTrail(d, st.sync, st.next);
    }
    return found;
}

// The last candidates of the UTF-8 form, which have no byte after them.
bool FinishStream(const std::vector<Needle>& needles, const Byte* d, Pos end,
                  std::array<ScanState, 2>& states, Pos allowance) {
    for (std::size_t i = 0; i < needles.size(); ++i) {
        if (needles[i].utf8 && ScanRegion(needles[i], d, end, states[i], allowance, true)) {
            return true;
        }
    }
    return false;
}

} // namespace

Needle::Needle(std::string folded, Fold how, bool utf8Form)
    : bytes(std::move(folded)), fold(how), utf8(utf8Form) {
    const std::size_t m = bytes.size();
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

bool ScanStream(const ReadFn& read, const BodyPattern& pattern, std::size_t blockSize) {
    const std::vector<Needle>& needles = pattern.needles();
    if (needles.empty()) {
        return false;
    }
    blockSize = std::max<std::size_t>(blockSize, 1);
    std::size_t maxM = 0;
    for (const Needle& n : needles) {
        maxM = std::max(maxM, n.bytes.size());
    }
    // One buffer per thread, reused from file to file: the bytes carried over
    // from the previous block (at most maxM + 1) followed by the new block.
    thread_local std::vector<Byte> buffer;
    if (buffer.size() < maxM + 1 + blockSize) {
        buffer.resize(maxM + 1 + blockSize);
    }
    Byte* d = buffer.data();

    const Pos allowance = static_cast<Pos>(blockSize) / kAllowanceShare;
    std::array<ScanState, 2> states{};
    Pos end = 0;
    for (;;) {
        const long got = read(reinterpret_cast<char*>(d + end), blockSize);
        if (got <= 0) {
            // End of file or read error: what was read before still counts.
            return FinishStream(needles, d, end, states, allowance);
        }
        Pos size = got;
        bool stop = false;
        if (const void* eof = std::memchr(d + end, 0x1A, static_cast<std::size_t>(got))) {
            size = static_cast<const Byte*>(eof) - (d + end);
            stop = true;
        }
        end += size;
        for (std::size_t i = 0; i < needles.size(); ++i) {
            if (ScanRegion(needles[i], d, end, states[i], allowance, false)) {
                return true;
            }
        }
        if (stop) {
            return FinishStream(needles, d, end, states, allowance);
        }
        // Keep what later candidates still need: from the byte before the
        // first untested position (for the CR test and the character sync).
        Pos keep = end;
        for (std::size_t i = 0; i < needles.size(); ++i) {
            keep = std::min(keep, states[i].next - 1);
        }
        if (keep > 0) {
            std::memmove(d, d + keep, static_cast<std::size_t>(end - keep));
            end -= keep;
            for (ScanState& st : states) {
                st.next -= keep;
                st.sync -= keep;
            }
        }
    }
}

} // namespace detail

BodyPattern::BodyPattern(std::string_view cp932Pattern, bool matchCase) {
    if (cp932Pattern.empty()) {
        return;
    }
    // A needle with a CR or 0x1A can never lie inside one line.
    auto add = [&](std::string bytes, detail::Fold fold, bool utf8) {
        if (bytes.find_first_of(std::string_view("\r\x1A", 2)) == std::string::npos) {
            needles_.emplace_back(std::move(bytes), fold, utf8);
        }
    };
    add(matchCase ? std::string(cp932Pattern) : text::Lower(cp932Pattern),
        matchCase ? detail::Fold::None : detail::Fold::Cp932, false);

    // The UTF-8 form, when the text is valid code page 932 and not plain ASCII.
    std::string utf8 = text::ToUtf8(cp932Pattern);
    if (utf8 != cp932Pattern && utf8.find("\xEF\xBF\xBD") == std::string::npos) {
        if (!matchCase) {
            for (char& c : utf8) {
                c = static_cast<char>(detail::LowerAscii(static_cast<unsigned char>(c)));
            }
        }
        add(std::move(utf8), matchCase ? detail::Fold::None : detail::Fold::Ascii, true);
    }
}

namespace {

class UniqueFd final {
  public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

} // namespace

// The UTF-8 form alone: a KMP scan of the stream, restarted at each line end,
// with the UTF-8 boundary rule at both ends of a match. An ASCII-only text has
// no separate UTF-8 form; its one form is then used with the ASCII case rule.
static bool ScanUtf8Only(const detail::ReadFn& read, const BodyPattern& pattern) {
    const detail::Needle* needle = nullptr;
    for (const detail::Needle& n : pattern.needles()) {
        if (n.utf8) {
            needle = &n;
        }
    }
    if (needle == nullptr) {
        const detail::Needle& n = pattern.needles().front();
        if (std::any_of(n.bytes.begin(), n.bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            return false; // not code page 932 text, so no UTF-8 form
        }
        needle = &n;
    }
    const std::string& nb = needle->bytes;
    const bool fold = needle->fold != detail::Fold::None;
    const std::size_t m = nb.size();
    std::vector<char> buf(detail::kBlockSize);
    std::size_t k = 0;                      // bytes of the needle matched
    unsigned char prev = 0;                 // the byte read last
    bool pending = false;                   // a full match waits for the byte after it
    bool pendingOk = false;                 // ... and its start was on a boundary
    std::vector<unsigned char> ring(m + 1); // the last m + 1 bytes of the line
    std::size_t count = 0;                  // bytes of the line so far
    for (;;) {
        const long got = read(buf.data(), buf.size());
        if (got <= 0) {
            return pending && pendingOk;
        }
        for (long i = 0; i < got; ++i) {
            const unsigned char b = static_cast<unsigned char>(buf[static_cast<std::size_t>(i)]);
            if (b == 0x1A) {
                return pending && pendingOk;
            }
            if (pending) {
                if (pendingOk && (b & 0xC0) != 0x80) {
                    return true;
                }
                pending = false;
            }
            if (b == '\r') {
                k = 0;
                count = 0;
                prev = b;
                continue;
            }
            if (b == '\n' && prev == '\r') {
                prev = b;
                continue; // part of the line end
            }
            prev = b;
            const char f = static_cast<char>(fold && b >= 'A' && b <= 'Z' ? b | 0x20 : b);
            while (k > 0 && nb[k] != f) {
                k = needle->border[k - 1];
            }
            if (nb[k] == f) {
                ++k;
            }
            ring[count % (m + 1)] = b;
            ++count;
            if (k == m) {
                // The byte before the match start, if the line has one.
                const unsigned char before = count > m ? ring[(count - m - 1) % (m + 1)] : 0;
                pending = true;
                pendingOk = before < 0xC0;
                k = needle->border[k - 1];
            }
        }
    }
}

bool SearchBodyFile(const std::string& nativePath, const BodyPattern& pattern, Forms forms) {
    if (!pattern.CanMatch()) {
        return false;
    }
    const UniqueFd fd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        return false;
    }
    const detail::ReadFn read = [&fd](char* buf, std::size_t n) -> long {
        for (;;) {
            const ssize_t r = ::read(fd.get(), buf, n);
            if (r >= 0 || errno != EINTR) {
                return static_cast<long>(r);
            }
        }
    };
    if (forms == Forms::Utf8Only) {
        return ScanUtf8Only(read, pattern);
    }
    return detail::ScanStream(read, pattern, detail::kBlockSize);
}

bool SearchBody(std::string_view cp932Path, std::string_view pattern, bool matchCase) {
    return SearchBodyFile(text::ToUtf8(cp932Path), BodyPattern(pattern, matchCase));
}

std::vector<bool> SearchBodyFiles(const std::vector<std::string>& nativePaths,
                                  const BodyPattern& pattern, unsigned threads,
                                  const Progress& progress, const FileTest& alsoTest) {
    auto test = [&](const std::string& path) {
        return SearchBodyFile(path, pattern) || (alsoTest && alsoTest(path, pattern));
    };
    const int total = static_cast<int>(nativePaths.size());
    std::vector<char> hit(nativePaths.size(), 0);
    if (threads == 0) {
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    }
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max(total, 1)));

    if (threads <= 1 || !pattern.CanMatch()) {
        for (int i = 0; i < total; ++i) {
            hit[i] = pattern.CanMatch() && test(nativePaths[i]);
            if (progress) {
                progress(i + 1, total);
            }
        }
    } else {
        std::atomic<int> nextIndex{0};
        std::mutex mutex;
        std::condition_variable doneChanged;
        int done = 0;
        std::exception_ptr failure;
        {
            std::vector<std::jthread> workers;
            workers.reserve(threads);
            for (unsigned t = 0; t < threads; ++t) {
                workers.emplace_back([&] {
                    for (;;) {
                        const int i = nextIndex.fetch_add(1);
                        if (i >= total) {
                            return;
                        }
                        bool found = false;
                        try {
                            found = test(nativePaths[i]);
                        } catch (...) {
                            const std::lock_guard lock(mutex);
                            if (!failure) {
                                failure = std::current_exception();
                            }
                        }
                        hit[i] = found;
                        {
                            const std::lock_guard lock(mutex);
                            ++done;
                        }
                        doneChanged.notify_one();
                    }
                });
            }
            // The caller's thread waits and reports progress, so that the
            // callback never runs on a worker.
            std::unique_lock lock(mutex);
            int reported = -1;
            while (done < total) {
                doneChanged.wait_for(lock, std::chrono::milliseconds(50));
                if (progress && done != reported && done < total) {
                    reported = done;
                    lock.unlock();
                    progress(reported, total);
                    lock.lock();
                }
            }
        } // workers joined here
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (progress) {
            progress(total, total);
        }
    }
    return std::vector<bool>(hit.begin(), hit.end());
}

} // namespace mildas::search
