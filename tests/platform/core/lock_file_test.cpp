// The advisory lock file: taken exclusively, stale locks of this host taken
// over, another host's reported and left alone, links never followed.

#include "platform/lock_file.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace mildas;
using files::LockFile;
using files::LockState;

namespace {

// The kernel makes a new id at each start, so a lock that carries a different one dates from
// before the last start. getline drops the line break, and the id stays empty if the file cannot
// be opened.
std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// The id of a process that has ended.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    // Waiting for the child also reaps it. Until then it would be a zombie, whose id still looks
    // alive to a signal check.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

TEST(LockFile, taken_thenHeldForOthers_releaseRemovesOnlyOurs) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT.lock");
    LockFile a;
    ASSERT_EQ(a.Acquire(path), LockState::Taken);
    EXPECT_TRUE(a.Held());
    EXPECT_EQ(test::ModeOf(path), 0600);
    const std::string text = test::ReadBytes(path);
    // The line break is part of the search, so that a longer name or number that merely begins the
    // same does not match.
    EXPECT_NE(text.find("host=" + LockFile::HostName() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("user="), std::string::npos) << text;
    EXPECT_NE(text.find("started="), std::string::npos) << text;

    LockFile b;
    // The lock belongs to one LockFile object, not to the process: a second object is refused
    // although the recorded id is its own process.
    EXPECT_EQ(b.Acquire(path), LockState::HeldHere);
    EXPECT_FALSE(b.Held());
    EXPECT_EQ(b.Holder().pid, ::getpid());
    EXPECT_NE(b.Holder().Describe().find(LockFile::HostName()), std::string::npos);
    b.Release(); // not b's: stays
    EXPECT_TRUE(std::filesystem::exists(path));

    // A lock replaced by someone else's is not removed by the release.
    LockFile moved = std::move(a);
    // The move hands the lock over, so that two objects do not both try to release it.
    EXPECT_FALSE(a.Held());
    // moved still believes it holds the lock, so Release has to look at what lies at the path now
    // before it removes anything.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    test::WriteBytes(path, "host=elsewhere\npid=1\n");
    moved.Release();
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(::unlink(path.c_str()), 0);

    {
        LockFile c;
        // Acquire creates the missing folders, and the end of the block releases the lock through
        // the destructor.
        ASSERT_EQ(c.Acquire(dir.file("new/folder/MILDAS.DAT.lock")), LockState::Taken);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("new/folder/MILDAS.DAT.lock")));
}

TEST(LockFile, staleLocksOfThisHost_takenOver_othersReportedAndKept) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT.lock");
    const std::string host = LockFile::HostName();
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* name;
        std::string text;
        LockState expected;
    };
    // Three cases name this live process. A boot or ticks line that does not fit makes the lock
    // stale all the same, and without either line the live id counts. The case of the other host
    // uses an id that is dead here, because looking up an id on this machine says nothing about a
    // process on another.
    const Case cases[] = {
        {"process ended", "user=x\nhost=" + host + "\npid=" + std::to_string(DeadPid()) + "\n",
         LockState::TakenOver},
        {"process id now another process's",
         "host=" + host + "\npid=" + self + "\nboot=" + BootId() + "\nticks=1\n",
         LockState::TakenOver},
        {"taken before the host started again",
         "host=" + host + "\npid=" + self + "\nboot=00000000-0000-0000-0000-000000000000\n",
         LockState::TakenOver},
        {"a live process here", "host=" + host + "\npid=" + self + "\n", LockState::HeldHere},
        {"another host", "user=y\nhost=elsewhere.example\npid=" + std::to_string(DeadPid()) + "\n",
         LockState::HeldElsewhere},
        {"says nothing readable", "garbage", LockState::HeldElsewhere},
        {"empty (being written)", "", LockState::HeldElsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Locks that were left alone are still there from the previous pass; removing a path that
        // does not exist is no error.
        std::filesystem::remove(path);
        test::WriteBytes(path, c.text);
        LockFile lock;
        EXPECT_EQ(lock.Acquire(path), c.expected);
        if (c.expected == LockState::TakenOver) {
            EXPECT_TRUE(lock.Held());
            EXPECT_NE(test::ReadBytes(path).find("pid=" + self + "\n"), std::string::npos);
            EXPECT_TRUE(lock.Holder().readable);
        } else {
            EXPECT_FALSE(lock.Held());
            EXPECT_EQ(test::ReadBytes(path), c.text); // neither trusted away nor removed
        }
    }
}

TEST(LockFile, linkAtTheLockPath_neverFollowedNorRemoved) {
    test::TempDir dir;
    const std::string path = dir.file("MILDAS.DAT.lock");
    const std::string victim = dir.file("notes.txt");
    test::WriteBytes(victim, "notes");
    // The two targets catch different mistakes: following the link would overwrite notes.txt in
    // the first pass and create absent.txt in the second.
    for (const std::string& target : {victim, dir.file("absent.txt")}) {
        SCOPED_TRACE(target);
        // remove deletes the link itself, not what it points to, so notes.txt survives the change
        // of target.
        std::filesystem::remove(path);
        std::filesystem::create_symlink(target, path);
        LockFile lock;
        EXPECT_EQ(lock.Acquire(path), LockState::Failed);
        EXPECT_NE(lock.Cause().Why().find(path), std::string::npos) << lock.Cause().Why();
        EXPECT_NE(lock.Cause().Why().find("symbolic link"), std::string::npos);
        // symlink_status does not follow the link, so the check also holds for the one whose
        // target is absent.
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
    }
    EXPECT_EQ(test::ReadBytes(victim), "notes");
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.txt")));
}
