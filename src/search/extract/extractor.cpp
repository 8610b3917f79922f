#include "search/extract/extractor.h"

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "search/extract/formats.h"
#include "search/extract/no_text.h"

#include <fcntl.h>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#ifndef MILDAS_HELPER_RELDIR
#define MILDAS_HELPER_RELDIR "../libexec/mildas"
#endif

namespace mildas::extract {

using files::UniqueFd;

namespace {

constexpr char kHelperName[] = "mildas-extract";
constexpr time_t kRenewSeconds = 3600;

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// What this process has learnt of documents, by cache directory and key: that
// a document has no kind with text, or the cache entry that holds its text
// (with the entry's identity, checked again on the open entry by one fstat).
// A repeated search then needs one stat of the document and one open of its
// entry beyond the body test's own open. Looked up by several threads at once.
class Known final {
  public:
    struct Fact {
        bool hasText = false;
        std::string entry;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        EntryInfo info; // why the entry holds no text, if it holds none
    };
    std::optional<Fact> Find(const std::string& key) const {
        const std::shared_lock lock(mutex_);
        const auto it = facts_.find(key);
        return it == facts_.end() ? std::nullopt : std::optional<Fact>(it->second);
    }
    void NoText(const std::string& key) { Put(key, Fact{}); }
    Fact Entry(const std::string& key, const std::string& entry, const struct stat& st,
               EntryInfo info) {
        Fact fact{true, entry, st.st_dev, st.st_ino, st.st_size, st.st_mtim, info};
        Put(key, fact);
        return fact;
    }

  private:
    static constexpr std::size_t kMaxFacts = 200000;
    void Put(const std::string& key, Fact fact) {
        const std::lock_guard lock(mutex_);
        if (facts_.size() >= kMaxFacts) {
            facts_.clear();
        }
        facts_[key] = std::move(fact);
    }
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, Fact> facts_;
};

Known& KnownDocuments() {
    static Known known;
    return known;
}

bool SameFile(const struct stat& st, const Known::Fact& f) {
    return S_ISREG(st.st_mode) && st.st_dev == f.dev && st.st_ino == f.ino &&
           st.st_size == f.size && st.st_mtim.tv_sec == f.mtime.tv_sec &&
           st.st_mtim.tv_nsec == f.mtime.tv_nsec;
}

// The entry a fact names, open at its start, when it is still the file that
// was checked (a replaced or rewritten entry is not: it is looked up again).
UniqueFd OpenEntry(const std::string& knownKey, const Known::Fact& fact) {
    UniqueFd fd(::open(fact.entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !SameFile(st, fact)) {
        return UniqueFd(-1);
    }
    // Use renews the entry for the least-recently-used order, to the hour.
    if (::time(nullptr) - st.st_mtim.tv_sec > kRenewSeconds && ::futimens(fd.get(), nullptr) == 0 &&
        ::fstat(fd.get(), &st) == 0) {
        KnownDocuments().Entry(knownKey, fact.entry, st, fact.info);
    }
    return fd;
}

} // namespace

std::string FindHelper() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return {};
    }
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/'));
    for (const std::string& candidate :
         {dir + "/" + MILDAS_HELPER_RELDIR + "/" + kHelperName, dir + "/" + kHelperName}) {
        if (IsExecutable(candidate)) {
            return candidate;
        }
    }
    return {};
}

ExtractorOptions DefaultExtractorOptions() {
    ExtractorOptions o;
    o.helper = FindHelper();
    o.cacheDirectory = TextCache::DefaultDirectory();
    return o;
}

TextExtractor::TextExtractor(ExtractorOptions options)
    : options_(std::move(options)), cache_(options_.cacheDirectory, options_.cacheLimitBytes) {}

TextExtractor::~TextExtractor() {
    if (stored_) {
        cache_.Trim();
    }
}

UniqueFd TextExtractor::OpenCachedText(const std::string& nativePath, std::string* entryPath) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return UniqueFd(-1);
    }
    Known& known = KnownDocuments();
    auto opened = [&](const std::string& knownKey, const Known::Fact& fact) {
        UniqueFd fd = OpenEntry(knownKey, fact);
        if (fd.get() >= 0 && !fact.info.HasText()) {
            Remember(nativePath, fact.info);
        }
        if (fd.get() >= 0 && entryPath != nullptr) {
            *entryPath = fact.entry;
        }
        return fd;
    };
    {
        const std::string knownKey =
            options_.cacheDirectory + '\n' + TextCache::KeyOf(st, nativePath);
        if (const std::optional<Known::Fact> fact = known.Find(knownKey)) {
            if (!fact->hasText) {
                return UniqueFd(-1);
            }
            if (UniqueFd fd = opened(knownKey, *fact); fd.get() >= 0) {
                return fd;
            }
        }
    }

    // Never a blocking open of a FIFO or device; only regular files count.
    files::Status status;
    const UniqueFd fd(files::OpenRegularFile(nativePath, status));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        return UniqueFd(-1);
    }
    const std::string key = TextCache::KeyOf(st, nativePath);
    const std::string knownKey = options_.cacheDirectory + '\n' + key;
    char head[kSniffBytes];
    const ssize_t got = files::PreadSome(fd.get(), head, sizeof head, 0);
    if (got <= 0 ||
        DetectKind(std::string_view(head, static_cast<std::size_t>(got))) == Kind::None) {
        known.NoText(knownKey);
        return UniqueFd(-1);
    }
    struct stat entrySt {};
    EntryInfo info;
    std::optional<std::string> entry = cache_.Lookup(key, &entrySt, &info);
    if (!entry) {
        if (options_.helper.empty()) {
            return UniqueFd(-1);
        }
        ++runs_;
        entry = StoreRun(key, fd.get(), options_.limits, 1, info, entrySt);
        if (!entry) {
            return UniqueFd(-1);
        }
    }
    return opened(knownKey, known.Entry(knownKey, *entry, entrySt, info));
}

std::optional<std::string> TextExtractor::StoreRun(const std::string& key, int document,
                                                   const HelperLimits& limits, int attempts,
                                                   EntryInfo& info, struct stat& entrySt) {
    bool cacheable = true;
    std::optional<std::string> entry = cache_.Store(
        key,
        [&](int out) {
            // Why there is no text is kept with the entry: a limit, or the
            // wall clock (tried once more with a larger budget later).
            const std::optional<EntryInfo> got =
                EntryInfoOf(RunHelper(options_.helper, document, out, limits), attempts);
            // A helper that could not start says nothing of the document.
            cacheable = got.has_value();
            info = got.value_or(EntryInfo{NoTextReason::NoText, 1});
            return info;
        },
        &entrySt);
    if (!entry) {
        return std::nullopt;
    }
    stored_ = true;
    if (!cacheable) {
        ::unlink(entry->c_str());
        return std::nullopt;
    }
    return entry;
}

void TextExtractor::Remember(const std::string& nativePath, EntryInfo info) {
    const std::lock_guard lock(noTextMutex_);
    if (noText_.size() < kMaxRemembered || noText_.count(nativePath) != 0) {
        noText_[nativePath] = info;
    }
}

std::vector<std::pair<std::string, EntryInfo>> TextExtractor::NoTextDocuments() const {
    const std::lock_guard lock(noTextMutex_);
    return {noText_.begin(), noText_.end()};
}

std::vector<std::string> TextExtractor::RetryCandidates() const {
    std::vector<std::string> paths;
    const std::lock_guard lock(noTextMutex_);
    for (const auto& [path, info] : noText_) {
        if (info.RetryWithLargerBudget()) {
            paths.push_back(path);
        }
    }
    return paths;
}

bool TextExtractor::RetryWithLargerBudget(const std::string& nativePath) {
    files::Status status;
    const UniqueFd fd(files::OpenRegularFile(nativePath, status));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || options_.helper.empty()) {
        return false;
    }
    const std::string key = TextCache::KeyOf(st, nativePath);
    struct stat entrySt {};
    EntryInfo info;
    if (!cache_.Lookup(key, &entrySt, &info) || !info.RetryWithLargerBudget()) {
        return false; // changed since, or tried already
    }
    ++runs_;
    const std::optional<std::string> entry =
        StoreRun(key, fd.get(), LargerBudget(options_.limits), info.attempts + 1, info, entrySt);
    if (!entry) {
        return false;
    }
    KnownDocuments().Entry(options_.cacheDirectory + '\n' + key, *entry, entrySt, info);
    if (info.HasText()) {
        const std::lock_guard lock(noTextMutex_);
        noText_.erase(nativePath);
    } else {
        Remember(nativePath, info);
    }
    return info.HasText();
}

std::string TextExtractor::CachedText(const std::string& nativePath) {
    std::string entry;
    const UniqueFd fd = OpenCachedText(nativePath, &entry);
    return fd.get() >= 0 ? entry : std::string();
}

bool TextExtractor::Test(const std::string& nativePath, const search::BodyPattern& pattern) {
    if (pattern.needles(search::Forms::Utf8Only).empty()) {
        return false;
    }
    // The entry checked is the file read: no second open by its path.
    const UniqueFd fd = OpenCachedText(nativePath, nullptr);
    if (fd.get() < 0) {
        return false;
    }
    return search::SearchBodyFd(fd.get(), pattern, search::Forms::Utf8Only);
}

search::FileTest TextExtractor::AsFileTest() {
    return [this](const std::string& path, const search::BodyPattern& pattern) {
        return Test(path, pattern);
    };
}

} // namespace mildas::extract
