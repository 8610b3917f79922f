#include "platform/pathmap.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using mildas::PathMap;
using mildas::PathRule;
using mildas::Profile;

namespace {

// Test texts are written in UTF-8 and used as the catalogue holds them.
using mildas::test::Cp;

PathMap SampleMap() {
    return PathMap({
        {Cp(R"(C:\Users\)"), "/home/"},
        {Cp(R"(C:\Users\太郎\)"), "/home/taro/"},
        {Cp(R"(D:\)"), "/media/taro/DATA"},
        {Cp(R"(\\server\共有\)"), "/mnt/kyouyu/"},
        {Cp(R"(E:\表\)"), "/mnt/e-hyou/"},
        {Cp("F:/ソ"), "/mnt/so"},
        {Cp(R"(J:\表)"), "/mnt/j"},
    });
}

} // namespace

TEST(PathMap, map_tableOfStoredPaths) {
    struct Case {
        const char* stored; // UTF-8 of the stored text
        std::optional<std::string> native;
    };
    const Case cases[] = {
        // The longest prefix wins over a shorter one.
        {R"(C:\Users\太郎\文書\見積書.doc)", "/home/taro/文書/見積書.doc"},
        {R"(C:\Users\花子\b.txt)", "/home/花子/b.txt"},
        // Letters without case, "/" as "\".
        {R"(c:\USERS\太郎\a.txt)", "/home/taro/a.txt"},
        {"C:/Users/太郎/a.txt", "/home/taro/a.txt"},
        // A prefix ends at a separator: 太郎 is not the start of 太郎二.
        {R"(C:\Users\太郎二\x)", "/home/太郎二/x"},
        // Blanks in names, a local folder without its final "/".
        {R"(d:\x y\報告 書.txt)", "/media/taro/DATA/x y/報告 書.txt"},
        {R"(D:\)", "/media/taro/DATA"},
        // UNC, the server name without case, or written with "/".
        {R"(\\SERVER\共有\議事録.txt)", "/mnt/kyouyu/議事録.txt"},
        {"//server/共有/議事録.txt", "/mnt/kyouyu/議事録.txt"},
        // 表 and ソ end in the byte 0x5C, which is no separator.
        {R"(E:\表\ソフト\表.txt)", "/mnt/e-hyou/ソフト/表.txt"},
        {R"(F:\ソ\a)", "/mnt/so/a"},
        {R"(F:\ソフト\a)", std::nullopt},
        {R"(J:\表示\a)", std::nullopt},
        {R"(J:\表\a)", "/mnt/j/a"},
        // Windows paths without a rule have no local path.
        {R"(G:\x.txt)", std::nullopt},
        {R"(\\other\共有\x.txt)", std::nullopt},
        // Paths of this computer are used as they are.
        {"/home/taro/表 ソ.txt", "/home/taro/表 ソ.txt"},
        {R"(relative\表.txt)", R"(relative\表.txt)"},
    };
    const PathMap map = SampleMap();
    for (const Case& c : cases) {
        EXPECT_EQ(map.Map(Cp(c.stored)), c.native) << c.stored;
    }
    EXPECT_EQ(PathMap().Map(Cp("/home/表.txt")), "/home/表.txt");
}

TEST(PathMap, ruleFor_equalPrefixesGoToTheFirstRule) {
    const PathMap map({{Cp(R"(D:\)"), "/a"}, {Cp("d:/"), "/b"}, {Cp(R"(D:\x)"), "/c"}});
    EXPECT_EQ(map.RuleFor(Cp(R"(D:\y)")), 0u);
    EXPECT_EQ(map.RuleFor(Cp(R"(D:\x\y)")), 2u);
    EXPECT_EQ(map.RuleFor(Cp(R"(E:\x)")), std::nullopt);
}

TEST(PathMap, storedNameStart_stepsOverTrailBytes) {
    EXPECT_EQ(mildas::StoredNameStart(Cp(R"(C:\表)")), 3u);
    EXPECT_EQ(mildas::StoredNameStart(Cp(R"(C:\ソフト\a.txt)")), 10u);
    EXPECT_EQ(mildas::StoredNameStart(Cp("/home/a")), 6u);
    EXPECT_EQ(mildas::StoredNameStart(Cp("C:a")), 2u);
    EXPECT_EQ(mildas::StoredNameStart(Cp("a:b")), 2u);
    EXPECT_EQ(mildas::StoredNameStart(Cp("ab:c")), 0u);
}

TEST(PathMap, storedPathFor_throughTheRuleThatMapsBack) {
    const PathMap map = SampleMap();
    struct Case {
        const char* native;
        std::optional<std::string> stored; // UTF-8 of the stored text
    };
    const Case cases[] = {
        {"/home/taro/文書/新 規.doc", R"(C:\Users\太郎\文書\新 規.doc)"},
        {"/home/hanako/x", R"(C:\Users\hanako\x)"},
        {"/mnt/kyouyu/議事録/a.txt", R"(\\server\共有\議事録\a.txt)"},
        {"/media/taro/DATA/y", R"(D:\y)"},
        // Not under a local folder (DATAX is not DATA): the path itself.
        {"/media/taro/DATAX/y", "/media/taro/DATAX/y"},
        {"/tmp/表.txt", "/tmp/表.txt"},
        // A name with "\" cannot go through a rule without naming another file.
        {R"(/home/taro/a\b)", R"(/home/taro/a\b)"},
        // Characters code page 932 cannot hold.
        {"/tmp/\xF0\x9F\x98\x80.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto expected =
            c.stored ? std::optional<std::string>(Cp(*c.stored)) : std::optional<std::string>();
        EXPECT_EQ(map.StoredPathFor(c.native), expected) << c.native;
    }
    // 255 bytes fit a record, 256 do not.
    const std::string base = "/tmp/";
    EXPECT_TRUE(PathMap().StoredPathFor(base + std::string(250, 'a')));
    EXPECT_FALSE(PathMap().StoredPathFor(base + std::string(251, 'a')));
}

TEST(PathMap, checkRule_refusesWhatTheSettingsCannotKeep) {
    using mildas::RuleProblem;
    struct Case {
        PathRule rule;
        RuleProblem problem;
    };
    const Case cases[] = {
        {{Cp(R"(C:\)"), "/home/taro"}, RuleProblem::None},
        {{"", "/home"}, RuleProblem::EmptyStored},
        {{Cp(R"(C:\a|b)"), "/home"}, RuleProblem::StoredHasBar},
        // ポ ends in the byte 0x7C, which is no "|".
        {{Cp(R"(C:\ポスト\)"), "/home"}, RuleProblem::None},
        {{std::string(256, 'a'), "/home"}, RuleProblem::StoredTooLong},
        {{Cp(R"(C:\)"), ""}, RuleProblem::EmptyLocal},
        {{Cp(R"(C:\)"), "home"}, RuleProblem::LocalNotAbsolute},
        {{Cp(R"(C:\)"), "/home/\xF0\x9F\x98\x80"}, RuleProblem::LocalNotCp932},
        {{Cp(R"(C:\)"), "/home/a\nb"}, RuleProblem::LineBreak},
        {{Cp(R"(C:\)"), "/" + std::string(1020, 'a')}, RuleProblem::TooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mildas::CheckRule(c.rule), c.problem) << c.rule.Stored << '|' << c.rule.Local;
    }
}

// The lines of a settings text from "[MILDAS]" to the next section.
static std::string MildasSection(const std::string& text) {
    const std::size_t start = text.find("[MILDAS]");
    const std::size_t end = text.find("\r\n[", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

TEST(PathMap, settings_rulesBesideUntouchedMildasKeys) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("MILDAS.INI");
    const std::string before =
        "[MILDAS]\r\nCurrentPage=0\r\nDataFile=" + Cp(R"(C:\表\MILDAS.DAT)") +
        "\r\n Odd Line \r\n" + "DefaultEditor=notepad.exe\r\n";
    mildas::test::WriteBytes(path, before);

    const std::vector<PathRule> rules = {
        {Cp(R"(C:\Users\太郎\)"), "/home/taro/"},
        {Cp(R"(\\server\ポスト\)"), "/mnt/post box "},
        {Cp(R"(D:\)"), "/media/taro/DATA"},
    };
    Profile p = Profile::Load(path);
    ASSERT_TRUE(mildas::WritePathMap(p, rules));
    ASSERT_TRUE(p.Save(path));
    const std::string written = mildas::test::ReadBytes(path);
    EXPECT_EQ(written.substr(0, before.size()), before);
    EXPECT_EQ(written.substr(before.size()),
              "[PathMap]\r\nMap1=" + Cp(R"(C:\Users\太郎\|/home/taro/)") + "\r\nMap2=\"" +
                  Cp(R"(\\server\ポスト\|/mnt/post box )") +
                  "\"\r\nMap3=" + Cp(R"(D:\|/media/taro/DATA)") + "\r\n");
    EXPECT_EQ(mildas::ReadPathMap(Profile::Load(path)).Map.Rules(), rules);

    // Fewer rules: the keys left over go, [MILDAS] still as it was.
    Profile q = Profile::Load(path);
    ASSERT_TRUE(mildas::WritePathMap(q, {rules[2]}));
    EXPECT_EQ(MildasSection(q.Serialize()), MildasSection(before));
    EXPECT_EQ(mildas::ReadPathMap(q).Map.Rules(), std::vector<PathRule>{rules[2]});
    EXPECT_FALSE(q.Find("PathMap", "Map2"));
    ASSERT_TRUE(mildas::WritePathMap(q, {}));
    EXPECT_EQ(q.Serialize(), before + "[PathMap]\r\n");
}

TEST(PathMap, settings_unreadableRuleIsKeptInItsPlace) {
    const std::string mildas = "[MILDAS]\r\nViewMode=1\r\n";
    const std::string broken = "Map2=" + Cp(R"(C:\no bar here)");
    Profile p = Profile::Parse(mildas + "[PathMap]\r\nMap1=" + Cp(R"(C:\|/c)") + "\r\n" + broken +
                               "\r\nMap3=\xFF\xFF|/x\r\nMap4=" + Cp(R"(D:\|relative)") +
                               "\r\nMap5=E:\\|/\x81\r\n" + "Map6=" + Cp(R"(F:\|/f)") + "\r\n");
    const mildas::PathMapSettings read = mildas::ReadPathMap(p);
    EXPECT_EQ(read.Map.Rules(),
              (std::vector<PathRule>{{Cp(R"(C:\)"), "/c"}, {Cp(R"(F:\)"), "/f"}}));
    EXPECT_EQ(read.UnreadableKeys, (std::vector<std::string>{"Map2", "Map3", "Map4", "Map5"}));
    EXPECT_EQ(read.Capacity(), 16u);

    // Rules go round the unreadable keys, which stay byte for byte.
    ASSERT_TRUE(mildas::WritePathMap(
        p, {{Cp(R"(G:\)"), "/g"}, {Cp(R"(H:\)"), "/h"}, {Cp(R"(I:\)"), "/i"}}));
    EXPECT_EQ(p.Serialize(), mildas + "[PathMap]\r\nMap1=" + Cp(R"(G:\|/g)") + "\r\n" + broken +
                                 "\r\nMap3=\xFF\xFF|/x\r\nMap4=" + Cp(R"(D:\|relative)") +
                                 "\r\nMap5=E:\\|/\x81\r\nMap6=" + Cp(R"(H:\|/h)") +
                                 "\r\nMap7=" + Cp(R"(I:\|/i)") + "\r\n");

    // A rule that cannot be kept, or one rule too many, changes nothing.
    const std::string kept = p.Serialize();
    EXPECT_FALSE(mildas::WritePathMap(p, {{Cp(R"(a|b)"), "/x"}}));
    EXPECT_FALSE(mildas::WritePathMap(p, std::vector<PathRule>(17, PathRule{Cp(R"(K:\)"), "/k"})));
    EXPECT_EQ(p.Serialize(), kept);
    EXPECT_TRUE(mildas::WritePathMap(p, std::vector<PathRule>(16, PathRule{Cp(R"(K:\)"), "/k"})));
}
