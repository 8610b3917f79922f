/*
 * Parses or loads settings text, changes keys in memory and compares the result with the text
 * expected, mostly byte for byte, so a change to lines nobody asked for fails too. The first tests
 * and the last stay in memory, while those about saving work in a temporary folder and read the
 * file back. A Profile remembers how its load went, and Save depends on that: after an incomplete
 * load it refuses, because writing would drop what was not read.
 */
#include "platform/profile.h"
#include "support/FailingSysCalls.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using mildas::ParseProfileInteger;
using mildas::Profile;

TEST(Profile, integers_decimalHexOrNothing) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Hex is taken as a 32-bit pattern, so $FFFFFFFF is -1, while the ninth digit of $1FFFFFFFF
    // leaves nothing. Decimals must fit an int: 2147483648 is one above the maximum, -2147483648
    // exactly the minimum. Blanks around a number are skipped, but a letter after the digits
    // refuses the whole text, so "12ab" does not yield 12.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {" 12 ", 12},
        {"$FF", 255},
        {"$ff", 255},
        {"0x1A", 26},
        {"0X10", 16},
        {"0x0", 0},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12ab", std::nullopt},
        {"$FFFFFFFF", -1},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"$1FFFFFFFF", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseProfileInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(Profile, read_findsKeysCaseInsensitivelyWithinTheirSection) {
    // [Other] comes first with a Top of its own: a lookup that ignored sections would return 1
    // instead of 20. The Name line ends in a bare \n among \r\n lines.
    const Profile p = Profile::Parse("; comment\r\n[Other]\r\nTop=1\r\n[mildas]\r\n"
                                     " Top = 20 \r\nName=\"quoted\"\nWidth=abc\r\n");
    EXPECT_EQ(p.ReadInteger("MILDAS", "top", -1), 20);
    // A value that is no integer gives the caller's default, just as a missing key does.
    EXPECT_EQ(p.ReadInteger("MILDAS", "Width", 5), 5);
    EXPECT_EQ(p.ReadInteger("MILDAS", "Missing", 9), 9);
    EXPECT_EQ(p.ReadString("MILDAS", "Name", ""), "quoted");
    EXPECT_EQ(p.ReadInteger("Other", "Top", -1), 1);
}

TEST(Profile, read_valueIsCutAt1023Bytes) {
    const Profile p = Profile::Parse("[S]\r\nK=" + std::string(2000, 'v') + "\r\n");
    EXPECT_EQ(p.ReadString("S", "K", "").size(), Profile::MaxValueBytes);
}

TEST(Profile, write_keepsForeignLinesAndAppendsNewKeysInOrder) {
    Profile p =
        Profile::Parse("; mine\r\n[MILDAS]\r\nTop=1\r\nUnknown=x\r\n\r\n[Other]\r\nA=b\r\n");
    // An existing key is rewritten in its line. Left and Width are new and go after Unknown=x,
    // before the blank line that closes the section; the section New is added at the end of the
    // text.
    p.WriteInteger("MILDAS", "Top", 5);
    p.WriteString("MILDAS", "Left", "7");
    p.WriteString("MILDAS", "Width", "8");
    p.WriteString("New", "K", "v");
    EXPECT_EQ(p.Serialize(), "; mine\r\n[MILDAS]\r\nTop=5\r\nUnknown=x\r\nLeft=7\r\nWidth=8\r\n\r\n"
                             "[Other]\r\nA=b\r\n[New]\r\nK=v\r\n");
}

TEST(Profile, failedSave_leavesThePreviousFileByteIdentical) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("MILDAS.INI");
    const std::string before = "[MILDAS]\r\nTop=1\r\n";
    mildas::test::WriteBytes(path, before);
    Profile p = Profile::Load(path);
    p.WriteInteger("MILDAS", "Top", 2);
    // n moves the single ENOSPC failure one system call further each round. The same Profile is
    // saved again each time, so a failed save must also keep the changed Top, which the save after
    // the loop writes.
    for (int n = 1; n <= 4; ++n) {
        mildas::test::FailingSysCalls sys(mildas::test::FailingSysCalls::Mode::Once, n, ENOSPC);
        EXPECT_FALSE(p.Save(path, sys)) << n;
        EXPECT_EQ(mildas::test::ReadBytes(path), before) << n;
    }
    ASSERT_TRUE(p.Save(path));
    EXPECT_EQ(Profile::Load(path).ReadInteger("MILDAS", "Top", 0), 2);
}

TEST(Profile, fileLongerThan16MiB_keepsEveryForeignLineAtSave) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("MILDAS.INI");
    // 17.8 MB of foreign lines, and a foreign section after the 16 MiB mark.
    std::string content = "[MILDAS]\r\nTop=1\r\n[Big]\r\n";
    // 66 bytes a line, about 270,000 lines. The loop passes 16 MiB (16,777,216 bytes) by about a
    // million bytes before [Other] is added.
    const std::string line = "Key=" + std::string(60, 'v') + "\r\n";
    while (content.size() < 17'825'000) {
        content += line;
    }
    content += "[Other]\r\nA=b\r\n";
    mildas::test::WriteBytes(path, content);

    Profile p = Profile::Load(path);
    EXPECT_TRUE(p.LoadStatus());
    p.WriteInteger("MILDAS", "Top", 2);
    ASSERT_TRUE(p.Save(path));
    std::string expected = content;
    // The new value is as long as the old one, so the size check below detects a lost tail by
    // itself.
    expected.replace(expected.find("Top=1"), 5, "Top=2");
    const std::string after = mildas::test::ReadBytes(path);
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected); // not printed: 17 MB
}

TEST(Profile, fileNotReadWhole_isLeftAsItIs) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("MILDAS.INI");
    const std::string content = "[MILDAS]\r\nTop=1\r\n[Other]\r\nA=b\r\n";
    mildas::test::WriteBytes(path, content);

    // Longer than what is read: the keys that were read still read.
    Profile cut = Profile::Load(path, 20);
    // The 20 bytes read are "[MILDAS]" and "Top=1" with their line ends (17 bytes) and "[Ot", so
    // Top is whole and the section after it is not.
    EXPECT_EQ(cut.ReadInteger("MILDAS", "Top", 0), 1);
    EXPECT_FALSE(cut.LoadStatus());
    cut.WriteInteger("MILDAS", "Top", 2);
    const mildas::files::Status saved = cut.Save(path);
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.Why().find(path), std::string::npos) << saved.Why();
    EXPECT_EQ(mildas::test::ReadBytes(path), content);

    // Not a regular file: not read (no blocking) and not replaced.
    const std::string fifo = dir.file("FIFO.INI");
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
    // rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Profile none = Profile::Load(fifo);
    EXPECT_FALSE(none.LoadStatus());
    EXPECT_FALSE(none.Save(fifo));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    // A missing file is no problem: it is created at the first save.
    Profile fresh = Profile::Load(dir.file("NEW.INI"));
    EXPECT_TRUE(fresh.LoadStatus());
    EXPECT_TRUE(fresh.Save(dir.file("NEW.INI")));
}

TEST(Profile, settingsFileThatIsALink_staysALink) {
    mildas::test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "dotfiles");
    const std::string target = dir.file("dotfiles/MILDAS.INI");
    mildas::test::WriteBytes(target, "[MILDAS]\r\nTop=1\r\n");
    const std::string path = dir.file("MILDAS.INI");
    std::filesystem::create_symlink(target, path);

    Profile p = Profile::Load(path);
    p.WriteInteger("MILDAS", "Top", 3);
    ASSERT_TRUE(p.Save(path));
    // symlink_status looks at the link itself, where status would follow it to the target. A
    // rename onto this path would leave a plain file here and the target still at Top=1.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
    EXPECT_EQ(mildas::test::ReadBytes(target), "[MILDAS]\r\nTop=3\r\n");
}

TEST(Profile, deleteKey_removesTheKeyOfThatSectionOnly) {
    // [A] and [a] count as one section in two places. K must go from both, or Find would turn up
    // k=4 once K=1 is gone. The emptied [a] keeps its header.
    Profile p = Profile::Parse("[A]\r\nK=1\r\nL=2\r\n[B]\r\nK=3\r\n[a]\r\nk=4\r\n");
    EXPECT_TRUE(p.DeleteKey("A", "K"));
    EXPECT_EQ(p.Serialize(), "[A]\r\nL=2\r\n[B]\r\nK=3\r\n[a]\r\n");
    EXPECT_FALSE(p.Find("A", "K"));
    EXPECT_FALSE(p.DeleteKey("A", "K"));
    EXPECT_FALSE(p.DeleteKey("C", "L"));
    EXPECT_EQ(p.ReadInteger("B", "K", 0), 3);
}
