// The tools: both "新規作成(&N)" submenus start the registered programs, and
// the tool registration dialog sets paths, captions and the default editor.
// Programs are real scripts in a private desktop; what they were started
// with is read from the files they write.

#include "platform/DesktopSandbox.h"
#include "platform/text.h"
#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/Regtool.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtDialogs.h"
#include "ui/support/QtText.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::DesktopSandbox;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;

namespace {

// Points at the sandbox that main holds as a local; nothing is owned here. It is null until main
// sets it, so no static initialiser may use Sandbox(), Root() or the helpers built on them.
const DesktopSandbox* sandbox = nullptr;

using mildas::test::Cp;
using mildas::test::Q;

// Paths are asked for at each call rather than stored, since the sandbox does not exist before
// main runs.
std::filesystem::path Root() {
    return mildas::test::Sandbox().root();
}

// Writes the settings file; lines are given as screen text and joined with
// CRLF in CP932.
void WriteSettings(const QStringList& lines) {
    // init() removes this folder before each test, so it has to be made again before the file can
    // be written.
    std::filesystem::create_directories(Root() / "config/mildas");
    std::string bytes = "[MILDAS]\r\n";
    for (const QString& line : lines) {
        bytes += Cp(line) + "\r\n";
    }
    DesktopSandbox::Write(Root() / "config/mildas/MILDAS.INI", bytes);
}

std::string ReadSettings() {
    // Binary mode keeps the CRLF line ends, which the callers search for. A file that cannot be
    // opened gives an empty string, so a search in it fails as it should.
    std::ifstream in(Root() / "config/mildas/MILDAS.INI", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A recorder program under tools/ that writes its arguments to records/name.
QString MakeTool(const std::string& name) {
    // Script and record share one name, which must therefore be unique among the tools of a test.
    const auto dir = Root() / "tools";
    std::filesystem::create_directories(dir);
    mildas::test::Sandbox().WriteRecorder(dir / name, name);
    // The sandbox is shared by the whole run. A record left by an earlier test would otherwise
    // pass for a launch in this one.
    mildas::test::Sandbox().ForgetRecord(name);
    return Q(dir / name);
}

QString MakeFile(const std::filesystem::path& file, std::string_view content = "text\n") {
    // Missing parent folders are made too, so a test can name a deep path directly.
    std::filesystem::create_directories(file.parent_path());
    DesktopSandbox::Write(file, content);
    return Q(file);
}

// Looks once and does not wait. A started script writes its record in its own time, so a test that
// expects one polls this function.
bool Recorded(const std::string& recorder) {
    return std::filesystem::exists(Root() / "records" / recorder);
}

std::vector<std::string> Record(const std::string& recorder) {
    // The wait is zero, so the record has to be there already; call this after Recorded has
    // returned true.
    return mildas::test::Sandbox().WaitForRecord(recorder, std::chrono::milliseconds(0)).value();
}

// The colour in the middle of a label's picture.
QString Centre(const QLabel* image) {
    const QPixmap pixmap = image->pixmap();
    // A label without a picture gives the word "null", which no colour name equals, instead of
    // reading a pixel from an empty image.
    if (pixmap.isNull()) {
        return QStringLiteral("null");
    }
    // (16, 16) is the middle of a 32 by 32 picture. name() gives the form "#rrggbb", so colours
    // can be compared and printed as text.
    return QColor(pixmap.toImage().pixel(16, 16)).name();
}

QString FallbackCentre() {
    // Taken from the resource itself, so a redrawn icon does not break the tests. The resource has
    // to be registered first, which constructing the main window does.
    return QColor(QIcon(QStringLiteral(":/pictures/mildas.png"))
                      .pixmap(32, 32)
                      .toImage()
                      .pixel(16, 16))
        .name();
}

// Answers a file dialog by choosing path, or by cancelling when it is empty.
ModalAnswers::Answer Choose(const QString& path, QString* openedIn = nullptr) {
    // The answer runs later, when the dialog is up. It holds its own copy of path but only the
    // pointer openedIn, so the string behind that must live until the dialog has closed.
    return [path, openedIn](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog == nullptr) {
            // An unexpected window is closed, because the call that opened it would otherwise not
            // return and the test would hang.
            w->close();
            return;
        }
        // Read before the dialog is answered, so this is the folder it opened in and not the one
        // of the chosen file.
        if (openedIn != nullptr) {
            *openedIn = dialog->directory().absolutePath();
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // The full path typed into the file name box, then Open.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The object name belongs to Qt's own file dialog. Without that box no path can be typed,
        // and cancelling lets the test go on to fail at its checks.
        if (name == nullptr) {
            dialog->reject();
            return;
        }
        name->setText(path);
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base class still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    };
}

// Clicks a browse button and answers the file dialog it opens.
void Browse(QPushButton* button, const QString& path, QString* openedIn = nullptr) {
    // Must be in place before the click: the click does not return until the file dialog has
    // closed, so the answer has to come from within it.
    NextModal file(Choose(path, openedIn));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Answers every message box that appears while it lives with OK and keeps
// their texts; other modal widgets are left alone.
class MessageBoxWatch final : public QObject {
  public:
    MessageBoxWatch() {
        // Polling works here because timers keep firing in the nested event loop of a modal box,
        // while the code that opened the box is blocked.
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A file dialog on top fails the cast and is left alone. The comparison with answered_
            // keeps a box that is still closing from being pressed and recorded twice.
            if (box != nullptr && box->isVisible() && box != answered_) {
                // Noted before the press, since pressing the button can already lead to further
                // events.
                answered_ = box;
                texts_ << box->text();
                mildas::test::PressButton(box, OkText());
            }
        });
        timer_.start();
    }
    QStringList Texts() const { return texts_; }

  private:
    QTimer timer_;
    // Becomes null when the box is deleted, so a later box that happens to get the same address is
    // not taken for the old one.
    QPointer<QMessageBox> answered_;
    QStringList texts_;
};

// The names a file dialog lists in its folder, once they have been read.
QStringList Listed(QFileDialog* dialog) {
    // "listView" is the object name Qt's own file dialog gives its list.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    if (view == nullptr) {
        return names;
    }
    // The folder is read in the background, so the list is tried up to 200 times with 10 ms
    // between, about 2 seconds in total.
    for (int wait = 0; wait < 200; ++wait) {
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            // Rows may be in the model but hidden in the view; what counts is what the user would
            // see.
            if (!view->isRowHidden(row)) {
                names << view->model()->index(row, 0, root).data().toString();
            }
        }
        // Two names are taken as the sign that the folder has been read. A folder with fewer
        // entries uses up the whole wait and then returns what there is.
        if (names.size() >= 2) {
            break;
        }
        QTest::qWait(10);
    }
    // Sorted, so that the expected lists do not depend on the order the dialog shows.
    names.sort();
    return names;
}

// Opens the tool registration dialog through "ツール登録(&T)" and runs body
// on it; body closes it. False when the dialog did not appear.
bool RunRegistTool(TStartUp& window, const std::function<void(TRegistTool*)>& body) {
    // Capturing by reference is sound because trigger() below returns after the dialog has closed,
    // while body and window still exist.
    NextModal modal([&](QWidget* w) {
        auto* dialog = qobject_cast<TRegistTool*>(w);
        if (dialog == nullptr) {
            w->close();
            return;
        }
        body(dialog);
        // For a body that only looks at the dialog, as in the editorInUse test. Left open, the
        // dialog would keep trigger() from returning.
        if (dialog->isVisible()) {
            dialog->close();
        }
    });
    window.KR1->trigger();
    return modal.Seen();
}

// Gives null for an unknown name. The callers trigger the result directly, so the names in their
// rows must exist in the window.
QAction* Item(const TStartUp& window, const QString& name) {
    return window.findChild<QAction*>(name);
}

} // namespace

const DesktopSandbox& mildas::test::Sandbox() {
    // Gives the test helpers the same sandbox as this file. The pointer is not checked, so main
    // must have set it first.
    return *sandbox;
}

// Runs the main window and its registration dialog against recorder scripts. A test writes
// settings, builds TStartUp, and triggers a menu action or edits through RunRegistTool. Results
// are then read from the window, the settings file or the records. Modal windows block the code
// that opens them, so their answers are set up beforehand with NextModal. The tests share one
// sandbox: init() clears settings and catalogue, while scripts and other files remain, so helpers
// and tests remove what could mislead them.
class ToolsTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void launch_withoutPath_reportsNotRegistered_data();
    void launch_withoutPath_reportsNotRegistered();
    void launch_startsTheRegisteredFile_data();
    void launch_startsTheRegisteredFile();
    void launch_deletedProgram_reportsTheCaption();
    void settings_pathsLongerThan255Bytes_keepTheDefault_data();
    void settings_pathsLongerThan255Bytes_keepTheDefault();
    void formShow_showsIconsAndCaptions();
    void browse_setsPathAtOnce_replacesCaption_andReachesTheSettings();
    void close_appliesCaptionsAndDefaultEditor_data();
    void close_appliesCaptionsAndDefaultEditor();
    void browse_fileTheSettingsCannotHold_isRefused_data();
    void browse_fileTheSettingsCannotHold_isRefused();
    void browse_programFilterListsProgramsAndFolders();
    void browse_listInJapanese_completionPopupClosesWithTheDialog();
    void help_toolsPageIsInTheHelpAndLinkedFromTheContents();
    void dialogAlone_takesATableAndReturnsTheEditedOne();
    void editorInUse_namesTheTextDefaultWhenTheEditorIsNotHere_data();
    void editorInUse_namesTheTextDefaultWhenTheEditorIsNotHere();
};

// Runs once, before the first test. The picture must exist before a window looks up the viewer's
// icon.
void ToolsTest::initTestCase() {
    // The icon named by the sandbox's viewer entry.
    QImage green(32, 32, QImage::Format_ARGB32);
    // A plain green is easy to tell from the program's own icon by one pixel.
    green.fill(Qt::green);
    QVERIFY(green.save(Q(Root() / "data/green.png"), "PNG"));
}

// Runs before each test function and each of its rows, so a window starts from defaults unless the
// test writes settings. remove_all accepts a folder that does not exist.
void ToolsTest::init() {
    std::filesystem::remove_all(Root() / "config/mildas");
    std::filesystem::remove_all(Root() / "data/mildas");
}

void ToolsTest::launch_withoutPath_reportsNotRegistered_data() {
    QTest::addColumn<QString>("item");
    // Both names belong to the third tool: K31 in the main menu, K33 in the popup menu.
    QTest::newRow("file menu") << QStringLiteral("K31");
    QTest::newRow("popup menu") << QStringLiteral("K33");
}

void ToolsTest::launch_withoutPath_reportsNotRegistered() {
    QFETCH(QString, item);
    // Tools 2 and 4 have paths; tool 3 has none.
    WriteSettings({QStringLiteral("Tool2=") + MakeTool("tool-two"),
                   QStringLiteral("Tool4=") + MakeTool("tool-four")});
    TStartUp window;
    // Set up before the trigger, which does not return until the message box has been answered.
    NextModal box(mildas::test::Press(OkText()));
    Item(window, item)->trigger();
    QVERIFY(box.Seen());
    QCOMPARE(box.Title(), ErrorCaption());
    QCOMPARE(box.Text(), QStringLiteral("ツールが登録されていません。"));
    QCOMPARE(box.Buttons(), QStringList{OkText()});
    // Nothing should start, and there is no event for that. The pause gives a wrongly started
    // script time to leave its record. The neighbours 2 and 4 are registered so that a number off
    // by one would show.
    QTest::qWait(200);
    QVERIFY(!Recorded("tool-two"));
    QVERIFY(!Recorded("tool-four"));
}

void ToolsTest::launch_startsTheRegisteredFile_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("document");
    // The number is the tool whose path the action must use, counted from 1 as in the settings
    // keys: K21 and K23 both go to Tool2.
    QTest::newRow("program, Ctrl+2 item") << QStringLiteral("K21") << 2 << false;
    QTest::newRow("program, popup item") << QStringLiteral("K23") << 2 << false;
    QTest::newRow("program, tool 5") << QStringLiteral("K51") << 5 << false;
    QTest::newRow("document opens by its type") << QStringLiteral("K13") << 1 << true;
}

void ToolsTest::launch_startsTheRegisteredFile() {
    QFETCH(QString, item);
    QFETCH(int, tool);
    QFETCH(bool, document);
    // The document row waits for this record, so one left from an earlier run must go first.
    mildas::test::Sandbox().ForgetRecord("gio-recorder");
    const QString program = MakeTool("started-tool");
    // The document's path has a space and Japanese characters in it, so it also shows that the
    // path arrives whole and as one argument.
    const QString file = document ? MakeFile(Root() / "templates 雛形" / "報告書.txt") : program;
    // Every other tool has a program of its own that must stay untouched.
    QStringList lines;
    for (int n = 1; n <= 5; ++n) {
        const QString path = n == tool ? file : MakeTool("other-tool-" + std::to_string(n));
        // The number goes in first. The path is the last replacement, so a percent sign in it
        // would not be taken for a place marker.
        lines << QStringLiteral("Tool%1=%2").arg(n).arg(path);
    }
    WriteSettings(lines);
    TStartUp window;

    // Answers an error box if one comes up, so that a failed launch ends in a failed check and not
    // in a blocked test. The count below must be 0.
    NextModal box(mildas::test::Press(OkText()), 1000);
    Item(window, item)->trigger();

    const std::string recorder = document ? "gio-recorder" : "started-tool";
    // The script runs in a process of its own. This polls for up to 10 seconds and goes on as soon
    // as the record exists.
    QTRY_VERIFY_WITH_TIMEOUT(Recorded(recorder), 10000);
    QCOMPARE(box.Count(), 0);
    if (document) {
        // A document is handed to the recorder as its full path and nothing else, whereas a
        // program is started with no arguments.
        QVERIFY(Record(recorder) == std::vector<std::string>{file.toStdString()});
    } else {
        QVERIFY(Record(recorder).empty());
    }
    // The record of the right tool is there by now, so a second tool started along with it would
    // be likely to show too.
    for (int n = 1; n <= 5; ++n) {
        QVERIFY(!Recorded("other-tool-" + std::to_string(n)));
    }
}

void ToolsTest::launch_deletedProgram_reportsTheCaption() {
    const QString program = MakeTool("gone-tool");
    WriteSettings({QStringLiteral("Tool4=") + program, QStringLiteral("ToolCaption4=表計算")});
    // Removed after the settings were written: the window still has a path for tool 4, so this is
    // a failed start and not a missing registration.
    std::filesystem::remove(program.toStdString());
    TStartUp window;
    QCOMPARE(window.K41->text(), QStringLiteral("表計算"));

    // Main menu and popup menu must report the failure alike, so each gets its own box.
    for (const char* item : {"K41", "K43"}) {
        NextModal box(mildas::test::Press(OkText()));
        Item(window, QString::fromLatin1(item))->trigger();
        QVERIFY2(box.Seen(), item);
        QCOMPARE(box.Title(), ErrorCaption());
        // The message starts with the caption from the settings, "表計算", not with the file name of
        // the program.
        QCOMPARE(box.Text(), QStringLiteral("表計算を起動できません。"));
        // Below it: which file, why, what to do.
        QVERIFY2(box.Detail().contains(QStringLiteral("ファイル: ") + program) &&
                     box.Detail().contains(QStringLiteral("ありません")) &&
                     box.Detail().contains(QStringLiteral("ツール登録")),
                 qPrintable(box.Detail()));
    }
}

// The two rows stand on either side of the limit: 255 bytes still fit, 256 do not.
void ToolsTest::settings_pathsLongerThan255Bytes_keepTheDefault_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("255 bytes") << 255 << true;
    QTest::newRow("256 bytes") << 256 << false;
}

void ToolsTest::settings_pathsLongerThan255Bytes_keepTheDefault() {
    QFETCH(int, bytes);
    QFETCH(bool, kept);
    // Double-byte characters, so the count is of CP932 bytes.
    const QString stem = QStringLiteral("/");
    // The slash is one byte and the character two. For 255 that makes 1 + 127 * 2 = 255. For 256
    // the division also gives 127, which leaves one byte to fill.
    QString value = stem + QString(static_cast<qsizetype>((bytes - 1) / 2), QChar(0x6587));
    if ((bytes - 1) % 2 != 0) {
        value += QLatin1Char('x');
    }
    // Guards the construction above; with a wrong length the checks below would test nothing
    // useful.
    QCOMPARE(static_cast<int>(Cp(value).size()), bytes);
    WriteSettings({QStringLiteral("Tool3=") + value, QStringLiteral("DefaultEditor=") + value});
    TStartUp window;
    // A path that is too long is dropped, not cut, since a shortened path would name another file.
    // The tool is then unregistered and the editor goes back to notepad.exe.
    QCOMPARE(window.ToolPaths[2], kept ? value : QString());
    QCOMPARE(window.DefaultEditor, kept ? value : QStringLiteral("notepad.exe"));

    // The editor box takes no byte past 255.
    const QString before = window.DefaultEditor;
    QString shown;
    QString afterTyping;
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        shown = dialog->Edit6->text();
        dialog->Edit6->setFocus();
        dialog->Edit6->end(false);
        // In the 255-byte row the box is full and both characters are refused. In the other row it
        // holds the 11 bytes of notepad.exe and takes them.
        mildas::test::TypeText(dialog->Edit6, QStringLiteral("xy"));
        afterTyping = dialog->Edit6->text();
        dialog->BitBtn1->click();
    }));
    QCOMPARE(shown, before);
    QCOMPARE(afterTyping, kept ? value : QStringLiteral("notepad.exexy"));
    // Closing with OK hands the text of the box to the window.
    QCOMPARE(window.DefaultEditor, afterTyping);
}

void ToolsTest::formShow_showsIconsAndCaptions() {
    // The viewer's desktop entry names a green picture; a tool without a
    // path, and a program that no entry runs, show the program's own icon.
    WriteSettings({QStringLiteral("Tool1=") + Q(Root() / "bin/viewer-recorder"),
                   QStringLiteral("ToolCaption1=画像"),
                   QStringLiteral("Tool3=") + MakeTool("no-entry-tool"),
                   QStringLiteral("DefaultEditor=") + Q(Root() / "bin/viewer-recorder")});
    TStartUp window;
    QStringList captions;
    QStringList colours;
    QString editor;
    QPoint position;
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        position = dialog->pos();
        editor = dialog->Edit6->text();
        // The editor's picture comes first in the list, then the five tools, and the expected list
        // below has the same order.
        colours << Centre(dialog->Image6);
        for (std::size_t i = 0; i < 5; ++i) {
            captions << dialog->Edits[i]->text();
            colours << Centre(dialog->Images[i]);
        }
        dialog->BitBtn1->click();
    }));
    const QString fallback = FallbackCentre();
    // If the program's own icon were green in the middle, the comparison below could not tell the
    // two apart.
    QVERIFY(fallback != QStringLiteral("#00ff00"));
    // Editor and tool 1 are the viewer and show its picture. Tool 3 has a path but no desktop
    // entry; tools 2, 4 and 5 have no path. Those four show the fallback.
    QCOMPARE(colours, (QStringList{QStringLiteral("#00ff00"), QStringLiteral("#00ff00"), fallback,
                                   fallback, fallback, fallback}));
    QCOMPARE(captions,
             (QStringList{QStringLiteral("画像"), QStringLiteral("Tool2"), QStringLiteral("Tool3"),
                          QStringLiteral("Tool4"), QStringLiteral("Tool5")}));
    QCOMPARE(editor, Q(Root() / "bin/viewer-recorder"));
    QCOMPARE(position, QPoint(293, 150));
}

void ToolsTest::browse_setsPathAtOnce_replacesCaption_andReachesTheSettings() {
    const QString viewer = Q(Root() / "bin/viewer-recorder");
    const QString other = MakeTool("second-choice");
    TStartUp window;
    QString pathAfterBrowse;
    QString captionAfterBrowse;
    bool focusOnCaption = false;
    QString iconAfterBrowse;
    QString editorOpenedIn;
    QString editorAfterCancel;
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        // A typed caption is there first, so the test shows that browsing replaces it and does not
        // just fill an empty box.
        mildas::test::TypeInto(dialog, QStringLiteral("Edit2"), QStringLiteral("ワープロ"));
        Browse(dialog->Buttons[1], viewer);
        // Read while the dialog is still open: the path is in the table as soon as the file is
        // chosen, not when OK is pressed.
        pathAfterBrowse = dialog->Table().Paths[1];
        captionAfterBrowse = dialog->Edits[1]->text();
        // After browsing the focus is in the caption box, where the user can change the suggested
        // name at once.
        focusOnCaption = dialog->focusWidget() == dialog->Edits[1];
        iconAfterBrowse = Centre(dialog->Images[1]);
        // The next browse, by any button, opens where the last file was
        // chosen; cancelling changes nothing.
        Browse(dialog->Button6, QString(), &editorOpenedIn);
        editorAfterCancel = dialog->Edit6->text();
        dialog->BitBtn1->click();
    }));
    QCOMPARE(pathAfterBrowse, viewer);
    // The caption is the file name without its folder.
    QCOMPARE(captionAfterBrowse, QStringLiteral("viewer-recorder"));
    QVERIFY(focusOnCaption);
    QCOMPARE(iconAfterBrowse, QStringLiteral("#00ff00"));
    QCOMPARE(editorOpenedIn, Q(Root() / "bin"));
    QCOMPARE(editorAfterCancel, QStringLiteral("notepad.exe"));
    // Both menus take over the caption when the dialog closes.
    QCOMPARE(window.K21->text(), QStringLiteral("viewer-recorder"));
    QCOMPARE(window.K23->text(), QStringLiteral("viewer-recorder"));

    // Browsing again replaces the path; the default editor takes a full path.
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        Browse(dialog->Buttons[1], other);
        Browse(dialog->Button6, viewer);
        dialog->BitBtn1->click();
    }));
    QCOMPARE(window.ToolPaths[1], other);
    QCOMPARE(window.K23->text(), QStringLiteral("second-choice"));
    QCOMPARE(window.DefaultEditor, viewer);

    // The running window starts the new path without having to be opened again.
    window.K21->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Recorded("second-choice"), 10000);

    // Closing the window asks for confirmation. The answer must be ready before close(), and the
    // settings are read after it has returned.
    NextModal confirm(mildas::test::Press(YesText()));
    QVERIFY(window.close());
    const std::string settings = ReadSettings();
    // Tool1's caption was not edited but is written all the same, so the saved file holds defaults
    // as well as changes.
    for (const std::string& line :
         {"Tool2=" + other.toStdString(), std::string("ToolCaption2=second-choice"),
          std::string("ToolCaption1=Tool1"), "DefaultEditor=" + viewer.toStdString()}) {
        // The line end is part of the search, so a longer value that merely starts with the
        // expected one does not pass.
        QVERIFY2(settings.find(line + "\r\n") != std::string::npos, line.c_str());
    }
}

// The three ways of closing share one set of expectations. Escape and the close box apply the
// edits just as OK does; none of them discards anything.
void ToolsTest::close_appliesCaptionsAndDefaultEditor_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK button") << QStringLiteral("ok");
    QTest::newRow("close box") << QStringLiteral("close");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

void ToolsTest::close_appliesCaptionsAndDefaultEditor() {
    QFETCH(QString, how);
    const QString tool = MakeTool("writer-tool");
    WriteSettings({QStringLiteral("Tool1=") + tool, QStringLiteral("ToolCaption1=ワープロ"),
                   QStringLiteral("ToolCaption3=未登録"), QStringLiteral("DefaultEditor=vi")});
    TStartUp window;
    QString firstCaptionShown;
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        firstCaptionShown = dialog->Edits[0]->text();
        // Emptying a caption has two outcomes. Tool 1 has a path and gets its file name,
        // "writer-tool"; tool 3 has none and keeps an empty caption.
        mildas::test::TypeInto(dialog, QStringLiteral("Edit1"), QString());
        mildas::test::TypeInto(dialog, QStringLiteral("Edit3"), QString());
        mildas::test::TypeInto(dialog, QStringLiteral("Edit5"), QStringLiteral("表計算ソフト"));
        // An empty editor box does not leave the program without an editor; notepad.exe takes its
        // place.
        mildas::test::TypeInto(dialog, QStringLiteral("Edit6"), QString());
        if (how == QStringLiteral("ok")) {
            mildas::test::PressButton(dialog, QStringLiteral("OK"));
        } else if (how == QStringLiteral("close")) {
            dialog->close();
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    }));
    QCOMPARE(firstCaptionShown, QStringLiteral("ワープロ"));
    QCOMPARE(window.DefaultEditor, QStringLiteral("notepad.exe"));
    QCOMPARE(window.ToolPaths[0], tool); // a path is not removed by the dialog
    QCOMPARE(window.K11->text(), QStringLiteral("writer-tool"));
    QCOMPARE(window.K13->text(), QStringLiteral("writer-tool"));
    QCOMPARE(window.K31->text(), QString());
    QCOMPARE(window.K33->text(), QString());
    QCOMPARE(window.K51->text(), QStringLiteral("表計算ソフト"));
    QCOMPARE(window.K53->text(), QStringLiteral("表計算ソフト"));
    // A caption that was not touched stays as it was.
    QCOMPARE(window.K21->text(), QStringLiteral("Tool2"));

    // The dialog shows the applied captions next time.
    QString shown;
    // Opened a second time, the dialog must show the filled-in values, not the empty boxes the
    // user left.
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        shown = dialog->Edits[0]->text() + QLatin1Char('|') + dialog->Edit6->text();
        dialog->BitBtn1->click();
    }));
    QCOMPARE(shown, QStringLiteral("writer-tool|notepad.exe"));
}

// A pathBytes of 0 means that the name column gives the file instead. The rows cover the two
// reasons for a refusal: a path over 255 bytes, and characters that CP932 does not have.
void ToolsTest::browse_fileTheSettingsCannotHold_isRefused_data() {
    QTest::addColumn<int>("button"); // 1..6
    QTest::addColumn<int>("pathBytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("tool, 255 bytes") << 4 << 255 << QString() << false;
    QTest::newRow("tool, 256 bytes") << 4 << 256 << QString() << true;
    QTest::newRow("editor, 256 bytes") << 6 << 256 << QString() << true;
    QTest::newRow("tool, not CP932") << 2 << 0 << QStringLiteral("한글 도구") << true;
    QTest::newRow("editor, not CP932") << 6 << 0 << QStringLiteral("편집기") << true;
}

void ToolsTest::browse_fileTheSettingsCannotHold_isRefused() {
    QFETCH(int, button);
    QFETCH(int, pathBytes);
    QFETCH(QString, name);
    QFETCH(bool, refused);
    const std::filesystem::path dir = Root() / "refused";
    // Files of the previous row go first, since init() does not clear this folder.
    std::filesystem::remove_all(dir);
    QString chosen;
    if (pathBytes > 0) {
        // A deep folder and a file name that bring the path to pathBytes.
        const std::string base = (dir / std::string(120, 'd')).string() + "/";
        // Base, name and ".exe" together make pathBytes. If base were 160 bytes, 256 - 160 - 4 =
        // 92 letters and 4 for the suffix would give 256. Base must be shorter than pathBytes - 4,
        // or the unsigned subtraction wraps. The 120-letter folder keeps the file name well within
        // what file systems allow.
        const std::string file =
            std::string(static_cast<std::size_t>(pathBytes) - base.size() - 4, 'f') + ".exe";
        chosen = MakeFile(base + file);
    } else {
        chosen = MakeFile(dir / name.toStdString());
    }
    const QString fileName = QFileInfo(chosen).fileName();
    TStartUp window;
    QString captionBefore;
    QString captionAfter;
    QString editorAfter;
    QString nextOpenedIn;
    QStringList shownBoxes;
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        // Button 6 belongs to the default editor and has its own members. The others count from 0
        // in the arrays: button 4 is Buttons[3].
        QPushButton* browse = button == 6 ? dialog->Button6 : dialog->Buttons[button - 1];
        QLineEdit* caption = button == 6 ? dialog->Edit6 : dialog->Edits[button - 1];
        captionBefore = caption->text();
        {
            // Lives just for this one Browse. It is needed beside the answer for the file dialog,
            // because the refusal is a second modal window that comes up during the same click.
            const MessageBoxWatch boxes;
            Browse(browse, chosen);
            shownBoxes = boxes.Texts();
        }
        captionAfter = caption->text();
        // Cancelled at once; it serves to learn which folder the dialog opens in after the first
        // choice.
        Browse(browse, QString(), &nextOpenedIn);
        dialog->BitBtn1->click();
    }));
    if (refused) {
        // One box and no more, naming the file without its folder.
        QCOMPARE(shownBoxes, QStringList{fileName + QStringLiteral("は登録できません。")});
        QCOMPARE(captionAfter, captionBefore);
        QCOMPARE(window.DefaultEditor, QStringLiteral("notepad.exe"));
        // The five paths are still empty, so the refused file was not put under another tool
        // either.
        QVERIFY(window.ToolPaths == (std::array<QString, 5>{}));
        // A refused file does not move the starting folder, which is still the home folder. An
        // accepted one does.
        QCOMPARE(nextOpenedIn, Q(Root() / "home"));
    } else {
        QCOMPARE(shownBoxes, QStringList());
        QCOMPARE(captionAfter, fileName);
        QCOMPARE(window.ToolPaths[static_cast<std::size_t>(button - 1)], chosen);
        QCOMPARE(nextOpenedIn, QFileInfo(chosen).absolutePath());
    }
}

void ToolsTest::browse_programFilterListsProgramsAndFolders() {
    const std::filesystem::path dir = Root() / "filter";
    std::filesystem::remove_all(dir);
    MakeFile(dir / "letter.txt");
    MakeFile(dir / "folder/inside.txt");
    // The program has no suffix but is executable, while letter.txt is a plain file. The first
    // filter must tell them apart.
    DesktopSandbox::WriteExecutable(dir / "program", "#!/bin/sh\n");
    const QString firstChoice = Q(dir / "program");
    TStartUp window;
    QStringList programs;
    QStringList everything;
    QStringList filters;
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        Browse(dialog->Buttons[0], firstChoice); // the dialog now opens in dir
        NextModal file([&](QWidget* w) {
            auto* fileDialog = qobject_cast<QFileDialog*>(w);
            auto* types = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            if (fileDialog == nullptr || types == nullptr) {
                w->close();
                return;
            }
            for (int i = 0; i < types->count(); ++i) {
                filters << types->itemText(i);
            }
            // Read before the filter is changed, so this is the list as the dialog opens with it.
            programs = Listed(fileDialog);
            // The user picks the second filter.
            types->setFocus();
            // The key moves the box to its second entry as a user would, which also makes the
            // dialog apply the filter. Setting the index from code would not do so.
            QTest::keyClick(types, Qt::Key_Down);
            // Gives the dialog time to apply the filter; Listed would otherwise accept the old
            // list, which already has two names.
            QTest::qWait(50);
            everything = Listed(fileDialog);
            fileDialog->reject();
        });
        QTest::mouseClick(dialog->Buttons[1], Qt::LeftButton);
        dialog->BitBtn1->click();
    }));
    QCOMPARE(filters,
             (QStringList{QStringLiteral("*.exe;*.com"), QStringLiteral("全てのファイル")}));
    // Folders stay visible under the program filter, as the user could not reach programs inside
    // them otherwise.
    QCOMPARE(programs, (QStringList{QStringLiteral("folder"), QStringLiteral("program")}));
    QCOMPARE(everything, (QStringList{QStringLiteral("folder"), QStringLiteral("letter.txt"),
                                      QStringLiteral("program")}));
}

void ToolsTest::browse_listInJapanese_completionPopupClosesWithTheDialog() {
    // Qt's own texts as the program sets them up at start.
    UseJapaneseForQt();
    const std::filesystem::path dir = Root() / "japanese";
    std::filesystem::remove_all(dir);
    MakeFile(dir / "folder/inside.txt");
    // The nine characters of the line and the line feed make up the 10 bytes that the size column
    // shows below.
    DesktopSandbox::WriteExecutable(dir / "program", "#!/bin/sh\n"); // 10 bytes
    const QDateTime written(QDate(2021, 5, 6), QTime(7, 8, 10));
    {
        QFile program(Q(dir / "program"));
        QVERIFY(program.open(QIODevice::ReadWrite));
        // Set after the content was written, because writing changes the time again. setFileTime
        // needs an open file, hence the open above.
        QVERIFY(program.setFileTime(written, QFileDevice::FileModificationTime));
    }
    TStartUp window;
    QMap<QString, QStringList> rows;
    bool popupShown = false;
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        // Leaves the next dialog with a starting folder and an earlier choice, which is the state
        // the completion list is tried in.
        Browse(dialog->Buttons[0], Q(dir / "folder/inside.txt"), nullptr);
        NextModal file([&](QWidget* w) {
            auto* fileDialog = qobject_cast<QFileDialog*>(w);
            auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (fileDialog == nullptr || name == nullptr) {
                w->close();
                return;
            }
            // The earlier choice lies one folder deeper, so the dialog is moved up to where both
            // the folder and the program are listed.
            fileDialog->setDirectory(Q(dir));
            rows = mildas::test::FileDialogRows(w, 2);
            // Typing a path brings up the completion list, which holds the
            // keyboard; the dialog is then closed with the list still up.
            QVERIFY(QTest::qWaitForWindowActive(w));
            name->setFocus();
            QTRY_VERIFY(name->hasFocus());
            name->clear(); // the previous choice stays in the box
            QTest::keyClicks(name, QStringLiteral("pro"));
            // The list comes up a moment after the typing, so this waits for it. Going on earlier
            // would close the dialog without the popup and test nothing.
            QTRY_VERIFY(name->completer()->popup()->isVisible());
            // Reached only when the checks above have passed; a failing one leaves the lambda
            // early. The test verifies the flag at the end.
            popupShown = true;
            name->setText(Q(dir / "program"));
            static_cast<QDialog*>(fileDialog)->accept(); // as the Open button does
        });
        QTest::mouseClick(dialog->Buttons[1], Qt::LeftButton);
        QVERIFY(file.Seen());
        QCOMPARE(dialog->Table().Paths[1], Q(dir / "program"));
        // The popup may go away on a later event, so this polls instead of looking once.
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
        // A popup that kept the keyboard would swallow what is typed into the registration dialog
        // next.
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);
        dialog->BitBtn1->click();
    }));
    QVERIFY(popupShown);
    // The rows are stored under the file name, and the values beside it are size, type and date in
    // that order.
    QCOMPARE(rows.value(QStringLiteral("folder")).value(1), QStringLiteral("フォルダ"));
    QCOMPARE(rows.value(QStringLiteral("program")).value(0), QStringLiteral("10 バイト"));
    // The hour has no leading zero and the 10 seconds are left out.
    QCOMPARE(rows.value(QStringLiteral("program")).value(2), QStringLiteral("2021/05/06 7:08"));
}

void ToolsTest::help_toolsPageIsInTheHelpAndLinkedFromTheContents() {
    const TStartUp window; // registers the program's resources
    QFile contents(QStringLiteral(":/help/mildas.html"));
    QFile tools(QStringLiteral(":/help/tools.html"));
    QVERIFY(contents.open(QIODevice::ReadOnly));
    QVERIFY(tools.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(contents.readAll()).contains(QStringLiteral("href=\"tools.html\"")));
    const QString page = QString::fromUtf8(tools.readAll());
    // The page must quote the messages word for word, so that users can find them. The last two
    // begin with a caption or a file name, so just their fixed part is looked for.
    for (const QString& message :
         {QStringLiteral("ツールが登録されていません。"), QStringLiteral("を起動できません。"),
          QStringLiteral("は登録できません。")}) {
        QVERIFY2(page.contains(message), qPrintable(message));
    }
}

void ToolsTest::dialogAlone_takesATableAndReturnsTheEditedOne() {
    // Without a main window: the table in is shown, the table out carries
    // the edits and the captions filled in from the paths.
    TRegistTool dialog(nullptr);
    ToolTable in;
    in.DefaultEditor = QStringLiteral("vi");
    in.Paths = {QStringLiteral("/opt/a/writer"), QStringLiteral("/opt/b/sheet"), QString(),
                QString(), QString()};
    in.Captions = {QStringLiteral("ワープロ"), QStringLiteral("表計算"), QStringLiteral("Tool3"),
                   QStringLiteral("Tool4"), QStringLiteral("Tool5")};
    dialog.SetTable(in);
    QStringList shown;
    // The answer uses the dialog it captured, so the widget passed in is not needed. It must be
    // set up before exec(), which blocks until the dialog has closed.
    NextModal modal([&](QWidget*) {
        shown << dialog.Edit6->text() << dialog.Edits[0]->text() << dialog.Edits[1]->text();
        // Tool 2 has the path "/opt/b/sheet", so its emptied caption is to come back as "sheet".
        mildas::test::TypeInto(&dialog, QStringLiteral("Edit2"), QString());
        mildas::test::TypeInto(&dialog, QStringLiteral("Edit4"), QStringLiteral("描画"));
        mildas::test::TypeInto(&dialog, QStringLiteral("Edit6"), QStringLiteral("nano"));
        // Escape ends exec() and still applies the edits.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    dialog.exec();
    QVERIFY(modal.Seen());
    QCOMPARE(shown, (QStringList{QStringLiteral("vi"), QStringLiteral("ワープロ"),
                                 QStringLiteral("表計算")}));
    // Starts as a copy of the input, so the comparison also fails when something is changed that
    // was not edited.
    ToolTable expected = in;
    expected.DefaultEditor = QStringLiteral("nano");
    expected.Captions[1] = QStringLiteral("sheet");
    expected.Captions[3] = QStringLiteral("描画");
    QVERIFY(dialog.Table() == expected);
}

// Two kinds of editor cannot be used here: the default, notepad.exe, and a name that is not on
// PATH. Both must lead to the note about the text default.
void ToolsTest::editorInUse_namesTheTextDefaultWhenTheEditorIsNotHere_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("textDefault");
    QTest::newRow("notepad.exe") << QStringLiteral("notepad.exe") << true;
    QTest::newRow("a name not on PATH") << QStringLiteral("no-such-editor") << true;
    QTest::newRow("a program on PATH") << QStringLiteral("path-recorder") << false;
}

void ToolsTest::editorInUse_namesTheTextDefaultWhenTheEditorIsNotHere() {
    QFETCH(QString, editor);
    QFETCH(bool, textDefault);
    WriteSettings({QStringLiteral("DefaultEditor=") + editor});
    TStartUp window;
    QString shown, typed;
    // The body leaves the dialog open; RunRegistTool closes it afterwards.
    QVERIFY(RunRegistTool(window, [&](TRegistTool* dialog) {
        shown = dialog->EditorInUse->text();
        // In the third row the note is empty before this, so typing an unknown name must bring it
        // up while the dialog is open.
        mildas::test::TypeInto(dialog, QStringLiteral("Edit6"), QStringLiteral("gone-editor"));
        typed = dialog->EditorInUse->text();
    }));
    const QString textEditor =
        QStringLiteral("→ mildas-recorder（テキストの既定のアプリケーション）で開きます");
    // For an editor that is found there is nothing to explain, and the note stays empty.
    QCOMPARE(shown, textDefault ? textEditor : QString());
    QCOMPARE(typed, textEditor); // follows the box as it is typed
}

int main(int argc, char** argv) {
    // The private desktop exists before GIO first reads the environment.
    const DesktopSandbox desktop;
    // Set before the application and the tests exist, as both the helpers and Sandbox() go through
    // this pointer. The sandbox is declared first and so is destroyed last, after the tests and
    // the application.
    sandbox = &desktop;
    QApplication app(argc, argv);
    ToolsTest test;
    // The result is the number of failed tests, so 0 tells the caller that the run passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tools.moc"
