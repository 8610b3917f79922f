// The first search after the background pass against a repeated one: the
// documents under DIR (e.g. makecorpus DIR 200 0: 200 PDFs and 200 office
// documents) get their text cached by the background queue (the program's
// options, default workers), then a new extractor on that cache, as a new
// run of the program has, searches them once (the first search) and REPEAT
// times more (repeated searches; median). Beside it the first search on an
// empty cache, which the background pass saves. Times in milliseconds, the
// ratio first/repeated, the load average.
//
//   first_search HELPER DIR [PATTERN=売上報告] [REPEAT=5]

#include "platform/text.h"
#include "search/body_search.h"
#include "search/extract/extractor.h"
#include "support/TempDir.h"
#include "ui/window/TextQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void PrintLoad(const char* when) {
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv) {
    using namespace mildas;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HELPER DIR [PATTERN] [REPEAT]\n", argv[0]);
        return 2;
    }
    const std::string helper = argv[1];
    const search::BodyPattern pattern(text::FromUtf8(argc > 3 ? argv[3] : "売上報告").bytes, false);
    const int repeat = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(argv[2])) {
        if (e.is_regular_file()) {
            paths.push_back(e.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());

    auto searchOnce = [&](extract::TextExtractor& extractor, int* hits) {
        const auto start = Clock::now();
        int n = 0;
        for (const bool h :
             search::SearchBodyFiles(paths, pattern, 8, {}, extractor.AsFileTest())) {
            n += h ? 1 : 0;
        }
        *hits = n;
        return Ms(start);
    };
    auto searchOptions = [&](const std::string& cache) {
        extract::ExtractorOptions o = extract::DefaultExtractorOptions();
        o.helper = helper;
        o.cacheDirectory = cache;
        return o;
    };

    PrintLoad("before");
    std::printf("documents %zu\n", paths.size());

    // Without the background pass: the first search extracts everything.
    test::TempDir cold;
    double coldFirst = 0;
    int coldHits = 0;
    {
        extract::TextExtractor extractor(searchOptions(cold.file("cache")));
        coldFirst = searchOnce(extractor, &coldHits);
    }

    test::TempDir warm;
    const auto passStart = Clock::now();
    {
        extract::ExtractorOptions o = extract::BackgroundExtractorOptions();
        o.helper = helper;
        o.cacheDirectory = warm.file("cache");
        auto extractor = std::make_shared<extract::TextExtractor>(o);
        ui::TextQueue queue(
            ui::DefaultTextWorkers(),
            [extractor](const std::string& path) {
                switch (extractor->State(path)) {
                case extract::TextState::Missing:
                    return ui::TextWork::Extract;
                case extract::TextState::OcrWanted:
                    return ui::TextWork::Ocr;
                default:
                    return ui::TextWork::None;
                }
            },
            [extractor](const std::string& path, ui::TextWork) { extractor->CachedText(path); });
        queue.Add(paths);
        while (!queue.WaitIdle(600000) || !queue.Progress().Idle()) {
        }
    }
    const double pass = Ms(passStart);

    extract::TextExtractor extractor(searchOptions(warm.file("cache")));
    int hits = 0;
    const double first = searchOnce(extractor, &hits);
    std::vector<double> repeated;
    for (int i = 0; i < repeat; ++i) {
        int h = 0;
        repeated.push_back(searchOnce(extractor, &h));
    }
    std::sort(repeated.begin(), repeated.end());
    const double median = repeated[repeated.size() / 2];
    PrintLoad("after");
    std::printf("background pass %.0f ms (%d workers)\n", pass, ui::DefaultTextWorkers());
    std::printf("first search, empty cache: %.1f ms (%d hits)\n", coldFirst, coldHits);
    std::printf("first search after the pass: %.1f ms (%d hits, helper runs %d)\n", first, hits,
                extractor.HelperRuns());
    std::printf("repeated search: median %.1f ms, fastest %.1f ms of %d\n", median,
                repeated.front(), repeat);
    std::printf("ratio first/repeated: %.2f\n", first / median);
    return 0;
}
