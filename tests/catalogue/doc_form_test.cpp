/*
 * Tests the two conversions between a document record and the form the user edits. ApplyDocForm is
 * run over a table of base records and forms, each row holding the expected fields, and whatever
 * the form does not cover must come through from the base. DocFormOf is then checked in the other
 * direction, and a form that is opened and applied unchanged must give back the same record.
 */
#include "CatalogueFixture.h"
#include "catalogue/doc_form.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mildas;

namespace {

const std::string Bun = "\x95\xB6"; // 文, two bytes

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// One row of the table: the record before, the form applied to it, and the five fields expected
// afterwards.
struct Case {
    const char* what;
    TDocInfo base;
    DocForm form;
    std::string path, name, memo;
    int marker;
    int findBody;
};

// Stands for a record being registered: it has only a path and a show count of 1, so its marker is
// 0 and a form with no marker selected leaves it at 0.
TDocInfo EmptyWithPath(const std::string& path) {
    TDocInfo doc = EmptyDocInfo();
    doc.PathName.assign(path);
    doc.ShowTimes = 1;
    return doc;
}

} // namespace

TEST(DocForm, applyDocForm_buildsTheRecordOfRegisteringAndEditing) {
    const TDocInfo edited = test::MakeDoc(3); // marker 3, body search on
    const std::string oldPath = edited.PathName.str();
    // 1 + 39 * 2 = 79 bytes, and the last character would take bytes 80 and 81. Cutting at 80
    // would leave half of it, so the expected text stops at 79 bytes.
    const std::string name80 = "a" + Repeat(Bun, 39) + Bun; // 81 bytes
    const std::vector<Case> cases{
        {"every field taken",
         edited,
         {"/tmp/a.txt", Bun, "m", false, 5},
         "/tmp/a.txt",
         Bun,
         "m",
         5,
         0},
        {"empty name: the new path's file name",
         edited,
         {"/tmp/new.doc", "", "", true, 1},
         "/tmp/new.doc",
         "new.doc",
         "",
         1,
         1},
        {"no path: the old one stays and names the entry",
         edited,
         {std::nullopt, "", "memo", true, -1},
         oldPath,
         "file3.txt",
         "memo",
         3,
         1},
        {"path without a folder names itself",
         edited,
         {"plain", "", "", false, 0},
         "plain",
         "plain",
         "",
         0,
         0},
        {"name and memo cut on a character boundary",
         edited,
         {"/p", name80, name80, false, 2},
         "/p",
         "a" + Repeat(Bun, 39),
         "a" + Repeat(Bun, 39),
         2,
         0},
        {"a name of exactly 80 bytes is kept",
         edited,
         {"/p", Repeat(Bun, 40), "", false, 2},
         "/p",
         Repeat(Bun, 40),
         "",
         2,
         0},
        {"no marker item selected keeps the marker",
         edited,
         {"/p", "n", "", true, -1},
         "/p",
         "n",
         "",
         3,
         1},
        {"marker item 0 clears the marker", edited, {"/p", "n", "", true, 0}, "/p", "n", "", 0, 1},
        {"registering: no marker selected gives none",
         EmptyWithPath("/d/r.txt"),
         {"/d/r.txt", "", "", true, -1},
         "/d/r.txt",
         "r.txt",
         "",
         0,
         1},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        const TDocInfo got = ApplyDocForm(c.base, c.form);
        EXPECT_EQ(got.PathName.str(), c.path);
        EXPECT_EQ(got.DocName.str(), c.name);
        EXPECT_EQ(got.Memo.str(), c.memo);
        EXPECT_EQ(got.Marker, c.marker);
        EXPECT_EQ(got.FindBody, c.findBody);
        // Dates, count and the found mark are the caller's.
        EXPECT_EQ(std::memcmp(&got.ShowDate, &c.base.ShowDate, 8), 0);
        // Compared as eight raw bytes, so the stored date must be the very same bits and not
        // merely an equal number.
        EXPECT_EQ(std::memcmp(&got.UpdateDate, &c.base.UpdateDate, 8), 0);
        EXPECT_EQ(got.ShowTimes, c.base.ShowTimes);
        EXPECT_EQ(got.Found, c.base.Found);
    }
}

TEST(DocForm, docFormOf_opensTheRecordForEditing_andApplyingItUnchangedKeepsTheRecord) {
    TDocInfo doc = test::MakeDoc(3); // marker 3, body search on
    DocForm form = DocFormOf(doc);
    EXPECT_EQ(form.PathName, doc.PathName.str());
    EXPECT_EQ(form.DocName, "doc 3");
    EXPECT_EQ(form.Memo, "memo 3");
    EXPECT_TRUE(form.FindBody);
    EXPECT_EQ(form.Marker, 3);
    const TDocInfo applied = ApplyDocForm(doc, form);
    // Covers the whole record, including bytes that the named fields do not show, so opening and
    // confirming a form without edits must not alter the record at all.
    EXPECT_EQ(std::memcmp(&applied, &doc, sizeof(TDocInfo)), 0);

    // Only 1 switches the body search on; a stored marker outside the list
    // is still the one to select (the dialog then selects no item).
    doc.FindBody = 2;
    // The form passes an out-of-range marker through instead of clamping it to a valid item.
    doc.Marker = 9;
    form = DocFormOf(doc);
    EXPECT_FALSE(form.FindBody);
    EXPECT_EQ(form.Marker, 9);
}
