#include "search/folder_search.h"
#include "support/Cp932.h"

#include "platform/text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mildas::search {
namespace {

using mildas::test::Cp;

TDocInfo Doc(std::string_view name, std::string_view memo, std::string_view path, int marker = 0,
             int findBody = 0) {
    TDocInfo d = EmptyDocInfo();
    d.DocName.assign(name);
    d.Memo.assign(memo);
    d.PathName.assign(path);
    d.Marker = static_cast<std::int16_t>(marker);
    d.FindBody = static_cast<std::uint8_t>(findBody);
    d.ShowTimes = 3;
    return d;
}

// A folder of ten entries, index order as given; every Found flag set to 1
// beforehand so that a search must clear them.
Folder TenEntries() {
    Folder f("F");
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        f.Entries.emplace_back(
            Doc("doc" + n, "memo" + n, "/data/d" + n + "/file" + n + ".txt", i % 5 + 1));
        f.Entries.back().Doc.Found = 1;
    }
    return f;
}

std::vector<int> Hits(const Folder& f) {
    std::vector<int> out;
    for (int i = 0; i < f.Count(); ++i) {
        if (f.Entries[static_cast<std::size_t>(i)].Doc.Found == 1) {
            out.push_back(i);
        } else {
            EXPECT_EQ(f.Entries[static_cast<std::size_t>(i)].Doc.Found, 0) << i;
        }
    }
    return out;
}

SearchConditions Text(std::string t) {
    SearchConditions c;
    c.Text = std::move(t);
    c.Body = false;
    return c;
}

TEST(FolderSearch, HitsFirstHitFindNextAndResultCopies) {
    Folder f = TenEntries();
    f.Entries[2].Doc.DocName.assign("Quarterly REPORT");
    f.Entries[5].Doc.Memo.assign("see report");
    f.Entries[7].Doc.PathName.assign("/data/reports/q3.txt");

    ASSERT_EQ(SearchFolder(f, Text("report")), 3);
    EXPECT_EQ(Hits(f), (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(FirstHit(f), 2);
    EXPECT_EQ(FindNext(f, 2), 5);
    EXPECT_EQ(FindNext(f, 5), 7);
    EXPECT_EQ(FindNext(f, 7), 2);
    // A stored index that no longer fits the list, or points between hits.
    EXPECT_EQ(FindNext(f, 42), 2);
    EXPECT_EQ(FindNext(f, 3), 5);
    EXPECT_EQ(FindNext(f, -1), 2);

    Folder result("R");
    EXPECT_EQ(CopyHits(f, result), 3);
    ASSERT_EQ(result.Count(), 3);
    const int order[] = {7, 5, 2};
    for (int k = 0; k < 3; ++k) {
        const Entry& copy = result.Entries[static_cast<std::size_t>(k)];
        const TDocInfo& original = f.Entries[static_cast<std::size_t>(order[k])].Doc;
        EXPECT_EQ(std::memcmp(&copy.Doc, &original, sizeof(TDocInfo)), 0) << k;
        EXPECT_EQ(copy.Doc.Found, 1);
    }
    EXPECT_EQ(f.Count(), 10); // the searched folder keeps its entries

    // Case switch on: only the same letters in the same case.
    SearchConditions exact = Text("REPORT");
    exact.MatchCase = true;
    ASSERT_EQ(SearchFolder(f, exact), 1);
    EXPECT_EQ(Hits(f), (std::vector<int>{2}));
    EXPECT_EQ(FindNext(f, 2), 2); // a single hit is found again
}

TEST(FolderSearch, FieldSwitchesMarkersAndNoSearch) {
    struct Case {
        const char* name;
        std::string text;
        int marker;
        bool docName, memo, pathName;
        std::vector<int> hits;
    };
    // Entry i has marker i % 5 + 1, name "doc<i>", memo "memo<i>", path
    // "/data/d<i>/file<i>.txt".
    const Case cases[] = {
        {"name only", "doc3", 0, true, false, false, {3}},
        {"name switch off", "doc3", 0, false, true, true, {}},
        {"memo only", "MEMO4", 0, false, true, false, {4}},
        {"directory part of the path", "/d6/", 0, false, false, true, {6}},
        {"path switch off", "/d6/", 0, true, true, false, {}},
        {"every switch off", "doc", 0, false, false, false, {}},
        {"marker alone ignores switches", "", 3, false, false, false, {2, 7}},
        {"text and marker", "doc", 2, true, true, true, {1, 6}},
        {"marker excludes a text hit", "doc0", 2, true, true, true, {}},
    };
    for (const Case& c : cases) {
        Folder f = TenEntries();
        SearchConditions cond = Text(c.text);
        cond.Marker = c.marker;
        cond.DocName = c.docName;
        cond.Memo = c.memo;
        cond.PathName = c.pathName;
        EXPECT_EQ(SearchFolder(f, cond), static_cast<int>(c.hits.size())) << c.name;
        EXPECT_EQ(Hits(f), c.hits) << c.name;
        EXPECT_EQ(FirstHit(f), c.hits.empty() ? -1 : c.hits.front()) << c.name;
    }

    // An empty text without a marker searches nothing and leaves every flag.
    Folder f = TenEntries();
    f.Entries[4].Doc.Found = 0;
    EXPECT_EQ(SearchFolder(f, Text("")), -1);
    EXPECT_EQ(Hits(f), (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9}));
}

TEST(FolderSearch, BodiesOfAllowedDocumentsOnly) {
    test::TempDir dir;
    const std::string word = Cp("議事録");
    Folder f("F");
    for (int i = 0; i < 12; ++i) {
        const std::string path =
            dir.file(std::string("body").append(std::to_string(i)).append(".txt"));
        const bool has = i % 4 == 1;
        std::string body = has ? "x\r\n" + word + "\r\n" : std::string("nothing\r\n");
        if (i == 9) {
            body = std::string("x\r\n")
                       .append(text::ToUtf8(word))
                       .append("\n"); // the UTF-8 form of the text
        }
        test::WriteBytes(path, body);
        // Entry 5 holds the word but is not allowed to be read.
        f.Entries.emplace_back(Doc("n", "m", path, 0, i == 5 ? 0 : 1));
        if (i == 5) {
            test::WriteBytes(path, word);
        }
    }
    f.Entries.emplace_back(Doc("n", "m", dir.file("gone.txt"), 0, 1));

    for (const unsigned threads : {1u, 6u}) {
        SearchConditions c = Text(word);
        c.Body = true;
        SearchOptions o;
        o.Threads = threads;
        int last = -1;
        o.OnProgress = [&](int done, int total) {
            EXPECT_EQ(total, 12); // the eleven allowed files and the missing one
            last = done;
        };
        EXPECT_EQ(SearchFolder(f, c, o), 2) << threads;
        EXPECT_EQ(Hits(f), (std::vector<int>{1, 9})) << threads;
        EXPECT_EQ(last, 12);
    }
}

// The further body test of the options decides the entries whose body may
// be read, given the raw test's result.
TEST(FolderSearch, AlsoTestAddsBodyHits) {
    test::TempDir dir;
    Folder f("F");
    for (int i = 0; i < 4; ++i) {
        const std::string path = dir.file("a" + std::to_string(i));
        test::WriteBytes(path, i == 0 ? "word" : "none");
        f.Entries.emplace_back(Doc("n", "m", path, 0, i == 3 ? 0 : 1));
    }
    SearchConditions c = Text("word");
    c.Body = true;
    SearchOptions o;
    std::vector<std::string> asked;
    o.Threads = 1;
    o.AlsoTest = [&](const std::string& path, const BodyPattern&, bool raw) {
        asked.push_back(path);
        return raw || path == f.Entries[2].Doc.PathName.view();
    };
    EXPECT_EQ(SearchFolder(f, c, o), 2);
    EXPECT_EQ(Hits(f), (std::vector<int>{0, 2}));
    EXPECT_EQ(asked, (std::vector<std::string>{dir.file("a0"), dir.file("a1"), dir.file("a2")}));
}

// Stored Windows paths are read where the rules put them; a Windows path no
// rule maps has no file here, and the path text itself stays searchable.
TEST(FolderSearch, BodiesOfWindowsPathsThroughThePathRules) {
    test::TempDir dir;
    const std::string word = "needle";
    std::filesystem::create_directories(dir.file("taro/表"));
    test::WriteBytes(dir.file("taro/表/見積 書.txt"), "a needle here\r\n");
    Folder f("F");
    f.Entries.emplace_back(Doc("n", "m", Cp("C:\\Users\\太郎\\表\\見積 書.txt"), 0, 1));
    f.Entries.emplace_back(Doc("n", "m", Cp("E:\\表\\見積 書.txt"), 0, 1));
    SearchConditions c = Text(word);
    c.Body = true;
    EXPECT_EQ(SearchFolder(f, c), 0); // without rules neither file is found

    SearchOptions o;
    o.Paths = PathMap({{Cp("c:/users/太郎"), dir.file("taro/")}});
    EXPECT_EQ(SearchFolder(f, c, o), 1);
    EXPECT_EQ(Hits(f), (std::vector<int>{0}));
    EXPECT_EQ(f.Entries[0].Doc.PathName.str(), Cp("C:\\Users\\太郎\\表\\見積 書.txt"));
}

// あいまい検索 applies to every field and to bodies; off, the byte rules.
TEST(FolderSearch, FuzzyMatchingInFieldsAndBodies) {
    test::TempDir dir;
    const std::string utf8Body = dir.file("utf8.txt"), cp932Body = dir.file("cp932.txt");
    test::WriteBytes(utf8Body, "本文の検\r\n索語\r\n");
    test::WriteBytes(cp932Body, Cp("ﾌｧｲﾙｻｰﾊﾞ") + "\r\n");
    Folder f = TenEntries();
    f.Entries[1].Doc.DocName.assign(Cp("ﾌｧｲﾙ一覧"));
    f.Entries[3].Doc.Memo.assign(Cp("ふぁいるの置き場"));
    f.Entries[5].Doc.PathName.assign(Cp("/data/ＲＥＰＯＲＴＳ/x.txt"));
    f.Entries[6].Doc = Doc("n6", "m6", utf8Body, 0, 1);
    f.Entries[8].Doc = Doc("n8", "m8", cp932Body, 0, 1);
    f.Entries[9].Doc.DocName.assign(Cp("ﾌｧｲﾙ"));
    f.Entries[9].Doc.Marker = 2;
    struct Case {
        std::string text;
        bool fuzzy, matchCase;
        int marker;
        std::vector<int> hits;
    };
    const Case cases[] = {
        {Cp("ファイル"), true, false, 0, {1, 3, 8, 9}},
        {Cp("ファイル"), false, false, 0, {}},
        {"reports", true, false, 0, {5}},
        {"reports", true, true, 0, {}},
        {"REPORTS", true, true, 0, {5}},
        {"REPORTS", false, false, 0, {}},
        {Cp("検索"), true, false, 0, {6}},
        {Cp("検索"), false, false, 0, {}},
        {Cp("ﾌｧｲﾙ"), true, false, 2, {1, 9}}, // the entries with marker 2
        {Cp("ｻｰﾊﾞ"), true, false, 0, {8}},
        {Cp("サーハ"), true, false, 0, {}}, // ﾊﾞ is バ, not ハ
        {Cp("サーバー"), true, false, 0, {}},
    };
    for (const Case& c : cases) {
        SearchConditions cond;
        cond.Text = c.text;
        cond.Fuzzy = c.fuzzy;
        cond.MatchCase = c.matchCase;
        cond.Marker = c.marker;
        SearchOptions options;
        options.Threads = 2;
        SearchFolder(f, cond, options);
        EXPECT_EQ(Hits(f), c.hits) << text::ToUtf8(c.text) << " fuzzy " << c.fuzzy;
    }
}

// A document whose FindBody is 0 is never opened. Its path is a FIFO: opening
// it would let a waiting writer deliver the text, so the entry would become a
// hit; with FindBody 1 the same set-up is a hit.
TEST(FolderSearch, FindBodyZeroNeverOpensTheFile) {
    // A FIFO tells whether the search opened the file: opening it for reading
    // releases a writer waiting in open(2). Its bytes are never searched (it
    // is no regular file), so the entry is no hit either way.
    test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const int findBody : {0, 1}) {
        std::atomic<bool> opened{false};
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY); // waits for a reader
            opened = true;
            if (fd >= 0) {
                ::close(fd);
            }
        });
        Folder f("F");
        f.Entries.emplace_back(Doc("n", "m", fifo, 0, findBody));
        SearchConditions c = Text("secret");
        c.Body = true;
        // Searched again until the writer is seen released (or 2 s pass): on
        // a loaded machine the writer may reach its open only after a search
        // has opened and closed the FIFO, and then waits for the next one.
        for (int i = 0; i < 200 && opened != (findBody == 1); ++i) {
            EXPECT_EQ(SearchFolder(f, c), 0) << "FindBody " << findBody;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(opened.load(), findBody == 1) << "FindBody " << findBody;
        // Release a writer that is still waiting.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (reader >= 0) {
            ::close(reader);
        }
    }
}

// A search over two folders in its three steps: each hit with the fields
// that hold the text and, for a body hit, where it lies; the entries left
// unread because of their FindBody; every folder's flags set.
TEST(FolderSearch, SeveralFolders_fieldsPlacesAndBodiesLeftUnread) {
    test::TempDir dir;
    auto file = [&](const std::string& name, const std::string& body) {
        test::WriteBytes(dir.file(name), body);
        return dir.file(name);
    };
    Folder a("A");
    a.Entries.emplace_back(Doc("report plan", "", file("a0", "the report\r\n"), 0, 1));
    a.Entries.emplace_back(Doc("x", "monthly report", file("a1", "report"), 0, 0));
    a.Entries.emplace_back(Doc("y", "", file("a2", "first\r\nsecond report line\r\n"), 0, 1));
    a.Entries.emplace_back(Doc("z", "", file("a3", "nothing"), 0, 1));
    a.Entries.emplace_back(Doc("w", "report", file("a4", "report"), 2, 0)); // other marker
    Folder b("B");
    b.Entries.emplace_back(Doc("v", "", dir.file("report/b0"), 0, 0));
    for (Entry& e : b.Entries) {
        e.Doc.Found = 1;
    }

    SearchConditions c = Text("REPORT");
    c.Body = true;
    SearchOptions o;
    o.Threads = 2;
    o.LocateHits = true;
    FolderSearch search(c, o);
    search.Prepare({&a, &b});
    EXPECT_EQ(search.BodiesToRead(), 3);
    std::thread reader([&] { search.ReadBodies(); }); // off the folders' thread
    reader.join();
    const SearchOutcome out = search.Apply({&a, &b});

    ASSERT_EQ(out.hits.size(), 5u);
    EXPECT_EQ(out.hits[0].entry, (EntryRef{0, 0}));
    EXPECT_EQ(out.hits[0].fields, kFieldName | kFieldBody);
    ASSERT_TRUE(out.hits[0].body);
    EXPECT_EQ(out.hits[0].body->match, "report");
    EXPECT_EQ(out.hits[1].entry, (EntryRef{0, 1}));
    EXPECT_EQ(out.hits[1].fields, kFieldMemo);
    EXPECT_FALSE(out.hits[1].body);
    EXPECT_EQ(out.hits[2].entry, (EntryRef{0, 2}));
    EXPECT_EQ(out.hits[2].fields, kFieldBody);
    ASSERT_TRUE(out.hits[2].body);
    EXPECT_EQ(out.hits[2].body->before, "first⏎second ");
    EXPECT_EQ(out.hits[2].body->place, (HitPlace{HitPlace::Unit::Line, 2, {}}));
    EXPECT_EQ(out.hits[3].entry, (EntryRef{0, 4}));
    EXPECT_EQ(out.hits[4].entry, (EntryRef{1, 0}));
    EXPECT_EQ(out.hits[4].fields, kFieldPath);
    EXPECT_EQ(out.bodyOff, (std::vector<EntryRef>{{0, 1}, {0, 4}, {1, 0}}));
    EXPECT_EQ(out.bodiesRead, 3);
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(Hits(a), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(Hits(b), (std::vector<int>{0}));

    // A marker condition: entries of other markers are neither tested nor
    // counted as left unread.
    c.Marker = 2;
    FolderSearch marked(c, o);
    marked.Prepare({&a});
    marked.ReadBodies();
    const SearchOutcome m = marked.Apply({&a});
    ASSERT_EQ(m.hits.size(), 1u);
    EXPECT_EQ(m.hits[0].fields, kFieldMemo);
    EXPECT_EQ(m.bodyOff, (std::vector<EntryRef>{{0, 4}}));
    EXPECT_EQ(m.bodiesToRead, 0);
}

// Stopped while bodies are read: no further body is begun, the hits found
// so far stand, and the outcome says how far the search came.
TEST(FolderSearch, Stop_endsTheReading_keepsHitsSoFar) {
    test::TempDir dir;
    Folder f("F");
    for (int i = 0; i < 40; ++i) {
        const std::string path = dir.file("b" + std::to_string(i));
        test::WriteBytes(path, "a word\r\n");
        f.Entries.emplace_back(Doc("n", "m", path, 0, 1));
    }
    for (const unsigned threads : {1u, 4u}) {
        SearchConditions c = Text("word");
        c.Body = true;
        SearchOptions o;
        o.Threads = threads;
        FolderSearch* self = nullptr;
        std::atomic<int> tested{0};
        o.AlsoTest = [&](const std::string&, const BodyPattern&, bool raw) {
            if (++tested == 3) {
                self->Stop();
            }
            return raw;
        };
        FolderSearch search(c, o);
        self = &search;
        search.Prepare({&f});
        search.ReadBodies();
        const SearchOutcome out = search.Apply({&f});
        EXPECT_TRUE(out.stopped) << threads;
        EXPECT_EQ(out.bodiesToRead, 40);
        EXPECT_LT(out.bodiesRead, 40) << threads;
        EXPECT_LT(tested.load(), 40) << threads; // the rest were never begun
        EXPECT_EQ(static_cast<int>(out.hits.size()), out.bodiesRead) << threads;
        EXPECT_EQ(static_cast<int>(Hits(f).size()), out.bodiesRead) << threads;
    }
}

// While bodies are read, Reading names one being read: the document whose
// further test is still running, and nothing once the search is over.
TEST(FolderSearch, Reading_namesTheDocumentBeingRead) {
    test::TempDir dir;
    Folder f("F");
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.file("b" + std::to_string(i));
        test::WriteBytes(path, "text\r\n");
        f.Entries.emplace_back(Doc("n", "m", path, 0, 1));
    }
    for (const unsigned threads : {1u, 3u}) {
        SearchConditions c = Text("text");
        c.Body = true;
        SearchOptions o;
        o.Threads = threads;
        std::atomic<bool> held{false}, release{false};
        const std::string slow = dir.file("b4");
        o.AlsoTest = [&](const std::string& path, const BodyPattern&, bool raw) {
            if (path == slow) {
                held = true;
                while (!release) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            return raw;
        };
        FolderSearch search(c, o);
        search.Prepare({&f});
        EXPECT_EQ(search.Reading(), "") << threads;
        std::thread reader([&] { search.ReadBodies(); });
        while (!held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The others end; the held one is still being read.
        const int others = threads == 1 ? 4 : 5; // one thread never begins b5
        for (int wait = 0; wait < 2000 && search.BodiesRead() < others; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(search.Reading(), slow) << threads;
        release = true;
        reader.join();
        EXPECT_EQ(search.Reading(), "") << threads;
        EXPECT_EQ(search.Apply({&f}).hits.size(), 6u) << threads;
    }
}

TEST(FieldFilter, NameMemoOrPathInEitherEncoding) {
    // The fields hold code page 932 bytes, or UTF-8 bytes where another
    // program wrote them; the typed text is given as code page 932.
    const std::string utf8Memo = "UTF-8の見積書";
    const TDocInfo doc = Doc(Cp("提案資料 Draft"), utf8Memo, Cp("C:\\文書\\表.xls"));
    struct Case {
        std::string text;
        bool matchCase;
        bool expected;
    };
    const Case cases[] = {
        {"", false, true},             // no text: every entry
        {Cp("提案"), false, true},     // name, CP932
        {"draft", false, true},        // letter case ignored
        {"draft", true, false},        // unless asked for
        {Cp("見積書"), false, true},   // memo in UTF-8: the UTF-8 form
        {Cp("文書\\表"), false, true}, // the whole path
        {Cp("ない"), false, false},
        {"\\", false, true}, // the path's separators
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldFilter(c.text, c.matchCase).Matches(doc), c.expected) << c.text;
    }
    // Only whole runs: the name "表示" does not hold "示表".
    const TDocInfo cp = Doc(Cp("表示"), "", "");
    EXPECT_TRUE(FieldFilter(Cp("表示"), false).Matches(cp));
    EXPECT_FALSE(FieldFilter(Cp("示表"), false).Matches(cp));
    // The UTF-8 bytes of "あ" (E3 81 82) inside code page 932 text (a kanji
    // E3 81, then "ｂ" 82 82) are no hit: that run is no well-formed UTF-8.
    EXPECT_FALSE(FieldFilter(Cp("あ"), false).Matches(Doc("\xE3\x81\x82\x82", "", "")));
    EXPECT_TRUE(FieldFilter(Cp("あ"), false).Matches(Doc("\xE3\x81\x82", "", "")));
}

} // namespace
} // namespace mildas::search
