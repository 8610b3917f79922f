#pragma once
// The cache of extracted text: one file per document under a directory of
// the user's own (0700), each file 0600, named by a hash of its key. A key
// names the version of the extraction and the document's identity: device,
// inode, size, modification time to the nanosecond and path, so a changed or
// replaced file misses, and so does every entry made by an older extraction
// (left for Trim to drop).
//
// An entry is the text, one byte 0x1A, the key, four bytes that say why
// there is no text (EntryInfo), and a fixed trailer (key length, text
// length, CRC-32 of the text and those four bytes, a magic). An entry
// written before the four bytes existed (the lengths then add up without
// them) is still read, its reason unrecorded. The body test reads the entry
// as it stands and stops at the 0x1A, so the key and trailer are never
// searched. An entry whose trailer, key or checksum does not agree is
// removed and made again, never used.
//
// The cache is used only when its folder is the user's own, 0700 and not a
// link, in a folder nobody else may change, and an entry only when it is a
// regular file of the user (not a link): another user with write access to
// a shared cache folder could otherwise delete entries or plant one that
// makes a document hit a word it does not hold. Otherwise the cache runs
// without its folder, in a private scratch folder removed with the cache
// object, and Problem() says why for the log.
//
// The cache has a size limit: Trim drops the least recently used entries
// (by modification time, which each use renews) until it is under.

#include "platform/atomic_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace mildas::extract {

// Why an entry holds no text.
enum class NoTextReason : std::uint8_t {
    None = 0,         // the text was extracted (it may be empty)
    NoText = 1,       // the helper found no text for us (unknown kind, damaged or encrypted)
    Damaged = 2,      // the document is damaged
    Encrypted = 3,    // the document is encrypted
    Limit = 4,        // the helper was killed by a CPU, memory or output limit (or crashed)
    TimedOut = 5,     // the helper was killed at the wall-clock limit
    Unrecorded = 255, // an entry from before reasons were recorded, holding no text
};

// A short English name of the reason, for the log.
const char* ReasonName(NoTextReason reason) noexcept;

// What an entry records besides its text.
struct EntryInfo {
    NoTextReason reason = NoTextReason::None;
    // The extraction runs that ended this way, the last included.
    std::uint8_t attempts = 1;

    bool HasText() const noexcept { return reason == NoTextReason::None; }
    // A document killed at the wall-clock limit (perhaps only the load of the
    // machine) is tried once more, by the background queue, with a larger
    // budget; a second timeout is final.
    bool RetryWithLargerBudget() const noexcept {
        return reason == NoTextReason::TimedOut && attempts < 2;
    }
};

// The version of the extracted text, raised whenever the helper's output for
// the same document changes (new formats, parts or layout rules) or what is
// kept beside it. 3: office documents read by their structure, and PDFs
// whose page images OCR is still to read marked so (entries of 2 never were).
inline constexpr int kExtractionVersion = 3;

class TextCache final {
  public:
    TextCache(std::string directory, std::uint64_t limitBytes);

    // $XDG_CACHE_HOME/mildas/text (default ~/.cache/mildas/text).
    static std::string DefaultDirectory();

    // The key of the file with this status and path.
    static std::string KeyOf(const struct stat& st, const std::string& path);

    // The path of the valid entry for key, or nothing. A damaged entry is
    // removed. With status, the status of the entry that was checked; with
    // info, what it records besides the text.
    std::optional<std::string> Lookup(const std::string& key, struct stat* status = nullptr,
                                      EntryInfo* info = nullptr);

    // Makes the entry for key: fill writes the text to the descriptor it is
    // given (a new file at offset 0) and says whether the text is to be kept;
    // when it is not, the entry records that the document has no text.
    // Returns the entry's path, or nothing when it could not be made (and
    // then leaves nothing behind). With status, the status of the entry written.
    std::optional<std::string> Store(const std::string& key,
                                     const std::function<bool(int fd)>& fill,
                                     struct stat* status = nullptr);
    // The same, fill saying what the entry records: a reason other than None
    // stores no text, only the reason (and the attempts, which a retry of a
    // timed-out document gives as the previous entry's plus one).
    std::optional<std::string> Store(const std::string& key,
                                     const std::function<EntryInfo(int fd)>& fill,
                                     struct stat* status = nullptr);

    // Drops least recently used entries until the cache is below its limit,
    // and temporary files left by an interrupted store.
    void Trim();

    // The folder the cache was given.
    const std::string& Directory() const noexcept { return dir_; }
    // The folder its entries are in: the one given, or the scratch folder
    // when that one may not be used (and empty when there is neither).
    const std::string& ActiveDirectory();
    // Why the folder given is not used (success when it is); checked once,
    // at the first use.
    const files::Status& Problem();
    // Entries refused because they were not the user's own regular files.
    int RefusedEntries() const noexcept { return refused_.load(); }

    // The check of a cache folder: the user's own, mode 0700, not a link,
    // in a folder that is the user's or root's and that others may not
    // change (or only as in a sticky folder).
    static files::Status CheckDirectory(const std::string& dir);

    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

  private:
    bool EnsureDirectory();
    void Prepare();
    std::string EntryPath(const std::string& key);
    bool Valid(int fd, const std::string& key, const std::string& path, struct stat& st,
               EntryInfo* info);

    std::string dir_;
    std::uint64_t limit_;
    std::once_flag prepared_;
    std::string active_;  // where the entries are
    std::string scratch_; // the scratch folder made, removed at the end
    files::Status problem_;
    std::atomic<int> refused_{0};
};

} // namespace mildas::extract
