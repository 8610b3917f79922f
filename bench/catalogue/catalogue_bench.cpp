// Loading and saving a full catalogue (10 folders of 500 records, about
// 2.2 MB) beside the floor of the same bytes: one read() into a buffer that
// is reused from run to run (so its pages are already mapped, as the
// catalogue's own memory is after the first load), and write + fsync +
// rename. The target for BM_Load is at most twice BM_RawRead; the ratio is
// printed as the counter "x_raw_read" of BM_Load. Run from a release build:
//   build/release/bench/catalogue/catalogue_bench

#include "catalogue/CatalogueFixture.h"
#include "catalogue/catalogue_file.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace mildas;

namespace {

struct Fixture {
    test::TempDir dir;
    std::string path = dir.file("MILDAS.DAT");
    Catalogue catalogue;
    std::string bytes;

    Fixture() {
        std::vector<std::string> names;
        for (int i = 0; i < MaxFolders; ++i) {
            names.push_back("folder" + std::to_string(i));
        }
        catalogue = test::MakeCatalogue(names, std::vector<int>(MaxFolders, MaxDocsPerFolder));
        bytes = SerializeCatalogue(catalogue, false);
        test::WriteBytes(path, bytes);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// One open + read + close of the whole file into the reused buffer.
void RawRead(const Fixture& f, std::string& buffer) {
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
    ::close(fd);
}

void BM_RawRead(benchmark::State& state) {
    Fixture& f = Shared();
    std::string buffer(f.bytes.size() + 1, '\0');
    for (auto _ : state) {
        RawRead(f, buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// The load of the whole file into a new catalogue. Beside each load one raw
// read is timed apart, so that the ratio compares runs made under the same
// load of a shared machine; freeing the catalogue is not part of loading.
void BM_Load(benchmark::State& state) {
    Fixture& f = Shared();
    std::string buffer(f.bytes.size() + 1, '\0');
    using Clock = std::chrono::steady_clock;
    Clock::duration load{}, raw{};
    std::optional<Catalogue> slot;
    for (auto _ : state) {
        const auto start = Clock::now();
        Catalogue& c = slot.emplace();
        benchmark::DoNotOptimize(LoadCatalogueFile(f.path, c));
        benchmark::DoNotOptimize(c.Folders.data());
        load += Clock::now() - start;
        state.PauseTiming();
        slot.reset();
        const auto rawStart = Clock::now();
        RawRead(f, buffer);
        raw += Clock::now() - rawStart;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
    const auto us = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["load_us"] = us(load);
    state.counters["raw_read_us"] = us(raw);
    state.counters["x_raw_read"] = us(load) / us(raw);
}

void BM_Save(benchmark::State& state) {
    Fixture& f = Shared();
    CatalogueFile file(f.path);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.Save(f.catalogue, false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void BM_RawWrite(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string temp = f.path + ".raw";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, f.bytes.data(), f.bytes.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), f.path.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

} // namespace

BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
