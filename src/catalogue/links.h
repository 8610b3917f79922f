#pragma once
// The catalogue's entries and the files they name on this computer: how many
// entries each path rule maps and how many of those files exist, and an entry
// re-pointed to a file found again.

#include "catalogue/catalogue.h"
#include "platform/pathmap.h"
#include "platform/relink.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mildas {

struct RuleCount {
    int Matched = 0; // entries the rule applies to (it is their longest prefix)
    int Present = 0; // of those, entries whose file exists after mapping
    bool operator==(const RuleCount&) const = default;
};

// One count per rule of map, over every entry of every folder.
std::vector<RuleCount> CountRuleMatches(const Catalogue& catalogue, const PathMap& map);

// The stored paths of a folder's entries, in entry order.
std::vector<std::string> StoredPaths(const Folder& folder);

// Points the entry at the file at native as an edit would: PathName its
// stored form, UpdateDate the file's last-write time read now, an empty
// DocName the file-name part. The display line keeps its text. False, with
// the entry unchanged, when the path cannot be stored or no file is there.
bool Repoint(Entry& entry, std::string_view native, const PathMap& map);
// The same with the file's last-write time already read (updated).
bool RepointTo(Entry& entry, std::string_view native, datetime::DateTime updated,
               const PathMap& map);

// When entry `relinked` of the folder has been found at newPath, and before
// it is re-pointed: the other entries of the folder that moved along with it
// (FindSameMove), with indices into the folder.
std::vector<SameMoveHit> FindSameMoveInFolder(const Folder& folder, std::size_t relinked,
                                              std::string_view newPath, const PathMap& map);

} // namespace mildas
