#include "search/extract/text_cache.h"

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>
#include <zlib.h>

namespace mildas::extract {

using files::UniqueFd;

namespace {

constexpr char kMagic[8] = {'M', 'L', 'D', 'S', 'T', 'X', 'T', '1'};
constexpr std::size_t kTrailer = 4 + 8 + 4 + sizeof kMagic;
constexpr std::size_t kMaxKey = 64 * 1024;
constexpr char kSuffix[] = ".txt";
constexpr char kTempPrefix[] = "new-";

void PutLe(unsigned char* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

std::uint64_t GetLe(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// True when all n bytes at offset at were read: an error or an early end of
// the file fails.
bool PreadAll(int fd, void* buf, std::size_t n, off_t at) {
    return files::PreadFull(fd, buf, n, at) == static_cast<ssize_t>(n);
}

// CRC-32 of the first n bytes of fd; nothing on a read error.
std::optional<std::uint32_t> Crc(int fd, std::uint64_t n) {
    std::vector<unsigned char> buf(256 * 1024);
    uLong crc = crc32_z(0, nullptr, 0);
    off_t at = 0;
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size()));
        if (!PreadAll(fd, buf.data(), want, at)) {
            return std::nullopt;
        }
        crc = crc32_z(crc, buf.data(), want);
        n -= want;
        at += static_cast<off_t>(want);
    }
    return static_cast<std::uint32_t>(crc);
}

// FNV-1a, for the entry's file name only (the key itself is checked in full).
std::uint64_t Hash(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : s) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

// The entries whose checksum this process has checked, by path, inode and
// size: a search repeated in the same run reads them at the body test's speed.
struct Checked {
    std::mutex mutex;
    std::unordered_set<std::string> entries;
};
Checked& CheckedEntries() {
    static Checked checked;
    return checked;
}

// A folder of the cache: a directory, not a link.
bool IsRealDirectory(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TextCache::TextCache(std::string directory, std::uint64_t limitBytes)
    : dir_(std::move(directory)), limit_(limitBytes) {}

std::string TextCache::DefaultDirectory() {
    // A relative value is to be ignored, as the base directory rules say.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.cache";
    }
    return base + "/mildas/text";
}

std::string TextCache::KeyOf(const struct stat& st, const std::string& path) {
    char head[160];
    std::snprintf(head, sizeof head, "%d:%llu:%llu:%lld:%lld.%09ld:", kExtractionVersion,
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return head + path;
}

bool TextCache::EnsureDirectory() {
    if (!files::MakeDirectories(dir_)) {
        return false;
    }
    const std::size_t slash = dir_.rfind('/');
    return IsRealDirectory(dir_) &&
           (slash == std::string::npos || slash == 0 || IsRealDirectory(dir_.substr(0, slash)));
}

std::string TextCache::EntryPath(const std::string& key) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(Hash(key)));
    return dir_ + name + kSuffix;
}

bool TextCache::Valid(int fd, const std::string& key, const std::string& path, struct stat& st) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) < kTrailer + 1) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned char t[kTrailer];
    if (!PreadAll(fd, t, kTrailer, static_cast<off_t>(size - kTrailer)) ||
        std::memcmp(t + 16, kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const std::uint64_t keyLen = GetLe(t, 4);
    const std::uint64_t textLen = GetLe(t + 4, 8);
    const auto crc = static_cast<std::uint32_t>(GetLe(t + 12, 4));
    if (keyLen != key.size() || keyLen > kMaxKey || textLen > size ||
        textLen + 1 + keyLen + kTrailer != size) {
        return false;
    }
    std::string stored(keyLen + 1, '\0');
    if (!PreadAll(fd, stored.data(), stored.size(), static_cast<off_t>(textLen)) ||
        stored[0] != '\x1A' || std::string_view(stored).substr(1) != key) {
        return false;
    }
    // The checksum is read once per process and entry (known by its path,
    // inode, size and modification time, which each check renews).
    auto seenKey = [&](const struct stat& s) {
        return path + ':' + std::to_string(s.st_ino) + ':' + std::to_string(s.st_size) + ':' +
               std::to_string(s.st_mtim.tv_sec) + '.' + std::to_string(s.st_mtim.tv_nsec);
    };
    Checked& checked = CheckedEntries();
    {
        const std::lock_guard lock(checked.mutex);
        if (checked.entries.count(seenKey(st)) != 0) {
            return true;
        }
    }
    const std::optional<std::uint32_t> actual = Crc(fd, textLen);
    if (!actual || *actual != crc) {
        return false;
    }
    ::futimens(fd, nullptr); // renews the entry for the least-recently-used order
    if (::fstat(fd, &st) != 0) {
        return true;
    }
    const std::lock_guard lock(checked.mutex);
    checked.entries.insert(seenKey(st));
    return true;
}

std::optional<std::string> TextCache::Lookup(const std::string& key, struct stat* status) {
    const std::string path = EntryPath(key);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (!Valid(fd.get(), key, path, st)) {
        ::unlink(path.c_str()); // damaged or another key's: made again on the next store
        return std::nullopt;
    }
    if (status != nullptr) {
        *status = st;
    }
    return path;
}

std::optional<std::string> TextCache::Store(const std::string& key,
                                            const std::function<bool(int fd)>& fill,
                                            struct stat* status) {
    if (key.size() > kMaxKey || !EnsureDirectory()) {
        return std::nullopt;
    }
    std::string temp = dir_ + "/" + kTempPrefix + "XXXXXX";
    const UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC)); // 0600
    if (fd.get() < 0) {
        return std::nullopt;
    }
    auto fail = [&]() -> std::optional<std::string> {
        ::unlink(temp.c_str());
        return std::nullopt;
    };
    const bool keep = fill(fd.get());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail();
    }
    std::uint64_t textLen = static_cast<std::uint64_t>(st.st_size);
    if (!keep) {
        if (::ftruncate(fd.get(), 0) != 0) {
            return fail();
        }
        textLen = 0;
    }
    const std::optional<std::uint32_t> crc = Crc(fd.get(), textLen);
    if (!crc || ::lseek(fd.get(), static_cast<off_t>(textLen), SEEK_SET) < 0) {
        return fail();
    }
    std::string tail(1, '\x1A');
    tail += key;
    unsigned char t[kTrailer];
    PutLe(t, key.size(), 4);
    PutLe(t + 4, textLen, 8);
    PutLe(t + 12, *crc, 4);
    std::memcpy(t + 16, kMagic, sizeof kMagic);
    tail.append(reinterpret_cast<const char*>(t), kTrailer);
    if (!files::WriteFull(fd.get(), tail.data(), tail.size()) ||
        (status != nullptr && ::fstat(fd.get(), status) != 0)) {
        return fail();
    }
    const std::string path = EntryPath(key);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail();
    }
    return path;
}

void TextCache::Trim() {
    struct Item {
        std::string path;
        std::uint64_t size;
        struct timespec used;
    };
    DIR* d = ::opendir(dir_.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<Item> items;
    std::uint64_t total = 0;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        const bool entry = name.size() > 4 && name.substr(name.size() - 4) == kSuffix;
        const bool temp = name.substr(0, 4) == kTempPrefix;
        if (!entry && !temp) {
            continue;
        }
        const std::string path = dir_ + "/" + std::string(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (temp) {
            if (now - st.st_mtim.tv_sec > 3600) {
                ::unlink(path.c_str()); // left by a store that was interrupted
            }
            continue;
        }
        total += static_cast<std::uint64_t>(st.st_size);
        items.push_back({path, static_cast<std::uint64_t>(st.st_size), st.st_mtim});
    }
    ::closedir(d);
    if (total <= limit_) {
        return;
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec
                                              : a.used.tv_nsec < b.used.tv_nsec;
    });
    // Down to 90 % of the limit, so that the next stores do not trim again at once.
    const std::uint64_t target = limit_ / 10 * 9;
    for (const Item& it : items) {
        if (total <= target) {
            break;
        }
        if (::unlink(it.path.c_str()) == 0) {
            total -= it.size;
        }
    }
}

} // namespace mildas::extract
