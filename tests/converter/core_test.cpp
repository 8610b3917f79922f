// milcnv's code driven directly: failures injected into its file calls, the
// counts of the catalogue outline, and the console's text and title.

#include "converter/console.h"
#include "converter/converter.h"
#include "converter/dialogue.h"
#include "converter/file_ops.h"
#include "fixtures.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace milcnv::test {
namespace {

// Real file calls, except that writes to one file fail once a byte budget is
// spent, and fsync or rename can be made to fail. fsync is otherwise skipped:
// the tests need no durability, and thousands of runs stay fast.
class FailingOps final : public FileOps {
  public:
    // Compared as text with the path given to Open, so it must be spelled exactly as the converter
    // builds it.
    std::string writeFailPath;
    // Counts all bytes written to that file through this object, not the bytes of a single call.
    // The count is never reset, so each run takes a new FailingOps.
    std::size_t writeBudget = SIZE_MAX;
    bool shortWrite = true; // the failing write stores part of its bytes, else none (ENOSPC)
    std::string fsyncFailPath;
    bool renameFails = false;

    int Open(const char* path, int flags, mode_t mode) override {
        const int fd = FileOps::Open(path, flags, mode);
        if (fd >= 0) {
            // Write and Fsync receive only a descriptor, so the path is remembered here to tell
            // which file it belongs to.
            paths_[fd] = path;
        }
        return fd;
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        if (paths_[fd] != writeFailPath) {
            return FileOps::Write(fd, data, size);
        }
        // Cannot wrap below zero while the budget stays fixed, because no write stores more than
        // what is left of it.
        const std::size_t allowed = writeBudget - written_;
        // With a budget of 3000 and two writes of 2048 bytes, the first is stored whole and 952
        // bytes are left. The second then stores 952 bytes in short mode and none in error mode. A
        // further write in short mode finds nothing left and fails too.
        const std::size_t take = size <= allowed ? size : shortWrite ? allowed : 0;
        // A write of zero bytes is not a failure, so it still goes through to the real call.
        if (take == 0 && size > 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = FileOps::Write(fd, data, take);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
        }
        return n;
    }
    int Fsync(int fd) override {
        if (paths_[fd] == fsyncFailPath) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    int Close(int fd) override {
        // The system may give the same number to the next file opened, so the path is dropped
        // together with the descriptor.
        paths_.erase(fd);
        return FileOps::Close(fd);
    }
    int Rename(const char* from, const char* to) override {
        // Fails before the real call, so both files stay under their own names as after a refused
        // rename.
        if (renameFails) {
            errno = EACCES;
            return -1;
        }
        return FileOps::Rename(from, to);
    }

  private:
    std::map<int, std::string> paths_;
    std::size_t written_ = 0;
};

// A catalogue of more than one 2048-byte backup block.
std::string TwelveDocs() {
    // The nine added documents all go into the second folder, and the converted size below depends
    // on that split of 3 and 9.
    std::vector<OldFolder> folders = TwoFolders();
    for (int i = 0; i < 9; ++i) {
        folders[1].docs.push_back(
            {"C:\\X" + std::to_string(i), "m", "n", 1.0 * i, 2.0, 1, 1, 0, 0});
    }
    return OldCatalogue(folders);
}

// Folder count, two names of 21 bytes, then for each folder its entry count and its records of 444
// bytes: 2 + 42 + 2 + 1332 + 2 + 3996 = 5376.
constexpr std::size_t ConvertedTwelveDocsBytes = 2 + 42 + 2 + 3 * 444 + 2 + 9 * 444;

struct Files {
    // Must stay the first member, since the paths below are initialised from it in order of
    // declaration.
    TempDir dir;
    std::string dat = dir.file("MILDAS.DAT");
    std::string v02 = dir.file("MILDAS.V02");
    std::string fresh = dir.file("MILDAS.NEW");

    void Reset(std::string_view content) {
        WriteBytes(dat, content);
        // A failed run can leave part of a backup or new file behind, so both are removed before
        // the next one. The result is ignored because they are often absent.
        std::remove(v02.c_str());
        std::remove(fresh.c_str());
    }
};

// The parameter is the value of shortWrite: true stores part of the failing write, false stores
// nothing of it.
class WriteFailure : public ::testing::TestWithParam<bool> {};

TEST_P(WriteFailure, backupWriteFailsAtAnyByte_convertsNothing) {
    const std::string original = TwelveDocs();
    ASSERT_GT(original.size(), 2048u);
    Files f;
    // Every budget from 0 to one byte short of the full size must fail. The checks are assertions
    // that end the test, so a fault is reported once and not for thousands of budgets.
    for (std::size_t budget = 0; budget < original.size(); ++budget) {
        SCOPED_TRACE(budget);
        f.Reset(original);
        FailingOps ops;
        ops.writeFailPath = f.v02;
        ops.shortWrite = GetParam();
        ops.writeBudget = budget;
        ASSERT_EQ(ConvertCatalogue(ops, f.dir.path().string()), Outcome::BackupFailed);
        ASSERT_EQ(ReadBytes(f.dat), original);
        // A missing new file shows that the conversion does not begin until the backup is
        // complete.
        ASSERT_FALSE(Exists(f.fresh));
    }
    // With room for every byte the same run converts.
    f.Reset(original);
    FailingOps ops;
    ops.writeFailPath = f.v02;
    // One byte more than the largest failing budget, so the limit itself is tested from both
    // sides.
    ops.writeBudget = original.size();
    EXPECT_EQ(ConvertCatalogue(ops, f.dir.path().string()), Outcome::Converted);
    EXPECT_EQ(ReadBytes(f.v02), original);
    EXPECT_EQ(ReadBytes(f.dat).size(), ConvertedTwelveDocsBytes);
}

TEST_P(WriteFailure, conversionWriteFailsAtAnyByte_keepsOldCatalogue) {
    const std::string original = TwelveDocs();
    Files f;
    // Budgets run from 0 to 5369 in 768 runs. As 444 is not a multiple of 7, the cuts fall at
    // different offsets in successive records.
    for (std::size_t budget = 0; budget < ConvertedTwelveDocsBytes; budget += 7) {
        SCOPED_TRACE(budget);
        f.Reset(original);
        FailingOps ops;
        ops.writeFailPath = f.fresh;
        ops.shortWrite = GetParam();
        ops.writeBudget = budget;
        ASSERT_EQ(ConvertCatalogue(ops, f.dir.path().string()), Outcome::ConversionFailed);
        ASSERT_EQ(ReadBytes(f.dat), original);
        // The backup was finished before the conversion failed, so it is a full copy here.
        ASSERT_EQ(ReadBytes(f.v02), original);
    }
}

// Bool() supplies false and true, so each test above runs once per kind of failure and carries the
// kind in its name.
INSTANTIATE_TEST_SUITE_P(ShortOrError, WriteFailure, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "short" : "error"; });

TEST(Replace, fsyncFailure_isTheFailureOfItsStep) {
    const std::string original = TwelveDocs();
    Files f;
    struct Case {
        std::string path;
        Outcome expected;
    } const cases[] = {{f.v02, Outcome::BackupFailed}, {f.fresh, Outcome::ConversionFailed}};
    // All writes succeed here, so the outcome can only come from the result of fsync, which must
    // not be ignored in either step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        f.Reset(original);
        FailingOps ops;
        ops.fsyncFailPath = c.path;
        EXPECT_EQ(ConvertCatalogue(ops, f.dir.path().string()), c.expected);
        EXPECT_EQ(ReadBytes(f.dat), original);
    }
}

// Reads back what a non-terminal Console wrote.
std::string Contents(std::FILE* file) {
    // Pending output has to reach the file before the position moves back, and C streams need such
    // a step between writing and reading.
    std::fflush(file);
    std::rewind(file);
    std::string out;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Appended by length, so a zero byte in the output would not cut the text short.
        out.append(buffer, n);
    }
    return out;
}

// unique_ptr calls this only for a non-null pointer, so a failed tmpfile never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

TEST(Replace, renameFailure_keepsOldCatalogueAndReportsFailure) {
    const std::string original = TwelveDocs();
    Files f;
    f.Reset(original);
    FailingOps ops;
    ops.renameFails = true;
    const FilePtr out(std::tmpfile());
    ASSERT_TRUE(out);
    Console console(out.get(), false, "UTF-8");
    std::istringstream in("y\n" + f.dir.path().string() + "\n");

    EXPECT_EQ(RunDialogue(in, console, ops, "/x/milcnv", false), ExitFailed);

    const std::string text = Contents(out.get());
    const std::string tail = "  エラー:文書変換に失敗しました。\n";
    // Without this the subtraction below would wrap for a short text and substr would throw
    // instead of giving a clear failure.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(ReadBytes(f.dat), original);
    EXPECT_EQ(ReadBytes(f.v02), original);
    // The rename is the last step, so the finished conversion is left beside the untouched old
    // catalogue.
    EXPECT_EQ(ReadBytes(f.fresh).size(), ConvertedTwelveDocsBytes);
}

TEST(Replace, plantedLinksAtTheBackupAndNewNames_areReplacedNotWrittenThrough) {
    const std::string original = TwelveDocs();
    Files f;
    f.Reset(original);
    // Narrower than the 0644 that a usual umask gives a new file, so the checks at the end notice
    // permissions that were not carried over.
    ASSERT_EQ(::chmod(f.dat.c_str(), 0600), 0);
    const std::string victim = f.dir.file("victim.txt");
    WriteBytes(victim, "the victim's own text");
    std::filesystem::create_symlink(victim, f.v02);
    std::filesystem::create_symlink(victim, f.fresh);

    ASSERT_EQ(ConvertCatalogue(RealFileOps(), f.dir.path().string()), Outcome::Converted);
    // Had either name been opened through its link, the backup or the converted data would have
    // ended up in this file.
    EXPECT_EQ(ReadBytes(victim), "the victim's own text");
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(f.v02)));
    EXPECT_EQ(ReadBytes(f.v02), original);
    EXPECT_EQ(ReadBytes(f.dat).size(), ConvertedTwelveDocsBytes);
    // Both copies of the catalogue keep its permissions.
    EXPECT_EQ(mildas::test::ModeOf(f.v02), 0600);
    // The converted catalogue is a new file renamed into place, so it has the old mode only if
    // that was set on it.
    EXPECT_EQ(mildas::test::ModeOf(f.dat), 0600);
}

std::string Int16Bytes(int v) {
    std::string s;
    PutInt16(s, v);
    return s;
}

TEST(Outline, countsDecideWhatIsReadAndWritten) {
    // Names are 21 bytes, so a file with one folder and no records takes 2 + 21 + 2 = 25 bytes,
    // and each record adds 444.
    const std::string name(21, 'F');
    const std::string record = OldRecordBytes({"C:\\A", "", "A", 1, 2, 3, 4, 1, 0});
    const std::string trailing = "left over";
    struct Case {
        const char* what;
        std::string input;
        bool ok;
        std::size_t outputBytes;
    } const cases[] = {
        {"no folders", Int16Bytes(0) + trailing, true, 2},
        {"negative folder count", Int16Bytes(-2) + name + trailing, true, 2},
        {"negative entry count", Int16Bytes(1) + name + Int16Bytes(-1) + record, true, 25},
        {"bytes after the last record", Int16Bytes(1) + name + Int16Bytes(1) + record + trailing,
         true, 25 + 444},
        {"empty file", "", false, 0},
        {"cut in the names", Int16Bytes(2) + name, false, 0},
        {"cut in a count", Int16Bytes(1) + name + "\x01", false, 0},
        {"cut after a record", Int16Bytes(1) + name + Int16Bytes(2) + record, false, 0},
    };
    Files f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.Reset(c.input);
        ASSERT_EQ(WriteConverted(RealFileOps(), f.dat, f.fresh), c.ok);
        if (c.ok) {
            const std::string out = ReadBytes(f.fresh);
            EXPECT_EQ(out.size(), c.outputBytes);
            // The folder count is copied as it stands: -2 is treated as no folders but is still
            // written as -2, not as 0.
            EXPECT_EQ(out.substr(0, 2), c.input.substr(0, 2));
        }
    }
}

// A character the target set lacks becomes a single question mark, whatever its length in UTF-8.
// ANSI_X3.4-1968 is the name glibc reports for plain ASCII in the C locale; there, and for an
// unknown set, the text comes back unchanged.
TEST(ConsoleText, convertsToTheLocaleCharacterSet) {
    struct Case {
        std::string utf8;
        const char* codeset;
        std::string expected;
    } const cases[] = {
        {"ミルダス", "SHIFT_JIS", "\x83\x7e\x83\x8b\x83\x5f\x83\x58"},
        {"変換", "EUC-JP", "\xca\xd1\xb4\xb9"},
        {"a€b", "EUC-JP", "a?b"},
        {"変換", "UTF-8", "変換"},
        {"変換", "ANSI_X3.4-1968", "変換"},
        {"変換", "NO-SUCH-CHARSET", "変換"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(ToCodeset(c.utf8, c.codeset), c.expected);
    }
}

TEST(ConsoleTitle, onlyOnATerminal_withControlBytesDefused) {
    const FilePtr terminal(std::tmpfile());
    const FilePtr pipe(std::tmpfile());
    ASSERT_TRUE(terminal && pipe);
    // Both streams are temporary files, and only the flag tells the console that one is a
    // terminal, so the bytes sent can be read back.
    Console onTerminal(terminal.get(), true, "UTF-8");
    Console onPipe(pipe.get(), false, "UTF-8");
    onTerminal.SetTitle("/a\a\033]0;evil\x7f/milcnv");
    onPipe.SetTitle("/a/milcnv");
    // The title is sent between ESC ]0; and BEL. An unchanged BEL in the path would end it early
    // and the ESC after it would start a new sequence, so these two and the DEL byte each become a
    // question mark while the printable "]0;evil" stays.
    EXPECT_EQ(Contents(terminal.get()), "\033]0;/a??]0;evil?/milcnv\a");
    EXPECT_EQ(Contents(pipe.get()), "");
}

} // namespace
} // namespace milcnv::test
