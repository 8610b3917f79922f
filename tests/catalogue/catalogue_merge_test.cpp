// The three-way merge of the catalogue in memory with another writer's file,
// rule by rule, and two writers on one file over many interleaved rounds.

#include "CatalogueFixture.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/catalogue_merge.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

using namespace mildas;

namespace {

// The three catalogues of a merge: the base as loaded, ours continuing it in
// memory, theirs as another writer saved it (read back, so without stamps).
struct Sides {
    Catalogue base, ours, theirs;

    explicit Sides(Catalogue start) : base(std::move(start)) {
        StampOrigins(base);
        ours = base;
        theirs = base;
    }
    MergeResult Merge() const {
        Catalogue disk;
        Catalogue written = theirs;
        EXPECT_EQ(ParseCatalogue(SerializeCatalogue(written, false), disk), LoadStatus::Complete);
        StampOrigins(disk);
        return MergeCatalogues(base, ours, disk);
    }
};

std::string Path(const Entry& e) {
    return e.Doc.PathName.str();
}

std::vector<std::string> Paths(const Folder& f) {
    std::vector<std::string> paths;
    for (const Entry& e : f.Entries) {
        paths.push_back(Path(e));
    }
    return paths;
}

std::string PathOf(int n) {
    return test::MakeDoc(n).PathName.str();
}

Entry* Find(Folder& f, int n) {
    for (Entry& e : f.Entries) {
        if (Path(e) == PathOf(n)) {
            return &e;
        }
    }
    return nullptr;
}

bool Has(const Folder& f, int n) {
    return std::any_of(f.Entries.begin(), f.Entries.end(),
                       [&](const Entry& e) { return Path(e) == PathOf(n); });
}

void Remove(Folder& f, int n) {
    std::erase_if(f.Entries, [&](const Entry& e) { return Path(e) == PathOf(n); });
}

void SetMemo(Folder& f, int n, std::string_view memo) {
    Entry* e = Find(f, n);
    ASSERT_NE(e, nullptr);
    e->Doc.Memo.assign(memo);
}

void Push(Folder& f, int n, double when) {
    for (int i = 0; i < f.Count(); ++i) {
        if (Path(f.Entries[static_cast<std::size_t>(i)]) == PathOf(n)) {
            PushUp(f, i, when);
            return;
        }
    }
    ADD_FAILURE() << "no entry " << n;
}

// One folder of entries 0..count-1, the top entry the most recently shown.
Catalogue OneFolder(int count) {
    Catalogue c = test::MakeCatalogue({"a"}, {0});
    for (int n = count - 1; n >= 0; --n) {
        c.Folders[0].InsertTop(test::MakeDoc(n));
        c.Folders[0].Entries[0].Doc.ShowDate = 46000.0 + (count - n);
    }
    return c;
}

FolderMerge ReportOn(const MergeResult& r, std::string_view name) {
    for (const FolderMerge& f : r.Report.Folders) {
        if (f.Name == name) {
            return f;
        }
    }
    ADD_FAILURE() << "no report on " << name;
    return {};
}

int LoserCount(const MergeResult& r) {
    int n = 0;
    for (const Folder& f : r.Losers) {
        n += f.Count();
    }
    return n;
}

} // namespace

TEST(CatalogueMerge, entryRules_addRemoveChangeOnEitherSide) {
    struct Case {
        const char* name;
        std::function<void(Folder& ours, Folder& theirs)> change;
        std::vector<int> expected; // entries by number, top first (100 and up: added)
        int added, removed, changed, kept;
    };
    const Case cases[] = {
        {"nothing changed", [](Folder&, Folder&) {}, {0, 1, 2}, 0, 0, 0, 0},
        {"added there: kept, by its date",
         [](Folder&, Folder& t) {
             t.InsertTop(test::MakeDoc(100));
             t.Entries[0].Doc.ShowDate = 46100.0;
         },
         {100, 0, 1, 2},
         1,
         0,
         0,
         0},
        {"added on both sides: both kept, newest first",
         [](Folder& o, Folder& t) {
             o.InsertTop(test::MakeDoc(100));
             o.Entries[0].Doc.ShowDate = 46100.0;
             t.InsertTop(test::MakeDoc(101));
             t.Entries[0].Doc.ShowDate = 46200.0;
         },
         {101, 100, 0, 1, 2},
         1,
         0,
         0,
         0},
        {"the same record added on both sides: once",
         [](Folder& o, Folder& t) {
             o.InsertTop(test::MakeDoc(100));
             t.InsertTop(test::MakeDoc(100));
         },
         {100, 0, 1, 2},
         0,
         0,
         0,
         0},
        {"removed here, unchanged there: removed",
         [](Folder& o, Folder&) { Remove(o, 1); },
         {0, 2},
         0,
         0,
         0,
         0},
        {"removed there, unchanged here: removed",
         [](Folder&, Folder& t) { Remove(t, 1); },
         {0, 2},
         0,
         1,
         0,
         0},
        {"removed on both sides",
         [](Folder& o, Folder& t) { Remove(o, 1), Remove(t, 1); },
         {0, 2},
         0,
         0,
         0,
         0},
        {"removed there, changed here: kept",
         [](Folder& o, Folder& t) { SetMemo(o, 1, "ours"), Remove(t, 1); },
         {0, 1, 2},
         0,
         0,
         0,
         1},
        {"removed here, changed there: kept",
         [](Folder& o, Folder& t) { Remove(o, 1), SetMemo(t, 1, "theirs"); },
         {0, 1, 2},
         0,
         0,
         0,
         1},
        {"pushed up there: its form, at the top",
         [](Folder&, Folder& t) { Push(t, 2, 46500.0); },
         {2, 0, 1},
         0,
         0,
         1,
         0},
        {"pushed up here, changed there: both, at the top",
         [](Folder& o, Folder& t) { Push(o, 2, 46500.0), SetMemo(t, 2, "theirs"); },
         {2, 0, 1},
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sides s(OneFolder(3));
        c.change(s.ours.Folders[0], s.theirs.Folders[0]);
        const MergeResult r = s.Merge();
        ASSERT_EQ(r.Merged.Folders.size(), 1u);
        std::vector<std::string> expected;
        for (const int n : c.expected) {
            expected.push_back(PathOf(n));
        }
        EXPECT_EQ(Paths(r.Merged.Folders[0]), expected);
        EXPECT_EQ(LoserCount(r), 0);
        const FolderMerge counts = r.Report.Folders.empty() ? FolderMerge() : r.Report.Folders[0];
        EXPECT_EQ(counts.Added, c.added);
        EXPECT_EQ(counts.Removed, c.removed);
        EXPECT_EQ(counts.Changed, c.changed);
        EXPECT_EQ(counts.Kept, c.kept);
        EXPECT_EQ(counts.Conflicts, 0);
    }
}

TEST(CatalogueMerge, changedOnBothSides_fieldsCombined_sameFieldNewerWinsOtherIsALoser) {
    {
        // Memo here, a push-up there: both changes, no conflict.
        Sides s(OneFolder(3));
        SetMemo(s.ours.Folders[0], 1, "our memo");
        Push(s.theirs.Folders[0], 1, 46500.0);
        const MergeResult r = s.Merge();
        const Entry& e = r.Merged.Folders[0].Entries[0];
        EXPECT_EQ(Path(e), PathOf(1));
        EXPECT_EQ(e.Doc.Memo.str(), "our memo");
        EXPECT_EQ(static_cast<double>(e.Doc.ShowDate), 46500.0);
        EXPECT_EQ(e.Doc.ShowTimes, test::MakeDoc(1).ShowTimes + 1);
        EXPECT_EQ(r.Report.Folders.at(0).Combined, 1);
        EXPECT_EQ(LoserCount(r), 0);
    }
    {
        // Pushed up on both sides: the later push-up wins; the other form is a loser.
        Sides s(OneFolder(3));
        Push(s.ours.Folders[0], 2, 46600.0);
        SetMemo(s.ours.Folders[0], 2, "ours, earlier");
        Push(s.theirs.Folders[0], 2, 46700.0);
        const MergeResult r = s.Merge();
        const Entry& e = r.Merged.Folders[0].Entries[0];
        EXPECT_EQ(static_cast<double>(e.Doc.ShowDate), 46700.0);
        EXPECT_EQ(e.Doc.Memo.str(), "ours, earlier"); // changed here only: kept
        EXPECT_EQ(r.Report.Folders.at(0).Conflicts, 1);
        ASSERT_EQ(LoserCount(r), 1);
        EXPECT_EQ(static_cast<double>(r.Losers[0].Entries[0].Doc.ShowDate), 46600.0);
        EXPECT_EQ(r.Losers[0].Name, "a");
    }
    {
        // The same field to different values at equal dates: ours wins.
        Sides s(OneFolder(3));
        SetMemo(s.ours.Folders[0], 0, "ours");
        SetMemo(s.theirs.Folders[0], 0, "theirs");
        const MergeResult r = s.Merge();
        EXPECT_EQ(r.Merged.Folders[0].Entries[0].Doc.Memo.str(), "ours");
        ASSERT_EQ(LoserCount(r), 1);
        EXPECT_EQ(r.Losers[0].Entries[0].Doc.Memo.str(), "theirs");
    }
    {
        // The same change on both sides is no conflict.
        Sides s(OneFolder(3));
        SetMemo(s.ours.Folders[0], 0, "same");
        SetMemo(s.theirs.Folders[0], 0, "same");
        const MergeResult r = s.Merge();
        EXPECT_EQ(r.Report.Conflicts(), 0);
        EXPECT_EQ(LoserCount(r), 0);
    }
}

TEST(CatalogueMerge, identity_duplicatePathsAndANewPathHere_matchTheRightEntry) {
    // Two entries of one path told apart: each side edits a different one.
    Catalogue start = OneFolder(2);
    TDocInfo twin = test::MakeDoc(0);
    twin.Memo.assign("twin");
    start.Folders[0].Entries.push_back(Entry(twin));
    Sides s(start);
    s.ours.Folders[0].Entries[0].Doc.Memo.assign("first, ours");
    s.theirs.Folders[0].Entries[2].Doc.DocName.assign("second, theirs");
    MergeResult r = s.Merge();
    ASSERT_EQ(r.Merged.Folders[0].Count(), 3);
    EXPECT_EQ(r.Merged.Folders[0].Entries[0].Doc.Memo.str(), "first, ours");
    EXPECT_EQ(r.Merged.Folders[0].Entries[2].Doc.Memo.str(), "twin");
    EXPECT_EQ(r.Merged.Folders[0].Entries[2].Doc.DocName.str(), "second, theirs");
    EXPECT_EQ(LoserCount(r), 0);

    // A path changed here (a moved file) is the same entry: the memo the
    // other writer gave it joins the new path, and no copy of the old stays.
    Sides moved(OneFolder(2));
    moved.ours.Folders[0].Entries[1].Doc.PathName.assign("/moved/file.txt");
    SetMemo(moved.theirs.Folders[0], 1, "theirs");
    r = moved.Merge();
    ASSERT_EQ(r.Merged.Folders[0].Count(), 2);
    EXPECT_EQ(Path(r.Merged.Folders[0].Entries[1]), "/moved/file.txt");
    EXPECT_EQ(r.Merged.Folders[0].Entries[1].Doc.Memo.str(), "theirs");
}

TEST(CatalogueMerge, folderRules_addRemoveRename) {
    auto three = [] { return test::MakeCatalogue({"a", "b", "c"}, {2, 2, 0}); };
    {
        // Added there: after ours.
        Sides s(three());
        s.theirs.Folders.emplace_back("new");
        s.ours.Folders.emplace_back("mine");
        const MergeResult r = s.Merge();
        ASSERT_EQ(r.Merged.FolderNames(), (std::vector<std::string>{"a", "b", "c", "mine", "new"}));
        ASSERT_EQ(r.Report.Folders.size(), 1u);
        EXPECT_EQ(r.Report.Folders[0].Fate, FolderFate::AddedOnDisk);
        EXPECT_EQ(r.Report.Folders[0].Index, 4);
    }
    {
        // Removed there, unchanged here: removed; removed there but changed
        // here: kept with just our change.
        Sides s(three());
        s.theirs.Folders.erase(s.theirs.Folders.begin(), s.theirs.Folders.begin() + 2);
        s.ours.Folders[1].InsertTop(test::MakeDoc(50));
        const MergeResult r = s.Merge();
        ASSERT_EQ(r.Merged.FolderNames(), (std::vector<std::string>{"b", "c"}));
        EXPECT_EQ(Paths(r.Merged.Folders[0]), std::vector<std::string>{PathOf(50)});
        ASSERT_EQ(r.Report.Folders.size(), 2u);
        EXPECT_EQ(ReportOn(r, "a").Fate, FolderFate::RemovedOnDisk);
        EXPECT_EQ(ReportOn(r, "a").Index, -1);
        EXPECT_EQ(ReportOn(r, "b").Fate, FolderFate::RemovedThereKept);
        EXPECT_EQ(ReportOn(r, "b").Index, 0);
        // Where each of our folders went: the window keeps its tab by it.
        EXPECT_EQ(r.Report.OursAfter, (std::vector<int>{-1, 0, 1}));
    }
    {
        // Removed here, an entry added to it there: kept, after ours.
        Sides s(three());
        s.ours.Folders.erase(s.ours.Folders.begin());
        s.theirs.Folders[0].InsertTop(test::MakeDoc(60));
        const MergeResult r = s.Merge();
        ASSERT_EQ(r.Merged.FolderNames(), (std::vector<std::string>{"b", "c", "a"}));
        EXPECT_EQ(Paths(r.Merged.Folders[2]), std::vector<std::string>{PathOf(60)});
        EXPECT_EQ(r.Report.OursAfter, (std::vector<int>{0, 1}));
        EXPECT_EQ(r.Report.Folders.at(0).Fate, FolderFate::RemovedHereKept);
    }
    {
        // Renamed there, an entry edited here; renamed on both sides: ours.
        Sides s(three());
        s.theirs.Folders[0].Name = "renamed there";
        s.ours.Folders[0].Entries[0].Doc.Memo.assign("ours");
        s.ours.Folders[1].Name = "b here";
        s.theirs.Folders[1].Name = "b there";
        s.theirs.Folders[2].Name = "c there"; // an empty folder renamed
        const MergeResult r = s.Merge();
        ASSERT_EQ(r.Merged.FolderNames(),
                  (std::vector<std::string>{"renamed there", "b here", "c there"}));
        EXPECT_EQ(r.Merged.Folders[0].Entries[0].Doc.Memo.str(), "ours");
        EXPECT_TRUE(ReportOn(r, "renamed there").RenamedOnDisk);
        EXPECT_EQ(ReportOn(r, "b here").DiskName, "b there");
        EXPECT_TRUE(ReportOn(r, "c there").RenamedOnDisk);
        EXPECT_EQ(r.Report.Folders.size(), 3u);
    }
    {
        // A folder renamed here keeps its entries' identity (their stamps)
        // although its name is another folder's there.
        Sides s(three());
        s.ours.Folders[0].Name = "b";
        s.ours.Folders[1].Name = "a";
        SetMemo(s.theirs.Folders[0], 0, "theirs");
        const MergeResult r = s.Merge();
        ASSERT_EQ(r.Merged.FolderNames(), (std::vector<std::string>{"b", "a", "c"}));
        EXPECT_EQ(r.Merged.Folders[0].Entries[0].Doc.Memo.str(), "theirs");
    }
}

TEST(CatalogueMerge, limits_pastTenFoldersOrFiveHundredEntries_theRestAreLosers) {
    {
        Sides s(test::MakeCatalogue(std::vector<std::string>(10, "f"), std::vector<int>(10, 1)));
        s.theirs.Folders.pop_back();
        s.theirs.Folders.emplace_back("g");
        s.theirs.Folders.back().InsertTop(test::MakeDoc(200));
        s.ours.Folders.back().Entries[0].Doc.Memo.assign("keeps the tenth");
        const MergeResult r = s.Merge();
        EXPECT_EQ(r.Merged.Folders.size(), 10u);
        ASSERT_EQ(r.Losers.size(), 1u);
        EXPECT_EQ(r.Losers[0].Name, "g");
        EXPECT_EQ(Paths(r.Losers[0]), std::vector<std::string>{PathOf(200)});
        EXPECT_EQ(r.Report.Folders.back().Fate, FolderFate::LeftOut);
        EXPECT_EQ(r.Report.LeftOut(), 1);
    }
    {
        Sides s(OneFolder(495));
        for (int n = 0; n < 5; ++n) {
            s.ours.Folders[0].InsertTop(test::MakeDoc(1000 + n));
            s.ours.Folders[0].Entries[0].Doc.ShowDate = 47000.0 + n;
            s.theirs.Folders[0].InsertTop(test::MakeDoc(2000 + n));
            s.theirs.Folders[0].Entries[0].Doc.ShowDate = 47000.5 + n;
        }
        const MergeResult r = s.Merge();
        ASSERT_EQ(r.Merged.Folders[0].Count(), MaxDocsPerFolder);
        EXPECT_EQ(Path(r.Merged.Folders[0].Entries[0]), PathOf(2004));
        EXPECT_EQ(Path(r.Merged.Folders[0].Entries[1]), PathOf(1004));
        EXPECT_EQ(r.Report.Folders.at(0).LeftOut, 5);
        // The bottom (least recently shown) entries are left out.
        ASSERT_EQ(LoserCount(r), 5);
        EXPECT_EQ(Path(r.Losers[0].Entries.back()), PathOf(494));
    }
    // Losers are packed as catalogue files can hold them.
    std::vector<Folder> many;
    for (int f = 0; f < 11; ++f) {
        many.emplace_back("x");
        many.back().InsertTop(test::MakeDoc(f));
    }
    many[0].Entries.resize(501, Entry(test::MakeDoc(1)));
    // 500 and 1 of the first, then ten folders of one.
    const std::vector<Catalogue> packed = PackLosers(many);
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[0].Folders.size(), 10u);
    EXPECT_EQ(packed[0].Folders[0].Count(), 500);
    EXPECT_EQ(packed[0].Folders[1].Count(), 1);
    EXPECT_EQ(packed[1].Folders.size(), 2u);
}

// --- the catalogue file with two writers --------------------------------------

namespace {

std::vector<std::string> ConflictCopiesIn(const std::filesystem::path& dir) {
    std::vector<std::string> copies;
    for (const std::string& name : test::NamesIn(dir)) {
        if (name.ends_with(".conflict")) {
            copies.push_back((dir / name).string());
        }
    }
    return copies;
}

Catalogue LoadFrom(const std::string& path) {
    Catalogue c;
    EXPECT_EQ(LoadCatalogueFile(path, c), LoadStatus::Complete) << path;
    return c;
}

} // namespace

TEST(CatalogueFileMerge, secondWritersEntries_survive_andAConflictGoesToACopy) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT");
    CatalogueFile a(path), b(path);
    Catalogue ca, cb;
    a.Load(ca);
    b.Load(cb);
    // Each registers two entries and saves: nobody's entries are lost.
    for (int n = 0; n < 2; ++n) {
        ca.Folders[0].InsertTop(test::MakeDoc(n));
        cb.Folders[0].InsertTop(test::MakeDoc(10 + n));
    }
    MergeReport report;
    ASSERT_TRUE(a.Save(ca, false, &report));
    EXPECT_FALSE(report.Merged);
    ASSERT_TRUE(b.Save(cb, false, &report));
    EXPECT_TRUE(report.Merged);
    EXPECT_EQ(report.Folders.at(0).Added, 2);
    EXPECT_EQ(cb.Folders[0].Count(), 4); // the merged catalogue is in memory
    EXPECT_EQ(LoadFrom(path).Folders[0].Count(), 4);

    // Both change one memo: the later save keeps its own (equal dates) and
    // the other form goes to a conflict copy beside the file.
    ASSERT_TRUE(a.Save(ca, false, &report));
    ASSERT_EQ(ca.Folders[0].Count(), 4);
    Find(ca.Folders[0], 0)->Doc.Memo.assign("a's memo");
    Find(cb.Folders[0], 0)->Doc.Memo.assign("b's memo");
    ASSERT_TRUE(a.Save(ca, false, &report));
    ASSERT_TRUE(b.Save(cb, false, &report));
    EXPECT_EQ(report.Conflicts(), 1);
    ASSERT_EQ(report.ConflictCopies.size(), 1u);
    EXPECT_EQ(ConflictCopiesIn(dir.path()), report.ConflictCopies);
    const std::string copy = report.ConflictCopies[0];
    const std::string prefix = path + ".";
    ASSERT_EQ(copy.substr(0, prefix.size()), prefix);
    // MILDAS.DAT.yyyymmdd-hhmmss-HOST.conflict
    EXPECT_EQ(copy[prefix.size() + 8], '-');
    EXPECT_EQ(copy.substr(prefix.size() + 15, 1 + files::LockFile::HostName().size()),
              "-" + files::LockFile::HostName());
    EXPECT_EQ(test::ModeOf(copy), test::ModeOf(path));
    const Catalogue lost = LoadFrom(copy);
    ASSERT_EQ(lost.Folders.size(), 1u);
    ASSERT_EQ(lost.Folders[0].Count(), 1);
    EXPECT_EQ(lost.Folders[0].Entries[0].Doc.Memo.str(), "a's memo");
    EXPECT_EQ(Find(cb.Folders[0], 0)->Doc.Memo.str(), "b's memo");
}

TEST(CatalogueFileMerge, idleCheck_noticesOthersChanges_notATouch_andReloadMerges) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT");
    CatalogueFile a(path), b(path);
    Catalogue ca = test::MakeCatalogue({"a"}, {2}), cb;
    EXPECT_FALSE(a.ChangedOnDisk()); // nothing loaded or saved yet
    ASSERT_TRUE(a.Save(ca, false));
    EXPECT_FALSE(a.ChangedOnDisk());
    ASSERT_EQ(b.Load(cb), LoadStatus::Complete);

    // A touch changes the time but not the content.
    const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_FALSE(a.ChangedOnDisk());

    cb.Folders[0].InsertTop(test::MakeDoc(7));
    ASSERT_TRUE(b.Save(cb, false));
    EXPECT_TRUE(a.ChangedOnDisk());
    ca.Folders[0].Entries[1].Doc.Memo.assign("edited in a");
    MergeReport report;
    ASSERT_TRUE(a.Reload(ca, report));
    EXPECT_TRUE(report.Merged);
    EXPECT_EQ(report.Folders.at(0).Added, 1);
    EXPECT_EQ(ca.Folders[0].Count(), 3);
    EXPECT_FALSE(a.ChangedOnDisk());
    // Reloading made the file the base: the next save merges nothing, and
    // writes the change made here.
    ASSERT_TRUE(a.Save(ca, false, &report));
    EXPECT_FALSE(report.Merged);
    EXPECT_EQ(LoadFrom(path).Folders[0].Entries[2].Doc.Memo.str(), "edited in a");
    EXPECT_TRUE(ConflictCopiesIn(dir.path()).empty());

    // A file another writer damaged is not merged: it is kept as the damaged
    // copy and the catalogue in memory is written.
    const std::string bytes = test::ReadBytes(path);
    test::WriteBytes(path, bytes.substr(0, bytes.size() - 10));
    EXPECT_TRUE(a.ChangedOnDisk());
    ASSERT_TRUE(a.Reload(ca, report));
    EXPECT_FALSE(report.Merged);
    EXPECT_FALSE(a.ChangedOnDisk()); // noticed once
    ASSERT_TRUE(a.Save(ca, false, &report));
    EXPECT_FALSE(report.Merged);
    EXPECT_EQ(test::ReadBytes(CatalogueFile::DamagedCopyPath(path)),
              bytes.substr(0, bytes.size() - 10));
    EXPECT_EQ(LoadFrom(path).Folders[0].Count(), 3);
}

namespace {

// Lets another writer save between our read of the file and our rename, once.
class InterleavingSysCalls final : public files::SysCalls {
  public:
    explicit InterleavingSysCalls(std::function<void()> other) : other_(std::move(other)) {}
    int Close(int fd) override {
        const int r = SysCalls::Close(fd);
        if (other_) {
            std::exchange(other_, nullptr)();
        }
        return r;
    }

  private:
    std::function<void()> other_;
};

} // namespace

TEST(CatalogueFileMerge, writerSavingDuringOurSave_isMergedAgainNotOverwritten) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT");
    CatalogueFile a(path), b(path);
    Catalogue ca = test::MakeCatalogue({"a"}, {1}), cb;
    ASSERT_TRUE(a.Save(ca, false));
    b.Load(cb);
    cb.Folders[0].InsertTop(test::MakeDoc(20));
    ca.Folders[0].InsertTop(test::MakeDoc(10));
    InterleavingSysCalls sys([&] { ASSERT_TRUE(b.Save(cb, false)); });
    MergeReport report;
    ASSERT_TRUE(a.Save(ca, false, sys, &report));
    EXPECT_TRUE(report.Merged);
    const Catalogue final = LoadFrom(path);
    ASSERT_EQ(final.Folders[0].Count(), 3);
    EXPECT_TRUE(Has(final.Folders[0], 20));
    EXPECT_TRUE(Has(final.Folders[0], 10));
    EXPECT_EQ(test::NamesIn(dir.path()), std::vector<std::string>{"MILDAS.DAT"});
}

// Two writers on one file, interleaved at random over 1,000 rounds of
// registering, removing, editing and pushing up entries and adding,
// renaming and removing folders, each saving or reloading now and then. No
// entry nobody removed is lost, and no memo nobody replaced: each is in the
// file at the end or in a conflict copy.
TEST(CatalogueFileMerge, twoWriters_thousandInterleavedRounds_loseNothing) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT");
    struct Writer {
        CatalogueFile file;
        Catalogue memory;
    };
    Writer w[2] = {{CatalogueFile(path), Catalogue()}, {CatalogueFile(path), Catalogue()}};
    for (Writer& x : w) {
        x.file.Load(x.memory);
    }
    std::mt19937 rng(26);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int nextTag = 0, nextMemo = 0, nextFolder = 0, saves = 0, merges = 0, conflicts = 0,
        leftOut = 0;
    double clock = 46000.0;
    std::set<std::string> alive;      // paths registered and never removed
    std::set<std::string> memos;      // every memo ever written
    std::set<std::string> superseded; // memos an edit replaced or a removal took

    auto forget = [&](const Entry& e) {
        alive.erase(e.Doc.PathName.str());
        superseded.insert(e.Doc.Memo.str());
    };
    for (int round = 0; round < 1000; ++round) {
        Writer& x = w[pick(2)];
        clock += 0.001;
        Folder& f =
            x.memory
                .Folders[static_cast<std::size_t>(pick(static_cast<int>(x.memory.Folders.size())))];
        const int op = pick(100);
        if (op < 35 && !f.Full()) {
            TDocInfo doc = test::MakeDoc(nextTag);
            doc.PathName.assign("/docs/" + std::to_string(nextTag++));
            doc.Memo.assign("m" + std::to_string(nextMemo++));
            doc.ShowDate = clock;
            f.InsertTop(doc);
            alive.insert(doc.PathName.str());
            memos.insert(doc.Memo.str());
        } else if (op < 47 && f.Count() > 0) {
            const auto i = static_cast<std::size_t>(pick(f.Count()));
            forget(f.Entries[i]);
            f.Entries.erase(f.Entries.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (op < 67 && f.Count() > 0) {
            Entry& e = f.Entries[static_cast<std::size_t>(pick(f.Count()))];
            superseded.insert(e.Doc.Memo.str());
            e.FreezeLine();
            e.Doc.Memo.assign("m" + std::to_string(nextMemo++));
            memos.insert(e.Doc.Memo.str());
        } else if (op < 90 && f.Count() > 0) {
            PushUp(f, pick(f.Count()), clock);
        } else if (op < 93 && x.memory.Folders.size() < static_cast<std::size_t>(MaxFolders)) {
            x.memory.Folders.emplace_back("F" + std::to_string(nextFolder++));
        } else if (op < 96) {
            f.Name = "R" + std::to_string(nextFolder++);
        } else if (op < 98 && x.memory.Folders.size() > 1) {
            for (const Entry& e : f.Entries) {
                forget(e);
            }
            x.memory.Folders.erase(x.memory.Folders.begin() + (&f - x.memory.Folders.data()));
        }

        MergeReport report;
        const int action = pick(10);
        if (action < 5) {
            ASSERT_TRUE(x.file.Save(x.memory, pick(20) == 0, &report)) << round;
            ++saves;
        } else if (action < 7 && x.file.ChangedOnDisk()) {
            ASSERT_TRUE(x.file.Reload(x.memory, report)) << round;
        }
        merges += report.Merged ? 1 : 0;
        conflicts += report.Conflicts();
        leftOut += report.LeftOut();
        // Each conflict's other form is in the copies the report names.
        int copied = 0;
        for (const std::string& copy : report.ConflictCopies) {
            for (const Folder& lf : LoadFrom(copy).Folders) {
                copied += lf.Count();
            }
        }
        ASSERT_EQ(copied, report.Conflicts() + report.LeftOut()) << round;
        ASSERT_LE(x.memory.Folders.size(), static_cast<std::size_t>(MaxFolders));
        for (const Folder& g : x.memory.Folders) {
            ASSERT_LE(g.Count(), MaxDocsPerFolder);
        }
    }
    // Both write what they hold; then the first takes in the second's.
    for (const int i : {0, 1, 0}) {
        ASSERT_TRUE(w[i].file.Save(w[i].memory, false));
    }
    std::set<std::string> paths, memosKept;
    auto gather = [&](const Catalogue& c) {
        for (const Folder& g : c.Folders) {
            for (const Entry& e : g.Entries) {
                paths.insert(e.Doc.PathName.str());
                memosKept.insert(e.Doc.Memo.str());
            }
        }
    };
    Catalogue final = LoadFrom(path);
    gather(final);
    std::set<std::string> inFile = paths;
    for (const std::string& copy : ConflictCopiesIn(dir.path())) {
        gather(LoadFrom(copy));
    }
    int lostEntries = 0, lostMemos = 0;
    for (const std::string& p : alive) {
        lostEntries += paths.count(p) == 0 ? 1 : 0;
    }
    for (const std::string& m : memos) {
        lostMemos += superseded.count(m) == 0 && memosKept.count(m) == 0 ? 1 : 0;
    }
    EXPECT_EQ(lostEntries, 0);
    EXPECT_EQ(lostMemos, 0);
    // An entry nobody removed is in the file itself unless the limits left
    // it out (both writers adding folders past ten).
    int onlyInCopies = 0;
    for (const std::string& p : alive) {
        onlyInCopies += inFile.count(p) == 0 ? 1 : 0;
    }
    EXPECT_LE(onlyInCopies, leftOut);
    // The two writers agree with the file.
    EXPECT_EQ(SerializeCatalogue(w[0].memory, false), SerializeCatalogue(final, false));
    // The rounds did exercise the merge.
    EXPECT_GT(merges, 100);
    EXPECT_GT(conflicts, 0);
    EXPECT_GT(alive.size(), 50u);
    std::printf("saves %d, merges %d, conflicts %d, left out %d (%d of them alive), entries %zu, "
                "conflict copies %zu\n",
                saves, merges, conflicts, leftOut, onlyInCopies, alive.size(),
                ConflictCopiesIn(dir.path()).size());
}

TEST(CatalogueFileMerge, lock_besideTheFileALinkPointsTo_heldUntilUnlock) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "synced");
    std::filesystem::create_symlink(dir.path() / "synced/MILDAS.DAT", dir.path() / "MILDAS.DAT");
    CatalogueFile a(dir.file("MILDAS.DAT")), b(dir.file("synced/MILDAS.DAT"));
    ASSERT_EQ(a.Lock(), files::LockState::Taken);
    EXPECT_EQ(a.LockInfo().Path(), dir.file("synced/MILDAS.DAT.lock"));
    EXPECT_EQ(test::ModeOf(a.LockInfo().Path()), 0600);
    EXPECT_EQ(b.Lock(), files::LockState::HeldHere);
    EXPECT_EQ(b.LockInfo().Holder().pid, ::getpid());
    a.Unlock();
    EXPECT_EQ(b.Lock(), files::LockState::Taken);
    // A save neither needs nor disturbs it.
    Catalogue c;
    ASSERT_TRUE(a.Save(c, false));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "synced/MILDAS.DAT.lock"));
}
