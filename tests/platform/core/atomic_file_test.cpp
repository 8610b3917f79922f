/*
 * Runs whole-file replacement, cleanup of stale temporaries, bounded reads and private directories
 * against a real file system. A test sets up files, links and modes in its own TempDir, makes the
 * call, then looks at contents, modes and link state; where leftovers matter it compares the full
 * list of names in the folder. Failures are injected by handing WriteFileAtomically a
 * FailingSysCalls as its third argument. Tests that involve two owners need root and a second
 * account, and skip themselves without them.
 */
#include "platform/atomic_file.h"
#include "support/FailingSysCalls.h"
#include "support/SecondUser.h"
#include "support/TempDir.h"

#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using mildas::test::FailingSysCalls;
using mildas::test::ModeOf;
using mildas::test::NamesIn;
using mildas::test::ReadBytes;
using mildas::test::WriteBytes;
namespace files = mildas::files;
namespace fs = std::filesystem;

namespace {

// The umask of a typical desktop session, so that the modes below are the
// program's choice and not the test's environment.
class Umask022 {
  public:
    // The mask belongs to the whole process, so the value umask() returns is kept and put back for
    // the tests that run afterwards.
    Umask022() : old_(::umask(022)) {}
    ~Umask022() { ::umask(old_); }
    // A copy would restore the mask a second time, possibly in the middle of another guard's
    // scope.
    Umask022(const Umask022&) = delete;
    Umask022& operator=(const Umask022&) = delete;

  private:
    mode_t old_;
};

// symlink_status looks at the entry itself, so a dangling link counts as a link and a missing path
// gives false.
bool IsLink(const std::string& path) {
    return fs::is_symlink(fs::symlink_status(path));
}

} // namespace

TEST(AtomicFile, write_createsDirectoryAndReplacesContent_leavingNoTemporary) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("a/b/file.dat");
    // The first call has to create a and a/b as well; the second one meets an existing file and
    // replaces it.
    ASSERT_TRUE(files::WriteFileAtomically(path, "first"));
    ASSERT_TRUE(files::WriteFileAtomically(path, "second, longer"));
    EXPECT_EQ(ReadBytes(path), "second, longer");
    // The whole listing is compared, so a leftover under any name fails the test, not just one
    // with an expected suffix.
    EXPECT_EQ(NamesIn(dir.path() / "a/b"), std::vector<std::string>{"file.dat"});
}

TEST(AtomicFile, shortWritesAreCompleted) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("f");
    FailingSysCalls sys;
    // With writes cut short, code that trusted a single write call would leave just the first
    // digits in the file.
    sys.SetShortWrites(3);
    ASSERT_TRUE(files::WriteFileAtomically(path, "0123456789", sys));
    EXPECT_EQ(ReadBytes(path), "0123456789");
}

TEST(AtomicFile, permissions_existingFileKeepsItsMode_newFilesAndFoldersArePrivate) {
    Umask022 umask;
    mildas::test::TempDir dir;
    // 0400 is the telling case: the owner may not open such a file for writing, yet replacing it
    // by rename needs write permission on the folder alone.
    for (const int mode : {0600, 0640, 0644, 0400}) {
        SCOPED_TRACE(mode);
        // to_string prints the mode in decimal, so 0600 gives the name kept384. The names differ,
        // which keeps the four passes apart.
        const std::string path = dir.file("kept" + std::to_string(mode));
        WriteBytes(path, "old");
        // chmod is not subject to the umask, so the file starts with exactly the mode that is
        // expected back.
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
        ASSERT_TRUE(files::WriteFileAtomically(path, "new"));
        EXPECT_EQ(ReadBytes(path), "new");
        EXPECT_EQ(ModeOf(path), mode);
    }
    const std::string fresh = dir.file("new/deeper/file");
    ASSERT_TRUE(files::WriteFileAtomically(fresh, "x"));
    // Under umask 022 the usual creation modes would end as 0644 for a file and 0755 for a folder.
    // 0600 and 0700 therefore show that the tighter modes are asked for.
    EXPECT_EQ(ModeOf(fresh), 0600);
    EXPECT_EQ(ModeOf(dir.file("new")), 0700);
    EXPECT_EQ(ModeOf(dir.file("new/deeper")), 0700);
    // A copy of a file asks for that file's mode.
    const std::string copy = dir.file("copy");
    // A new file gets 0600 by default, so 0640 can come only from the last argument; umask 022
    // takes nothing away from it.
    ASSERT_TRUE(files::WriteFileAtomically(copy, "x", files::RealSysCalls(), 0640));
    EXPECT_EQ(ModeOf(copy), 0640);
}

TEST(AtomicFile, symbolicLink_staysALink_andItsTargetIsReplacedBesideItself) {
    mildas::test::TempDir dir;
    fs::create_directories(dir.path() / "synced");
    fs::create_directories(dir.path() / "home");
    const std::string target = dir.file("synced/MILDAS.DAT");
    WriteBytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // A relative link, reached through a second link: the chain is followed.
    fs::create_symlink("../synced/MILDAS.DAT", dir.path() / "home/middle");
    // This link holds an absolute path, while the text of middle counts from the folder that holds
    // it: home/../synced/MILDAS.DAT. Resolving it from the working directory would miss the
    // target.
    fs::create_symlink(dir.file("home/middle"), dir.path() / "home/MILDAS.DAT");
    const std::string path = dir.file("home/MILDAS.DAT");

    FailingSysCalls sys;
    ASSERT_TRUE(files::WriteFileAtomically(path, "new", sys));
    // Renaming the new file onto the path as given would turn the link into a regular file and
    // leave the target with its old bytes.
    EXPECT_TRUE(IsLink(path));
    EXPECT_TRUE(IsLink(dir.file("home/middle")));
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(ModeOf(target), 0600);
    // Both folders are listed because a temporary could be left beside the link or beside the
    // target. It belongs beside the target, since rename works only within one file system.
    EXPECT_EQ(NamesIn(dir.path() / "home"), (std::vector<std::string>{"MILDAS.DAT", "middle"}));
    EXPECT_EQ(NamesIn(dir.path() / "synced"), std::vector<std::string>{"MILDAS.DAT"});

    // A link whose target does not exist yet: the target is created.
    fs::create_symlink("later.dat", dir.path() / "home/dangling");
    // later.dat is resolved against home, so the new file must appear there and the link must
    // survive.
    ASSERT_TRUE(files::WriteFileAtomically(dir.file("home/dangling"), "made"));
    EXPECT_TRUE(IsLink(dir.file("home/dangling")));
    EXPECT_EQ(ReadBytes(dir.file("home/later.dat")), "made");

    // A loop of links is an error, not a hang.
    fs::create_symlink("loop2", dir.path() / "loop1");
    // loop1 leads to loop2 and back, so a resolver needs a bound on the hops it takes.
    fs::create_symlink("loop1", dir.path() / "loop2");
    const files::Status looped = files::WriteFileAtomically(dir.file("loop1"), "x");
    EXPECT_FALSE(looped);
    EXPECT_NE(looped.Why().find("loop1"), std::string::npos) << looped.Why();
}

TEST(AtomicFile, plantedTemporaryLink_isNeverWrittenThrough) {
    mildas::test::TempDir dir;
    const std::string victim = dir.file("victim.txt");
    WriteBytes(victim, "the victim's own text");
    const std::string path = dir.file("MILDAS.DAT");
    WriteBytes(path, "old");
    // Links at the fixed temporary name and at a name of the unique pattern.
    fs::create_symlink(victim, path + ".tmp");
    // Opening either name without O_EXCL would follow the link and put the catalogue into the
    // victim. AAAAAA has the six characters of a unique suffix.
    fs::create_symlink(victim, path + ".tmp-AAAAAA");

    ASSERT_TRUE(files::WriteFileAtomically(path, "catalogue"));
    EXPECT_EQ(ReadBytes(victim), "the victim's own text");
    // A planted link renamed into place would make path a link to the victim, so the kind of entry
    // is checked as well as its content.
    EXPECT_FALSE(IsLink(path));
    EXPECT_EQ(ReadBytes(path), "catalogue");
}

TEST(AtomicFile, removeStaleTemps_takesOnlyOwnRegularFilesOfThePattern) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT");
    const std::string victim = dir.file("victim");
    WriteBytes(victim, "kept");
    // Two forms are taken: the bare .tmp, and .tmp- followed by six characters. The suffixes
    // toolong, with seven, and the empty one fall just outside.
    WriteBytes(path + ".tmp", "left by an older version");
    WriteBytes(path + ".tmp-x1Y2z3", "left by a killed write");
    WriteBytes(path + ".tmp-toolong", "not of the pattern");
    WriteBytes(path + ".tmp-", "not of the pattern");
    WriteBytes(dir.file("OTHER.DAT.tmp-abcdef"), "another file's");
    // linked and dirdir have six characters each, so the names fit and the kind of entry alone has
    // to save them.
    fs::create_symlink(victim, path + ".tmp-linked");
    fs::create_directory(path + ".tmp-dirdir");

    files::RemoveStaleTemps(path);
    // MILDAS.DAT itself is never written here: the cleanup has to work without the main file being
    // there.
    EXPECT_EQ(NamesIn(dir.path()),
              (std::vector<std::string>{"MILDAS.DAT.tmp-", "MILDAS.DAT.tmp-dirdir",
                                        "MILDAS.DAT.tmp-linked", "MILDAS.DAT.tmp-toolong",
                                        "OTHER.DAT.tmp-abcdef", "victim"}));
    EXPECT_EQ(ReadBytes(victim), "kept");

    // Through a link, the leftovers beside its target are the ones cleaned.
    fs::create_directory(dir.path() / "real");
    WriteBytes(dir.file("real/CAT.DAT.tmp-qwerty"), "leftover");
    // real/CAT.DAT does not exist, so the folder to clean has to be worked out from the text of a
    // dangling link.
    fs::create_symlink("real/CAT.DAT", dir.path() / "CAT.DAT");
    files::RemoveStaleTemps(dir.file("CAT.DAT"));
    EXPECT_TRUE(NamesIn(dir.path() / "real").empty());
}

TEST(AtomicFile, twoUsers_sharedFolder) {
    mildas::test::SecondUser other;
    if (!other.Valid()) {
        GTEST_SKIP() << "needs root and useradd";
    }
    mildas::test::TempDir dir;
    // A folder both users can write, as a shared folder is.
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    // Without search permission on the parent, the other user could not reach the shared folder at
    // all.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // The mode given at creation is reduced by the umask, so the folder is opened to everybody in
    // a separate step.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string victim = dir.file("victim.txt");
    WriteBytes(victim, "the victim's own text");
    const std::string path = (shared / "MILDAS.DAT").string();
    WriteBytes(path, "old");

    // The other user plants links at the temporary names and leaves a file
    // of the temporary pattern of its own.
    ASSERT_TRUE(other.Run("ln -s " + victim + " " + path + ".tmp"));
    // THEIRS has six characters, so the name fits the pattern and the owner is what must keep this
    // file from being removed.
    ASSERT_TRUE(other.Run("echo theirs > " + path + ".tmp-THEIRS"));
    ASSERT_TRUE(files::WriteFileAtomically(path, "catalogue"));
    EXPECT_EQ(ReadBytes(victim), "the victim's own text");
    EXPECT_FALSE(IsLink(path));

    files::RemoveStaleTemps(path);
    // Cleaning runs with root's rights here, so the system would not stop the removal; the code
    // has to compare the owner itself.
    EXPECT_TRUE(fs::exists(path + ".tmp-THEIRS"));
    EXPECT_TRUE(IsLink(path + ".tmp"));
}

TEST(AtomicFile, twoUsers_plantedLinkIsNotFollowed) {
    mildas::test::SecondUser other;
    if (!other.Valid()) {
        GTEST_SKIP() << "needs root and useradd";
    }
    mildas::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string victim = dir.file("victim.txt");
    WriteBytes(victim, "the victim's own text");
    // A sticky shared folder and a plain one that everybody may write.
    for (const mode_t mode : {01777, 0777}) {
        // The mode appears in decimal: 01777 gives shared1023 and 0777 gives shared511. The link
        // test after the loop uses the first of these names.
        const fs::path shared = dir.path() / ("shared" + std::to_string(mode));
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
        const std::string path = (shared / "MILDAS.DAT").string();
        ASSERT_TRUE(other.Run("ln -s " + victim + " " + path));

        // In the sticky folder Linux may itself refuse to follow the link, depending on its
        // protected_symlinks setting. The plain folder has no such protection, so there the
        // refusal must come from the code.
        const files::Status s = files::WriteFileAtomically(path, "catalogue");
        EXPECT_FALSE(s) << mode;
        // The cause names the link and whose it is.
        EXPECT_NE(s.Why().find(path), std::string::npos) << s.Why();
        EXPECT_NE(s.Why().find(std::to_string(other.Uid())), std::string::npos) << s.Why();
        EXPECT_EQ(ReadBytes(victim), "the victim's own text");
        EXPECT_TRUE(IsLink(path));
        // A refused write must also leave no temporary behind in the shared folder.
        EXPECT_EQ(NamesIn(shared), std::vector<std::string>{"MILDAS.DAT"});

        // Our own link to their link is refused at theirs.
        const std::string ours = dir.file("ours" + std::to_string(mode));
        fs::create_symlink(path, ours);
        // The chain is ours, then path, then the victim. The first hop belongs to the caller and
        // is fine, so checking the owner of the first link alone would let this through.
        EXPECT_FALSE(files::WriteFileAtomically(ours, "catalogue"));
        EXPECT_EQ(ReadBytes(victim), "the victim's own text");
    }
    // A link of our own in the shared folder is still followed.
    const std::string mine = (dir.path() / "shared1023" / "MINE.DAT").string();
    // The owner of the link decides, not the folder it lies in. The target does not exist yet and
    // is created.
    fs::create_symlink(dir.file("mine.txt"), mine);
    EXPECT_TRUE(files::WriteFileAtomically(mine, "mine"));
    EXPECT_EQ(ReadBytes(dir.file("mine.txt")), "mine");
}

TEST(AtomicFile, notARegularFile_isNeitherReadBlockingNorReplaced) {
    mildas::test::TempDir dir;
    const std::string fifo = dir.file("MILDAS.DAT");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that blocked here would wait for a writer for ever.
    std::string content;
    const files::Status read = files::ReadFile(fifo, 100, content);
    EXPECT_FALSE(read);
    EXPECT_NE(read.Why().find(fifo), std::string::npos) << read.Why();
    EXPECT_NE(read.Why().find("not a regular file"), std::string::npos) << read.Why();

    const files::Status written = files::WriteFileAtomically(fifo, "x");
    EXPECT_FALSE(written);
    EXPECT_NE(written.Why().find("not a regular file"), std::string::npos) << written.Why();
    struct stat st {};
    // lstat reports the entry at the path itself, so a replacement of any other kind would show in
    // the mode.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"MILDAS.DAT"});

    // A directory at the path: the same.
    fs::create_directory(dir.path() / "folder");
    EXPECT_FALSE(files::WriteFileAtomically(dir.file("folder"), "x"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

TEST(AtomicFile, failures_sayWhichFileAndWhy) {
    mildas::test::TempDir dir;
    WriteBytes(dir.file("plain"), "a file, not a folder");
    const files::Status noFolder = files::WriteFileAtomically(dir.file("plain/sub/f"), "x");
    EXPECT_FALSE(noFolder);
    // This also matches a message that names plain/sub, because the searched path is a prefix of
    // it.
    EXPECT_NE(noFolder.Why().find(dir.file("plain")), std::string::npos) << noFolder.Why();
    EXPECT_NE(noFolder.Why().find(std::strerror(ENOTDIR)), std::string::npos) << noFolder.Why();

    const std::string path = dir.file("f");
    FailingSysCalls full(FailingSysCalls::Mode::FromOn, 2, ENOSPC); // every call after mkostemp
    const files::Status noSpace = files::WriteFileAtomically(path, "x", full);
    EXPECT_FALSE(noSpace);
    EXPECT_EQ(noSpace.Error(), ENOSPC);
    // The message is expected to name the temporary, the file on which the failing step worked,
    // and not just the final path.
    EXPECT_NE(noSpace.Why().find(path + ".tmp-"), std::string::npos) << noSpace.Why();
    EXPECT_NE(noSpace.Why().find(std::strerror(ENOSPC)), std::string::npos) << noSpace.Why();
    // The temporary had already been created when the errors began, so it must be removed on the
    // way out.
    EXPECT_TRUE(NamesIn(dir.path()) == std::vector<std::string>{"plain"});

    std::string content;
    const files::Status missing = files::ReadFile(dir.file("missing"), 10, content);
    EXPECT_EQ(missing.Error(), ENOENT);
    EXPECT_TRUE(files::Status().Why().empty());
}

TEST(AtomicFile, readFile_limitsAndCompleteness) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("f");
    WriteBytes(path, std::string(10000, 'x'));
    std::string content;
    bool complete = false;
    // A limit equal to the size, 10000, still counts as complete: a full buffer alone does not
    // prove that more follows. With 7 the call succeeds too, and just the flag tells that the
    // content was cut. Both outputs are reused between passes, so each call has to set them
    // afresh.
    for (const auto& [limit, size, whole] :
         {std::tuple{20000u, 10000u, true}, {10000u, 10000u, true}, {7u, 7u, false}}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(files::ReadFile(path, limit, content, &complete));
        EXPECT_EQ(content.size(), size);
        EXPECT_EQ(complete, whole);
    }
}

TEST(AtomicFile, privateDirectory_isOwnNotALinkAndMode0700) {
    Umask022 umask;
    mildas::test::TempDir dir;
    const std::string made = dir.file("a/b");
    ASSERT_TRUE(files::MakePrivateDirectory(made));
    EXPECT_EQ(ModeOf(made), 0700);
    EXPECT_TRUE(files::MakePrivateDirectory(made)); // again: already there

    fs::create_directory(dir.path() / "open");
    ASSERT_EQ(::chmod(dir.file("open").c_str(), 0755), 0);
    fs::create_directory_symlink(made, dir.path() / "link");
    WriteBytes(dir.file("file"), "");
    // Each name fails for its own reason: open has mode 0755, link leads to a directory that would
    // pass by itself, file is no directory and missing does not exist.
    for (const char* bad : {"open", "link", "file", "missing"}) {
        SCOPED_TRACE(bad);
        const files::Status s = files::CheckPrivateDirectory(dir.file(bad));
        EXPECT_FALSE(s);
        EXPECT_NE(s.Why().find(dir.file(bad)), std::string::npos) << s.Why();
    }
    // A directory that is already there but open to others is reported as a failure, not accepted
    // as it stands.
    EXPECT_FALSE(files::MakePrivateDirectory(dir.file("open")));
}

TEST(AtomicFile, twoUsers_ownerAndGroupAreKeptWherePermitted) {
    mildas::test::SecondUser other;
    if (!other.Valid()) {
        GTEST_SKIP() << "needs root and useradd";
    }
    mildas::test::TempDir dir;
    // The child further down runs as the other user and needs write permission here to create a
    // temporary and rename it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // Root replacing a user's file keeps its owner, group and mode.
    const std::string theirs = dir.file("theirs");
    WriteBytes(theirs, "old");
    ASSERT_EQ(::chown(theirs.c_str(), other.Uid(), other.Gid()), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0640), 0);
    ASSERT_TRUE(files::WriteFileAtomically(theirs, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    // The replacement is a new file that would belong to root if its owner and group were not set
    // explicitly.
    EXPECT_EQ(st.st_uid, other.Uid());
    EXPECT_EQ(st.st_gid, other.Gid());
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A user who may not set the file's group (root's, here) gets a copy
    // whose group has no access rather than a group of the user's own.
    const std::string shared = dir.file("shared");
    WriteBytes(shared, "old");
    ASSERT_EQ(::chown(shared.c_str(), other.Uid(), 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0660), 0);
    // Giving up root with setuid cannot be undone, so it happens in a child process and the test
    // itself stays root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so destructors and the test framework's reporting run in the
    // parent alone.
    if (child == 0) {
        // The order matters: setgroups and setgid need root and must come before setuid. Dropping
        // the extra groups keeps the child from still being a member of root's group, and && stops
        // at the first failure, so the write never runs with root's rights.
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(other.Gid()) == 0 &&
                        ::setuid(other.Uid()) == 0 && files::WriteFileAtomically(shared, "new");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(ReadBytes(shared), "new");
    EXPECT_EQ(st.st_uid, other.Uid());
    // 0660 becomes 0600. Keeping the group bits would open the file to the user's own group, which
    // had no access through the old file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
