/*
 * Checks the catalogue file from its byte layout up to saves that fail halfway. The helpers build
 * expected bytes by hand and compare records as raw memory, so a change of format shows even when
 * reading and writing change together. Parsing tests work on strings in memory; the others use a
 * temporary folder and look at contents, modes, links and leftover names. Many follow one pattern:
 * build a catalogue with MakeCatalogue, serialize it, cut or alter the bytes, load, and compare
 * with what should have survived.
 */
#include "CatalogueFixture.h"
#include "catalogue/catalogue_file.h"
#include "support/FailingSysCalls.h"
#include "support/SecondUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mildas;
using test::FailingSysCalls;

namespace {

// Compares the record as it lies in memory, so a difference in any field shows, and also one in
// the unused bytes of a text field.
std::string RecordBytes(const TDocInfo& doc) {
    return std::string(reinterpret_cast<const char*>(&doc), sizeof doc);
}

void ExpectSameCatalogue(const Catalogue& a, const Catalogue& b) {
    // A failed ASSERT here leaves this helper, not the calling test. It stands before the loops
    // because they index both catalogues by the sizes of the first.
    ASSERT_EQ(a.Folders.size(), b.Folders.size());
    for (std::size_t f = 0; f < a.Folders.size(); ++f) {
        EXPECT_EQ(a.Folders[f].Name, b.Folders[f].Name);
        ASSERT_EQ(a.Folders[f].Count(), b.Folders[f].Count()) << f;
        for (int i = 0; i < a.Folders[f].Count(); ++i) {
            EXPECT_EQ(RecordBytes(a.Folders[f].Entries[i].Doc),
                      RecordBytes(b.Folders[f].Entries[i].Doc))
                << f << "/" << i;
            EXPECT_EQ(a.Folders[f].Entries[i].Line(), b.Folders[f].Entries[i].Line());
        }
    }
}

// Low byte first, as the file stores counts: 500 (0x01F4) becomes F4 01, and -1 becomes FF FF.
std::string Int16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A name takes 21 bytes, 20 of text and a zero. Shorter names are filled up with zeros.
std::string NameField(std::string_view name) {
    std::string field(name);
    field.resize(21, '\0');
    return field;
}

// 2 bytes of folder count, 21 of name and 2 of record count make 25.
const std::string EmptyCatalogueBytes = Int16(1) + NameField(FirstFolderName) + Int16(0);

} // namespace

TEST(CatalogueFile, saveThenLoad_roundTrip) {
    test::TempDir dir;
    CatalogueFile file(dir.file("MILDAS.DAT"));
    // Two folders of the same name, an empty one, and records with Found set.
    Catalogue original = test::MakeCatalogue({"same", "same", "\x8B\xF3", "last"}, {3, 2, 0, 4});
    // False keeps the Found marks; the test below passes true and expects them cleared.
    ASSERT_TRUE(file.Save(original, false));

    Catalogue loaded;
    ASSERT_EQ(file.Load(loaded), LoadStatus::Complete);
    ExpectSameCatalogue(original, loaded);
    // MakeDoc gives record 0 a Found of (0 + 1) % 2 = 1, so this shows the mark came through the
    // file and was not 0 on both sides.
    EXPECT_EQ(loaded.Folders[0].Entries[0].Doc.Found, 1);
}

TEST(CatalogueFile, saveAtExit_clearsFoundInMemoryAndFile) {
    test::TempDir dir;
    CatalogueFile file(dir.file("MILDAS.DAT"));
    Catalogue original = test::MakeCatalogue({"a", "b"}, {3, 3});
    // Copied before the save, because saving with true changes the catalogue it is given.
    Catalogue expected = original;
    for (Folder& f : expected.Folders) {
        for (Entry& e : f.Entries) {
            e.Doc.Found = 0;
        }
    }
    ASSERT_TRUE(file.Save(original, true));
    ExpectSameCatalogue(original, expected);
    Catalogue loaded;
    ASSERT_EQ(file.Load(loaded), LoadStatus::Complete);
    ExpectSameCatalogue(loaded, expected);
}

TEST(CatalogueFile, layout_recordsStandBottomFirst) {
    Catalogue c = test::MakeCatalogue({"A", "B"}, {2, 1});
    const std::string bytes = SerializeCatalogue(c, false);
    // The names of all folders come first, then a count and its records for each folder: 2 + 42 +
    // 2 + 888 + 2 + 444 = 1380 bytes.
    ASSERT_EQ(bytes.size(), 2 + 21 * 2 + 2 + 444 * 2 + 2 + 444u);
    EXPECT_EQ(bytes.substr(0, 2), Int16(2));
    EXPECT_EQ(bytes.substr(2, 21), NameField("A"));
    // The first count follows the two names, at 2 + 42 = 44, and its records start at 46.
    EXPECT_EQ(bytes.substr(44, 2), Int16(2));
    // Entry 1, the lower of the two, is stored first and entry 0 follows at 46 + 444 = 490. The
    // next folder's count is then at 934.
    EXPECT_EQ(bytes.substr(46, 444), RecordBytes(c.Folders[0].Entries[1].Doc));
    EXPECT_EQ(bytes.substr(490, 444), RecordBytes(c.Folders[0].Entries[0].Doc));
    EXPECT_EQ(bytes.substr(934, 2), Int16(1));
}

TEST(CatalogueFile, emptyCatalogue_isTheTwentyFiveByteFile) {
    Catalogue empty;
    const std::string bytes = SerializeCatalogue(empty, false);
    EXPECT_EQ(bytes, EmptyCatalogueBytes);
    EXPECT_EQ(bytes.size(), 25u);

    // The bytes after the name's terminating zero carry no meaning.
    std::string stored = EmptyCatalogueBytes;
    // The name field covers bytes 2 to 22, so this fills its tail and leaves the record count at
    // 23 alone.
    for (std::size_t i = 12; i < 23; ++i) {
        stored[i] = static_cast<char>(0xA5);
    }
    // Starts with two filled folders to show that parsing replaces the catalogue instead of adding
    // to it.
    Catalogue loaded = test::MakeCatalogue({"x", "y"}, {1, 1});
    EXPECT_EQ(ParseCatalogue(stored, loaded), LoadStatus::Complete);
    ASSERT_EQ(loaded.Folders.size(), 1u);
    EXPECT_EQ(loaded.Folders[0].Name, FirstFolderName);
    EXPECT_EQ(loaded.Folders[0].Count(), 0);
}

TEST(CatalogueFile, nameFieldWithoutZero_isReadToTwentyBytes) {
    // All 21 bytes are text here. The last one is the terminator's place and is dropped, so 20
    // remain.
    const std::string bytes = Int16(1) + std::string(21, 'n') + Int16(0);
    Catalogue loaded;
    EXPECT_EQ(ParseCatalogue(bytes, loaded), LoadStatus::Complete);
    EXPECT_EQ(loaded.Folders[0].Name, std::string(20, 'n'));
}

TEST(CatalogueFile, cutAtEveryOffset_keepsWhatWasComplete) {
    Catalogue original = test::MakeCatalogue({"one", "two", "three"}, {3, 0, 2});
    const std::string full = SerializeCatalogue(original, false);
    const std::size_t namesEnd = 2 + 21 * 3;
    // Runs through each length from 0 to the whole file, so cuts inside the counts, names and
    // records all occur, as well as those exactly between them.
    for (std::size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        Catalogue loaded;
        const LoadStatus status = ParseCatalogue(std::string_view(full).substr(0, len), loaded);
        EXPECT_EQ(status, len == full.size() ? LoadStatus::Complete : LoadStatus::Damaged);

        // Folders whose name field was complete, at least the first.
        const std::size_t names = len < 2 ? 0 : std::min<std::size_t>(3, (len - 2) / 21);
        ASSERT_EQ(loaded.Folders.size(), std::max<std::size_t>(names, 1));
        if (names == 0) {
            EXPECT_EQ(loaded.Folders[0].Name, FirstFolderName);
        }
        // Stays at the place of the current folder's count in the uncut file, so it moves on by
        // the original number of records, not by the number that survived.
        std::size_t pos = namesEnd;
        for (std::size_t f = 0; f < loaded.Folders.size(); ++f) {
            EXPECT_EQ(loaded.Folders[f].Name,
                      names == 0 ? loaded.Folders[f].Name : original.Folders[f].Name);
            const int n = original.Folders[f].Count();
            int complete = 0;
            // With 1000 bytes the first folder's count is at 65, and (1000 - 67) / 444 gives 2
            // whole records. The second folder's count would be at 1399, beyond the cut, so it
            // keeps none.
            if (len >= pos + 2) {
                complete = static_cast<int>(std::min<std::size_t>(n, (len - pos - 2) / 444));
            }
            ASSERT_EQ(loaded.Folders[f].Count(), complete) << "folder " << f;
            // The complete records are the bottom ones, in their order.
            for (int i = 0; i < complete; ++i) {
                // Records are stored from the bottom up, so a cut loses the top ones. With 2 of 3
                // left, loaded entries 0 and 1 are the original 1 and 2.
                EXPECT_EQ(RecordBytes(loaded.Folders[f].Entries[i].Doc),
                          RecordBytes(original.Folders[f].Entries[n - complete + i].Doc));
            }
            pos += 2 + 444 * static_cast<std::size_t>(n);
        }
    }
}

TEST(CatalogueFile, countsOutsideTheLimits_neverExceedThem) {
    struct Case {
        int folders;
        int entries; // for the first folder; the others are empty
        int expectFolders;
        int expectEntries;
        LoadStatus status;
    };
    // 500 records and 10 folders are the last values accepted. One more, or a negative count, is
    // not trimmed to the limit: the count is refused and what it announced is not loaded.
    const Case cases[] = {
        {1, 0, 1, 0, LoadStatus::Complete},     {1, 1, 1, 1, LoadStatus::Complete},
        {1, 499, 1, 499, LoadStatus::Complete}, {1, 500, 1, 500, LoadStatus::Complete},
        {1, 501, 1, 0, LoadStatus::Damaged},    {1, 0x7FFF, 1, 0, LoadStatus::Damaged},
        {1, -1, 1, 0, LoadStatus::Damaged},     {0, 0, 1, 0, LoadStatus::Damaged},
        {10, 2, 10, 2, LoadStatus::Complete},   {11, 2, 1, 0, LoadStatus::Damaged},
        {-1, 2, 1, 0, LoadStatus::Damaged},
    };
    const std::string record = RecordBytes(test::MakeDoc(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.folders) + " folders, " + std::to_string(c.entries));
        // A folder count of 0 or -1 still gets one name and one record block, so the refusal comes
        // from the count and not from the data ending early.
        const int blocks = std::max(c.folders, 1);
        std::string bytes = Int16(c.folders);
        for (int f = 0; f < blocks; ++f) {
            bytes += NameField("f" + std::to_string(f));
        }
        bytes += Int16(c.entries);
        // Records are really there up to 501, which shows that a count of 501 is refused although
        // the data would cover it. The cap spares writing 32767 records for 0x7FFF, and -1 writes
        // none.
        for (int i = 0; i < std::clamp(c.entries, 0, 501); ++i) {
            bytes += record;
        }
        for (int f = 1; f < blocks; ++f) {
            bytes += Int16(0);
        }
        Catalogue loaded;
        EXPECT_EQ(ParseCatalogue(bytes, loaded), c.status);
        EXPECT_EQ(static_cast<int>(loaded.Folders.size()), c.expectFolders);
        EXPECT_EQ(loaded.Folders[0].Count(), c.expectEntries);
    }
}

TEST(CatalogueFile, bytesAfterTheEnd_loadTheCatalogueButCountAsDamaged) {
    Catalogue c = test::MakeCatalogue({"a"}, {2});
    Catalogue loaded;
    // Extra bytes cost no records, but the status still tells that the file is not what a save
    // would have written.
    EXPECT_EQ(ParseCatalogue(SerializeCatalogue(c, false) + "junk", loaded), LoadStatus::Damaged);
    ExpectSameCatalogue(c, loaded);
}

TEST(CatalogueFile, missingOrEmptyFile_givesTheFirstFolder_andFirstSaveCreatesIt) {
    test::TempDir dir;
    // The folder sub does not exist yet, so the save further down has to create it as well.
    CatalogueFile file(dir.file("sub/MILDAS.DAT"));
    Catalogue c = test::MakeCatalogue({"x"}, {1});
    EXPECT_EQ(file.Load(c), LoadStatus::Missing);
    ASSERT_EQ(c.Folders.size(), 1u);
    EXPECT_EQ(c.Folders[0].Count(), 0);
    ASSERT_TRUE(file.Save(c, false));
    // Loading a missing file replaced the record in c by the empty first folder, and that is what
    // gets saved.
    EXPECT_EQ(test::ReadBytes(file.Path()), EmptyCatalogueBytes);

    // A file of no bytes counts as missing, not damaged: there is nothing in it to keep, so no
    // copy is due.
    test::WriteBytes(file.Path(), "");
    EXPECT_EQ(file.Load(c), LoadStatus::Missing);
    EXPECT_FALSE(file.DamagedCopyPending());
}

TEST(CatalogueFile, loadRemovesATemporaryLeftByAKilledSave) {
    test::TempDir dir;
    CatalogueFile file(dir.file("MILDAS.DAT"));
    // Both forms of temporary name must go, the plain one and the one with a suffix, even though
    // there is no catalogue beside them.
    test::WriteBytes(file.Path() + ".tmp", "partial");
    test::WriteBytes(file.Path() + ".tmp-a1b2c3", "partial");
    Catalogue c;
    file.Load(c);
    EXPECT_EQ(test::NamesIn(dir.path()), std::vector<std::string>{});
}

TEST(CatalogueFile, privateFile_keepsItsModeAndSoDoesItsDamagedCopy) {
    // With 022 a file created with ordinary permissions would be readable by others, so the 0600
    // and 0700 below must come from the code under test and not from the environment.
    const mode_t umask = ::umask(022);
    test::TempDir dir;
    CatalogueFile file(dir.file("MILDAS.DAT"));
    Catalogue c = test::MakeCatalogue({"a"}, {2});
    const std::string full = SerializeCatalogue(c, false);
    // Cutting 10 bytes leaves the last record incomplete, which makes the load report damage and
    // the save keep a copy.
    test::WriteBytes(file.Path(), full.substr(0, full.size() - 10));
    ASSERT_EQ(::chmod(file.Path().c_str(), 0600), 0);
    Catalogue loaded;
    ASSERT_EQ(file.Load(loaded), LoadStatus::Damaged);
    ASSERT_TRUE(file.Save(loaded, true));
    EXPECT_EQ(test::ModeOf(file.Path()), 0600);
    EXPECT_EQ(test::ModeOf(CatalogueFile::DamagedCopyPath(file.Path())), 0600);

    // A file made by the first save is private, and so is its new folder.
    CatalogueFile fresh(dir.file("new/MILDAS.DAT"));
    ASSERT_TRUE(fresh.Save(c, false));
    EXPECT_EQ(test::ModeOf(fresh.Path()), 0600);
    EXPECT_EQ(test::ModeOf(dir.file("new")), 0700);
    ::umask(umask);
}

TEST(CatalogueFile, catalogueThatIsALink_staysALink) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "synced");
    const std::string target = dir.file("synced/MILDAS.DAT");
    Catalogue c = test::MakeCatalogue({"a"}, {1});
    test::WriteBytes(target, SerializeCatalogue(c, false));
    // A save that renamed its new file over this path would turn the link into a plain file and
    // leave the target with old contents. The two checks at the end cover both.
    std::filesystem::create_symlink(target, dir.path() / "MILDAS.DAT");
    CatalogueFile file(dir.file("MILDAS.DAT"));
    Catalogue loaded;
    ASSERT_EQ(file.Load(loaded), LoadStatus::Complete);
    loaded.Folders[0].Name = "renamed";
    ASSERT_TRUE(file.Save(loaded, false));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(file.Path())));
    EXPECT_EQ(test::ReadBytes(target), SerializeCatalogue(loaded, false));
}

TEST(CatalogueFile, fifoAtThePath_isNotReadNorReplaced) {
    test::TempDir dir;
    CatalogueFile file(dir.file("MILDAS.DAT"));
    ASSERT_EQ(::mkfifo(file.Path().c_str(), 0600), 0);
    Catalogue loaded;
    files::Status cause;
    // A blocking open would wait here for a writer for ever.
    EXPECT_EQ(file.Load(loaded, &cause), LoadStatus::Missing);
    EXPECT_EQ(loaded.Folders.size(), 1u);
    // The status is the same as for an absent file, so the cause is what tells the user that
    // something unusable stands at the path.
    EXPECT_NE(cause.Why().find(file.Path()), std::string::npos) << cause.Why();

    const files::Status saved = file.Save(loaded, true);
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.Why().find("not a regular file"), std::string::npos) << saved.Why();
    // The refused save must also leave the fifo in place, not rename a regular file over it.
    EXPECT_TRUE(std::filesystem::is_fifo(file.Path()));
}

TEST(CatalogueFile, loadCause_quietForWholeOrMissing_saysWhyForDamaged) {
    test::TempDir dir;
    Catalogue c = test::MakeCatalogue({"a"}, {1});
    const std::string path = dir.file("MILDAS.DAT");
    Catalogue loaded;
    files::Status cause;
    EXPECT_EQ(LoadCatalogueFile(path, loaded, &cause), LoadStatus::Missing);
    // A true status means there is nothing to report: a first start without a file is no error.
    EXPECT_TRUE(cause);
    test::WriteBytes(path, SerializeCatalogue(c, false));
    EXPECT_EQ(LoadCatalogueFile(path, loaded, &cause), LoadStatus::Complete);
    EXPECT_TRUE(cause);
    // The header of a one-folder file takes 25 bytes, so 30 leaves 5 bytes of its only record.
    test::WriteBytes(path, SerializeCatalogue(c, false).substr(0, 30));
    EXPECT_EQ(LoadCatalogueFile(path, loaded, &cause), LoadStatus::Damaged);
    EXPECT_NE(cause.Why().find(path), std::string::npos) << cause.Why();
}

TEST(CatalogueFile, damagedFile_isKeptOnceBeforeTheFirstSave) {
    test::TempDir dir;
    CatalogueFile file(dir.file("MILDAS.DAT"));
    Catalogue original = test::MakeCatalogue({"a", "b"}, {2, 3});
    const std::string full = SerializeCatalogue(original, false);
    // 100 bytes are less than one record, so just the last stored record is lost and the second
    // folder keeps 2 of its 3.
    const std::string damaged = full.substr(0, full.size() - 100);
    test::WriteBytes(file.Path(), damaged);

    Catalogue loaded;
    ASSERT_EQ(file.Load(loaded), LoadStatus::Damaged);
    EXPECT_EQ(loaded.Folders[1].Count(), 2);

    // A save that fails keeps both the damaged file and the duty to copy it.
    FailingSysCalls failing(FailingSysCalls::Mode::Once, 1, EIO);
    EXPECT_FALSE(file.Save(loaded, false, failing));
    EXPECT_EQ(test::ReadBytes(file.Path()), damaged);
    EXPECT_TRUE(file.DamagedCopyPending());

    ASSERT_TRUE(file.Save(loaded, false));
    const std::string copy = CatalogueFile::DamagedCopyPath(file.Path());
    EXPECT_EQ(test::ReadBytes(copy), damaged);
    EXPECT_EQ(test::ReadBytes(file.Path()), SerializeCatalogue(loaded, false));

    // Only once: a later save leaves the copy alone.
    test::WriteBytes(copy, "kept");
    ASSERT_TRUE(file.Save(loaded, false));
    EXPECT_EQ(test::ReadBytes(copy), "kept");
}

TEST(CatalogueFile, twoUsers_plantedLinksInASharedFolderAreRefused) {
    test::SecondUser other;
    if (!other.Valid()) {
        GTEST_SKIP() << "needs root and useradd";
    }
    test::TempDir dir;
    // The other user has to get through this folder to reach the shared one inside it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string victim = dir.file("notes.txt");
    test::WriteBytes(victim, "the victim's notes");
    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    // The umask can take bits away from the mode given to mkdir, so it is set again. The sticky
    // bit makes the folder like /tmp: anyone may create names in it, but may not remove those of
    // others.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/MILDAS.DAT";

    // Their link at the catalogue's name: nothing is written through it.
    ASSERT_TRUE(other.Run("ln -s " + victim + " " + path));
    CatalogueFile file(path);
    Catalogue catalogue = test::MakeCatalogue({"a"}, {1});
    const files::Status refused = file.Save(catalogue, false);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Why().find(path), std::string::npos) << refused.Why();
    // A save that followed the link would have replaced these notes with catalogue bytes.
    EXPECT_EQ(test::ReadBytes(victim), "the victim's notes");

    // Their link at the damaged copy's name: our damaged catalogue is kept
    // and not written through it.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    Catalogue two = test::MakeCatalogue({"a", "b"}, {2, 3});
    const std::string full = SerializeCatalogue(two, false);
    const std::string damaged = full.substr(0, full.size() - 100);
    test::WriteBytes(path, damaged);
    const std::string copy = CatalogueFile::DamagedCopyPath(path);
    ASSERT_TRUE(other.Run("ln -s " + victim + " " + copy));
    CatalogueFile again(path);
    Catalogue loaded;
    ASSERT_EQ(again.Load(loaded), LoadStatus::Damaged);
    // The copy cannot be made at the planted name, so the save has to fail as a whole: going on
    // would overwrite the sole remaining damaged original.
    EXPECT_FALSE(again.Save(loaded, false));
    EXPECT_EQ(test::ReadBytes(victim), "the victim's notes");
    EXPECT_EQ(test::ReadBytes(path), damaged);
}

TEST(CatalogueFile, faultSweep_failedSaveLeavesOldFileAndNoTemporary) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT");
    Catalogue before = test::MakeCatalogue({"old"}, {2});
    Catalogue after = test::MakeCatalogue({"new", "second"}, {4, 1});
    const std::string oldBytes = SerializeCatalogue(before, false);
    const std::string newBytes = SerializeCatalogue(after, false);

    // A first save without faults counts the system calls, and the sweep then places a fault at
    // each of them. It adapts by itself when a save makes more or fewer calls.
    FailingSysCalls counting;
    {
        test::WriteBytes(path, oldBytes);
        CatalogueFile file(path);
        ASSERT_TRUE(file.Save(after, false, counting));
    }
    const int calls = counting.Calls();
    ASSERT_GE(calls, 5); // open, write, fsync, close, rename at least

    // Counted so that the sweep cannot pass with its faults having no effect. The two modes and
    // two errors make four rounds, and the total asked for at the end is 16.
    int failures = 0;
    for (const auto mode : {FailingSysCalls::Mode::Once, FailingSysCalls::Mode::FromOn}) {
        for (const int error : {EIO, ENOSPC}) {
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::to_string(n) +
                             (mode == FailingSysCalls::Mode::Once ? " once" : " on"));
                // The old file is written again for each round, since an earlier one may have
                // saved successfully.
                test::WriteBytes(path, oldBytes);
                CatalogueFile file(path);
                FailingSysCalls sys(mode, n, error);
                // Even rounds also shorten writes to 1000 bytes, so the save has to continue a
                // partial write while faults occur.
                sys.SetShortWrites(n % 2 == 0 ? 1000 : 0);
                const files::Status saved = file.Save(after, false, sys);
                // A fault may be survived, so the result decides which bytes to expect. In both
                // cases the file is entirely old or entirely new, not a mixture.
                EXPECT_EQ(test::ReadBytes(path), saved ? newBytes : oldBytes);
                EXPECT_EQ(test::NamesIn(dir.path()), std::vector<std::string>{"MILDAS.DAT"});
                // A failure names the file it failed on.
                EXPECT_TRUE(saved || saved.Why().find(path) != std::string::npos) << saved.Why();
                failures += saved ? 0 : 1;
            }
        }
    }
    // The first calls (open, write, fsync, close, rename) must each fail the save.
    EXPECT_GE(failures, 4 * 4);
}

TEST(CatalogueFile, fileLoad_agreesWithLoadingFromMemoryAtEveryKindOfCut) {
    // Large enough that records are read past the reader's 256 KiB buffer.
    Catalogue original = test::MakeCatalogue({"a", "b", "c"}, {500, 0, 300});
    // 2 + 63 bytes of header, 6 of counts and 800 records of 444 make 355271 bytes, well past the
    // 262144 of the buffer.
    const std::string full = SerializeCatalogue(original, false);
    ASSERT_GT(full.size(), std::size_t{256 * 1024});
    // The single cuts: the whole file, one byte short, right after the names, and right after the
    // first count.
    std::vector<std::size_t> cuts = {full.size(), full.size() - 1, 2 + 63, 2 + 63 + 2};
    for (std::size_t around : {std::size_t{65536}, std::size_t{256 * 1024},
                               std::size_t{2 + 63 + 2 + 444 * 500}, full.size() - 444}) {
        // Tries lengths from 450 below to 446 above each point, which is more than a record either
        // way. As 7 shares no factor with 444, the cuts drift through different places in a
        // record. Lengths beyond the end give the whole file, because substr stops there.
        for (std::size_t d = 0; d < 900; d += 7) {
            cuts.push_back(around - 450 + d);
        }
    }
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT");
    for (std::size_t len : cuts) {
        SCOPED_TRACE(len);
        test::WriteBytes(path, std::string_view(full).substr(0, len));
        Catalogue fromFile, fromMemory;
        const LoadStatus fileStatus = LoadCatalogueFile(path, fromFile);
        // Parsing from memory serves as the reference. Its results are checked against worked-out
        // counts in the cut test above, so here it is enough that both ways agree.
        EXPECT_EQ(fileStatus, ParseCatalogue(std::string_view(full).substr(0, len), fromMemory));
        ExpectSameCatalogue(fromFile, fromMemory);
    }
    // With bytes left over the whole catalogue loads, marked as damaged.
    test::WriteBytes(path, full + "x");
    Catalogue loaded;
    EXPECT_EQ(LoadCatalogueFile(path, loaded), LoadStatus::Damaged);
    ExpectSameCatalogue(loaded, original);
}
