// milcnv run as a process: its answers on stdin, its files in a temporary
// directory. The end-to-end case reads the output with mildas's own loader.

#include "catalogue/catalogue_file.h"
#include "catalogue/docinfo.h"
#include "fixtures.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the converter as a child process, feeds its prompts through a pipe, and compares its exit
// status, complete output and files with what is expected. RunMilcnv does the process work,
// steered by a RunOptions that Input starts and the chained setters extend. CatalogueDir gives a
// test its own temporary directory, so no files are shared between cases. A test writes an old
// catalogue first, runs the program, and only then reads the files back. In these tests exit
// status 0 goes with a finished conversion, 1 with a failed backup or conversion, and 2 with a
// cancelled dialogue.
extern char** environ;

namespace milcnv::test {
namespace {

struct RunResult {
    // The child's own set-up failures give 127, so they cannot be mistaken for the 0, 1 and 2 the
    // tests expect.
    int status = -1; // exit status, -1 when the program did not exit normally
    std::string out;
};

// Each setter returns the object itself, so calls chain on the temporary made by Input. That
// temporary lives until the RunMilcnv call it is passed to has returned.
struct RunOptions {
    std::string input;
    std::string locale = "C.UTF-8";
    // Empty means the child stays in the test's own working directory.
    std::string cwd;
    // In bytes, for each file the child writes; unset leaves the inherited limit alone.
    std::optional<rlim_t> fileSizeLimit;
    bool stdoutTerminal = false;

    RunOptions& Locale(std::string l) { return locale = std::move(l), *this; }
    RunOptions& Cwd(std::string c) { return cwd = std::move(c), *this; }
    RunOptions& FileSizeLimit(rlim_t l) { return fileSizeLimit = l, *this; }
    RunOptions& OnTerminal() { return stdoutTerminal = true, *this; }
};

RunOptions Input(std::string input) {
    RunOptions o;
    o.input = std::move(input);
    return o;
}

// Blocks until every writer has closed its end, so the caller must have closed its own copy of the
// write end first. A read may return only part of the output, which is why the pieces are appended
// until the end.
std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return out; // end of file, or EIO once a terminal's last writer is gone
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Starts the program, sends the whole input, collects its output to the end and then reaps it. The
// environment, the argument list and the terminal's name are all prepared before the fork, because
// the child may not allocate memory. A failed set-up step in the parent is reported as a test
// failure.
RunResult RunMilcnv(const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var(*e);
        // Locale variables of the machine running the tests are dropped, so that only the LC_ALL
        // added below decides. The prefix LANG also covers LANGUAGE.
        if (!var.starts_with("LC_") && !var.starts_with("LANG")) {
            env.emplace_back(var);
        }
    }
    env.push_back("LC_ALL=" + options.locale);
    std::vector<char*> envp;
    // The pointers refer into the strings of env, so env must be complete before this loop and
    // must not change until after the exec.
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = MILCNV_PATH;
    char* argv[] = {program.data(), nullptr};

    int in[2];
    // out[1] stays -1 in terminal mode, where the child opens its own end by name; the parent's
    // close further down depends on that.
    int out[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the program. If it inherited the write end
    // of its own stdin, it would never see end of file there. The copies made by dup2 do not carry
    // the flag and stay open as 0 and 1.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::string slave;
    if (options.stdoutTerminal) {
        out[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (out[0] < 0 || ::grantpt(out[0]) != 0 || ::unlockpt(out[0]) != 0) {
            ADD_FAILURE() << "pty";
            return {};
        }
        slave = ::ptsname(out[0]);
    } else if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        int outFd = out[1];
        if (options.stdoutTerminal) {
            outFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        }
        if (outFd < 0 || ::dup2(in[0], 0) < 0 || ::dup2(outFd, 1) < 0) {
            ::_exit(127);
        }
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
            ::_exit(127);
        }
        // The limit is applied in the child alone, so the test process can still write its files.
        // SIGXFSZ would by default kill the program at the limit; ignoring it carries over the
        // exec and turns the event into an ordinary write error.
        if (options.fileSizeLimit) {
            // Past the limit a write stores only what fits, then fails.
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(127);
            }
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    // While the parent held this end open, ReadAll would wait for ever, even after the program had
    // exited.
    if (out[1] >= 0) {
        ::close(out[1]);
    }
    RunResult result;
    if (pid < 0) {
        ADD_FAILURE() << "fork";
        ::close(in[1]);
        ::close(out[0]);
        return result;
    }
    // The answers are a few bytes: they fit the pipe before anything is read.
    const ssize_t written = ::write(in[1], options.input.data(), options.input.size());
    EXPECT_EQ(written, static_cast<ssize_t>(options.input.size()));
    ::close(in[1]);
    // Reading comes before waiting: a program blocked on a full pipe would never exit, and waitpid
    // would never return.
    result.out = ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The text up to and including the first prompt. Input from a pipe is not echoed, so the next
// expected text follows directly and the tests can simply join these strings.
const std::string Greeting = "ミルダス 文書コンバータ\n" + std::string(46, ' ') +
                             "(C) ミルダス プロジェクト\n"
                             "\n"
                             "  本プログラムはミルダス ver 0.2 の文書情報を ver 1.0 の\n"
                             "  形式に変換します。\n"
                             "\n"
                             "  旧文書情報は MILDAS.V02 というファイル名で待避され、MILDAS.DAT\n"
                             "  は上書きされます。\n"
                             "\n"
                             "  念のため MILDAS.DAT のバックアップを取っておく事をお勧めします。\n"
                             "\n"
                             "  変換を開始してよろしいですか？ (y/[n]) > \n";
const std::string DirPrompt = "\n  MILDAS.DAT が存在するディレクトリを指定して下さい > \n";
const std::string Cancelled = "  変換を中止します。\n";
const std::string Converted = "  正常に文書変換が終了しました。\n";
const std::string BackupFailed = "  エラー:MILDAS.DAT のバックアップに失敗しました。\n";
const std::string ConversionFailed = "  エラー:文書変換に失敗しました。\n";

bool EndsWith(std::string_view s, std::string_view tail) {
    // The size test must come first, because the unsigned subtraction would wrap for a tail longer
    // than the text.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct CatalogueDir {
    // Must stay the first member: the three paths below are built from it, and members are
    // initialised in order of declaration.
    TempDir dir;
    std::string dat = dir.file("MILDAS.DAT");
    std::string v02 = dir.file("MILDAS.V02");
    std::string fresh = dir.file("MILDAS.NEW");

    // Answers both prompts, the second with the directory's path. Tests that need a working
    // directory, a size limit or a terminal call RunMilcnv themselves.
    RunResult Convert(std::string answer = "y") const {
        return RunMilcnv(Input(answer + "\n" + dir.path().string() + "\n"));
    }
}; // namespace

TEST(Answer, onlyExactlyYOrUpperYStartsTheConversion) {
    const std::string original = OldCatalogue(TwoFolders());
    struct Case {
        std::string input; // stdin after the prompt; the directory is added for "y" and "Y"
        // Also decides whether a directory line is sent; for the refused answers stdin ends right
        // after the answer, so one prompt must be enough.
        bool converts;
    } const cases[] = {
        {"y\n", true},    {"Y\n", true}, {"yes\n", false}, {" y\n", false}, {"y \n", false},
        {"y\r\n", false}, {"\n", false}, {"n\n", false},   {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        CatalogueDir d;
        WriteBytes(d.dat, original);
        const RunResult r =
            RunMilcnv(Input(c.input + (c.converts ? d.dir.path().string() + "\n" : "")));
        if (c.converts) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, Greeting + DirPrompt + Converted);
            EXPECT_EQ(ReadBytes(d.v02), original);
            EXPECT_NE(ReadBytes(d.dat), original);
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, Greeting + Cancelled);
            EXPECT_EQ(ReadBytes(d.dat), original);
            EXPECT_FALSE(Exists(d.v02));
        }
        // Neither way out may leave the intermediate file behind.
        EXPECT_FALSE(Exists(d.fresh));
    }
}

TEST(Answer, inputEndingAtTheDirectoryPrompt_touchesNothing) {
    CatalogueDir d;
    const std::string original = OldCatalogue(TwoFolders());
    WriteBytes(d.dat, original);
    // The working directory is the one holding the catalogue, so a program that took the missing
    // line for the current directory would convert the file and fail the checks below.
    const RunResult r = RunMilcnv(Input("y\n").Cwd(d.dir.path().string()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, Greeting + DirPrompt + Cancelled);
    EXPECT_EQ(ReadBytes(d.dat), original);
    EXPECT_FALSE(Exists(d.v02));
}

TEST(Backup, noCatalogueFile_failsWithoutMakingACopy) {
    TempDir root;
    std::filesystem::create_directory(root.file("empty"));
    // Here the name MILDAS.DAT exists but is a directory, so a mere test for existence would not
    // be enough to pass.
    std::filesystem::create_directories(root.file("dat-is-dir/MILDAS.DAT"));
    for (const char* sub : {"empty", "missing", "dat-is-dir"}) {
        SCOPED_TRACE(sub);
        const std::string dir = root.file(sub);
        const RunResult r = RunMilcnv(Input("y\n" + dir + "\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, Greeting + DirPrompt + BackupFailed);
        EXPECT_FALSE(Exists(dir + "/MILDAS.V02"));
        EXPECT_FALSE(Exists(dir + "/MILDAS.NEW"));
    }
}

TEST(Backup, shortWriteOfTheCopy_isABackupFailure) {
    std::vector<OldFolder> folders = TwoFolders();
    for (int i = 0; i < 20; ++i) {
        // Twenty more records of 213 bytes take the file from 687 to 4947 bytes, enough for two
        // full blocks of 2048 and part of a third.
        folders[1].docs.push_back({"C:\\F" + std::to_string(i), "", "F", 1, 1, 1, 1, 0, 0});
    }
    const std::string original = OldCatalogue(folders);
    // The second 2048-byte block crosses the limit: its write stores 952 bytes.
    constexpr rlim_t Limit = 3000;
    ASSERT_GT(original.size(), 2 * 2048u);
    CatalogueDir d;
    WriteBytes(d.dat, original);

    const RunResult r = RunMilcnv(Input("y\n" + d.dir.path().string() + "\n").FileSizeLimit(Limit));

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Greeting + DirPrompt + BackupFailed);
    EXPECT_EQ(ReadBytes(d.dat), original);
    // The cut-off copy stays on disk: 2048 bytes of the first block and 952 of the second.
    EXPECT_EQ(ReadBytes(d.v02).size(), Limit);
    EXPECT_FALSE(Exists(d.fresh)); // nothing was converted
}

// Offsets of the version 0.2 record and of mildas's record, field by field.
struct FieldPlace {
    const char* name;
    std::size_t oldOffset;
    std::size_t newOffset;
    std::size_t width;
};
// The text widths count the length byte, so 129 is 1 + 128 and 31 is 1 + 30. The old offsets run
// without gaps up to 213, the size of an old record.
const FieldPlace Fields[] = {
    {"PathName", 0, offsetof(mildas::TDocInfo, PathName), 129},
    {"Memo", 129, offsetof(mildas::TDocInfo, Memo), 31},
    {"DocName", 160, offsetof(mildas::TDocInfo, DocName), 31},
    {"ShowDate", 191, offsetof(mildas::TDocInfo, ShowDate), 8},
    {"UpdateDate", 199, offsetof(mildas::TDocInfo, UpdateDate), 8},
    {"ShowTimes", 207, offsetof(mildas::TDocInfo, ShowTimes), 2},
    {"Marker", 209, offsetof(mildas::TDocInfo, Marker), 2},
    {"FindBody", 211, offsetof(mildas::TDocInfo, FindBody), 1},
    {"Found", 212, offsetof(mildas::TDocInfo, Found), 1},
};

TEST(Conversion, twoFolders_byteForByteInTheCatalogueLayout) {
    CatalogueDir d;
    const std::vector<OldFolder> folders = TwoFolders();
    const std::string original = OldCatalogue(folders);
    WriteBytes(d.dat, original);

    const RunResult r = d.Convert();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "no title escape without a terminal";

    const std::string out = ReadBytes(d.dat);
    // Folder count 2, two names of 21 bytes, first entry count 2, three new records, second entry
    // count 2. Only the record size differs from the old file.
    ASSERT_EQ(out.size(), 2 + 42 + 2 + 3 * sizeof(mildas::TDocInfo) + 2);
    EXPECT_EQ(out.substr(0, 46), original.substr(0, 46)); // folder count, names, first count
    EXPECT_EQ(out.substr(out.size() - 2), std::string(2, '\0'));
    EXPECT_EQ(ReadBytes(d.v02), original);
    EXPECT_FALSE(Exists(d.fresh));

    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Records start at 46 in both files, as the header is the same; the old ones then follow
        // at 259 and 472.
        const std::string_view oldRec = std::string_view(original).substr(46 + 213 * i, 213);
        const std::string_view newRec = std::string_view(out).substr(
            46 + sizeof(mildas::TDocInfo) * i, sizeof(mildas::TDocInfo));
        std::string expected(sizeof(mildas::TDocInfo), '\0');
        for (const FieldPlace& f : Fields) {
            // The full width is compared, including the filler behind a short text. For the name
            // "B" that is the length 1, the letter and 29 bytes of 0xAA.
            EXPECT_EQ(newRec.substr(f.newOffset, f.width), oldRec.substr(f.oldOffset, f.width))
                << f.name;
            expected.replace(f.newOffset, f.width, oldRec.substr(f.oldOffset, f.width));
        }
        EXPECT_EQ(newRec, expected) << "every byte outside the copied fields is zero";
    }

    // These values are written out by hand, so they do not rest on the Fields table or on the old
    // record's bytes.
    const std::string_view first = std::string_view(out).substr(46, sizeof(mildas::TDocInfo));
    const auto memo = offsetof(mildas::TDocInfo, Memo);
    EXPECT_EQ(static_cast<unsigned char>(first[memo]), 30);
    EXPECT_EQ(first.substr(memo + 1, 30), std::string(30, 'm'));
    // 256 is stored as the bytes 00 01; with the bytes swapped it would read as 1.
    EXPECT_EQ(GetValue<std::int16_t>(first, offsetof(mildas::TDocInfo, ShowTimes)), 256);
    EXPECT_EQ(GetValue<std::int16_t>(first, offsetof(mildas::TDocInfo, Marker)), 0);
    EXPECT_EQ(GetValue<double>(first, offsetof(mildas::TDocInfo, ShowDate)), 35065.0);
}

TEST(Conversion, mildasLoadsTheConvertedCatalogue) {
    CatalogueDir d;
    const std::vector<OldFolder> folders = TwoFolders();
    WriteBytes(d.dat, OldCatalogue(folders));
    ASSERT_EQ(d.Convert().status, 0);

    mildas::Catalogue catalogue;
    ASSERT_EQ(mildas::LoadCatalogueFile(d.dat, catalogue), mildas::LoadStatus::Complete);
    ASSERT_EQ(catalogue.Folders.size(), folders.size());
    for (std::size_t f = 0; f < folders.size(); ++f) {
        SCOPED_TRACE(f);
        const mildas::Folder& folder = catalogue.Folders[f];
        EXPECT_EQ(folder.Name, folders[f].name);
        ASSERT_EQ(folder.Entries.size(), folders[f].docs.size());
        // The file lists a folder bottom first; the loaded folder is top first.
        for (std::size_t i = 0; i < folder.Entries.size(); ++i) {
            SCOPED_TRACE(i);
            // With three entries, docs[0] is compared with Entries[2] and docs[2] with Entries[0].
            const mildas::TDocInfo& got = folder.Entries[folder.Entries.size() - 1 - i].Doc;
            const OldDoc& want = folders[f].docs[i];
            EXPECT_EQ(got.PathName.str(), want.path);
            EXPECT_EQ(got.Memo.str(), want.memo);
            EXPECT_EQ(got.DocName.str(), want.name);
            // Copied out first: the packed record's doubles are not 8-byte aligned.
            const double showDate = got.ShowDate;
            const double updateDate = got.UpdateDate;
            const int showTimes = got.ShowTimes;
            const int marker = got.Marker;
            EXPECT_EQ(showDate, want.showDate);
            EXPECT_EQ(updateDate, want.updateDate);
            EXPECT_EQ(showTimes, want.showTimes);
            EXPECT_EQ(marker, want.marker);
            EXPECT_EQ(got.FindBody, want.findBody);
            EXPECT_EQ(got.Found, want.found);
        }
    }
}

TEST(Conversion, fileCutShort_keepsOldCatalogue) {
    const std::string whole = OldCatalogue(TwoFolders());
    struct Case {
        const char* what;
        std::size_t size;
    } const cases[] = {
        {"in the names", 30},
        {"in a record", 46 + 213 + 100},
        {"before the last count", whole.size() - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogueDir d;
        const std::string cut = whole.substr(0, c.size);
        WriteBytes(d.dat, cut);
        const RunResult r = d.Convert();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, Greeting + DirPrompt + ConversionFailed);
        EXPECT_EQ(ReadBytes(d.dat), cut);
        // The backup is made before the conversion, so it exists here too and holds the same cut
        // bytes.
        EXPECT_EQ(ReadBytes(d.v02), cut);
        EXPECT_TRUE(Exists(d.fresh)); // the partial output is left for inspection
    }
}

TEST(Conversion, secondRun_keepsTheConvertedFileAsBackup) {
    CatalogueDir d;
    WriteBytes(d.dat, OldCatalogue(TwoFolders()));
    ASSERT_EQ(d.Convert().status, 0);
    const std::string converted = ReadBytes(d.dat);

    // There is no version mark: the converted file is read as version 0.2
    // again. Its second entry count falls into zero filler of a path, so the
    // run ends normally; the catalogue of the first run survives as backup.
    const RunResult r = d.Convert("Y");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Greeting + DirPrompt + Converted);
    EXPECT_EQ(ReadBytes(d.v02), converted);
    // The counts 2 and 3 pass through the first run unchanged, so the second run again writes
    // three records and an empty folder.
    EXPECT_EQ(ReadBytes(d.dat).size(), converted.size());
    EXPECT_NE(ReadBytes(d.dat), converted);
}

TEST(Directory, takenExactlyAsTyped) {
    const std::string catalogue = OldCatalogue(TwoFolders());
    struct Case {
        std::string typed;
        std::string holder; // the directory that holds MILDAS.DAT
    } const cases[] = {
        {"sub ", "sub "}, // no trimming: "sub" exists too, without a catalogue
        {" sub", " sub"},
        {"sub/", "sub/"}, // a trailing "/" gives "sub//MILDAS.DAT", the same file
        {".", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        TempDir root;
        for (const char* sub : {"sub", "sub ", " sub"}) {
            // All three directories exist in each case, so a program that trimmed the name would
            // find a directory without a catalogue and report a failed backup.
            std::filesystem::create_directory(root.file(sub));
        }
        const std::string dat = root.path().string() + "/" + c.holder + "/MILDAS.DAT";
        WriteBytes(dat, catalogue);
        const RunResult r = RunMilcnv(Input("y\n" + c.typed + "\n").Cwd(root.path().string()));
        EXPECT_EQ(r.out, Greeting + DirPrompt + Converted);
        EXPECT_EQ(ReadBytes(root.path().string() + "/" + c.holder + "/MILDAS.V02"), catalogue);
    }
}

TEST(Console, cLocaleStillShowsTheJapaneseText) {
    // The expected bytes are the same UTF-8 text as under C.UTF-8.
    const RunResult r = RunMilcnv(Input("n\n").Locale("C"));
    EXPECT_EQ(r.out, Greeting + Cancelled);
}

TEST(Console, titleOnATerminal_isTheProgramPathThenInactive) {
    // The expected title holds the path with symbolic links resolved, whatever form MILCNV_PATH
    // has.
    const std::string path = std::filesystem::canonical(MILCNV_PATH).string();
    const RunResult r = RunMilcnv(Input("n\n").OnTerminal());
    EXPECT_EQ(r.status, 2);
    // ESC ]0; up to BEL is the usual terminal sequence for setting the window title.
    const std::string title = "\033]0;" + path + "\a";
    const std::string inactive = "\033]0;(Inactive " + path + ")\a";
    EXPECT_TRUE(r.out.starts_with(title)) << testing::PrintToString(r.out.substr(0, 80));
    EXPECT_TRUE(EndsWith(r.out, inactive)) << testing::PrintToString(r.out);
    // The terminal ends lines with CR LF; the text in between is the dialogue.
    EXPECT_NE(r.out.find("  変換を中止します。\r\n"), std::string::npos);
}

} // namespace
} // namespace milcnv::test
