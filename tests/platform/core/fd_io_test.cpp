/*
 * Checks the helpers that repeat read, pread and write until the requested bytes are through,
 * using pipes and a temporary file. For the two readers a count below the request means the end
 * was reached and -1 an error, with the cause in errno; WriteFull just tells success from failure.
 */
#include "platform/fd_io.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace mildas::files;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    void CloseWriter() {
        ::close(fds[1]);
        // The mark keeps the destructor from closing the same number twice, when it might already
        // belong to another file.
        fds[1] = -1;
    }
};

// It does nothing, but without a handler SIGALRM would end the process.
void OnAlarm(int) {}

TEST(FdIo, readFull_gathersPiecesAndStopsAtEnd) {
    Pipe p;
    std::thread writer([&] {
        for (const char* piece : {"ab", "cde", "f"}) {
            ASSERT_TRUE(WriteFull(p.fds[1], piece, std::strlen(piece)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        p.CloseWriter();
    });
    char buf[16] = {};
    // Four bytes need two pieces, ab and the start of cde; e stays in the pipe for the next read.
    EXPECT_EQ(ReadFull(p.fds[0], buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(ReadFull(p.fds[0], buf, sizeof buf), 2); // the end comes first
    EXPECT_EQ(std::string(buf, 2), "ef");
    writer.join();
}

TEST(FdIo, readFull_retriesAfterASignal) {
    // A handler without SA_RESTART makes the blocked read fail with EINTR.
    struct sigaction sa {};
    sa.sa_handler = OnAlarm;
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    Pipe p;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        ASSERT_TRUE(WriteFull(p.fds[1], "xyz", 3));
    });
    itimerval t{};
    // The interval stays zero, so the alarm fires once, after 10 ms, long before the writer sends
    // its bytes at 80 ms.
    t.it_value.tv_usec = 10'000;
    ::setitimer(ITIMER_REAL, &t, nullptr);
    char buf[3];
    EXPECT_EQ(ReadFull(p.fds[0], buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    writer.join();
    ::sigaction(SIGALRM, &old, nullptr);
}

TEST(FdIo, preadFull_readsAtOffsetAndReportsErrors) {
    char name[] = "/tmp/fd_io_testXXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    ASSERT_TRUE(WriteFull(fd, "0123456789", 10));
    char buf[8] = {};
    // The write left the file position at 10; reading at offset 3 must not depend on it.
    EXPECT_EQ(PreadFull(fd, buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(PreadFull(fd, buf, 8, 7), 3);
    // Offset 10 is exactly the end: a count of zero, not an error.
    EXPECT_EQ(PreadFull(fd, buf, 8, 10), 0);
    ::close(fd);
    EXPECT_EQ(PreadFull(fd, buf, 4, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ReadFull(fd, buf, 4), -1);
    EXPECT_FALSE(WriteFull(fd, "a", 1));
}

} // namespace
