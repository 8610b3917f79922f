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

// The entries of a folder whose stored path is a Windows path that no rule
// of map covers: their files cannot be found on this computer.
int CountUnmapped(const Folder& folder, const PathMap& map);

// Stored prefixes a rule could start from for the catalogue's Windows paths
// that no rule covers: per drive or network share, the folder all those
// paths share ("C:\Users\太郎\"), most entries first, at most `most` of them.
std::vector<std::string> ProposedPrefixes(const Catalogue& catalogue, const PathMap& map,
                                          std::size_t most = 5);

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
