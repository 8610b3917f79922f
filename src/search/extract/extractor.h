#pragma once
// The body test of a document's extracted text, for the search engine's
// further per-file test: the document's kind is found from its first bytes;
// for a kind that has text, the cache is looked up and, on a miss, the
// helper program extracts the text into it; then the UTF-8 form of the search
// text is tested against the cached text. A file with no text for us, or one
// whose helper fails, is no hit; nothing is reported.

#include "platform/unique_fd.h"
#include "search/body_search.h"
#include "search/extract/helper_run.h"
#include "search/extract/text_cache.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace mildas::extract {

struct ExtractorOptions {
    std::string helper;                         // path of mildas-extract
    std::string cacheDirectory;                 // TextCache::DefaultDirectory() by default
    std::uint64_t cacheLimitBytes = 1ull << 30; // 1 GiB of cached text
    HelperLimits limits;
};

// The installed helper: beside the running program's libexec directory, or
// next to the program itself (the build tree); empty when there is none.
std::string FindHelper();

// The options a search of the program uses.
ExtractorOptions DefaultExtractorOptions();

class TextExtractor final {
  public:
    explicit TextExtractor(ExtractorOptions options);
    // Trims the cache when this extractor stored anything.
    ~TextExtractor();
    TextExtractor(const TextExtractor&) = delete;
    TextExtractor& operator=(const TextExtractor&) = delete;

    // The test itself; safe to call from several threads at once.
    bool Test(const std::string& nativePath, const search::BodyPattern& pattern);

    // The test as the engine takes it; valid while this extractor lives.
    search::FileTest AsFileTest();

    // The cached text file of a document, made if needed; empty when the
    // document has no text for us.
    std::string CachedText(const std::string& nativePath);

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
    // The cached text of a document open at its start (made if needed), and
    // with entryPath its path; no descriptor when it has no text for us.
    files::UniqueFd OpenCachedText(const std::string& nativePath, std::string* entryPath);
    // Runs the helper on document into the entry for key; info is what the
    // entry records. Nothing when no entry was kept.
    std::optional<std::string> StoreRun(const std::string& key, int document,
                                        const HelperLimits& limits, int attempts, EntryInfo& info,
                                        struct stat& entrySt);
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
