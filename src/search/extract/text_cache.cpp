/*
 * Keeps extracted text as checksummed files in a folder chosen once, at the first use. Lookup
 * turns a key into a file name and lets Valid compare trailer, key and checksum before it hands
 * out the path; Store writes a temporary file in the layout Valid takes apart, then renames it
 * into place, so the two must change together. Verified entries are remembered in a set shared by
 * the whole process and guarded by a mutex. Neither Lookup nor Store calls Trim, so the size limit
 * takes effect only when a caller runs it.
 */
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
#include <filesystem>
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
// Key length, text length, CRC and magic: 4 + 8 + 4 + 8 = 24 bytes, with the magic at offset 16.
// Being of fixed size, it can be read from the end of the file before any other length is known.
constexpr std::size_t kTrailer = 4 + 8 + 4 + sizeof kMagic;
// Store refuses a longer key and Valid rejects one, which also bounds the buffer Valid allocates.
constexpr std::size_t kMaxKey = 64 * 1024;
constexpr char kSuffix[] = ".txt";
constexpr char kTempPrefix[] = "new-";
// The bytes between the key and the trailer: reason, attempts, two reserved.
constexpr std::size_t kInfo = 4;

// Least significant byte first, whatever the machine's own order: 300 in four bytes is 2C 01 00
// 00, and GetLe builds it up again from the last byte down.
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
        // The last block may be shorter than the buffer. Asking for more than is left would take
        // in the key and trailer behind the text, or fail at the end of the file.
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
    // Held only around use of the set, which every TextCache of the process shares. Entries are
    // added and not taken out; a replaced file gets a different string through its inode, size or
    // time.
    std::mutex mutex;
    std::unordered_set<std::string> entries;
};
Checked& CheckedEntries() {
    static Checked checked;
    return checked;
}

std::string ParentOf(const std::string& dir) {
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : dir.substr(0, slash);
}

void PutInfo(unsigned char* p, const EntryInfo& info) {
    p[0] = static_cast<unsigned char>(info.reason);
    p[1] = info.attempts;
    p[2] = p[3] = 0;
}

EntryInfo GetInfo(const unsigned char* p) {
    EntryInfo info;
    // Only the listed values are cast, so a byte from the file cannot become an enumerator without
    // being named here. A new reason needs a case, or it reads back as NoText.
    switch (p[0]) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        info.reason = static_cast<NoTextReason>(p[0]);
        break;
    default:
        info.reason = NoTextReason::NoText; // a reason this program does not know
    }
    info.attempts = p[1];
    return info;
}

// A private folder of this process for a cache that may not use its own:
// under the runtime folder when that is private, else the temporary folder.
std::string MakeScratchDirectory() {
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && files::CheckPrivateDirectory(runtime)) {
        base = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    }
    std::string pattern = base + "/mildas-text-XXXXXX";
    // mkdtemp replaces the X's in place and makes the folder with mode 0700, so pattern then holds
    // the real name. An empty result means there is no folder to work in.
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

} // namespace

const char* ReasonName(NoTextReason reason) noexcept {
    switch (reason) {
    case NoTextReason::None:
        return "text";
    case NoTextReason::NoText:
        return "no text";
    case NoTextReason::Damaged:
        return "damaged";
    case NoTextReason::Encrypted:
        return "encrypted";
    case NoTextReason::Limit:
        return "over a limit";
    case NoTextReason::TimedOut:
        return "timed out";
    case NoTextReason::Unrecorded:
        return "no text (reason not recorded)";
    }
    return "no text";
}

TextCache::TextCache(std::string directory, std::uint64_t limitBytes)
    : dir_(std::move(directory)), limit_(limitBytes) {}

TextCache::~TextCache() {
    if (!scratch_.empty()) {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do. Only the scratch folder is deleted; a folder given by the caller stays.
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
}

files::Status TextCache::CheckDirectory(const std::string& dir) {
    if (files::Status s = files::CheckPrivateDirectory(dir); !s) {
        return s;
    }
    // Whoever may change the folder above could swap this one for theirs.
    const std::string parent = ParentOf(dir);
    // lstat does not follow a link, so a symbolic link as the parent fails the S_ISDIR test below
    // instead of being judged by its target.
    struct stat st {};
    if (::lstat(parent.c_str(), &st) != 0) {
        return files::Status::Failure("use the folder", parent, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return files::Status::Failure("use the folder", dir,
                                      "the folder above it is a symbolic link or no folder");
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return files::Status::Failure("use the folder", dir,
                                      "the folder above it belongs to another user");
    }
    // In a sticky folder such as /tmp (mode 1777) others may add files but not rename or delete
    // this user's folder, so a parent writable by others passes only with that bit set.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return files::Status::Failure("use the folder", dir,
                                      "other users may change the folder above it");
    }
    return files::Status();
}

void TextCache::Prepare() {
    // Threads that arrive together wait for the first to finish. Afterwards problem_, scratch_ and
    // active_ stay as they are, so they can be read without a lock. Code that uses active_ must
    // have come through here first.
    std::call_once(prepared_, [this] {
        // Missing folders are made 0700; folders that are there are checked, not changed.
        problem_ = files::MakeDirectories(dir_);
        if (problem_) {
            problem_ = CheckDirectory(dir_);
        }
        if (problem_) {
            active_ = dir_;
            return;
        }
        // problem_ keeps its failure even when the scratch folder works. If that cannot be made
        // either, active_ is empty, and lookups and stores return nothing.
        scratch_ = MakeScratchDirectory();
        active_ = scratch_;
    });
}

const std::string& TextCache::ActiveDirectory() {
    Prepare();
    return active_;
}

const files::Status& TextCache::Problem() {
    Prepare();
    return problem_;
}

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
    // The numbers need at most 11 + 4 * 20 + 9 characters and the separators 6, so 106 plus the
    // final null fit. The path, of any length, is added outside the buffer. A key looks like
    // "3:2049:77:1200:1700000000.000000005:/a.odt"; the nanoseconds are padded to nine digits.
    char head[160];
    std::snprintf(head, sizeof head, "%d:%llu:%llu:%lld:%lld.%09ld:", kExtractionVersion,
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return head + path;
}

bool TextCache::EnsureDirectory() {
    Prepare();
    return !active_.empty();
}

// Two keys with the same hash share one path. The stored key then differs from the one asked for
// and Valid fails, so a collision costs a new extraction but does not return the other document's
// text.
std::string TextCache::EntryPath(const std::string& key) {
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(Hash(key)));
    return ActiveDirectory() + name + kSuffix;
}

bool TextCache::Valid(int fd, const std::string& key, const std::string& path, struct stat& st,
                      EntryInfo* info) {
    // The smallest size let through is 25 bytes: the 0x1A and the trailer, with no text and no
    // key. This also keeps size - kTrailer below from wrapping around.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) < kTrailer + 1) {
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        ++refused_; // not made by this user: never trusted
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
    // Bounding both lengths first keeps the sums below from overflowing and limits the allocation,
    // as the numbers come from the file and may be damaged.
    if (keyLen != key.size() || keyLen > kMaxKey || textLen > size) {
        return false;
    }
    // The lengths tell an entry with its four bytes of reason from an older one.
    std::size_t infoLen = 0;
    // With 10 bytes of text and a key of 50, a size of 10 + 1 + 50 + 4 + 24 = 89 has the four
    // bytes and 85 lacks them; any other size is rejected.
    if (textLen + 1 + keyLen + kInfo + kTrailer == size) {
        infoLen = kInfo;
    } else if (textLen + 1 + keyLen + kTrailer != size) {
        return false;
    }
    std::string stored(keyLen + 1 + infoLen, '\0');
    if (!PreadAll(fd, stored.data(), stored.size(), static_cast<off_t>(textLen)) ||
        stored[0] != '\x1A' || std::string_view(stored).substr(1, keyLen) != key) {
        return false;
    }
    const auto* infoBytes = reinterpret_cast<const unsigned char*>(stored.data() + 1 + keyLen);
    EntryInfo found;
    if (infoLen != 0) {
        found = GetInfo(infoBytes);
    } else if (textLen == 0) {
        found.reason = NoTextReason::Unrecorded;
    }
    // Filled before the checksum is compared, so a caller may use it only when the entry proves
    // valid.
    if (info != nullptr) {
        *info = found;
    }
    // The checksum is read once per process and entry (known by its path,
    // inode, size and modification time, which each check renews).
    auto seenKey = [&](const struct stat& s) {
        return path + ':' + std::to_string(s.st_ino) + ':' + std::to_string(s.st_size) + ':' +
               std::to_string(s.st_mtim.tv_sec) + '.' + std::to_string(s.st_mtim.tv_nsec);
    };
    Checked& checked = CheckedEntries();
    {
        // The lock is released before the checksum is read, so a large entry does not hold up
        // other threads. Two threads may then check the same entry at once, which only inserts the
        // same string twice.
        const std::lock_guard lock(checked.mutex);
        if (checked.entries.count(seenKey(st)) != 0) {
            return true;
        }
    }
    std::optional<std::uint32_t> actual = Crc(fd, textLen);
    // Going on from the text's CRC gives the CRC of text and info bytes as one run, the value
    // Store writes. An older entry's checksum covers the text alone.
    if (actual && infoLen != 0) {
        actual = static_cast<std::uint32_t>(crc32_z(*actual, infoBytes, infoLen));
    }
    if (!actual || *actual != crc) {
        return false;
    }
    ::futimens(fd, nullptr); // renews the entry for the least-recently-used order
    // The renewal changed the modification time, which is part of the remembered string; with the
    // old status the next lookup would not match. If the status cannot be read, the entry is still
    // valid but is not remembered.
    if (::fstat(fd, &st) != 0) {
        return true;
    }
    const std::lock_guard lock(checked.mutex);
    checked.entries.insert(seenKey(st));
    return true;
}

std::optional<std::string> TextCache::Lookup(const std::string& key, struct stat* status,
                                             EntryInfo* info) {
    if (!EnsureDirectory()) {
        return std::nullopt;
    }
    const std::string path = EntryPath(key);
    // O_NOFOLLOW: a link is never an entry.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        // With O_NOFOLLOW a link as the last part of the path gives ELOOP. It is counted and left
        // in place, while a missing entry is a plain miss.
        if (errno == ELOOP) {
            ++refused_;
        }
        return std::nullopt;
    }
    struct stat st {};
    if (!Valid(fd.get(), key, path, st, info)) {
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
    // Adapts the yes or no form to the other overload: true becomes reason None, false becomes
    // NoText, both with one attempt.
    return Store(key, std::function<EntryInfo(int)>([&](int fd) {
                     return fill(fd) ? EntryInfo{} : EntryInfo{NoTextReason::NoText, 1};
                 }),
                 status);
}

std::optional<std::string> TextCache::Store(const std::string& key,
                                            const std::function<EntryInfo(int fd)>& fill,
                                            struct stat* status) {
    if (key.size() > kMaxKey || !EnsureDirectory()) {
        return std::nullopt;
    }
    // Made in the folder of the entries, so that the rename below stays within one file system and
    // replaces an old entry in one step.
    std::string temp = active_ + "/" + kTempPrefix + "XXXXXX";
    const UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC)); // 0600
    if (fd.get() < 0) {
        return std::nullopt;
    }
    auto fail = [&]() -> std::optional<std::string> {
        ::unlink(temp.c_str());
        return std::nullopt;
    };
    const EntryInfo info = fill(fd.get());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail();
    }
    std::uint64_t textLen = static_cast<std::uint64_t>(st.st_size);
    // Whatever fill wrote before it gave a reason is dropped. An empty file with reason None is
    // kept as a text that happens to be empty.
    if (!info.HasText()) {
        if (::ftruncate(fd.get(), 0) != 0) {
            return fail();
        }
        textLen = 0;
    }
    unsigned char infoBytes[kInfo];
    PutInfo(infoBytes, info);
    std::optional<std::uint32_t> crc = Crc(fd.get(), textLen);
    // fill may leave the offset anywhere, and ftruncate does not move it. Without the seek the
    // tail could land past the end of the text and leave a gap of zero bytes, so the lengths would
    // no longer add up.
    if (!crc || ::lseek(fd.get(), static_cast<off_t>(textLen), SEEK_SET) < 0) {
        return fail();
    }
    crc = static_cast<std::uint32_t>(crc32_z(*crc, infoBytes, kInfo));
    std::string tail(1, '\x1A');
    tail += key;
    tail.append(reinterpret_cast<const char*>(infoBytes), kInfo);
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
    // Until this succeeds the entry's name still leads to the old file or to none, so a reader
    // does not meet a half-written one.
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
    if (!EnsureDirectory()) {
        return;
    }
    const std::string& dir = active_;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<Item> items;
    std::uint64_t total = 0;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // Entries end in ".txt" and temporary files start with "new-", four characters each. Other
        // names are neither counted nor deleted.
        const bool entry = name.size() > 4 && name.substr(name.size() - 4) == kSuffix;
        const bool temp = name.substr(0, 4) == kTempPrefix;
        if (!entry && !temp) {
            continue;
        }
        const std::string path = dir + "/" + std::string(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (temp) {
            // A younger temporary file may belong to a store still running, perhaps in another
            // process, so it gets an hour. Its size is not counted in the total.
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
    // Oldest modification time first, with nanoseconds deciding within the same second.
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
        // Only a removal that worked lowers the total; after a failure the loop goes on to the
        // next oldest entry.
        if (::unlink(it.path.c_str()) == 0) {
            total -= it.size;
        }
    }
}

} // namespace mildas::extract
