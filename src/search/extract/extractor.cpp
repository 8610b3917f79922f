#include "search/extract/extractor.h"

#include "search/extract/formats.h"
#include "search/extract/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#ifndef MILDAS_HELPER_RELDIR
#define MILDAS_HELPER_RELDIR "../libexec/mildas"
#endif

namespace mildas::extract {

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
// (with the entry's identity, checked again by one stat). A repeated search
// then needs no open of the document beyond the body test's own.
class Known final {
  public:
    struct Fact {
        bool hasText = false;
        std::string entry;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
    };
    std::optional<Fact> Find(const std::string& key) {
        const std::lock_guard lock(mutex_);
        const auto it = facts_.find(key);
        return it == facts_.end() ? std::nullopt : std::optional<Fact>(it->second);
    }
    void NoText(const std::string& key) { Put(key, Fact{}); }
    void Entry(const std::string& key, const std::string& entry) {
        struct stat st {};
        if (::stat(entry.c_str(), &st) == 0) {
            Put(key, Fact{true, entry, st.st_ino, st.st_size, st.st_mtim});
        }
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
    std::mutex mutex_;
    std::unordered_map<std::string, Fact> facts_;
};

Known& KnownDocuments() {
    static Known known;
    return known;
}

bool SameFile(const struct stat& st, const Known::Fact& f) {
    return st.st_ino == f.ino && st.st_size == f.size && st.st_mtim.tv_sec == f.mtime.tv_sec &&
           st.st_mtim.tv_nsec == f.mtime.tv_nsec;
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

std::string TextExtractor::CachedText(const std::string& nativePath) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    Known& known = KnownDocuments();
    const std::string knownKey = options_.cacheDirectory + '\n' + TextCache::KeyOf(st, nativePath);
    if (const std::optional<Known::Fact> fact = known.Find(knownKey)) {
        struct stat entry {};
        if (!fact->hasText) {
            return {};
        }
        if (::stat(fact->entry.c_str(), &entry) == 0 && SameFile(entry, *fact)) {
            // Use renews the entry for the least-recently-used order, to the hour.
            if (::time(nullptr) - entry.st_mtim.tv_sec > kRenewSeconds &&
                ::utimensat(AT_FDCWD, fact->entry.c_str(), nullptr, 0) == 0) {
                known.Entry(knownKey, fact->entry);
            }
            return fact->entry;
        }
    }

    // Never a blocking open of a FIFO or device; only regular files count.
    const UniqueFd fd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    char head[kSniffBytes];
    ssize_t got = -1;
    do {
        got = ::pread(fd.get(), head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0 ||
        DetectKind(std::string_view(head, static_cast<std::size_t>(got))) == Kind::None) {
        known.NoText(options_.cacheDirectory + '\n' + TextCache::KeyOf(st, nativePath));
        return {};
    }
    const std::string key = TextCache::KeyOf(st, nativePath);
    const std::string factKey = options_.cacheDirectory + '\n' + key;
    if (std::optional<std::string> hit = cache_.Lookup(key)) {
        known.Entry(factKey, *hit);
        return *hit;
    }
    if (options_.helper.empty()) {
        return {};
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    ++runs_;
    bool cacheable = true;
    const std::optional<std::string> entry = cache_.Store(key, [&](int out) {
        const HelperResult r = RunHelper(options_.helper, fd.get(), out, options_.limits);
        // A timeout may be the load of the machine and a start failure may
        // pass: neither is remembered as "no text".
        cacheable =
            r == HelperResult::Text || r == HelperResult::NoText || r == HelperResult::Killed;
        return r == HelperResult::Text;
    });
    if (!entry) {
        return {};
    }
    stored_ = true;
    if (!cacheable) {
        const std::string path = *entry;
        ::unlink(path.c_str());
        return {};
    }
    known.Entry(factKey, *entry);
    return *entry;
}

bool TextExtractor::Test(const std::string& nativePath, const search::BodyPattern& pattern) {
    if (!pattern.CanMatch()) {
        return false;
    }
    const std::string text = CachedText(nativePath);
    return !text.empty() && search::SearchBodyFile(text, pattern, search::Forms::Utf8Only);
}

search::FileTest TextExtractor::AsFileTest() {
    return [this](const std::string& path, const search::BodyPattern& pattern) {
        return Test(path, pattern);
    };
}

} // namespace mildas::extract
