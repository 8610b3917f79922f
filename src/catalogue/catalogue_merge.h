#pragma once
// Merging the catalogue in memory with the one another writer (a second
// instance, another computer on a shared folder) left in the file: a
// three-way merge of ours (memory) and theirs (the file) against the base,
// the catalogue as this program last loaded or saved it.
//
// Identity. Records carry no id. Every entry loaded or saved is stamped
// (Entry::Origin), and the stamp stays with the entry in memory through
// edits and moves, so this program's own changes are known exactly, a new
// path included. The other writer's entries are matched to the base's inside
// the matched folder: first a record of the same path and the same content,
// then one of the same path, in list order (the k-th duplicate of a path to
// the k-th). Folders are matched to the base's by the base folder most of
// their stamped entries come from, then by name (the k-th folder of a name to
// the k-th), then by the most paths shared (a folder renamed elsewhere), then
// the empty folders left, in order (an empty folder renamed).
//
// Content is every field but Found (the last search's mark, kept from
// memory) and the bytes of no meaning. The rules, per entry:
// - added on either side: kept (the same record added on both sides: once);
// - removed on one side and unchanged on the other: removed;
// - removed on one side and changed on the other: kept in its changed form;
// - changed on one side: that form;
// - changed on both: field by field, a field changed on one side takes that
//   change; fields changed on both sides to different values are a conflict:
//   they come from the newer form (the greater ShowDate, then the greater
//   UpdateDate, then ours), and the other form, whole, goes to the conflict
//   copy.
// Order: our entries keep our order; entries placed by the other writer
// (added there, or pushed up there) keep its order; the two are interleaved
// by ShowDate, newest first, ours first on a tie. Past 500 entries the
// bottom ones go to the conflict copy.
// Per folder:
// - added on either side: kept, the other writer's after ours;
// - removed on one side: removed, unless the other side added or changed
//   entries in it; then it stays, holding just those;
// - renamed on one side: that name; on both: our name.
// Past 10 folders the last ones go to the conflict copy.

#include "catalogue/catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mildas {

enum class FolderFate {
    Kept,             // in both, merged entry by entry
    AddedOnDisk,      // added by the other writer: now here too
    RemovedOnDisk,    // removed by the other writer, unchanged here: removed here too
    RemovedHereKept,  // removed here, but the other writer changed it: kept with its changes
    RemovedThereKept, // removed by the other writer, but changed here: kept with our changes
    LeftOut,          // past the 10-folder limit: in the conflict copy only
};

// What the merge did to one folder.
struct FolderMerge {
    std::string Name;     // its name after the merge (CP932); a removed folder's last name
    std::string DiskName; // the other writer's name for it, when that was not kept
    int Index = -1;       // its tab index after the merge; -1 when it is gone
    FolderFate Fate = FolderFate::Kept;
    bool RenamedOnDisk = false; // the other writer's new name was taken
    int Added = 0;              // entries the other writer added, now here too
    int Changed = 0;            // entries the other writer changed (unchanged here): its form taken
    int Removed = 0;   // entries the other writer removed (unchanged here): removed here too
    int Combined = 0;  // changed on both sides in different fields: both changes kept
    int Conflicts = 0; // changed on both sides in the same field: the newer form kept, the
                       // other in the conflict copy
    int Kept = 0;      // removed on one side, changed on the other: kept in its changed form
    int LeftOut = 0;   // past the 500-entry limit, or all of a folder past the 10-folder
                       // limit: in the conflict copy only

    bool Eventful() const noexcept;
};

struct MergeReport {
    bool Merged = false; // the file had been changed by another writer and was merged in
    std::vector<FolderMerge> Folders;        // the folders with anything to tell
    std::vector<std::string> ConflictCopies; // the files written with the losing forms
    // For each folder of ours (the catalogue in memory before the merge), its
    // tab index after the merge; -1 for one removed or left out.
    std::vector<int> OursAfter;

    int Conflicts() const noexcept; // entries whose other form went to a conflict copy
    int LeftOut() const noexcept;   // entries past the limits, in a conflict copy only
    // One line for the log: the counts, by folder index, and the conflict copies.
    std::string Describe() const;
};

struct MergeResult {
    Catalogue Merged;
    // The losing forms of conflicts and what the limits left out, by the
    // name of their folder; any number of folders and entries.
    std::vector<Folder> Losers;
    MergeReport Report;
};

// Gives every entry a stamp (Origin) that no other entry of this process bears.
void StampOrigins(Catalogue& catalogue);

// The three-way merge. base and ours are stamped (ours carries base's stamps
// for the entries it continues); theirs is stamped too, and each merged
// entry carries the stamp of the entry of theirs it continues, or 0.
MergeResult MergeCatalogues(const Catalogue& base, const Catalogue& ours, const Catalogue& theirs);

// The losing forms as catalogue files can hold them: catalogues of at most
// 10 folders of at most 500 entries (a larger folder is split in parts of
// the same name).
std::vector<Catalogue> PackLosers(const std::vector<Folder>& losers);

} // namespace mildas
