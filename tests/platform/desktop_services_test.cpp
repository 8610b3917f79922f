/*
 * Checks the desktop calls for file attributes, opening documents and starting programs against
 * files and recorder programs in a sandbox. A launch is judged from the receiving end: the test
 * forgets the recorder's old record, makes the call, then waits for the record and compares the
 * arguments in it. The tests share the sandbox and some recorders, so forgetting has to come
 * before the launch, or an earlier record could satisfy the wait. Program names go in as CP932,
 * document paths as UTF-8.
 */
#include "DesktopSandbox.h"

#include "platform/desktop/associations.h"
#include "platform/desktop/attributes.h"
#include "platform/desktop/launch.h"
#include "platform/text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace mildas::desktop;
using mildas::test::DesktopSandbox;
using mildas::test::Sandbox;
using Args = std::vector<std::string>;

namespace {

// CP932 bytes of a UTF-8 literal, as the catalogue would store the path.
std::string Cp932(const std::string& utf8) {
    auto bytes = mildas::text::FromUtf8Exact(utf8);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the test then
    // carries on with an empty string.
    EXPECT_TRUE(bytes.has_value()) << utf8;
    return bytes.value_or(std::string());
}

// A document in the sandbox, in a folder with blanks and Japanese characters.
std::string MakeDocument(const std::string& name, std::string_view content = "text\n") {
    const std::filesystem::path dir = Sandbox().root() / "my docs 文書";
    std::filesystem::create_directories(dir);
    DesktopSandbox::Write(dir / name, content);
    return (dir / name).string();
}

} // namespace

TEST(FileAttributes, mapsRealFilesToTheCatalogueBits) {
    const std::filesystem::path dir = Sandbox().root() / "attributes";
    std::filesystem::create_directories(dir / "folder");
    std::filesystem::create_directories(dir / ".dotfolder");
    DesktopSandbox::Write(dir / "plain.txt", "x");
    DesktopSandbox::Write(dir / "readonly.txt", "x");
    chmod((dir / "readonly.txt").c_str(), 0444);
    DesktopSandbox::Write(dir / ".hidden", "x");
    DesktopSandbox::Write(dir / "日本語 名.txt", "x");
    // mkfifo fails when the name already exists, so this folder must be new in each run.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);

    struct Case {
        std::string name;
        std::uint32_t expected;
        bool refused;
    };
    // AttrReadOnly is the only set bit that is still accepted. The bits add up: a folder whose
    // name starts with a dot has both AttrDirectory and AttrHidden.
    const Case cases[] = {
        {"plain.txt", 0, false},         {"readonly.txt", AttrReadOnly, false},
        {"日本語 名.txt", 0, false},     {".hidden", AttrHidden, true},
        {"folder", AttrDirectory, true}, {".dotfolder", AttrDirectory | AttrHidden, true},
        {"fifo", AttrSystem, true},      {"missing.txt", InvalidAttributes, true},
    };
    for (const Case& c : cases) {
        const std::uint32_t attributes = FileAttributes((dir / c.name).string());
        EXPECT_EQ(attributes, c.expected) << c.name;
        EXPECT_EQ(IsRefused(attributes), c.refused) << c.name;
    }
    EXPECT_EQ(FileAttributes(""), InvalidAttributes);
}

TEST(OpenFile, textFile_startsTheDefaultApplicationWithItsPath) {
    const std::string document = MakeDocument("報告 書 1.txt");
    Sandbox().ForgetRecord("gio-recorder");

    EXPECT_EQ(OpenFile(document), Result::Ok);

    EXPECT_EQ(Sandbox().WaitForRecord("gio-recorder"), Args{document});
}

TEST(OpenFile, failsWithoutFileAssociationOrStart) {
    // The length is needed because the content begins with a NUL; built from the literal alone,
    // the string would be empty.
    const std::string blob = MakeDocument("data.blob", std::string("\x00\x01\x02\xff\xfe", 5));
    const std::string csource = MakeDocument("main.c", "int main(void) { return 0; }\n");
    // Confirms the premise of the next check: the file has only the generic type, for which no
    // application is expected.
    EXPECT_EQ(ContentType(blob), "application/octet-stream");

    // Each failure says why: the file, its type, GIO's own message.
    const Outcome none = OpenFile(blob);
    EXPECT_EQ(none, Result::NoAssociation);
    EXPECT_NE(none.why.find("application/octet-stream"), std::string::npos) << none.why;
    EXPECT_NE(none.why.find(blob), std::string::npos) << none.why;
    const std::string gone = Sandbox().path("nowhere/gone.txt");
    const Outcome missing = OpenFile(gone);
    EXPECT_EQ(missing, Result::NoFile);
    EXPECT_NE(missing.why.find(gone), std::string::npos) << missing.why;
    EXPECT_EQ(OpenFile(""), Result::NoFile);
    // The default application for C sources cannot be started.
    const Outcome failed = OpenFile(csource);
    EXPECT_EQ(failed, Result::Failed);
    EXPECT_NE(failed.why.find("cannot start"), std::string::npos) << failed.why;
    // The message without path and reason is 15 characters long, so more than 25 are required
    // here.
    EXPECT_GT(failed.why.size(), std::string("cannot start : ").size() + 10) << failed.why;
}

// Blanks in the folder and file name show up any splitting: cut at blanks, this document's path
// would arrive as at least five arguments instead of one.
TEST(StartProgram, passesTheDocumentAsExactlyOneArgument) {
    const std::filesystem::path toolDir = Sandbox().root() / "tools 道具";
    std::filesystem::create_directories(toolDir);
    Sandbox().WriteRecorder(toolDir / "my tool", "my-tool");
    const std::string tool = (toolDir / "my tool").string();
    const std::string document = MakeDocument("メモ  two  blanks.txt");

    Sandbox().ForgetRecord("my-tool");
    EXPECT_EQ(StartProgram(Cp932(tool), document), Result::Ok);
    EXPECT_EQ(Sandbox().WaitForRecord("my-tool"), Args{document});

    // A tool is started without any argument.
    Sandbox().ForgetRecord("my-tool");
    EXPECT_EQ(StartProgram(Cp932(tool)), Result::Ok);
    EXPECT_EQ(Sandbox().WaitForRecord("my-tool"), Args{});
}

TEST(StartProgram, bareNameIsLookedUpOnPath) {
    const std::string document = MakeDocument("on path.txt");
    Sandbox().ForgetRecord("path-recorder");

    EXPECT_EQ(StartProgram("path-recorder", document), Result::Ok);

    EXPECT_EQ(Sandbox().WaitForRecord("path-recorder"), Args{document});
}

TEST(StartProgram, notepadWithoutSuchProgram_usesTheTextDefault) {
    const std::string document = MakeDocument("no editor.dat", std::string("\x00\x01", 2));
    for (const char* setting : {"notepad.exe", "NOTEPAD.EXE"}) {
        Sandbox().ForgetRecord("gio-recorder");
        // Checked apart from the launch, so a failure shows whether the choice of target or the
        // start went wrong. The two spellings show that case does not matter.
        EXPECT_EQ(ResolveProgram(setting).kind, ProgramTarget::Kind::TextEditor);

        EXPECT_EQ(StartProgram(setting, document), Result::Ok) << setting;

        // The file goes to the text editor whatever its own type is.
        EXPECT_EQ(Sandbox().WaitForRecord("gio-recorder"), Args{document}) << setting;
    }
}

// No document is passed here, yet the recorder must receive one argument: the program setting
// itself, handled as a file to open.
TEST(StartProgram, documentAsTool_opensByItsAssociation) {
    const std::string document = MakeDocument("template.txt");
    Sandbox().ForgetRecord("gio-recorder");

    EXPECT_EQ(StartProgram(Cp932(document)), Result::Ok);

    EXPECT_EQ(Sandbox().WaitForRecord("gio-recorder"), Args{document});
}

TEST(StartProgram, failures) {
    const std::string blob = MakeDocument("tool.blob", std::string("\x00\x01\x02", 3));
    struct Case {
        std::string program;
        Result expected;
    };
    // Three stages of failure: nothing found under the name, a file found that is no program and
    // has no association, and a program found that does not start. Each must also give a reason.
    const Case cases[] = {
        {"", Result::NoFile},
        {"no-such-program-mildas", Result::NoFile},
        {Sandbox().path("bin/deleted-tool"), Result::NoFile},
        {blob, Result::NoAssociation},
        {Sandbox().path("bin/broken"), Result::Failed},
    };
    for (const Case& c : cases) {
        const Outcome outcome = StartProgram(Cp932(c.program), "arg");
        EXPECT_EQ(outcome, c.expected) << c.program;
        EXPECT_FALSE(outcome.why.empty()) << c.program;
    }
}
