// The search and find-next commands of the main window: hit flags of the
// searched folder only, the first hit selected, find-next stepping and
// wrapping, the enabling of the find-next commands, the result folder and its
// refusals, the body test through the command, the wait cursor and the
// progress window.

#include "catalogue/catalogue_file.h"
#include "search/extract/fixtures.h"
#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/Find.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/dialogs/ResultsPane.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

namespace {

// The search command shows this text when it flags no document. Find-next has a text of its own,
// NoTextFound, so a test can tell from the message which of the two commands ended without a hit.
const QString NoDocument = QStringLiteral("文書は見つかりませんでした。");
const QString NoTextFound = QStringLiteral("検索文字列は見つかりませんでした。");

using mildas::test::Cp;

// What the user puts into the find dialog.
struct Query {
    // An empty text is still a search if marker is not 0. With an empty text and marker 0 nothing
    // is asked for, and OK then changes nothing.
    QString text;
    // Index set in ComboBox1. At 0 documents of any marker can hit; at 1 to 3 a document must also
    // carry that marker.
    int marker = 0;
    // The defaults search the four fields and ignore case, so Text("report") hits the name "Report
    // 2020" and the memo "monthly REPORT" alike.
    bool docName = true, memo = true, body = true, pathName = true, matchCase = false;
    bool resultFolder = false;
    QString folderName;
    bool allFolders = false;
};

// Builds the answer that fills in the find dialog. The query is captured by value because the
// answer runs later, inside the dialog's modal loop, when a temporary such as Text(...) may
// already be gone.
ModalAnswers::Answer Fill(const Query& q) {
    return [q](QWidget* d) {
        auto* dlg = qobject_cast<TFindDlg*>(d);
        // Another kind of window is left untouched: its children are not the ones addressed below.
        if (dlg == nullptr) {
            return;
        }
        test::TypeInto(dlg, QStringLiteral("Edit1"), q.text);
        dlg->ComboBox1->setCurrentIndex(q.marker);
        dlg->CheckBox1->setChecked(q.docName);
        dlg->CheckBox2->setChecked(q.memo);
        dlg->CheckBox3->setChecked(q.body);
        // The numbers of the boxes do not follow the order of the fields: CheckBox5 is the path
        // switch and CheckBox4 the case switch.
        dlg->CheckBox5->setChecked(q.pathName);
        dlg->CheckBox4->setChecked(q.matchCase);
        dlg->CheckBox6->setChecked(q.resultFolder);
        test::TypeInto(dlg, QStringLiteral("foldername"), q.folderName);
        dlg->CheckBox7->setChecked(q.allFolders);
        // OK has to come last, since it ends the dialog and the search takes the values that are
        // set at that moment.
        test::PressButton(dlg, QStringLiteral("OK"));
    };
}

// One row of the fixture folder: name, memo, path (relative to the fixture's
// directory), marker, body switch and, when not null, the file's content.
struct Row {
    const char* name;
    const char* memo;
    const char* path;
    int marker;
    // Value for TDocInfo::FindBody. With 0 the body of the document is not searched, even if it
    // holds the word.
    int findBody;
    // With nullptr no file is written, so the document points at a path that does not exist. Name,
    // memo, path and marker can still hit.
    const char* content;
};

// Eight documents; "report" hits 2 (name), 5 (memo, in capitals) and 7
// (body, FindBody 1). 6 holds it in its body but has FindBody 0. 3 and 7 lie
// in the directory "letters".
const Row kRows[] = {
    {"alpha", "", "papers/a.txt", 1, 0, nullptr},
    {"beta", "", "papers/b.txt", 2, 0, nullptr},
    {"Report 2020", "", "papers/c.txt", 3, 0, nullptr},
    {"gamma", "", "letters/d.txt", 3, 0, nullptr},
    {"delta", "", "papers/e.txt", 0, 0, nullptr},
    {"epsilon", "monthly REPORT", "papers/f.txt", 1, 0, nullptr},
    {"zeta", "", "papers/g.txt", 0, 0, "the report is here\r\n"},
    {"eta", "", "letters/h.txt", 2, 1, "first line\r\nthe report\r\n"},
};

// A main window on a catalogue built from kRows, with helpers to run a search and read its result.
// The fixture is declared before the window because members are destroyed in reverse order: the
// window goes first, while its fixture still exists.
struct Window {
    test::GuiFixture fixture;
    std::unique_ptr<TStartUp> w;

    // folders: the number of folders (the first one holds kRows).
    explicit Window(int folders = 2) {
        // The directories must exist before the loop below writes g.txt and h.txt into them.
        for (const char* dir : {"papers", "letters"}) {
            std::filesystem::create_directories(fixture.Path(dir));
        }
        // A new Catalogue already has its first folder, which the loop fills in the order of
        // kRows. The row numbers expected by the tests are therefore indexes into kRows: row 2 is
        // "Report 2020".
        Catalogue catalogue;
        for (const Row& r : kRows) {
            TDocInfo doc = test::MakeDoc(r.name, fixture.Path(r.path), r.marker);
            doc.Memo.assign(r.memo);
            doc.FindBody = static_cast<std::uint8_t>(r.findBody);
            catalogue.Folders[0].Entries.emplace_back(doc);
            if (r.content != nullptr) {
                test::WriteBytes(fixture.Path(r.path), r.content);
            }
        }
        // Starts at 1 because the first folder exists already. Window(3) adds "F2" and "F3", each
        // with a single document whose name holds "report", so a search of all folders finds row 0
        // in each of them.
        for (int i = 1; i < folders; ++i) {
            catalogue.Folders.emplace_back("F" + std::to_string(i + 1));
            catalogue.Folders.back().InsertTop(test::MakeDoc("report elsewhere", "/x/report"));
        }
        fixture.WriteCatalogue(catalogue);
        // The list view: no document icons, so nothing but the search opens the files.
        fixture.WriteSettings("[MILDAS]\r\nViewMode=0\r\n");
        // The window is created after the catalogue and the settings are written, because it takes
        // its folders and its view mode from them.
        w = std::make_unique<TStartUp>();
        w->show();
    }

    FolderModel& Model(int slot) const { return *w->FolderModels[static_cast<std::size_t>(slot)]; }
    int Found(int slot, int row) const { return Model(slot).Doc(row)->Found; }
    // Rows of the folder whose flag is 1, in rising order. They are record rows, the same
    // numbering that Selected gives, so the two can be compared directly.
    QList<int> Hits(int slot = 0) const {
        QList<int> hits;
        for (int i = 0; i < Model(slot).rowCount(); ++i) {
            if (Found(slot, i) == 1) {
                hits.append(i);
            }
        }
        return hits;
    }
    int Selected(int slot) const {
        const auto rows =
            w->FolderLists[static_cast<std::size_t>(slot)]->selectionModel()->selectedRows();
        // StoredRow turns the row of the view into the row of the record. The result is -1 when
        // nothing is selected, which no real row can be.
        return rows.isEmpty() ? -1 : w->StoredRow(rows.first());
    }
    // The three find-next commands are enabled and disabled together.
    bool FindNextConsistent() const {
        // Two comparisons with KN1 are enough for three commands: if both others equal KN1, they
        // also equal each other.
        return w->FindNextBtn->isEnabled() == w->KN1->isEnabled() &&
               w->KA1->isEnabled() == w->KN1->isEnabled();
    }

    // Runs the search command with q; the further answers are for the boxes
    // that follow. Returns the answers seen.
    std::unique_ptr<ModalAnswers> Search(const Query& q,
                                         std::vector<ModalAnswers::Answer> after = {}) {
        // The find dialog's answer goes in front, so it has index 0 and counts in Count(). A count
        // of 1 therefore means no message followed, and Text(1) is the first message after the
        // dialog.
        after.insert(after.begin(), Fill(q));
        // The answers must be in place before KF2Click, which does not return until the dialog and
        // any message have been closed.
        auto answers = std::make_unique<ModalAnswers>(std::move(after));
        w->KF2Click();
        return answers;
    }
};

// A query with the default switches for this text: all four fields, any marker, case ignored,
// current folder only, no result folder.
Query Text(const QString& text) {
    Query q;
    q.text = text;
    return q;
}

} // namespace

// Tests that drive the find dialog and the find-next commands of a real window and then read
// flags, selection, messages and files. Each test builds its own window and fixture, so no flag,
// setting or folder passes from one to the next. Slots ending in _data supply the rows for the
// slot of the same name. Answers for modal windows are prepared before the command that opens
// them, because the command blocks until they are closed.
class SearchCommandsTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void search_flagsHitsSelectsFirst_findNextCyclesAndWraps();
    void search_singleHit_findNextSelectsItAgain();
    void search_conditions_data();
    void search_conditions();
    void search_noHit_clearsFlagsDisablesFindNext();
    void cancelledOrEmpty_changesNothing();
    void resultFolder_copiesInReverseOrder_savedAtClose();
    void resultFolder_refused_data();
    void resultFolder_refused();
    void allFolders_flagsEveryFolder_oneResultFolder_remembered();
    void allFolders_firstHitInAnotherFolder_showsItsTab();
    void findNext_noFlagInCurrentList_disablesAndTells();
    void findNext_disabledByTabChange();
    void body_onlyFilesWithFindBodyAreOpened();
    void body_cp932AndUtf8Files_missingFileSilent();
    void body_odtFoundByWordOfItsText_textCachedPrivately();
    void longBodySearch_progressWindowUnderWaitCursor();
    void stop_duringSlowExtraction_keepsHitsSoFar_cachesNothing_data();
    void stop_duringSlowExtraction_keepsHitsSoFar_cachesNothing();
    void slowExtractions_windowAnswersThroughout();
};

// The hits are rows 2, 5 and 7. Each find-next goes to the next flagged row after FindIndex, so
// the selection runs 2, 5, 7 and then wraps to 2.
void SearchCommandsTest::search_flagsHitsSelectsFirst_findNextCyclesAndWraps() {
    Window f;
    TStartUp& w = *f.w;
    // Flags of another folder are not the search's business.
    f.Model(1).folder().Entries[0].Doc.Found = 1;
    // The flags are part of the records in memory. The bytes are compared at the end to show that
    // neither searching nor stepping writes them to the catalogue file.
    const std::string fileBefore = test::ReadBytes(f.fixture.DataPath());
    QVERIFY(!w.KN1->isEnabled());
    QVERIFY(f.FindNextConsistent());

    // Capitals are asked for on purpose: they match "Report 2020" in the name and "the report" in
    // the body only if case is ignored.
    auto answers = f.Search(Text(QStringLiteral("REPORT")));
    QVERIFY(answers->AllAnswered());
    QCOMPARE(answers->Count(), 1); // no message
    QCOMPARE(f.Hits(), (QList<int>{2, 5, 7}));
    QCOMPARE(f.Found(1, 0), 1);
    QCOMPARE(f.Selected(0), 2);
    // FindIndex holds the row of the hit reached last. Find-next starts from it, so it must move
    // together with the selection.
    QCOMPARE(w.FindIndex, 2);
    QVERIFY(f.FindNextConsistent());
    QVERIFY(w.KN1->isEnabled());
    QVERIFY(w.KOpenDoc->isEnabled()); // the document commands follow the selection
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:8"));
    // The flags are visible through the model's record role.
    QCOMPARE(f.Model(0).index(5).data(FolderModel::DocInfoRole).value<TDocInfo>().Found, 1);

    // The three handlers are called in turn, and each goes on where the one before it stopped: 2
    // to 5, 5 to 7, then round to 2. They share one position.
    w.KN1Click();
    QCOMPARE(f.Selected(0), 5);
    w.FindNextClick();
    QCOMPARE(f.Selected(0), 7);
    w.KA1Click();
    QCOMPARE(f.Selected(0), 2);
    QCOMPARE(w.FindIndex, 2);
    QVERIFY(w.KN1->isEnabled());
    // The toolbar button and the menu item reach find-next too.
    QTest::mouseClick(w.FindNextBtn, Qt::LeftButton);
    QCOMPARE(f.Selected(0), 5);
    w.KN1->trigger();
    QCOMPARE(f.Selected(0), 7);

    QCOMPARE(test::ReadBytes(f.fixture.DataPath()), fileBefore);
}

// With one flagged row the wrap ends on the row it started from. Find-next must then select row 2
// again and stay enabled, without reporting that nothing was found.
void SearchCommandsTest::search_singleHit_findNextSelectsItAgain() {
    Window f;
    Query q = Text(QStringLiteral("Report"));
    q.matchCase = true; // the capitals of the memo and the small letters of the body differ
    auto answers = f.Search(q);
    QCOMPARE(answers->Count(), 1);
    QCOMPARE(f.Hits(), (QList<int>{2}));
    f.w->KN1Click();
    QCOMPARE(f.Selected(0), 2);
    f.w->KN1Click();
    QCOMPARE(f.Selected(0), 2);
    QVERIFY(f.w->KN1->isEnabled());
}

// Each row gives the text, the marker, the fields switched on and the hits expected from kRows. An
// empty hit list also stands for the message that no document was found.
void SearchCommandsTest::search_conditions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("fieldsOn"); // letters n m b p: name, memo, body, path
    QTest::addColumn<QList<int>>("hits");

    QTest::newRow("marker only, whatever the fields")
        << QString() << 3 << QString() << QList<int>{2, 3};
    // Rows 0 and 5 have marker 1, but only the memo of row 5 holds "report". Text and marker must
    // both fit.
    QTest::newRow("text and marker: other markers no hit")
        << QStringLiteral("report") << 1 << QStringLiteral("nmbp") << QList<int>{5};
    // Rows 1 and 7 have marker 2, and the word is in the body of row 7, whose FindBody is 1.
    QTest::newRow("text and marker 2: body hit of marker 2")
        << QStringLiteral("report") << 2 << QStringLiteral("nmbp") << QList<int>{7};
    QTest::newRow("name only") << QStringLiteral("report") << 0 << QStringLiteral("n")
                               << QList<int>{2};
    QTest::newRow("memo only") << QStringLiteral("report") << 0 << QStringLiteral("m")
                               << QList<int>{5};
    // Row 6 has the word in its file too, but its FindBody is 0, so row 7 is the only hit.
    QTest::newRow("body only") << QStringLiteral("report") << 0 << QStringLiteral("b")
                               << QList<int>{7};
    QTest::newRow("directory names every document in it")
        << QStringLiteral("letters") << 0 << QStringLiteral("p") << QList<int>{3, 7};
    QTest::newRow("directory with the path switch off")
        << QStringLiteral("letters") << 0 << QStringLiteral("nmb") << QList<int>{};
    // A text is asked for but there is no field to look in, so nothing hits. This differs from the
    // marker-only row, where the text is empty and the fields do not matter.
    QTest::newRow("all four fields off")
        << QStringLiteral("report") << 0 << QString() << QList<int>{};
}

void SearchCommandsTest::search_conditions() {
    QFETCH(QString, text);
    QFETCH(int, marker);
    QFETCH(QString, fieldsOn);
    QFETCH(QList<int>, hits);
    Window f;
    Query q = Text(text);
    q.marker = marker;
    // One letter for each switch: "nmb" turns on name, memo and body and leaves the path off,
    // while an empty string turns off all four.
    q.docName = fieldsOn.contains(QLatin1Char('n'));
    q.memo = fieldsOn.contains(QLatin1Char('m'));
    q.body = fieldsOn.contains(QLatin1Char('b'));
    q.pathName = fieldsOn.contains(QLatin1Char('p'));
    // The press of OK is supplied for every data row but used only when nothing is found. With
    // hits it stays unused and the count remains 1.
    auto answers = f.Search(q, {Press(OkText())});
    QCOMPARE(f.Hits(), hits);
    if (hits.isEmpty()) {
        QCOMPARE(answers->Count(), 2);
        QCOMPARE(answers->Text(1), NoDocument);
        QCOMPARE(answers->Title(1), InfoCaption());
    } else {
        QCOMPARE(answers->Count(), 1);
        QCOMPARE(f.Selected(0), hits.first());
    }
}

void SearchCommandsTest::search_noHit_clearsFlagsDisablesFindNext() {
    Window f;
    TStartUp& w = *f.w;
    f.Search(Text(QStringLiteral("report")));
    QCOMPARE(f.Hits().size(), 3);
    QVERIFY(w.KN1->isEnabled());
    // The selection is moved to row 4, which is not a hit. At the end this tells a selection left
    // alone from one that was cleared or put on an old hit.
    w.CurrentList->setCurrentIndex(w.ViewIndex(w.CurrentList, 4));

    bool arrow = false;
    // The second answer looks at the cursor before it presses OK, that is, while the message is
    // still open. Checking after the search would not show whether the hourglass covered the
    // message.
    auto answers = f.Search(Text(QStringLiteral("nowhere")), {[&](QWidget* box) {
                                arrow = QApplication::overrideCursor() == nullptr;
                                test::PressButton(box, OkText());
                            }});
    QCOMPARE(answers->Count(), 2);
    QCOMPARE(answers->Text(1), NoDocument);
    QVERIFY(arrow); // the hourglass is gone before the message
    QVERIFY(f.Hits().isEmpty());
    QVERIFY(f.FindNextConsistent());
    QVERIFY(!w.KN1->isEnabled());
    QCOMPARE(f.Selected(0), 4); // the selection is left as it was
}

void SearchCommandsTest::cancelledOrEmpty_changesNothing() {
    // Both starting states are tried, since a cancelled search that always disabled find-next, or
    // always enabled it, would go unnoticed with just one of them. With the three ways of leaving
    // the dialog this makes six runs.
    for (const bool enabledBefore : {false, true}) {
        for (const int way : {0, 1, 2}) { // Escape, cancel button, OK with nothing asked
            Window f;
            TStartUp& w = *f.w;
            // A flag set by hand on row 4, which no search for "report" would hit. If a search ran
            // after all, this flag would be cleared and others set.
            f.Model(0).folder().Entries[4].Doc.Found = 1;
            w.SetFindNextEnabled(enabledBefore);
            NextModal dialog([way](QWidget* d) {
                auto* dlg = qobject_cast<TFindDlg*>(d);
                // Way 2 leaves the text empty, and the marker is set to 0 below, so OK is pressed
                // with nothing to look for. The other two ways enter a text that would hit, so
                // there it is the cancelling that must prevent the search.
                test::TypeInto(dlg, QStringLiteral("Edit1"),
                               way == 2 ? QString() : QStringLiteral("report"));
                dlg->ComboBox1->setCurrentIndex(0);
                if (way == 0) {
                    QTest::keyClick(dlg, Qt::Key_Escape);
                } else {
                    test::PressButton(dlg,
                                      way == 1 ? QStringLiteral("ｷｬﾝｾﾙ") : QStringLiteral("OK"));
                }
            });
            ModalAnswers more({Press(OkText())}, 300);
            w.KF2Click();
            QVERIFY(dialog.Seen());
            // Lets the event loop run for a moment, so that a message opened late would still be
            // counted below.
            QTest::qWait(50);
            QCOMPARE(more.Count(), 0); // no message
            QCOMPARE(f.Hits(), QList<int>{4});
            QCOMPARE(w.KN1->isEnabled(), enabledBefore);
            QVERIFY(f.FindNextConsistent());
            QCOMPARE(f.Selected(0), -1);
        }
    }
}

// The hits 2, 5 and 7 are copied into a new folder with the last one on top, giving "eta",
// "epsilon", "Report 2020". The folder becomes the current tab at once, but the catalogue file
// changes only when the window is closed.
void SearchCommandsTest::resultFolder_copiesInReverseOrder_savedAtClose() {
    Window f;
    TStartUp& w = *f.w;
    const std::string fileBefore = test::ReadBytes(f.fixture.DataPath());
    Query q = Text(QStringLiteral("report"));
    q.resultFolder = true;
    q.folderName = QStringLiteral("結果");
    auto answers = f.Search(q);
    QCOMPARE(answers->Count(), 1);

    QCOMPARE(w.FolderCount, 3);
    // Two folders existed before, at tabs 0 and 1, so the new one is tab 2.
    QCOMPARE(w.TabbedNotebook1->currentIndex(), 2);
    QCOMPARE(w.TabbedNotebook1->tabText(2), QStringLiteral("結果"));
    QCOMPARE(w.CurrentList, w.FolderLists[2]);
    FolderModel& result = f.Model(2);
    QCOMPARE(result.rowCount(), 3);
    const char* expected[] = {"eta", "epsilon", "Report 2020"};
    for (int i = 0; i < 3; ++i) {
        const TDocInfo* copy = result.Doc(i);
        QCOMPARE(copy->DocName.str(), std::string(expected[i]));
        QCOMPARE(copy->Found, 1);
        QVERIFY(result.index(i).data().toString().startsWith(QString::fromLatin1(expected[i])));
    }
    // Each copy is a record of its own.
    result.folder().Entries[0].Doc.Memo.assign("changed");
    // The copy at the top of the result folder came from row 7. Changing its memo must leave the
    // memo of row 7 empty.
    QCOMPARE(f.Model(0).Doc(7)->Memo.str(), std::string());

    // Nothing is selected in the new folder, so the commands that need a document are disabled,
    // and so is find-next.
    QCOMPARE(f.Selected(2), -1);
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:3"));
    QVERIFY(!w.KN1->isEnabled());
    QVERIFY(f.FindNextConsistent());
    QVERIFY(!w.KOpenDoc->isEnabled());
    // FindIndex still names the first hit in the folder that was searched, not a row of the result
    // folder.
    QCOMPARE(w.FindIndex, 2);
    QCOMPARE(test::ReadBytes(f.fixture.DataPath()), fileBefore);

    // Going back to the searched folder shows that its first hit was selected there too, although
    // the result folder was brought to the front.
    w.TabbedNotebook1->setCurrentIndex(0);
    QCOMPARE(f.Selected(0), 2);

    // The final save stores the new folder.
    NextModal confirm(Press(YesText()));
    // Closing asks for confirmation, so the answer had to be set up before this call. The file is
    // read back afterwards, because the save is part of closing.
    QVERIFY(w.close());
    Catalogue saved;
    LoadCatalogueFile(f.fixture.DataPath(), saved);
    QCOMPARE(saved.Folders.size(), std::size_t{3});
    QCOMPARE(saved.Folders[2].Name, Cp(QStringLiteral("結果")));
    QCOMPARE(saved.Folders[2].Count(), 3);
    QCOMPARE(saved.Folders[2].Entries[2].Doc.DocName.str(), std::string("Report 2020"));
}

// The row with ten folders and no name breaks both rules and expects the message about the number
// of folders: that check comes before the one on the name.
void SearchCommandsTest::resultFolder_refused_data() {
    QTest::addColumn<int>("folders");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("ten folders") << 10 << QStringLiteral("結果")
                                 << QStringLiteral("フォルダが10を超えています。");
    QTest::newRow("ten folders, no name")
        << 10 << QString() << QStringLiteral("フォルダが10を超えています。");
    QTest::newRow("empty name") << 2 << QString() << QStringLiteral("フォルダが名が無効です。");
}

// A refusal concerns the result folder alone. The search has run by then, so its flags, the
// selected first hit and the enabled find-next commands must remain, and no tab is added.
void SearchCommandsTest::resultFolder_refused() {
    QFETCH(int, folders);
    QFETCH(QString, name);
    QFETCH(QString, message);
    Window f(folders);
    TStartUp& w = *f.w;
    Query q = Text(QStringLiteral("report"));
    q.resultFolder = true;
    q.folderName = name;
    auto answers = f.Search(q, {Press(OkText())});
    QCOMPARE(answers->Count(), 2);
    QCOMPARE(answers->Text(1), message);
    QCOMPARE(answers->Title(1), ErrorCaption());
    QCOMPARE(w.FolderCount, folders);
    QCOMPARE(w.TabbedNotebook1->count(), folders);
    QCOMPARE(f.Hits(), (QList<int>{2, 5, 7}));
    QCOMPARE(f.Selected(0), 2);
    QVERIFY(w.KN1->isEnabled());
    QVERIFY(f.FindNextConsistent());
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:8"));
}

// Searches three folders at once. Folder 0 has hits 2, 5 and 7, F2 and F3 have row 0 each, so the
// single result folder gets five copies. The switch is then kept for the next dialog and written
// to the settings.
void SearchCommandsTest::allFolders_flagsEveryFolder_oneResultFolder_remembered() {
    Window f(3);
    TStartUp& w = *f.w;
    QVERIFY(!w.SearchAllFolders); // off until the user turns it on
    Query q = Text(QStringLiteral("report"));
    q.allFolders = true;
    q.resultFolder = true;
    q.folderName = QStringLiteral("結果");
    auto answers = f.Search(q);
    QCOMPARE(answers->Count(), 1);
    QCOMPARE(f.Hits(0), (QList<int>{2, 5, 7}));
    QCOMPARE(f.Hits(1), QList<int>{0});
    QCOMPARE(f.Hits(2), QList<int>{0});
    // One result folder with the hits of every folder, the last one's on top.
    QCOMPARE(w.FolderCount, 4);
    QCOMPARE(w.CurrentList, w.FolderLists[3]);
    QStringList names;
    for (const Entry& e : f.Model(3).folder().Entries) {
        names << FromCp932(e.Doc.DocName.view());
    }
    QCOMPARE(names, (QStringList{QStringLiteral("report elsewhere"),
                                 QStringLiteral("report elsewhere"), QStringLiteral("eta"),
                                 QStringLiteral("epsilon"), QStringLiteral("Report 2020")}));
    // The pane lists the hits of every folder.
    QStringList folders;
    // The pane lists the hits in searching order, first folder first. The result folder holds the
    // same five documents the other way round.
    for (const ResultRow& r : w.ResultsPane->Rows()) {
        folders << r.folderName;
    }
    QCOMPARE(folders, (QStringList{w.FolderNameText(0), w.FolderNameText(0), w.FolderNameText(0),
                                   QStringLiteral("F2"), QStringLiteral("F3")}));
    QCOMPARE(f.Selected(0), 2);

    // Remembered for the next search, and in the settings file.
    bool on = false;
    // Opens the dialog a second time just to read the switch. It is rejected, so no second search
    // changes the flags.
    NextModal look([&](QWidget* d) {
        auto* dlg = qobject_cast<TFindDlg*>(d);
        on = dlg->CheckBox7->isChecked();
        dlg->reject();
    });
    w.KF2Click();
    QVERIFY(look.Seen());
    QVERIFY(on);
    QVERIFY(w.WriteSettings());
    QVERIFY(test::ReadBytes(f.fixture.SettingsPath()).find("SearchAllFolders=1") !=
            std::string::npos);

    // The current folder alone again: the other folders' flags stay.
    f.Model(1).folder().Entries[0].Doc.Found = 1;
    // allFolders is false in this query, so Fill clears the switch that the dialog remembered from
    // the search before.
    Query one = Text(QStringLiteral("zeta"));
    // The result folder is still the current one, and a search without the switch works on the
    // current folder. The first folder must be shown again before "zeta" can be found at row 6.
    w.TabbedNotebook1->setCurrentIndex(0);
    f.Search(one);
    QCOMPARE(f.Hits(0), QList<int>{6});
    QCOMPARE(f.Hits(1), QList<int>{0});
}

// "elsewhere" occurs only in F2 and F3. With no hit in the folder on show, the window must change
// to the first folder that has one, tab 1, and select its row 0. FindIndex is a row of that
// folder.
void SearchCommandsTest::allFolders_firstHitInAnotherFolder_showsItsTab() {
    Window f(3);
    TStartUp& w = *f.w;
    Query q = Text(QStringLiteral("elsewhere"));
    q.allFolders = true;
    auto answers = f.Search(q);
    QCOMPARE(answers->Count(), 1);
    QVERIFY(f.Hits(0).isEmpty());
    QCOMPARE(w.TabbedNotebook1->currentIndex(), 1);
    QCOMPARE(f.Selected(1), 0);
    QCOMPARE(w.FindIndex, 0);
    QVERIFY(w.KN1->isEnabled()); // and find next goes on in that folder
    QVERIFY(f.FindNextConsistent());
    QCOMPARE(w.ResultsPane->CurrentResult(), 0);
}

void SearchCommandsTest::findNext_noFlagInCurrentList_disablesAndTells() {
    Window f;
    TStartUp& w = *f.w;
    f.Search(Text(QStringLiteral("report")));
    QVERIFY(w.KN1->isEnabled());
    // The hits of the list are gone by other means (here: flags cleared).
    for (Entry& e : f.Model(0).folder().Entries) {
        // The records are changed directly, so the commands stay enabled. Find-next discovers that
        // no flag is left only when it runs; it then tells the user and disables the three
        // commands.
        e.Doc.Found = 0;
    }
    NextModal box(Press(OkText()));
    w.KN1Click();
    QVERIFY(box.Seen());
    QCOMPARE(box.Text(), NoTextFound);
    QCOMPARE(box.Title(), InfoCaption());
    QVERIFY(!w.KN1->isEnabled());
    QVERIFY(f.FindNextConsistent());
}

void SearchCommandsTest::findNext_disabledByTabChange() {
    Window f;
    TStartUp& w = *f.w;
    f.Search(Text(QStringLiteral("report")));
    QVERIFY(w.KN1->isEnabled());
    // Changing the tab disables find-next, and coming back does not enable it again, although the
    // flags of the first folder are still set.
    w.TabbedNotebook1->setCurrentIndex(1);
    w.TabbedNotebook1->setCurrentIndex(0);
    QVERIFY(!w.KN1->isEnabled());
    QVERIFY(f.FindNextConsistent());
    // FindIndex is kept: a direct find-next continues after it in this list.
    w.KN1Click();
    QCOMPARE(f.Selected(0), 5);
}

// Watches two files that both hold the word and records which of them the search opens. The hit
// list alone would not show whether row 6 was read and then ignored.
void SearchCommandsTest::body_onlyFilesWithFindBodyAreOpened() {
    Window f;
    // The watches are placed after the window is built, because building it writes both files and
    // would itself count as opening them. IN_NONBLOCK makes read fail once the queue is empty,
    // which ends the loop below instead of waiting.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(fd >= 0);
    const int zeta = inotify_add_watch(fd, f.fixture.Path("papers/g.txt").c_str(), IN_OPEN);
    const int eta = inotify_add_watch(fd, f.fixture.Path("letters/h.txt").c_str(), IN_OPEN);
    QVERIFY(zeta >= 0 && eta >= 0);

    f.Search(Text(QStringLiteral("report")));
    QCOMPARE(f.Hits(), (QList<int>{2, 5, 7}));

    bool zetaOpened = false, etaOpened = false;
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            zetaOpened = zetaOpened || event->wd == zeta;
            etaOpened = etaOpened || event->wd == eta;
            // One read can return several events. Each is a fixed part followed by len bytes of
            // name, so both are added to reach the next event.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    QVERIFY(etaOpened); // the watch works
    QVERIFY(!zetaOpened);
}

// Five documents with FindBody 1. The word is found in CP932 and in UTF-8. It is not found in a
// file that does not exist, nor behind the byte 0x1A, which ends the text of a file. So the hits
// are rows 0 and 1.
void SearchCommandsTest::body_cp932AndUtf8Files_missingFileSilent() {
    test::GuiFixture fixture;
    const QString word = QStringLiteral("議事録");
    const std::string cp = Cp(word);
    const std::string utf8 = word.toStdString();
    struct File {
        const char* name;
        std::string content; // empty: no file
    };
    const File files[] = {
        {"cp932.txt", "xx\r\n" + cp + "\r\n"},
        {"utf8.txt", "# " + utf8 + "\n"},
        {"missing.txt", {}},
        {"after-eof.txt", std::string(100, 'a') + "\x1A" + cp},
        {"other.txt", "nothing here\r\n"},
    };
    Catalogue catalogue;
    for (const File& file : files) {
        TDocInfo doc = test::MakeDoc(file.name, fixture.Path(file.name));
        doc.FindBody = 1;
        catalogue.Folders[0].Entries.emplace_back(doc);
        // For "missing.txt" the document is entered in the catalogue but no file is written. The
        // search must pass over it without a message.
        if (!file.content.empty()) {
            test::WriteBytes(fixture.Path(file.name), file.content);
        }
    }
    fixture.WriteCatalogue(catalogue);
    TStartUp w;
    w.show();
    ModalAnswers answers({Fill(Text(word)), Press(OkText())}, 1000);
    w.KF2Click();
    QTest::qWait(50);
    QCOMPARE(answers.Count(), 1); // no message for the missing file
    QList<int> hits;
    for (int i = 0; i < w.FolderModels[0]->rowCount(); ++i) {
        if (w.FolderModels[0]->Doc(i)->Found == 1) {
            hits.append(i);
        }
    }
    QCOMPARE(hits, (QList<int>{0, 1}));
}

// The word stands inside a longer one in "quote.odt", so row 1 is found by part of a word. Row 2
// consists of the word alone, but its FindBody is 0, so it must not hit.
void SearchCommandsTest::body_odtFoundByWordOfItsText_textCachedPrivately() {
    test::GuiFixture fixture;
    const QString word = QStringLiteral("見積");
    const std::string utf8 = word.toStdString();
    const std::pair<const char*, std::string> files[] = {
        {"other.odt", extract::test::MakeOdt({"請求書"})},
        {"quote.odt", extract::test::MakeOdt({"御" + utf8 + "書", "納期"})},
        {"quote-no-body.odt", extract::test::MakeOdt({utf8})},
    };
    Catalogue catalogue;
    for (const auto& [name, content] : files) {
        TDocInfo doc = test::MakeDoc(name, fixture.Path(name));
        doc.FindBody = std::string_view(name) == "quote-no-body.odt" ? 0 : 1;
        catalogue.Folders[0].Entries.emplace_back(doc);
        test::WriteBytes(fixture.Path(name), content);
    }
    fixture.WriteCatalogue(catalogue);
    TStartUp w;
    w.show();
    ModalAnswers answers({Fill(Text(word)), Press(OkText())}, 1000);
    w.KF2Click();
    QCOMPARE(answers.Count(), 1); // no message: there is a hit
    QCOMPARE(w.FolderModels[0]->Doc(0)->Found, 0);
    QCOMPARE(w.FolderModels[0]->Doc(1)->Found, 1);
    QCOMPARE(w.FolderModels[0]->Doc(2)->Found, 0);
    QCOMPARE(w.CurrentList->currentIndex().row(), 1);
    const auto perms = std::filesystem::status(fixture.Path("cache/mildas")).permissions();
    // The directory must carry exactly the owner's three permissions. It keeps text taken from the
    // user's documents, which other accounts must not be able to read.
    QCOMPARE(perms, std::filesystem::perms::owner_all);
}

void SearchCommandsTest::longBodySearch_progressWindowUnderWaitCursor() {
    test::GuiFixture fixture;
    Catalogue catalogue;
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "doc" + std::to_string(i) + ".txt";
        TDocInfo doc = test::MakeDoc(name, fixture.Path(name));
        doc.FindBody = 1;
        catalogue.Folders[0].Entries.emplace_back(doc);
        // Only document 30 holds the word, and behind 64 KB of other text, so the hit depends on
        // reading the file beyond its beginning.
        test::WriteBytes(fixture.Path(name),
                         std::string(64 * 1024, 'x') + (i == 30 ? "needle" : ""));
    }
    fixture.WriteCatalogue(catalogue);
    TStartUp w;
    w.show();
    // Without this a quick search would be over before the window is due, and there would be
    // nothing to observe.
    w.FindDlg->ProgressDelayMs = 0; // at once, instead of after a second

    // What the progress window looked like when it appeared and when it went.
    struct Seen {
        int shown = 0;
        bool modal = false;
        bool waitCursor = false;
        QString lastText;
    } seen;
    // The progress window exists only while KF2Click is running, so its state is noted from its
    // own events. The filter sits on the application because the window cannot be reached
    // beforehand.
    struct Watch final : QObject {
        Seen* seen;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (auto* p = qobject_cast<TSearchProgress*>(o)) {
                if (e->type() == QEvent::Show) {
                    ++seen->shown;
                    // It holds back the main window only, so 中止 answers.
                    seen->modal = p->windowModality() == Qt::WindowModal;
                    const QCursor* c = QApplication::overrideCursor();
                    seen->waitCursor = c != nullptr && c->shape() == Qt::WaitCursor;
                } else if (e->type() == QEvent::Hide) {
                    // The text is copied when the window is hidden, since the window itself is
                    // gone by the time the checks run.
                    seen->lastText = p->Label1->text();
                }
            }
            // The filter only looks: returning false passes each event on as usual.
            return false;
        }
    } watch;
    watch.seen = &seen;
    qApp->installEventFilter(&watch);

    Query q = Text(QStringLiteral("needle"));
    // Only the body is searched. The names and paths do not matter, and the files have to be read.
    q.docName = q.memo = q.pathName = false;
    ModalAnswers answers({Fill(q)});
    w.KF2Click();
    qApp->removeEventFilter(&watch);

    QCOMPARE(seen.shown, 1);
    QVERIFY(seen.modal);
    QVERIFY(seen.waitCursor);
    // Both places take the same number, so the last text must be "40 / 40": the count reaches the
    // end before the window goes.
    QCOMPARE(seen.lastText, QStringLiteral("文書を読んでいます: %1 / %1").arg(kFiles));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(w.findChildren<TSearchProgress*>().isEmpty());
    QCOMPARE(w.FindIndex, 30);
    QCOMPARE(w.CurrentRow(), 30);
}

void SearchCommandsTest::stop_duringSlowExtraction_keepsHitsSoFar_cachesNothing_data() {
    // Number of the way to stop: 0 clicks the button, 1 presses Escape, 2 closes the window. All
    // three must lead to the same result.
    QTest::addColumn<int>("way");
    QTest::newRow("中止") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
}

// Four text documents are read at once; the fifth is a PDF whose extraction
// (a stand-in helper that sleeps) never ends by itself. Stopping then ends
// the search at once, keeps the hits found so far and leaves no cache entry
// for the killed extraction.
void SearchCommandsTest::stop_duringSlowExtraction_keepsHitsSoFar_cachesNothing() {
    QFETCH(int, way);
    test::GuiFixture fixture;
    // The helper creates this file when it starts. Its existence tells the test that the
    // extraction is under way and there is a process to end.
    const std::string started = fixture.Path("helper-started");
    const std::string helper = fixture.Path("slow-helper");
    // exec puts sleep in the place of the shell, so ending the helper ends the sleep as well and
    // leaves no child running.
    test::WriteBytes(helper, "#!/bin/sh\ntouch '" + started + "'\nexec sleep 60\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    Catalogue catalogue;
    const char* names[] = {"a.txt", "b.txt", "slow.pdf", "c.txt", "d.txt"};
    for (const char* name : names) {
        TDocInfo doc = test::MakeDoc(name, fixture.Path(name));
        doc.FindBody = 1;
        catalogue.Folders[0].Entries.emplace_back(doc);
        const std::string n(name);
        // The word is in "a.txt" and "d.txt", on either side of the slow PDF in the list. A hit
        // behind the unfinished document must be kept too.
        test::WriteBytes(fixture.Path(name), n == "slow.pdf" ? std::string("%PDF-1.4\n%%EOF\n")
                                             : n == "a.txt" || n == "d.txt" ? "the needle\r\n"
                                                                            : "nothing\r\n");
    }
    fixture.WriteCatalogue(catalogue);
    TStartUp w;
    w.show();
    w.SearchHelper = helper;
    w.FindDlg->ProgressDelayMs = 0;

    // Once the other four are read and the helper runs, the user stops.
    QElapsedTimer sinceStop;
    QString reading, counted;
    QTimer watch;
    watch.setInterval(10);
    // KF2Click does not return before the search is over, so the stop has to come from a timer
    // that fires while the search runs its event loop.
    connect(&watch, &QTimer::timeout, &w, [&] {
        auto* progress = w.findChild<TSearchProgress*>();
        // Acts once, and only when the progress window is visible, the helper has started and four
        // of the five documents are counted. Stopping earlier would make the expected hits a
        // matter of chance.
        if (sinceStop.isValid() || progress == nullptr || !progress->isVisible() ||
            !std::filesystem::exists(started) ||
            progress->Label1->text() != QStringLiteral("文書を読んでいます: 4 / 5")) {
            return;
        }
        // The name of the document being read is taken before the stop, because the window may
        // show something else afterwards.
        reading = progress->Label2->text();
        // The clock starts before the click, key or close, so the time for handling it is part of
        // what is measured.
        sinceStop.start();
        if (way == 0) {
            QTest::mouseClick(progress->StopBtn, Qt::LeftButton);
        } else if (way == 1) {
            QTest::keyClick(progress, Qt::Key_Escape);
        } else {
            progress->close();
        }
        // The button must change its text at once, while the search is still winding up.
        counted = progress->StopBtn->text();
    });
    watch.start();
    Query q = Text(QStringLiteral("needle"));
    q.docName = q.memo = q.pathName = false;
    ModalAnswers answers({Fill(q)});
    w.KF2Click();
    // Taken directly after the command returns, so the checks do not add to it. The value is -1 if
    // the timer never got to stop the search, and the next check reports that case first.
    const qint64 stopToIdle = sinceStop.isValid() ? sinceStop.elapsed() : -1;
    watch.stop();

    QVERIFY2(sinceStop.isValid(), "the search ended before it could be stopped");
    qInfo("stop to idle: %lld ms", stopToIdle);
    // The one timing this search allows: 中止 to idle within 200 ms.
    QVERIFY2(stopToIdle <= 200, qPrintable(QString::number(stopToIdle)));
    QCOMPARE(reading, QStringLiteral("slow.pdf"));
    QCOMPARE(counted, QStringLiteral("中止しています…"));
    QCOMPARE(answers.Count(), 1); // hits, so no message
    QList<int> hits;
    for (int i = 0; i < w.FolderModels[0]->rowCount(); ++i) {
        if (w.FolderModels[0]->Doc(i)->Found == 1) {
            hits.append(i);
        }
    }
    // Row 4 comes after the stopped PDF in row 2 and is a hit all the same: the search does not
    // wait for one document before it reads the next.
    QCOMPARE(hits, (QList<int>{0, 4}));
    QCOMPARE(w.ResultsPane->Rows().size(), std::size_t{2});
    QVERIFY(w.ResultsPane->StatusLabel->isVisibleTo(w.ResultsPane));
    QCOMPARE(w.ResultsPane->StatusLabel->text(),
             QStringLiteral("中止しました — 5件中4件を調べました"));
    QVERIFY(w.findChildren<TSearchProgress*>().isEmpty() ||
            !w.findChild<TSearchProgress*>()->isVisible());
    // Nothing of the killed extraction is kept: no entry, no half-written file.
    const std::string cache = fixture.Path("cache/mildas/text");
    std::vector<std::string> left;
    // The directory need not exist, since no extraction was finished. That counts as empty just as
    // a directory without entries does.
    if (std::filesystem::exists(cache)) {
        for (const auto& e : std::filesystem::directory_iterator(cache)) {
            left.push_back(e.path().filename().string());
        }
    }
    QVERIFY2(left.empty(), left.empty() ? "" : left.front().c_str());
}

// While documents are extracted slowly, the window's event loop keeps
// running: a timer of 20 ms is never held up by more than 200 ms.
void SearchCommandsTest::slowExtractions_windowAnswersThroughout() {
    test::GuiFixture fixture;
    const std::string helper = fixture.Path("slow-helper");
    // The helper takes 0.4 s and then fails with exit code 2. No text comes back, so none of the
    // three documents can hit.
    test::WriteBytes(helper, "#!/bin/sh\nsleep 0.4\nexit 2\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    Catalogue catalogue;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "doc" + std::to_string(i) + ".pdf";
        TDocInfo doc = test::MakeDoc(name, fixture.Path(name));
        doc.FindBody = 1;
        catalogue.Folders[0].Entries.emplace_back(doc);
        test::WriteBytes(fixture.Path(name), "%PDF-1.4\n%%EOF\n");
    }
    fixture.WriteCatalogue(catalogue);
    TStartUp w;
    w.show();
    w.SearchHelper = helper;
    QElapsedTimer clock;
    // -1 means that no tick has come yet, so the time up to the first one is not taken for a gap.
    // After that longest keeps the greatest distance between two ticks: 100 followed by 130 gives
    // 30.
    qint64 last = -1, longest = 0;
    int ticks = 0;
    QTimer ping;
    ping.setInterval(20);
    connect(&ping, &QTimer::timeout, &w, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0) {
            longest = std::max(longest, now - last);
        }
        last = now;
        ++ticks;
    });
    Query q = Text(QStringLiteral("needle"));
    q.docName = q.memo = q.pathName = false;
    // Nothing can be found, so a second answer is needed to close the message that ends the
    // search.
    ModalAnswers answers({Fill(q), Press(OkText())});
    clock.start();
    ping.start();
    w.KF2Click(); // ends with 文書は見つかりませんでした。
    ping.stop();
    qInfo("%d pings, longest gap %lld ms", ticks, longest);
    // At 20 ms, 0.4 s has room for about 20 ticks. Asking for 10 leaves some margin, yet fails if
    // the timer was held up for most of the search, when the longest gap alone could rest on very
    // few ticks.
    QVERIFY(ticks >= 10); // the search took its 0.4 s or more, and pings ran meanwhile
    QVERIFY2(longest <= 200, qPrintable(QString::number(longest)));
}

// Supplies main with an application object and runs the slots above. The moc file is included
// below because a class with Q_OBJECT that is defined in a .cpp file needs its generated code in
// the same file.
QTEST_MAIN(SearchCommandsTest)
#include "tst_search_commands.moc"
