#pragma once
// The body test of a document's extracted text, for the search engine's
// further per-file test: the document's kind is found from its first bytes;
// for a kind that has text, the cache is looked up and, on a miss, the
// helper program extracts the text into it; then the UTF-8 form of the search
// text is tested against the cached text. A file with no text for us, or one
// whose helper fails, is no hit by its text; nothing is reported.
//
// The raw test's hit stands for every kind but one: the raw bytes of a web
// page are its markup, so for a page whose text was extracted the text
// alone decides (a word inside alt= or <title> is no hit). A page that
// gives no text (it did not parse as a web page) keeps its raw result.
//
// Character recognition (OCR) of image files and of PDF pages that are
// images takes seconds a page, so the search leaves it to work in the
// background: an extractor without options.ocr never recognises, but it
// reads what one with it has put in the cache. Without OCR a PDF's text
// layer is cached with a mark that its page images are still to be read;
// an image file gets nothing until it is recognised.

#include "platform/unique_fd.h"
#include "search/body_search.h"
#include "search/extract/formats.h"
#include "search/extract/helper_run.h"
#include "search/extract/text_cache.h"
#include "search/folder_search.h"
#include "search/snippet.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace mildas::extract {

struct ExtractorOptions {
    std::string helper;                         // path of mildas-extract
    std::string cacheDirectory;                 // TextCache::DefaultDirectory() by default
    std::uint64_t cacheLimitBytes = 1ull << 30; // 1 GiB of cached text
    HelperLimits limits;
    // Recognise images and PDF page images on a cache miss (and where the
    // cache marks them as not yet read): for the background work, not for
    // the interactive search.
    bool ocr = false;
    // Helpers at the lowest CPU and I/O priority, for the background work.
    bool idle = false;
    // Once raised, no helper is started and a running one is killed; what it
    // wrote is not kept.
    const process::StopSignal* stop = nullptr;
};

// What the cache holds for a document, for the background work to choose it.
enum class TextState : unsigned char {
    None,      // not of a kind with text: nothing to do
    Cached,    // its text (possibly none) is in the cache
    Missing,   // not extracted yet: an ordinary extraction
    OcrWanted, // an image not yet recognised, or a PDF whose page images are not
};

// The installed helper: beside the running program's libexec directory, or
// next to the program itself (the build tree); empty when there is none.
std::string FindHelper();

// The options a search of the program uses (no OCR).
ExtractorOptions DefaultExtractorOptions();

// The options of the background work: the same cache, with OCR, at the
// lowest priority.
ExtractorOptions BackgroundExtractorOptions();

class TextExtractor final {
  public:
    explicit TextExtractor(ExtractorOptions options);
    // Trims the cache when this extractor stored anything.
    ~TextExtractor();
    TextExtractor(const TextExtractor&) = delete;
    TextExtractor& operator=(const TextExtractor&) = delete;

    // The test itself, given the raw test's result; safe to call from several
    // threads at once.
    bool Test(const std::string& nativePath, const search::BodyPattern& pattern,
              bool rawFound = false);

    // The test as the engine takes it; valid while this extractor lives.
    search::FileTest AsFileTest();

    // Test with the hit located, given the raw test's answer and its place
    // in the file's bytes: a hit in the document's text replaces it, with
    // its page, slide or sheet (the text of a document found by its raw
    // bytes is read for that too); a raw hit keeps its line only in plain
    // text. Safe to call from several threads at once.
    void Locate(const std::string& nativePath, const search::BodyPattern& pattern,
                search::BodyHit& hit);
    search::LocatingTest AsLocatingTest();

    // The cached text file of a document, made if needed (with options.ocr,
    // recognised if needed); empty when the document has no text for us.
    std::string CachedText(const std::string& nativePath);

    // What the cache holds of the document, without running the helper: a
    // stat, an open and a look-up or two.
    TextState State(const std::string& nativePath);

    // Helper runs so far (cache misses of documents with a kind that has text).
    int HelperRuns() const noexcept { return runs_.load(); }

    // The documents this extractor met whose entry holds no text, with why
    // (no text for us, a limit, the wall clock), for a search's footer.
    std::vector<std::pair<std::string, EntryInfo>> NoTextDocuments() const;
    // Of those, the ones killed at the wall-clock limit once, to be tried
    // once more with a larger budget: a search does not wait for that, the
    // background queue does it with RetryWithLargerBudget.
    std::vector<std::string> RetryCandidates() const;
    // That one more try (LargerBudget of the limits); the entry then records
    // its outcome and one more attempt. True when the document has text now.
    bool RetryWithLargerBudget(const std::string& nativePath);

  private:
    // What is known of a document: its kind and, when text was asked for,
    // its cached text open at its start (made if needed) and the entry's path.
    struct Document {
        Kind kind = Kind::None;
        files::UniqueFd text{-1};
        std::string entry;
    };
    Document Open(const std::string& nativePath, bool wantText);
    // Runs the helper on document into the entry for key; info is what the
    // entry records and result how the helper ended. Nothing when no entry
    // was kept. The mark that OCR is wanted follows a run that gave text.
    std::optional<std::string> StoreRun(const std::string& key, int document,
                                        const HelperLimits& limits, int attempts, EntryInfo& info,
                                        struct stat& entrySt, HelperResult& result);
    void Remember(const std::string& nativePath, EntryInfo info);

    ExtractorOptions options_;
    TextCache cache_;
    std::atomic<int> runs_{0};
    std::atomic<bool> stored_{false};
    static constexpr std::size_t kMaxRemembered = 10000;
    mutable std::mutex noTextMutex_;
    std::map<std::string, EntryInfo> noText_;
};

} // namespace mildas::extract
