// Registering documents: the file dialog, the refusals, the folder limit,
// dropped files, and the document information dialog itself.

#include "CommandsFixture.h"
#include "platform/text.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/QtDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QUrl>

#include <ctime>
#include <sys/stat.h>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Gives null when the widget is another kind of window, which one test uses to tell the dialog
// from a message box.
TRegistDocDlg* Dlg(QWidget* w) {
    return qobject_cast<TRegistDocDlg*>(w);
}

// Confirms the document information dialog with the name typed in.
ModalAnswers::Answer NameAndOk(const QString& name) {
    // The name is captured by value: the answer runs later, when a temporary passed by the caller
    // is gone.
    return [name](QWidget* w) {
        TypeInto(w, QStringLiteral("DocName"), name);
        PressButton(w, QStringLiteral("OK"));
    };
}

// Turns a local date and time into a file time. The tm structure counts years from 1900 and months
// from 0, so 2021, 5 becomes 121, 4.
std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime find out whether summer time applies; a fixed 0 could shift the result by an
    // hour in some zones.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A catalogue of n entries named doc0 (top) .. doc<n-1>.
Catalogue Entries(int n, const QString& path) {
    // Inserted from the highest number down, since InsertTop puts the newest first: for n = 3 the
    // order is doc2, doc1, doc0, which leaves doc0 on top. The entries share one path, as the
    // limit tests need their number only.
    Catalogue c;
    for (int i = n - 1; i >= 0; --i) {
        c.Folders[0].InsertTop(MakeDoc("doc" + std::to_string(i), Cp(path)));
    }
    return c;
}

// Plays a drag from a file manager by sending the two events straight to the widget. The enter
// event has to be accepted first, as a real drop would not follow otherwise.
void Drop(QWidget* target, const QStringList& paths) {
    // The events do not take over this object, so it is deleted here after the second one. The
    // window handles the files later, when this data is gone, and so works from paths it has taken
    // out before.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls.append(QUrl::fromLocalFile(p));
    }
    data->setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    delete data;
}

// The width a line edit has for its text without scrolling it: the style's
// contents rectangle less the text margins, Qt's inner margin of 2 pixels on
// each side and the cursor's pixel.
int TextRoom(QLineEdit* edit) {
    // Filled by hand from the widget, so that the style computes the same rectangle as when it
    // draws the edit.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // For a contents width of 140 and no text margins this gives 135.
    return contents.marginsRemoved(edit->textMargins()).width() - 2 * 2 - 1;
}

// Brings a label's picture into one pixel format, so that a comparison is about the pixels and not
// about how they are stored.
QImage Pixels(const QLabel* image) {
    return image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The tests enter through the menu command, a dropped list or RegisterFile and answer the modal
// windows with callbacks set up beforehand. The callbacks run inside the tested call and mostly
// store what they see, and the checks follow once the call is back. A new entry goes on top, so
// the file registered last is at row 0. Removing the catalogue file or keeping its bytes
// beforehand shows whether a step has written it.
class RegisterTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void fileDialog_registersAtTop_nameFromFileCutOnCharacter_remembersFolderAndFilter();
    void registerFile_refusesOrOffers_data();
    void registerFile_refusesOrOffers();
    void cancelledFileDialog_stillRewritesCatalogue();
    void fileDialog_listInJapaneseWhateverTheSystemLocale();
    void limit_499TakesOneMore_500RefusedBeforeFileDialog();
    void drop_threeFilesSecondAFolder_registersOthers_savesOnceAtEnd();
    void drop_limitTestedBeforeEachFile_noSave();
    void fileDialog_severalFiles_countedInCaption_restRegisteredAsSet();
    void drop_severalFiles_restOfferedUntilTheLast_refusedOneSkippedWithItsCause();
    void dialog_okChecksPathAndStaysOpen();
    void dialog_browseRefusesHidden_takesOtherFile_typedHiddenPasses();
    void dialog_tabOrder_focus_limits();
    void dialog_markerListRebuiltFromMenusAtEachOpening();
    void dialog_iconOfAssociatedProgramOrOwnIcon();
    void dialog_dateBoxesHoldATwoDigitHour_searchGroupHoldsItsButtons();
};

// Follows one registration through the file dialog and the information dialog to the entry in
// memory and on disk, then starts a second one to see what was remembered.
void RegisterTest::fileDialog_registersAtTop_nameFromFileCutOnCharacter_remembersFolderAndFilter() {
    Window f(CatalogueOf({{QStringLiteral("old"), QStringLiteral("/x/old.txt")}}));
    // 100 CP932 bytes; the cut at 80 falls inside the fortieth あ.
    const QString name = QStringLiteral("a") + QString(47, QChar(0x3042)) + QStringLiteral("b.txt");
    // One byte for a, 94 for the 47 double-byte characters and five for b.txt.
    QCOMPARE(Cp(name).size(), std::size_t{100});
    const QString file = f.MakeFile(QStringLiteral("sub/") + name);
    const std::time_t written = LocalTime(2021, 5, 6, 7, 8, 10);
    // A fixed file time, so that the update date in the dialog and in the entry can be compared
    // exactly.
    Window::SetTime(file, written);

    // Filled by the callbacks and checked after the command has returned.
    QString title, folder, filter, caption, showTimes, updateText, showDate;
    QStringList labels;
    bool findNo = false;
    int preset = -1;
    ModalAnswers answers({[&](QWidget* w) {
                              auto* fd = qobject_cast<QFileDialog*>(w);
                              title = fd->windowTitle();
                              folder = fd->directory().absolutePath();
                              // The name Qt gives the type box in its own file dialog; a native
                              // dialog would have no such child.
                              auto* types =
                                  fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                              for (int i = 0; i < types->count(); ++i) {
                                  labels.append(types->itemText(i));
                              }
                              filter = types->currentText();
                              // Counted from 0, so this is the text file filter. It differs from
                              // the first one shown, which lets the second dialog prove that it
                              // was remembered.
                              fd->selectNameFilter(fd->nameFilters().at(3));
                              PickFile(file)(fd);
                          },
                          [&](QWidget* w) {
                              TRegistDocDlg* d = Dlg(w);
                              caption = d->windowTitle();
                              showTimes = d->ShowTimes->text();
                              showDate = d->ShowDate->text();
                              updateText = d->UpdateDate->text();
                              findNo = d->FindNo->isChecked();
                              preset = d->ComboBox1->currentIndex();
                              TypeInto(d, QStringLiteral("Memo"), QStringLiteral("メモ欄"));
                              d->ComboBox1->setCurrentIndex(2);
                              d->FindYes->setChecked(true);
                              PressButton(d, QStringLiteral("OK"));
                          }});
    // The two times enclose the registration; the stored date must lie between them.
    const double before = datetime::Now();
    f.w->KNewDocClick();
    const double after = datetime::Now();
    QVERIFY(answers.AllAnswered());

    QCOMPARE(title, QStringLiteral("文書の登録"));
    // absolutePath has no slash at the end and DocsDir has one, so one is added before comparing.
    QCOMPARE(folder + QLatin1Char('/'), QString::fromStdString(f.DocsDir()));
    QCOMPARE(labels,
             (QStringList{QStringLiteral("全てのファイル"), QStringLiteral("MS Word文書"),
                          QStringLiteral("MS Excel文書"), QStringLiteral("テキストファイル"),
                          QStringLiteral("ヘルプファイル"), QStringLiteral("JPEG画像ファイル"),
                          QStringLiteral("GIF画像ファイル"), QStringLiteral("BMP画像ファイル"),
                          QStringLiteral("PDF文書"), QStringLiteral("Word文書"),
                          QStringLiteral("Excel文書"), QStringLiteral("PowerPoint文書"),
                          QStringLiteral("OpenDocument文書"), QStringLiteral("画像ファイル")}));
    QCOMPARE(filter, QStringLiteral("全てのファイル"));
    QCOMPARE(caption, QStringLiteral("文書の登録"));
    QCOMPARE(showTimes, QStringLiteral("1"));
    QVERIFY(findNo);
    QCOMPARE(preset, 0);
    // The hour has no leading zero, while minutes and seconds have theirs.
    QCOMPARE(updateText, QStringLiteral("2021/05/06 7:08:10"));

    QCOMPARE(f.Model().rowCount(), 2);
    const TDocInfo doc = f.Doc(0);
    // The a and 39 characters take 79 bytes. The next character would need bytes 80 and 81, so it
    // is left out whole instead of being cut in half.
    QCOMPARE(QString::fromStdString(doc.DocName.str()),
             QString::fromStdString(Cp(QStringLiteral("a") + QString(39, QChar(0x3042)))));
    QCOMPARE(doc.PathName.str(), Cp(file));
    QCOMPARE(doc.Memo.str(), Cp(QStringLiteral("メモ欄")));
    const double shown = doc.ShowDate;
    QVERIFY(shown >= before && shown <= after);
    // The date shown in the dialog is the one stored, so pressing OK does not take a new time.
    QCOMPARE(showDate, QString::fromStdString(datetime::FormatText(shown)));
    const double updated = doc.UpdateDate;
    // The update date is the file's own time, not that of the registration.
    QCOMPARE(updated, datetime::FromTimeT(written));
    QCOMPARE(int(doc.ShowTimes), 1);
    QCOMPARE(int(doc.Marker), 2);
    QCOMPARE(int(doc.FindBody), 1);
    QCOMPARE(int(doc.Found), 0);
    QCOMPARE(f.w->Label1->text(), QStringLiteral("文書数:2"));
    // Written at once, the new entry on top.
    const Catalogue disk = f.OnDisk();
    // The old entry has moved down to row 1 in the file as well.
    QCOMPARE(Names(disk.Folders[0]).value(1), QStringLiteral("old"));
    QCOMPARE(DocAt(disk, 0).PathName.str(), Cp(file));

    // The next registration starts in the picked file's folder with the
    // filter last used; cancelling the second dialog registers nothing.
    const QString other = f.MakeFile(QStringLiteral("sub/other.txt"));
    QString folder2, filter2;
    ModalAnswers again(
        {[&](QWidget* w) {
             auto* fd = qobject_cast<QFileDialog*>(w);
             folder2 = fd->directory().absolutePath();
             filter2 = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
             PickFile(other)(fd);
         },
         Press(QStringLiteral("ｷｬﾝｾﾙ"))});
    f.w->KNewDocClick();
    QVERIFY(again.AllAnswered());
    QCOMPARE(folder2, QString::fromStdString(f.DocsDir()) + QStringLiteral("sub"));
    QCOMPARE(filter2, QStringLiteral("テキストファイル"));
    // Still two: the second file was picked, but its information dialog was cancelled.
    QCOMPARE(f.Model().rowCount(), 2);
    // The folder goes to the settings at close.
    QVERIFY(f.w->WriteSettings());
    const std::string ini = ReadBytes((Sandbox().root() / "config/mildas/MILDAS.INI").string());
    // The folder is stored with its closing slash, and the settings file ends its lines with CR
    // LF.
    QVERIFY(ini.find("CurrentDir=" + f.DocsDir() + "sub/\r\n") != std::string::npos);
}

// An empty shown column stands for a file that is offered for registration. The other rows must
// bring the error box with the given cause.
void RegisterTest::registerFile_refusesOrOffers_data() {
    QTest::addColumn<QString>("name");  // under docs/
    QTest::addColumn<QString>("kind");  // what to make there
    QTest::addColumn<QString>("shown"); // the file-name part in the message; empty: offered
    QTest::addColumn<QString>("cause"); // the cause below it
    QTest::newRow("hidden") << QStringLiteral(".hidden.txt") << QStringLiteral("file")
                            << QStringLiteral(".hidden.txt")
                            << QStringLiteral("名前が「.」で始まる隠しファイルです。");
    QTest::newRow("directory") << QStringLiteral("フォルダ") << QStringLiteral("dir")
                               << QStringLiteral("フォルダ")
                               << QStringLiteral("ファイルではなくフォルダです。");
    QTest::newRow("missing") << QStringLiteral("gone.txt") << QStringLiteral("none")
                             << QStringLiteral("gone.txt")
                             << QStringLiteral("ファイルがありません。");
    // Here the folder is missing too, and the cause speaks of that; the message itself still names
    // the file alone.
    QTest::newRow("missing folder")
        << QStringLiteral("無い/gone.txt") << QStringLiteral("none") << QStringLiteral("gone.txt")
        << QStringLiteral("がありません。");
    QTest::newRow("fifo") << QStringLiteral("pipe") << QStringLiteral("fifo")
                          << QStringLiteral("pipe")
                          << QStringLiteral("通常のファイルではありません");
    // The relative part has 200 + 1 + 60 = 261 bytes, so the path is too long wherever the folder
    // lies. It is split in two because Linux file systems commonly allow no more than 255 bytes in
    // a single name.
    QTest::newRow("path over 255 bytes")
        << QString(200, QLatin1Char('x')) + QStringLiteral("/") + QString(60, QLatin1Char('y'))
        << QStringLiteral("file") << QString(60, QLatin1Char('y'))
        << QStringLiteral("255バイトを超えています");
    QTest::newRow("not in CP932") << QStringLiteral("한글.txt") << QStringLiteral("file")
                                  << QStringLiteral("한글.txt")
                                  << QStringLiteral("Shift-JISで表せない文字");
    // Lack of write permission is no reason to refuse a file: the entry holds its path, and the
    // file itself is not changed.
    QTest::newRow("read-only") << QStringLiteral("locked.txt") << QStringLiteral("read-only")
                               << QString() << QString();
}

// Makes what the row asks for and registers it directly, without the file dialog, so that names a
// dialog would hide or not accept can be tested.
void RegisterTest::registerFile_refusesOrOffers() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    QFETCH(QString, cause);
    Window f;
    const QString path = QString::fromStdString(f.DocsDir()) + name;
    const std::string native = path.toStdString();
    // For the kind none the parent folder must stay missing as well, which the missing folder row
    // depends on.
    if (kind != QStringLiteral("none")) {
        std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    }
    if (kind == QStringLiteral("file") || kind == QStringLiteral("read-only")) {
        WriteBytes(native, "x\n");
    } else if (kind == QStringLiteral("dir")) {
        std::filesystem::create_directory(native);
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(mkfifo(native.c_str(), 0600), 0);
    }
    // Done last, because the file could not be written to after losing its write permission.
    if (kind == QStringLiteral("read-only")) {
        std::filesystem::permissions(native, std::filesystem::perms::owner_read);
    }

    // One answer is ready for whichever window comes; its title tells afterwards whether the file
    // was offered or refused.
    NextModal answer(NameAndOk(QStringLiteral("登録")));
    f.w->RegisterFile(path);
    QVERIFY(answer.Seen());
    if (shown.isEmpty()) {
        QCOMPARE(answer.Title(), QStringLiteral("文書の登録"));
        QCOMPARE(f.Model().rowCount(), 1);
        QCOMPARE(f.Doc(0).PathName.str(), Cp(path));
    } else {
        QCOMPARE(answer.Title(), ErrorCaption());
        QCOMPARE(answer.Text(), shown + QStringLiteral("は登録できません。"));
        QVERIFY2(
            answer.Detail().startsWith(QStringLiteral("ファイル: ") + path + QLatin1Char('\n')),
            qPrintable(answer.Detail()));
        QVERIFY2(answer.Detail().contains(QStringLiteral("原因: ")) &&
                     answer.Detail().contains(cause),
                 qPrintable(answer.Detail()));
        QCOMPARE(f.Model().rowCount(), 0);
    }
    // The count under the list must agree with the rows in both outcomes: 1 after a registration,
    // 0 after a refusal.
    QCOMPARE(f.w->Label1->text(), QStringLiteral("文書数:%1").arg(f.Model().rowCount()));
}

// Cancelling registers nothing, yet the command still saves. The file is removed first, so its
// return can only come from that save.
void RegisterTest::cancelledFileDialog_stillRewritesCatalogue() {
    Window f(CatalogueOf({{QStringLiteral("kept"), QStringLiteral("/x/kept.txt")}}));
    f.RemoveFile();
    NextModal cancel([](QWidget* w) { qobject_cast<QFileDialog*>(w)->reject(); });
    f.w->KNewDocClick();
    QVERIFY(cancel.Seen());
    QVERIFY(f.FileExists());
    QCOMPARE(Names(f.OnDisk().Folders[0]), QStringList{QStringLiteral("kept")});
}

// Reads the rows of Qt's own file dialog, whose columns are worded by Qt and by the file-type
// database, and expects them in Japanese.
void RegisterTest::fileDialog_listInJapaneseWhateverTheSystemLocale() {
    UseJapaneseForQt(); // as the program does at start
    Window f;
    f.MakeFile(QStringLiteral("sub/inside.txt"));
    const QString file = f.MakeFile(QStringLiteral("a.txt"), "12345");
    // An afternoon time, so that a 12-hour clock would be noticed. The list leaves out the
    // seconds: 17:08:10 is shown as 17:08.
    Window::SetTime(file, LocalTime(2021, 5, 6, 17, 8, 10));
    QMap<QString, QStringList> rows;
    NextModal dialog([&](QWidget* w) {
        rows = FileDialogRows(w, 2);
        qobject_cast<QFileDialog*>(w)->reject();
    });
    f.w->KNewDocClick();
    QVERIFY(dialog.Seen());
    // The texts of a row are size, type and date in this order, so index 1 is the type.
    QCOMPARE(rows.value(QStringLiteral("sub")).value(1), QStringLiteral("フォルダ"));
    // The type of a file is the file-type database's comment in Japanese.
    QCOMPARE(rows.value(QStringLiteral("a.txt")),
             (QStringList{QStringLiteral("5 バイト"), QStringLiteral("平文テキストドキュメント"),
                          QStringLiteral("2021/05/06 17:08")}));
}

// Tests both sides of the limit of 500: from 499 one more is taken, and at 500 the command stops
// before asking for a file.
void RegisterTest::limit_499TakesOneMore_500RefusedBeforeFileDialog() {
    Window f(Entries(499, QStringLiteral("/x/a.txt")));
    const QString file = f.MakeFile(QStringLiteral("five hundred.txt"));
    ModalAnswers one({PickFile(file), NameAndOk(QStringLiteral("500番目"))});
    f.w->KNewDocClick();
    QVERIFY(one.AllAnswered());
    QCOMPARE(f.Model().rowCount(), 500);
    QCOMPARE(Names(f.CurrentFolder()).first(), QStringLiteral("500番目"));

    // With the file gone, a save during the refused attempts would bring it back.
    f.RemoveFile();
    // Only one answer is given: the first window to appear must already be the refusal and not the
    // file dialog.
    NextModal refused(Press(OkText()));
    f.w->KNewDocClick();
    QVERIFY(refused.Seen());
    QCOMPARE(refused.Title(), ErrorCaption());
    QCOMPARE(refused.Text(), QStringLiteral("フォルダ内の文書が500を超えています。"));
    QCOMPARE(f.Model().rowCount(), 500);
    QVERIFY(!f.FileExists()); // nothing written
    // A drop onto the full folder: the message once, nothing registered.
    ModalAnswers dropped({Press(OkText()), NameAndOk(QStringLiteral("never"))}, 500);
    // Two files are dropped, yet one message is expected, since the limit ends the whole drop and
    // not just one file.
    f.w->WMDropFiles({file, file});
    // Gives a second message time to appear, so that the count of one means something.
    QTest::qWait(100);
    QCOMPARE(dropped.Count(), 1);
    QCOMPARE(dropped.Text(), QStringLiteral("フォルダ内の文書が500を超えています。"));
    QCOMPARE(f.Model().rowCount(), 500);
    QVERIFY(!f.FileExists());
}

// A refused file in the middle does not end the drop: the files around it are registered, and the
// catalogue is written once when the last is done.
void RegisterTest::drop_threeFilesSecondAFolder_registersOthers_savesOnceAtEnd() {
    Window f(CatalogueOf({{QStringLiteral("old"), QStringLiteral("/x/old.txt")}}));
    const QString first = f.MakeFile(QStringLiteral("一.txt"));
    const QString folder = QString::fromStdString(f.DocsDir()) + QStringLiteral("書類");
    std::filesystem::create_directory(folder.toStdString());
    const QString third = f.MakeFile(QStringLiteral("三.txt"));
    const std::string before = ReadBytes(f.DataPath());

    std::string duringDrop;
    ModalAnswers answers({NameAndOk(QStringLiteral("first")),
                          [&](QWidget* w) {
                              // Read while the second file's error box is open. The first file is
                              // registered by then, so unchanged bytes show that the save is still
                              // to come.
                              duringDrop = ReadBytes(f.DataPath());
                              PressButton(w, OkText());
                          },
                          NameAndOk(QString())});
    // Minimised on purpose, so that the check after the drop can tell whether the window came
    // forward.
    f.w->showMinimized();
    Drop(f.w.get(), {first, folder, third});
    QTRY_VERIFY(answers.AllAnswered()); // the files are taken after the drop is answered
    QVERIFY(!f.w->isMinimized());       // brought to the front first
    QCOMPARE(answers.Title(1), ErrorCaption());
    QCOMPARE(answers.Text(1), QStringLiteral("書類は登録できません。"));
    QCOMPARE(duringDrop, before); // no save per file
    // The file taken last is on top. Its answer typed an empty name, which left the file name the
    // dialog had proposed.
    const QStringList expected{QStringLiteral("三.txt"), QStringLiteral("first"),
                               QStringLiteral("old")};
    QCOMPARE(Names(f.CurrentFolder()), expected);
    QCOMPARE(Names(f.OnDisk().Folders[0]), expected);
    QCOMPARE(f.w->Label1->text(), QStringLiteral("文書数:3"));
}

// The limit is tested against the folder as it stands before each file, not against the number of
// files dropped.
void RegisterTest::drop_limitTestedBeforeEachFile_noSave() {
    // One cancelled and two registered files bring 498 to 500, so the fourth file meets a full
    // folder, although four were dropped on two free places.
    Window f(Entries(498, QStringLiteral("/x/a.txt")));
    const QStringList files{
        f.MakeFile(QStringLiteral("1.txt")), f.MakeFile(QStringLiteral("2.txt")),
        f.MakeFile(QStringLiteral("3.txt")), f.MakeFile(QStringLiteral("4.txt"))};
    const std::string before = ReadBytes(f.DataPath());
    // The first dialog is cancelled, so the limit comes before the fourth file.
    EachShowing answers({Press(QStringLiteral("ｷｬﾝｾﾙ")), NameAndOk(QStringLiteral("two")),
                         NameAndOk(QStringLiteral("three")), Press(OkText())});
    f.w->WMDropFiles(files);
    QVERIFY(answers.AllAnswered());
    QCOMPARE(answers.Text(3), QStringLiteral("フォルダ内の文書が500を超えています。"));
    QCOMPARE(f.Model().rowCount(), 500);
    // The entries made before the limit was met are kept, the later one above the earlier.
    QCOMPARE(Names(f.CurrentFolder()).mid(0, 2),
             (QStringList{QStringLiteral("three"), QStringLiteral("two")}));
    // A drop stopped by the limit is not saved: the two new entries are in memory only at this
    // point.
    QCOMPARE(ReadBytes(f.DataPath()), before);
}

// The first file gets its dialog, and the button for the rest carries its memo, marker and search
// switch over to the others. Names, paths and dates remain those of each file.
void RegisterTest::fileDialog_severalFiles_countedInCaption_restRegisteredAsSet() {
    Window f(CatalogueOf({{QStringLiteral("old"), QStringLiteral("/x/old.txt")}}));
    const QStringList files{f.MakeFile(QStringLiteral("many/一.txt")),
                            f.MakeFile(QStringLiteral("many/二.txt")),
                            f.MakeFile(QStringLiteral("many/三.txt"))};
    // Only the third file gets this time, so finding it in row 0 shows that the date was read from
    // that file and not copied from the first.
    Window::SetTime(files[2], LocalTime(2022, 2, 3, 4, 5, 6));
    QString caption;
    bool restShown = false;
    // The third answer is a spare: it would close a dialog for the second file, and Count() would
    // then be 3.
    ModalAnswers answers({[&](QWidget* w) {
                              // Several names as the dialog's name box takes them.
                              PickFile(QLatin1Char('"') + files.join(QStringLiteral("\" \"")) +
                                       QLatin1Char('"'))(w);
                          },
                          Expect<TRegistDocDlg>([&](TRegistDocDlg* d) {
                              caption = d->windowTitle();
                              // The button is there because two more files follow.
                              restShown = d->RestBtn->isVisible();
                              TypeInto(d, QStringLiteral("DocName"), QStringLiteral("最初"));
                              TypeInto(d, QStringLiteral("Memo"), QStringLiteral("共通メモ"));
                              d->ComboBox1->setCurrentIndex(2);
                              d->FindYes->setChecked(true);
                              QVERIFY(PressButton(d, QStringLiteral("残りも同じ設定で登録")));
                          }),
                          Press(QStringLiteral("ｷｬﾝｾﾙ"))},
                         1500);
    f.w->KNewDocClick();
    // Lets a dialog that comes late show itself before the count is taken.
    QTest::qWait(50);
    QCOMPARE(answers.Count(), 2); // no dialog for the rest
    QCOMPARE(caption, QStringLiteral("文書の登録 (1/3)"));
    QVERIFY(restShown);
    // The rest under their file names, with the memo, marker and switch as set.
    const QStringList expected{QStringLiteral("三.txt"), QStringLiteral("二.txt"),
                               QStringLiteral("最初"), QStringLiteral("old")};
    QCOMPARE(Names(f.CurrentFolder()), expected);
    // Rows run against the order of picking: row 0 is files[2] and row 2 is files[0], the one that
    // had the dialog.
    for (int row = 0; row < 3; ++row) {
        const TDocInfo doc = f.Doc(row);
        QCOMPARE(doc.PathName.str(), Cp(files[2 - row]));
        QCOMPARE(doc.Memo.str(), Cp(QStringLiteral("共通メモ")));
        QCOMPARE(int(doc.Marker), 2);
        QCOMPARE(int(doc.FindBody), 1);
        QCOMPARE(int(doc.ShowTimes), 1);
    }
    const double updated = f.Doc(0).UpdateDate;
    QCOMPARE(updated, datetime::FromTimeT(LocalTime(2022, 2, 3, 4, 5, 6)));
    QCOMPARE(Names(f.OnDisk().Folders[0]), expected);
    // The folder remembered is that of the picked files, with a slash at the end.
    QCOMPARE(f.w->CurrentDir, QString::fromStdString(f.DocsDir()) + QStringLiteral("many/"));
}

// Four files, the third refused: the settings for the rest must get past the refusal and reach the
// fourth, which has no dialog of its own.
void RegisterTest::drop_severalFiles_restOfferedUntilTheLast_refusedOneSkippedWithItsCause() {
    Window f;
    const QString a = f.MakeFile(QStringLiteral("a.txt"));
    const QString b = f.MakeFile(QStringLiteral("b.txt"));
    const QString hidden = f.MakeFile(QStringLiteral(".c.txt"));
    const QString d = f.MakeFile(QStringLiteral("d.txt"));
    QStringList captions;
    QList<bool> rest;
    // Notes the caption and whether the button for the rest is visible, at the moment a dialog is
    // shown.
    auto look = [&](TRegistDocDlg* dlg) {
        captions << dlg->windowTitle();
        rest << dlg->RestBtn->isVisible();
    };
    EachShowing answers({[&](QWidget* w) {
                             look(Dlg(w));
                             NameAndOk(QStringLiteral("エー"))(w);
                         },
                         [&](QWidget* w) {
                             look(Dlg(w));
                             TypeInto(w, QStringLiteral("Memo"), QStringLiteral("後半"));
                             PressButton(w, QStringLiteral("残りも同じ設定で登録"));
                         },
                         Press(OkText())});
    Drop(f.w.get(), {a, b, hidden, d});
    QTRY_VERIFY(answers.AllAnswered());
    // The last answer closes the error box of the third file, while the fourth is registered after
    // it. The number of rows therefore has to be waited for as well.
    QTRY_COMPARE(f.Model().rowCount(), 3);
    // The total counts the files dropped, including the one refused later, hence 4.
    QCOMPARE(captions,
             (QStringList{QStringLiteral("文書の登録 (1/4)"), QStringLiteral("文書の登録 (2/4)")}));
    QCOMPARE(rest, (QList<bool>{true, true}));
    QCOMPARE(answers.Title(2), ErrorCaption());
    QCOMPARE(answers.Text(2), QStringLiteral(".c.txtは登録できません。"));
    QCOMPARE(
        Names(f.CurrentFolder()),
        (QStringList{QStringLiteral("d.txt"), QStringLiteral("b.txt"), QStringLiteral("エー")}));
    // d.txt comes after the refused file and still has the memo typed for b.txt.
    QCOMPARE(f.Doc(0).Memo.str(), Cp(QStringLiteral("後半")));
    // The first file was confirmed on its own, so the later settings do not reach back to it.
    QCOMPARE(f.Doc(2).Memo.str(), std::string());
    QCOMPARE(Names(f.OnDisk().Folders[0]), Names(f.CurrentFolder()));

    // The last file's dialog has no rest to offer; one file, no count.
    captions.clear();
    // Both lists are filled anew by the same lambda in the second part.
    rest.clear();
    EachShowing two({[&](QWidget* w) {
                         look(Dlg(w));
                         PressButton(w, QStringLiteral("ｷｬﾝｾﾙ"));
                     },
                     [&](QWidget* w) {
                         look(Dlg(w));
                         PressButton(w, QStringLiteral("ｷｬﾝｾﾙ"));
                     },
                     [&](QWidget* w) {
                         look(Dlg(w));
                         PressButton(w, QStringLiteral("ｷｬﾝｾﾙ"));
                     }});
    // Called directly and not through a drop event, so the files are handled before the call
    // returns and the two drops cannot mix.
    f.w->WMDropFiles({a, b});
    f.w->WMDropFiles({a});
    QVERIFY(two.AllAnswered());
    QCOMPARE(captions,
             (QStringList{QStringLiteral("文書の登録 (1/2)"), QStringLiteral("文書の登録 (2/2)"),
                          QStringLiteral("文書の登録")}));
    // Offered at 1 of 2, but not at 2 of 2 and not for a single file.
    QCOMPARE(rest, (QList<bool>{true, false, false}));
}

// OK with a bad path shows a message and leaves the dialog up for correction. The windows
// alternate: dialog, message, dialog, message, dialog.
void RegisterTest::dialog_okChecksPathAndStaysOpen() {
    Window f;
    const QString file = f.MakeFile(QStringLiteral("ok.txt"));
    const QString dir = QString::fromStdString(f.DocsDir()) + QStringLiteral("d");
    std::filesystem::create_directory(dir.toStdString());
    QStringList messages;
    bool stillOpen = true;
    // Presses Return after the current answer has ended. The message box it brings up is modal too
    // and needs the next answer, which could not run while this one was still busy.
    auto okLater = [&](QWidget* w) {
        Later(w, [w] {
            // Return in the name box stands for the OK button.
            QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("DocName")), Qt::Key_Return);
        });
    };
    ModalAnswers answers({[&](QWidget* w) {
                              // First case: no path at all.
                              Dlg(w)->PathName->clear();
                              okLater(w);
                          },
                          [&](QWidget* w) {
                              messages.append(qobject_cast<QMessageBox*>(w)->text());
                              PressButton(w, OkText());
                          },
                          [&](QWidget* w) {
                              // The dialog must be the active window again, still visible, after
                              // its message was closed; the results of both rounds are joined with
                              // &&.
                              stillOpen = stillOpen && w->isVisible() && Dlg(w) != nullptr;
                              // Second case: a path that exists but is a folder, which is reported
                              // like a missing file.
                              Dlg(w)->PathName->setText(dir);
                              okLater(w);
                          },
                          [&](QWidget* w) {
                              messages.append(qobject_cast<QMessageBox*>(w)->text());
                              PressButton(w, OkText());
                          },
                          [&](QWidget* w) {
                              stillOpen = stillOpen && w->isVisible() && Dlg(w) != nullptr;
                              // Third case: a proper file, with which the same dialog closes and
                              // registers.
                              Dlg(w)->PathName->setText(file);
                              okLater(w);
                          }});
    f.w->RegisterFile(file);
    QVERIFY(answers.AllAnswered());
    QVERIFY(stillOpen);
    QCOMPARE(messages, (QStringList{QStringLiteral("ファイル名が指定されていません。"),
                                    dir + QStringLiteral("が存在しません。")}));
    QCOMPARE(f.Model().rowCount(), 1);
    // The name proposed at the opening has survived the two failed attempts.
    QCOMPARE(f.Doc(0).DocName.str(), std::string("ok.txt"));
}

// The browse button refuses a hidden file as registering does, but a path typed into the box is
// not held to that rule.
void RegisterTest::dialog_browseRefusesHidden_takesOtherFile_typedHiddenPasses() {
    Window f;
    const QString start = f.MakeFile(QStringLiteral("start.txt"));
    const QString hidden = f.MakeFile(QStringLiteral("b/.secret.txt"));
    const QString other = f.MakeFile(QStringLiteral("b/other.txt"));
    const std::time_t otherTime = LocalTime(2019, 12, 31, 23, 59, 58);
    Window::SetTime(other, otherTime);

    QString browseFolder, pathAfterRefusal, dateAfterBrowse, updateAfterBrowse, refusal;
    // Clicked later, because the file dialog it opens has to be served by the next answer.
    auto browse = [](TRegistDocDlg* d) { Later(d, [d] { d->Button1->click(); }); };
    ModalAnswers answers({Expect<TRegistDocDlg>([&](TRegistDocDlg* d) {
                              // A text that is no date, so that a renewed date can be told from
                              // the old one without knowing its value.
                              d->ShowDate->setText(QStringLiteral("earlier"));
                              browse(d);
                          }),
                          Expect<QFileDialog>([&](QFileDialog* fd) {
                              // Browsing starts in the folder of the path that is in the box.
                              browseFolder = fd->directory().absolutePath();
                              PickFile(hidden)(fd);
                          }),
                          Expect<QMessageBox>([&](QMessageBox* box) {
                              refusal = box->text();
                              PressButton(box, OkText());
                          }),
                          Expect<TRegistDocDlg>([&](TRegistDocDlg* d) {
                              // Read before browsing again: after the refusal the box must still
                              // hold the file the dialog was opened with.
                              pathAfterRefusal = d->PathName->text();
                              browse(d);
                          }),
                          Expect<QFileDialog>(PickFile(other)),
                          Expect<TRegistDocDlg>([&](TRegistDocDlg* d) {
                              dateAfterBrowse = d->ShowDate->text();
                              updateAfterBrowse = d->UpdateDate->text();
                              // The same hidden file typed in passes OK.
                              d->PathName->setText(hidden);
                              PressButton(d, QStringLiteral("OK"));
                          })});
    f.w->RegisterFile(start);
    QVERIFY(answers.AllAnswered());
    QCOMPARE(browseFolder + QLatin1Char('/'), QString::fromStdString(f.DocsDir()));
    QCOMPARE(refusal, QStringLiteral(".secret.txtは登録できません。"));
    QCOMPARE(pathAfterRefusal, start);
    // Taking another file renews both dates: the shown date is set again and the update date is
    // read from the new file.
    QVERIFY(dateAfterBrowse != QStringLiteral("earlier"));
    QCOMPARE(updateAfterBrowse, QStringLiteral("2019/12/31 23:59:58"));
    QCOMPARE(f.Model().rowCount(), 1);
    QCOMPARE(f.Doc(0).PathName.str(), Cp(hidden));
}

// Walks through the dialog with the Tab key, then types past the limits of the two text boxes and
// cancels.
void RegisterTest::dialog_tabOrder_focus_limits() {
    Window f;
    const QString file = f.MakeFile(QStringLiteral("t.txt"));
    QStringList order;
    QString typedName, typedMemo;
    NextModal answer([&](QWidget* w) {
        TRegistDocDlg* d = Dlg(w);
        QWidget* focus = d->focusWidget();
        // Seven stops and the return to the first make eight steps. The two radio buttons count as
        // one stop, at the checked one, so FindYes is not in the list.
        for (int i = 0; i < 8 && focus != nullptr; ++i) {
            order.append(focus->objectName());
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = d->focusWidget();
        }
        // 80 bytes fit; the 81st byte and characters outside CP932 do not.
        TypeInto(d, QStringLiteral("DocName"), QString(39, QChar(0x3042)) + QStringLiteral("ab"));
        // The box holds 39 × 2 + 2 = 80 bytes already, so this letter must be turned away and the
        // text stay as it was.
        TypeText(d->DocName, QStringLiteral("c"));
        typedName = d->DocName->text();
        // The two Korean characters have no CP932 code and are dropped, while the x after them is
        // kept.
        TypeInto(d, QStringLiteral("Memo"), QStringLiteral("메모x"));
        typedMemo = d->Memo->text();
        PressButton(d, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    f.w->RegisterFile(file);
    QVERIFY(answer.Seen());
    QCOMPARE(order, (QStringList{QStringLiteral("DocName"), QStringLiteral("Memo"),
                                 QStringLiteral("FindNo"), QStringLiteral("OKBtn"),
                                 QStringLiteral("CancelBtn"), QStringLiteral("ComboBox1"),
                                 QStringLiteral("Button1"), QStringLiteral("DocName")}));
    QCOMPARE(typedName, QString(39, QChar(0x3042)) + QStringLiteral("ab"));
    QCOMPARE(typedMemo, QStringLiteral("x"));
    QCOMPARE(f.Model().rowCount(), 0);
}

// The dialog fills its marker list from the window's current names when it opens, so a renamed
// marker appears at the next opening.
void RegisterTest::dialog_markerListRebuiltFromMenusAtEachOpening() {
    Window f(Catalogue(), {QStringLiteral("Marker3=重要"), QStringLiteral("Marker3Color=255")});
    const QString file = f.MakeFile(QStringLiteral("m.txt"));
    QStringList first, second;
    // Collects the texts and, as the last item, the chosen index, so that one comparison covers
    // both.
    auto items = [](QWidget* w, QStringList& into) {
        const TMarkerList* list = Dlg(w)->ComboBox1;
        for (int i = 0; i < list->count(); ++i) {
            into.append(list->itemText(i));
        }
        into.append(QString::number(list->currentIndex()));
    };
    EachShowing answers({[&](QWidget* w) {
                             items(w, first);
                             // Chosen and then cancelled: the next opening must not start with
                             // this marker.
                             Dlg(w)->ComboBox1->setCurrentIndex(3);
                             PressButton(w, QStringLiteral("ｷｬﾝｾﾙ"));
                         },
                         [&](QWidget* w) {
                             items(w, second);
                             PressButton(w, QStringLiteral("OK"));
                         }});
    f.w->RegisterFile(file);
    // The array counts from 0, while the list has an empty item for no marker in front.
    // MarkerNames[2] is therefore Marker3 in the settings and item 3 in the list.
    f.w->MarkerNames[2] = QStringLiteral("至急");
    f.w->RegisterFile(file);
    QVERIFY(answers.AllAnswered());
    QCOMPARE(first,
             (QStringList{QString(), QStringLiteral("マーカー1"), QStringLiteral("マーカー2"),
                          QStringLiteral("重要"), QStringLiteral("マーカー4"),
                          QStringLiteral("マーカー5"), QStringLiteral("0")}));
    QCOMPARE(second.at(3), QStringLiteral("至急"));
    QCOMPARE(second.last(), QStringLiteral("0")); // preset again, not the last choice
    QCOMPARE(int(f.Doc(0).Marker), 0);
}

// Compares the icon in the dialog for a file with an associated program and for one without, which
// gets the program's own icon.
void RegisterTest::dialog_iconOfAssociatedProgramOrOwnIcon() {
    Window f;
    // The viewer's desktop entry names this picture as its icon.
    QImage green(32, 32, QImage::Format_ARGB32);
    green.fill(Qt::green);
    // Written before the first dialog opens, since the icon is looked up from this file.
    QVERIFY(green.save(QString::fromStdString(Sandbox().path("data/green.png")), "PNG"));
    // The eight bytes are the PNG signature alone. There is no image in the file, so the green
    // cannot come from its contents.
    const QString picture =
        f.MakeFile(QStringLiteral("p.png"), std::string("\x89PNG\r\n\x1a\n", 8));
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once.
    const QString binary =
        f.MakeFile(QStringLiteral("data.bin"), std::string("\x00\x01\x02\xff\xfe", 5));
    QImage pictureIcon, binaryIcon;
    EachShowing answers({[&](QWidget* w) {
                             pictureIcon = Pixels(Dlg(w)->Image1);
                             PressButton(w, QStringLiteral("ｷｬﾝｾﾙ"));
                         },
                         [&](QWidget* w) {
                             binaryIcon = Pixels(Dlg(w)->Image1);
                             PressButton(w, QStringLiteral("ｷｬﾝｾﾙ"));
                         }});
    f.w->RegisterFile(picture);
    f.w->RegisterFile(binary);
    QVERIFY(answers.AllAnswered());
    // One pixel in the middle is enough for a plain colour and is not affected by any smoothing at
    // the edges.
    QCOMPARE(QColor(pictureIcon.pixel(16, 16)), QColor(Qt::green));
    const QImage own = QIcon(QStringLiteral(":/pictures/mildas.png"))
                           .pixmap(32, 32)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
    // No tolerance here: both pictures are drawn from the same resource at the same size.
    QCOMPARE(binaryIcon, own);
}

// Checks the layout with the fonts and the style in use, from inside the open dialog, where the
// widgets have their final geometry.
void RegisterTest::dialog_dateBoxesHoldATwoDigitHour_searchGroupHoldsItsButtons() {
    Window f;
    const QString file = f.MakeFile(QStringLiteral("d.txt"));
    // Two digits in the hour make the date one character longer than a morning time such as
    // 7:08:10, which would fit a narrower box.
    const QString widest = QStringLiteral("2026/12/20 10:35:56");
    NextModal answer([&](QWidget* w) {
        TRegistDocDlg* d = Dlg(w);
        for (QLineEdit* box : {d->UpdateDate, d->ShowDate}) {
            // The width of the text as drawn in the box's own font, compared with the room that is
            // left inside its frame.
            const int advance = QFontMetrics(box->font()).horizontalAdvance(widest);
            QVERIFY2(advance <= TextRoom(box),
                     qPrintable(box->objectName() +
                                QStringLiteral(": %1 > %2").arg(advance).arg(TextRoom(box))));
            // The three boxes of the date row stay apart and inside their frame.
            QVERIFY(d->Bevel2->geometry().contains(box->geometry()));
        }
        // From left to right the row is icon, update date, shown date and count, with no overlap
        // between neighbours.
        QVERIFY(d->UpdateDate->geometry().right() < d->ShowDate->geometry().left());
        QVERIFY(d->ShowDate->geometry().right() < d->ShowTimes->geometry().left());
        QVERIFY(d->Bevel2->geometry().contains(d->ShowTimes->geometry()));
        QVERIFY(d->UpdateDate->geometry().left() > d->Image1->geometry().right());
        // A caption wider than its label would be cut off, so the text is measured against the
        // label's width.
        for (QLabel* caption : {d->Label2, d->Label3, d->Label4}) {
            QVERIFY2(QFontMetrics(caption->font()).horizontalAdvance(caption->text()) <=
                         caption->width(),
                     qPrintable(caption->text()));
            QVERIFY(d->Bevel2->geometry().contains(caption->geometry()));
        }

        // The radio buttons sit inside the group's frame, below its title.
        QStyleOptionGroupBox option;
        // QGroupBox keeps its own filling of this option protected, so the parts that matter for
        // the frame and the title are set here.
        option.initFrom(d->GroupBox1);
        option.text = d->GroupBox1->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        const QRect frame = d->GroupBox1->style()->subControlRect(
            QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, d->GroupBox1);
        const QRect title = d->GroupBox1->style()->subControlRect(
            QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, d->GroupBox1);
        for (QRadioButton* button : {d->FindYes, d->FindNo}) {
            const QRect place = button->geometry();
            // The frame is taken in by its line of one pixel on all sides, so a button touching
            // the line fails.
            QVERIFY2(frame.adjusted(1, 1, -1, -1).contains(place), qPrintable(button->text()));
            QVERIFY2(place.top() > title.bottom(), qPrintable(button->text()));
            // A button squeezed below its preferred height would have its text clipped.
            QVERIFY(place.height() >= button->sizeHint().height());
        }
        // The group must also end above the lower edge of the surrounding bevel.
        QVERIFY(d->GroupBox1->geometry().bottom() < d->Bevel1->geometry().bottom());
        PressButton(d, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    f.w->RegisterFile(file);
    // Without this the test would pass with no check made, as they are all in the callback.
    QVERIFY(answer.Seen());
}

MILDAS_COMMANDS_TEST_MAIN(RegisterTest)
#include "tst_register.moc"
