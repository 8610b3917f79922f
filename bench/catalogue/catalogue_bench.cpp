// Loading and saving a full catalogue (10 folders of 500 records, about
// 2.2 MB) beside the floor of the same bytes read with one read() and written
// with write + fsync + rename. Run from a release build:
//   build/release/bench/catalogue/catalogue_bench

#include "catalogue/CatalogueFixture.h"
#include "catalogue/catalogue_file.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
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

void BM_Load(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        Catalogue c;
        benchmark::DoNotOptimize(LoadCatalogueFile(f.path, c));
        benchmark::DoNotOptimize(c.Folders.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void BM_RawRead(benchmark::State& state) {
    Fixture& f = Shared();
    std::string buffer(f.bytes.size() + 1, '\0');
    for (auto _ : state) {
        const int fd = ::open(f.path.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// The floor as a program start meets it: the bytes land in memory never
// touched before (a fresh mapping each time, as the heap gives at start-up).
void BM_RawReadFresh(benchmark::State& state) {
    Fixture& f = Shared();
    const std::size_t size = f.bytes.size() + 1;
    for (auto _ : state) {
        void* buffer =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const int fd = ::open(f.path.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(::read(fd, buffer, size));
        ::close(fd);
        ::munmap(buffer, size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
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
BENCHMARK(BM_RawReadFresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
