// The body test of files scanned in place through a map: the same answers as
// a read, and a file cut short while it is mapped read again.

#include "search/body_search.h"

#include "platform/mapped_file.h"
#include "platform/unique_fd.h"
#include "search/body_scan.h"
#include "search/reference_body.h"
#include "search/snippet.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mildas::search {
namespace {

using reference::ReferenceBody;

// Random bodies over the bytes that matter to the scan: line ends, 0x1A,
// code page 932 lead bytes, UTF-8 sequences whole and cut, letters.
class Bodies {
  public:
    explicit Bodies(unsigned seed) : rng_(seed) {}
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng_);
    }
    std::string text(std::size_t maxLen) {
        static const std::string alphabet[] = {"a",        "A",
                                               "b",        "B",
                                               "\r",       "\n",
                                               "\x1A",     "\x81",
                                               "\x82\xA0", "\xE3\x81\x82",
                                               "\xE3",     "\xB7",
                                               " ",        std::string(9, '\x81')};
        std::string s;
        const std::size_t len = pick(maxLen);
        while (s.size() < len) {
            s += alphabet[pick(std::size(alphabet) - 1)];
        }
        return s;
    }
    std::string body(std::size_t maxLen) {
        std::string s = text(maxLen);
        if (pick(2) == 0) { // long lines now and then
            std::erase(s, '\r');
            std::erase(s, '\x1A');
        }
        return s;
    }
    std::string pattern(const std::string& body) {
        static const std::string cp932[] = {"\x82\xA0",
                                            "\x81"
                                            "a",
                                            "aA", "\na", "A\r"};
        if (pick(3) == 0 || body.empty()) {
            return cp932[pick(std::size(cp932) - 1)];
        }
        return body.substr(pick(body.size() - 1), 1 + pick(4));
    }

  private:
    std::mt19937 rng_;
};

bool ScanInPlace(const std::vector<unsigned char>& bytes, const BodyPattern& pattern,
                 std::size_t blockSize, std::size_t releaseStep, std::size_t& released) {
    detail::MemoryView view;
    view.data = bytes.data();
    view.size = bytes.size();
    view.context = &released;
    view.releaseStep = releaseStep;
    if (releaseStep > 0) {
        view.release = [](const detail::Byte*, std::size_t n, void* c) {
            *static_cast<std::size_t*>(c) += n;
        };
    }
    return detail::ScanMemory(view, pattern.needles(), blockSize, 0, detail::kOpen) ==
           detail::Outcome::Match;
}

// The scan in place agrees with the model at every block size. The bytes sit
// in a buffer of their exact size, so that a read past them is caught by the
// address sanitizer.
TEST(BodyFiles, ScanInPlaceAgreesWithReference) {
    Bodies gen(777);
    int found = 0, total = 0;
    for (int round = 0; round < 1200; ++round) {
        const std::string body = gen.body(round % 10 == 0 ? 600 : 80);
        const std::string pattern = gen.pattern(body);
        const std::vector<unsigned char> bytes(body.begin(), body.end());
        for (const bool matchCase : {true, false}) {
            const BodyPattern bp(pattern, matchCase);
            const bool expected = ReferenceBody(body, pattern, matchCase);
            found += expected ? 1 : 0;
            ++total;
            for (const std::size_t bs :
                 {std::size_t{1}, std::size_t{7}, std::size_t{64}, detail::kBlockSize}) {
                std::size_t released = 0;
                ASSERT_EQ(ScanInPlace(bytes, bp, bs, 16, released), expected)
                    << "round " << round << " case " << matchCase << " block " << bs;
                // Only bytes already passed are given back.
                EXPECT_LE(released, bytes.size());
            }
        }
    }
    EXPECT_GT(found, total / 5);
    EXPECT_LT(found, total * 4 / 5);
}

// Files mapped whole on one thread, from the start or from a position, and
// split files mapped for their parts on four threads: the model's answers.
TEST(BodyFiles, MappedFilesAgreeWithReference) {
    test::TempDir dir;
    const std::string probe = dir.file("probe");
    test::WriteBytes(probe, "x");
    {
        const files::UniqueFd fd(::open(probe.c_str(), O_RDONLY));
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        if (!files::MayMap(fd.get(), st)) {
            GTEST_SKIP() << "the temporary folder's file system is not mapped";
        }
    }
    Bodies gen(4711);
    std::vector<std::string> paths, bodies;
    for (int i = 0; i < 30; ++i) {
        bodies.push_back(gen.body(i % 5 == 0 ? 5000 : 900));
        paths.push_back(dir.file(std::string("b").append(std::to_string(i))));
        test::WriteBytes(paths.back(), bodies.back());
    }
    detail::Tuning mapped;
    mapped.mapMin = 0;
    for (int round = 0; round < 40; ++round) {
        const std::string& source = bodies[static_cast<std::size_t>(round) % bodies.size()];
        const std::string pattern = gen.pattern(source);
        for (const bool matchCase : {true, false}) {
            const BodyPattern bp(pattern, matchCase);
            std::vector<bool> expected;
            for (const std::string& body : bodies) {
                expected.push_back(ReferenceBody(body, pattern, matchCase));
            }
            for (std::size_t k = 0; k < paths.size(); ++k) {
                const files::UniqueFd fd(::open(paths[k].c_str(), O_RDONLY));
                const std::size_t from = bodies[k].size() / 3;
                ASSERT_EQ(::lseek(fd.get(), static_cast<off_t>(from), SEEK_SET),
                          static_cast<off_t>(from));
                EXPECT_EQ(
                    detail::SearchFd(fd.get(), bp, Forms::Both, mapped),
                    ReferenceBody(std::string_view(bodies[k]).substr(from), pattern, matchCase))
                    << "round " << round << " file " << k << " from " << from;
                // The map leaves the position where it was.
                EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(from));
            }
            EXPECT_EQ(detail::SearchFiles(paths, bp, 1, {}, {}, mapped), expected) << round;
            for (const std::size_t part : {std::size_t{16}, std::size_t{61}, std::size_t{500}}) {
                mapped.partSize = part;
                EXPECT_EQ(detail::SearchFiles(paths, bp, 4, {}, {}, mapped), expected)
                    << "round " << round << " part " << part;
            }
        }
    }
}

// A file cut short and written back again and again by another thread while
// it is searched, mapped whole or in parts: every answer is one the file held
// (the early needle is always there, the absent one never), and the reads
// that the cut ended are made again with read(); a located hit then shows
// the place the file held.
TEST(BodyFiles, FileCutShortWhileMappedIsReadAgain) {
    test::TempDir dir;
    const std::string path = dir.file("moving");
    std::string body(48 * 1024, 'x');
    for (std::size_t k = 100; k < body.size(); k += 100) {
        body[k] = '\r';
    }
    body.replace(10, 5, "early");
    body.replace(body.size() - 10, 4, "late");
    test::WriteBytes(path, body);
    const files::UniqueFd writer(::open(path.c_str(), O_RDWR));
    ASSERT_GE(writer.get(), 0);
    {
        struct stat st {};
        ASSERT_EQ(::fstat(writer.get(), &st), 0);
        if (!files::MayMap(writer.get(), st)) {
            GTEST_SKIP() << "the temporary folder's file system is not mapped";
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<int> cuts{0};
    std::jthread cutter([&] {
        while (!stop.load()) {
            // Cut to a page or two, then the whole body back.
            const off_t keep = 4096 * (1 + cuts.load() % 2);
            if (::ftruncate(writer.get(), keep) != 0 ||
                ::pwrite(writer.get(), body.data(), body.size(), 0) !=
                    static_cast<ssize_t>(body.size())) {
                ADD_FAILURE() << "cannot rewrite the file";
                return;
            }
            cuts.fetch_add(1);
        }
    });

    const BodyPattern early("early", true), absent("absent", true), late("late", true);
    const HitPlace lateLine{
        HitPlace::Unit::Line,
        static_cast<int>(std::count(body.begin(), body.begin() + body.find("late"), '\r')) + 1,
        {}};
    detail::Tuning whole;
    whole.mapMin = 0;
    detail::Tuning parts = whole;
    parts.partSize = 8 * 1024;
    const std::vector<std::string> one{path};
    const unsigned long cutBefore = files::CutShortReads();
    int lateFound = 0;
    constexpr int kRounds = 3000;
    for (int round = 0; round < kRounds; ++round) {
        const files::UniqueFd fd(::open(path.c_str(), O_RDONLY));
        ASSERT_GE(fd.get(), 0);
        if (round % 4 == 3) {
            ASSERT_EQ(detail::SearchFiles(one, absent, 3, {}, {}, parts), std::vector<bool>{false});
            ASSERT_EQ(detail::SearchFiles(one, early, 3, {}, {}, parts), std::vector<bool>{true});
            continue;
        }
        ASSERT_FALSE(detail::SearchFd(fd.get(), absent, Forms::Both, whole)) << round;
        ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
        ASSERT_TRUE(detail::SearchFd(fd.get(), early, Forms::Both, whole)) << round;
        // Located: a scan the cut ended is read again from the start, its
        // place counted afresh.
        std::optional<Snippet> where;
        BodyRun run;
        run.threads = 1;
        run.located = [&](std::size_t, const Snippet& s) { where = s; };
        const bool found = detail::SearchFiles(one, late, run, whole)[0];
        lateFound += found ? 1 : 0;
        if (found) {
            ASSERT_TRUE(where) << round;
            EXPECT_EQ(where->match, "late") << round;
            EXPECT_EQ(where->place, lateLine) << round;
        }
    }
    stop = true;
    cutter.join();
    // The cuts fell inside scans: the path of a read cut short was taken.
    EXPECT_GT(files::CutShortReads(), cutBefore);
    EXPECT_GT(cuts.load(), 0);
    RecordProperty("cut_short_reads", static_cast<int>(files::CutShortReads() - cutBefore));
    RecordProperty("late_found", lateFound);
}

} // namespace
} // namespace mildas::search

namespace mildas::search {
namespace {

// A FIFO without a writer blocks an ordinary open for ever, and /dev/zero
// never ends: among the documents, neither may hold the search up. The search
// runs in a child process so that a hang fails the test instead of stopping it.
TEST(BodyFiles, FifoAndDeviceAreSkipped_theOtherFilesAreSearched) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string plain = dir.file("plain.txt");
    {
        const files::UniqueFd fd(::open(plain.c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_TRUE(::write(fd.get(), "a needle here\r\n", 15) == 15);
    }
    const std::vector<std::string> paths{fifo, "/dev/zero", plain};
    for (const unsigned threads : {1u, 4u}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::vector<bool> hit =
                SearchBodyFiles(paths, BodyPattern("needle", true), threads);
            const bool one = SearchBodyFile(fifo, BodyPattern("needle", true)) ||
                             SearchBodyFile("/dev/zero", BodyPattern("needle", true));
            ::_exit(hit == std::vector<bool>{false, false, true} && !one ? 0 : 1);
        }
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 200 && done == 0; ++i) { // up to 20 s
            done = ::waitpid(child, &status, WNOHANG);
            if (done == 0) {
                ::usleep(100'000);
            }
        }
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the search did not end (threads " << threads << ")";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "threads " << threads;
    }
}

} // namespace
} // namespace mildas::search
