// Editing an entry through the document information dialog, and deleting
// one entry or all entries of a folder.

#include "CommandsFixture.h"
#include "ui/dialogs/MarkerList.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <ctime>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Drives the edit and delete commands of a real main window and answers the dialogs they open.
// ThreeDocs supplies the usual start state, a window whose three rows are already on disk, so a
// test can tell a change in memory from one that was saved. Each answerer is set up before its
// command is called, because the command returns only after its dialogs are closed. Then the
// model, the selection, the count label and the data file are compared. Dlg gives null for a
// widget that is not the document dialog, and its callers use the result unchecked.
TRegistDocDlg* Dlg(QWidget* w) {
    return qobject_cast<TRegistDocDlg*>(w);
}

// Three entries over files one.txt, two.txt, three.txt, top first.
struct ThreeDocs {
    // The constructor body fills paths through f.MakeFile, so the window has to exist by then.
    // Afterwards paths[i] is the file of row i.
    Window f;
    QStringList paths;
    ThreeDocs() {
        for (const char* n : {"one", "two", "three"}) {
            paths.append(f.MakeFile(QString::fromLatin1(n) + QStringLiteral(".txt")));
        }
        auto& entries = f.w->CatalogueData.Folders[0].Entries;
        // Each record goes in at the front, so the loop runs from the last path to the first:
        // doc2, doc1, doc0 leaves doc0 with one.txt in row 0. The signed index lets the loop end
        // when i falls below 0.
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            TDocInfo doc = MakeDoc("doc" + std::to_string(i), Cp(paths[i]));
            doc.Memo.assign("memo");
            entries.insert(entries.begin(), Entry(doc));
        }
        // The entries were put into the folder directly, past the model, so it has to read them
        // again before a test uses its rows.
        f.Model().Reload();
        // Puts the three records on disk, the state that later byte comparisons of the data file
        // start from.
        f.w->SaveToFile(false);
    }
};

} // namespace

class EditDeleteTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void edit_showsRecord_okStoresBoxesAndFreshUpdateDate_keepsPlace_saves();
    void edit_movedFile_no_browseToNewPlace_repoints();
    void edit_missingFile_yes_removesWithoutSave();
    void edit_missingFile_enterAnswersNo_causeBelowTheQuestion();
    void edit_cancel_changesNothing();
    void delete_asksWithName_noKeeps_deleteKeyRemoves_noSave();
    void deleteAll_asksWithFolderName_emptiesAndSaves();
};

// The record gets values unlike the ones the dialog will set, so that each overwritten and each
// preserved field can be told apart afterwards. Marker goes from 3 to 0 and FindBody from 1 to 0,
// while ShowTimes -3 and Found 1 must survive.
void EditDeleteTest::edit_showsRecord_okStoresBoxesAndFreshUpdateDate_keepsPlace_saves() {
    ThreeDocs d;
    Window& f = d.f;
    TDocInfo stored = f.Doc(2);
    stored.Marker = 3;
    stored.FindBody = 1;
    stored.ShowTimes = -3;
    stored.Found = 1;
    f.Model().Replace(2, stored);
    const QString line = f.Model().data(f.Model().index(2)).toString();
    std::time_t even = std::time(nullptr) - 3600 * 24 * 3;
    // Makes the second even, as file times are read in steps of two. With even = 1000, the file is
    // stamped 1001 and the dialog must show 1000.
    even -= even % 2;
    Window::SetTime(d.paths[2], even + 1); // an odd second is read rounded down
    const double fileTime = datetime::FromTimeT(even);

    QString caption, path, name, memo, showDate, showTimes, updateDate;
    bool findYes = false;
    int marker = -1;
    // Runs while SpeedButton3Click is still waiting in the dialog. It copies what the dialog shows
    // into the locals outside and changes the fields only after that; the comparisons wait until
    // the command has returned.
    NextModal answer([&](QWidget* w) {
        TRegistDocDlg* dlg = Dlg(w);
        caption = dlg->windowTitle();
        path = dlg->PathName->text();
        name = dlg->DocName->text();
        memo = dlg->Memo->text();
        showDate = dlg->ShowDate->text();
        showTimes = dlg->ShowTimes->text();
        updateDate = dlg->UpdateDate->text();
        findYes = dlg->FindYes->isChecked();
        marker = dlg->ComboBox1->currentIndex();
        // An emptied name is not stored as empty: the record takes the file's own name, here
        // three.txt.
        TypeInto(dlg, QStringLiteral("DocName"), QString());
        TypeInto(dlg, QStringLiteral("Memo"), QStringLiteral("新しいメモ"));
        dlg->ComboBox1->setCurrentIndex(0);
        dlg->FindNo->setChecked(true);
        PressButton(dlg, QStringLiteral("OK"));
    });
    f.Select(2);
    f.w->SpeedButton3Click();
    QVERIFY(answer.Seen());

    QCOMPARE(caption, QStringLiteral("文書情報の修正"));
    QCOMPARE(path, d.paths[2]);
    QCOMPARE(name, QStringLiteral("doc2"));
    QCOMPARE(memo, QStringLiteral("memo"));
    QCOMPARE(showDate, QStringLiteral("2020/01/02 3:04:00"));
    QCOMPARE(showTimes, QStringLiteral("-3"));
    QCOMPARE(updateDate, QString::fromStdString(datetime::FormatText(fileTime)));
    QVERIFY(findYes);
    QCOMPARE(marker, 3);

    const TDocInfo doc = f.Doc(2);
    QCOMPARE(doc.DocName.str(), std::string("three.txt"));
    QCOMPARE(doc.Memo.str(), Cp(QStringLiteral("新しいメモ")));
    QCOMPARE(doc.PathName.str(), Cp(d.paths[2]));
    QCOMPARE(int(doc.Marker), 0);
    QCOMPARE(int(doc.FindBody), 0);
    const double updated = doc.UpdateDate;
    QCOMPARE(updated, fileTime);
    // Editing does not count as opening the document, so the date and the number of showings stay
    // as they were.
    const double shown = doc.ShowDate;
    const double storedShown = stored.ShowDate;
    QCOMPARE(shown, storedShown);
    QCOMPARE(int(doc.ShowTimes), -3);
    QCOMPARE(int(doc.Found), 1);
    // Same place, same line text, nothing selected, written at once.
    QCOMPARE(f.Model().data(f.Model().index(2)).toString(), line);
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(f.DocCommandsDisabled());
    // Nothing in the test asks for a save after the edit, so finding the new name in the file
    // shows that OK itself wrote it.
    QCOMPARE(DocAt(f.OnDisk(), 2).DocName.str(), std::string("three.txt"));
}

void EditDeleteTest::edit_movedFile_no_browseToNewPlace_repoints() {
    ThreeDocs d;
    Window& f = d.f;
    const QString moved =
        QString::fromStdString(f.DocsDir()) + QStringLiteral("新しい場所/two.txt");
    // The rename below fails unless the target folder exists.
    std::filesystem::create_directories(std::filesystem::path(moved.toStdString()).parent_path());
    std::filesystem::rename(d.paths[1].toStdString(), moved.toStdString());
    // Two hours back, so the date expected later cannot be mistaken for the moment of the test,
    // and even, so that reading it loses nothing.
    const std::time_t written = std::time(nullptr) - 7200;
    Window::SetTime(moved, written - written % 2);

    QString updateBefore;
    // Four modal steps in this order: いいえ to the delete question, the document dialog, the file
    // picker, then OK in the document dialog once the picker has closed. The click on Button1 is
    // put off with Later so that the second answer is finished before the picker, which is the
    // third, comes up.
    ModalAnswers answers({Press(NoText()),
                          [&](QWidget* w) {
                              updateBefore = Dlg(w)->UpdateDate->text();
                              Later(w, [w] { Dlg(w)->Button1->click(); });
                          },
                          PickFile(moved), Press(QStringLiteral("OK"))});
    f.Select(1);
    f.w->KE2Click();
    QVERIFY(answers.AllAnswered());
    QCOMPARE(answers.Title(0), ConfirmCaption());
    QCOMPARE(answers.Text(0),
             d.paths[1] + QStringLiteral("は存在しません。文書情報を削除しますか？"));
    QCOMPARE(updateBefore, QString()); // no file, no date
    const TDocInfo doc = f.Doc(1);
    QCOMPARE(doc.PathName.str(), Cp(moved));
    // Only the path and the update date follow the file. The name typed earlier stays, unlike in
    // the test where the name box was emptied.
    QCOMPARE(doc.DocName.str(), std::string("doc1"));
    const double updated = doc.UpdateDate;
    QCOMPARE(updated, datetime::FromTimeT(written - written % 2));
    QCOMPARE(int(doc.ShowTimes), 1);
    QCOMPARE(DocAt(f.OnDisk(), 1).PathName.str(), Cp(moved));
}

void EditDeleteTest::edit_missingFile_yes_removesWithoutSave() {
    ThreeDocs d;
    Window& f = d.f;
    std::filesystem::remove(d.paths[0].toStdString());
    const std::string disk = ReadBytes(f.DataPath());
    // The second answer should go unused. It is there to close a document dialog that opens by
    // mistake, which would otherwise keep the command waiting; Count() then tells the two cases
    // apart.
    ModalAnswers answers({Press(YesText()), Press(QStringLiteral("ｷｬﾝｾﾙ"))}, 1000);
    f.Select(0);
    f.w->KEditDocClick();
    QTest::qWait(50);
    QCOMPARE(answers.Count(), 1); // no dialog after はい
    QCOMPARE(Names(f.CurrentFolder()),
             (QStringList{QStringLiteral("doc1"), QStringLiteral("doc2")}));
    QCOMPARE(f.w->Label1->text(), QStringLiteral("文書数:2"));
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(f.DocCommandsDisabled());
    // Removing the entry changes the list in memory only; the data file keeps its old bytes until
    // something else saves.
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

void EditDeleteTest::edit_missingFile_enterAnswersNo_causeBelowTheQuestion() {
    ThreeDocs d;
    Window& f = d.f;
    // The file's folder has gone with it.
    const QString lost = QString::fromStdString(f.DocsDir()) + QStringLiteral("消えた/one.txt");
    // Only the record is changed: one.txt still exists, but row 0 now names a file in a folder
    // that was never made, which brings up both the question and the text about the folder.
    TDocInfo doc = f.Doc(0);
    doc.PathName.assign(Cp(lost));
    f.Model().Replace(0, doc);
    // Return presses whichever button is the default, so this answer depends on いいえ being it. If
    // はい were the default, the entry would be removed and the second answer would find no dialog.
    ModalAnswers answers({[](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); },
                          Expect<TRegistDocDlg>([](TRegistDocDlg* dlg) {
                              PressButton(dlg, QStringLiteral("ｷｬﾝｾﾙ"));
                          })});
    f.Select(0);
    f.w->KEditDocClick();
    QVERIFY(answers.AllAnswered()); // Enter was いいえ: the dialog opened
    QCOMPARE(answers.Text(0), lost + QStringLiteral("は存在しません。文書情報を削除しますか？"));
    QCOMPARE(answers.DefaultButton(0), NoText());
    QVERIFY2(answers.Detail(0).contains(QStringLiteral("フォルダ") +
                                        QString::fromStdString(f.DocsDir()) +
                                        QStringLiteral("消えたがありません。")) &&
                 answers.Detail(0).contains(QStringLiteral("リンク先を探す")),
             qPrintable(answers.Detail(0)));
    QCOMPARE(f.Model().rowCount(), 3);
}

void EditDeleteTest::edit_cancel_changesNothing() {
    ThreeDocs d;
    Window& f = d.f;
    const std::string disk = ReadBytes(f.DataPath());
    const TDocInfo before = f.Doc(1);
    NextModal answer([](QWidget* w) {
        TypeInto(w, QStringLiteral("DocName"), QStringLiteral("changed"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    f.Select(1);
    f.w->KEditDocClick();
    QVERIFY(answer.Seen());
    const TDocInfo after = f.Doc(1);
    // Compares the whole record byte by byte, so a change in a field that no other check names is
    // noticed too.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&after), sizeof after),
             QByteArray(reinterpret_cast<const char*>(&before), sizeof before));
    // Cancel leaves the row selected, whereas OK clears the selection.
    QCOMPARE(f.w->CurrentRow(), 1);
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

// Asks twice for the same row, first through the button with いいえ, then through the Delete key with
// はい. The first answer must leave the row selected, or the key would have nothing to delete.
void EditDeleteTest::delete_asksWithName_noKeeps_deleteKeyRemoves_noSave() {
    ThreeDocs d;
    Window& f = d.f;
    const std::string disk = ReadBytes(f.DataPath());
    f.Select(1);
    NextModal no(Press(NoText()));
    f.w->SpeedButton4Click();
    QVERIFY(no.Seen());
    QCOMPARE(no.Text(), QStringLiteral("doc1の文書情報を削除してよろしいですか？"));
    QCOMPARE(f.Model().rowCount(), 3);

    // The Delete key while the window itself holds the focus.
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    NextModal yes(Press(YesText()));
    QTest::keyClick(f.w.get(), Qt::Key_Delete);
    QVERIFY(yes.Seen());
    QCOMPARE(yes.Text(), QStringLiteral("doc1の文書情報を削除してよろしいですか？"));
    QCOMPARE(Names(f.CurrentFolder()),
             (QStringList{QStringLiteral("doc0"), QStringLiteral("doc2")}));
    QCOMPARE(f.w->Label1->text(), QStringLiteral("文書数:2"));
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(f.DocCommandsDisabled());
    // Deleting one entry is not written at once, in contrast to deleting all entries of a folder,
    // which is.
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

void EditDeleteTest::deleteAll_asksWithFolderName_emptiesAndSaves() {
    Catalogue c;
    c.Folders[0].Name = Cp(QStringLiteral("仕事"));
    for (int i = 0; i < 500; ++i) {
        // All 500 records share a path that no file needs to stand behind: this command asks about
        // the folder, not about its files.
        c.Folders[0].InsertTop(MakeDoc("d" + std::to_string(i), "/x/d.txt"));
    }
    Window f(c);
    QCOMPARE(f.Model().rowCount(), 500);
    NextModal no(Press(NoText()));
    f.w->K1Click();
    QVERIFY(no.Seen());
    QCOMPARE(no.Text(), QStringLiteral("仕事の全文書情報を削除してよろしいですか？"));
    QCOMPARE(f.Model().rowCount(), 500);

    NextModal yes(Press(YesText()));
    f.w->K1Click();
    QVERIFY(yes.Seen());
    QCOMPARE(f.Model().rowCount(), 0);
    QCOMPARE(f.w->Label1->text(), QStringLiteral("文書数:0"));
    // Only the entries go. The folder itself and its name remain, on the tab and in the saved file
    // alike.
    QCOMPARE(f.w->TabbedNotebook1->tabText(0), QStringLiteral("仕事"));
    const Catalogue disk = f.OnDisk();
    QCOMPARE(disk.Folders[0].Count(), 0);
    QCOMPARE(disk.Folders[0].Name, Cp(QStringLiteral("仕事")));

    // An empty folder is asked about all the same.
    NextModal again(Press(YesText()));
    f.w->K1Click();
    QVERIFY(again.Seen());
    QCOMPARE(again.Title(), ConfirmCaption());
}

MILDAS_COMMANDS_TEST_MAIN(EditDeleteTest)
#include "tst_edit_delete.moc"
