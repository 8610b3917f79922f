// Several entries at once: extended selection in the lists, the commands
// that act on every selected entry (delete, marker, body search, relink)
// beside the one-entry commands that keep acting on the current entry, and
// undoing the last delete.

#include "CommandsFixture.h"
#include "ui/dialogs/Relink.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Five text documents a.txt .. e.txt named A .. E, top first, saved.
struct FiveDocs {
    Window f;
    // In letter order, so paths[i] is the file of the entry at row i: paths[2] is c.txt, the file
    // of C. This holds until a command reorders the folder.
    QStringList paths;
    FiveDocs() {
        auto& entries = f.w->CatalogueData.Folders[0].Entries;
        for (const char* n : {"a", "b", "c", "d", "e"}) {
            paths.append(f.MakeFile(QString::fromLatin1(n) + QStringLiteral(".txt")));
        }
        // Each insert goes to the front, so the loop runs backwards: E goes in first at i = 4, D
        // lands before it, and A comes last, on top. The index is signed because the loop ends at
        // -1.
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            entries.insert(entries.begin(),
                           Entry(MakeDoc(std::string(1, char('A' + i)), Cp(paths[i]))));
        }
        // The entries went straight into the catalogue's vector, past the model, so the list knows
        // of them only after Reload. Saving then gives the file on disk the same five entries, the
        // baseline that later comparisons with the disk start from.
        f.Model().Reload();
        f.w->SaveToFile(false);
        Activate();
    }
    // Keys reach the list, and shortcuts the window, as a user's would. The
    // offscreen platform does not activate the window again when a message
    // box over it closes.
    void Activate() const {
        f.w->activateWindow();
        // A failing QVERIFY returns from this helper only; the failure is recorded, but the
        // calling test goes on with its next line.
        QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    }
    // Read anew at each call instead of being kept, so the helpers use whatever list is current at
    // that moment.
    QListView* List() const { return f.w->CurrentList; }
    // A click on the row as the list shows it, with modifiers.
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        // visualRect gives viewport coordinates, which is why the click below goes to the viewport
        // and not to the list itself. The row has to be scrolled into view for its centre to be
        // hit.
        const QRect at = List()->visualRect(List()->model()->index(row, 0));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, at.center());
    }
};

// Gives QCOMPARE a std::vector<int> to compare with; bare braces would be split at their commas by
// the macro. The comparison depends on order, so expected rows are written from top to bottom.
std::vector<int> Rows(std::initializer_list<int> rows) {
    return rows;
}

} // namespace

class SelectionTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Qt Test runs these slots in the order of declaration. Each builds its own window and
    // entries, so none relies on what an earlier one left behind.
    void select_ctrlShiftClickArrowsAndCtrlA_oneEntryCommandsActOnTheCurrent();
    void delete_severalAskedOnceWithTheirCount_oneKeepsItsName_deleteKeyInTheList();
    void markerItems_setEverySelected_checkTheCommonMarker_saveAtOnce();
    void findBodyItem_turnsEverySelectedOnThenOff_saveAtOnce();
    void relink_eachMissingSelectedEntry_countsTheNotFound();
    void undo_deleteAll_entriesBackInPlace_saved_onlyUntilTheFolderChanges();
    void undo_deleteOfSeveral_backAtTheirRows_fromAnotherTab();
};

void SelectionTest::select_ctrlShiftClickArrowsAndCtrlA_oneEntryCommandsActOnTheCurrent() {
    FiveDocs d;
    TStartUp& w = *d.f.w;
    d.Click(1);
    // The plain click on row 1 set the anchor, so Shift extends from there to row 4. The next
    // plain click replaces all four rows by one.
    d.Click(4, Qt::ShiftModifier);
    QCOMPARE(w.SelectedRows(), Rows({1, 2, 3, 4}));
    d.Click(1);
    d.Click(3, Qt::ControlModifier);
    QCOMPARE(w.SelectedRows(), Rows({1, 3}));
    QCOMPARE(w.CurrentRow(), 3);
    QVERIFY(d.f.DocCommandsEnabled());
    // Ctrl-click on a selected row takes it out again; the current row then
    // is the first one still selected.
    d.Click(3, Qt::ControlModifier);
    QCOMPARE(w.SelectedRows(), Rows({1}));
    QCOMPARE(w.CurrentRow(), 1);

    d.Click(0);
    QTest::keyClick(d.List(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(d.List(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(w.SelectedRows(), Rows({0, 1, 2}));
    QCOMPARE(w.CurrentRow(), 2);
    QTest::keyClick(d.List(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.SelectedRows(), Rows({0, 1, 2, 3, 4}));
    // Ctrl+A selects every row but leaves the current one where the arrows took it. The edit and
    // open checks below build on this: row 2 is C.
    QCOMPARE(w.CurrentRow(), 2);

    // Edit shows the current entry only.
    QString shown;
    // Set up before the trigger, because the dialog is answered while the command is still
    // running. Cancelling leaves the entry as it was for the steps that follow.
    NextModal edit([&](QWidget* dlg) {
        shown = qobject_cast<TRegistDocDlg*>(dlg)->DocName->text();
        PressButton(dlg, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    w.KEditDoc->trigger();
    QVERIFY(edit.Seen());
    QCOMPARE(shown, QStringLiteral("C"));

    // Open starts one application, for the current entry, and pushes it up.
    Sandbox().ForgetRecord("gio-recorder");
    w.KOpenDoc->trigger();
    const auto args = Sandbox().WaitForRecord("gio-recorder");
    // Returns from the test when no record came, so the next line dereferences args only when it
    // holds a value.
    QVERIFY(args.has_value());
    // Exactly one argument although five entries are selected: c.txt, the file of the current
    // entry.
    QCOMPARE(*args, std::vector<std::string>{d.paths[2].toStdString()});
    QCOMPARE(Names(d.f.CurrentFolder()),
             (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B"),
                          QStringLiteral("D"), QStringLiteral("E")}));
    // C is now at row 0 with its count raised to 2, while A, pushed down to row 1, still has 1.
    QCOMPARE(int(d.f.Doc(0).ShowTimes), 2);
    QCOMPARE(int(d.f.Doc(1).ShowTimes), 1);
}

void SelectionTest::delete_severalAskedOnceWithTheirCount_oneKeepsItsName_deleteKeyInTheList() {
    FiveDocs d;
    TStartUp& w = *d.f.w;
    // Taken after the fixture's save and before any delete, to show at the end of the delete that
    // the file has not changed by a byte.
    const std::string disk = ReadBytes(d.f.DataPath());
    d.Click(0);
    d.Click(2, Qt::ControlModifier);
    d.Click(4, Qt::ControlModifier);
    {
        NextModal no(Press(NoText()));
        w.KD1->trigger();
        QVERIFY(no.Seen());
        QCOMPARE(no.Title(), ConfirmCaption());
        QCOMPARE(no.Text(), QStringLiteral("3件の文書情報を削除しますか？"));
        QCOMPARE(d.f.Model().rowCount(), 5);
    }
    // The Delete key while the list has the focus runs the same command.
    d.Activate();
    d.List()->setFocus();
    QVERIFY(d.List()->hasFocus());
    NextModal yes(Press(YesText()));
    QTest::keyClick(d.List(), Qt::Key_Delete);
    QVERIFY(yes.Seen());
    // The refusal above kept the selection, so rows 0, 2 and 4 are asked about again without new
    // clicks.
    QCOMPARE(yes.Text(), QStringLiteral("3件の文書情報を削除しますか？"));
    QCOMPARE(Names(d.f.CurrentFolder()), (QStringList{QStringLiteral("B"), QStringLiteral("D")}));
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:2"));
    QVERIFY(w.SelectedRows().empty());
    QVERIFY(d.f.DocCommandsDisabled());
    QCOMPARE(ReadBytes(d.f.DataPath()), disk); // not written, as one delete is not

    // Only B and D are left, so row 1 is now D, and a single selected entry is asked about by name
    // instead of by count.
    d.Click(1);
    NextModal one(Press(NoText()));
    QTest::keyClick(d.List(), Qt::Key_Delete);
    QVERIFY(one.Seen());
    QCOMPARE(one.Text(), QStringLiteral("Dの文書情報を削除してよろしいですか？"));
}

void SelectionTest::markerItems_setEverySelected_checkTheCommonMarker_saveAtOnce() {
    FiveDocs d;
    TStartUp& w = *d.f.w;
    // The names count from 0 but the markers from 1, as marker 0 means none: MarkerNames[2]
    // belongs to KMarker3 and to the value 3 in an entry. The menu text follows only after
    // ShowMarkerNames.
    w.MarkerNames[2] = QStringLiteral("至急");
    w.ShowMarkerNames();
    QCOMPARE(w.KMarker3->text(), QStringLiteral("至急"));
    d.Click(1);
    d.Click(3, Qt::ShiftModifier);
    QVERIFY(w.KMarkerSet->isEnabled());
    QVERIFY(w.KMarker0->isChecked()); // all three have none
    w.KMarker3->trigger();
    for (int row : {1, 2, 3}) {
        QCOMPARE(int(d.f.Doc(row).Marker), 3);
    }
    QCOMPARE(int(d.f.Doc(0).Marker), 0);
    QCOMPARE(int(d.f.Doc(4).Marker), 0);
    // Written at once; the entries stay selected, with their marker checked.
    const Catalogue disk = d.f.OnDisk();
    QCOMPARE(int(DocAt(disk, 2).Marker), 3);
    QCOMPARE(int(DocAt(disk, 4).Marker), 0);
    QCOMPARE(w.SelectedRows(), Rows({1, 2, 3}));
    QVERIFY(w.KMarker3->isChecked());
    QVERIFY(!w.KMarker0->isChecked());
    // Entries with different markers: none is checked.
    d.Click(4, Qt::ShiftModifier);
    // The Shift-click extended the selection from its anchor at row 1 to row 4. Rows 1 to 3 have
    // marker 3 and row 4 has 0, so there is no common marker to check.
    for (QAction* item : w.PopupMarkerItems()) {
        QVERIFY2(!item->isChecked(), qPrintable(item->objectName()));
    }
    w.KMarker0->trigger();
    QCOMPARE(int(DocAt(d.f.OnDisk(), 2).Marker), 0);
    // Nothing selected: the items cannot be reached.
    w.CurrentList->selectionModel()->clear();
    // clear() drops the current index together with the selection, so no current entry is left
    // that could keep the items enabled.
    QVERIFY(!w.KMarkerSet->isEnabled());
    QVERIFY(!w.KFindBody1->isEnabled());
}

void SelectionTest::findBodyItem_turnsEverySelectedOnThenOff_saveAtOnce() {
    FiveDocs d;
    TStartUp& w = *d.f.w;
    // A changed copy is handed back through Replace, so that the change passes through the model.
    TDocInfo on = d.f.Doc(0);
    on.FindBody = 1;
    d.f.Model().Replace(0, on);
    d.Click(0);
    QVERIFY(w.KFindBody1->isChecked());
    d.Click(1, Qt::ControlModifier);
    QVERIFY(!w.KFindBody1->isChecked()); // not every selected entry takes part
    // From a mixed state the item turns all selected entries on. Row 0 was on already and stays
    // on; flipping each entry by itself would have turned it off. Only the second trigger, with
    // both on, turns them off.
    w.KFindBody1->trigger();
    QCOMPARE(int(d.f.Doc(0).FindBody), 1);
    QCOMPARE(int(d.f.Doc(1).FindBody), 1);
    QCOMPARE(int(d.f.Doc(2).FindBody), 0);
    QCOMPARE(int(DocAt(d.f.OnDisk(), 1).FindBody), 1);
    QVERIFY(w.KFindBody1->isChecked());
    w.KFindBody1->trigger();
    QCOMPARE(int(d.f.Doc(0).FindBody), 0);
    QCOMPARE(int(DocAt(d.f.OnDisk(), 0).FindBody), 0);
    QCOMPARE(int(DocAt(d.f.OnDisk(), 1).FindBody), 0);
}

void SelectionTest::relink_eachMissingSelectedEntry_countsTheNotFound() {
    TempDir tree;
    WriteBytes(tree.file("here.txt"), "x\n");
    std::filesystem::create_directories(tree.path() / "new1");
    std::filesystem::create_directories(tree.path() / "new2");
    WriteBytes(tree.file("new1/a.txt"), "a\n");
    WriteBytes(tree.file("new2/b.txt"), "b\n");
    // The old1, old2 and old3 paths were never created. The files a.txt and b.txt can be found by
    // name under new1 and new2, here.txt is in its place, and the last one exists nowhere in the
    // tree.
    Window f(CatalogueOf({
        {QStringLiteral("a"), QString::fromStdString(tree.file("old1/a.txt"))},
        {QStringLiteral("here"), QString::fromStdString(tree.file("here.txt"))},
        {QStringLiteral("b"), QString::fromStdString(tree.file("old2/b.txt"))},
        {QStringLiteral("z"), QString::fromStdString(tree.file("old3/nowhere-mildas.txt"))},
    }));
    // Polled, because the model may learn which files are missing only after the window is up.
    QTRY_VERIFY(f.Model().Missing(0) && f.Model().Missing(2) && f.Model().Missing(3));
    f.w->CurrentList->selectAll();
    QTRY_VERIFY(f.w->KL2->isEnabled());
    // The answers are used in order: one dialog for a, one for b, then the message at the end. The
    // entry whose file is in place asks nothing, and z is only counted, which gives the 1 in the
    // message: four selected, one present, two found.
    ModalAnswers answers(
        {Expect<TRelinkDlg>([](TRelinkDlg* dlg) { QTest::keyClick(dlg, Qt::Key_Return); }),
         Expect<TRelinkDlg>([](TRelinkDlg* dlg) { QTest::keyClick(dlg, Qt::Key_Return); }),
         Press(OkText())});
    f.w->KL2->trigger();
    QVERIFY(answers.AllAnswered());
    QCOMPARE(answers.Text(2), QStringLiteral("1件の文書のファイルが見つかりませんでした。"));
    const Catalogue saved = f.OnDisk();
    QCOMPARE(DocAt(saved, 0).PathName.str(), tree.file("new1/a.txt"));
    QCOMPARE(DocAt(saved, 1).PathName.str(), tree.file("here.txt"));
    QCOMPARE(DocAt(saved, 2).PathName.str(), tree.file("new2/b.txt"));
}

void SelectionTest::undo_deleteAll_entriesBackInPlace_saved_onlyUntilTheFolderChanges() {
    FiveDocs d;
    TStartUp& w = *d.f.w;
    QVERIFY(!w.KUndo->isEnabled());
    const QStringList before = Names(d.f.CurrentFolder());
    // Row 3 gets values unlike its neighbours', so the undo has to bring back the whole entry and
    // not just its name.
    TDocInfo marked = d.f.Doc(3);
    marked.Marker = 4;
    marked.ShowTimes = 7;
    d.f.Model().Replace(3, marked);
    {
        NextModal yes(Press(YesText()));
        w.K1->trigger();
        QVERIFY(yes.Seen());
    }
    QCOMPARE(d.f.Model().rowCount(), 0);
    // Deleting all is written at once, unlike the delete of selected entries through KD1, so the
    // undo has to write the file again.
    QCOMPARE(d.f.OnDisk().Folders[0].Count(), 0);
    QVERIFY(w.KUndo->isEnabled());
    QVERIFY(w.KU1->isEnabled());
    // Ctrl+Z, as the menu's shortcut.
    d.Activate();
    QTest::keyClick(w.CurrentList, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Names(d.f.CurrentFolder()), before);
    QCOMPARE(int(d.f.Doc(3).Marker), 4);
    QCOMPARE(int(d.f.Doc(3).ShowTimes), 7);
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:5"));
    // Written as after an edit.
    QCOMPARE(Names(d.f.OnDisk().Folders[0]), before);
    QCOMPARE(int(DocAt(d.f.OnDisk(), 3).Marker), 4);
    QVERIFY(!w.KUndo->isEnabled()); // once

    // Another command that changes the folder ends the chance to undo.
    {
        NextModal yes(Press(YesText()));
        w.K1->trigger();
        QVERIFY(yes.Seen());
    }
    QVERIFY(w.KUndo->isEnabled());
    const QString file = d.f.MakeFile(QStringLiteral("new.txt"));
    NextModal ok(Press(QStringLiteral("OK")));
    w.RegisterFile(file);
    QVERIFY(ok.Seen());
    QCOMPARE(d.f.Model().rowCount(), 1);
    QVERIFY(!w.KUndo->isEnabled());
    // Called directly, because triggering a disabled action does nothing and would not reach the
    // handler. The one row left afterwards is new.txt; none of the five came back.
    w.KUndoClick();
    QCOMPARE(d.f.Model().rowCount(), 1);
}

void SelectionTest::undo_deleteOfSeveral_backAtTheirRows_fromAnotherTab() {
    FiveDocs d;
    TStartUp& w = *d.f.w;
    w.CreateNewPage("second");
    // The clicks below are meant for the first folder, whichever tab is in front after the new
    // page was made.
    w.TabbedNotebook1->setCurrentIndex(0);
    d.Click(1);
    d.Click(3, Qt::ControlModifier);
    {
        NextModal yes(Press(YesText()));
        w.K2->trigger();
        QVERIFY(yes.Seen());
    }
    QCOMPARE(Names(d.f.CurrentFolder()),
             (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("E")}));
    // A look at another folder changes nothing of this one.
    w.TabbedNotebook1->setCurrentIndex(1);
    QVERIFY(w.KUndo->isEnabled());
    w.KU1->trigger();
    // The undo goes back to the tab of the folder that lost the entries.
    QCOMPARE(w.TabbedNotebook1->currentIndex(), 0);
    // The rows are those of the full list: B at 1 and D at 3. Putting D at row 3 of A, C, E before
    // B is back would leave it behind E.
    QCOMPARE(Names(d.f.CurrentFolder()),
             (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                          QStringLiteral("D"), QStringLiteral("E")}));
    QCOMPARE(Names(d.f.OnDisk().Folders[0]), Names(d.f.CurrentFolder()));
    // The entries went to the folder they were deleted from, not to the one shown when the undo
    // was called.
    QCOMPARE(d.f.OnDisk().Folders[1].Count(), 0);
}

MILDAS_COMMANDS_TEST_MAIN(SelectionTest)
#include "tst_selection.moc"
