#pragma once
// Internals of the body search shared by its translation units: the byte
// helpers, the candidate filter (body_filter.cpp) and the stream scan
// (body_scan.cpp) that the file search (body_search.cpp) runs. The functions
// of the scan's inner loop stay inline here.

#include "search/body_search.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace mildas::search::detail {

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

// Stream positions: an outcome of the scan of a stream or of one part of it.
enum class Outcome : unsigned char {
    None,  // no match and no 0x1A among the candidate positions
    Match, // a match before any 0x1A
    End,   // a 0x1A before any match
};

// A position past every buffer: a run of non-ASCII bytes still open.
constexpr Pos kOpen = std::numeric_limits<Pos>::max() / 4;

// The candidate filter of one or two needles and of 0x1A, tested in one pass:
// a position passes when it holds 0x1A or when the probe bytes of a needle
// match there.
struct Filter {
    int count = 1;
    bool single[2] = {};
    Pos off1[2] = {}, off2[2] = {};
    Byte v1[2] = {}, v2[2] = {}, o1[2] = {}, o2[2] = {};

    bool probes(int i, const Byte* d, Pos p) const noexcept {
        return (d[p + off1[i]] | o1[i]) == v1[i] &&
               (single[i] || (d[p + off2[i]] | o2[i]) == v2[i]);
    }
};

// The first position p in [from, last] that passes the filter, or -1.
using FindFn = Pos (*)(const Byte* d, Pos from, Pos last, const Filter& f);

// The filter of the needles (one or two) and of 0x1A.
Filter MakeFilter(const std::vector<Needle>& needles) noexcept;

// The filter's search for f: the AVX2 one when the processor has it, else
// the scalar one.
FindFn ChooseFind(const Filter& f) noexcept;

// The scan of a stream whose candidate positions are [first, limit), in
// positions of the stream; the bytes before first are context only.
Outcome Scan(const ReadFn& read, const std::vector<Needle>& needles, std::size_t blockSize,
             Pos first, Pos limit);

// Bytes in memory (a mapped file) scanned in place. release, when set, is
// called with the bytes the scan has passed, in steps of at least
// releaseStep bytes, so that a mapping can give up its pages as it goes.
struct MemoryView {
    const Byte* data = nullptr;
    std::size_t size = 0;
    void (*release)(const Byte* from, std::size_t n, void* context) = nullptr;
    void* context = nullptr;
    std::size_t releaseStep = 0;
};

// Scan over view's bytes as a stream, looked at in blocks of blockSize:
// the same outcome as Scan over a read of the same bytes. Every automatic
// object on the way is trivially destructible, so a fault on the memory may
// leave the scan by siglongjmp.
Outcome ScanMemory(const MemoryView& view, const std::vector<Needle>& needles,
                   std::size_t blockSize, Pos first, Pos limit);

} // namespace mildas::search::detail
