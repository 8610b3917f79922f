#pragma once
// The search over one folder: the hit flags of its entries, the first hit,
// find-next, and the copies of the hits for a result folder.

#include "catalogue/catalogue.h"
#include "platform/pathmap.h"
#include "search/body_search.h"
#include "search/snippet.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    FileTest AlsoTest; // a further test of each document after its body test, which it may overrule
    PathMap Paths;     // where the stored paths' files are on this computer
    // Where body hits lie is kept (SearchHit::body), taken by the body tests
    // from the bytes they read; AlsoLocate then runs instead of AlsoTest.
    bool LocateHits = false;
    LocatingTest AlsoLocate;
    // Raised by FolderSearch::Stop (or by the caller): the search ends early
    // and extractions sharing the signal are killed. None: the search's own.
    process::StopSignal* Stop = nullptr;
};

// The fields of an entry that hold the search text.
enum FieldBit : unsigned {
    kFieldName = 1u << 0,
    kFieldMemo = 1u << 1,
    kFieldPath = 1u << 2,
    kFieldBody = 1u << 3,
};

// The name, memo and path fields of a record that hold the search text, of
// those the conditions switch on (the body is not tested); 0 for an empty text.
unsigned MatchFields(const TDocInfo& doc, const SearchConditions& conditions);

// An entry of a search: the index of its folder in the search's list of
// folders, and its row.
struct EntryRef {
    int folder = 0;
    int row = 0;
    bool operator==(const EntryRef&) const = default;
};

struct SearchHit {
    EntryRef entry;
    unsigned fields = 0;         // FieldBit; 0 for a hit by its marker alone
    std::optional<Snippet> body; // where its body hit lies, when that was found
};

struct SearchOutcome {
    std::vector<SearchHit> hits; // folder by folder, each from its top
    int bodiesToRead = 0;        // documents whose body was to be tested
    int bodiesRead = 0;          // of them, those tested before the search ended
    bool stopped = false;        // Stop ended the search early
    // Entries whose body was not tested because their FindBody is 0 (with
    // 本文 on and a text to look for).
    std::vector<EntryRef> bodyOff;
};

// A search of one or several folders in three steps, so that the document
// bodies can be read off the folders' thread while the folders stay
// untouched: Prepare and Apply run where the folders are changed, ReadBodies
// on any one thread, and Stop and the progress queries from any thread.
// Each folder's entries are tested and flagged as SearchFolder does.
class FolderSearch final {
  public:
    FolderSearch(SearchConditions conditions, SearchOptions options);
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // Tests the names, memos and paths and notes the bodies to read; the
    // folders are not changed. Their index in the list is EntryRef::folder.
    void Prepare(const std::vector<const Folder*>& folders);
    // The body tests; they end early once Stop was called: the bodies not
    // tested by then are no hits.
    void ReadBodies();
    // Sets the Found flag of every entry of the folders given to Prepare
    // (the same list, in the same state) and returns what was found; the
    // places of body hits move into the outcome, so once.
    SearchOutcome Apply(const std::vector<Folder*>& folders);

    void Stop() noexcept;
    bool Stopped() const noexcept;
    int BodiesToRead() const noexcept;
    int BodiesRead() const noexcept;
    // The native path of a document whose body is being tested (the one
    // begun last of those not finished), or empty.
    std::string Reading() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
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

// The narrowing of a folder's view by a typed text: an entry passes when the
// text is in its name, memo or whole path, tested as the search tests those
// fields (the code page 932 bytes) and also in the UTF-8 form of the body
// test, so text stored in either encoding is found. An empty text passes
// every entry. Nothing of the entries changes.
class FieldFilter final {
  public:
    FieldFilter() = default;
    FieldFilter(std::string_view cp932Text, bool matchCase);

    bool Empty() const noexcept { return text_.empty(); }
    const std::string& Text() const noexcept { return text_; }
    bool Matches(const TDocInfo& doc) const;

  private:
    bool Holds(std::string_view field) const;

    std::string text_;
    bool matchCase_ = false;
    bool utf8Form_ = false; // the UTF-8 form differs from the code page 932 bytes
    BodyPattern pattern_{std::string_view(), false};
};
// CopyHits of several folders in their order into one result folder.
int CopyHits(const std::vector<const Folder*>& searched, Folder& result);

// Copies every entry with Found 1 of searched, whole record and flag
// included, to the top of result in index order, so that result lists the
// hits in reverse order. Returns the number of copies. searched and result
// must be different folders.
int CopyHits(const Folder& searched, Folder& result);

} // namespace mildas::search
