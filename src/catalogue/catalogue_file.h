#pragma once
// The catalogue file: folder count, 21-byte name fields, then per folder an
// entry count and its records from the bottom entry to the top one.

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_merge.h"
#include "platform/atomic_file.h"
#include "platform/lock_file.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace mildas {

enum class LoadStatus {
    Complete, // the whole file was read
    Missing,  // no file (or it could not be opened): the catalogue is the default one
    Damaged,  // reading stopped early or bytes were left over: part of the file was not used
};

// The file's bytes for the catalogue. With atExit every record's Found byte
// is cleared in memory first, so the file holds Found = 0 everywhere.
std::string SerializeCatalogue(Catalogue& catalogue, bool atExit);

// Reads a catalogue from bytes. Reading stops at the first short read or out
// of range count and keeps what was complete before it: the folders read so
// far, and the whole records of the folder being read. A folder count outside
// 1..10 loads nothing; an entry count outside 0..500 leaves that folder empty
// and ends reading; the program never holds more than its limits.
LoadStatus ParseCatalogue(std::string_view bytes, Catalogue& catalogue);

// Loads the file at path into catalogue (which starts as the default one).
// Anything but a regular file is not read (a FIFO does not block). cause, when
// given, says why the file was not read whole; it stays success for a whole
// or missing file.
LoadStatus LoadCatalogueFile(const std::string& path, Catalogue& catalogue,
                             files::Status* cause = nullptr);

// The catalogue file of this program: loads it, saves it atomically (first
// keeping a copy of a file that loaded as damaged, path + ".damaged", with
// the file's mode, once), and merges with another writer.
//
// Another writer (a second instance, another computer on a shared folder) is
// noticed by the file's identity (device, inode, size, modification time in
// ns) and a hash of its bytes, kept from the last load or save together with
// the catalogue as it was then (the base). Before every save, when the file
// is no longer what was loaded or last saved here, the file is read and
// merged with the catalogue in memory (catalogue_merge.h has the rules): the
// catalogue in memory becomes the merged one, the losing forms of conflicts
// go to a conflict copy beside the file, and the report says what happened
// for the user to be told. A file that is missing or damaged then is not
// merged: the catalogue in memory is written, a damaged file kept first as
// the damaged copy. The replacement is renamed into place only while the
// file is still the one merged; otherwise the merge is made again.
//
// Loading removes the temporary files left by a killed save. Save's status
// says which file failed and why; a failed save changes nothing in memory.
class CatalogueFile final {
  public:
    explicit CatalogueFile(std::string path) : path_(std::move(path)) {}
    CatalogueFile(CatalogueFile&&) = default;
    CatalogueFile& operator=(CatalogueFile&&) = default;

    const std::string& Path() const noexcept { return path_; }
    LoadStatus Load(Catalogue& catalogue, files::Status* cause = nullptr);

    // Saves the catalogue, merged first with another writer's changes. With
    // report, it says whether and what was merged (report->Merged: the
    // catalogue in memory changed, its folders perhaps in number too).
    files::Status Save(Catalogue& catalogue, bool atExit, MergeReport* report = nullptr);
    files::Status Save(Catalogue& catalogue, bool atExit, files::SysCalls& sys,
                       MergeReport* report = nullptr);

    // For an idle check (a file watch, a poll on a network folder): whether
    // the file has changed since it was last loaded, saved or reloaded here.
    // A cheap stat while the identity is unchanged and old enough to be
    // trusted; the content is compared when it is not. False before the
    // first load or save.
    bool ChangedOnDisk();

    // Merges another writer's changes into the catalogue in memory without
    // writing the catalogue file (conflict copies are written): the idle
    // reload. report->Merged says whether the catalogue changed. The file
    // becomes the new base, so the next save writes the merged catalogue
    // without merging again. A missing or damaged file is not merged.
    files::Status Reload(Catalogue& catalogue, MergeReport& report);

    // The advisory lock beside the file (path + ".lock" beside the end of
    // its links), held until Unlock or this object goes. After HeldHere or
    // HeldElsewhere, LockInfo().Holder() names the holder; after Failed,
    // LockInfo().Cause() says why. Saving does not depend on it.
    files::LockState Lock();
    void Unlock() noexcept { lock_.Release(); }
    const files::LockFile& LockInfo() const noexcept { return lock_; }

    bool DamagedCopyPending() const noexcept { return keepDamaged_; }

    static std::string DamagedCopyPath(const std::string& path) { return path + ".damaged"; }
    // path + ".yyyymmdd-hhmmss-HOST.conflict" at local time when, with "-n"
    // before ".conflict" for the n-th (n > 1) file of the same second.
    static std::string ConflictCopyPath(const std::string& path, std::time_t when,
                                        std::string_view host, int n = 1);

  private:
    struct Disk;
    static void ReadDisk(const std::string& path, Disk& disk);
    bool Differs(const Disk& disk) const;
    void Record(const files::FileIdentity& identity, std::uint64_t hash);
    files::Status WriteConflictCopies(const std::string& target, const std::vector<Folder>& losers,
                                      files::SysCalls& sys, std::vector<std::string>& written);

    std::string path_;
    bool keepDamaged_ = false;
    // The base: known after the first load or save.
    bool known_ = false;
    Catalogue base_;
    files::FileIdentity identity_;
    std::uint64_t hash_ = 0;
    bool racy_ = false; // identity_ too recent for an unchanged stat to prove anything
    files::LockFile lock_;
};

} // namespace mildas
