#include "catalogue/links.h"

#include "platform/datetime.h"

namespace mildas {

std::vector<RuleCount> CountRuleMatches(const Catalogue& catalogue, const PathMap& map) {
    std::vector<RuleCount> counts(map.Rules().size());
    for (const Folder& folder : catalogue.Folders) {
        for (const Entry& entry : folder.Entries) {
            const std::string_view stored = entry.Doc.PathName.view();
            const auto rule = map.RuleFor(stored);
            if (!rule) {
                continue;
            }
            ++counts[*rule].Matched;
            if (const auto native = map.Map(stored); native && NativeFileExists(*native)) {
                ++counts[*rule].Present;
            }
        }
    }
    return counts;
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
    entry.FreezeLine();
    TDocInfo& doc = entry.Doc;
    doc.PathName.assign(*stored);
    doc.UpdateDate = updated;
    if (doc.DocName.empty()) {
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
