#include "catalogue/catalogue_file.h"

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace mildas {

namespace {

constexpr std::size_t NameFieldBytes = MaxFolderNameBytes + 1;
// A damaged file is kept whole up to this size.
constexpr std::size_t MaxDamagedCopyBytes = std::size_t{1} << 30;

void PutInt16(std::string& out, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

int FromLittleEndian16(const unsigned char* b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
}

// Reads from bytes in memory. Read copies exactly n bytes or fails.
class MemoryReader {
  public:
    explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}

    bool Read(void* out, std::size_t n) {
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
    explicit FileReader(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(Size)) {}
    ~FileReader() { ::close(fd_); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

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
    bool AtEnd() { return pos_ == end_ && !Fill(); }

  private:
    static constexpr std::size_t Size = 256 * 1024;

    bool Fill() {
        if (eof_) {
            return false;
        }
        const ssize_t got = files::ReadSome(fd_, buffer_.get(), Size);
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
        const std::string_view name(field, strnlen(field, sizeof field));
        if (i == 0) {
            catalogue.Folders[0] = Folder(name);
        } else {
            catalogue.Folders.emplace_back(name);
        }
    }
    for (Folder& folder : catalogue.Folders) {
        int count = 0;
        if (!ReadInt16(in, count) || count < 0 || count > MaxDocsPerFolder) {
            return LoadStatus::Damaged;
        }
        // The file lists each folder bottom first: the n-th record read is
        // entry count - 1 - n, as if each had been inserted at the top.
        const auto n = static_cast<std::size_t>(count);
        folder.Entries.resize(n);
        for (std::size_t read = 0; read < n; ++read) {
            if (!in.Read(&folder.Entries[n - 1 - read].Doc, sizeof(TDocInfo))) {
                // Keep the whole records; a partly read one is discarded.
                folder.Entries.erase(folder.Entries.begin(),
                                     folder.Entries.begin() +
                                         static_cast<std::ptrdiff_t>(n - read));
                return LoadStatus::Damaged;
            }
        }
    }
    return in.AtEnd() ? LoadStatus::Complete : LoadStatus::Damaged;
}

} // namespace

std::string SerializeCatalogue(Catalogue& catalogue, bool atExit) {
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
        out.append(NameFieldBytes - name.size(), '\0');
    }
    for (Folder& f : catalogue.Folders) {
        PutInt16(out, f.Count());
        for (auto it = f.Entries.rbegin(); it != f.Entries.rend(); ++it) {
            if (atExit) {
                it->Doc.Found = 0;
            }
            out.append(reinterpret_cast<const char*>(&it->Doc), sizeof(TDocInfo));
        }
    }
    return out;
}

LoadStatus ParseCatalogue(std::string_view bytes, Catalogue& catalogue) {
    MemoryReader in(bytes);
    return Parse(in, catalogue);
}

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

LoadStatus CatalogueFile::Load(Catalogue& catalogue, files::Status* cause) {
    files::RemoveStaleTemps(path_);
    const LoadStatus status = LoadCatalogueFile(path_, catalogue, cause);
    keepDamaged_ = status == LoadStatus::Damaged;
    return status;
}

files::Status CatalogueFile::Save(Catalogue& catalogue, bool atExit) {
    return Save(catalogue, atExit, files::RealSysCalls());
}

files::Status CatalogueFile::Save(Catalogue& catalogue, bool atExit, files::SysCalls& sys) {
    if (keepDamaged_) {
        // The damaged file holds data the catalogue in memory lacks; keep it
        // before the first save replaces it, as private as the file itself.
        std::string damaged;
        files::ReadFile(path_, MaxDamagedCopyBytes, damaged);
        if (!damaged.empty()) {
            files::Status copied = files::WriteFileAtomically(DamagedCopyPath(path_), damaged, sys,
                                                              files::ModeOf(path_));
            if (!copied) {
                return copied;
            }
        }
        keepDamaged_ = false;
    }
    return files::WriteFileAtomically(path_, SerializeCatalogue(catalogue, atExit), sys);
}

} // namespace mildas
