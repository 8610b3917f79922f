#include "search/extract/ole_file.h"
#include "search/extract/little_endian.h"

#include <algorithm>
#include <cstring>

namespace mildas::extract {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA; // sector numbers above are markers
constexpr std::size_t kDirEntry = 128;
// Directory entries kept: far more than any document has, few enough to walk.
constexpr std::size_t kMaxEntries = 1u << 16;

char16_t Fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

} // namespace

std::string_view CompoundFile::Sector(std::uint32_t n) const {
    const std::uint64_t size = std::uint64_t{1} << sectorShift_;
    const std::uint64_t at = (static_cast<std::uint64_t>(n) + 1) << sectorShift_;
    if (n > kMaxRegular || at >= file_.size()) {
        return {};
    }
    // The last sector of a file cut short is read as far as it goes.
    return file_.substr(static_cast<std::size_t>(at),
                        static_cast<std::size_t>(std::min<std::uint64_t>(size, file_.size() - at)));
}

std::string CompoundFile::Chain(std::uint32_t start, std::uint64_t size, bool mini) const {
    const std::vector<std::uint32_t>& table = mini ? miniFat_ : fat_;
    const std::size_t unit = std::size_t{1} << (mini ? miniShift_ : sectorShift_);
    // No stream is longer than the sectors that could hold it.
    const std::uint64_t most = static_cast<std::uint64_t>(table.size()) * unit;
    size = std::min(size, most);
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, file_.size())));
    std::uint32_t n = start;
    // A chain that comes back to a sector it has read ends there.
    std::vector<bool> seen(table.size(), false);
    for (; out.size() < size && n < table.size() && !seen[n]; n = table[n]) {
        seen[n] = true;
        std::string_view piece;
        if (mini) {
            const std::uint64_t at = static_cast<std::uint64_t>(n) << miniShift_;
            if (at >= miniStream_.size()) {
                break;
            }
            piece = std::string_view(miniStream_).substr(static_cast<std::size_t>(at), unit);
        } else {
            piece = Sector(n);
        }
        if (piece.empty()) {
            break;
        }
        out.append(piece.substr(0, static_cast<std::size_t>(size - out.size())));
    }
    return out;
}

bool CompoundFile::ReadFat() {
    const std::uint32_t fatSectors = U32(file_, 44);
    const std::size_t perSector = (std::size_t{1} << sectorShift_) / 4;
    // The sectors of the allocation table: 109 in the header, the rest in a
    // chain of DIFAT sectors whose last slot links to the next.
    std::vector<std::uint32_t> fatAt;
    for (std::size_t i = 0; i < 109 && fatAt.size() < fatSectors; ++i) {
        fatAt.push_back(U32(file_, 76 + 4 * i));
    }
    std::uint32_t difat = U32(file_, 68);
    const std::size_t sectorsInFile = file_.size() >> sectorShift_;
    const std::size_t most = std::min<std::size_t>(fatSectors, sectorsInFile + 1);
    for (std::size_t steps = 0;
         fatAt.size() < most && difat <= kMaxRegular && steps <= sectorsInFile; ++steps) {
        const std::string_view s = Sector(difat);
        if (s.size() < perSector * 4) {
            break;
        }
        for (std::size_t i = 0; i + 1 < perSector && fatAt.size() < most; ++i) {
            fatAt.push_back(U32(s, 4 * i));
        }
        difat = U32(s, 4 * (perSector - 1));
    }
    for (const std::uint32_t at : fatAt) {
        const std::string_view s = Sector(at);
        if (fat_.size() > sectorsInFile + perSector) {
            break; // no more sectors than the file holds are worth a table entry
        }
        for (std::size_t i = 0; i + 4 <= s.size(); i += 4) {
            fat_.push_back(U32(s, i));
        }
    }
    return !fat_.empty();
}

void CompoundFile::RootChildren() {
    // The root's children are a tree linked by left, right and child ids;
    // each entry is visited once, so a tree that loops ends.
    std::vector<bool> seen(entries_.size(), false);
    std::vector<std::uint32_t> todo;
    if (!entries_.empty()) {
        todo.push_back(entries_[0].child);
    }
    while (!todo.empty()) {
        const std::uint32_t id = todo.back();
        todo.pop_back();
        if (id >= entries_.size() || seen[id]) {
            continue;
        }
        seen[id] = true;
        rootChildren_.push_back(id);
        todo.push_back(entries_[id].left);
        todo.push_back(entries_[id].right);
    }
}

bool CompoundFile::Open(std::string_view bytes) {
    file_ = bytes;
    if (file_.size() < 512 ||
        file_.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        return false;
    }
    sectorShift_ = U16(file_, 30);
    miniShift_ = U16(file_, 32);
    if ((sectorShift_ != 9 && sectorShift_ != 12) || miniShift_ >= sectorShift_ || miniShift_ < 4) {
        return false;
    }
    if (!ReadFat()) {
        return false;
    }
    miniCutoff_ = U32(file_, 56);
    const std::string dir = Chain(U32(file_, 48), kMaxEntries * kDirEntry, false);
    for (std::size_t at = 0; at + kDirEntry <= dir.size() && entries_.size() < kMaxEntries;
         at += kDirEntry) {
        const std::string_view e(dir.data() + at, kDirEntry);
        Entry entry;
        const std::size_t nameBytes = std::min<std::size_t>(U16(e, 64), 64);
        for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
            const char16_t c = U16(e, i);
            if (c == 0) {
                break;
            }
            entry.name += c;
        }
        entry.type = static_cast<unsigned char>(e[66]);
        entry.left = U32(e, 68);
        entry.right = U32(e, 72);
        entry.child = U32(e, 76);
        entry.start = U32(e, 116);
        // Version 3 files keep only the low half of the size.
        entry.size =
            sectorShift_ == 9 ? U32(e, 120) : U32(e, 120) | (std::uint64_t{U32(e, 124)} << 32);
        entries_.push_back(std::move(entry));
    }
    if (entries_.empty() || entries_[0].type != 5) {
        return false;
    }
    RootChildren();
    // The mini stream is the root entry's data; its table is a chain of its own.
    const std::string miniFat =
        Chain(U32(file_, 60), std::uint64_t{U32(file_, 64)} << sectorShift_, false);
    for (std::size_t i = 0; i + 4 <= miniFat.size(); i += 4) {
        miniFat_.push_back(U32(miniFat, i));
    }
    miniStream_ = Chain(entries_[0].start, entries_[0].size, false);
    return true;
}

std::optional<std::string> CompoundFile::Stream(std::string_view name) const {
    for (const std::uint32_t id : rootChildren_) {
        const Entry& e = entries_[id];
        if (e.type != 2 || e.name.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same =
                Fold(e.name[i]) == Fold(static_cast<char16_t>(static_cast<unsigned char>(name[i])));
        }
        if (!same) {
            continue;
        }
        if (e.start == kEndOfChain || e.start == kNoStream || e.size == 0) {
            return std::string();
        }
        return Chain(e.start, e.size, e.size < miniCutoff_);
    }
    return std::nullopt;
}

} // namespace mildas::extract
