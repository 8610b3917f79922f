#pragma once
// The catalogue: 1 to 10 folders in tab order, each a name and up to 500
// entries in most-recently-used order (index 0 is the top).

#include "catalogue/docinfo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mildas {

constexpr int MaxFolders = 10;
constexpr int MaxDocsPerFolder = 500;
constexpr std::size_t MaxFolderNameBytes = 20;

// "フォルダ1", the first folder's name before anything is loaded (CP932).
extern const std::string_view FirstFolderName;

// The list text of an entry: "%-32s%-14s  %-14s  %-s" with DocName, ShowDate,
// UpdateDate and PathName.
std::string MakeDisplayLine(const TDocInfo& doc);

// "文書数:%d" (CP932).
std::string DocCountText(int count);

// An entry: its display line and the one record it owns.
//
// The line is the text the entry was inserted with. It is built from the
// record when first asked for, which gives the same text as building it at
// insertion as long as whoever changes a field shown in the line first
// freezes it (PushUp and an edit do: the line keeps the text it was built with).
class Entry {
  public:
    explicit Entry(const TDocInfo& doc) : Doc(doc) {}
    // An entry whose record is about to be read in; its bytes are not set.
    Entry() {}

    TDocInfo Doc;
    // Which entry of the catalogue file, as last loaded or saved, this one
    // continues (a stamp the file's entries were given then), for merging
    // with another writer's changes; 0 for an entry made since.
    std::uint64_t Origin = 0;

    const std::string& Line() const;
    // Keeps the line as it is now, before the record changes under it.
    void FreezeLine() const { Line(); }

  private:
    mutable std::string line_;
    mutable bool built_ = false;
};

struct Folder {
    std::string Name; // at most MaxFolderNameBytes
    std::vector<Entry> Entries;

    explicit Folder(std::string_view name);
    int Count() const noexcept { return static_cast<int>(Entries.size()); }
    bool Full() const noexcept { return Count() >= MaxDocsPerFolder; }
    // Inserts a new entry for doc at the top.
    void InsertTop(const TDocInfo& doc);
};

// The push-up rule: stamps the entry at index with now, adds 1 to its
// reference count and moves it to the top. Returns the selection afterwards:
// 0 for the top entry (which keeps its place and selection), -1 after a move
// or for a negative index (which changes nothing).
int PushUp(Folder& folder, int index, datetime::DateTime now);

// Returns name when no folder bears it, else name followed by the first
// number k = 1, 2, ... that gives a free name. When the number would make the
// name longer than MaxFolderNameBytes, the name is shortened on a character
// boundary first, so the result never exceeds the limit.
std::string MakeUniqueFolderName(const std::vector<std::string>& existing, std::string_view name);

struct Catalogue {
    std::vector<Folder> Folders;

    // The catalogue before anything is loaded: one empty "フォルダ1".
    Catalogue();
    std::vector<std::string> FolderNames() const;
};

} // namespace mildas
