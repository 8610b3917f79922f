#include "catalogue/catalogue_file.h"

#include "platform/atomic_file.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// Reads little-endian values from a byte range; a read past the end fails
// and leaves the position where it was.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool Int16(int& value) {
        if (bytes_.size() - pos_ < 2) {
            return false;
        }
        const auto lo = static_cast<std::uint8_t>(bytes_[pos_]);
        const auto hi = static_cast<std::uint8_t>(bytes_[pos_ + 1]);
        value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        pos_ += 2;
        return true;
    }

    bool Bytes(std::size_t n, std::string_view& out) {
        if (bytes_.size() - pos_ < n) {
            return false;
        }
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }

    bool AtEnd() const noexcept { return pos_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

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
    catalogue = Catalogue();
    Reader in(bytes);

    int folderCount = 0;
    if (!in.Int16(folderCount) || folderCount < 1 || folderCount > MaxFolders) {
        return LoadStatus::Damaged;
    }
    for (int i = 0; i < folderCount; ++i) {
        std::string_view field;
        if (!in.Bytes(NameFieldBytes, field)) {
            return LoadStatus::Damaged;
        }
        const std::string_view name = field.substr(0, field.find('\0'));
        if (i == 0) {
            catalogue.Folders[0] = Folder(name);
        } else {
            catalogue.Folders.emplace_back(name);
        }
    }
    for (Folder& folder : catalogue.Folders) {
        int count = 0;
        if (!in.Int16(count) || count < 0 || count > MaxDocsPerFolder) {
            return LoadStatus::Damaged;
        }
        folder.Entries.reserve(static_cast<std::size_t>(count));
        bool cut = false;
        for (int n = 0; n < count && !cut; ++n) {
            std::string_view record;
            if (!in.Bytes(sizeof(TDocInfo), record)) {
                cut = true; // a partly read record is discarded
                break;
            }
            TDocInfo doc;
            std::memcpy(&doc, record.data(), sizeof doc);
            folder.Entries.emplace_back(doc);
        }
        // The file lists each folder bottom first; reversing what was read
        // gives the order that inserting each record at the top would.
        std::reverse(folder.Entries.begin(), folder.Entries.end());
        if (cut) {
            return LoadStatus::Damaged;
        }
    }
    return in.AtEnd() ? LoadStatus::Complete : LoadStatus::Damaged;
}

LoadStatus LoadCatalogueFile(const std::string& path, Catalogue& catalogue) {
    // One byte more than the largest valid file shows bytes left over.
    const auto bytes = files::ReadFile(path, MaxCatalogueFileBytes + 1);
    if (!bytes || bytes->empty()) {
        catalogue = Catalogue();
        return LoadStatus::Missing;
    }
    return ParseCatalogue(*bytes, catalogue);
}

LoadStatus CatalogueFile::Load(Catalogue& catalogue) {
    files::RemoveStaleTemp(path_);
    const LoadStatus status = LoadCatalogueFile(path_, catalogue);
    keepDamaged_ = status == LoadStatus::Damaged;
    return status;
}

bool CatalogueFile::Save(Catalogue& catalogue, bool atExit) {
    return Save(catalogue, atExit, files::RealSysCalls());
}

bool CatalogueFile::Save(Catalogue& catalogue, bool atExit, files::SysCalls& sys) {
    if (keepDamaged_) {
        // The damaged file holds data the catalogue in memory lacks; keep it
        // before the first save replaces it.
        const auto damaged = files::ReadFile(path_, MaxDamagedCopyBytes);
        if (damaged && !files::WriteFileAtomically(DamagedCopyPath(path_), *damaged, sys)) {
            return false;
        }
        keepDamaged_ = false;
    }
    return files::WriteFileAtomically(path_, SerializeCatalogue(catalogue, atExit), sys);
}

} // namespace mildas
