// The candidate filter of the body scan: a packed test of the probe bytes of
// every needle and of 0x1A, with AVX2 where the processor has it. The AVX2
// functions carry their own target attribute, so the file builds without
// -mavx2 and the choice is made at run time.

#include "search/body_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MILDAS_SEARCH_X86 1
#endif

namespace mildas::search::detail {
namespace {

Pos FindScalar(const Byte* d, Pos from, Pos last, const Filter& f) {
    for (Pos p = from; p <= last; ++p) {
        if (d[p] == 0x1A || f.probes(0, d, p) || (f.count > 1 && f.probes(1, d, p))) {
            return p;
        }
    }
    return -1;
}

#ifdef MILDAS_SEARCH_X86

// The filter's bytes spread over vectors.
struct FilterAvx2 {
    __m256i eof, v1[2], o1[2], v2[2], o2[2];
};

// Or-ing the letter bit in, when the needle folds letters at all.
template <bool Folds>
__attribute__((target("avx2"), always_inline)) inline __m256i FoldAvx2(__m256i x, __m256i o) {
    if constexpr (Folds) {
        return _mm256_or_si256(x, o);
    } else {
        return x;
    }
}

// One needle's probe test of the 32 positions from q.
template <bool Single, bool Folds>
__attribute__((target("avx2"), always_inline)) inline __m256i
ProbeAvx2(const Byte* q, const Filter& f, const FilterAvx2& v, int i) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + f.off1[i]));
    __m256i eq = _mm256_cmpeq_epi8(FoldAvx2<Folds>(a, v.o1[i]), v.v1[i]);
    if constexpr (!Single) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + f.off2[i]));
        eq = _mm256_and_si256(eq, _mm256_cmpeq_epi8(FoldAvx2<Folds>(b, v.o2[i]), v.v2[i]));
    }
    return eq;
}

// The positions of the 32 from q that pass the filter.
template <bool Two, bool Single0, bool Single1, bool Folds>
__attribute__((target("avx2"), always_inline)) inline __m256i
HitsAvx2(const Byte* q, const Filter& f, const FilterAvx2& v) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i h = _mm256_or_si256(_mm256_cmpeq_epi8(x, v.eof), ProbeAvx2<Single0, Folds>(q, f, v, 0));
    if constexpr (Two) {
        h = _mm256_or_si256(h, ProbeAvx2<Single1, Folds>(q, f, v, 1));
    }
    return h;
}

template <bool Two, bool Single0, bool Single1, bool Folds>
__attribute__((target("avx2"))) Pos FindAvx2(const Byte* d, Pos from, Pos last, const Filter& f) {
    FilterAvx2 v;
    v.eof = _mm256_set1_epi8(0x1A);
    for (int i = 0; i < 2; ++i) {
        v.v1[i] = _mm256_set1_epi8(static_cast<char>(f.v1[i]));
        v.o1[i] = _mm256_set1_epi8(static_cast<char>(f.o1[i]));
        v.v2[i] = _mm256_set1_epi8(static_cast<char>(f.v2[i]));
        v.o2[i] = _mm256_set1_epi8(static_cast<char>(f.o2[i]));
    }
    Pos p = from;
    // Two vectors per round: one test of the combined mask per 64 positions.
    for (; p + 63 <= last; p += 64) {
        const __m256i h0 = HitsAvx2<Two, Single0, Single1, Folds>(d + p, f, v);
        const __m256i h1 = HitsAvx2<Two, Single0, Single1, Folds>(d + p + 32, f, v);
        const __m256i any = _mm256_or_si256(h0, h1);
        if (!_mm256_testz_si256(any, any)) {
            const unsigned m0 = static_cast<unsigned>(_mm256_movemask_epi8(h0));
            if (m0 != 0) {
                return p + __builtin_ctz(m0);
            }
            return p + 32 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(h1)));
        }
    }
    for (; p + 31 <= last; p += 32) {
        const unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(HitsAvx2<Two, Single0, Single1, Folds>(d + p, f, v)));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
    }
    return FindScalar(d, p, last, f);
}

template <bool Folds> FindFn ChooseAvx2(const Filter& f) noexcept {
    if (f.count == 1) {
        return f.single[0] ? FindAvx2<false, true, false, Folds>
                           : FindAvx2<false, false, false, Folds>;
    }
    if (f.single[0]) {
        return f.single[1] ? FindAvx2<true, true, true, Folds> : FindAvx2<true, true, false, Folds>;
    }
    return f.single[1] ? FindAvx2<true, false, true, Folds> : FindAvx2<true, false, false, Folds>;
}

#endif

} // namespace

#ifdef MILDAS_SEARCH_X86

FindFn ChooseFind(const Filter& f) noexcept {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (!avx2) {
        return FindScalar;
    }
    const bool folds = (f.o1[0] | f.o2[0] | f.o1[1] | f.o2[1]) != 0;
    return folds ? ChooseAvx2<true>(f) : ChooseAvx2<false>(f);
}

#else

FindFn ChooseFind(const Filter&) noexcept {
    return FindScalar;
}

#endif

Filter MakeFilter(const std::vector<Needle>& needles) noexcept {
    Filter f;
    f.count = static_cast<int>(needles.size());
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const Needle& n = needles[i];
        f.single[i] = n.singleProbe();
        f.off1[i] = static_cast<Pos>(n.probe1);
        f.off2[i] = static_cast<Pos>(n.probe2);
        f.o1[i] = n.or1;
        f.o2[i] = n.or2;
        f.v1[i] = static_cast<Byte>(static_cast<Byte>(n.bytes[n.probe1]) | n.or1);
        f.v2[i] = static_cast<Byte>(static_cast<Byte>(n.bytes[n.probe2]) | n.or2);
    }
    return f;
}

} // namespace mildas::search::detail
