#pragma once
// The catalogue file: folder count, 21-byte name fields, then per folder an
// entry count and its records from the bottom entry to the top one.

#include "catalogue/catalogue.h"
#include "platform/atomic_file.h"

#include <string>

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

// Saves the catalogue file: writes it atomically, first keeping a copy of a
// file that loaded as damaged (path + ".damaged", with the file's mode), once.
// Loading removes the temporary files left by a killed save. Save's status
// says which file failed and why.
class CatalogueFile final {
  public:
    explicit CatalogueFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const noexcept { return path_; }
    LoadStatus Load(Catalogue& catalogue, files::Status* cause = nullptr);
    files::Status Save(Catalogue& catalogue, bool atExit);
    files::Status Save(Catalogue& catalogue, bool atExit, files::SysCalls& sys);
    bool DamagedCopyPending() const noexcept { return keepDamaged_; }

    static std::string DamagedCopyPath(const std::string& path) { return path + ".damaged"; }

  private:
    std::string path_;
    bool keepDamaged_ = false;
};

} // namespace mildas
