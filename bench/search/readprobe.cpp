// The probe behind the read sizes of the body search: the same scan over the
// same files on one thread, fed by read(2) in blocks of several sizes or by
// a memory map with several madvise choices. Modes run interleaved, one of
// each per round, and the medians are printed with the load average.
//
//   readprobe [-r ROUNDS] [-i] [-m WORD] NEEDLE_HEX FILE...
//     -i ignore case; -m only the modes whose name holds WORD

#include "search/body_scan.h"

#include "platform/fd_io.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <immintrin.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mildas::search;
using detail::Byte;

#ifndef MADV_POPULATE_READ
// For system headers that lack the name. The results of the madvise calls are not checked, so on a
// kernel that refuses this advice the pages simply fault in as the scan touches them.
#define MADV_POPULATE_READ 22
#endif

// Appends one byte for each pair of digits, so "EAA2" gives the two bytes EA and A2. An empty
// string or an odd number of digits returns false, and for an odd number the whole pairs before
// the last digit have already been appended.
bool FromHex(const char* hex, std::string& out) {
    const std::size_t n = std::strlen(hex);
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], 0};
        out += static_cast<char>(std::strtol(pair, nullptr, 16));
    }
    return n % 2 == 0 && n > 0;
}

int hits = 0; // kept so that no scan is optimised away

// Opening and closing each file is part of the timed work here, as mapping and unmapping are in
// ByMap, so the two ways are compared whole.
void ByRead(const std::vector<std::string>& files, const BodyPattern& p, std::size_t block) {
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        const detail::ReadFn read = [fd](char* buf, std::size_t n) -> long {
            return static_cast<long>(mildas::files::ReadSome(fd, buf, n));
        };
        hits += detail::ScanStream(read, p, block) ? 1 : 0;
        ::close(fd);
    }
}

// One way to map a file. The defaults give a plain private map with no advice, so each mode in
// main names only what it changes.
struct MapChoice {
    int advice = -1;          // madvise over the whole mapping, -1 for none
    int flags = 0;            // extra mmap flags
    bool shared = false;      // MAP_SHARED instead of MAP_PRIVATE
    std::size_t populate = 0; // MADV_POPULATE_READ this far ahead of the scan
    std::size_t release = 0;  // MADV_DONTNEED behind the scan in these steps
    std::size_t block = 256 * 1024;
};

// What Release needs to know between calls on one mapping. populated is the offset up to which
// pages have been asked for, and ahead is the length of the window, 0 when nothing is to be
// populated.
struct Ctx {
    const Byte* base;
    std::size_t size;
    std::size_t populated;
    std::size_t ahead;
};

// Callback given to the scan through MemoryView. It unmaps the pages of the range it is handed,
// then moves the populated window forward. MADV_DONTNEED only drops them from this mapping; a
// later touch would fault the file's bytes in again.
void Release(const Byte* from, std::size_t n, void* context) {
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* c = static_cast<Ctx*>(context);
    // Both ends are rounded down to a page, so a page the range only partly covers at its end
    // stays mapped. With 4096-byte pages, 10000 bytes from the base release 0 to 8192, and a next
    // range starting at 10000 begins again at 8192 and takes the page left over.
    const auto lo = reinterpret_cast<std::uintptr_t>(from) & ~static_cast<std::uintptr_t>(page - 1);
    const auto hi =
        (reinterpret_cast<std::uintptr_t>(from) + n) & ~static_cast<std::uintptr_t>(page - 1);
    // A range that ends in the page it starts in covers no whole page and releases nothing.
    if (hi > lo) {
        ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
    }
    if (c->ahead > 0) {
        const std::size_t at = static_cast<std::size_t>(from + n - c->base);
        // With a 4 MiB window and a range ending at 2 MiB, want is 6 MiB; 4 MiB are populated
        // already, so only 4 to 6 MiB are asked for. Near the end of the file the window is cut to
        // its size.
        const std::size_t want = std::min(c->size, at + c->ahead);
        if (want > c->populated) {
            ::madvise(const_cast<Byte*>(c->base) + c->populated, want - c->populated,
                      MADV_POPULATE_READ);
            // The next madvise starts at this offset and needs a page-aligned address, so ranges
            // must end on page boundaries until the end of the file is reached.
            c->populated = want;
        }
    }
}

// Maps, scans and unmaps one file after another, so the cost of page faults and of tearing down
// the mapping falls inside the measured time.
void ByMap(const std::vector<std::string>& files, const BodyPattern& p, const MapChoice& c) {
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        const auto size = static_cast<std::size_t>(st.st_size);
        // A length of 0 is refused by mmap, so an empty file among the arguments ends the probe
        // with an error. The descriptor can be closed right after, since the mapping keeps its own
        // hold on the file.
        void* m = ::mmap(nullptr, size, PROT_READ, (c.shared ? MAP_SHARED : MAP_PRIVATE) | c.flags,
                         fd, 0);
        ::close(fd);
        if (m == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        // -1 stands for no advice because 0 is itself a valid one, MADV_NORMAL.
        if (c.advice >= 0) {
            ::madvise(m, size, c.advice);
        }
        Ctx ctx{static_cast<const Byte*>(m), size, 0, c.populate};
        // The first window is populated before the scan starts; from then on Release keeps it
        // ahead.
        if (c.populate > 0) {
            ctx.populated = std::min(size, c.populate);
            ::madvise(m, ctx.populated, MADV_POPULATE_READ);
        }
        detail::MemoryView view;
        view.data = static_cast<const Byte*>(m);
        view.size = size;
        // Populating needs the callback too, as it is the only place where the window moves. The
        // populate modes therefore also drop the pages behind the scan.
        if (c.release > 0 || c.populate > 0) {
            view.release = Release;
            view.context = &ctx;
            // Without a release size the step is half the window, so a 4 MiB window is topped up
            // in steps of 2 MiB, before the scan has used it up.
            view.releaseStep = c.release > 0 ? c.release : c.populate / 2;
        }
        hits += detail::ScanMemory(view, p.needles(), c.block, 0, detail::kOpen) ==
                        detail::Outcome::Match
                    ? 1
                    : 0;
        ::munmap(m, size);
    }
}

// MAP_POPULATE faults the pages in during mmap itself. The mappings are never unmapped; the
// callers hold them in statics until the program ends.
std::vector<std::pair<void*, std::size_t>> Mapped(const std::vector<std::string>& files) {
    std::vector<std::pair<void*, std::size_t>> maps;
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        const auto size = static_cast<std::size_t>(st.st_size);
        maps.emplace_back(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0),
                          size);
        ::close(fd);
    }
    return maps;
}

// The floor of one pass over the mapped bytes: every byte loaded, nothing
// compared.
__attribute__((target("avx2"))) void LoadMapped(const std::vector<std::string>& files) {
    // Filled by the first call, which is the warm-up run in main, so timed passes find the pages
    // mapped. Later calls use the same maps whatever files they are given.
    static const auto maps = Mapped(files);
    __m256i acc = _mm256_setzero_si256();
    for (const auto& [m, size] : maps) {
        const Byte* d = static_cast<const Byte*>(m);
        // Takes 64 bytes a step in two loads; a tail shorter than that is left out.
        for (std::size_t k = 0; k + 64 <= size; k += 64) {
            acc = _mm256_or_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + k)));
            acc = _mm256_or_si256(acc,
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + k + 32)));
        }
    }
    // Making hits depend on the combined value keeps the compiler from removing the loads.
    hits += _mm256_movemask_epi8(acc) == 12345 ? 1 : 0;
}

// Compared with the "map" mode, which uses the same block size, the difference is the cost of
// mapping and faulting. No release callback is set, so the pages stay mapped between rounds.
void ScanMapped(const std::vector<std::string>& files, const BodyPattern& p) {
    static const auto maps = Mapped(files);
    for (const auto& [m, size] : maps) {
        detail::MemoryView view;
        view.data = static_cast<const Byte*>(m);
        view.size = size;
        hits += detail::ScanMemory(view, p.needles(), 256 * 1024, 0, detail::kOpen) ==
                        detail::Outcome::Match
                    ? 1
                    : 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    bool matchCase = true;
    std::string only;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-i") == 0) {
            matchCase = false;
        } else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            only = argv[++i];
        }
    }
    std::string needle;
    if (argc - i < 2 || !FromHex(argv[i], needle)) {
        std::fputs("usage: readprobe [-r ROUNDS] [-i] [-m WORD] NEEDLE_HEX FILE...\n", stderr);
        return 2;
    }
    const std::vector<std::string> files(argv + i + 1, argv + argc);
    const BodyPattern pattern(needle, matchCase);
    constexpr std::size_t K = 1024;

    struct Mode {
        std::string name;
        std::function<void()> run;
        std::vector<double> ms;
    };
    std::vector<Mode> modes;
    // The size is captured by value, because the loop variable is gone when the mode runs; files
    // and pattern are captured by reference and live until main returns.
    for (const std::size_t b : {16 * K, 32 * K, 64 * K, 128 * K, 256 * K, 1024 * K}) {
        modes.push_back(
            {"read " + std::to_string(b / K) + " KiB", [&, b] { ByRead(files, pattern, b); }, {}});
    }
    // The choice is copied into the closure for the same reason: the parameter ends with this
    // call.
    auto map = [&](const std::string& name, MapChoice c) {
        modes.push_back({name, [&, c] { ByMap(files, pattern, c); }, {}});
    };
    map("map", {});
    map("map shared", {.shared = true});
    map("map shared release 8 MiB", {.shared = true, .release = 8 * K * K});
    map("map block 64 KiB", {.block = 64 * K});
    map("map block 1 MiB", {.block = 1024 * K});
    map("map SEQUENTIAL", {.advice = MADV_SEQUENTIAL});
    map("map WILLNEED", {.advice = MADV_WILLNEED});
    map("map HUGEPAGE", {.advice = MADV_HUGEPAGE});
    map("map POPULATE", {.flags = MAP_POPULATE});
    map("map populate 4 MiB ahead", {.populate = 4 * K * K});
    map("map populate 1 MiB ahead", {.populate = 1 * K * K});
    map("map populate 16 MiB ahead", {.populate = 16 * K * K});
    map("map populate 64 MiB ahead", {.populate = 64 * K * K});
    map("map release 8 MiB", {.release = 8 * K * K});
    map("map release 32 MiB", {.release = 32 * K * K});
    map("map SEQ + release 8 MiB", {.advice = MADV_SEQUENTIAL, .release = 8 * K * K});
    // The scan alone: the files mapped and their pages faulted in before the
    // timed scan.
    modes.push_back({"scan of mapped pages", [&] { ScanMapped(files, pattern); }, {}});
    modes.push_back({"loads of mapped pages", [&] { LoadMapped(files); }, {}});
    // Must come before order is built, since that holds indices into modes.
    if (!only.empty()) {
        std::erase_if(modes, [&](const Mode& m) { return m.name.find(only) == std::string::npos; });
    }

    // A fixed seed repeats the same sequence of orders on every run with the same modes.
    std::mt19937 rng(7);
    std::vector<std::size_t> order(modes.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    // Brings the files into the page cache and fills the static maps of the two mapped modes, so
    // that no timed round pays for either.
    for (Mode& m : modes) {
        m.run(); // warm-up
    }
    for (int r = 0; r < rounds; ++r) {
        // A new order each round spreads drifts in machine load, and the effect of whichever mode
        // ran before, over all modes.
        std::shuffle(order.begin(), order.end(), rng);
        for (const std::size_t k : order) {
            const auto t0 = std::chrono::steady_clock::now();
            modes[k].run();
            const auto t1 = std::chrono::steady_clock::now();
            modes[k].ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("%zu files, %d rounds, load average %.2f %.2f %.2f, nproc %ld\n", files.size(),
                rounds, load[0], load[1], load[2], ::sysconf(_SC_NPROCESSORS_ONLN));
    // The median is the element at half the count: with 7 rounds index 3, the fourth fastest, and
    // with 8 rounds index 4, the upper of the middle two. At least one round must have run.
    for (Mode& m : modes) {
        std::sort(m.ms.begin(), m.ms.end());
        std::printf("  %-28s median %8.1f ms  min %8.1f  max %8.1f\n", m.name.c_str(),
                    m.ms[m.ms.size() / 2], m.ms.front(), m.ms.back());
    }
    // Reading hits at the end makes the sums of all scans count as used.
    return hits < 0 ? 1 : 0;
}
