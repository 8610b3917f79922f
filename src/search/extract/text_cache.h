#pragma once
// The cache of extracted text: one file per document under a directory of
// the user's own (0700), each file 0600, named by a hash of its key. A key
// names the version of the extraction and the document's identity: device,
// inode, size, modification time to the nanosecond and path, so a changed or
// replaced file misses, and so does every entry made by an older extraction
// (left for Trim to drop).
//
// An entry is the text, one byte 0x1A, the key, and a fixed trailer (key
// length, text length, CRC-32 of the text, a magic). The body test reads the
// entry as it stands and stops at the 0x1A, so the key and trailer are never
// searched. An entry whose trailer, key or checksum does not agree is
// removed and made again, never used.
//
// The cache has a size limit: Trim drops the least recently used entries
// (by modification time, which each use renews) until it is under.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace mildas::extract {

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
    // removed. With status, the status of the entry that was checked.
    std::optional<std::string> Lookup(const std::string& key, struct stat* status = nullptr);

    // Makes the entry for key: fill writes the text to the descriptor it is
    // given (a new file at offset 0) and says whether the text is to be kept;
    // when it is not, the entry records that the document has no text.
    // Returns the entry's path, or nothing when it could not be made (and
    // then leaves nothing behind). With status, the status of the entry written.
    std::optional<std::string> Store(const std::string& key,
                                     const std::function<bool(int fd)>& fill,
                                     struct stat* status = nullptr);

    // Drops least recently used entries until the cache is below its limit,
    // and temporary files left by an interrupted store.
    void Trim();

    const std::string& Directory() const noexcept { return dir_; }

  private:
    bool EnsureDirectory();
    std::string EntryPath(const std::string& key) const;
    bool Valid(int fd, const std::string& key, const std::string& path, struct stat& st);

    std::string dir_;
    std::uint64_t limit_;
};

} // namespace mildas::extract
