#pragma once
// An OLE2 compound file held in memory, read as far as its structure can be
// followed: the streams of its root storage by name. Nothing read from the
// file can index outside it; sector chains that loop, leave the file or end
// early give the bytes read up to there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::extract {

class CompoundFile final {
  public:
    // False when bytes is no compound file whose header, allocation table and
    // directory can be followed. bytes must outlive this object.
    bool Open(std::string_view bytes);
    // The named stream of the root storage (ASCII name, case ignored as the
    // format wants), or nothing when there is none.
    std::optional<std::string> Stream(std::string_view name) const;

  private:
    struct Entry {
        std::u16string name;
        unsigned char type = 0;
        std::uint32_t left = 0, right = 0, child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };
    std::string Chain(std::uint32_t start, std::uint64_t size, bool mini) const;
    std::string_view Sector(std::uint32_t n) const;
    bool ReadFat();
    void RootChildren();

    std::string_view file_;
    unsigned sectorShift_ = 9;
    unsigned miniShift_ = 6;
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> rootChildren_;
    std::string miniStream_;
};

} // namespace mildas::extract
