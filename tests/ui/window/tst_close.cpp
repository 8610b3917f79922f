// Closing the main window: the confirmation, the settings written at close,
// the final save of the catalogue and its failure question.

#include "catalogue/catalogue_file.h"
#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

namespace {

// The tests compare this and the text below with the whole text of the box, so a change of wording
// in the window needs the same change here.
const QString CloseQuestion = QStringLiteral("ミルダスを終了してよろしいですか？");
const QString SaveQuestion = QStringLiteral("文書情報を書き込めません。強制終了しますか？");

// Closes the window answering the confirmation with answer; returns whether
// the window closed.
bool CloseAnswering(TStartUp& window, const QString& answer) {
    // The answer is set up before close(), which does not return while the question is open. A
    // window that closes without asking also gives false, because Seen() is then false.
    NextModal box(Press(answer));
    return window.close() && box.Seen();
}

// The keys of the [MILDAS] section in file order, and the line ends used.
QStringList KeysOf(const std::string& content) {
    // Only CRLF separates lines here. In a file with bare line feeds the header would not stand
    // alone as "[MILDAS]", and no key would be found.
    QStringList keys;
    bool inSection = false;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        // On a last line without CRLF, end is npos; the oversized count is then cut by substr to
        // what is left.
        const std::string line = content.substr(start, end - start);
        // npos needs its own case: npos + 2 wraps round to 1, and the loop would start over near
        // the top of the file.
        start = end == std::string::npos ? content.size() : end + 2;
        if (!line.empty() && line.front() == '[') {
            // Any other header switches collecting off again, so Keep under [Other] is not
            // returned.
            inSection = line == "[MILDAS]";
        } else if (inSection && line.find('=') != std::string::npos) {
            // The name ends at the first '=', so a value may hold further ones. A line without
            // '=', such as "; mine", gives no key.
            keys.append(QString::fromStdString(line.substr(0, line.find('='))));
        }
    }
    return keys;
}

// The list is compared as a whole, so a key the window newly writes must be added here at its
// exact place. It holds 10 + 5 + 5 + 4 + 5 + 5 + 1 = 35 names.
QStringList AllKeysInOrder() {
    QStringList keys{QStringLiteral("CurrentPage"), QStringLiteral("FontName1"),
                     QStringLiteral("FontSize1"),   QStringLiteral("DataFile"),
                     QStringLiteral("WindowWidth"), QStringLiteral("WindowHeight"),
                     QStringLiteral("WindowTop"),   QStringLiteral("WindowLeft"),
                     QStringLiteral("CurrentDir"),  QStringLiteral("ViewMode")};
    // The five names come first and the five colours after them, not in pairs; the tools and their
    // captions below follow the same pattern.
    for (int k = 1; k <= 5; ++k) {
        keys.append(QStringLiteral("Marker%1").arg(k));
    }
    for (int k = 1; k <= 5; ++k) {
        keys.append(QStringLiteral("Marker%1Color").arg(k));
    }
    keys << QStringLiteral("DocNameWidth") << QStringLiteral("ShowWidth")
         << QStringLiteral("UpdateWidth") << QStringLiteral("FileNameWidth");
    for (int k = 1; k <= 5; ++k) {
        keys.append(QStringLiteral("Tool%1").arg(k));
    }
    for (int k = 1; k <= 5; ++k) {
        keys.append(QStringLiteral("ToolCaption%1").arg(k));
    }
    keys.append(QStringLiteral("DefaultEditor"));
    return keys;
}

} // namespace

// Each test declares its fixture before the window, so that the files are in place when the
// constructor reads them and the fixture outlives the window. Answers to modal boxes are likewise
// prepared before the call that opens the box.
class CloseTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void closeAnsweredNo_writesNothing();
    void closeAnsweredYes_writesEveryKeyInOrderAndTheCatalogue();
    void settingsRoundTrip_secondStartSeesWhatTheFirstWrote();
    void failedFinalSave_no_keepsWindow_yes_closes();
    void failedSaveDuringWork_yes_endsWithoutWritingMore();
    void failedSaveDuringWork_enterAnswersNo_catalogueStaysInMemory();
    void settingsWriteFails_oldFileByteIdentical_closingGoesOn();
    void catalogueAndSettingsAreFifos_startWithoutBlocking_neitherIsReplaced();
};

// The fixture writes neither file here, so finding one at the end would show that the start or the
// refused close had written it.
void CloseTest::closeAnsweredNo_writesNothing() {
    test::GuiFixture fixture;
    TStartUp window;
    window.show();
    NextModal box(Press(NoText()));
    QVERIFY(!window.close());
    QVERIFY(box.Seen());
    QCOMPARE(box.Title(), QStringLiteral("確認"));
    QCOMPARE(box.Text(), CloseQuestion);
    QVERIFY(window.isVisible());
    QVERIFY(!std::filesystem::exists(fixture.SettingsPath()));
    QVERIFY(!std::filesystem::exists(fixture.DataPath()));
}

void CloseTest::closeAnsweredYes_writesEveryKeyInOrderAndTheCatalogue() {
    test::GuiFixture fixture;
    // Lines that are not ours survive the rewrite.
    fixture.WriteSettings("; comment\r\n[Other]\r\nKeep=1\r\n[MILDAS]\r\nUnknown=yes\r\n");
    Catalogue catalogue;
    TDocInfo hit = test::MakeDoc("hit", "/tmp/hit.txt");
    // Set so that the final save has a hit flag to clear; the reloaded catalogue is checked for 0
    // below.
    hit.Found = 1;
    catalogue.Folders[0].InsertTop(hit);
    // The second folder gives a page with index 1, so CurrentPage=1 can only come from the page
    // chosen before closing, not from a start on page 0.
    catalogue.Folders.emplace_back(ToCp932(QStringLiteral("趣味")));
    fixture.WriteCatalogue(catalogue);

    TStartUp window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.TabbedNotebook1->setCurrentIndex(1);
    NextModal box(Press(YesText()));
    QVERIFY(window.close());
    QVERIFY(box.Seen());
    QVERIFY(!window.isVisible());

    const std::string ini = test::ReadBytes(fixture.SettingsPath());
    // rfind with position 0 tests for a prefix: the old lines, the unknown key among them, must
    // still stand first and unchanged, with the new keys after them.
    QVERIFY(ini.rfind("; comment\r\n[Other]\r\nKeep=1\r\n[MILDAS]\r\nUnknown=yes\r\n", 0) == 0);
    QStringList keys = KeysOf(ini);
    // The kept key is taken off the front so that the rest can be compared exactly; a missing,
    // doubled or misplaced key fails the next line.
    QCOMPARE(keys.takeFirst(), QStringLiteral("Unknown"));
    QCOMPARE(keys, AllKeysInOrder());
    // The line ends on both sides make this match a whole line: CurrentPage=10 would not pass.
    QVERIFY(ini.find("\r\nCurrentPage=1\r\n") != std::string::npos);
    QVERIFY(ini.find("\r\nFontName1=System\r\nFontSize1=11\r\n") != std::string::npos);
    QVERIFY(ini.find("\r\nDataFile=" + fixture.DataPath() + "\r\n") != std::string::npos);
    QVERIFY(ini.find("\r\nViewMode=1\r\n") != std::string::npos);
    QVERIFY(ini.find("\r\nMarker1=" + ToCp932(QStringLiteral("マーカー1")) + "\r\n") !=
            std::string::npos);
    QVERIFY(ini.find("\r\nMarker1Color=16711680\r\n") != std::string::npos);
    QVERIFY(ini.find("\r\nDocNameWidth=290\r\n") != std::string::npos);
    QVERIFY(ini.find("\r\nDefaultEditor=notepad.exe\r\n") != std::string::npos);
    // This compares the first line feed only: after "; comment" the CRLF is at 9 and the line feed
    // at 10. Within the section the key list covers the rest, since a bare line feed would join
    // two keys into one line and lose the second.
    QVERIFY(ini.find('\n') == ini.find("\r\n") + 1); // CRLF line ends

    // The final save wrote the catalogue with every hit flag cleared.
    Catalogue saved;
    QCOMPARE(LoadCatalogueFile(fixture.DataPath(), saved), LoadStatus::Complete);
    QCOMPARE(saved.Folders.size(), std::size_t{2});
    QCOMPARE(saved.Folders[1].Name, ToCp932(QStringLiteral("趣味")));
    QCOMPARE(saved.Folders[0].Count(), 1);
    QCOMPARE(int(saved.Folders[0].Entries[0].Doc.Found), 0);
    QCOMPARE(saved.Folders[0].Entries[0].Doc.DocName.str(), std::string("hit"));
}

void CloseTest::settingsRoundTrip_secondStartSeesWhatTheFirstWrote() {
    test::GuiFixture fixture;
    {
        // The inner block destroys the first window before the second is built, so the values can
        // pass between them only through the files.
        TStartUp window;
        window.resize(700, 520);
        window.move(33, 44);
        window.KL1Click();
        // The arrays count from 0: index 2 is the name K32 shows after the restart, and index 1 of
        // the tools is the caption on K21 and K23.
        window.MarkerNames[2] = QStringLiteral("至急");
        window.MarkerColors[2] = 0x123456;
        window.ToolPaths[1] = QStringLiteral("/usr/bin/gedit");
        window.ToolCaptions[1] = QStringLiteral("エディタ");
        window.CurrentDir = QStringLiteral("/tmp/書類");
        window.SetHeaderWidths(window.FolderHeaders[0], {200, 100, 90, 55});
        window.show();
        QVERIFY(CloseAnswering(window, YesText()));
    }
    // This window is not shown, so everything checked below must have been restored by the
    // constructor alone.
    TStartUp again;
    QCOMPARE(again.size(), QSize(700, 520));
    QCOMPARE(again.pos(), QPoint(33, 44));
    QVERIFY(again.KL1->isChecked());
    QCOMPARE(again.K32->text(), QStringLiteral("至急"));
    QCOMPARE(again.MarkerColors[2], 0x123456);
    QCOMPARE(again.ToolPaths[1], QStringLiteral("/usr/bin/gedit"));
    QCOMPARE(again.K21->text(), QStringLiteral("エディタ"));
    QCOMPARE(again.K23->text(), QStringLiteral("エディタ"));
    QCOMPARE(again.CurrentDir, QStringLiteral("/tmp/書類"));
    QCOMPARE(again.HeaderWidths(again.FolderHeaders[0])[0], 200);
    QCOMPARE(again.HeaderWidths(again.FolderHeaders[0])[2], 90);
}

void CloseTest::failedFinalSave_no_keepsWindow_yes_closes() {
    test::GuiFixture fixture;
    // The catalogue's directory is a plain file: every save fails.
    test::WriteBytes(fixture.Path("blocker"), "x");
    // The path leads through a plain file as if it were a directory, so opening anything below it
    // fails with ENOTDIR, even for root, whom missing permissions would not stop.
    fixture.WriteSettings("[MILDAS]\r\nDataFile=" + fixture.Path("blocker") + "/MILDAS.DAT\r\n");
    TStartUp window;
    window.show();

    {
        // The box's text is fixed; the log says which file and why.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^cannot .*blocker/MILDAS\\.DAT: ") +
                                                QString::fromUtf8(std::strerror(ENOTDIR))));
        // The answers are used in order: はい to the closing question, then いいえ to the failed save.
        ModalAnswers boxes({Press(YesText()), Press(NoText())});
        QVERIFY(!window.close());
        QCOMPARE(boxes.Count(), 2);
        QCOMPARE(boxes.Text(0), CloseQuestion);
        QCOMPARE(boxes.Text(1), SaveQuestion);
        QCOMPARE(boxes.Title(1), QStringLiteral("確認"));
        // はい loses the changes: Enter answers いいえ. Below the question:
        // which file, why, and what いいえ and はい do.
        QCOMPARE(boxes.DefaultButton(1), NoText());
        const QString detail = boxes.Detail(1);
        QVERIFY2(detail.contains(QStringLiteral("ファイル: ") +
                                 QString::fromStdString(fixture.Path("blocker")) +
                                 QStringLiteral("/MILDAS.DAT")) &&
                     detail.contains(QStringLiteral(
                         "原因: パスの途中にフォルダではないファイルがあります。")) &&
                     detail.contains(QStringLiteral("メモリに残り")),
                 qPrintable(detail));
    }
    QVERIFY(window.isVisible());
    // いいえ must leave no trace of a forced end, or a later close could skip its questions.
    QVERIFY(!window.ForceQuitRequested());
    // The settings were written although the catalogue could not be.
    QVERIFY(
        KeysOf(test::ReadBytes(fixture.SettingsPath())).contains(QStringLiteral("DefaultEditor")));

    // Each attempt asks again; はい to the failure question ends the program.
    ModalAnswers boxes({Press(YesText()), Press(YesText())});
    QVERIFY(window.close());
    QCOMPARE(boxes.Count(), 2);
    QVERIFY(!window.isVisible());
}

void CloseTest::failedSaveDuringWork_yes_endsWithoutWritingMore() {
    test::GuiFixture fixture;
    test::WriteBytes(fixture.Path("blocker"), "x");
    fixture.WriteSettings("[MILDAS]\r\nDataFile=" + fixture.Path("blocker") + "/MILDAS.DAT\r\n");
    // Kept for the comparison at the end: an ordinary close would have added the full set of keys
    // to this one-key section.
    const std::string before = test::ReadBytes(fixture.SettingsPath());
    TStartUp window;
    window.show();
    // A second folder is needed for the deletion; the count of 1 checked below shows that it took
    // place.
    window.CreateNewPage(ToCp932(QStringLiteral("消す")));

    // Deleting a folder saves at once; the save fails and the user ends.
    {
        // The first はい confirms the deletion, the second answers the question about the failed
        // save.
        ModalAnswers boxes({Press(YesText()), Press(YesText())});
        window.K4Click();
        QCOMPARE(boxes.Count(), 2);
        QCOMPARE(boxes.Text(1), SaveQuestion);
    }
    QVERIFY(window.ForceQuitRequested());
    QCOMPARE(window.FolderCount, 1); // the folder stays deleted in memory

    // The window goes without another question and writes nothing more.
    NextModal none(Press(NoText()), 500);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(!none.Seen());
    QCOMPARE(test::ReadBytes(fixture.SettingsPath()), before);
}

void CloseTest::failedSaveDuringWork_enterAnswersNo_catalogueStaysInMemory() {
    test::GuiFixture fixture;
    test::WriteBytes(fixture.Path("blocker"), "x");
    fixture.WriteSettings("[MILDAS]\r\nDataFile=" + fixture.Path("blocker") + "/MILDAS.DAT\r\n");
    TStartUp window;
    window.show();
    window.CreateNewPage(ToCp932(QStringLiteral("消す")));
    // The second answer sends Return to the box instead of pressing a named button, so it is the
    // box's own default that decides.
    ModalAnswers boxes({Press(YesText()), [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }});
    window.K4Click();
    QCOMPARE(boxes.Count(), 2);
    QCOMPARE(boxes.Text(1), SaveQuestion);
    // One Enter keeps the program and what it holds.
    QVERIFY(!window.ForceQuitRequested());
    // A forced end takes effect in the event loop, as the test above shows. Without this wait the
    // window would still be visible even if it were about to go.
    QTest::qWait(50);
    QVERIFY(window.isVisible());
    // The failed save does not undo the deletion: memory keeps the new state, which a later save
    // can still write.
    QCOMPARE(window.FolderCount, 1);
}

void CloseTest::settingsWriteFails_oldFileByteIdentical_closingGoesOn() {
    test::GuiFixture fixture;
    const std::string old = "[MILDAS]\r\nWindowWidth=700\r\nViewMode=0\r\n; mine\r\n";
    fixture.WriteSettings(old);
    TStartUp window;
    window.show();
    window.KI1Click(); // would change ViewMode

    // Files may not grow past 200 bytes, as under a full quota: the settings
    // (some 700 bytes) fail to write, the 25-byte catalogue does not.
    void (*const oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges. As SIGXFSZ is ignored, a write past the limit fails with EFBIG instead
    // of ending the process.
    small.rlim_cur = 200;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The expected name is that of a temporary file: the write fails there, before the real
    // settings file is touched. The reason is taken from strerror, so the pattern follows the
    // system's own wording.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^cannot write .*MILDAS\\.INI\\.tmp-.*: ") +
                                         QString::fromUtf8(std::strerror(EFBIG))));
    NextModal box(Press(YesText()));
    // The result is kept and checked only after limit and handler are restored. A failing QVERIFY
    // returns at once and would leave the 200-byte limit in force for the tests that follow.
    const bool closed = window.close();
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(closed);
    QVERIFY(box.Seen());
    QCOMPARE(test::ReadBytes(fixture.SettingsPath()), old);
    // The catalogue is still saved.
    QVERIFY(std::filesystem::exists(fixture.DataPath()));
}

void CloseTest::catalogueAndSettingsAreFifos_startWithoutBlocking_neitherIsReplaced() {
    test::GuiFixture fixture;
    std::filesystem::create_directories(fixture.Path("config/mildas"));
    const std::string fifo = fixture.Path("catalogue.fifo");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    // First the catalogue path is a FIFO, then the settings file is one.
    fixture.WriteSettings("[MILDAS]\r\nDataFile=" + fifo + "\r\n");
    {
        TStartUp window; // a blocking open of the FIFO would hang here
        window.show();
        // A catalogue that cannot be read still leaves the window with one folder to work in.
        QCOMPARE(window.FolderCount, 1);
        // Each save fails with the usual question; いいえ keeps the program running.
        ModalAnswers boxes({Press(YesText()), Press(NoText())});
        QVERIFY(!window.close());
        QCOMPARE(boxes.Text(1), SaveQuestion);
        QVERIFY(window.isVisible());
        // A save that renames a new file over the path would turn the FIFO into a plain file; this
        // check and the one on the settings below rule that out.
        QVERIFY(std::filesystem::is_fifo(fifo));
        ModalAnswers again({Press(YesText()), Press(YesText())});
        QVERIFY(window.close());
    }

    // mkfifo fails on a name that exists, so the settings file must go first. Its DataFile line
    // goes with it, which sends the catalogue back to the default path.
    std::filesystem::remove(fixture.SettingsPath());
    QCOMPARE(::mkfifo(fixture.SettingsPath().c_str(), 0600), 0);
    TStartUp window;
    window.show();
    // One answer is enough: the catalogue can be saved this time, and settings that cannot be
    // written do not keep the window from closing.
    ModalAnswers boxes({Press(YesText())});
    QVERIFY(window.close());
    QVERIFY(std::filesystem::is_fifo(fixture.SettingsPath()));
    QVERIFY(std::filesystem::exists(fixture.DataPath())); // the catalogue went to its default
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output must be included after it;
// without that the test would not link.
QTEST_MAIN(CloseTest)
#include "tst_close.moc"
