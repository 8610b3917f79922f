/*
 * Reads and writes the catalogue in a fixed binary layout and keeps the file in step with other
 * writers of it. One template parser serves both bytes in memory and a buffered file, and the
 * serializer writes the same order, so the two must change together. CatalogueFile remembers the
 * file as last seen by identity, hash and base catalogue; Load, Save and a merging Reload renew
 * all three. Save and Reload read the file, compare, parse, merge against the base and write
 * conflict copies before the catalogue in memory changes. Load comes first, because without a base
 * Save merges nothing.
 */
#include "catalogue/catalogue_file.h"

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas {

namespace {

// One byte more than the longest name, so a written field has at least one zero byte at its end.
constexpr std::size_t NameFieldBytes = MaxFolderNameBytes + 1;
// A damaged file is kept whole up to this size.
constexpr std::size_t MaxDamagedCopyBytes = std::size_t{1} << 30;

// Writes the low byte first whatever the machine's byte order: 500 (0x01F4) becomes F4 01.
void PutInt16(std::string& out, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// The sign matters: bytes FF FF give -1, not 65535, so a count above 32767 turns negative and
// fails the lower bound in Parse.
int FromLittleEndian16(const unsigned char* b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
}

// Reads from bytes in memory. Read copies exactly n bytes or fails.
class MemoryReader {
  public:
    explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}

    bool Read(void* out, std::size_t n) {
        // pos_ never passes the size, so the subtraction cannot wrap. A short read moves to the
        // end, and out is left untouched.
        if (bytes_.size() - pos_ < n) {
            pos_ = bytes_.size();
            return false;
        }
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool AtEnd() const noexcept { return pos_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Reads a file through one buffer, small beside the catalogue (a full one is
// 2.2 MB) yet large enough that a full load takes only a few read calls,
// whose fixed cost is a good part of the time. A read error ends the file there.
class FileReader {
  public:
    // Takes over fd, which the destructor closes; copying is deleted so that it is not closed
    // twice. The buffer is left unset because Fill writes it before anything is read from it.
    explicit FileReader(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(Size)) {}
    ~FileReader() { ::close(fd_); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // A request may straddle two buffers: the loop takes what is left, refills and goes on. On
    // failure out may already hold part of the data, so the caller must discard it.
    bool Read(void* out, std::size_t n) {
        auto* dst = static_cast<char*>(out);
        while (n > 0) {
            if (pos_ == end_ && !Fill()) {
                return false;
            }
            const std::size_t take = std::min(n, end_ - pos_);
            std::memcpy(dst, buffer_.get() + pos_, take);
            pos_ += take;
            dst += take;
            n -= take;
        }
        return true;
    }
    // May read ahead into the buffer but consumes nothing, so it can be asked before the first
    // Read as well as after the last.
    bool AtEnd() { return pos_ == end_ && !Fill(); }

  private:
    static constexpr std::size_t Size = 256 * 1024;

    bool Fill() {
        if (eof_) {
            return false;
        }
        const ssize_t got = files::ReadSome(fd_, buffer_.get(), Size);
        // End of file and a read error are treated alike and remembered in eof_, so no further
        // read call is made.
        if (got <= 0) {
            eof_ = true;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(got);
        return true;
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
};

template <class Reader> bool ReadInt16(Reader& in, int& value) {
    unsigned char b[2];
    if (!in.Read(b, 2)) {
        return false;
    }
    value = FromLittleEndian16(b);
    return true;
}

// Works on any Reader with Read and AtEnd. The catalogue is reset first, so even a failure at the
// first count leaves the default folder rather than old contents.
template <class Reader> LoadStatus Parse(Reader& in, Catalogue& catalogue) {
    catalogue = Catalogue();

    int folderCount = 0;
    if (!ReadInt16(in, folderCount) || folderCount < 1 || folderCount > MaxFolders) {
        return LoadStatus::Damaged;
    }
    for (int i = 0; i < folderCount; ++i) {
        char field[NameFieldBytes];
        if (!in.Read(field, sizeof field)) {
            return LoadStatus::Damaged;
        }
        // strnlen stops at the field's end, so a field with no zero byte is not read past.
        const std::string_view name(field, strnlen(field, sizeof field));
        // The default catalogue already has one folder; the first name replaces it, and later ones
        // are appended. Appending every name would leave one folder too many.
        if (i == 0) {
            catalogue.Folders[0] = Folder(name);
        } else {
            catalogue.Folders.emplace_back(name);
        }
    }
    // All names come before the first entry count, so when reading stops here the remaining
    // folders keep their names and stay empty.
    for (Folder& folder : catalogue.Folders) {
        int count = 0;
        if (!ReadInt16(in, count) || count < 0 || count > MaxDocsPerFolder) {
            return LoadStatus::Damaged;
        }
        // The file lists each folder bottom first: the n-th record read is
        // entry count - 1 - n, as if each had been inserted at the top.
        const auto n = static_cast<std::size_t>(count);
        // The new entries' record bytes are not set until read, so an entry that was not filled
        // must not stay in the vector.
        folder.Entries.resize(n);
        for (std::size_t read = 0; read < n; ++read) {
            // Filling runs from the back, so the unread entries are the first n - read. With n = 5
            // and a failure at read = 2, indexes 4 and 3 are whole and the first three are erased.
            if (!in.Read(&folder.Entries[n - 1 - read].Doc, sizeof(TDocInfo))) {
                // Keep the whole records; a partly read one is discarded.
                folder.Entries.erase(folder.Entries.begin(),
                                     folder.Entries.begin() +
                                         static_cast<std::ptrdiff_t>(n - read));
                return LoadStatus::Damaged;
            }
        }
    }
    // Bytes after the last record count as damage, so that the file is kept before a save drops
    // them.
    return in.AtEnd() ? LoadStatus::Complete : LoadStatus::Damaged;
}

} // namespace

std::string SerializeCatalogue(Catalogue& catalogue, bool atExit) {
    // The exact final size, so the string is allocated once: two empty folders take 2 + 42 + 4 =
    // 48 bytes.
    std::size_t size = 2 + NameFieldBytes * catalogue.Folders.size();
    for (const Folder& f : catalogue.Folders) {
        size += 2 + sizeof(TDocInfo) * f.Entries.size();
    }
    std::string out;
    out.reserve(size);

    PutInt16(out, static_cast<int>(catalogue.Folders.size()));
    for (const Folder& f : catalogue.Folders) {
        // The name, a zero byte and zero filler; a name is never longer than
        // its field allows.
        const std::string_view name = text::CutToBytes(f.Name, MaxFolderNameBytes);
        out += name;
        // A 20-byte name gets one zero byte and an empty name 21, which keeps every field the same
        // width.
        out.append(NameFieldBytes - name.size(), '\0');
    }
    for (Folder& f : catalogue.Folders) {
        PutInt16(out, f.Count());
        // Bottom entry first, the order Parse expects when it fills from the back.
        for (auto it = f.Entries.rbegin(); it != f.Entries.rend(); ++it) {
            if (atExit) {
                it->Doc.Found = 0;
            }
            // The record goes out as its bytes in memory, so a change to the layout of TDocInfo
            // changes the file format.
            out.append(reinterpret_cast<const char*>(&it->Doc), sizeof(TDocInfo));
        }
    }
    return out;
}

LoadStatus ParseCatalogue(std::string_view bytes, Catalogue& catalogue) {
    MemoryReader in(bytes);
    return Parse(in, catalogue);
}

// An unopenable file and an empty one both give Missing and the default catalogue; cause is set
// only for an error other than a file that does not exist.
LoadStatus LoadCatalogueFile(const std::string& path, Catalogue& catalogue, files::Status* cause) {
    files::Status status;
    const int fd = files::OpenRegularFile(path, status);
    if (fd < 0) {
        catalogue = Catalogue();
        if (cause && status.Error() != ENOENT) {
            *cause = std::move(status);
        }
        return LoadStatus::Missing;
    }
    FileReader in(fd);
    if (in.AtEnd()) {
        catalogue = Catalogue(); // an empty file holds nothing to lose
        return LoadStatus::Missing;
    }
    const LoadStatus loaded = Parse(in, catalogue);
    if (cause && loaded == LoadStatus::Damaged) {
        *cause = files::Status::Failure(
            "read", path, "it is damaged or cut short; only its complete part was loaded");
    }
    return loaded;
}

namespace {

// Past this size a file cannot be a catalogue (a full one is 2.2 MB): only
// this much of it is read, hashed and parsed.
constexpr std::size_t MaxCatalogueRead = std::size_t{64} << 20;
constexpr int MaxConflictNames = 1000;
// Counts all tries, the first included: a race at attempts 1 to 3 starts over, and one at attempt
// 4 is returned as a failure.
constexpr int MaxMergeAttempts = 4;
// A file modified this recently may change again within the file system's
// time granularity without its identity showing it.
constexpr std::int64_t RacySeconds = 2;

// FNV-1a, 64 bits: tells a rewrite that kept size, inode and time.
std::uint64_t Hash(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : bytes) {
        // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed,
        // which would alter the upper bits of h.
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

// A file modified 2 seconds ago is racy, one of 3 seconds ago is not. A time in the future, as
// from another computer's clock, gives a negative age and counts as racy too.
bool IsRacy(const files::FileIdentity& id) {
    return id.exists &&
           static_cast<std::int64_t>(std::time(nullptr)) - id.mtimeSeconds <= RacySeconds;
}

// Moves the merged catalogue into the one in memory, keeping its folder
// objects where there are as many as before.
void Apply(Catalogue& to, Catalogue&& from) {
    // Overwrites the folders both have, then erases the surplus or appends the rest. With 3
    // folders in memory and 5 merged, 0 to 2 are overwritten and 3 and 4 appended, which may move
    // the folder objects if the vector must grow.
    const std::size_t n = from.Folders.size();
    for (std::size_t i = 0; i < n && i < to.Folders.size(); ++i) {
        to.Folders[i].Name = std::move(from.Folders[i].Name);
        to.Folders[i].Entries = std::move(from.Folders[i].Entries);
    }
    if (to.Folders.size() > n) {
        to.Folders.erase(to.Folders.begin() + static_cast<std::ptrdiff_t>(n), to.Folders.end());
    }
    for (std::size_t i = to.Folders.size(); i < n; ++i) {
        to.Folders.push_back(std::move(from.Folders[i]));
    }
}

// A host name as a part of a file name.
std::string FileNamePart(std::string_view host) {
    // Anything outside the plain set, a slash included, becomes an underscore, so the host cannot
    // add a directory to the path: "pc 1/a" gives "pc_1_a".
    std::string part;
    for (const char c : host.substr(0, 64)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        part += plain ? c : '_';
    }
    return part.empty() ? "host" : part;
}

} // namespace

// The file as read now.
struct CatalogueFile::Disk {
    files::FileIdentity identity; // exists is false for a missing or unreadable file
    std::string bytes;
    bool whole = true;    // bytes are the whole file
    files::Status status; // why it could not be read; success for a missing file
};

// Expects a fresh Disk, since fields not reached keep their defaults. A missing file therefore
// comes back with no bytes, exists false and a success status, which is how callers tell it from a
// failed read.
void CatalogueFile::ReadDisk(const std::string& path, Disk& disk) {
    files::FileIdentity& identity = disk.identity;
    std::string& bytes = disk.bytes;
    bool& whole = disk.whole;
    files::Status& status = disk.status;
    files::Status opened;
    const int fd = files::OpenRegularFile(path, opened);
    if (fd < 0) {
        if (opened.Error() != ENOENT) {
            status = std::move(opened);
        }
        return;
    }
    const files::UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        status = files::Status::Failure("examine", path, errno);
        return;
    }
    identity = files::FileIdentity::Of(st);
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // The extra byte shows growth. A 100-byte file gets 101 bytes of room: if the next read
    // returns 0 at 100 the file is whole, but if the room fills up the file has grown and the
    // buffer is doubled. At the limit the same byte tells a file of exactly the limit from a
    // longer one.
    bytes.resize(std::min(size, MaxCatalogueRead) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = files::ReadSome(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            status = files::Status::Failure("read", path, errno);
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (got == bytes.size() && got <= MaxCatalogueRead) {
            bytes.resize(std::min(bytes.size() * 2, MaxCatalogueRead + 1)); // it grew meanwhile
        }
    }
    // Reading one byte past the limit is what clears whole; the resize then drops that byte and
    // any unused room.
    whole = status.Ok() && got <= MaxCatalogueRead;
    bytes.resize(std::min(got, MaxCatalogueRead));
}

// Compares content, not inode or modification time, so a rewrite with the same bytes is no
// difference. The hash comes last because it is the costly test. A file that was not read whole
// differs in any case.
bool CatalogueFile::Differs(const Disk& disk) const {
    if (disk.identity.exists != identity_.exists) {
        return true;
    }
    return disk.identity.exists &&
           (disk.identity.size != identity_.size || !disk.whole || Hash(disk.bytes) != hash_);
}

// racy_ is judged at the moment of recording and does not expire by itself; ChangedOnDisk judges
// it again after comparing the content.
void CatalogueFile::Record(const files::FileIdentity& identity, std::uint64_t hash) {
    known_ = true;
    identity_ = identity;
    hash_ = hash;
    racy_ = IsRacy(identity);
}

LoadStatus CatalogueFile::Load(Catalogue& catalogue, files::Status* cause) {
    files::RemoveStaleTemps(path_);
    Disk disk;
    ReadDisk(path_, disk);
    LoadStatus status = LoadStatus::Missing;
    catalogue = Catalogue();
    if (!disk.status) {
        if (cause) {
            *cause = disk.status;
        }
    } else if (!disk.bytes.empty()) { // an empty file holds nothing to lose
        status = ParseCatalogue(disk.bytes, catalogue);
        if (!disk.whole) {
            status = LoadStatus::Damaged; // far too long to be a catalogue
        }
        if (cause && status == LoadStatus::Damaged) {
            *cause = files::Status::Failure(
                "read", path_, "it is damaged or cut short; only its complete part was loaded");
        }
    }
    // Set again at every load and held until a save has dealt with it.
    keepDamaged_ = status == LoadStatus::Damaged;
    // Stamps come before the copy, so that the base and the catalogue in memory carry the same
    // origins and a later merge can pair their entries.
    StampOrigins(catalogue);
    base_ = catalogue;
    // Recorded after a failed read too. If the file could not be opened but can be later, it
    // counts as changed, and Save merges it against the default base instead of overwriting it.
    Record(disk.identity, Hash(disk.bytes));
    return status;
}

std::string CatalogueFile::ConflictCopyPath(const std::string& path, std::time_t when,
                                            std::string_view host, int n) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // With host "pc", n = 1 ends in "-pc.conflict" and n = 2 in "-pc-2.conflict".
    std::string name = path + "." + stamp + "-" + FileNamePart(host);
    if (n > 1) {
        name += "-" + std::to_string(n);
    }
    return name + ".conflict";
}

files::Status CatalogueFile::WriteConflictCopies(const std::string& target,
                                                 const std::vector<Folder>& losers,
                                                 files::SysCalls& sys,
                                                 std::vector<std::string>& written) {
    // Time and host are taken once, so copies from one merge share a stamp and differ only in
    // their number.
    const std::time_t now = std::time(nullptr);
    const std::string host = files::LockFile::HostName();
    const mode_t mode = files::ModeOf(target);
    int n = 1;
    for (Catalogue& copy : PackLosers(losers)) {
        std::string path;
        for (; n <= MaxConflictNames; ++n) {
            path = ConflictCopyPath(target, now, host, n);
            struct stat st {};
            // lstat sees a dangling link as a taken name. Only ENOENT proves a name free; any
            // other error moves on to the next number.
            if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
                break;
            }
        }
        if (n > MaxConflictNames) {
            return files::Status::Failure("name a conflict copy of", target, EEXIST);
        }
        files::Status status =
            files::WriteFileAtomically(path, SerializeCatalogue(copy, false), sys, mode);
        if (!status) {
            return status;
        }
        // Added as each copy succeeds, so after a later failure the caller knows which files to
        // remove.
        written.push_back(path);
        ++n;
    }
    return files::Status();
}

files::Status CatalogueFile::Save(Catalogue& catalogue, bool atExit, MergeReport* report) {
    return Save(catalogue, atExit, files::RealSysCalls(), report);
}

files::Status CatalogueFile::Save(Catalogue& catalogue, bool atExit, files::SysCalls& sys,
                                  MergeReport* report) {
    if (report) {
        *report = MergeReport();
    }
    files::Status resolved;
    const std::string target = files::ResolveLinks(path_, resolved);
    if (!resolved) {
        return resolved;
    }
    if (keepDamaged_) {
        // The damaged file holds data the catalogue in memory lacks; keep it
        // before the first save replaces it, as private as the file itself.
        std::string damaged;
        files::ReadFile(path_, MaxDamagedCopyBytes, damaged);
        if (!damaged.empty()) {
            files::Status copied = files::WriteFileAtomically(DamagedCopyPath(path_), damaged, sys,
                                                              files::ModeOf(path_));
            // Returns with keepDamaged_ still set, so the next save tries the copy again before
            // replacing the file.
            if (!copied) {
                return copied;
            }
        }
        keepDamaged_ = false;
    }
    // Each attempt reads and merges afresh, because a result merged with an older state of the
    // file would lose what was written since. base_ is renewed only once a write has succeeded.
    for (int attempt = 1;; ++attempt) {
        Disk disk;
        ReadDisk(target, disk);
        if (known_ && !disk.status) {
            return disk.status; // it cannot be merged, so it is not replaced either
        }
        std::optional<MergeResult> merged;
        // A file deleted by someone else is not merged: taking its absence as a change would lose
        // the catalogue in memory, so the file is written anew.
        if (known_ && Differs(disk) && disk.identity.exists) {
            Catalogue theirs;
            if (disk.whole && ParseCatalogue(disk.bytes, theirs) == LoadStatus::Complete) {
                StampOrigins(theirs);
                merged = MergeCatalogues(base_, catalogue, theirs);
            } else if (!disk.bytes.empty()) {
                // Damaged by someone else since: kept as a damaged file is.
                files::Status copied = files::WriteFileAtomically(
                    DamagedCopyPath(path_), disk.bytes, sys, files::ModeOf(target));
                if (!copied) {
                    return copied;
                }
            }
        }
        std::vector<std::string> copies;
        // Copies belong to one attempt. Without this, a retry would leave a second set beside the
        // first.
        auto dropCopies = [&] {
            for (const std::string& c : copies) {
                ::unlink(c.c_str());
            }
        };
        // Conflict copies go out before the catalogue is replaced. In the other order, a failure
        // between the two would leave the losing forms in no file.
        if (merged && !merged->Losers.empty()) {
            if (files::Status s = WriteConflictCopies(target, merged->Losers, sys, copies); !s) {
                dropCopies();
                return s;
            }
        }
        // Without a merge this is the caller's catalogue itself, so atExit clears Found in it
        // directly; with one, the cleared bytes reach it through Apply.
        Catalogue& written = merged ? merged->Merged : catalogue;
        const std::string data = SerializeCatalogue(written, atExit);
        files::FileIdentity identity;
        bool raced = false;
        files::WriteHooks hooks;
        hooks.written = &identity;
        hooks.beforeRename = [&]() {
            // Another writer's save between the read and here would be lost.
            if (files::IdentityOf(target) == disk.identity) {
                return files::Status();
            }
            raced = true;
            return files::Status::Failure("replace", target,
                                          "another program changed it while it was merged");
        };
        files::Status status =
            files::WriteFileAtomically(path_, data, sys, files::NewFileMode, hooks);
        if (!status) {
            dropCopies();
            // Only a race is worth another attempt; any other write error is returned at once.
            if (raced && attempt < MaxMergeAttempts) {
                continue;
            }
            return status;
        }
        if (merged) {
            // Follows the successful write, so a failed save does not leave merged folders in
            // memory that the file lacks.
            Apply(catalogue, std::move(merged->Merged));
            if (report) {
                *report = std::move(merged->Report);
                report->ConflictCopies = std::move(copies);
            }
        }
        // The file now holds exactly this catalogue, so it gets new stamps and becomes the base.
        // Stamping after the copy would leave the two with different origins.
        StampOrigins(catalogue);
        base_ = catalogue;
        // The identity comes from the write and the hash from the bytes written, not from a new
        // look at the path, where another writer's file might already be.
        Record(identity, Hash(data));
        return status;
    }
}

// Reports false when the links cannot be resolved, so a poll raises nothing that a reload could
// not act on.
bool CatalogueFile::ChangedOnDisk() {
    if (!known_) {
        return false;
    }
    files::Status resolved;
    const std::string target = files::ResolveLinks(path_, resolved);
    if (!resolved) {
        return false;
    }
    const files::FileIdentity now = files::IdentityOf(target);
    // An equal identity settles the matter only if it was old enough when recorded; otherwise the
    // file is read and its content compared.
    if (now == identity_ && !racy_) {
        return false;
    }
    Disk disk;
    ReadDisk(target, disk);
    if (Differs(disk)) {
        return true;
    }
    // Taking over the new identity lets the next poll stop at the stat once the file is no longer
    // racy.
    identity_ = disk.identity; // the same content: only touched
    racy_ = IsRacy(identity_);
    return false;
}

files::Status CatalogueFile::Reload(Catalogue& catalogue, MergeReport& report) {
    report = MergeReport();
    if (!known_) {
        return files::Status();
    }
    files::Status resolved;
    const std::string target = files::ResolveLinks(path_, resolved);
    if (!resolved) {
        return resolved;
    }
    Disk disk;
    ReadDisk(target, disk);
    if (!disk.status) {
        return disk.status;
    }
    if (!Differs(disk)) {
        identity_ = disk.identity;
        racy_ = IsRacy(identity_);
        return files::Status();
    }
    Catalogue theirs;
    if (!disk.identity.exists || !disk.whole ||
        ParseCatalogue(disk.bytes, theirs) != LoadStatus::Complete) {
        // Nothing to merge; the next save writes the catalogue in memory (and
        // keeps a damaged file first). Noticed once, not at every poll.
        identity_ = disk.identity;
        // hash_ keeps its old value on purpose: a damaged file still differs at the next save and
        // is copied first, while the equal identity and the cleared racy_ keep ChangedOnDisk
        // quiet.
        racy_ = false;
        return files::Status();
    }
    StampOrigins(theirs);
    MergeResult merged = MergeCatalogues(base_, catalogue, theirs);
    std::vector<std::string> copies;
    if (!merged.Losers.empty()) {
        // Nothing in memory has changed yet, so a failure here can simply return after removing
        // the copies already made.
        if (files::Status s =
                WriteConflictCopies(target, merged.Losers, files::RealSysCalls(), copies);
            !s) {
            for (const std::string& c : copies) {
                ::unlink(c.c_str());
            }
            return s;
        }
    }
    Apply(catalogue, std::move(merged.Merged));
    report = std::move(merged.Report);
    report.ConflictCopies = std::move(copies);
    // The base is the file's content, not the merged catalogue as in Save, because the file still
    // holds theirs. What differs in memory then counts as a local change if another merge follows
    // before the next save.
    base_ = std::move(theirs);
    Record(disk.identity, Hash(disk.bytes));
    return files::Status();
}

files::LockState CatalogueFile::Lock() {
    files::Status resolved;
    const std::string target = files::ResolveLinks(path_, resolved);
    // Locking beside the resolved target gives programs that reach the file through different
    // links the same lock; if the links cannot be resolved, the given path is used.
    return lock_.Acquire((resolved ? target : path_) + ".lock");
}

} // namespace mildas
