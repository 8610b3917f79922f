#include "search/extract/extractor.h"

#include "search/extract/formats.h"
#include "search/extract/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MILDAS_HELPER_RELDIR
#define MILDAS_HELPER_RELDIR "../libexec/mildas"
#endif

namespace mildas::extract {

namespace {

constexpr char kHelperName[] = "mildas-extract";

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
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
    // Never a blocking open of a FIFO or device; only regular files count.
    const UniqueFd fd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    char head[kSniffBytes];
    ssize_t got = -1;
    do {
        got = ::pread(fd.get(), head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0 ||
        DetectKind(std::string_view(head, static_cast<std::size_t>(got))) == Kind::None) {
        return {};
    }
    const std::string key = TextCache::KeyOf(st, nativePath);
    if (std::optional<std::string> hit = cache_.Lookup(key)) {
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
