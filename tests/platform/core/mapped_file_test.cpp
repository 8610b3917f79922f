#include "platform/mapped_file.h"

#include "platform/unique_fd.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::files {
namespace {

TEST(MappedFile, OnlyLocalFileSystemsAreMapped) {
    struct Case {
        const char* name;
        unsigned long type;
        bool local;
    };
    const Case cases[] = {
        {"ext4", 0xEF53, true},      {"XFS", 0x58465342, true},   {"Btrfs", 0x9123683E, true},
        {"tmpfs", 0x01021994, true}, {"NFS", 0x6969, false},      {"SMB", 0x517B, false},
        {"CIFS", 0xFF534D42, false}, {"SMB2", 0xFE534D42, false}, {"FUSE", 0x65735546, false},
        {"9P", 0x01021997, false},   {"AFS", 0x5346414F, false},  {"kAFS", 0x6B414653, false},
        {"Ceph", 0x00C36400, false}, {"Coda", 0x73757245, false}, {"unknown", 0x12345678, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLocalFileSystem(static_cast<long>(c.type)), c.local) << c.name;
    }

    test::TempDir dir;
    const std::string path = dir.file("f");
    test::WriteBytes(path, "body");
    const UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    const UniqueFd device(::open("/dev/null", O_RDONLY));
    struct stat st {};
    ASSERT_EQ(::fstat(directory.get(), &st), 0);
    EXPECT_FALSE(MayMap(directory.get(), st));
    ASSERT_EQ(::fstat(device.get(), &st), 0);
    EXPECT_FALSE(MayMap(device.get(), st));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    ASSERT_EQ(::fstat(readEnd.get(), &st), 0);
    EXPECT_FALSE(MayMap(readEnd.get(), st));
}

struct Sum {
    const unsigned char* data;
    std::size_t size;
    unsigned long total = 0;
};

void AddUp(void* context) {
    auto& s = *static_cast<Sum*>(context);
    for (std::size_t i = 0; i < s.size; ++i) {
        s.total += s.data[i];
    }
}

// A map of a file, its bytes read under the guard before and after the file
// is cut short.
TEST(MappedFile, ReadOfAFileCutShortEndsWithFalse) {
    test::TempDir dir;
    const std::string path = dir.file("f");
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::string body(static_cast<std::size_t>(page) * 4, '\x01');
    test::WriteBytes(path, body);
    const UniqueFd fd(::open(path.c_str(), O_RDWR));
    ASSERT_GE(fd.get(), 0);

    // An offset inside a page: the map starts on the page boundary before it.
    const MappedRegion region = MappedRegion::Map(fd.get(), 10, body.size() - 10);
    ASSERT_TRUE(region);
    EXPECT_EQ(region.size(), body.size() - 10);
    EXPECT_EQ(static_cast<const unsigned char*>(region.mapBegin()) + 10, region.data());
    Sum whole{region.data(), region.size()};
    EXPECT_TRUE(ReadGuarded(region.mapBegin(), region.mapSize(), AddUp, &whole));
    EXPECT_EQ(whole.total, body.size() - 10);

    // The pages given back are read again from the file.
    region.Release(region.data(), region.size());
    Sum again{region.data(), region.size()};
    EXPECT_TRUE(ReadGuarded(region.mapBegin(), region.mapSize(), AddUp, &again));
    EXPECT_EQ(again.total, whole.total);

    ASSERT_EQ(::ftruncate(fd.get(), page), 0);
    const unsigned long before = CutShortReads();
    for (int round = 0; round < 3; ++round) {
        Sum cut{region.data(), region.size()};
        EXPECT_FALSE(ReadGuarded(region.mapBegin(), region.mapSize(), AddUp, &cut)) << round;
        // The first page is still there.
        Sum head{region.data(), static_cast<std::size_t>(page) - 10};
        EXPECT_TRUE(ReadGuarded(region.mapBegin(), region.mapSize(), AddUp, &head)) << round;
        EXPECT_EQ(head.total, static_cast<unsigned long>(page) - 10);
    }
    EXPECT_EQ(CutShortReads() - before, 3u);

    EXPECT_FALSE(MappedRegion::Map(fd.get(), 0, 0));
    EXPECT_FALSE(MappedRegion::Map(-1, 0, 100));
}

// Every SIGBUS that is not a guarded read's goes to the handler there was
// before, of either kind, or to the default action. Each case runs in a
// process of its own, where the guard's handler is installed after it.
int gPlainSeen = 0;
void Plain(int) {
    _exit(40 + ++gPlainSeen);
}
void WithInfo(int, siginfo_t* info, void*) {
    _exit(info != nullptr && info->si_code == BUS_ADRERR ? 50 : 51);
}

void NothingToRead(void*) {}

// Installs `before`, then the guard's handler with one guarded read, then
// reads a page of a map past the end of its file, outside any guard.
[[noreturn]] void FaultOutsideTheGuard(const struct sigaction& before) {
    ::sigaction(SIGBUS, &before, nullptr);
    char name[] = "/tmp/mildas-map-XXXXXX";
    const UniqueFd fd(::mkstemp(name));
    ::unlink(name);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (fd.get() < 0 || ::ftruncate(fd.get(), page) != 0) {
        _exit(2);
    }
    const MappedRegion region = MappedRegion::Map(fd.get(), 0, static_cast<std::size_t>(page) * 2);
    if (!region || !ReadGuarded(region.data(), 1, NothingToRead, nullptr)) {
        _exit(3);
    }
    const volatile unsigned char* past = region.data() + page;
    const unsigned char byte = *past;
    _exit(byte == 0 ? 4 : 5);
}

void Ran(void* context) {
    *static_cast<bool*>(context) = true;
}

// A handler set after the guard's, in front of it, ends guarded reads: they
// return false without running.
[[noreturn]] void HandlerSetInFront(const struct sigaction& later) {
    bool ran = false;
    if (!ReadGuarded(&ran, 1, Ran, &ran) || !ran) {
        _exit(2);
    }
    ::sigaction(SIGBUS, &later, nullptr);
    ran = false;
    const bool result = ReadGuarded(&ran, 1, Ran, &ran);
    _exit(!result && !ran ? 60 : 61);
}

TEST(MappedFileDeathTest, OtherFaultsGoToTheEarlierHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct sigaction plain {};
    plain.sa_handler = Plain;
    sigemptyset(&plain.sa_mask);
    EXPECT_EXIT(FaultOutsideTheGuard(plain), testing::ExitedWithCode(41), "");

    struct sigaction info {};
    info.sa_sigaction = WithInfo;
    info.sa_flags = SA_SIGINFO;
    sigemptyset(&info.sa_mask);
    EXPECT_EXIT(FaultOutsideTheGuard(info), testing::ExitedWithCode(50), "");

    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    EXPECT_EXIT(FaultOutsideTheGuard(dfl), testing::KilledBySignal(SIGBUS), "");
    struct sigaction ign = dfl;
    ign.sa_handler = SIG_IGN;
    EXPECT_EXIT(FaultOutsideTheGuard(ign), testing::KilledBySignal(SIGBUS), "");

    EXPECT_EXIT(HandlerSetInFront(plain), testing::ExitedWithCode(60), "");
}

} // namespace
} // namespace mildas::files
