// Start-up of the main window: controls, the defaults of a first start and
// the reading of odd settings values.

#include "support/GuiFixture.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mildas;
using namespace mildas::ui;

namespace {

using mildas::test::Cp;

} // namespace

// Checks what the main window looks like right after construction, for a first start and for
// prepared files. Tests that need a window build a GuiFixture first, write settings or a catalogue
// through it, and then construct TStartUp, because the window reads both files in its constructor.
// A file written later would go unseen. The fixture is declared before the window and so outlives
// it. Slots ending in _data supply the rows for the slot of the same name, which Qt Test runs once
// for each row.
class StartUpTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void placement_centresWithHalvesToEven_data();
    void placement_centresWithHalvesToEven();
    void menuItems_haveNamesCaptionsShortcutsAndStates_data();
    void menuItems_haveNamesCaptionsShortcutsAndStates();
    void toolbar_buttonsHaveCaptionsHintsAndStates();
    void firstStart_noSettings_usesDefaults();
    void oddValues_fallBackOrReadAsTheProfileRulesSay();
    void savedWindowLargerThanScreen_clampedToItAtOrigin();
    void catalogue_loadsIntoListsAndSelectsSavedTab();
};

// The expected point is half the difference between the sizes: 1024 - 640 = 384 gives 192, and 768
// - 480 = 288 gives 144. The next rows have odd differences, where the half must go to the even
// neighbour.
void StartUpTest::placement_centresWithHalvesToEven_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("1024x768") << QSize(1024, 768) << QSize(640, 480) << QPoint(192, 144);
    QTest::newRow("191.5 gives 192") << QSize(1023, 768) << QSize(640, 480) << QPoint(192, 144);
    // Covers both directions at once: 1021 - 640 = 381 gives 190.5, which goes down to 190, while
    // 767 - 480 = 287 gives 143.5, which goes up to 144. Rounding halves upwards would give 191
    // and fail.
    QTest::newRow("190.5 gives 190") << QSize(1021, 767) << QSize(640, 480) << QPoint(190, 144);
    // The halves would be -50 and -50. Negative offsets become 0, so the top left corner stays on
    // the screen.
    QTest::newRow("larger than screen") << QSize(800, 600) << QSize(900, 700) << QPoint(0, 0);
}

void StartUpTest::placement_centresWithHalvesToEven() {
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, expected);
    QCOMPARE(CentredPosition(screen, window), expected);
}

// States of a window with one empty folder and nothing selected: commands that act on a document
// are disabled, the others enabled. The row name doubles as the object name of the action, so it
// has to match exactly.
void StartUpTest::menuItems_haveNamesCaptionsShortcutsAndStates_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("enabled");
    auto row = [](const char* name, const char* caption, const char* shortcut, bool enabled) {
        QTest::newRow(name) << QString::fromUtf8(caption) << QString::fromUtf8(shortcut) << enabled;
    };
    row("KNewDoc", "文書の登録(&R)", "Ctrl+N", true);
    row("KOpenDoc", "文書を開く(&O)", "Ctrl+O", false);
    row("KOpenWith", "アプリケーションを選択して開く(&H)...", "", false);
    row("KEditDoc", "文書情報の修正(&E)", "Ctrl+E", false);
    row("K2", "文書の削除(&D)", "", false);
    row("KUndo", "元に戻す(&U)", "Ctrl+Z", false);
    row("K11", "Tool1", "Ctrl+1", true);
    row("K51", "Tool5", "Ctrl+5", true);
    row("KA2", "フォルダの追加(&A)", "", true);
    row("FEditFolder", "フォルダ名の変更(&C)", "", true);
    // Disabled because a single folder exists. The catalogue test below finds the same action
    // enabled with three folders.
    row("K4", "フォルダの削除", "", false);
    row("K1", "文書情報の全削除", "", true);
    row("KRelink", "リンク先を探す(&L)...", "", false);
    row("KLinkCheck", "リンク切れの確認(&B)...", "", true);
    row("KShowInFolder", "ファイルの場所を開く(&I)", "", false);
    row("KCopyPath", "パスをコピー(&Y)", "", false);
    row("KPrint", "印刷(&P)", "Ctrl+P", false);
    row("KQuit", "終了(&X)", "Ctrl+Q", true);
    row("KF2", "検索(F)", "Ctrl+F", true);
    row("KN1", "次を検索(&N)", "F3", false);
    row("KFont", "フォント(&F)", "", true);
    row("KL1", "一覧(&L)", "", true);
    row("KI1", "アイコン(&I)", "", true);
    row("K12", "マーカー1", "", true);
    row("K52", "マーカー5", "", true);
    row("KR1", "ツール登録(&T)", "", true);
    row("KPathMap", "パスの置き換え(&P)...", "", true);
    row("KIndex", "目次(&O)", "F1", true);
    row("KAbout", "バージョン情報(&A)...", "", true);
    // From here many captions repeat earlier rows under other object names, without the shortcut.
    // Qt treats a key held by two actions of one window as ambiguous and triggers neither, so one
    // of each pair must go without.
    row("K3", "文書の登録(&R)", "", true);
    row("KO1", "文書を開く(&O)", "", false);
    row("KOpenWith1", "アプリケーションを選択して開く(&H)...", "", false);
    row("KE2", "文書情報の修正(&E)", "", false);
    row("KD1", "文書の削除(&D)", "", false);
    row("KU1", "元に戻す(&U)", "", false);
    row("KL2", "リンク先を探す(&L)...", "", false);
    row("KShowInFolder1", "ファイルの場所を開く(&I)", "", false);
    row("KCopyPath1", "パスをコピー(&Y)", "", false);
    row("KMarker0", "未設定", "", true);
    row("KMarker3", "マーカー3", "", true);
    row("KFindBody1", "文書内検索(&S)", "", false);
    row("K13", "Tool1", "", true);
    row("K53", "Tool5", "", true);
    row("KF1", "検索(&F)", "", true);
    row("KA1", "次を検索", "", false);
}

// Each row gets its own fixture and window, so no state carries over from one action to the next.
void StartUpTest::menuItems_haveNamesCaptionsShortcutsAndStates() {
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    QFETCH(bool, enabled);
    test::GuiFixture fixture;
    TStartUp window;
    // The tag of the current row is the object name to look for. findChild searches the whole tree
    // below the window.
    const auto* item = window.findChild<QAction*>(QString::fromLatin1(QTest::currentDataTag()));
    // QVERIFY leaves the test function on failure, so the lines below do not run on a null
    // pointer.
    QVERIFY(item != nullptr);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->shortcut().toString(), shortcut);
    QCOMPARE(item->isEnabled(), enabled);
}

void StartUpTest::toolbar_buttonsHaveCaptionsHintsAndStates() {
    test::GuiFixture fixture;
    TStartUp window;
    struct Button {
        const char* name;
        // Offset within the button's parent, not a screen position. Buttons are 40 wide and
        // neighbours in a group are 39 apart (7, 46, 85), so they share one pixel column; between
        // groups the step is larger, as from 85 to 130.
        int left;
        const char* caption;
        const char* hint;
        bool enabled;
    };
    const Button buttons[] = {
        {"SpeedButton1", 7, "Regist", "文書の登録", true},
        {"SpeedButton3", 46, "Edit", "文書情報の修正", false},
        {"SpeedButton2", 85, "Open", "文書を開く", false},
        {"SpeedButton4", 130, "Delete", "文書の削除", false},
        {"SpeedButton7", 175, "Find", "検索", true},
        {"FindNextBtn", 214, "Next", "次を検索", false},
        {"SpeedButton9", 260, "Font", "フォントの変更", true},
        {"SpeedButton6", 299, "ListView", "一覧表示", true},
        {"SpeedButton5", 338, "IconView", "アイコン表示", true},
        {"SpeedButton10", 384, "Help", "ヘルプの目次", true},
    };
    for (const Button& b : buttons) {
        const auto* button = window.Panel1->findChild<QToolButton*>(QString::fromLatin1(b.name));
        // The loop runs without row tags, so the button's name is given as the failure message.
        QVERIFY2(button != nullptr, b.name);
        QCOMPARE(button->geometry(), QRect(b.left, 2, 40, 40));
        QCOMPARE(button->text(), QString::fromUtf8(b.caption));
        QCOMPARE(button->toolTip(), QString::fromUtf8(b.hint));
        QCOMPARE(button->isEnabled(), b.enabled);
    }
    QCOMPARE(window.Label1->text(), QStringLiteral("文書数:0"));
    QCOMPARE(window.windowTitle(), QStringLiteral("ミルダス95"));
}

void StartUpTest::firstStart_noSettings_usesDefaults() {
    test::GuiFixture fixture;
    // The position expected below depends on this screen size: (1024 - 640) / 2 = 192 and (768 -
    // 480) / 2 = 144. On another screen the test stops here with a clear reason.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    TStartUp window;
    window.show();
    // Position and layout are read after the platform has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.size(), QSize(640, 480));
    QCOMPARE(window.pos(), QPoint(192, 144));
    // The view mode shows in two places, the menu items and the toolbar buttons, and both must
    // agree on icon view.
    QVERIFY(window.KI1->isChecked());
    QVERIFY(!window.KL1->isChecked());
    QVERIFY(window.SpeedButton5->isChecked());
    QVERIFY(!window.SpeedButton6->isChecked());
    QCOMPARE(window.FolderLists[0]->font().family(), QStringLiteral("System"));
    QCOMPARE(window.FolderLists[0]->font().pointSize(), 11);
    const auto markers = window.MarkerItems();
    // Captions count from 1 and the array from 0: markers[0] is "マーカー1".
    for (int k = 0; k < 5; ++k) {
        QCOMPARE(markers[static_cast<std::size_t>(k)]->text(),
                 QStringLiteral("マーカー") + QString::number(k + 1));
    }
    QCOMPARE(window.MarkerColors,
             (std::array<int, 5>{0xFF0000, 0x0000FF, 0x008000, 0x00FFFF, 0xFFFF00}));
    const auto tools = window.ToolItems();
    const auto popupTools = window.PopupToolItems();
    for (int n = 0; n < 5; ++n) {
        const auto i = static_cast<std::size_t>(n);
        QCOMPARE(tools[i]->text(), QStringLiteral("Tool") + QString::number(n + 1));
        // The popup menu has its own actions for the same five tools, and their captions must not
        // drift apart from the main menu.
        QCOMPARE(popupTools[i]->text(), tools[i]->text());
        QVERIFY(window.ToolPaths[i].isEmpty());
    }
    QCOMPARE(window.DefaultEditor, QStringLiteral("notepad.exe"));
    QCOMPARE(window.DataFile, fixture.QPath("data/mildas/MILDAS.DAT"));
    QCOMPARE(window.CurrentDir, fixture.QPath("home"));
    // The three columns take 290 + 124 + 124 = 538 of the 594 pixels the header is wide.
    QCOMPARE(window.HeaderWidths(window.FolderHeaders[0])[0], 290);
    QCOMPARE(window.HeaderWidths(window.FolderHeaders[0])[1], 124);
    QCOMPARE(window.HeaderWidths(window.FolderHeaders[0])[2], 124);

    // One empty folder, its list current; nothing was written by starting.
    QCOMPARE(window.FolderCount, 1);
    QCOMPARE(window.TabbedNotebook1->count(), 1);
    QCOMPARE(window.TabbedNotebook1->tabText(0), QStringLiteral("フォルダ1"));
    QCOMPARE(window.CurrentList, window.FolderLists[0]);
    QCOMPARE(window.CurrentList->objectName(), QStringLiteral("ListBox1"));
    QVERIFY(!std::filesystem::exists(fixture.SettingsPath()));
    QVERIFY(!std::filesystem::exists(fixture.DataPath()));

    // The window's layout follows its size.
    QCOMPARE(window.TabbedNotebook1->size(), QSize(640 - 18, 480 - 110));
    // The list is 594 by 293 inside a notebook of 622 by 370. The header has the width of the
    // list, so its columns stand above the right places.
    QCOMPARE(window.FolderLists[0]->size(), QSize(640 - 46, 480 - 187));
    QCOMPARE(window.FolderHeaders[0]->width(), 640 - 46);
}

void StartUpTest::oddValues_fallBackOrReadAsTheProfileRulesSay() {
    test::GuiFixture fixture;
    // Longer than the 1023 bytes a value may have, so that the cut can be seen at the end of the
    // test.
    const std::string longName(1100, 'x');
    // The file is written as raw bytes: Cp turns the Japanese values into CP932, and the lines end
    // in CRLF. The leading semicolon line must be skipped without disturbing the section after it.
    fixture.WriteSettings("; written by hand\r\n"
                          "[MILDAS]\r\n"
                          "WindowWidth=abc\r\n"
                          "WindowHeight=0x1F4\r\n"
                          "WindowLeft=-50\r\n"
                          "WindowTop=$10\r\n"
                          "ViewMode=0x0\r\n"
                          "Marker1Color=$FF\r\n"
                          "Marker2Color=0x\r\n"
                          "Marker3Color=12ab\r\n"
                          "Marker1=" +
                          Cp("重要") +
                          "\r\n"
                          "FontSize1=\r\n"
                          "CurrentPage=7\r\n"
                          "ToolCaption2=" +
                          Cp("エディタ") +
                          "\r\n"
                          "CurrentDir=" +
                          longName + "\r\n");
    TStartUp window;

    QCOMPARE(window.width(), 640);         // not a number
    // 1 * 256 + 15 * 16 + 4 = 500.
    QCOMPARE(window.height(), 500);        // 0x1F4
    // WindowTop=$10 is hexadecimal as well, hence 16 and not 10.
    QCOMPARE(window.pos(), QPoint(0, 16)); // -50: moved onto the screen
    QVERIFY(window.KL1->isChecked());      // 0x0 is 0: list view
    QVERIFY(window.SpeedButton6->isChecked());
    QVERIFY(!window.KI1->isChecked());
    QCOMPARE(window.MarkerColors[0], 255);
    QCOMPARE(window.MarkerColors[1], 0x0000FF); // "0x" alone is no number
    // "12ab" is rejected as a whole; the leading 12 is not used.
    QCOMPARE(window.MarkerColors[2], 0x008000);
    QCOMPARE(window.K12->text(), QStringLiteral("重要"));
    // A key with an empty value counts as no number, which leaves the default size.
    QCOMPARE(window.FolderLists[0]->font().pointSize(), 11);
    QCOMPARE(window.TabbedNotebook1->currentIndex(), 0); // no seventh folder
    // ToolCaption2 sets both actions of the second tool.
    QCOMPARE(window.K21->text(), QStringLiteral("エディタ"));
    QCOMPARE(window.K23->text(), QStringLiteral("エディタ"));
    // "x" is one byte in CP932, so the 1100 characters are cut to 1023 and characters and bytes
    // agree.
    QCOMPARE(window.CurrentDir.size(), 1023); // a value is read as at most 1023 bytes
}

// No position is saved here, so the size has to be reduced first: 1200 by 900 becomes 1024 by 768,
// which leaves nothing to centre.
void StartUpTest::savedWindowLargerThanScreen_clampedToItAtOrigin() {
    test::GuiFixture fixture;
    fixture.WriteSettings("[MILDAS]\r\nWindowWidth=1200\r\nWindowHeight=900\r\n");
    TStartUp window;
    QCOMPARE(window.size(), QSize(1024, 768));
    QCOMPARE(window.pos(), QPoint(0, 0));
}

void StartUpTest::catalogue_loadsIntoListsAndSelectsSavedTab() {
    test::GuiFixture fixture;
    Catalogue catalogue;
    // A new Catalogue already has one folder. It is renamed rather than added, which keeps the
    // total at three.
    catalogue.Folders[0].Name = Cp("仕事");
    catalogue.Folders.emplace_back(Cp("仕事")); // duplicates stay as stored
    catalogue.Folders.emplace_back(Cp("趣味"));
    // InsertTop puts a document in front of those already there, so inserting b and then a gives
    // the order a, b.
    catalogue.Folders[1].InsertTop(test::MakeDoc("b", "/tmp/b.txt"));
    catalogue.Folders[1].InsertTop(test::MakeDoc("a", "/tmp/a.txt"));
    catalogue.Folders[2].InsertTop(test::MakeDoc("c", "/tmp/c.txt"));
    fixture.WriteCatalogue(catalogue);
    // CurrentPage counts from 0. Page 1 is the second folder, which has the same name as the
    // first, so only the position can tell them apart.
    fixture.WriteSettings("[MILDAS]\r\nCurrentPage=1\r\n");

    TStartUp window;
    QCOMPARE(window.FolderCount, 3);
    QCOMPARE(window.TabbedNotebook1->tabText(0), QStringLiteral("仕事"));
    QCOMPARE(window.TabbedNotebook1->tabText(1), QStringLiteral("仕事"));
    QCOMPARE(window.TabbedNotebook1->tabText(2), QStringLiteral("趣味"));
    QCOMPARE(window.TabbedNotebook1->currentIndex(), 1);
    QCOMPARE(window.CurrentList, window.FolderLists[1]);
    // Counts the documents of the current folder, not the three of the whole catalogue.
    QCOMPARE(window.Label1->text(), QStringLiteral("文書数:2"));
    const auto* model = window.CurrentModel();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->Doc(0)->DocName.str(), std::string("a"));
    QCOMPARE(window.FolderModels[2]->rowCount(), 1);
    // The view's model must lead back to the model of its own folder, not to that of a neighbour.
    QCOMPARE(TStartUp::ViewModel(window.FolderLists[2])->Folder(), window.FolderModels[2]);
    // The folder commands follow the folder count.
    QVERIFY(window.K4->isEnabled());
    QVERIFY(window.KA2->isEnabled());

    // Selecting an entry enables the document commands; a tab change to
    // another folder's unselected list disables them again.
    window.CurrentList->setCurrentIndex(window.ViewIndex(window.CurrentList, 1));
    // One check each for the menu, the toolbar and the second set of menu actions, as they have to
    // change together.
    QVERIFY(window.KOpenDoc->isEnabled());
    QVERIFY(window.SpeedButton4->isEnabled());
    QVERIFY(window.KD1->isEnabled());
    window.TabbedNotebook1->setCurrentIndex(2);
    QVERIFY(!window.KOpenDoc->isEnabled());
    QVERIFY(!window.SpeedButton3->isEnabled());
    QCOMPARE(window.Label1->text(), QStringLiteral("文書数:1"));
}

QTEST_MAIN(StartUpTest)
#include "tst_startup.moc"
