// A command-line driver of the body search with and without the extracted
// text test, compared with running the extraction helper alone by compare.sh.
//
//   extractsearch raw|extract|raw1|layer1 HELPER CACHE_DIR PATTERN LIST_FILE [REPEAT]
//
// raw and extract search on 8 threads; raw1 is the raw body search on one
// thread and layer1 the extracted-text test alone on one thread, for the
// cost per file of each apart from the load of a shared machine.
// With REPEAT, the search runs once and then REPEAT times more in the same
// process, as a repeated search of the program does, and the median and the
// fastest time of those are printed in milliseconds after the hits (the
// median, as the machine may be shared and a few runs may be slowed down).
// PATTERN is UTF-8 (taken as the code page 932 text it encodes); LIST_FILE
// holds one native path per line. Prints the number of hits.

#include "platform/text.h"
#include "search/extract/extractor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr,
                     "usage: extractsearch raw|extract|raw1|layer1 HELPER CACHE_DIR PATTERN LIST "
                     "[REPEAT]\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::vector<std::string> paths;
    std::ifstream list(argv[5]);
    for (std::string line; std::getline(list, line);) {
        paths.push_back(line);
    }
    mildas::extract::ExtractorOptions options;
    options.helper = argv[2];
    options.cacheDirectory = argv[3];
    mildas::extract::TextExtractor extractor(options);
    const mildas::search::BodyPattern pattern(mildas::text::FromUtf8(argv[4]).bytes, false);
    const mildas::search::FileTest also =
        mode == "extract" ? extractor.AsFileTest() : mildas::search::FileTest{};
    auto search = [&] {
        int n = 0;
        if (mode == "layer1") {
            for (const std::string& path : paths) {
                n += extractor.Test(path, pattern) ? 1 : 0;
            }
            return n;
        }
        const unsigned threads = mode == "raw1" ? 1 : 8;
        for (const bool h : mildas::search::SearchBodyFiles(paths, pattern, threads, {}, also)) {
            n += h ? 1 : 0;
        }
        return n;
    };
    const int hits = search();
    const int repeat = argc == 7 ? std::atoi(argv[6]) : 0;
    if (repeat <= 0) {
        std::printf("%d\n", hits);
        return 0;
    }
    std::vector<double> took;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        search();
        took.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(took.begin(), took.end());
    std::printf("%d %.3f %.3f\n", hits, took[took.size() / 2], took.front());
    return 0;
}
