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

// What this process has learnt of documents, by cache directory and key: a
// document's kind (None: no text for us), once its text was made the cache
// entry that holds it (with the entry's identity, checked again on the open
// entry by one fstat), and whether its page images are still to be
// recognised, and why the entry holds no text if it holds none. A repeated
// search then needs one stat of the document and one
// open of its entry beyond the body test's own open. Looked up by several
// threads at once.
class Known final {
  public:
    struct Fact {
        Kind kind = Kind::None;
        bool hasEntry = false;
        bool ocrWanted = false;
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
    void KindOnly(const std::string& key, Kind kind, bool ocrWanted = false) {
        Fact fact;
        fact.kind = kind;
        fact.ocrWanted = ocrWanted;
        Put(key, std::move(fact));
    }
    Fact Entry(const std::string& key, Kind kind, const std::string& entry, const struct stat& st,
               bool ocrWanted, EntryInfo info) {
        Fact fact{kind, true, ocrWanted, entry, st.st_dev, st.st_ino, st.st_size, st.st_mtim, info};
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
        KnownDocuments().Entry(knownKey, fact.kind, fact.entry, st, fact.ocrWanted, fact.info);
    }
    return fd;
}

// The key of the mark, an entry without text beside a document's own, that
// its cached text lacks the page images OCR would read.
std::string OcrWantedKey(const std::string& key) {
    return key + "\nOCR wanted";
}

// Kinds whose text may come from recognition.
bool MayWantOcr(Kind kind) {
    return kind == Kind::Pdf || kind == Kind::Image;
}

// The kind of an open document by its first bytes.
Kind SniffKind(int fd) {
    std::string head(kSniffBytes, '\0');
    const ssize_t got = files::PreadFull(fd, head.data(), head.size(), 0);
    return got <= 0 ? Kind::None
                    : DetectKind(std::string_view(head.data(), static_cast<std::size_t>(got)));
}

// What the places of a document's text count: PDF pages; the slides and
// sheets of presentations and workbooks, told by the file's name, since the
// zipped and compound formats hold documents of every kind; the lines of
// plain text in other encodings.
search::HitPlace::Unit TextUnit(Kind kind, const std::string& nativePath) {
    using Unit = search::HitPlace::Unit;
    switch (kind) {
    case Kind::Pdf:
        return Unit::Page;
    case Kind::Utf16Le:
    case Kind::Utf16Be:
    case Kind::EucJp:
    case Kind::Jis:
        return Unit::Line;
    case Kind::Zip:
    case Kind::Ole2: {
        const std::size_t dot = nativePath.rfind('.');
        const std::size_t slash = nativePath.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            return Unit::None;
        }
        std::string ext = nativePath.substr(dot + 1);
        for (char& c : ext) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        for (const char* sheet : {"xls", "xlsx", "xlsm", "ods", "fods"}) {
            if (ext == sheet) {
                return Unit::Sheet;
            }
        }
        for (const char* slide : {"ppt", "pptx", "pptm", "odp", "fodp"}) {
            if (ext == slide) {
                return Unit::Slide;
            }
        }
        return Unit::None;
    }
    case Kind::None:
    case Kind::Rtf:
    case Kind::Html:
    case Kind::Image:
        return Unit::None;
    }
    return Unit::None;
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

ExtractorOptions BackgroundExtractorOptions() {
    ExtractorOptions o = DefaultExtractorOptions();
    o.ocr = true;
    o.idle = true;
    return o;
}

TextExtractor::TextExtractor(ExtractorOptions options)
    : options_(std::move(options)), cache_(options_.cacheDirectory, options_.cacheLimitBytes) {}

TextExtractor::~TextExtractor() {
    if (stored_) {
        cache_.Trim();
    }
}

TextExtractor::Document TextExtractor::Open(const std::string& nativePath, bool wantText) {
    Document doc;
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return doc;
    }
    Known& known = KnownDocuments();
    auto opened = [&](const std::string& knownKey, const Known::Fact& fact) {
        doc.text = OpenEntry(knownKey, fact);
        if (doc.text.get() >= 0) {
            doc.entry = fact.entry;
            if (!fact.info.HasText()) {
                Remember(nativePath, fact.info);
            }
        }
    };
    {
        const std::string knownKey =
            options_.cacheDirectory + '\n' + TextCache::KeyOf(st, nativePath);
        const std::optional<Known::Fact> fact = known.Find(knownKey);
        // With OCR, a text known to lack its page images is looked at again.
        if (fact && (!wantText || !(options_.ocr && fact->ocrWanted))) {
            doc.kind = fact->kind;
            if (fact->kind == Kind::None || !wantText) {
                return doc;
            }
            if (fact->ocrWanted && !fact->hasEntry) {
                return doc; // an image, nothing until it is recognised
            }
            if (fact->hasEntry) {
                opened(knownKey, *fact);
                if (doc.text.get() >= 0) {
                    return doc;
                }
            }
        }
    }

    // Never a blocking open of a FIFO or device; only regular files count.
    files::Status status;
    const UniqueFd fd(files::OpenRegularFile(nativePath, status));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        return doc;
    }
    const std::string key = TextCache::KeyOf(st, nativePath);
    const std::string knownKey = options_.cacheDirectory + '\n' + key;
    doc.kind = SniffKind(fd.get());
    if (doc.kind == Kind::None || !wantText) {
        known.KindOnly(knownKey, doc.kind);
        return doc;
    }
    struct stat entrySt {};
    EntryInfo info;
    std::optional<std::string> entry = cache_.Lookup(key, &entrySt, &info);
    bool ocrWanted = entry && MayWantOcr(doc.kind) && cache_.Lookup(OcrWantedKey(key));
    const bool ocrRerun = ocrWanted && options_.ocr;
    if (ocrRerun) {
        entry.reset(); // made again, this time with the page images read
    }
    if (!entry) {
        if (doc.kind == Kind::Image && !options_.ocr) {
            known.KindOnly(knownKey, doc.kind, true); // nothing until it is recognised
            return doc;
        }
        if (options_.helper.empty() || (options_.stop != nullptr && options_.stop->Raised())) {
            return doc;
        }
        ++runs_;
        HelperResult result = HelperResult::Failed;
        entry = StoreRun(key, fd.get(), options_.limits, 1, info, entrySt, result);
        if (!entry) {
            return doc;
        }
        if (ocrRerun && !info.HasText()) {
            // The text layer is not given up for a recognition that failed:
            // the next search reads it again, the mark stays.
            ::unlink(entry->c_str());
            return doc;
        }
        ocrWanted = result == HelperResult::TextOcrWanted;
    }
    opened(knownKey, known.Entry(knownKey, doc.kind, *entry, entrySt, ocrWanted, info));
    return doc;
}

std::optional<std::string> TextExtractor::StoreRun(const std::string& key, int document,
                                                   const HelperLimits& limits, int attempts,
                                                   EntryInfo& info, struct stat& entrySt,
                                                   HelperResult& result) {
    result = HelperResult::Failed;
    std::optional<std::string> entry = cache_.Store(
        key,
        [&](int out) {
            result = RunHelper(options_.helper, document, out, limits,
                               HelperWork{options_.ocr, options_.idle, options_.stop});
            // Why there is no text is kept with the entry: a limit, or the
            // wall clock (tried once more with a larger budget later).
            const std::optional<EntryInfo> got = EntryInfoOf(result, attempts);
            info = got.value_or(EntryInfo{NoTextReason::NoText, 1});
            return info;
        },
        &entrySt);
    if (!entry) {
        return std::nullopt;
    }
    stored_ = true;
    // A helper that could not start, or was stopped, says nothing of the document.
    if (!EntryInfoOf(result, attempts)) {
        ::unlink(entry->c_str());
        return std::nullopt;
    }
    // The mark that the text still lacks the page images OCR would read.
    const std::string mark = OcrWantedKey(key);
    if (!info.HasText()) {
        return entry;
    }
    if (result == HelperResult::TextOcrWanted) {
        cache_.Store(mark, [](int) { return false; });
    } else if (const std::optional<std::string> old = cache_.Lookup(mark)) {
        ::unlink(old->c_str());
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
    HelperResult result = HelperResult::Failed;
    const std::optional<std::string> entry = StoreRun(key, fd.get(), LargerBudget(options_.limits),
                                                      info.attempts + 1, info, entrySt, result);
    if (!entry) {
        return false;
    }
    KnownDocuments().Entry(options_.cacheDirectory + '\n' + key, SniffKind(fd.get()), *entry,
                           entrySt, result == HelperResult::TextOcrWanted, info);
    if (info.HasText()) {
        const std::lock_guard lock(noTextMutex_);
        noText_.erase(nativePath);
    } else {
        Remember(nativePath, info);
    }
    return info.HasText();
}

TextState TextExtractor::State(const std::string& nativePath) {
    files::Status status;
    const UniqueFd fd(files::OpenRegularFile(nativePath, status));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        return TextState::None;
    }
    const Kind kind = SniffKind(fd.get());
    if (kind == Kind::None) {
        return TextState::None;
    }
    const std::string key = TextCache::KeyOf(st, nativePath);
    if (!cache_.Lookup(key)) {
        return kind == Kind::Image ? TextState::OcrWanted : TextState::Missing;
    }
    return MayWantOcr(kind) && cache_.Lookup(OcrWantedKey(key)) ? TextState::OcrWanted
                                                                : TextState::Cached;
}

std::string TextExtractor::CachedText(const std::string& nativePath) {
    Document doc = Open(nativePath, true);
    return doc.text.get() >= 0 ? doc.entry : std::string();
}

bool TextExtractor::Test(const std::string& nativePath, const search::BodyPattern& pattern,
                         bool rawFound) {
    if (rawFound) {
        // Only the raw hit of a web page can be overruled.
        if (Open(nativePath, false).kind != Kind::Html) {
            return true;
        }
    } else if (pattern.needles(search::Forms::Utf8Only).empty()) {
        return false;
    }
    // The entry checked is the file read: no second open by its path.
    const Document doc = Open(nativePath, true);
    if (doc.text.get() < 0) {
        return rawFound;
    }
    if (rawFound) {
        // A page that gave no text did not parse as one: its raw result stands.
        char first = 0;
        if (files::PreadSome(doc.text.get(), &first, 1, 0) != 1 || first == '\x1A') {
            return true;
        }
    }
    return search::SearchBodyFd(doc.text.get(), pattern, search::Forms::Utf8Only);
}

void TextExtractor::Locate(const std::string& nativePath, const search::BodyPattern& pattern,
                           search::BodyHit& hit) {
    if (hit.found) {
        if (Open(nativePath, false).kind == Kind::None) {
            return; // plain text: the raw hit and its line stand
        }
        if (hit.where) {
            hit.where->place = {}; // the bytes of a document have no lines of its text
        }
    } else if (pattern.needles(search::Forms::Utf8Only).empty()) {
        return;
    }
    // The entry checked is the file read: no second open by its path.
    const Document doc = Open(nativePath, true);
    if (doc.text.get() < 0) {
        return;
    }
    if (hit.found && doc.kind == Kind::Html) {
        // A page that gave no text did not parse as one: its raw result stands.
        char first = 0;
        if (files::PreadSome(doc.text.get(), &first, 1, 0) != 1 || first == '\x1A') {
            return;
        }
    }
    search::BodyHit text = search::LocateBodyFd(doc.text.get(), pattern, search::Forms::Utf8Only,
                                                TextUnit(doc.kind, nativePath));
    if (text.found || doc.kind == Kind::Html) {
        hit = std::move(text); // a page's markup is no text of it
    }
}

search::LocatingTest TextExtractor::AsLocatingTest() {
    return [this](const std::string& path, const search::BodyPattern& pattern,
                  search::BodyHit& hit) { Locate(path, pattern, hit); };
}

search::FileTest TextExtractor::AsFileTest() {
    return [this](const std::string& path, const search::BodyPattern& pattern, bool rawFound) {
        return Test(path, pattern, rawFound);
    };
}

} // namespace mildas::extract
