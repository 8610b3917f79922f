/*
 * Tests how Windows paths stored in a catalogue are tied to files on this system through the rules
 * of a PathMap. Most tests start from a small catalogue whose files partly exist in a temporary
 * tree, then count matches, point an entry at another file or look for entries that moved along
 * with it. Stored paths are CP932 bytes while paths on disk are UTF-8, so literals pass through Cp
 * before they are compared with a record. The last test needs no files and looks at paths that no
 * rule covers.
 */
#include "CatalogueFixture.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/links.h"
#include "platform/text.h"
#include "support/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace mildas;

namespace {

using mildas::test::Cp;

// Takes everything but the path from the numbered test record, and converts the path to CP932 as a
// catalogue holds it.
TDocInfo DocAt(std::string_view storedUtf8, int n = 0) {
    TDocInfo doc = test::MakeDoc(n);
    doc.PathName.assign(Cp(storedUtf8));
    return doc;
}

// A catalogue made on Windows, beside real files in a temporary tree.
struct WindowsCatalogue {
    test::TempDir dir;
    Catalogue catalogue;
    PathMap map;

    WindowsCatalogue() {
        std::filesystem::create_directories(dir.path() / "taro/文書");
        test::WriteBytes(dir.file("taro/文書/見積 書.doc"), "x");
        // The second byte of ソ in CP932 is 0x5C, the same as a backslash, so a byte-wise search
        // for separators would split this name.
        test::WriteBytes(dir.file("taro/表ソ.txt"), "x");
        // The first rule leads to a folder that exists, the second to one that is never created,
        // so entries on the share map but are not found.
        map = PathMap({{Cp(R"(C:\Users\太郎\)"), dir.file("taro")},
                       {Cp(R"(\\server\共有\)"), dir.file("share")}});
        // A new catalogue already holds one empty folder, which would shift the indices the tests
        // use.
        catalogue.Folders.clear();
        Folder first(Cp("書類"));
        first.Entries.emplace_back(DocAt(R"(C:\Users\太郎\文書\見積 書.doc)", 0));
        first.Entries.emplace_back(DocAt(R"(C:\Users\太郎\文書\gone.doc)", 1));
        first.Entries.emplace_back(DocAt(R"(\\server\共有\議事録.txt)", 2));
        Folder second(Cp("他"));
        // Differs in case from the rule's prefix and must match it all the same.
        second.Entries.emplace_back(DocAt(R"(c:\users\太郎\表ソ.txt)", 3));
        second.Entries.emplace_back(DocAt(R"(D:\x.txt)", 4));
        catalogue.Folders.push_back(std::move(first));
        catalogue.Folders.push_back(std::move(second));
    }
};

} // namespace

TEST(Links, countRuleMatches_entriesPerRuleAndThoseThatExist) {
    WindowsCatalogue w;
    // The first rule matches entries 0, 1 and 3, of which gone.doc is missing, giving {3, 2}. The
    // second matches only the share entry, whose file is missing, giving {1, 0}. The entry on D:
    // counts for neither.
    EXPECT_EQ(CountRuleMatches(w.catalogue, w.map), (std::vector<RuleCount>{{3, 2}, {1, 0}}));
    EXPECT_TRUE(CountRuleMatches(w.catalogue, PathMap()).empty());
}

TEST(Links, storedBytesSurviveTheFileAndStillMap) {
    WindowsCatalogue w;
    Catalogue loaded;
    ASSERT_EQ(ParseCatalogue(SerializeCatalogue(w.catalogue, false), loaded), LoadStatus::Complete);
    const TDocInfo& doc = loaded.Folders[1].Entries[0].Doc;
    // The stored spelling stays in lower case after saving and loading. Mapping swaps only the
    // prefix, and the rest of the path keeps its own spelling.
    EXPECT_EQ(doc.PathName.view(), Cp(R"(c:\users\太郎\表ソ.txt)"));
    EXPECT_EQ(w.map.Map(doc.PathName.view()), w.dir.file("taro/表ソ.txt"));
    EXPECT_EQ(StoredPaths(loaded.Folders[0]),
              (std::vector<std::string>{Cp(R"(C:\Users\太郎\文書\見積 書.doc)"),
                                        Cp(R"(C:\Users\太郎\文書\gone.doc)"),
                                        Cp(R"(\\server\共有\議事録.txt)")}));
}

TEST(Links, repoint_asAnEditWould) {
    WindowsCatalogue w;
    test::WriteBytes(w.dir.file("taro/文書/gone2.doc"), "y");
    Entry& entry = w.catalogue.Folders[0].Entries[1];
    // Built before the change, because the line shown for an entry must stay the same although its
    // date and path change.
    const std::string line = MakeDisplayLine(entry.Doc);
    TDocInfo before = entry.Doc;

    // No file there, or a name a record cannot hold: nothing changes.
    EXPECT_FALSE(Repoint(entry, w.dir.file("taro/none.doc"), w.map));
    EXPECT_FALSE(Repoint(entry, w.dir.file("taro/\xF0\x9F\x98\x80.doc"), w.map));
    EXPECT_EQ(std::memcmp(&entry.Doc, &before, sizeof before), 0);

    const std::string found = w.dir.file("taro/文書/gone2.doc");
    ASSERT_TRUE(Repoint(entry, found, w.map));
    // The rules are applied backwards here: the local folder turns into its Windows prefix again
    // and the separators become backslashes, so the catalogue stays usable on Windows.
    EXPECT_EQ(entry.Doc.PathName.view(), Cp(R"(C:\Users\太郎\文書\gone2.doc)"));
    EXPECT_DOUBLE_EQ(entry.Doc.UpdateDate, datetime::FileLastWrite(found).value());
    EXPECT_EQ(entry.Doc.DocName.view(), before.DocName.view());
    EXPECT_EQ(entry.Doc.ShowTimes, before.ShowTimes);
    EXPECT_EQ(entry.Line(), line);

    // An empty name becomes the file-name part of the stored path.
    Entry unnamed(DocAt(R"(C:\Users\太郎\old.doc)"));
    unnamed.Doc.DocName.assign("");
    ASSERT_TRUE(Repoint(unnamed, found, w.map));
    EXPECT_EQ(unnamed.Doc.DocName.view(), Cp("gone2.doc"));
}

TEST(Links, sameMoveInFolder_givesFolderIndices) {
    WindowsCatalogue w;
    std::filesystem::create_directories(w.dir.path() / "taro/新");
    test::WriteBytes(w.dir.file("taro/新/a.doc"), "x");
    test::WriteBytes(w.dir.file("taro/新/gone.doc"), "x");
    Folder& f = w.catalogue.Folders[0];
    // Inserting at the front moves gone.doc from index 1 to 2. The expected index therefore counts
    // places in the folder, not places among the results.
    f.Entries.insert(f.Entries.begin(), Entry(DocAt(R"(C:\Users\太郎\文書\a.doc)")));
    // Entry 0 moved from 文書 to 新, so the other entries of 文書 are looked for in 新. Only gone.doc is
    // there; the estimate has no file under that name in the new folder.
    const auto hits = FindSameMoveInFolder(f, 0, w.dir.file("taro/新/a.doc"), w.map);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Index, 2u);
    EXPECT_EQ(hits[0].NewStored, Cp(R"(C:\Users\太郎\新\gone.doc)"));
    // An index beyond the folder's end gives an empty result.
    EXPECT_TRUE(FindSameMoveInFolder(f, 9, w.dir.file("taro/新/a.doc"), w.map).empty());
}

TEST(Links, unmappedWindowsPaths_countedPerFolder_prefixesPerDriveOrShare) {
    Catalogue catalogue;
    catalogue.Folders.clear();
    Folder first(Cp("書類"));
    for (const char* path :
         {R"(C:\Users\太郎\文書\a.doc)", R"(c:\users\太郎\写真\b.jpg)", R"(C:\Users\太郎\c.txt)",
          R"(\\srv\共有\議事\d.txt)", R"(\\SRV\共有\e.txt)", R"(D:\表\f.txt)",
          R"(/home/taro/g.txt)", R"(E:\mapped\h.txt)"}) {
        first.Entries.emplace_back(DocAt(path));
    }
    Folder second(Cp("他"));
    second.Entries.emplace_back(DocAt(R"(C:\Users\太郎\文書\i.doc)"));
    catalogue.Folders.push_back(std::move(first));
    catalogue.Folders.push_back(std::move(second));
    const PathMap map({{Cp(R"(E:\mapped\)"), "/mnt/e/"}});

    // The Linux path is found as it is; E: has its rule.
    EXPECT_EQ(CountUnmapped(catalogue.Folders[0], map), 6);
    EXPECT_EQ(CountUnmapped(catalogue.Folders[1], map), 1);
    // Without rules the path on E: counts as well, so 6 becomes 7. The Linux path is still left
    // out.
    EXPECT_EQ(CountUnmapped(catalogue.Folders[0], PathMap()), 7);

    // Per drive or share the folder its paths share, in the spelling of the
    // first, the drive with most entries first; "表" ends in the byte "\"
    // without ending the folder name.
    EXPECT_EQ(
        ProposedPrefixes(catalogue, map),
        (std::vector<std::string>{Cp(R"(C:\Users\太郎\)"), Cp(R"(\\srv\共有\)"), Cp(R"(D:\表\)")}));
    // The limit keeps the head of the ordered list. C: comes first with four entries over both
    // folders, ahead of the share with two and D: with one.
    EXPECT_EQ(ProposedPrefixes(catalogue, map, 1),
              (std::vector<std::string>{Cp(R"(C:\Users\太郎\)")}));
    EXPECT_TRUE(ProposedPrefixes(catalogue, PathMap({{Cp("C:\\"), "/c/"},
                                                     {Cp("D:\\"), "/d/"},
                                                     {Cp(R"(\\srv\共有\)"), "/s/"},
                                                     {Cp("E:\\"), "/e/"}}))
                    .empty());
}
