/*
 * Flags catalogue entries that hold a search text or carry a marker, and walks or copies those
 * flagged. Prepare tests the record fields and turns each body to be read into an index into a
 * list of paths; ReadBodies fills results under the same index, and Apply joins both into Found
 * flags and a hit list. The three must run in that order, sharing one State, and ReadBodies needs
 * nothing from the folders. FindNext and CopyHits rely on nothing but the Found flags left behind.
 */
#include "search/folder_search.h"

#include "platform/text.h"
#include "search/fold.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mildas::search {

bool IsSearchRequest(const SearchConditions& conditions) noexcept {
    return !conditions.Text.empty() || conditions.Marker != 0;
}

namespace {

// The fields of doc that hold the text; fuzzy: the folded form of the text
// when the conditions ask for あいまい検索.
unsigned MatchFieldsWith(const TDocInfo& doc, const SearchConditions& c,
                         const fold::TextPattern* fuzzy) {
    const std::string_view t = c.Text;
    if (t.empty()) {
        return 0;
    }
    // A null fuzzy selects the exact comparison, so both kinds of search share the field tests
    // below.
    const auto matches = [&](std::string_view field) {
        return fuzzy != nullptr ? fuzzy->Matches(field) : MatchText(field, t, c.MatchCase);
    };
    // A match does not end the tests, since the caller wants the full set of fields: a text in
    // both name and path gives 1 | 4 = 5.
    unsigned fields = 0;
    if (c.DocName && matches(doc.DocName.view())) {
        fields |= kFieldName;
    }
    if (c.Memo && matches(doc.Memo.view())) {
        fields |= kFieldMemo;
    }
    if (c.PathName && matches(doc.PathName.view())) {
        fields |= kFieldPath;
    }
    return fields;
}

// Empty when the exact comparison applies. The text is folded while the pattern is built, so one
// pattern should serve a whole run of records.
std::optional<fold::TextPattern> FuzzyPattern(const SearchConditions& c) {
    if (!c.Fuzzy || c.Text.empty()) {
        return std::nullopt;
    }
    return std::optional<fold::TextPattern>(std::in_place, std::string_view(c.Text), c.MatchCase);
}

} // namespace

// Builds the pattern anew on each call, which suits a single record; Prepare builds it once for
// all rows.
unsigned MatchFields(const TDocInfo& doc, const SearchConditions& c) {
    const std::optional<fold::TextPattern> fuzzy = FuzzyPattern(c);
    return MatchFieldsWith(doc, c, fuzzy ? &*fuzzy : nullptr);
}

// What the three steps hand on. A body index means the same document in paths, found, reading and
// snippets, so these must keep the same order and length once filled.
struct FolderSearch::State {
    SearchConditions conditions;
    SearchOptions options;

    // What Prepare found of each row: a hit by its marker alone, the fields
    // that hold the text, and the body test it waits for (-1: none).
    struct Row {
        bool markerHit = false;
        unsigned fields = 0;
        int body = -1;
    };
    // Indexed by folder, then by row, as the folders stood when Prepare ran.
    std::vector<std::vector<Row>> rows;
    std::vector<std::string> paths; // the native paths of the bodies to test
    std::vector<EntryRef> bodyOff;
    std::vector<bool> found; // by body test

    process::StopSignal ownStop;
    // Points at the caller's signal when the options give one, which must then outlive the search.
    process::StopSignal* stop = &ownStop;
    std::atomic<int> read{0};
    // The bodies begun and not finished; the files are begun in order.
    std::unique_ptr<std::atomic<bool>[]> reading;
    // SIZE_MAX stands for none begun.
    std::atomic<std::size_t> lastBegun{SIZE_MAX};
    // Each body's located hit, written only by the thread that tested it.
    std::vector<std::optional<Snippet>> snippets;
};

FolderSearch::FolderSearch(SearchConditions conditions, SearchOptions options)
    : state_(std::make_unique<State>()) {
    state_->conditions = std::move(conditions);
    state_->options = std::move(options);
    if (state_->options.Stop != nullptr) {
        state_->stop = state_->options.Stop;
    }
}

FolderSearch::~FolderSearch() = default;

void FolderSearch::Prepare(const std::vector<const Folder*>& folders) {
    State& s = *state_;
    const SearchConditions& c = s.conditions;
    s.rows.assign(folders.size(), {});
    if (!IsSearchRequest(c)) {
        return;
    }
    const std::optional<fold::TextPattern> fuzzy = FuzzyPattern(c);
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const Folder& folder = *folders[f];
        std::vector<State::Row>& rows = s.rows[f];
        rows.resize(folder.Entries.size());
        for (std::size_t i = 0; i < folder.Entries.size(); ++i) {
            const TDocInfo& doc = folder.Entries[i].Doc;
            State::Row& row = rows[i];
            // The row keeps its defaults, which Apply reads as no hit; its body is neither read
            // nor listed in bodyOff.
            if (c.Marker != 0 && doc.Marker != c.Marker) {
                continue;
            }
            if (c.Text.empty()) {
                row.markerHit = true; // a marker-only search
                continue;
            }
            row.fields = MatchFieldsWith(doc, c, fuzzy ? &*fuzzy : nullptr);
            if (!c.Body) {
                continue;
            }
            // The body is queued even when a field already matched, so that the hit can report
            // kFieldBody as well.
            if (doc.FindBody == 1) {
                row.body = static_cast<int>(s.paths.size());
                // A path that cannot be mapped still takes its place as an empty string, so
                // row.body stays the right index.
                s.paths.push_back(s.options.Paths.Map(doc.PathName.view()).value_or(std::string()));
            } else {
                s.bodyOff.push_back({static_cast<int>(f), static_cast<int>(i)});
            }
        }
    }
    // Made here, before any reader can ask what is being read.
    s.reading = std::make_unique<std::atomic<bool>[]>(s.paths.size());
}

void FolderSearch::ReadBodies() {
    State& s = *state_;
    s.found.assign(s.paths.size(), false);
    if (s.paths.empty()) {
        return;
    }
    const BodyPattern pattern(s.conditions.Text, s.conditions.MatchCase,
                              s.conditions.Fuzzy ? Matching::Fuzzy : Matching::Exact);
    // Once the stop is raised, the further test is skipped and the result of the body test stands.
    const FileTest test = [&s](const std::string& path, const BodyPattern& p, bool raw) {
        return s.stop->Raised() ? raw : s.options.AlsoTest(path, p, raw);
    };
    const LocatingTest locate = [&s](const std::string& path, const BodyPattern& p, BodyHit& hit) {
        if (s.stop->Raised()) {
            return;
        }
        if (s.options.AlsoLocate) {
            s.options.AlsoLocate(path, p, hit);
        } else if (s.options.AlsoTest) {
            // Without AlsoLocate the plain test can still overrule the hit, but it changes nothing
            // except found.
            hit.found = s.options.AlsoTest(path, p, hit.found);
        }
    };
    const Progress progress = [&s](int done, int total) {
        s.read = done;
        if (s.options.OnProgress) {
            s.options.OnProgress(done, total);
        }
    };
    BodyRun run;
    run.threads = s.options.Threads;
    run.progress = progress;
    if (s.options.AlsoTest) {
        run.alsoTest = test;
    }
    if (s.options.LocateHits) {
        // Sized before the run starts, so threads write to separate elements and the vector never
        // grows under them.
        s.snippets.assign(s.paths.size(), std::nullopt);
        run.locatingTest = locate;
        run.located = [&s](std::size_t i, Snippet&& where) { s.snippets[i] = std::move(where); };
    }
    run.stop = s.stop;
    run.started = [&s](std::size_t i) {
        // Set before lastBegun moves, so that a reader who sees the new index finds its flag
        // already raised.
        s.reading[i] = true;
        std::size_t last = s.lastBegun.load();
        // Keeps the highest index when threads overlap: if 5 is stored before 4 gets here, 4 sees
        // last = 5 and leaves it. A failed exchange reloads last, and the comparison is made
        // again.
        while ((last == SIZE_MAX || last < i) && !s.lastBegun.compare_exchange_weak(last, i)) {
        }
    };
    run.finished = [&s](std::size_t i) { s.reading[i] = false; };
    s.found = SearchBodyFiles(s.paths, pattern, run);
    s.lastBegun = SIZE_MAX;
}

SearchOutcome FolderSearch::Apply(const std::vector<Folder*>& folders) {
    State& s = *state_;
    SearchOutcome out;
    out.bodiesToRead = static_cast<int>(s.paths.size());
    out.bodiesRead = s.read.load();
    // A stop raised after the last body was read cut nothing short, so it does not count.
    out.stopped = s.stop->Raised() && out.bodiesRead < out.bodiesToRead;
    out.bodyOff = s.bodyOff;
    if (!IsSearchRequest(s.conditions)) {
        return out;
    }
    for (std::size_t f = 0; f < folders.size() && f < s.rows.size(); ++f) {
        std::vector<Entry>& entries = folders[f]->Entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            TDocInfo& doc = entries[i].Doc;
            // Cleared first, so a flag from an earlier search does not survive on a row that now
            // misses.
            doc.Found = 0;
            if (i >= s.rows[f].size()) {
                continue; // not there when the search began
            }
            const State::Row& row = s.rows[f][i];
            // found is empty until ReadBodies has run, hence the bound check: body results then
            // count as no hit.
            const bool bodyHit = row.body >= 0 &&
                                 static_cast<std::size_t>(row.body) < s.found.size() &&
                                 s.found[static_cast<std::size_t>(row.body)];
            if (!row.markerHit && row.fields == 0 && !bodyHit) {
                continue;
            }
            doc.Found = 1;
            SearchHit hit;
            hit.entry = {static_cast<int>(f), static_cast<int>(i)};
            hit.fields = row.fields | (bodyHit ? kFieldBody : 0u);
            if (bodyHit && static_cast<std::size_t>(row.body) < s.snippets.size()) {
                hit.body = std::move(s.snippets[static_cast<std::size_t>(row.body)]);
            }
            out.hits.push_back(std::move(hit));
        }
    }
    return out;
}

void FolderSearch::Stop() noexcept {
    state_->stop->Raise();
}

bool FolderSearch::Stopped() const noexcept {
    return state_->stop->Raised();
}

int FolderSearch::BodiesToRead() const noexcept {
    return static_cast<int>(state_->paths.size());
}

int FolderSearch::BodiesRead() const noexcept {
    return state_->read.load();
}

std::string FolderSearch::Reading() const {
    // The files are begun in order: the last one begun that is not finished.
    const State& s = *state_;
    // Walks down from the last begun: with 7 finished and 6 still being read, it returns the path
    // of 6. Stepping below 0 wraps to SIZE_MAX, which ends the loop.
    for (std::size_t i = s.lastBegun.load(); i != SIZE_MAX && s.reading; --i) {
        if (s.reading[i]) {
            return s.paths[i];
        }
    }
    return {};
}

FieldFilter::FieldFilter(std::string_view cp932Text, bool matchCase)
    : text_(cp932Text), matchCase_(matchCase), pattern_(cp932Text, matchCase) {
    // An ASCII text has the same bytes in both forms.
    for (const char c : text_) {
        utf8Form_ = utf8Form_ || static_cast<unsigned char>(c) >= 0x80;
    }
}

// The UTF-8 test runs only when the first test failed and the text has a byte of 0x80 or above.
bool FieldFilter::Holds(std::string_view field) const {
    return MatchText(field, text_, matchCase_) ||
           (utf8Form_ && SearchText(field, pattern_, Forms::Utf8Only));
}

bool FieldFilter::Matches(const TDocInfo& doc) const {
    return text_.empty() || Holds(doc.DocName.view()) || Holds(doc.Memo.view()) ||
           Holds(doc.PathName.view());
}

int SearchFolder(Folder& folder, const SearchConditions& c, const SearchOptions& options) {
    // Returns before the flags are touched, so the hits of the previous search stay.
    if (!IsSearchRequest(c)) {
        return -1;
    }
    FolderSearch search(c, options);
    search.Prepare({&folder});
    search.ReadBodies();
    return static_cast<int>(search.Apply({&folder}).hits.size());
}

int FirstHit(const Folder& folder) noexcept {
    // No row lies after INT_MAX, so the search wraps at once to the top.
    return FindNext(folder, INT_MAX);
}

// With hits at rows 2 and 5, findIndex 2 gives 5, and 5 wraps round to 2. A findIndex of -1 starts
// at row 0.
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
    // Widened before adding, because INT_MAX + 1 would overflow an int.
    const int after = firstFrom(static_cast<long long>(findIndex) + 1);
    return after >= 0 ? after : firstFrom(0);
}

int CopyHits(const Folder& searched, Folder& result) {
    return CopyHits(std::vector<const Folder*>{&searched}, result);
}

int CopyHits(const std::vector<const Folder*>& searched, Folder& result) {
    // The records are copied out first, so reading is over before result starts to change.
    std::vector<TDocInfo> hits;
    for (const Folder* folder : searched) {
        for (const Entry& e : folder->Entries) {
            if (e.Doc.Found == 1) {
                hits.push_back(e.Doc);
            }
        }
    }
    for (const TDocInfo& doc : hits) {
        // Each insertion goes above the one before: hits a, b, c end up as c, b, a, with the last
        // folder's hits uppermost.
        result.InsertTop(doc);
    }
    return static_cast<int>(hits.size());
}

} // namespace mildas::search
