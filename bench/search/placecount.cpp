// The place counter over one 256 KiB block of Japanese text with a line
// break every ~40 bytes (and, for pages, a page mark every ~3000 bytes), as
// the search feeds it every block it scans: the counter against the plain
// loop over each byte that it replaced.

#include "search/snippet.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

using mildas::search::HitPlace;
using mildas::search::PlaceCounter;

// The byte loop the counter replaced, kept here as it was.
class ByteLoopCounter {
  public:
    // The unit is fixed for the life of the counter and picks which half of Feed runs, so breaks_
    // and lastCr_ serve lines, and the remaining state serves pages.
    explicit ByteLoopCounter(HitPlace::Unit unit) : unit_(unit) {}

    // All state is kept in members, so text may arrive in pieces: a CR that ends one call and an
    // LF that starts the next still make one line break.
    void Feed(std::string_view bytes) {
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (unit_ == HitPlace::Unit::None) {
                return;
            }
            if (unit_ == HitPlace::Unit::Line) {
                if (b == '\r') {
                    ++breaks_;
                } else if (b == '\n' && !lastCr_) {
                    ++breaks_;
                }
                // Updated for every byte, so only an LF directly after a CR is passed over:
                // "\r\n\n" counts the CR, skips the first LF and counts the second, which makes 2.
                lastCr_ = b == '\r';
                continue;
            }
            // A form feed is a mark only as the first byte of a line. In the middle of a line it
            // falls through and is treated like any other character.
            if (b == '\f' && atLineStart_) {
                ++marks_;
                sheet_.clear();
                name_ = Name::SkipBreak;
                atLineStart_ = false;
                continue;
            }
            if (b == '\r' || b == '\n') {
                atLineStart_ = true;
                // Only a name that has begun is ended by a break. In SkipBreak the break after the
                // mark leaves the state alone, so in "\f\r\nA\r\n" the CR LF is skipped, A starts
                // the name and the next CR closes it.
                if (name_ == Name::Reading) {
                    name_ = Name::No;
                }
                continue;
            }
            atLineStart_ = false;
            if (name_ == Name::SkipBreak) {
                name_ = Name::Reading;
            }
            // At most 256 bytes of a name are kept; the rest is read past until the line break, so
            // a long line cannot grow the string further.
            if (name_ == Name::Reading && sheet_.size() < 256) {
                sheet_ += ch;
            }
        }
    }

    int Count() const { return unit_ == HitPlace::Unit::Line ? breaks_ : marks_; }

  private:
    HitPlace::Unit unit_;
    int breaks_ = 0;
    bool lastCr_ = false;
    int marks_ = 0;
    // True from the start, so that a form feed as the very first byte of the text counts.
    bool atLineStart_ = true;
    enum class Name : unsigned char { No, SkipBreak, Reading } name_ = Name::No;
    std::string sheet_;
};

constexpr std::size_t kBlock = 256 * 1024;

// Code page 932 double-byte characters with a little ASCII, CR LF every 30 to
// 50 bytes, and with marks a form feed line every ~3000 bytes.
std::string Block(bool marks) {
    // A fixed seed makes every call with the same argument return the same bytes within one build,
    // so both counters are measured on identical text.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> lead(0x88, 0x9F), trail(0x40, 0xFC), line(30, 50),
        ascii(0, 9);
    std::string out;
    std::size_t nextMark = 0;
    while (out.size() < kBlock) {
        // Tested only between lines, which puts each mark at a line start, where Feed accepts it.
        // The first stands at offset 0, and later ones come at the first line start at least 3000
        // bytes on.
        if (marks && out.size() >= nextMark) {
            out += "\f\r\n";
            nextMark = out.size() + 3000;
        }
        // A double-byte character may pass this end by one byte, so a line holds 30 to 51 bytes
        // before its CR LF.
        const std::size_t end = out.size() + static_cast<std::size_t>(line(rng));
        while (out.size() < end) {
            if (ascii(rng) == 0) {
                out += static_cast<char>('0' + ascii(rng));
            } else {
                int t = trail(rng);
                // 0x7F is not a valid trail byte in code page 932, so it is moved to 0x80.
                t = t == 0x7F ? 0x80 : t;
                out += static_cast<char>(lead(rng));
                out += static_cast<char>(t);
            }
        }
        out += "\r\n";
    }
    // The last line usually overshoots; the cut gives exactly 262144 bytes and may split a
    // character or a CR LF.
    out.resize(kBlock);
    return out;
}

std::string LoadAverage() {
    double load[3] = {};
    // getloadavg returns how many samples it filled in, or -1, so anything under 3 means that part
    // of the array was not set.
    if (::getloadavg(load, 3) < 3) {
        return "unknown";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

HitPlace::Unit UnitOf(const benchmark::State& state) {
    return state.range(0) == 0 ? HitPlace::Unit::Line : HitPlace::Unit::Page;
}

// The block is built before the timed loop. The counter lives across iterations, so each pass goes
// on from the state the last one left, as with consecutive blocks of one text.
template <class Counter> void BM_Feed(benchmark::State& state) {
    const HitPlace::Unit unit = UnitOf(state);
    const std::string block = Block(unit != HitPlace::Unit::Line);
    Counter counter(unit);
    for (auto _ : state) {
        counter.Feed(block);
        // Makes the counter's state count as used, so the compiler cannot drop the feeding.
        benchmark::DoNotOptimize(counter);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block.size()));
    state.SetLabel(std::string(unit == HitPlace::Unit::Line ? "Line" : "Page") + ", load average " +
                   LoadAverage());
}

void BM_PlaceCounter(benchmark::State& state) {
    BM_Feed<PlaceCounter>(state);
}
void BM_ByteLoop(benchmark::State& state) {
    BM_Feed<ByteLoopCounter>(state);
}

// Argument 0 measures lines and argument 1 pages, as UnitOf maps them.
BENCHMARK(BM_PlaceCounter)->Arg(0)->Arg(1);
BENCHMARK(BM_ByteLoop)->Arg(0)->Arg(1);

// Both count the same, or the figures compare nothing.
bool SameCounts() {
    for (const HitPlace::Unit unit : {HitPlace::Unit::Line, HitPlace::Unit::Page}) {
        const std::string block = Block(unit != HitPlace::Unit::Line);
        PlaceCounter counter(unit);
        ByteLoopCounter loop(unit);
        counter.Feed(block);
        loop.Feed(block);
        // Lines are numbered from 1 and breaks counted from 0, hence the 1 added for lines; for
        // pages the number equals the marks seen.
        if (counter.Place().number != (unit == HitPlace::Unit::Line ? 1 : 0) + loop.Count()) {
            std::fprintf(stderr, "the counts differ\n");
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Runs before any benchmark, so a mismatch ends the program with status 1 and no figures.
    if (!SameCounts()) {
        return 1;
    }
    benchmark::AddCustomContext("load average", LoadAverage());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average after: %s\n", LoadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
