/*
 * Builds small folder trees and checks the search for a file that is no longer at its stored path:
 * where it starts, what it passes over, how it orders candidates and what ends it early. A stored
 * path is turned into a local one by the PathMap, and the search begins at the nearest folder
 * above it that still exists, then goes on to the home given in the options. Once a file is found,
 * its old and new paths are handed to FindSameMove, which picks out other missing entries that
 * made the same move.
 */
#include "platform/relink.h"
#include "platform/text.h"
#include "support/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using mildas::PathMap;
using mildas::SearchEnd;

namespace {

using mildas::test::Cp;

// The time is set after the write, since writing would set it to now again. A larger age means an
// older file.
std::string Touch(const fs::path& path, std::string_view bytes, std::chrono::hours age) {
    fs::create_directories(path.parent_path());
    mildas::test::WriteBytes(path.string(), bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path.string();
}

// Keeps the order of the candidates, so comparing the result checks the sorting as well.
std::vector<std::string> PathsOf(const mildas::RelinkSearchResult& r) {
    std::vector<std::string> paths;
    for (const auto& c : r.Candidates) {
        paths.push_back(c.Path);
    }
    return paths;
}

} // namespace

TEST(Relink, movedFile_foundNearTheOldFolderThenInTheHome_newestFirst) {
    mildas::test::TempDir dir;
    const fs::path home = dir.path() / "home";
    const PathMap map({{Cp(R"(C:\Users\太郎\)"), home.string() + "/"}});
    // The entry's folder 2020 is gone; 文書 above it still exists.
    const std::string stored = Cp(R"(C:\Users\太郎\文書\2020\見積書.doc)");
    // Lies under the first root but is 48 hours old, so it is listed after the file in 他: age
    // decides the order, not the root. Its .DOC matches the stored .doc.
    const std::string older = Touch(home / "文書/済/見積書.DOC", "old", std::chrono::hours(48));
    const std::string newer = Touch(home / "他/見積書.doc", "newer!", std::chrono::hours(1));
    // Two files that must not turn up: a name that merely begins with the wanted one, and a copy
    // in a hidden folder, which as the newest would head the list if .cache were entered.
    Touch(home / "文書/見積書.doc.bak", "", std::chrono::hours(1));
    Touch(home / ".cache/見積書.doc", "", std::chrono::hours(0));
    // A link back up the tree and a linked folder are not entered.
    fs::create_directory_symlink(home / "文書", home / "文書/済/loop");
    // The link dangles until the next line creates its target.
    fs::create_directory_symlink(dir.path() / "outside", home / "outlink");
    Touch(dir.path() / "outside/見積書.doc", "", std::chrono::hours(0));

    int progress = 0;
    mildas::RelinkSearchOptions options;
    options.Home = home.string();
    options.OnProgress = [&progress](std::size_t, const std::string&) { ++progress; };
    const auto r = mildas::FindMovedFile(stored, map, options);

    EXPECT_EQ(r.End, SearchEnd::Complete);
    EXPECT_EQ(r.Roots, (std::vector<std::string>{(home / "文書").string(), home.string()}));
    ASSERT_EQ(PathsOf(r), (std::vector<std::string>{newer, older}));
    EXPECT_EQ(r.Candidates[0].Size, 6u);
    EXPECT_EQ(r.Candidates[0].Modified, mildas::datetime::FileLastWrite(newer).value());
    // 文書, 済 under the first root; the home and 他 (文書 read already) under the second.
    EXPECT_EQ(r.FoldersRead, 4u);
    EXPECT_EQ(progress, 4);
}

TEST(Relink, unmappedWindowsPath_isLookedForInTheHomeOnly) {
    mildas::test::TempDir dir;
    const std::string found = Touch(dir.path() / "a/b/Report.TXT", "", std::chrono::hours(0));
    mildas::RelinkSearchOptions options;
    options.Home = dir.path().string();
    // An empty map gives Z: no local path, so there is no old folder to start from.
    const auto r = mildas::FindMovedFile(Cp(R"(Z:\表\report.txt)"), PathMap(), options);
    EXPECT_EQ(r.Roots, std::vector<std::string>{dir.path().string()});
    EXPECT_EQ(PathsOf(r), std::vector<std::string>{found});
}

TEST(Relink, movedFolderOfThreeFiles_othersFollowTheFirst) {
    mildas::test::TempDir dir;
    const fs::path share = dir.path() / "share";
    const PathMap map({{Cp(R"(\\server\共有\)"), share.string()}});
    const fs::path moved = share / "2024/議事録";
    const std::string a = Touch(moved / "a 1.txt", "", std::chrono::hours(0));
    Touch(moved / "B.txt", "", std::chrono::hours(0));
    Touch(moved / "ソ.txt", "", std::chrono::hours(0));
    Touch(share / "他/e.txt", "", std::chrono::hours(0));
    // Gives the new folder an e.txt too, so that matching the entry stored under 他 by name alone
    // would show as an extra hit.
    Touch(moved / "e.txt", "", std::chrono::hours(0));
    Touch(share / "議事録2/f.txt", "", std::chrono::hours(0)); // still where it was stored

    mildas::RelinkSearchOptions options;
    // This folder is never created, which leaves the share as the one root.
    options.Home = (dir.path() / "nohome").string();
    const std::string first = Cp(R"(\\server\共有\議事録\a 1.txt)");
    const auto r = mildas::FindMovedFile(first, map, options);
    EXPECT_EQ(r.Roots, std::vector<std::string>{share.string()});
    ASSERT_EQ(PathsOf(r), std::vector<std::string>{a});

    const std::vector<std::string> others = {
        Cp(R"(\\server\共有\議事録\b.txt)"),  // found, letter case ignored
        Cp(R"(\\server\共有\議事録\d.txt)"),  // not in the new folder
        Cp(R"(\\server\共有\他\e.txt)"),      // another stored folder
        Cp(R"(\\SERVER\共有\議事録\ソ.txt)"), // same folder by Windows' comparison
        Cp(R"(\\server\共有\議事録2\f.txt)"), // not missing
    };
    // The views point into the strings of others, which must stay unchanged while they are in use.
    const std::vector<std::string_view> views(others.begin(), others.end());
    const auto hits = mildas::FindSameMove(first, a, views, map);
    ASSERT_EQ(hits.size(), 2u);
    // Index is the position in the list handed in, so the second hit has 3, not 1.
    EXPECT_EQ(hits[0].Index, 0u);
    EXPECT_EQ(hits[0].NewPath, (moved / "B.txt").string());
    // The new path goes back through the rule to a stored one and takes the name as it is on disk,
    // B.txt, not the b.txt of the entry.
    EXPECT_EQ(hits[0].NewStored, Cp(R"(\\server\共有\2024\議事録\B.txt)"));
    EXPECT_EQ(hits[1].Index, 3u);
    EXPECT_EQ(hits[1].NewPath, (moved / "ソ.txt").string());
}

TEST(Relink, boundedSearch_stopsOnADeepTree) {
    mildas::test::TempDir dir;
    fs::path deep = dir.path();
    // A single chain d0/d1/.../d119: with the home that makes 121 folders, the file in the last. A
    // limit of 50 stops halfway, 1000 is never reached.
    for (int i = 0; i < 120; ++i) {
        deep /= "d" + std::to_string(i);
    }
    Touch(deep / "x.txt", "", std::chrono::hours(0));
    const std::string stored = "/gone/x.txt";

    mildas::RelinkSearchOptions options;
    options.Home = dir.path().string();
    options.MaxFolders = 50;
    auto r = mildas::FindMovedFile(stored, PathMap(), options);
    EXPECT_EQ(r.End, SearchEnd::FolderLimit);
    EXPECT_EQ(r.FoldersRead, 50u);
    EXPECT_TRUE(r.Candidates.empty());

    options.MaxFolders = 1000;
    // With no time at all the search ends before its first folder, so the count stays 0.
    options.TimeLimit = std::chrono::seconds(0);
    r = mildas::FindMovedFile(stored, PathMap(), options);
    EXPECT_EQ(r.End, SearchEnd::TimeLimit);
    EXPECT_EQ(r.FoldersRead, 0u);

    std::atomic<bool> cancel = false;
    // The options are reused from case to case, so the zero limit must be lifted or it would end
    // this search first.
    options.TimeLimit = std::chrono::seconds(60);
    options.Cancel = &cancel;
    // The flag is true just after the tenth folder and would be false again after an eleventh, so
    // this passes only if the search looks at it between the two.
    options.OnProgress = [&cancel](std::size_t folders, const std::string&) {
        cancel = folders == 10;
    };
    r = mildas::FindMovedFile(stored, PathMap(), options);
    EXPECT_EQ(r.End, SearchEnd::Cancelled);
    EXPECT_EQ(r.FoldersRead, 10u);

    // The callback is still set and still raises the flag at 10, but without the pointer the
    // search does not see it and runs to the end of the chain.
    options.Cancel = nullptr;
    r = mildas::FindMovedFile(stored, PathMap(), options);
    EXPECT_EQ(r.End, SearchEnd::Complete);
    EXPECT_EQ(PathsOf(r), std::vector<std::string>{(deep / "x.txt").string()});
}

TEST(Relink, nearestExistingFolder) {
    mildas::test::TempDir dir;
    fs::create_directories(dir.path() / "a/b");
    EXPECT_EQ(mildas::NearestExistingFolder((dir.path() / "a/b/c/d").string()),
              (dir.path() / "a/b").string());
    EXPECT_EQ(mildas::NearestExistingFolder((dir.path() / "a").string()),
              (dir.path() / "a").string());
    // An absolute path ends at "/" at the latest; a relative one with no existing folder gives an
    // empty string, not the current folder.
    EXPECT_EQ(mildas::NearestExistingFolder("/nonexistent-mildas/x"), "/");
    EXPECT_EQ(mildas::NearestExistingFolder("relative-mildas/x"), "");
}
