// Command-line driver of the search over a folder, as the window runs it,
// with and without the places and snippets of the results pane.
//
//   searchsnippets plain|snippets|raw|rawsnippets HELPER CACHE_DIR PATTERN LIST_FILE [REPEAT]
//
// Every path of LIST_FILE (one native path a line) is an entry whose body is
// searched (FindBody 1); documents whose raw body holds no hit are tested by
// their extracted text, as in the window. plain: the hits only; snippets:
// each body hit is also located for its snippet and place; raw and
// rawsnippets: the same over the raw bodies alone, without the extraction
// (the engine's own share). PATTERN is UTF-8,
// taken as the code page 932 text it encodes. Prints the hits and the body
// hits with a snippet; with REPEAT, after one untimed search, the median and
// the fastest of REPEAT searches in milliseconds.

#include "platform/text.h"
#include "search/extract/extractor.h"
#include "search/folder_search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: searchsnippets plain|snippets HELPER CACHE_DIR PATTERN LIST "
                             "[REPEAT]\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode != "plain" && mode != "snippets" && mode != "raw" && mode != "rawsnippets") {
        std::fprintf(stderr, "mode: plain, snippets, raw or rawsnippets\n");
        return 2;
    }
    mildas::Folder folder("F");
    std::ifstream list(argv[5]);
    for (std::string line; std::getline(list, line);) {
        mildas::TDocInfo doc = mildas::EmptyDocInfo();
        doc.PathName.assign(line); // native paths of ASCII names stand for themselves
        doc.DocName.assign("doc");
        doc.FindBody = 1;
        folder.Entries.emplace_back(doc);
    }
    mildas::extract::ExtractorOptions options;
    options.helper = argv[2];
    options.cacheDirectory = argv[3];
    mildas::search::SearchConditions conditions;
    conditions.Text = mildas::text::FromUtf8(argv[4]).bytes;
    conditions.DocName = conditions.Memo = conditions.PathName = false;

    // The outcome is kept, as the results pane keeps it: its release, which
    // comes with the next search, is not timed.
    mildas::search::SearchOutcome out;
    auto search = [&](int& located) {
        mildas::extract::TextExtractor extractor(options);
        mildas::search::SearchOptions o;
        if (mode == "plain" || mode == "snippets") {
            o.AlsoTest = extractor.AsFileTest();
        }
        if (mode == "rawsnippets") {
            o.LocateHits = true;
        }
        if (mode == "snippets") {
            o.LocateHits = true;
            o.AlsoLocate = extractor.AsLocatingTest();
        }
        mildas::search::FolderSearch s(conditions, o);
        s.Prepare({&folder});
        s.ReadBodies();
        out = s.Apply({&folder});
        located = static_cast<int>(
            std::count_if(out.hits.begin(), out.hits.end(), [](const auto& h) { return h.body; }));
        return static_cast<int>(out.hits.size());
    };
    int located = 0;
    const int hits = search(located);
    const int repeat = argc == 7 ? std::atoi(argv[6]) : 0;
    if (repeat <= 0) {
        std::printf("%d %d\n", hits, located);
        return 0;
    }
    std::vector<double> took;
    for (int i = 0; i < repeat; ++i) {
        out = {};
        const auto start = std::chrono::steady_clock::now();
        search(located);
        took.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(took.begin(), took.end());
    std::printf("%d %d %.3f %.3f\n", hits, located, took[took.size() / 2], took.front());
    return 0;
}
