#include "search/folder_search.h"

#include "platform/text.h"
#include "search/fold.h"

#include <climits>
#include <optional>
#include <vector>

namespace mildas::search {

bool IsSearchRequest(const SearchConditions& conditions) noexcept {
    return !conditions.Text.empty() || conditions.Marker != 0;
}

int SearchFolder(Folder& folder, const SearchConditions& c, const SearchOptions& options) {
    if (!IsSearchRequest(c)) {
        return -1;
    }
    const std::string_view t = c.Text;
    const std::optional<fold::TextPattern> fuzzy =
        c.Fuzzy ? std::optional<fold::TextPattern>(std::in_place, t, c.MatchCase) : std::nullopt;
    const auto matches = [&](std::string_view field) {
        return fuzzy ? fuzzy->Matches(field) : MatchText(field, t, c.MatchCase);
    };
    // Entries still to be decided by their document file, and those files.
    std::vector<std::size_t> bodyEntries;
    std::vector<std::string> bodyPaths;

    for (std::size_t i = 0; i < folder.Entries.size(); ++i) {
        TDocInfo& doc = folder.Entries[i].Doc;
        doc.Found = 0;
        if (c.Marker != 0 && doc.Marker != c.Marker) {
            continue;
        }
        if (t.empty()) {
            doc.Found = 1; // a marker-only search
            continue;
        }
        const bool hit = (c.DocName && matches(doc.DocName.view())) ||
                         (c.Memo && matches(doc.Memo.view())) ||
                         (c.PathName && matches(doc.PathName.view()));
        if (hit) {
            doc.Found = 1;
        } else if (c.Body && doc.FindBody == 1) {
            bodyEntries.push_back(i);
            bodyPaths.push_back(options.Paths.Map(doc.PathName.view()).value_or(std::string()));
        }
    }

    if (!bodyEntries.empty()) {
        const BodyPattern pattern(t, c.MatchCase, c.Fuzzy ? Matching::Fuzzy : Matching::Exact);
        const std::vector<bool> found = SearchBodyFiles(bodyPaths, pattern, options.Threads,
                                                        options.OnProgress, options.AlsoTest);
        for (std::size_t k = 0; k < bodyEntries.size(); ++k) {
            if (found[k]) {
                folder.Entries[bodyEntries[k]].Doc.Found = 1;
            }
        }
    }

    int hits = 0;
    for (const Entry& e : folder.Entries) {
        hits += e.Doc.Found == 1 ? 1 : 0;
    }
    return hits;
}

int FirstHit(const Folder& folder) noexcept {
    return FindNext(folder, INT_MAX);
}

int FindNext(const Folder& folder, int findIndex) noexcept {
    const long long count = folder.Count();
    auto firstFrom = [&](long long from) -> int {
        for (long long i = from < 0 ? 0 : from; i < count; ++i) {
            if (folder.Entries[static_cast<std::size_t>(i)].Doc.Found == 1) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const int after = firstFrom(static_cast<long long>(findIndex) + 1);
    return after >= 0 ? after : firstFrom(0);
}

int CopyHits(const Folder& searched, Folder& result) {
    std::vector<TDocInfo> hits;
    for (const Entry& e : searched.Entries) {
        if (e.Doc.Found == 1) {
            hits.push_back(e.Doc);
        }
    }
    for (const TDocInfo& doc : hits) {
        result.InsertTop(doc);
    }
    return static_cast<int>(hits.size());
}

} // namespace mildas::search
