/*
 * Tests the in-memory catalogue: moving an entry to the top of its folder, the text line of an
 * entry, folder names and the document count. The move tests number the entries by their starting
 * place and read the order back from the names, so a wrong move shows as a wrong list. The name
 * tests use two-byte characters, because the limits count bytes while a cut must fall between
 * characters.
 */
#include "CatalogueFixture.h"
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

using namespace mildas;

namespace {

// The record numbers of a folder's entries from the top down.
std::vector<int> Order(const Folder& f) {
    std::vector<int> out;
    for (const Entry& e : f.Entries) {
        // The names are of the form "doc 3": substr(4) drops "doc " and stoi reads the 3. A name
        // with no number there makes stoi throw, which fails the test.
        out.push_back(std::stoi(e.Doc.DocName.str().substr(4)));
    }
    return out;
}

} // namespace

TEST(PushUp, movesEntryToTopAndClearsSelection) {
    Catalogue c = test::MakeCatalogue({"f"}, {5});
    Folder& f = c.Folders[0];
    // Read before the call, because index 3 holds another entry after the move.
    const std::int16_t before = f.Entries[3].Doc.ShowTimes;
    // Entry 3 goes to the front, 0 to 2 slide down one place and 4 stays put. The result is the
    // selection to show next, and -1 means none.
    EXPECT_EQ(PushUp(f, 3, 47000.75), -1);
    EXPECT_EQ(Order(f), (std::vector<int>{3, 0, 1, 2, 4}));
    EXPECT_EQ(f.Entries[0].Doc.ShowTimes, before + 1);
    EXPECT_DOUBLE_EQ(f.Entries[0].Doc.ShowDate, 47000.75);
    // The display line is kept as it was built.
    EXPECT_EQ(f.Entries[0].Line(), MakeDisplayLine(test::MakeDoc(3)));
}

TEST(PushUp, topEntryKeepsPlaceAndSelection_negativeIndexDoesNothing) {
    Catalogue c = test::MakeCatalogue({"f"}, {3});
    Folder& f = c.Folders[0];
    EXPECT_EQ(PushUp(f, 0, 47000.0), 0);
    EXPECT_EQ(Order(f), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.Entries[0].Doc.ShowTimes, 2);
    EXPECT_DOUBLE_EQ(f.Entries[0].Doc.ShowDate, 47000.0);

    // A refused index returns -1 just as a real move does, so only a byte comparison with this
    // copy shows that nothing changed. Index 3 is one past the last of three entries.
    const Catalogue before = c;
    EXPECT_EQ(PushUp(f, -1, 48000.0), -1);
    EXPECT_EQ(PushUp(f, 3, 48000.0), -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            std::memcmp(&f.Entries[i].Doc, &before.Folders[0].Entries[i].Doc, sizeof(TDocInfo)), 0);
    }
}

TEST(DisplayLine, padsNameTo32BytesAndNeverCutsIt) {
    TDocInfo doc = test::MakeDoc(1, "abc");
    doc.ShowDate = datetime::Encode({2026, 12, 20, 9, 5, 0});
    doc.UpdateDate = datetime::Encode({1999, 1, 2, 23, 59, 0});
    EXPECT_EQ(MakeDisplayLine(doc), std::string("abc") + std::string(29, ' ') +
                                        "26/12/20 09:05  99/01/02 23:59  " + doc.PathName.str());
    // Forty bytes overrun the 32-byte column, so the date follows with no space between and ends
    // at 40 + 14 = 54.
    const std::string forty(40, 'N');
    doc.DocName.assign(forty);
    EXPECT_EQ(MakeDisplayLine(doc).substr(0, 54), forty + "26/12/20 09:05");
}

TEST(Folder, nameIsCutToTwentyBytesOnACharacterBoundary) {
    EXPECT_LE(Folder(std::string(25, 'x')).Name.size(), MaxFolderNameBytes);
    // Ten two-byte characters and one more: the eleventh does not fit.
    std::string kanji;
    for (int i = 0; i < 11; ++i) {
        kanji += "\x8E\x64";
    }
    EXPECT_EQ(Folder(kanji).Name, kanji.substr(0, 20));
}

TEST(MakeUniqueFolderName, appendsTheFirstFreeNumberToTheGivenName) {
    const std::string work = "\x8E\x64\x8E\x96"; // 仕事
    const std::vector<std::string> existing = {work, work + "1", "other"};
    EXPECT_EQ(MakeUniqueFolderName(existing, "new"), "new");
    EXPECT_EQ(MakeUniqueFolderName(existing, work), work + "2");
    // The number goes after the whole given name even when that ends in a digit, so a taken "...1"
    // becomes "...11" and not "...2".
    EXPECT_EQ(MakeUniqueFolderName(existing, work + "1"), work + "11");
    EXPECT_EQ(MakeUniqueFolderName({"a", "a1", "a2"}, "a"), "a3");
}

TEST(MakeUniqueFolderName, neverExceedsTwentyBytes) {
    std::string kanji; // ten two-byte characters: exactly 20 bytes
    for (int i = 0; i < 10; ++i) {
        kanji += "\x8E\x64";
    }
    std::vector<std::string> existing = {kanji};
    // A number needs room, so one character goes and 18 bytes remain. Numbers 1 to 9 give 19 bytes
    // and 10 to 12 give exactly 20, which is why the loop runs past nine rounds.
    for (int round = 0; round < 12; ++round) {
        const std::string name = MakeUniqueFolderName(existing, kanji);
        EXPECT_LE(name.size(), MaxFolderNameBytes);
        EXPECT_EQ(std::count(existing.begin(), existing.end(), name), 0);
        // Shortened by whole characters: what precedes the number is kanji only.
        const std::size_t digits = name.find_first_of("0123456789");
        ASSERT_NE(digits, std::string::npos);
        EXPECT_EQ(digits % 2, 0u);
        EXPECT_EQ(name.substr(0, digits), kanji.substr(0, digits));
        existing.push_back(name);
    }
    const std::string twenty(20, 'a');
    EXPECT_EQ(MakeUniqueFolderName({twenty}, twenty), std::string(19, 'a') + "1");
}

TEST(DocCount, text) {
    EXPECT_EQ(DocCountText(0), "\x95\xB6\x8F\x91\x90\x94:0");
    EXPECT_EQ(DocCountText(500), "\x95\xB6\x8F\x91\x90\x94:500");
}

TEST(Catalogue, startsWithOneEmptyFirstFolder) {
    const Catalogue c;
    // An assertion that stops the test, because the next lines index the first folder.
    ASSERT_EQ(c.Folders.size(), 1u);
    EXPECT_EQ(c.Folders[0].Name, FirstFolderName);
    EXPECT_EQ(c.Folders[0].Count(), 0);
}
