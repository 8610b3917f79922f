// Opening and printing the selected document: the association, the default
// editor offer, the push-up and when the catalogue file is written.

#include "CommandsFixture.h"
#include "platform/CupsServer.h"
#include "ui/dialogs/OpenWith.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Five text documents a.txt .. e.txt named A .. E, top first.
struct FiveDocs {
    // Constructed before the body runs, because the five files are made through it and their paths
    // are known only then. The settings lines reach the window through its constructor.
    Window f;
    QStringList paths;
    explicit FiveDocs(const QStringList& settings = {}) : f(Catalogue(), settings) {
        // A scratch catalogue, used just to build the entries in order before they are copied into
        // the window's own.
        Catalogue c;
        for (const char* n : {"a", "b", "c", "d", "e"}) {
            paths.append(f.MakeFile(QString::fromLatin1(n) + QStringLiteral(".txt")));
        }
        // InsertTop puts an entry above those already there, so the loop runs from the last path
        // to the first: i = 4 inserts E, i = 0 inserts A. Row i then belongs to paths[i], which
        // the tests rely on.
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            c.Folders[0].InsertTop(MakeDoc(std::string(1, char('A' + i)), Cp(paths[i])));
        }
        // The entries go in behind the list model's back, so Reload must follow before rows are
        // selected. The save then gives the tests a catalogue file to compare with.
        f.w->CatalogueData.Folders[0].Entries = c.Folders[0].Entries;
        f.Model().Reload();
        f.w->SaveToFile(false);
    }
};

} // namespace

// A successful opening or printing raises ShowTimes from 1 to 2, renews ShowDate and moves the
// entry to row 0; a failure leaves the entry, its place and the file as they were. Programs are
// played by recorders that note their arguments, so a start is checked by waiting for a record.
// Answers to modal dialogs are set up before the command that shows them, because the command does
// not return while the dialog is open.
class OpenPrintTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void open_topEntry_countsUpStaysSelected_saves();
    void open_fourthByDoubleClick_movesToTopDeselects_saves();
    void open_missingFile_namesPath_changesNothing();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added.
    void open_notHere_causeSaysWhy_data();
    void open_notHere_causeSaysWhy();
    void open_failedText_offersDefaultEditor_data();
    void open_failedText_offersDefaultEditor();
    void open_failedNotText_offersApplicationChoice_notTheEditor();
    void openWith_listsTheTypesApplications_opensWithTheChosen_pushesUp();
    void print_withoutPrinter_fails_changesNothing();
    void print_success_pushesUpInMemoryOnly();
};

// The entry is on top already, so the push-up moves nothing and the selection can stay.
void OpenPrintTest::open_topEntry_countsUpStaysSelected_saves() {
    FiveDocs d;
    Window& f = d.f;
    // Drops a record left by an earlier test, which WaitForRecord would otherwise take for this
    // opening.
    Sandbox().ForgetRecord("gio-recorder");
    f.Select(0);
    // Taken before the command, so that a ShowDate at or after it can only come from this opening.
    const double before = datetime::Now();
    f.w->KOpenDocClick();
    const auto args = Sandbox().WaitForRecord("gio-recorder");
    QVERIFY(args.has_value());
    QCOMPARE(QString::fromStdString(args->at(0)), d.paths[0]);

    const TDocInfo top = f.Doc(0);
    QCOMPARE(top.DocName.str(), std::string("A"));
    QCOMPARE(int(top.ShowTimes), 2);
    const double shown = top.ShowDate;
    QVERIFY(shown >= before);
    QCOMPARE(f.w->CurrentRow(), 0);
    QVERIFY(f.DocCommandsEnabled());
    const TDocInfo saved = DocAt(f.OnDisk(), 0);
    QCOMPARE(int(saved.ShowTimes), 2);
}

// Opens row 3 with the mouse. Unlike the top entry, one that moves loses its selection, and the
// document commands go off with it.
void OpenPrintTest::open_fourthByDoubleClick_movesToTopDeselects_saves() {
    FiveDocs d;
    Window& f = d.f;
    Sandbox().ForgetRecord("gio-recorder");
    QListView* list = f.w->CurrentList;
    // The view has its own indexes, so row 3 is turned into one before its rectangle is asked for.
    const QRect row = list->visualRect(f.w->ViewIndex(list, 3));
    QVERIFY(row.isValid());
    // A double click arrives as press, release, press, double click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    // The first click alone has selected the row; without this check, commands that were never
    // enabled would pass the disabled check below.
    QVERIFY(f.DocCommandsEnabled());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QVERIFY(Sandbox().WaitForRecord("gio-recorder").has_value());
    const QStringList expected{QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("B"),
                               QStringLiteral("C"), QStringLiteral("E")};
    QCOMPARE(Names(f.CurrentFolder()), expected);
    // -1 means that no row is current: the selection neither follows D to the top nor stays on row
    // 3, where C now is.
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(f.DocCommandsDisabled());
    QVERIFY(!f.w->SpeedButton2->isEnabled());
    QCOMPARE(Names(f.OnDisk().Folders[0]), expected);
}

void OpenPrintTest::open_missingFile_namesPath_changesNothing() {
    FiveDocs d;
    Window& f = d.f;
    // Removed after the fixture has saved, so the entry still points to a path that was there.
    std::filesystem::remove(d.paths[2].toStdString());
    // The whole file is kept as bytes, so that any later write with a changed date or count shows
    // up.
    const std::string disk = ReadBytes(f.DataPath());
    f.Select(2);
    NextModal box(Press(OkText()));
    f.w->KO1Click();
    QVERIFY(box.Seen());
    QCOMPARE(box.Title(), ErrorCaption());
    // The message names the path, not the document name C, since the path is what has to be put
    // right.
    QCOMPARE(box.Text(), d.paths[2] + QStringLiteral("が存在しません。"));
    QVERIFY2(box.Detail().contains(QStringLiteral("原因: ファイルがありません。")) &&
                 box.Detail().contains(QStringLiteral("リンク先を探す")),
             qPrintable(box.Detail()));
    QCOMPARE(int(f.Doc(2).ShowTimes), 1);
    QCOMPARE(Names(f.CurrentFolder()).at(2), QStringLiteral("C"));
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

// {docs} stands for the documents folder of the window, which is made anew in the test and is not
// known yet when the rows are built.
void OpenPrintTest::open_notHere_causeSaysWhy_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("next");
    QTest::newRow("folder gone") << QStringLiteral("{docs}箱/a.txt")
                                 << QStringLiteral("フォルダ{docs}箱がありません。")
                                 << QStringLiteral("リンク先を探す");
    QTest::newRow("a folder, no file")
        << QStringLiteral("{docs}sub") << QStringLiteral("ファイルではなくフォルダです。")
        << QString();
    QTest::newRow("Windows path no rule maps")
        << QStringLiteral("C:\\書類\\a.txt")
        << QStringLiteral("Windowsのパスで、このパソコンでの場所がわかりません。")
        << QStringLiteral("パスの置き換え");
}

void OpenPrintTest::open_notHere_causeSaysWhy() {
    QFETCH(QString, stored);
    QFETCH(QString, cause);
    QFETCH(QString, next);
    Window f;
    // Made for its folder: it lets {docs}sub exist as a folder, while 箱 is never made and gives
    // the missing folder.
    f.MakeFile(QStringLiteral("sub/x.txt"));
    const QString docs = QString::fromStdString(f.DocsDir());
    // The cause names the folder too, so both columns get the same replacement. DocsDir ends in a
    // slash: {docs}sub becomes the folder path followed by sub.
    stored.replace(QStringLiteral("{docs}"), docs);
    cause.replace(QStringLiteral("{docs}"), docs);
    f.w->CatalogueData.Folders[0].InsertTop(MakeDoc("X", Cp(stored)));
    f.Model().Reload();
    f.Select(0);
    NextModal box(Press(OkText()));
    f.w->OpenDocument();
    QVERIFY(box.Seen());
    QCOMPARE(box.Text(), stored + QStringLiteral("が存在しません。"));
    QVERIFY2(box.Detail().contains(QStringLiteral("原因: ") + cause), qPrintable(box.Detail()));
    QVERIFY2(box.Detail().contains(next), qPrintable(box.Detail()));
}

// The recorder column decides what the test expects: a name means that the entry is pushed up and
// saved, an empty one that nothing changes.
void OpenPrintTest::open_failedText_offersDefaultEditor_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("recorder"); // the program that opened the file; empty: none
    QTest::newRow("はい, editor starts")
        << QStringLiteral("path-recorder") << true << QStringLiteral("path-recorder");
    QTest::newRow("いいえ") << QStringLiteral("path-recorder") << false << QString();
    // A setting that names no program here: the default application for text.
    QTest::newRow("はい, no such editor: the text default")
        << QStringLiteral("no-such-editor") << true << QStringLiteral("gio-recorder");
    QTest::newRow("はい, notepad.exe: the text default")
        << QStringLiteral("notepad.exe") << true << QStringLiteral("gio-recorder");
    QTest::newRow("はい, the editor cannot start") << QStringLiteral("broken") << true << QString();
}

// The file's own application fails in all rows, so the first box is the same throughout; the
// answer and the editor setting decide what follows.
void OpenPrintTest::open_failedText_offersDefaultEditor() {
    QFETCH(QString, editor);
    QFETCH(bool, yes);
    QFETCH(QString, recorder);
    Window f(Catalogue(), {QStringLiteral("DefaultEditor=") + editor});
    // C source is text; its application cannot start (its working folder is
    // missing). The path has blanks and no quotes.
    const QString path = f.MakeFile(QStringLiteral("my data/raw file.c"), "int main(void);\n");
    const QString other = f.MakeFile(QStringLiteral("other.txt"));
    // Inserted first and so pushed down to row 1 by the next entry. From there a push-up can be
    // told from no change.
    f.w->CatalogueData.Folders[0].InsertTop(MakeDoc(Cp(QStringLiteral("生データ")), Cp(path)));
    f.w->CatalogueData.Folders[0].InsertTop(MakeDoc("other", Cp(other)));
    f.Model().Reload();
    f.Select(1);
    for (const char* name : {"path-recorder", "gio-recorder"}) {
        Sandbox().ForgetRecord(name);
    }
    // Writes the two entries, so that the bytes read next are a fair measure of whether the
    // opening saved.
    f.w->SaveToFile(false);
    const std::string disk = ReadBytes(f.DataPath());
    const double before = datetime::Now();

    // Two answers are ready, but the second is used just when the editor fails to start. Count()
    // later tells how many boxes came.
    ModalAnswers boxes({Press(yes ? YesText() : NoText()), Press(OkText())}, 3000);
    f.w->OpenDocument();
    QCOMPARE(boxes.Title(0), ConfirmCaption());
    QCOMPARE(boxes.Text(0),
             QStringLiteral("生データを開けません。デフォルトエディタで開きますか？"));
    // Below it: the file and the application's own message.
    QVERIFY2(boxes.Detail(0).contains(QStringLiteral("ファイル: ") + path),
             qPrintable(boxes.Detail(0)));
    QVERIFY2(boxes.Detail(0).contains(QStringLiteral("アプリケーションからのメッセージ: ")) &&
                 boxes.Detail(0).contains(QStringLiteral("/nonexistent/mildas")),
             qPrintable(boxes.Detail(0)));
    if (!recorder.isEmpty()) {
        const auto args = Sandbox().WaitForRecord(recorder.toStdString());
        QVERIFY(args.has_value());
        // One argument shows that the path reached the program whole, although it has blanks in
        // two places.
        QCOMPARE(args->size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(args->at(0)), path);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(Names(f.CurrentFolder()),
                 (QStringList{QStringLiteral("生データ"), QStringLiteral("other")}));
        const double shown = f.Doc(0).ShowDate;
        QVERIFY(shown >= before);
        QCOMPARE(int(f.Doc(0).ShowTimes), 2);
        QCOMPARE(Names(f.OnDisk().Folders[0]).value(0), QStringLiteral("生データ"));
    } else {
        // Yes with a broken editor brings a second box with the error; No ends after the question.
        if (yes) {
            QCOMPARE(boxes.Count(), 2);
            QCOMPARE(boxes.Title(1), ErrorCaption());
            QCOMPARE(boxes.Text(1), QStringLiteral("生データを開けません。"));
            QVERIFY2(boxes.Detail(1).contains(
                         QStringLiteral("アプリケーションを起動できませんでした。")) &&
                         boxes.Detail(1).contains(QStringLiteral("ツール登録")),
                     qPrintable(boxes.Detail(1)));
        } else {
            QCOMPARE(boxes.Count(), 1);
        }
        // Neither a refusal nor a failed start pushes the entry up: it stays at row 1, still
        // selected, with its count at 1 and the file untouched.
        QCOMPARE(Names(f.CurrentFolder()),
                 (QStringList{QStringLiteral("other"), QStringLiteral("生データ")}));
        QCOMPARE(int(f.Doc(1).ShowTimes), 1);
        QCOMPARE(ReadBytes(f.DataPath()), disk);
        QCOMPARE(f.w->CurrentRow(), 1);
    }
}

// For a file that is not text the question is about choosing an application. Answering yes leads
// to an error here, because there is none to list.
void OpenPrintTest::open_failedNotText_offersApplicationChoice_notTheEditor() {
    // This editor would start if it were asked, so the missing record at the end shows that it was
    // not used.
    Window f(Catalogue(), {QStringLiteral("DefaultEditor=path-recorder")});
    // Bytes of no known type: no application at all takes them.
    const QString path = f.MakeFile(QStringLiteral("raw.bin"), std::string("\x00\x01\xfe\xff", 4));
    f.w->CatalogueData.Folders[0].InsertTop(MakeDoc(Cp(QStringLiteral("生データ")), Cp(path)));
    f.Model().Reload();
    f.Select(0);
    Sandbox().ForgetRecord("path-recorder");
    ModalAnswers boxes({Press(YesText()), Press(OkText())}, 3000);
    f.w->OpenDocument();
    QVERIFY(boxes.AllAnswered());
    QCOMPARE(boxes.Text(0),
             QStringLiteral("生データを開けません。アプリケーションを選択して開きますか？"));
    QVERIFY2(boxes.Detail(0).contains(QStringLiteral("application/octet-stream")),
             qPrintable(boxes.Detail(0)));
    QCOMPARE(boxes.Title(1), ErrorCaption());
    QCOMPARE(boxes.Text(1), QStringLiteral("生データを開くアプリケーションがありません。"));
    QVERIFY(boxes.Detail(1).contains(QStringLiteral("ファイル: ") + path));
    // That nothing started can only be seen by waiting a while; 300 ms keeps the test short.
    QVERIFY(!Sandbox().WaitForRecord("path-recorder", std::chrono::milliseconds(300)));
    QCOMPARE(int(f.Doc(0).ShowTimes), 1);
}

void OpenPrintTest::openWith_listsTheTypesApplications_opensWithTheChosen_pushesUp() {
    FiveDocs d;
    Window& f = d.f;
    // A CSV file: its own application first (the default), then the one for text.
    const QString csv = f.MakeFile(QStringLiteral("表.csv"), "a,b\n1,2\n");
    // The entry is copied, given the new path and put back through the model, so the document
    // keeps the name D while its file is the CSV.
    TDocInfo doc = f.Doc(3);
    doc.PathName.assign(Cp(csv));
    f.Model().Replace(3, doc);
    Sandbox().ForgetRecord("gio-recorder");
    QStringList offered;
    QString label;
    // The answer runs inside trigger() below, while the locals it fills by reference are still
    // alive.
    NextModal dialog([&](QWidget* w) {
        auto* dlg = qobject_cast<TOpenWithDlg*>(w);
        QVERIFY(dlg != nullptr);
        label = dlg->Label1->text();
        for (int i = 0; i < dlg->AppList->count(); ++i) {
            offered << dlg->AppList->item(i)->text();
        }
        // Row 1 is not the default, so a record from it proves that the choice was used and not
        // the association.
        dlg->AppList->setCurrentRow(1);
        QVERIFY(PressButton(dlg, QStringLiteral("OK")));
    });
    f.Select(3);
    f.w->KOpenWith1->trigger();
    QVERIFY(dialog.Seen());
    QCOMPARE(dialog.Title(), QStringLiteral("アプリケーションを選択して開く"));
    QCOMPARE(label, QStringLiteral("「D」を開くアプリケーションを選んでください。"));
    QCOMPARE(offered, (QStringList{QStringLiteral("mildas-plain（既定）"),
                                   QStringLiteral("mildas-recorder")}));
    const auto args = Sandbox().WaitForRecord("gio-recorder");
    QVERIFY(args.has_value());
    QCOMPARE(QString::fromStdString(args->at(0)), csv);
    // An opening through the catalogue: pushed up and written.
    QCOMPARE(Names(f.CurrentFolder()).first(), QStringLiteral("D"));
    QCOMPARE(int(f.Doc(0).ShowTimes), 2);
    QCOMPARE(Names(f.OnDisk().Folders[0]).first(), QStringLiteral("D"));
}

// The entry is at row 3, so the checks can tell a failed print from one that pushed it up.
void OpenPrintTest::print_withoutPrinter_fails_changesNothing() {
    FiveDocs d;
    Window& f = d.f;
    const std::string disk = ReadBytes(f.DataPath());
    f.Select(3);
    NextModal box(Press(OkText()));
    f.w->KPrintClick();
    QVERIFY(box.Seen());
    QCOMPARE(box.Title(), ErrorCaption());
    QCOMPARE(box.Text(), QStringLiteral("Dを印刷できません。"));
    QVERIFY2(box.Detail().contains(QStringLiteral("ファイル: ") + d.paths[3]) &&
                 box.Detail().contains(QStringLiteral("既定のプリンタが設定されていません。")),
             qPrintable(box.Detail()));
    QCOMPARE(Names(f.CurrentFolder()).at(3), QStringLiteral("D"));
    QCOMPARE(int(f.Doc(3).ShowTimes), 1);
    QCOMPARE(f.w->CurrentRow(), 3);
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

// Printing pushes up as opening does, but leaves the catalogue file alone: memory has D on top
// with a count of 2 while the bytes on disk stay the same.
void OpenPrintTest::print_success_pushesUpInMemoryOnly() {
    const CupsServer server(true);
    QVERIFY2(server.running(), "cupsd did not start");
    FiveDocs d;
    Window& f = d.f;
    // Gives the file a known text, which must come out of the print server unchanged.
    WriteBytes(d.paths[3].toStdString(), "MILDAS print\n");
    const std::string disk = ReadBytes(f.DataPath());
    f.Select(3);
    const double before = datetime::Now();
    f.w->KPrintClick();
    QCOMPARE(server.WaitForOutput("MILDAS print\n"), std::string("MILDAS print\n"));
    QCOMPARE(Names(f.CurrentFolder()).first(), QStringLiteral("D"));
    QCOMPARE(int(f.Doc(0).ShowTimes), 2);
    const double shown = f.Doc(0).ShowDate;
    QVERIFY(shown >= before);
    // D moved from row 3 to row 0, so the selection is dropped, as after opening an entry that
    // moves.
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(f.DocCommandsDisabled());
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

MILDAS_COMMANDS_TEST_MAIN(OpenPrintTest)
#include "tst_open_print.moc"
