#pragma once
// The search over one folder: the hit flags of its entries, the first hit,
// find-next, and the copies of the hits for a result folder.

#include "catalogue/catalogue.h"
#include "platform/pathmap.h"
#include "search/body_search.h"

#include <string>

namespace mildas::search {

// The conditions of a search, as the find dialog holds them.
struct SearchConditions {
    std::string Text;       // the search text (code page 932); may be empty
    int Marker = 0;         // 0: no marker condition; 1 to 5: only that marker
    bool DocName = true;    // test DocName
    bool Memo = true;       // test Memo
    bool Body = true;       // test the document file of entries whose FindBody is 1
    bool PathName = true;   // test the whole path
    bool MatchCase = false; // letter case must match
    bool Fuzzy = false;     // あいまい検索: every text compared after folding (search/fold.h)
};

struct SearchOptions {
    unsigned Threads = 0; // threads for the body tests; 0: as many as the machine has, at most 8
    Progress OnProgress;  // documents read so far and their total, on the caller's thread
    FileTest AlsoTest;    // a further test of a document whose body test found nothing
    PathMap Paths;        // where the stored paths' files are on this computer
};

// An empty text without a marker asks for no search at all.
bool IsSearchRequest(const SearchConditions& conditions) noexcept;

// Sets the Found flag of every entry of the folder: 1 for a hit, 0 otherwise,
// and returns the number of hits. Entries whose marker differs from a marker
// condition are no hits; with a marker and no text the marker alone decides;
// otherwise an entry is a hit when the text is found in one of the switched-on
// fields (with Fuzzy, names, memos, paths and bodies alike after folding). Document bodies are read
// on several threads while the caller waits; the outcome is that of a one-by-one run. When
// IsSearchRequest is false, nothing is changed and -1 is returned.
int SearchFolder(Folder& folder, const SearchConditions& conditions,
                 const SearchOptions& options = {});

// The index of the first entry whose Found is 1, or -1.
int FirstHit(const Folder& folder) noexcept;

// Find-next from the last selected index: the first entry with Found 1 after
// findIndex, else the first from the top (which may be findIndex itself), or
// -1 when the folder has none.
int FindNext(const Folder& folder, int findIndex) noexcept;

// Copies every entry with Found 1 of searched, whole record and flag
// included, to the top of result in index order, so that result lists the
// hits in reverse order. Returns the number of copies. searched and result
// must be different folders.
int CopyHits(const Folder& searched, Folder& result);

} // namespace mildas::search
