#include "platform/profile.h"
#include "support/FailingSysCalls.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using mildas::ParseProfileInteger;
using mildas::Profile;

TEST(Profile, integers_decimalHexOrNothing) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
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
    const Profile p = Profile::Parse("; comment\r\n[Other]\r\nTop=1\r\n[mildas]\r\n"
                                     " Top = 20 \r\nName=\"quoted\"\nWidth=abc\r\n");
    EXPECT_EQ(p.ReadInteger("MILDAS", "top", -1), 20);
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
    for (int n = 1; n <= 4; ++n) {
        mildas::test::FailingSysCalls sys(mildas::test::FailingSysCalls::Mode::Once, n, ENOSPC);
        EXPECT_FALSE(p.Save(path, sys)) << n;
        EXPECT_EQ(mildas::test::ReadBytes(path), before) << n;
    }
    ASSERT_TRUE(p.Save(path));
    EXPECT_EQ(Profile::Load(path).ReadInteger("MILDAS", "Top", 0), 2);
}

TEST(Profile, deleteKey_removesTheKeyOfThatSectionOnly) {
    Profile p = Profile::Parse("[A]\r\nK=1\r\nL=2\r\n[B]\r\nK=3\r\n[a]\r\nk=4\r\n");
    EXPECT_TRUE(p.DeleteKey("A", "K"));
    EXPECT_EQ(p.Serialize(), "[A]\r\nL=2\r\n[B]\r\nK=3\r\n[a]\r\n");
    EXPECT_FALSE(p.Find("A", "K"));
    EXPECT_FALSE(p.DeleteKey("A", "K"));
    EXPECT_FALSE(p.DeleteKey("C", "L"));
    EXPECT_EQ(p.ReadInteger("B", "K", 0), 3);
}
