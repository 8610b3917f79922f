/*
 * Ties catalogue entries, whose paths are kept in stored form, to files on this computer through a
 * PathMap. One set of functions walks the entries without changing them, to count what the rules
 * cover or to propose prefixes for the Windows paths left over. The other deals with an entry
 * whose file was found elsewhere. FindSameMoveInFolder reads that entry's old path, so it has to
 * run before Repoint or RepointTo overwrites it.
 */
#include "catalogue/links.h"

#include "platform/datetime.h"
#include "platform/text.h"

#include <algorithm>

namespace mildas {

std::vector<RuleCount> CountRuleMatches(const Catalogue& catalogue, const PathMap& map) {
    // Slot i belongs to rule i of map.Rules(), so a rule without entries still gets a count of
    // zero.
    std::vector<RuleCount> counts(map.Rules().size());
    for (const Folder& folder : catalogue.Folders) {
        for (const Entry& entry : folder.Entries) {
            const std::string_view stored = entry.Doc.PathName.view();
            const auto rule = map.RuleFor(stored);
            // Tests whether there is a rule, not its number, so rule 0 counts like the others.
            if (!rule) {
                continue;
            }
            ++counts[*rule].Matched;
            // Present is raised only after Matched, so it cannot exceed it. An entry whose path
            // does not map counts as matched but not present.
            if (const auto native = map.Map(stored); native && NativeFileExists(*native)) {
                ++counts[*rule].Present;
            }
        }
    }
    return counts;
}

int CountUnmapped(const Folder& folder, const PathMap& map) {
    int count = 0;
    for (const Entry& entry : folder.Entries) {
        const std::string_view stored = entry.Doc.PathName.view();
        count += IsWindowsPath(stored) && !map.RuleFor(stored) ? 1 : 0;
    }
    return count;
}

namespace {

// The folders of a stored path, split at single-byte separators by whole
// characters: "C:\a\b.doc" gives "C:", "a"; "\\srv\share\x" gives "",
// "", "srv", "share".
std::vector<std::string_view> FolderComponents(std::string_view stored) {
    const std::string_view folder = stored.substr(0, StoredNameStart(stored));
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Steps by whole characters because in encodings such as Shift_JIS the second byte of a
    // character can equal a backslash, and a bytewise search would split there.
    for (std::size_t i = 0; i < folder.size(); i += text::CharLength(folder, i)) {
        if (text::CharLength(folder, i) == 1 && (folder[i] == '\\' || folder[i] == '/')) {
            parts.push_back(folder.substr(start, i - start));
            start = i + 1;
        }
    }
    // A folder that ends in a separator has start at its end by now, so no empty last part is
    // added.
    if (start < folder.size()) {
        parts.push_back(folder.substr(start)); // "C:" of "C:name"
    }
    return parts;
}

// common holds views into the catalogue's own paths and keeps at least root parts, which the
// comparison in ProposedPrefixes relies on.
struct Group {
    std::vector<std::string_view> common; // the folders all its paths share
    std::size_t root = 0;                 // how many of them name the drive or share
    int entries = 0;
};

bool SamePart(std::string_view a, std::string_view b) {
    return SameStoredPath(a, b);
}

} // namespace

std::vector<std::string> ProposedPrefixes(const Catalogue& catalogue, const PathMap& map,
                                          std::size_t most) {
    std::vector<Group> groups;
    for (const Folder& folder : catalogue.Folders) {
        for (const Entry& entry : folder.Entries) {
            const std::string_view stored = entry.Doc.PathName.view();
            if (!IsWindowsPath(stored) || map.RuleFor(stored)) {
                continue;
            }
            std::vector<std::string_view> parts = FolderComponents(stored);
            // A share takes four parts: "\\srv\share\x" splits into "", "", "srv", "share". A
            // drive takes one, "C:".
            const std::size_t root = stored[0] == '\\' ? 4 : 1;
            if (parts.size() < root) {
                continue; // "\\server" alone names no share
            }
            // The root test comes first, so a drive is not compared with a share. Both lists are
            // known to hold root parts here, which keeps std::equal within bounds.
            auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
                return g.root == root &&
                       std::equal(parts.begin(), parts.begin() + root, g.common.begin(), SamePart);
            });
            if (same == groups.end()) {
                groups.push_back({std::move(parts), root, 1});
                continue;
            }
            // Narrows the group to what the new path also shares. With "C:\a\b\x.doc" in the
            // group, "C:\a\c\y.doc" raises shared from 1 to 2, and common shrinks from "C:", "a",
            // "b" to "C:", "a".
            std::size_t shared = root;
            while (shared < same->common.size() && shared < parts.size() &&
                   SamePart(same->common[shared], parts[shared])) {
                ++shared;
            }
            same->common.resize(shared);
            ++same->entries;
        }
    }
    // Stable, so groups with equally many entries stay in the order the catalogue first named
    // them.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.entries > b.entries; });
    std::vector<std::string> prefixes;
    for (const Group& g : groups) {
        if (prefixes.size() >= most) {
            break;
        }
        // Each part is followed by a backslash, whichever separator the path used, so "C:", "a"
        // becomes "C:\a\". The spelling is that of the group's first path.
        std::string prefix;
        for (const std::string_view part : g.common) {
            prefix.append(part);
            prefix.push_back('\\');
        }
        prefixes.push_back(std::move(prefix));
    }
    return prefixes;
}

std::vector<std::string> StoredPaths(const Folder& folder) {
    std::vector<std::string> paths;
    paths.reserve(folder.Entries.size());
    for (const Entry& entry : folder.Entries) {
        paths.push_back(entry.Doc.PathName.str());
    }
    return paths;
}

bool Repoint(Entry& entry, std::string_view native, const PathMap& map) {
    // Turns down a path that has no stored form before the file's time is read.
    if (!map.StoredPathFor(native)) {
        return false;
    }
    const auto updated = datetime::FileLastWrite(std::string(native));
    return updated && RepointTo(entry, native, *updated, map);
}

bool RepointTo(Entry& entry, std::string_view native, datetime::DateTime updated,
               const PathMap& map) {
    const auto stored = map.StoredPathFor(native);
    if (!stored) {
        return false;
    }
    // Comes after the only failure return, so a refused entry stays untouched, and before Doc
    // changes, so the display line is frozen with its old text.
    entry.FreezeLine();
    TDocInfo& doc = entry.Doc;
    doc.PathName.assign(*stored);
    doc.UpdateDate = updated;
    if (doc.DocName.empty()) {
        // The name is cut from PathName as it now stands, not from native, so it agrees with the
        // path the entry holds.
        const std::string_view path = doc.PathName.view();
        doc.DocName.assign(path.substr(StoredNameStart(path)));
    }
    return true;
}

std::vector<SameMoveHit> FindSameMoveInFolder(const Folder& folder, std::size_t relinked,
                                              std::string_view newPath, const PathMap& map) {
    if (relinked >= folder.Entries.size()) {
        return {};
    }
    std::vector<std::string_view> others;
    // others leaves out the relinked entry, so its positions differ from the folder's. indices
    // leads back: with entry 1 of 3 relinked it is {0, 2}, and a hit at 1 becomes entry 2.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < folder.Entries.size(); ++i) {
        if (i != relinked) {
            others.push_back(folder.Entries[i].Doc.PathName.view());
            indices.push_back(i);
        }
    }
    std::vector<SameMoveHit> hits =
        FindSameMove(folder.Entries[relinked].Doc.PathName.view(), newPath, others, map);
    for (SameMoveHit& hit : hits) {
        hit.Index = indices[hit.Index];
    }
    return hits;
}

} // namespace mildas
