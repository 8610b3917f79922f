// The window's settings value over the settings file: the keys written are
// the keys read, each into its own member; values that fail a key's rule
// give its default; lines that are not ours stay where they are.

#include "platform/profile.h"
#include "support/Cp932.h"
#include "ui/window/WindowSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::Cp;

namespace {

// One settings member reduced to text, so that members of different types can be listed, compared
// and written into a test file by the same loops. Keys makes these from a WindowSettings, and
// Differences compares two such lists by value.
struct Key {
    std::string name;
    bool integer = false;
    ValueRule rule = ValueRule::Any;
    std::optional<std::string> value; // as the file would hold it; nothing for an unset optional
    bool operator==(const Key&) const = default;
};

// Decimal text, the form in which the writer puts integers into the file: 0x0000FF becomes "255".
std::string Text(int v) {
    return std::to_string(v);
}
std::string Text(const std::string& v) {
    return v;
}
// Must stay below the two plain overloads: Text(*v) is looked up where the template is defined,
// and for int or std::string a later overload would not be found. An unset optional gives nullopt,
// which stays distinct from a member that holds an empty string.
template <class T> std::optional<std::string> Text(const std::optional<T>& v) {
    return v ? std::optional<std::string>(Text(*v)) : std::nullopt;
}

// Every key with what its member holds, in visiting order.
std::vector<Key> Keys(const WindowSettings& s) {
    std::vector<Key> keys;
    // The visitor hands over name, member and rule together, so the tests go through the same
    // table of keys for each check. Members outside that table, such as PathMaps, Ocr and the
    // [Options] values, do not appear here and are not compared by Differences.
    VisitSettingsKeys(s, [&](const std::string& name, const auto& member, ValueRule rule) {
        using T = std::decay_t<decltype(member)>;
        // An optional int counts as an integer key, since the rule test must feed it the same good
        // and bad numbers as a plain int.
        constexpr bool integer = std::is_same_v<T, int> || std::is_same_v<T, std::optional<int>>;
        keys.push_back({name, integer, rule, Text(member)});
    });
    return keys;
}

// The keys whose members differ between a and b.
std::vector<std::string> Differences(const WindowSettings& a, const WindowSettings& b) {
    // The two lists are paired by index, which works because the visitor goes through the keys in
    // the same order whatever the members hold. An unset optional still takes its place in the
    // list, with no value.
    const std::vector<Key> x = Keys(a);
    const std::vector<Key> y = Keys(b);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].value != y[i].value) {
            names.push_back(x[i].name);
        }
    }
    return names;
}

// Settings in which no member holds its default, each a different value.
WindowSettings Distinct() {
    WindowSettings s;
    int n = 0;
    // The member comes as a non-const reference, so assigning to it fills s directly. The running
    // number makes each value unique: the second key, FontName1, gets "v2" and the third,
    // FontSize1, gets 1003. The numbers are above 0 and the texts are short, so they also pass the
    // Positive and PathBytes rules when read back.
    VisitSettingsKeys(s, [&](const std::string&, auto& member, ValueRule) {
        using T = std::decay_t<decltype(member)>;
        ++n;
        // Has to be if constexpr: the lambda is instantiated for each member type, and assigning a
        // std::string to an int would not compile.
        if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::optional<int>>) {
            member = 1000 + n;
        } else {
            member = "v" + std::to_string(n);
        }
    });
    return s;
}

// The keys of [MILDAS] in file order.
std::vector<std::string> KeysInFile(const std::string& content) {
    std::vector<std::string> keys;
    bool inSection = false;
    std::size_t start = 0;
    while (start < content.size()) {
        // Counts on \r\n after each line, the last one included; the next start is two bytes past
        // the one found.
        const std::size_t end = content.find("\r\n", start);
        const std::string line = content.substr(start, end - start);
        start = end + 2;
        if (!line.empty() && line.front() == '[') {
            // Any other header ends the section, so a key of the same name elsewhere is not
            // listed. The header must match exactly, case included.
            inSection = line == "[MILDAS]";
        } else if (inSection && line.find('=') != std::string::npos) {
            keys.push_back(line.substr(0, line.find('=')));
        }
    }
    return keys;
}

// Reads settings from text in memory, so a test can state the file's content in place and needs no
// file on disk.
WindowSettings ReadText(const std::string& content) {
    return ReadWindowSettings(Profile::Parse(content));
}

} // namespace

TEST(WindowSettings, everyKeyWrittenInOrder_andReadBackIntoItsOwnMember) {
    std::vector<std::string> names;
    // Default settings are enough to get the names, as unset optionals are visited too.
    for (const Key& key : Keys(WindowSettings{})) {
        names.push_back(key.name);
    }
    // The file's order of keys.
    const std::vector<std::string> order{
        "CurrentPage",  "FontName1",    "FontSize1",    "DataFile",      "WindowWidth",
        "WindowHeight", "WindowTop",    "WindowLeft",   "CurrentDir",    "ViewMode",
        "Marker1",      "Marker2",      "Marker3",      "Marker4",       "Marker5",
        "Marker1Color", "Marker2Color", "Marker3Color", "Marker4Color",  "Marker5Color",
        "DocNameWidth", "ShowWidth",    "UpdateWidth",  "FileNameWidth", "Tool1",
        "Tool2",        "Tool3",        "Tool4",        "Tool5",         "ToolCaption1",
        "ToolCaption2", "ToolCaption3", "ToolCaption4", "ToolCaption5",  "DefaultEditor"};
    EXPECT_EQ(names, order);

    const WindowSettings distinct = Distinct();
    EXPECT_EQ(Differences(distinct, WindowSettings{}), order); // no member kept its default
    Profile written;
    WriteWindowSettings(written, distinct);
    // Distinct sets the optionals as well, so all the keys are expected here. With default
    // settings the unset ones would be left out of the file.
    EXPECT_EQ(KeysInFile(written.Serialize()), order);
    EXPECT_TRUE(Differences(ReadWindowSettings(written), distinct).empty());

    // Each key alone in a file changes its member and no other.
    for (const Key& key : Keys(distinct)) {
        // The value can be dereferenced because distinct leaves no optional unset. For FontSize1
        // the file is the section header and "FontSize1=1003".
        const WindowSettings read = ReadText("[MILDAS]\r\n" + key.name + "=" + *key.value + "\r\n");
        // Comparing with a list of exactly one name catches both a key that is ignored and a key
        // that reaches a second member, which the full round trip above could miss.
        EXPECT_EQ(Differences(read, WindowSettings{}), std::vector<std::string>{key.name});
    }
}

TEST(WindowSettings, missingFile_givesTheDefaults) {
    // Empty content stands for the missing file.
    const WindowSettings s = ReadText("");
    EXPECT_EQ(s.FontName, "System");
    EXPECT_EQ(s.FontSize, 11);
    EXPECT_EQ(s.WindowWidth, 640);
    EXPECT_EQ(s.WindowHeight, 480);
    // These four are optional and start unset; the file then gets no line for them.
    EXPECT_FALSE(s.WindowTop || s.WindowLeft || s.DataFile || s.CurrentDir);
    EXPECT_EQ(s.ViewMode, 1);
    EXPECT_EQ(s.MarkerNames[0], Cp("マーカー1"));
    EXPECT_EQ(s.MarkerNames[4], Cp("マーカー5"));
    // Written to the file in decimal: 0xFF0000 is Marker1Color=16711680 and 0x008000 is
    // Marker3Color=32768.
    EXPECT_EQ(s.MarkerColors,
              (std::array<int, 5>{0xFF0000, 0x0000FF, 0x008000, 0x00FFFF, 0xFFFF00}));
    // In the file these are DocNameWidth, ShowWidth, UpdateWidth and FileNameWidth, in that order.
    EXPECT_EQ(s.HeaderWidths, (std::array<int, 4>{290, 124, 124, 55}));
    EXPECT_EQ(s.ToolPaths, (std::array<std::string, 5>{}));
    // The array counts from 0 and the keys from 1, so index 2 is ToolCaption3.
    EXPECT_EQ(s.ToolCaptions[2], "Tool3");
    EXPECT_EQ(s.DefaultEditor, "notepad.exe");
    EXPECT_TRUE(s.PathMaps.Map.Rules().empty());
}

TEST(WindowSettings, valueFailingItsKeysRule_givesTheDefault) {
    // Which keys have a rule beyond their kind.
    std::vector<std::string> paths;
    std::vector<std::string> positive;
    // Sorts the keys by rule first, so that a rule added to or dropped from a key shows up here by
    // name.
    for (const Key& key : Keys(WindowSettings{})) {
        if (key.rule == ValueRule::PathBytes) {
            paths.push_back(key.name);
        } else if (key.rule == ValueRule::Positive) {
            positive.push_back(key.name);
        }
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"Tool1", "Tool2", "Tool3", "Tool4", "Tool5",
                                               "DefaultEditor"}));
    EXPECT_EQ(positive, std::vector<std::string>{"FontSize1"});

    for (const Key& key : Keys(WindowSettings{})) {
        std::vector<std::string> refused;
        std::vector<std::pair<std::string, std::string>> taken; // value written, value read
        if (key.integer) {
            // Empty text, no digits, a prefix without digits, trailing letters, a fraction, and
            // two numbers outside the int range; the last is one below the smallest int.
            refused = {"", "abc", "0x", "12ab", "1.5", "99999999999", "-2147483649"};
            // The smallest int itself is accepted, $ marks hexadecimal ($FF is 255), and blanks
            // around the number are dropped.
            taken = {{"-2147483648", "-2147483648"}, {"$FF", "255"}, {" 7 ", "7"}};
            if (key.rule == ValueRule::Positive) {
                refused.insert(refused.end(), {"0", "-3"});
                // Replaces the list instead of adding to it, because the smallest int is negative
                // and fails this rule.
                taken = {{"$FF", "255"}};
            }
        } else if (key.rule == ValueRule::PathBytes) {
            // The slash counts towards the length: 256 bytes are refused here, while the 255 in
            // the next list are taken. An empty path is a value of its own, so "DefaultEditor="
            // reads as empty and not as notepad.exe.
            refused = {"/" + std::string(255, 'p')};
            taken = {{"/" + std::string(254, 'p'), "/" + std::string(254, 'p')}, {"", ""}};
        } else {
            // Any text, cut to what a profile read gives.
            taken = {{std::string(300, 't'), std::string(300, 't')},
                     {std::string(1100, 't'), std::string(1023, 't')},
                     {"\"quoted\"", "quoted"}};
        }
        // For plain text keys the list is empty and nothing is checked here, as no text is
        // refused.
        for (const std::string& value : refused) {
            const WindowSettings read = ReadText("[MILDAS]\r\n" + key.name + "=" + value + "\r\n");
            // Compares the whole table, so a refused value must also leave the other keys at their
            // defaults.
            EXPECT_TRUE(Differences(read, WindowSettings{}).empty()) << key.name << "=" << value;
        }
        for (const auto& [value, expected] : taken) {
            const WindowSettings read = ReadText("[MILDAS]\r\n" + key.name + "=" + value + "\r\n");
            for (const Key& got : Keys(read)) {
                if (got.name == key.name) {
                    EXPECT_EQ(got.value, expected) << key.name << "=" << value;
                }
            }
        }
    }
}

TEST(WindowSettings, write_replacesKnownKeysInPlace_keepsEveryOtherLine) {
    // Holds the cases a write could damage: Marker1 in another section, an unknown key, a comment,
    // a known key in other case with blanks around the equals sign, a blank line ending the
    // section, and a path map line without its separator.
    const std::string before = "; mine\r\n"
                               "[Other]\r\n"
                               "Marker1=other section\r\n"
                               "[MILDAS]\r\n"
                               "Unknown=yes\r\n"
                               "viewmode = 0\r\n"
                               "Marker1=" +
                               Cp("重要") +
                               "\r\n"
                               "; note\r\n"
                               "Later=1\r\n"
                               "\r\n"
                               "[PathMap]\r\n"
                               "Map1=C:\\Users|/home/u\r\n"
                               "Map2=broken\r\n"
                               "[Last]\r\n"
                               "x=y\r\n";
    Profile profile = Profile::Parse(before);
    const WindowSettings read = ReadWindowSettings(profile);
    // The default is 1, so a 0 shows that "viewmode = 0" was matched despite its case and blanks.
    EXPECT_EQ(read.ViewMode, 0);
    EXPECT_EQ(read.MarkerNames[0], Cp("重要"));
    // ASSERT, because the next line indexes the first rule and must not run on an empty list.
    ASSERT_EQ(read.PathMaps.Map.Rules().size(), 1u);
    EXPECT_EQ(read.PathMaps.Map.Rules()[0], (PathRule{"C:\\Users", "/home/u"}));
    // A line that gives no rule is remembered by its key, and the write below leaves it in the
    // file as it was.
    EXPECT_EQ(read.PathMaps.UnreadableKeys, std::vector<std::string>{"Map2"});

    // Writes into the profile that was parsed, which is what keeps the foreign lines. Keys already
    // present are rewritten where they stand, with "viewmode = 0" becoming "ViewMode=0". The
    // absent ones follow the section's last filled line, Later=1, in visiting order and ahead of
    // the blank line. Sections that did not exist go to the end.
    WriteWindowSettings(profile, read);
    // Unset optional keys (the places of this computer) are not written.
    const std::string after = "; mine\r\n"
                              "[Other]\r\n"
                              "Marker1=other section\r\n"
                              "[MILDAS]\r\n"
                              "Unknown=yes\r\n"
                              "ViewMode=0\r\n"
                              "Marker1=" +
                              Cp("重要") +
                              "\r\n"
                              "; note\r\n"
                              "Later=1\r\n"
                              "CurrentPage=0\r\n"
                              "FontName1=System\r\n"
                              "FontSize1=11\r\n"
                              "WindowWidth=640\r\n"
                              "WindowHeight=480\r\n"
                              "Marker2=" +
                              Cp("マーカー2") + "\r\nMarker3=" + Cp("マーカー3") +
                              "\r\nMarker4=" + Cp("マーカー4") + "\r\nMarker5=" + Cp("マーカー5") +
                              "\r\n"
                              "Marker1Color=16711680\r\n"
                              "Marker2Color=255\r\n"
                              "Marker3Color=32768\r\n"
                              "Marker4Color=65535\r\n"
                              "Marker5Color=16776960\r\n"
                              "DocNameWidth=290\r\n"
                              "ShowWidth=124\r\n"
                              "UpdateWidth=124\r\n"
                              "FileNameWidth=55\r\n"
                              "Tool1=\r\nTool2=\r\nTool3=\r\nTool4=\r\nTool5=\r\n"
                              "ToolCaption1=Tool1\r\nToolCaption2=Tool2\r\nToolCaption3=Tool3\r\n"
                              "ToolCaption4=Tool4\r\nToolCaption5=Tool5\r\n"
                              "DefaultEditor=notepad.exe\r\n"
                              "\r\n"
                              "[PathMap]\r\n"
                              "Map1=C:\\Users|/home/u\r\n"
                              "Map2=broken\r\n"
                              "[Last]\r\n"
                              "x=y\r\n"
                              "[Background]\r\n"
                              "Ocr=1\r\n"
                              "[Options]\r\n"
                              "ResultsPane=0\r\n"
                              "ResultsPaneHeight=180\r\n"
                              "SearchAllFolders=0\r\n"
                              "NewDocsFindBody=0\r\n";
    // Compares the full text, so a moved, lost or doubled line fails as well as a wrong value.
    EXPECT_EQ(profile.Serialize(), after);
}

// The settings [MILDAS] never had live in [Options]: the same keys in
// [MILDAS] mean nothing, a value that fails its rule gives the default.
TEST(WindowSettings, options_ownSection_roundTrip_defaults) {
    const WindowSettings defaults = ReadText("");
    EXPECT_FALSE(defaults.ResultsPaneVisible);
    EXPECT_EQ(defaults.ResultsPaneHeight, 180);
    EXPECT_FALSE(defaults.SearchAllFolders);
    EXPECT_FALSE(defaults.NewDocsFindBody);

    // All four differ from their defaults, so a value lost on the way would show after reading
    // back.
    WindowSettings s;
    s.ResultsPaneVisible = true;
    s.ResultsPaneHeight = 333;
    s.SearchAllFolders = true;
    s.NewDocsFindBody = true;
    Profile written;
    WriteWindowSettings(written, s);
    Profile plain;
    WriteWindowSettings(plain, WindowSettings{});
    // [MILDAS] as it always was.
    EXPECT_EQ(KeysInFile(written.Serialize()), KeysInFile(plain.Serialize()));
    // Reads from the same profile that was written, without going through text.
    const WindowSettings back = ReadWindowSettings(written);
    EXPECT_TRUE(back.ResultsPaneVisible);
    EXPECT_EQ(back.ResultsPaneHeight, 333);
    EXPECT_TRUE(back.SearchAllFolders);
    EXPECT_TRUE(back.NewDocsFindBody);

    const WindowSettings misplaced =
        ReadText("[MILDAS]\r\nResultsPane=1\r\nSearchAllFolders=1\r\nNewDocsFindBody=1\r\n");
    EXPECT_FALSE(misplaced.ResultsPaneVisible || misplaced.SearchAllFolders ||
                 misplaced.NewDocsFindBody);
    // A height of 0 and a switch that is not a number both fall back to the default.
    const WindowSettings bad = ReadText("[Options]\r\nResultsPaneHeight=0\r\nResultsPane=x\r\n"
                                        "SearchAllFolders=2\r\n");
    EXPECT_EQ(bad.ResultsPaneHeight, 180);
    EXPECT_FALSE(bad.ResultsPaneVisible);
    EXPECT_TRUE(bad.SearchAllFolders); // any integer other than 0
}

// The background work's OCR option in a section of its own: on unless 0.
TEST(WindowSettings, ocrOption_readAndWrittenInItsOwnSection) {
    EXPECT_TRUE(ReadText("").Ocr);
    EXPECT_TRUE(ReadText("[Background]\r\nOcr=1\r\n").Ocr);
    EXPECT_FALSE(ReadText("[Background]\r\nOcr=0\r\n").Ocr);
    EXPECT_TRUE(ReadText("[MILDAS]\r\nOcr=0\r\n").Ocr); // not its section

    // Starts from a file that already says 1, so the write has to replace the line and not merely
    // add one.
    Profile profile = Profile::Parse("[Background]\r\nOcr=1\r\n");
    WindowSettings s = ReadWindowSettings(profile);
    s.Ocr = false;
    WriteWindowSettings(profile, s);
    // Looks at the stored text as well, since the read below would also give false for other
    // spellings of zero.
    EXPECT_EQ(profile.Find("Background", "Ocr"), std::optional<std::string>("0"));
    EXPECT_FALSE(ReadWindowSettings(profile).Ocr);
}
