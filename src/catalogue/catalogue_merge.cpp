/*
 * Performs a three-way merge of catalogues and packs the forms that lost. MergeCatalogues indexes
 * the stamps of base, pairs the folders of both sides with base folders, then has MatchEntries and
 * MergeFolder settle each folder's entries, using -1 or a null pointer for a side that lacks it.
 * Folders built from ours come first, those placed by theirs follow in its order, and the folder
 * limit is applied last, when indexes and fates are final. StampOrigins has to run on base before
 * ours is derived from it, because ours is recognised by those stamps. Only the stamp counter
 * outlives a call.
 */
#include "catalogue/catalogue_merge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace mildas {

namespace {

// The fields that make up an entry's content.
enum class Field { Path, Memo, Name, ShowDate, UpdateDate, ShowTimes, Marker, FindBody };
// SameContent and the field-by-field merge both walk this list, so a Field missing here would be
// neither compared nor merged. Found is left out on purpose: a search mark alone must not count as
// a change.
constexpr Field AllFields[] = {Field::Path,       Field::Memo,      Field::Name,   Field::ShowDate,
                               Field::UpdateDate, Field::ShowTimes, Field::Marker, Field::FindBody};

// Doubles compared by their bits: the same value read back is the same.
bool SameBits(double a, double b) {
    // Unlike ==, this makes a NaN equal to its own copy, so an odd date read from a file does not
    // look changed. It also makes 0.0 and -0.0 differ.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool FieldEqual(const TDocInfo& a, const TDocInfo& b, Field f) {
    switch (f) {
    case Field::Path:
        return a.PathName.view() == b.PathName.view();
    case Field::Memo:
        return a.Memo.view() == b.Memo.view();
    case Field::Name:
        return a.DocName.view() == b.DocName.view();
    case Field::ShowDate:
        return SameBits(a.ShowDate, b.ShowDate);
    case Field::UpdateDate:
        return SameBits(a.UpdateDate, b.UpdateDate);
    case Field::ShowTimes:
        return a.ShowTimes == b.ShowTimes;
    case Field::Marker:
        return a.Marker == b.Marker;
    case Field::FindBody:
        return a.FindBody == b.FindBody;
    }
    // Reached only by a value outside the enumerators; each listed Field returns above.
    return true;
}

void CopyField(TDocInfo& to, const TDocInfo& from, Field f) {
    switch (f) {
    case Field::Path:
        to.PathName = from.PathName;
        break;
    case Field::Memo:
        to.Memo = from.Memo;
        break;
    case Field::Name:
        to.DocName = from.DocName;
        break;
    case Field::ShowDate:
        to.ShowDate = from.ShowDate;
        break;
    case Field::UpdateDate:
        to.UpdateDate = from.UpdateDate;
        break;
    case Field::ShowTimes:
        to.ShowTimes = from.ShowTimes;
        break;
    case Field::Marker:
        to.Marker = from.Marker;
        break;
    case Field::FindBody:
        to.FindBody = from.FindBody;
        break;
    }
}

bool SameContent(const TDocInfo& a, const TDocInfo& b) {
    return std::all_of(std::begin(AllFields), std::end(AllFields),
                       [&](Field f) { return FieldEqual(a, b, f); });
}

// Whether our form is the newer of two: by ShowDate, then UpdateDate; ours on a tie.
bool OursNewer(const TDocInfo& ours, const TDocInfo& theirs) {
    const double os = ours.ShowDate, ts = theirs.ShowDate;
    if (!SameBits(os, ts)) {
        // Written as a negated "greater" so that ours also wins when the bits differ but neither
        // date is greater, as with a NaN or 0.0 against -0.0. UpdateDate is then not consulted.
        return !(ts > os);
    }
    const double ou = ours.UpdateDate, tu = theirs.UpdateDate;
    return !(tu > ou);
}

// Indexes into base.Folders and that folder's Entries; they hold only while base is left
// unchanged.
struct Place {
    std::size_t folder, entry;
};
using OriginMap = std::unordered_map<std::uint64_t, Place>;

OriginMap OriginsOf(const Catalogue& base) {
    OriginMap map;
    for (std::size_t f = 0; f < base.Folders.size(); ++f) {
        const auto& entries = base.Folders[f].Entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Zero means "no stamp", so such entries are not indexed. Should a stamp occur twice,
            // emplace keeps the first place.
            if (entries[i].Origin != 0) {
                map.emplace(entries[i].Origin, Place{f, i});
            }
        }
    }
    return map;
}

// Which side entry is which base entry, both ways; -1 for none.
struct Pairing {
    std::vector<int> baseToSide, sideToBase;
};

// Pairs one to one, in up to three passes: by stamp when origins is given, then by path with equal
// content, then by path alone. What stays at -1 was added on the side or removed from it.
Pairing MatchEntries(const Folder* base, std::size_t baseIndex, const Folder* side,
                     const OriginMap* origins) {
    Pairing p;
    // Sized before the early return, so a side folder without a base folder still gets a full row
    // of -1 and all its entries count as added.
    p.baseToSide.assign(base ? base->Entries.size() : 0, -1);
    p.sideToBase.assign(side ? side->Entries.size() : 0, -1);
    if (!base || !side) {
        return p;
    }
    auto pair = [&](std::size_t s, std::size_t b) {
        p.sideToBase[s] = static_cast<int>(b);
        p.baseToSide[b] = static_cast<int>(s);
    };
    if (origins) {
        for (std::size_t s = 0; s < side->Entries.size(); ++s) {
            const auto it = origins->find(side->Entries[s].Origin);
            // A stamp counts only inside its own base folder. An entry moved here from another
            // folder falls through to the path passes and, if those fail, counts as added here and
            // removed there. When two entries carry one stamp, the first takes the pair.
            if (side->Entries[s].Origin != 0 && it != origins->end() &&
                it->second.folder == baseIndex && p.baseToSide[it->second.entry] < 0) {
                pair(s, it->second.entry);
            }
        }
    }
    // The keys are views into base's records, so base must outlive the map. Each list holds
    // ascending indexes, which pairs duplicates of a path in list order.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byPath;
    for (std::size_t b = 0; b < base->Entries.size(); ++b) {
        if (p.baseToSide[b] < 0) {
            byPath[base->Entries[b].Doc.PathName.view()].push_back(b);
        }
    }
    // Exact matches go first so that a changed duplicate cannot claim an unchanged one's partner.
    // Say base holds path P with memo "a" and again with memo "b", and the side holds only P with
    // "b": the first pass pairs it with the second record, and the first reads as removed.
    // Matching by path alone would report an edit and a removal instead.
    for (const bool sameContentOnly : {true, false}) {
        for (std::size_t s = 0; s < side->Entries.size(); ++s) {
            if (p.sideToBase[s] >= 0) {
                continue;
            }
            const TDocInfo& doc = side->Entries[s].Doc;
            const auto it = byPath.find(doc.PathName.view());
            if (it == byPath.end()) {
                continue;
            }
            for (const std::size_t b : it->second) {
                if (p.baseToSide[b] < 0 &&
                    (!sameContentOnly || SameContent(base->Entries[b].Doc, doc))) {
                    pair(s, b);
                    break;
                }
            }
        }
    }
    return p;
}

// Which base folder each side folder is; -1 for one added on that side.
std::vector<int> MatchFolders(const Catalogue& base, const Catalogue& side,
                              const OriginMap* origins) {
    // Four rounds run from the strongest evidence to the weakest. The taken flags keep a base
    // folder from being matched twice, which Invert relies on.
    const std::size_t nb = base.Folders.size(), ns = side.Folders.size();
    std::vector<int> sideToBase(ns, -1);
    std::vector<bool> taken(nb, false);
    auto match = [&](std::size_t s, std::size_t b) {
        sideToBase[s] = static_cast<int>(b);
        taken[b] = true;
    };
    if (origins) {
        // The count is negated so that a plain ascending sort puts the largest first, with ties
        // going to the lower side index and then the lower base index.
        std::vector<std::tuple<int, std::size_t, std::size_t>> votes; // (-count, side, base)
        for (std::size_t s = 0; s < ns; ++s) {
            std::vector<int> count(nb, 0);
            for (const Entry& e : side.Folders[s].Entries) {
                if (const auto it = origins->find(e.Origin);
                    e.Origin != 0 && it != origins->end()) {
                    ++count[it->second.folder];
                }
            }
            for (std::size_t b = 0; b < nb; ++b) {
                if (count[b] > 0) {
                    votes.emplace_back(-count[b], s, b);
                }
            }
        }
        std::sort(votes.begin(), votes.end());
        // Greedy over all pairs, not side by side. If side 0 has 2 entries from base 0 and side 1
        // has 5, (-5, 1, 0) sorts before (-2, 0, 0): side 1 gets base 0, and side 0 has to find
        // another match.
        for (const auto& [negCount, s, b] : votes) {
            if (sideToBase[s] < 0 && !taken[b]) {
                match(s, b);
            }
        }
    }
    for (std::size_t s = 0; s < ns; ++s) {
        // The loop condition ends the search at the first match, so folders of equal name pair in
        // order.
        for (std::size_t b = 0; b < nb && sideToBase[s] < 0; ++b) {
            if (!taken[b] && base.Folders[b].Name == side.Folders[s].Name) {
                match(s, b);
            }
        }
    }
    for (std::size_t s = 0; s < ns; ++s) {
        if (sideToBase[s] >= 0) {
            continue;
        }
        // Only the presence of a path matters below, not its count; a path that occurs twice in
        // the base folder scores twice.
        std::unordered_map<std::string_view, int> paths;
        for (const Entry& e : side.Folders[s].Entries) {
            ++paths[e.Doc.PathName.view()];
        }
        int best = 0;
        std::size_t bestBase = 0;
        for (std::size_t b = 0; b < nb; ++b) {
            if (taken[b]) {
                continue;
            }
            int shared = 0;
            for (const Entry& e : base.Folders[b].Entries) {
                shared += paths.count(e.Doc.PathName.view()) != 0 ? 1 : 0;
            }
            // Strictly greater, so the lowest base index wins a tie, and a folder sharing no path
            // leaves best at 0 and stays unmatched.
            if (shared > best) {
                best = shared;
                bestBase = b;
            }
        }
        if (best > 0) {
            match(s, bestBase);
        }
    }
    // An empty folder renamed: the empty ones left, in order.
    for (std::size_t s = 0, b = 0; s < ns; ++s) {
        if (sideToBase[s] >= 0 || !side.Folders[s].Entries.empty()) {
            continue;
        }
        // b only moves forward, so each empty base folder is considered once and the order is
        // kept.
        while (b < nb && (taken[b] || !base.Folders[b].Entries.empty())) {
            ++b;
        }
        if (b == nb) {
            break;
        }
        match(s, b);
    }
    return sideToBase;
}

// Relies on each base index occurring at most once in sideToBase; with a repeat, the last side
// index would win.
std::vector<int> Invert(const std::vector<int>& sideToBase, std::size_t baseCount) {
    std::vector<int> baseToSide(baseCount, -1);
    for (std::size_t s = 0; s < sideToBase.size(); ++s) {
        if (sideToBase[s] >= 0) {
            baseToSide[static_cast<std::size_t>(sideToBase[s])] = static_cast<int>(s);
        }
    }
    return baseToSide;
}

// An entry of ours carrying doc: the line it showed is kept, as an edit keeps it.
Entry Continued(const Entry& ours, const TDocInfo& doc, std::uint64_t origin) {
    Entry e = ours;
    // Compares the raw record, including Found, the unused bytes and any bytes behind a short
    // text, so this can differ where SameContent sees no change. FreezeLine has to run while e
    // still holds the old record.
    if (std::memcmp(&e.Doc, &doc, sizeof doc) != 0) {
        e.FreezeLine();
        e.Doc = doc;
    }
    // The stamp of the entry of theirs that this one continues, or 0 when there is none.
    e.Origin = origin;
    return e;
}

// Starts from the record alone and takes over the stamp, so the result can be recognised as a
// continuation of theirs.
Entry Taken(const Entry& theirs) {
    Entry e(theirs.Doc);
    e.Origin = theirs.Origin;
    return e;
}

// The folder name is left empty here; the caller uses only the entries and the losers and names
// the folder itself.
struct FolderOutcome {
    Folder folder{""};
    std::vector<Entry> losers;
};

// Merges one folder: base, ours and theirs may each be missing (a folder
// added or removed on one side).
FolderOutcome MergeFolder(const Folder* base, const Folder* ours, const Folder* theirs,
                          const Pairing& po, const Pairing& pt, FolderMerge& counts) {
    // Each surviving entry lands in exactly one slot, in mine at its index in ours or in
    // placedThere at its index in theirs. Slots left empty are entries that were dropped or went
    // to the other sequence.
    FolderOutcome out;
    const std::size_t no = ours ? ours->Entries.size() : 0;
    const std::size_t nt = theirs ? theirs->Entries.size() : 0;
    // Our sequence, by our index, and the one placed by the other writer, by its index.
    std::vector<std::optional<Entry>> mine(no), placedThere(nt);

    const std::size_t nb = base ? base->Entries.size() : 0;
    for (std::size_t b = 0; b < nb; ++b) {
        const TDocInfo& bd = base->Entries[b].Doc;
        const int oi = po.baseToSide[b];
        const int ti = pt.baseToSide[b];
        if (oi < 0 && ti < 0) {
            continue;
        }
        if (oi < 0) {
            const Entry& t = theirs->Entries[static_cast<std::size_t>(ti)];
            // Removed here and untouched there: it is dropped without a count, since Removed
            // counts only removals made by the other writer.
            if (!SameContent(t.Doc, bd)) {
                ++counts.Kept;
                placedThere[static_cast<std::size_t>(ti)] = Taken(t);
            }
            continue;
        }
        const Entry& o = ours->Entries[static_cast<std::size_t>(oi)];
        if (ti < 0) {
            if (SameContent(o.Doc, bd)) {
                ++counts.Removed;
            } else {
                ++counts.Kept;
                // Stamp 0, because theirs has no entry that this one continues.
                mine[static_cast<std::size_t>(oi)] = Continued(o, o.Doc, 0);
            }
            continue;
        }
        const Entry& t = theirs->Entries[static_cast<std::size_t>(ti)];
        const bool oursChanged = !SameContent(o.Doc, bd);
        const bool theirsChanged = !SameContent(t.Doc, bd);
        // Starting from ours keeps our changes, Found and the unused bytes; the branches below
        // only bring in what theirs contributes.
        TDocInfo merged = o.Doc;
        // Also covers the same change made on both sides, which is neither a conflict nor counted.
        if (!theirsChanged || SameContent(o.Doc, t.Doc)) {
            // ours as it is
        } else if (!oursChanged) {
            ++counts.Changed;
            merged = t.Doc;
            // The whole record was replaced, so our search mark has to be put back.
            merged.Found = o.Doc.Found;
        } else {
            bool conflict = false;
            const bool oursNewer = OursNewer(o.Doc, t.Doc);
            for (const Field f : AllFields) {
                // A field we left alone takes theirs, which is harmless if theirs is unchanged
                // too. A field only we changed matches neither branch and stays. With ShowTimes 3
                // in base, 4 in ours and 5 in theirs, the second branch reports a conflict, and
                // merged gets 5 only if theirs is newer.
                if (FieldEqual(o.Doc, bd, f)) {
                    CopyField(merged, t.Doc, f);
                } else if (!FieldEqual(t.Doc, bd, f) && !FieldEqual(o.Doc, t.Doc, f)) {
                    conflict = true;
                    if (!oursNewer) {
                        CopyField(merged, t.Doc, f);
                    }
                }
            }
            // One losing form is stored per entry, however many fields clash. It is the complete
            // record, so its fields that did not clash are in it as well.
            if (conflict) {
                ++counts.Conflicts;
                out.losers.push_back(oursNewer ? Taken(t) : Entry(o.Doc));
            } else {
                ++counts.Combined;
            }
        }
        const double mergedShown = merged.ShowDate, oursShown = o.Doc.ShowDate;
        Entry e = Continued(o, merged, t.Origin);
        // A ShowDate that differs from ours came from theirs, so the entry takes its position
        // there. Otherwise it keeps our position, even if other fields changed.
        if (SameBits(mergedShown, oursShown)) {
            mine[static_cast<std::size_t>(oi)] = std::move(e);
        } else {
            placedThere[static_cast<std::size_t>(ti)] = std::move(e); // pushed up there
        }
    }
    // Added here, then added there (the same record added on both sides once).
    for (std::size_t i = 0; i < no; ++i) {
        // Stamp 0 marks the entry as not yet known to theirs, which the twin search below depends
        // on.
        if (po.sideToBase[i] < 0) {
            mine[i] = Continued(ours->Entries[i], ours->Entries[i].Doc, 0);
        }
    }
    for (std::size_t i = 0; i < nt; ++i) {
        if (pt.sideToBase[i] >= 0) {
            continue;
        }
        const Entry& t = theirs->Entries[i];
        bool twin = false;
        for (std::size_t k = 0; k < no && !twin; ++k) {
            // Only entries added here qualify, and setting a nonzero Origin takes one out of the
            // search, so each absorbs one record of theirs. If we added a record once and they
            // added it twice, the first is absorbed and the second is added, leaving two.
            if (po.sideToBase[k] < 0 && mine[k] && mine[k]->Origin == 0 &&
                SameContent(mine[k]->Doc, t.Doc)) {
                mine[k]->Origin = t.Origin;
                twin = true;
            }
        }
        if (!twin) {
            ++counts.Added;
            placedThere[i] = Taken(t);
        }
    }

    // Interleave the two sequences by ShowDate, newest first, ours on a tie.
    std::vector<Entry> a, b;
    for (auto& e : mine) {
        if (e) {
            a.push_back(std::move(*e));
        }
    }
    for (auto& e : placedThere) {
        if (e) {
            b.push_back(std::move(*e));
        }
    }
    std::vector<Entry>& merged = out.folder.Entries;
    merged.reserve(a.size() + b.size());
    std::size_t i = 0, k = 0;
    // Only the two heads are compared, so neither sequence is reordered, even if it is not sorted
    // by date. Dates 9, 3 in ours and 7, 3 in theirs give 9, 7, our 3, their 3. Once ours runs
    // out, takeTheirs starts as true; once theirs runs out, it stays false.
    while (i < a.size() || k < b.size()) {
        bool takeTheirs = i == a.size();
        if (!takeTheirs && k < b.size()) {
            const double ta = a[i].Doc.ShowDate, tb = b[k].Doc.ShowDate;
            takeTheirs = tb > ta;
        }
        merged.push_back(std::move(takeTheirs ? b[k++] : a[i++]));
    }
    // With a limit of 500 and 503 entries, LeftOut grows by 3 and the last three move to the
    // losers; resize then drops their moved-from shells.
    if (merged.size() > static_cast<std::size_t>(MaxDocsPerFolder)) {
        counts.LeftOut += static_cast<int>(merged.size()) - MaxDocsPerFolder;
        for (auto it = merged.begin() + MaxDocsPerFolder; it != merged.end(); ++it) {
            out.losers.push_back(std::move(*it));
        }
        merged.resize(MaxDocsPerFolder);
    }
    return out;
}

// One counter for the whole process, so stamps from separate catalogues do not collide.
std::atomic<std::uint64_t>& StampCounter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

} // namespace

// False only for a folder that stayed with nothing to report; such a folder is kept out of the
// report. Index is not considered, so a mere shift of position is no event.
bool FolderMerge::Eventful() const noexcept {
    return Fate != FolderFate::Kept || RenamedOnDisk || !DiskName.empty() || Added != 0 ||
           Changed != 0 || Removed != 0 || Combined != 0 || Conflicts != 0 || Kept != 0 ||
           LeftOut != 0;
}

// Folders omits uneventful folders, but their count is zero, so the sum is complete.
int MergeReport::Conflicts() const noexcept {
    int n = 0;
    for (const FolderMerge& f : Folders) {
        n += f.Conflicts;
    }
    return n;
}

int MergeReport::LeftOut() const noexcept {
    int n = 0;
    for (const FolderMerge& f : Folders) {
        n += f.LeftOut;
    }
    return n;
}

std::string MergeReport::Describe() const {
    if (!Merged) {
        return "no other writer had changed the catalogue";
    }
    std::string text = "merged with the changes of another writer";
    // Indexed by the numeric value of FolderFate, so both must keep the same order: RemovedOnDisk
    // is 2 and gives "removed there". The empty text for Kept is not printed.
    static constexpr const char* Fates[] = {"",
                                            "added there",
                                            "removed there",
                                            "removed here, kept with the changes made there",
                                            "removed there, kept with the changes made here",
                                            "left out past the folder limit"};
    for (const FolderMerge& f : Folders) {
        // Shown counting from 1, with "-" for a folder that has no index. A folder at index 1 with
        // three additions and one conflict reads "; folder 2, 3 added there, 1 in conflict".
        text += "; folder " + (f.Index >= 0 ? std::to_string(f.Index + 1) : std::string("-"));
        if (f.Fate != FolderFate::Kept) {
            text += std::string(" ") + Fates[static_cast<int>(f.Fate)];
        }
        if (f.RenamedOnDisk) {
            text += " renamed there";
        }
        if (!f.DiskName.empty()) {
            text += " (renamed on both sides; our name kept)";
        }
        const std::pair<int, const char*> counts[] = {
            {f.Added, "added there"},
            {f.Changed, "changed there"},
            {f.Removed, "removed there"},
            {f.Combined, "changed on both sides, combined"},
            {f.Conflicts, "in conflict"},
            {f.Kept, "kept over a removal"},
            {f.LeftOut, "left out past the entry limit"}};
        for (const auto& [n, what] : counts) {
            if (n != 0) {
                text += ", " + std::to_string(n) + " " + what;
            }
        }
    }
    for (const std::string& copy : ConflictCopies) {
        text += "; conflict copy " + copy;
    }
    return text;
}

void StampOrigins(Catalogue& catalogue) {
    std::size_t n = 0;
    for (const Folder& f : catalogue.Folders) {
        n += f.Entries.size();
    }
    // Reserves the whole block in one atomic step, so concurrent calls get separate ranges. With
    // the counter at 10 and three entries, the stamps are 11, 12 and 13. The +1 keeps 0 free for
    // "no stamp".
    std::uint64_t next = StampCounter().fetch_add(n) + 1;
    for (Folder& f : catalogue.Folders) {
        for (Entry& e : f.Entries) {
            e.Origin = next++;
        }
    }
}

MergeResult MergeCatalogues(const Catalogue& base, const Catalogue& ours, const Catalogue& theirs) {
    MergeResult result;
    result.Report.Merged = true;
    const OriginMap origins = OriginsOf(base);
    const std::vector<int> oursToBase = MatchFolders(base, ours, &origins);
    // No stamps are used for theirs: it was stamped separately, so its stamps do not refer to base
    // entries.
    const std::vector<int> theirsToBase = MatchFolders(base, theirs, nullptr);
    const std::vector<int> baseToOurs = Invert(oursToBase, base.Folders.size());
    const std::vector<int> baseToTheirs = Invert(theirsToBase, base.Folders.size());

    struct Made {
        Folder folder;
        FolderMerge report;
        int ours = -1; // the index of our folder it continues
    };
    std::vector<Made> made;
    // The folders placed by the other writer, by its index, after ours.
    std::vector<std::pair<std::size_t, Made>> placedThere;
    std::vector<FolderMerge> removed; // reported after the folders that stay

    // Merges one folder given by three indexes, -1 meaning absent. It fills report and appends to
    // losers, but leaves name and fate to the caller.
    auto merge = [&](int b, int o, int t, FolderMerge& report, std::vector<Entry>& losers) {
        const Folder* bf = b >= 0 ? &base.Folders[static_cast<std::size_t>(b)] : nullptr;
        const Folder* of = o >= 0 ? &ours.Folders[static_cast<std::size_t>(o)] : nullptr;
        const Folder* tf = t >= 0 ? &theirs.Folders[static_cast<std::size_t>(t)] : nullptr;
        // The 0 for a missing base folder is only a filler; MatchEntries returns before using it.
        const auto bi = static_cast<std::size_t>(b < 0 ? 0 : b);
        const Pairing po = MatchEntries(bf, bi, of, &origins);
        const Pairing pt = MatchEntries(bf, bi, tf, nullptr);
        FolderOutcome out = MergeFolder(bf, of, tf, po, pt, report);
        for (Entry& e : out.losers) {
            losers.push_back(std::move(e));
        }
        return std::move(out.folder.Entries);
    };

    auto addLosers = [&](const std::string& name, std::vector<Entry>&& losers) {
        if (!losers.empty()) {
            Folder f(name);
            f.Entries = std::move(losers);
            result.Losers.push_back(std::move(f));
        }
    };

    for (std::size_t o = 0; o < ours.Folders.size(); ++o) {
        const Folder& of = ours.Folders[o];
        const int b = oursToBase[o];
        // A folder added here has no base folder and so no counterpart; its fate stays Kept.
        const int t = b >= 0 ? baseToTheirs[static_cast<std::size_t>(b)] : -1;
        Made m{Folder(of.Name), FolderMerge()};
        std::vector<Entry> losers;
        m.folder.Entries = merge(b, static_cast<int>(o), t, m.report, losers);
        if (b >= 0 && t >= 0) {
            const std::string& bn = base.Folders[static_cast<std::size_t>(b)].Name;
            const std::string& tn = theirs.Folders[static_cast<std::size_t>(t)].Name;
            // With base "A": ours "A" and theirs "B" gives "B"; ours "C" and theirs "B" keeps "C"
            // and notes "B" as DiskName; "C" on both sides needs no note.
            if (of.Name == bn && tn != bn) {
                m.folder.Name = tn;
                m.report.RenamedOnDisk = true;
            } else if (of.Name != bn && tn != bn && tn != of.Name) {
                m.report.DiskName = tn;
            }
        } else if (b >= 0) {
            // Removed by the other writer: it stays only for what changed here.
            m.report.Fate =
                m.folder.Entries.empty() ? FolderFate::RemovedOnDisk : FolderFate::RemovedThereKept;
        }
        // Read after the renaming is settled, so the report and the losers carry the final name.
        m.report.Name = m.folder.Name;
        m.ours = static_cast<int>(o);
        addLosers(m.folder.Name, std::move(losers));
        if (m.report.Fate == FolderFate::RemovedOnDisk) {
            removed.push_back(m.report);
        } else {
            made.push_back(std::move(m));
        }
    }
    for (std::size_t b = 0; b < base.Folders.size(); ++b) {
        const int t = baseToTheirs[b];
        if (baseToOurs[b] >= 0 || t < 0) {
            continue;
        }
        // Removed here: it stays only for what the other writer changed.
        const Folder& tf = theirs.Folders[static_cast<std::size_t>(t)];
        Made m{Folder(tf.Name), FolderMerge()};
        std::vector<Entry> losers;
        m.folder.Entries = merge(static_cast<int>(b), -1, t, m.report, losers);
        m.report.Name = tf.Name;
        addLosers(tf.Name, std::move(losers));
        // If nothing survived, the other writer had no changes in it, and the removal made here
        // stands without a report.
        if (!m.folder.Entries.empty()) {
            m.report.Fate = FolderFate::RemovedHereKept;
            placedThere.emplace_back(static_cast<std::size_t>(t), std::move(m));
        }
    }
    for (std::size_t t = 0; t < theirs.Folders.size(); ++t) {
        if (theirsToBase[t] >= 0) {
            continue;
        }
        const Folder& tf = theirs.Folders[t];
        Made m{Folder(tf.Name), FolderMerge()};
        std::vector<Entry> losers;
        m.folder.Entries = merge(-1, -1, static_cast<int>(t), m.report, losers);
        m.report.Fate = FolderFate::AddedOnDisk;
        m.report.Name = tf.Name;
        addLosers(tf.Name, std::move(losers));
        // Unlike a folder removed on one side, an added folder is kept even when it is empty.
        placedThere.emplace_back(t, std::move(m));
    }
    // The two loops above append in base order and then in order of theirs, so sorting by index
    // restores the other writer's order: a kept folder at 3 followed by an added one at 1 becomes
    // 1, 3.
    std::stable_sort(placedThere.begin(), placedThere.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [t, m] : placedThere) {
        made.push_back(std::move(m));
    }

    result.Merged.Folders.clear();
    result.Report.OursAfter.assign(ours.Folders.size(), -1);
    for (std::size_t i = 0; i < made.size(); ++i) {
        Made& m = made[i];
        // Ours come first in made, so folders placed by theirs are the first to fall past the
        // limit. With a limit of 10, nine of ours and three of theirs, only one of theirs stays.
        if (i < static_cast<std::size_t>(MaxFolders)) {
            m.report.Index = static_cast<int>(i);
            if (m.ours >= 0) {
                result.Report.OursAfter[static_cast<std::size_t>(m.ours)] = static_cast<int>(i);
            }
            result.Merged.Folders.push_back(std::move(m.folder));
        } else {
            m.report.Fate = FolderFate::LeftOut;
            // Adds to what the entry limit already left out of this folder, and must be read
            // before the folder is moved away.
            m.report.LeftOut += m.folder.Count();
            if (!m.folder.Entries.empty()) {
                result.Losers.push_back(std::move(m.folder));
            }
        }
        // Tested only now because the folder limit above can still change the fate and the count.
        if (m.report.Eventful()) {
            result.Report.Folders.push_back(std::move(m.report));
        }
    }
    // These keep Index -1, and their places in OursAfter stay -1 as well.
    for (FolderMerge& r : removed) {
        result.Report.Folders.push_back(std::move(r));
    }
    if (result.Merged.Folders.empty()) {
        result.Merged = Catalogue();
    }
    return result;
}

std::vector<Catalogue> PackLosers(const std::vector<Folder>& losers) {
    std::vector<Catalogue> files;
    // Returns the last catalogue, or a new one when there is none or it is full. The reference is
    // good only until the next call, which may grow files.
    auto room = [&]() -> Catalogue& {
        if (files.empty() || files.back().Folders.size() >= static_cast<std::size_t>(MaxFolders)) {
            files.emplace_back();
            files.back().Folders.clear();
        }
        return files.back();
    };
    for (const Folder& f : losers) {
        // With a limit of 500, 1200 entries become the parts 0-499, 500-999 and 1000-1199. A
        // folder without entries yields no part.
        for (std::size_t from = 0; from < f.Entries.size(); from += MaxDocsPerFolder) {
            const std::size_t to =
                std::min(f.Entries.size(), from + static_cast<std::size_t>(MaxDocsPerFolder));
            Folder part(f.Name);
            part.Entries.assign(f.Entries.begin() + static_cast<std::ptrdiff_t>(from),
                                f.Entries.begin() + static_cast<std::ptrdiff_t>(to));
            room().Folders.push_back(std::move(part));
        }
    }
    return files;
}

} // namespace mildas
