/*
 * Builds the main window and connects its menus, toolbar, folder tabs and lists to their handlers.
 * The constructor creates the widgets, then loads settings and catalogue through FormCreate, then
 * makes the dialogs and starts the background work. A user action arrives as a Qt signal or event
 * and ends in a handler that works on CurrentList and its model; UpdateCommandStates then brings
 * menus and buttons in line with the selection. File checks run apart from this and report back
 * through FilesChecked. Closing takes the opposite way: it collects the settings, writes them and
 * saves the catalogue.
 */
#include "ui/window/Start.h"

#include "platform/bounded.h"
#include "platform/desktop/icons.h"
#include "platform/folder_watch.h"
#include "platform/profile.h"
#include "ui/dialogs/About.h"
#include "ui/dialogs/Find.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/Marker.h"
#include "ui/dialogs/Newdoc.h"
#include "ui/dialogs/Nwfolder.h"
#include "ui/dialogs/PathMapDlg.h"
#include "ui/dialogs/Regtool.h"
#include "ui/support/AppPaths.h"
#include "ui/support/Causes.h"
#include "ui/support/Cp932Validator.h"
#include "ui/support/Logging.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/support/WaitCursor.h"
#include "ui/window/DocListDelegate.h"
#include "ui/window/DocListView.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/FolderModel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

// The resources live in this static library; the program and the tests
// reach them through this registration.
static void InitMildasResources() {
    // The function around this stands outside the namespaces because Q_INIT_RESOURCE declares the
    // registration function in the scope where it is used; inside mildas::ui it would refer to a
    // symbol that the resource compiler does not make.
    Q_INIT_RESOURCE(mildas);
}

namespace mildas::ui {

namespace {

// Adds one command to a menu, which owns it. The name becomes the object name, so it has to be
// Latin-1, and an empty key sequence leaves the action without a shortcut.
QAction* Item(QMenu* menu, const char* name, const QString& caption,
              const QKeySequence& shortcut = {}) {
    auto* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
    }
    return action;
}

// Separators keep their names as object names; nothing refers to them.
void Separator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

// Like Item, but for a nested menu; the result is passed to Item again to fill it. The parent menu
// owns it.
QMenu* Submenu(QMenu* parent, const char* name, const QString& caption) {
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

} // namespace

// Top left corner that centres a window on a screen, with each axis worked out alone. A window of
// 800 on a screen of 1024 leaves 224 and starts at 112. Odd rests round to even: 5 gives 2.5 and
// so 2, while 7 gives 3.5 and so 4. A window larger than the screen starts at 0, so its title bar
// stays reachable.
QPoint CentredPosition(QSize screen, QSize window) {
    // Halves go to the even neighbour (the default rounding mode).
    auto centre = [](int room) {
        const double half = std::nearbyint(room / 2.0);
        return half < 0 ? 0 : static_cast<int>(half);
    };
    return {centre(screen.width() - window.width()), centre(screen.height() - window.height())};
}

// Moves a window rectangle, and shrinks it if needed, until it lies within the available area. An
// empty area sets no usable bounds, so the rectangle comes back unchanged.
QRect ClampToScreen(const QRect& window, const QRect& available) {
    if (available.isEmpty()) {
        return window;
    }
    // The size is cut down before the position is clamped: std::clamp needs its lower bound not
    // above its upper one, and that holds only once the window is no larger than the area.
    QRect r(window.topLeft(), window.size().boundedTo(available.size()));
    // QRect::right() is the last column inside, hence the + 1. With an area from 0 to 1919 and a
    // window 800 wide at 1500, the upper bound is 1919 + 1 - 800 = 1120, and the window moves
    // there.
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() + 1 - r.height()));
    return r;
}

// Sets up the whole window in an order that later steps depend on: resources before the icons that
// are read from them, widgets before the settings that are shown in them.
TStartUp::TStartUp(QWidget* parent) : QMainWindow(parent) {
    InitMildasResources();
    // The queries of files made on this thread never wait on a folder that
    // does not answer.
    files::MarkInteractiveThread();
    setObjectName(QStringLiteral("StartUp"));
    setWindowTitle(QStringLiteral("ミルダス95"));
    // The program's own icon stands in wherever a document or program has none.
    desktop::SetFallbackIcon(QIcon(QStringLiteral(":/pictures/mildas.png")));
    setWindowIcon(desktop::FallbackIcon());
    // MakeList hands the models raw pointers to elements of this table. With the room reserved up
    // front, adding folders up to MaxFolders does not move the elements and leave those pointers
    // dangling.
    CatalogueData.Folders.reserve(MaxFolders);

    BuildMenus();
    BuildPopupMenu();
    // The toolbar step also creates the central widget, which BuildNotebook uses as the parent of
    // the tabs, so these two cannot change places.
    BuildToolbar();
    BuildNotebook();
    BuildBackground();
    BuildResultsPane();
    // ApplySettings sets check marks, captions, fonts and header widths on widgets made by the
    // steps above, so it can run no earlier. The dialogs do not exist yet while the settings and
    // the catalogue are loaded.
    FormCreate();
    CreateDialogs();
    StartBackground();
}

// The queue is let go first, while the window's members and child widgets still exist. Left to the
// member destruction it would go only after this body has run.
TStartUp::~TStartUp() {
    textQueue_.reset();
    FormDestroy();
}

// Creates the menu bar with its commands and connects them at the end, once the actions exist.
// Captions and start states set here are provisional where the settings or UpdateCommandStates
// replace them later.
void TStartUp::BuildMenus() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);

    FileMenu = MainMenu1->addMenu(QStringLiteral("ファイル(&F)"));
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    KNewDoc = Item(FileMenu, "KNewDoc", QStringLiteral("文書の登録(&R)"),
                   QKeySequence(Qt::CTRL | Qt::Key_N));
    KOpenDoc = Item(FileMenu, "KOpenDoc", QStringLiteral("文書を開く(&O)"),
                    QKeySequence(Qt::CTRL | Qt::Key_O));
    KOpenWith =
        Item(FileMenu, "KOpenWith", QStringLiteral("アプリケーションを選択して開く(&H)..."));
    KEditDoc = Item(FileMenu, "KEditDoc", QStringLiteral("文書情報の修正(&E)"),
                    QKeySequence(Qt::CTRL | Qt::Key_E));
    K2 = Item(FileMenu, "K2", QStringLiteral("文書の削除(&D)"));
    KUndo =
        Item(FileMenu, "KUndo", QStringLiteral("元に戻す(&U)"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    Separator(FileMenu, "N4");
    K5 = Submenu(FileMenu, "K5", QStringLiteral("新規作成(&N)"));
    // The tool and marker items are captioned by the settings (ApplySettings).
    K11 = Item(K5, "K11", QString(), QKeySequence(Qt::CTRL | Qt::Key_1));
    K21 = Item(K5, "K21", QString(), QKeySequence(Qt::CTRL | Qt::Key_2));
    K31 = Item(K5, "K31", QString(), QKeySequence(Qt::CTRL | Qt::Key_3));
    K41 = Item(K5, "K41", QString(), QKeySequence(Qt::CTRL | Qt::Key_4));
    K51 = Item(K5, "K51", QString(), QKeySequence(Qt::CTRL | Qt::Key_5));
    Separator(FileMenu, "N1");
    KA2 = Item(FileMenu, "KA2", QStringLiteral("フォルダの追加(&A)"));
    FEditFolder = Item(FileMenu, "FEditFolder", QStringLiteral("フォルダ名の変更(&C)"));
    K4 = Item(FileMenu, "K4", QStringLiteral("フォルダの削除"));
    Separator(FileMenu, "N2");
    K1 = Item(FileMenu, "K1", QStringLiteral("文書情報の全削除"));
    Separator(FileMenu, "N8");
    KRelink = Item(FileMenu, "KRelink", QStringLiteral("リンク先を探す(&L)..."));
    KLinkCheck = Item(FileMenu, "KLinkCheck", QStringLiteral("リンク切れの確認(&B)..."));
    Separator(FileMenu, "N9");
    KShowInFolder = Item(FileMenu, "KShowInFolder", QStringLiteral("ファイルの場所を開く(&I)"));
    KCopyPath = Item(FileMenu, "KCopyPath", QStringLiteral("パスをコピー(&Y)"));
    Separator(FileMenu, "N7");
    KPrint =
        Item(FileMenu, "KPrint", QStringLiteral("印刷(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P));
    Separator(FileMenu, "N3");
    KQuit = Item(FileMenu, "KQuit", QStringLiteral("終了(&X)"), QKeySequence(Qt::CTRL | Qt::Key_Q));

    SearchMenu = MainMenu1->addMenu(QStringLiteral("検索(&S)"));
    SearchMenu->setObjectName(QStringLiteral("SearchMenu"));
    KF2 = Item(SearchMenu, "KF2", QStringLiteral("検索(F)"), QKeySequence(Qt::CTRL | Qt::Key_F));
    KN1 = Item(SearchMenu, "KN1", QStringLiteral("次を検索(&N)"), QKeySequence(Qt::Key_F3));
    KFilter = Item(SearchMenu, "KFilter", QStringLiteral("絞り込み(&L)"),
                   QKeySequence(Qt::CTRL | Qt::Key_L));
    KResults = Item(SearchMenu, "KResults", QStringLiteral("検索結果(&R)"));
    KResults->setCheckable(true);

    OptionMenu = MainMenu1->addMenu(QStringLiteral("オプション(&O)"));
    OptionMenu->setObjectName(QStringLiteral("OptionMenu"));
    KFont = Item(OptionMenu, "KFont", QStringLiteral("フォント(&F)"));
    KV1 = Submenu(OptionMenu, "KV1", QStringLiteral("表示形式(&V)"));
    KL1 = Item(KV1, "KL1", QStringLiteral("一覧(&L)"));
    KI1 = Item(KV1, "KI1", QStringLiteral("アイコン(&I)"));
    KL1->setCheckable(true);
    KI1->setCheckable(true);
    // These two items are in no exclusive action group, unlike the toolbar's view buttons, so Qt
    // does not uncheck one when the other is clicked. Whoever changes one has to set the other
    // too; CollectSettings reads the view mode from KL1 alone.
    KI1->setChecked(true);
    K7 = Submenu(OptionMenu, "K7", QStringLiteral("マーカー設定(&N)"));
    K12 = Item(K7, "K12", QString());
    K22 = Item(K7, "K22", QString());
    K32 = Item(K7, "K32", QString());
    K42 = Item(K7, "K42", QString());
    K52 = Item(K7, "K52", QString());
    KR1 = Item(OptionMenu, "KR1", QStringLiteral("ツール登録(&T)"));
    KPathMap = Item(OptionMenu, "KPathMap", QStringLiteral("パスの置き換え(&P)..."));
    KNewFindBody =
        Item(OptionMenu, "KNewFindBody", QStringLiteral("新しい文書は本文も検索する(&B)"));
    KNewFindBody->setCheckable(true);

    HelpMenu = MainMenu1->addMenu(QStringLiteral("ヘルプ(&H)"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    KIndex = Item(HelpMenu, "KIndex", QStringLiteral("目次(&O)"), QKeySequence(Qt::Key_F1));
    Separator(HelpMenu, "N5");
    KAbout = Item(HelpMenu, "KAbout", QStringLiteral("バージョン情報(&A)..."));

    // Start states before anything is loaded. The undo item follows CanUndo from the first
    // UpdateCommandStates on.
    KN1->setEnabled(false);
    K4->setEnabled(false);
    KUndo->setEnabled(false);

    // The lambda drops the checked flag that triggered carries, since these handlers take no
    // argument. With the window as context object the connection ends when the window goes.
    auto on = [this](QAction* action, void (TStartUp::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(KNewDoc, &TStartUp::KNewDocClick);
    on(KOpenDoc, &TStartUp::KOpenDocClick);
    on(KOpenWith, &TStartUp::KOpenWithClick);
    on(KEditDoc, &TStartUp::KEditDocClick);
    on(K2, &TStartUp::K2Click);
    on(KUndo, &TStartUp::KUndoClick);
    on(K11, &TStartUp::K11Click);
    on(K21, &TStartUp::K21Click);
    on(K31, &TStartUp::K31Click);
    on(K41, &TStartUp::K41Click);
    on(K51, &TStartUp::K51Click);
    on(KA2, &TStartUp::KA2Click);
    on(FEditFolder, &TStartUp::FEditFolderClick);
    on(K4, &TStartUp::K4Click);
    on(K1, &TStartUp::K1Click);
    on(KRelink, &TStartUp::KRelinkClick);
    on(KLinkCheck, &TStartUp::KLinkCheckClick);
    on(KShowInFolder, &TStartUp::KShowInFolderClick);
    on(KCopyPath, &TStartUp::KCopyPathClick);
    on(KPrint, &TStartUp::KPrintClick);
    on(KQuit, &TStartUp::KQuitClick);
    on(KF2, &TStartUp::KF2Click);
    on(KN1, &TStartUp::KN1Click);
    on(KFilter, &TStartUp::KFilterClick);
    on(KResults, &TStartUp::KResultsClick);
    on(KFont, &TStartUp::KFontClick);
    on(KL1, &TStartUp::KL1Click);
    on(KI1, &TStartUp::KI1Click);
    on(K12, &TStartUp::K12Click);
    on(K22, &TStartUp::K22Click);
    on(K32, &TStartUp::K32Click);
    on(K42, &TStartUp::K42Click);
    on(K52, &TStartUp::K52Click);
    on(KR1, &TStartUp::KR1Click);
    on(KPathMap, &TStartUp::KPathMapClick);
    on(KIndex, &TStartUp::KIndexClick);
    on(KAbout, &TStartUp::KAboutClick);
}

// Builds the one context menu that the folder lists share; MakeList opens it at the mouse. Many of
// its items run the very handlers of the main menu, so a command behaves the same from both
// places.
void TStartUp::BuildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    K3 = Item(PopupMenu1, "K3", QStringLiteral("文書の登録(&R)"));
    KO1 = Item(PopupMenu1, "KO1", QStringLiteral("文書を開く(&O)"));
    KOpenWith1 =
        Item(PopupMenu1, "KOpenWith1", QStringLiteral("アプリケーションを選択して開く(&H)..."));
    KE2 = Item(PopupMenu1, "KE2", QStringLiteral("文書情報の修正(&E)"));
    KD1 = Item(PopupMenu1, "KD1", QStringLiteral("文書の削除(&D)"));
    KU1 = Item(PopupMenu1, "KU1", QStringLiteral("元に戻す(&U)"));
    KL2 = Item(PopupMenu1, "KL2", QStringLiteral("リンク先を探す(&L)..."));
    Separator(PopupMenu1, "N10");
    KShowInFolder1 = Item(PopupMenu1, "KShowInFolder1", QStringLiteral("ファイルの場所を開く(&I)"));
    KCopyPath1 = Item(PopupMenu1, "KCopyPath1", QStringLiteral("パスをコピー(&Y)"));
    Separator(PopupMenu1, "N11");
    KMarkerSet = Submenu(PopupMenu1, "KMarkerSet", QStringLiteral("マーカー(&M)"));
    // Captioned by the marker names (ShowMarkerNames); checked for the
    // marker every selected entry has.
    KMarker0 = Item(KMarkerSet, "KMarker0", QStringLiteral("未設定"));
    KMarker1 = Item(KMarkerSet, "KMarker1", QString());
    KMarker2 = Item(KMarkerSet, "KMarker2", QString());
    KMarker3 = Item(KMarkerSet, "KMarker3", QString());
    KMarker4 = Item(KMarkerSet, "KMarker4", QString());
    KMarker5 = Item(KMarkerSet, "KMarker5", QString());
    // PopupMarkerItems returns the six member pointers as they are now, so this loop has to come
    // after the last of them is created.
    for (QAction* item : PopupMarkerItems()) {
        item->setCheckable(true);
    }
    KFindBody1 = Item(PopupMenu1, "KFindBody1", QStringLiteral("文書内検索(&S)"));
    KFindBody1->setCheckable(true);
    Separator(PopupMenu1, "N6");
    KN2 = Submenu(PopupMenu1, "KN2", QStringLiteral("新規作成(&N)"));
    K13 = Item(KN2, "K13", QString());
    K23 = Item(KN2, "K23", QString());
    K33 = Item(KN2, "K33", QString());
    K43 = Item(KN2, "K43", QString());
    K53 = Item(KN2, "K53", QString());
    Separator(PopupMenu1, "dummy");
    KF1 = Item(PopupMenu1, "KF1", QStringLiteral("検索(&F)"));
    KA1 = Item(PopupMenu1, "KA1", QStringLiteral("次を検索"));
    KA1->setEnabled(false);
    KU1->setEnabled(false);

    auto on = [this](QAction* action, void (TStartUp::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(K3, &TStartUp::K3Click);
    on(KO1, &TStartUp::KO1Click);
    on(KOpenWith1, &TStartUp::KOpenWithClick);
    on(KE2, &TStartUp::KE2Click);
    on(KD1, &TStartUp::KD1Click);
    on(KU1, &TStartUp::KUndoClick);
    on(KL2, &TStartUp::KRelinkClick);
    on(KShowInFolder1, &TStartUp::KShowInFolderClick);
    on(KCopyPath1, &TStartUp::KCopyPathClick);
    const auto markers = PopupMarkerItems();
    // The position in the array is the marker number itself: KMarker0 sets 0, the unset state, and
    // KMarker3 sets 3. UpdateCommandStates compares against the same numbers, so the order of
    // PopupMarkerItems must not change.
    for (std::size_t k = 0; k < markers.size(); ++k) {
        connect(markers[k], &QAction::triggered, this,
                [this, k] { SetMarkerOfSelected(static_cast<int>(k)); });
    }
    // Qt toggles a checkable action before it emits triggered, so the flag is the wanted new
    // state: the item is checked when the whole selection has the setting, and a click then passes
    // false.
    connect(KFindBody1, &QAction::triggered, this,
            [this](bool checked) { KFindBody1Click(checked); });
    // The popup's tool items run the same handlers as the file menu's.
    on(K13, &TStartUp::K11Click);
    on(K23, &TStartUp::K21Click);
    on(K33, &TStartUp::K31Click);
    on(K43, &TStartUp::K41Click);
    on(K53, &TStartUp::K51Click);
    on(KF1, &TStartUp::KF1Click);
    on(KA1, &TStartUp::KA1Click);
}

// Creates the central widget and, at its top, the strip of tool buttons with the entry count.
// Nothing here is in a layout; positions are fixed pixels, and FormResize adjusts the strip's
// width.
void TStartUp::BuildToolbar() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(central);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 2, width(), 44);

    QFont small(QStringLiteral("Small Fonts"));
    small.setPixelSize(8);
    // Makes one button of 40 by 40 pixels at the given left edge. Buttons of a group start 39
    // apart (7, 46, 85), so their edges overlap by a pixel; the next group starts 45 or 46 further
    // on (130, 175).
    auto button = [&](const char* name, int left, const QString& caption, const QString& hint,
                      QStyle::StandardPixmap picture) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 2, 40, 40);
        b->setText(caption);
        b->setToolTip(hint);
        b->setFont(small);
        b->setIcon(style()->standardIcon(picture));
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        return b;
    };
    SpeedButton1 = button("SpeedButton1", 7, QStringLiteral("Regist"), QStringLiteral("文書の登録"),
                          QStyle::SP_FileIcon);
    SpeedButton3 = button("SpeedButton3", 46, QStringLiteral("Edit"),
                          QStringLiteral("文書情報の修正"), QStyle::SP_FileDialogDetailedView);
    SpeedButton2 = button("SpeedButton2", 85, QStringLiteral("Open"), QStringLiteral("文書を開く"),
                          QStyle::SP_DialogOpenButton);
    SpeedButton4 = button("SpeedButton4", 130, QStringLiteral("Delete"),
                          QStringLiteral("文書の削除"), QStyle::SP_TrashIcon);
    SpeedButton7 = button("SpeedButton7", 175, QStringLiteral("Find"), QStringLiteral("検索"),
                          QStyle::SP_FileDialogContentsView);
    FindNextBtn = button("FindNextBtn", 214, QStringLiteral("Next"), QStringLiteral("次を検索"),
                         QStyle::SP_ArrowForward);
    SpeedButton9 = button("SpeedButton9", 260, QStringLiteral("Font"),
                          QStringLiteral("フォントの変更"), QStyle::SP_DesktopIcon);
    SpeedButton6 = button("SpeedButton6", 299, QStringLiteral("ListView"),
                          QStringLiteral("一覧表示"), QStyle::SP_FileDialogListView);
    SpeedButton5 = button("SpeedButton5", 338, QStringLiteral("IconView"),
                          QStringLiteral("アイコン表示"), QStyle::SP_FileDialogInfoView);
    SpeedButton10 = button("SpeedButton10", 384, QStringLiteral("Help"),
                           QStringLiteral("ヘルプの目次"), QStyle::SP_DialogHelpButton);
    FindNextBtn->setEnabled(false);

    // The two view buttons latch: exactly one stays pressed.
    SpeedButton6->setCheckable(true);
    SpeedButton5->setCheckable(true);
    auto* views = new QButtonGroup(Panel1);
    views->setExclusive(true);
    views->addButton(SpeedButton6);
    views->addButton(SpeedButton5);
    SpeedButton5->setChecked(true);

    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(440, 12);

    // Connected to clicked, which setChecked does not emit. Code can therefore press a view button
    // to match the current view without running its handler again.
    auto on = [this](QToolButton* b, void (TStartUp::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(SpeedButton1, &TStartUp::SpeedButton1Click);
    on(SpeedButton3, &TStartUp::SpeedButton3Click);
    on(SpeedButton2, &TStartUp::SpeedButton2Click);
    on(SpeedButton4, &TStartUp::SpeedButton4Click);
    on(SpeedButton7, &TStartUp::KF2Click);
    on(FindNextBtn, &TStartUp::FindNextClick);
    on(SpeedButton9, &TStartUp::SpeedButtonClick);
    on(SpeedButton6, &TStartUp::KL1Click);
    on(SpeedButton5, &TStartUp::KI1Click);
    on(SpeedButton10, &TStartUp::SpeedButton10Click);
}

// Creates the tab widget, the filter box and the page of the first folder, which fills slot 0 of
// FolderLists, FolderModels and FolderHeaders. The catalogue must already hold at least one
// folder, as its first element is used without a check.
void TStartUp::BuildNotebook() {
    TabbedNotebook1 = new QTabWidget(centralWidget());
    TabbedNotebook1->setObjectName(QStringLiteral("TabbedNotebook1"));
    TabbedNotebook1->move(4, 47);
    QFont tabs(QStringLiteral("Terminal"));
    tabs.setPixelSize(18);
    TabbedNotebook1->tabBar()->setFont(tabs);
    TabbedNotebook1->tabBar()->setUsesScrollButtons(true);

    // The filter box stands beside the tabs, above every folder's list.
    FilterEdit = new QLineEdit(TabbedNotebook1);
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setPlaceholderText(QStringLiteral("絞り込み (Ctrl+L)"));
    FilterEdit->setToolTip(
        QStringLiteral("文書名・メモ・ファイル名にこの文字を含む文書だけを表示します"));
    FilterEdit->setClearButtonEnabled(true);
    // This limit counts UTF-16 units, not bytes: 255 kanji would take 510 bytes in CP932. That is
    // why a validator for that encoding is set besides it.
    FilterEdit->setMaxLength(255);
    FilterEdit->setValidator(new Cp932Validator(255, FilterEdit));
    FilterEdit->setMinimumWidth(160);
    TabbedNotebook1->setCornerWidget(FilterEdit, Qt::TopRightCorner);
    auto* clearFilter = new QAction(FilterEdit);
    clearFilter->setObjectName(QStringLiteral("FilterClear"));
    clearFilter->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape acts only while the filter box itself has the focus; with a wider context it would
    // take the key from the rest of the window.
    clearFilter->setShortcutContext(Qt::WidgetShortcut);
    FilterEdit->addAction(clearFilter);
    connect(clearFilter, &QAction::triggered, this, [this] {
        ClearFilter();
        if (CurrentList != nullptr) {
            CurrentList->setFocus();
        }
    });
    // textChanged, unlike textEdited, also reports text set by code and the clear button, so the
    // filter follows those changes as well.
    connect(FilterEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { FilterEditChange(text); });

    KPathProposal = new QAction(QStringLiteral("パスの置き換え(&P)..."), this);
    KPathProposal->setObjectName(QStringLiteral("KPathProposal"));
    connect(KPathProposal, &QAction::triggered, this, [this] { KPathProposalClick(); });

    // Made without a parent because addTab takes the page over.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Page1"));
    TabbedNotebook1->addTab(page, FromCp932(CatalogueData.Folders[0].Name));
    FolderLists[0] = MakeList(page, QStringLiteral("ListBox1"), &CatalogueData.Folders[0]);
    FolderModels[0] = ViewModel(FolderLists[0])->Folder();
    FolderHeaders[0] = MakeHeader(page, QStringLiteral("Header1"));
    // Set after MakeList on purpose: that call takes the row height from CurrentList, and for the
    // first list there is none, so it falls back to IconRowHeight.
    CurrentList = FolderLists[0];

    // Connected after the first tab is in place. Adding a tab to an empty QTabWidget emits
    // currentChanged, and the handler would otherwise run before slot 0 is filled.
    connect(TabbedNotebook1, &QTabWidget::currentChanged, this,
            [this](int index) { TabbedNotebook1Change(index); });
    // The window resized, the results pane or the status bar shown, hidden
    // or resized: each changes the client area, and the lists follow it.
    centralWidget()->installEventFilter(this);
}

// Makes the list view of one folder with its chain of models: FolderModel reads the folder,
// FolderFilterModel stands on top of it, and the view shows the filter's rows. Row numbers of the
// view therefore need not be those of the folder. Both models and the delegate are children of the
// list and go with it; the folder is merely pointed to.
QListView* TStartUp::MakeList(QWidget* page, const QString& name, Folder* folder) {
    auto* list = new TDocListView(page);
    list->setObjectName(name);
    auto* model = new FolderModel(folder, list);
    list->setModel(new FolderFilterModel(model, list));
    // Several entries at once: Ctrl and Shift with the mouse or the arrows, Ctrl+A.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Entries drag out to other programs as their files (FolderModel::mimeData).
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setDefaultDropAction(Qt::CopyAction);
    // The window's eventFilter handles Enter and Delete for a list, but recognises it only once it
    // stands in FolderLists below FolderCount; the caller has to store it there.
    list->installEventFilter(this);
    // Lets the view measure one row and take that size for the others, so the delegate must give
    // the rows of a list one common height.
    list->setUniformItemSizes(true);
    // A new list takes the current list's row height.
    list->setItemDelegate(new TDocListDelegate(
        CurrentRowStyle(), CurrentList ? RowHeight(CurrentList) : IconRowHeight, list));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setGeometry(14, 36, 733, 342);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, hence the mapping through the
    // viewport rather than the list. popup returns at once; the chosen action runs its handler
    // later.
    connect(list, &QListView::customContextMenuRequested, this, [this, list](const QPoint& at) {
        PopupMenu1->popup(list->viewport()->mapToGlobal(at));
    });
    // setModel gives the view a new selection model, so this connection has to follow it, and a
    // later setModel on the list would lose it.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListBox1Click(); });
    // A file found missing (or back) changes what the link commands may do.
    connect(model, &FolderModel::FilesChecked, this, [this] {
        // Not UpdateCommands: that would start another check of the files, whose end emits
        // FilesChecked again, and the two would keep each other going.
        UpdateCommandStates();
        UpdatePathNotice();
    });
    connect(list, &TDocListView::NoticeClosed, this, [this] { pathNoticeClosed_ = true; });
    connect(list, &QListView::doubleClicked, this, [this] { ListBox1DblClick(); });
    return list;
}

// Makes the column header above a list. It is a separate widget with a model of its own that has
// four captions and no rows, so its widths reach the list only through the window's code.
QHeaderView* TStartUp::MakeHeader(QWidget* page, const QString& name) {
    auto* header = new QHeaderView(Qt::Horizontal, page);
    header->setObjectName(name);
    auto* sections = new QStandardItemModel(0, 4, header);
    sections->setHorizontalHeaderLabels({QStringLiteral("文書名"), QStringLiteral("参照日時"),
                                         QStringLiteral("更新日時"), QStringLiteral("ファイル名")});
    header->setModel(sections);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true); // the last section fills the rest
    // A click on a section sorts the folder's list by it: ascending,
    // descending, then the stored order again.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicatorClearable(true);
    // Section -1 means no sorting, so the list starts in its stored order. It is set before the
    // connection below, so HeaderSortChanged does not run for it.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this, header](int section, Qt::SortOrder order) {
                HeaderSortChanged(header, section, order);
            });
    // Section captions start at the left, over the column they head.
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setGeometry(8, 7, 731, 26);
    // The flag is up while SetHeaderWidths sets the sections from code; without this test each
    // resizeSection there would be handled as if the user had dragged a section.
    connect(header, &QHeaderView::sectionResized, this, [this, header] {
        if (!inHeaderSync_) {
            Header1Sized(header);
        }
    });
    return header;
}

// Sets the four widths without Header1Sized reacting; negative widths become 0. The flag goes back
// to its former value instead of to false, so a call made inside another synchronisation does not
// end that one early.
void TStartUp::SetHeaderWidths(QHeaderView* header, const std::array<int, 4>& widths) {
    const bool outer = inHeaderSync_;
    inHeaderSync_ = true;
    for (int i = 0; i < 4; ++i) {
        header->resizeSection(i, std::max(0, widths[static_cast<std::size_t>(i)]));
    }
    inHeaderSync_ = outer;
}

// The last width is the one the section currently has after stretching, so it changes with the
// window and not only when a user drags a section.
std::array<int, 4> TStartUp::HeaderWidths(const QHeaderView* header) const {
    std::array<int, 4> widths{};
    for (int i = 0; i < 4; ++i) {
        widths[static_cast<std::size_t>(i)] = header->sectionSize(i);
    }
    return widths;
}

// The dialogs are children of the window and are reused for each showing. The help window is not
// among them; KIndexClick makes it on first use.
void TStartUp::CreateDialogs() {
    // The document information and find dialogs come first, the tool and
    // marker dialogs after these, each created once with its family.
    RegistDocDlg = new TRegistDocDlg(this);
    FindDlg = new TFindDlg(this);
    AboutBox = new TAboutBox(this);
    MakeFolderDlg = new TMakeFolderDlg(this);
    RegistTool = new TRegistTool(this);
    MarkerDlg = new TMarkerDlg(this);
    PathMapDlg = new TPathMapDlg(this);
}

// Loads the stored state in order: the settings come first because they set, among others,
// DataFile and the path rules, which the file check in UpdateCommands needs. Count and command
// states are worked out last, from the loaded entries.
void TStartUp::FormCreate() {
    LoadSettings();
    PushRowStyle();
    LoadFromFile();
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::LoadSettings() {
    settingsPath_ = NativePath(SettingsFilePath());
    files::RemoveStaleTemps(settingsPath_);
    // A profile that fails to load is logged and still passed on, so a damaged or unreadable
    // settings file does not stop the program from starting.
    const Profile profile = Profile::Load(settingsPath_);
    if (!profile.LoadStatus()) {
        qCWarning(LogSettings, "%s", profile.LoadStatus().Why().c_str());
    }
    // The first folder's list and header are in slot 0 (BuildNotebook).
    FolderCount = 1;
    K4->setEnabled(false);
    ApplySettings(ReadWindowSettings(profile));
    setAcceptDrops(true);
    SkipListSwitch = false;
    FormResize();
}

// Puts the stored settings into the window and its members; CollectSettings is the way back. A
// setting added to one of them has to be added to the other, or it is lost at the next close.
void TStartUp::ApplySettings(const WindowSettings& s) {
    PathMaps = s.PathMaps;
    OcrEnabled = s.Ocr;
    KOcr->setChecked(s.Ocr);

    CurrentPage = s.CurrentPage;
    // At start the notebook has just one tab, so a stored page of 3 leaves tab 0 current while
    // CurrentPage keeps the 3.
    if (CurrentPage >= 0 && CurrentPage < TabbedNotebook1->count()) {
        TabbedNotebook1->setCurrentIndex(CurrentPage);
    }
    CurrentList = FolderLists[static_cast<std::size_t>(TabbedNotebook1->currentIndex())];

    QFont font(FromCp932(s.FontName));
    font.setPointSize(s.FontSize);
    FolderLists[0]->setFont(font);
    FolderHeaders[0]->setFont(font);
    TabbedNotebook1->setFont(font); // the tab bar keeps its own font

    DataFile = s.DataFile ? FromCp932(*s.DataFile) : DefaultDataFilePath();

    const QSize windowSize(s.WindowWidth, s.WindowHeight);
    resize(windowSize);
    // Stands in when Qt reports no screen. A window of 800 by 600 would then be centred at (112,
    // 84).
    QSize screenSize(1024, 768);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        screenSize = screen->geometry().size();
    }
    const QPoint centred = CentredPosition(screenSize, windowSize);
    const QRect stored(
        QPoint(s.WindowLeft.value_or(centred.x()), s.WindowTop.value_or(centred.y())), windowSize);
    // On the screen that holds most of it (the primary one when none does),
    // within what the desktop leaves free of panels.
    const QScreen* target = QGuiApplication::primaryScreen();
    int overlap = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(stored);
        // Compares the shared areas. A window 800 wide at 1700, across two screens of 1920 side by
        // side, has 220 columns on the first and 580 on the second, so the second wins. No overlap
        // gives 0, which is not greater, so the primary screen stays; on a tie the earlier screen
        // is kept.
        if (common.width() * common.height() > overlap) {
            overlap = common.width() * common.height();
            target = screen;
        }
    }
    const QRect placed =
        target != nullptr ? ClampToScreen(stored, target->availableGeometry()) : stored;
    resize(placed.size());
    move(placed.topLeft());

    CurrentDir = s.CurrentDir ? FromCp932(*s.CurrentDir) : HomeDirectory();

    // Goes through the command handlers, so a stored view mode is applied the same way as a click.
    // Any value but 0 means the icon view.
    if (s.ViewMode == 0) {
        KL1Click();
    } else {
        KI1Click();
    }

    for (std::size_t i = 0; i < 5; ++i) {
        MarkerNames[i] = FromCp932(s.MarkerNames[i]);
    }
    ShowMarkerNames();
    MarkerColors = s.MarkerColors;

    SetHeaderWidths(FolderHeaders[0], s.HeaderWidths);

    ToolTable tools;
    for (std::size_t i = 0; i < 5; ++i) {
        tools.Paths[i] = FromCp932(s.ToolPaths[i]);
        tools.Captions[i] = FromCp932(s.ToolCaptions[i]);
    }
    tools.DefaultEditor = FromCp932(s.DefaultEditor);
    ApplyTools(tools);
    ApplySearchSettings(s);
}

// Reads the current state back from widgets and members in the form the settings file takes, with
// texts in CP932. It changes nothing in the window.
WindowSettings TStartUp::CollectSettings() const {
    WindowSettings s;
    s.CurrentPage = TabbedNotebook1->currentIndex();
    const QFont font = CurrentList ? CurrentList->font() : FolderLists[0]->font();
    s.FontName = ToCp932(font.family());
    // pointSize gives -1 for a font sized in pixels, so the lists' fonts have to be set in points,
    // as ApplySettings does.
    s.FontSize = font.pointSize();
    s.DataFile = ToCp932(DataFile);
    s.WindowWidth = width();
    s.WindowHeight = height();
    // pos() includes the window frame while width() and height() do not. move() and resize() in
    // ApplySettings take them in just that sense, so the window does not drift from one start to
    // the next.
    s.WindowTop = pos().y();
    s.WindowLeft = pos().x();
    s.CurrentDir = ToCp932(CurrentDir);
    s.ViewMode = KL1->isChecked() ? 0 : 1;
    for (std::size_t i = 0; i < 5; ++i) {
        s.MarkerNames[i] = ToCp932(MarkerNames[i]);
    }
    s.MarkerColors = MarkerColors;
    s.HeaderWidths = HeaderWidths(FolderHeaders[0]);
    for (std::size_t i = 0; i < 5; ++i) {
        s.ToolPaths[i] = ToCp932(ToolPaths[i]);
        s.ToolCaptions[i] = ToCp932(ToolCaptions[i]);
    }
    s.DefaultEditor = ToCp932(DefaultEditor);
    s.PathMaps = PathMaps;
    s.Ocr = OcrEnabled;
    CollectSearchSettings(s);
    return s;
}

// Counts the rows of the folder model, not of the filter on top of it, so the number stays the
// same while a filter hides entries. Without a model it shows 0. The label is in no layout and
// must adapt its own size.
void TStartUp::UpdateDocCount() {
    const FolderModel* model = CurrentModel();
    Label1->setText(FromCp932(DocCountText(model ? model->rowCount() : 0)));
    Label1->adjustSize();
}

// The full refresh, for when entries or the folder shown have changed. The states are set at once
// from what is known; the check started here ends later, and its FilesChecked signal updates them
// again. It must not be called from that signal.
void TStartUp::UpdateCommands() {
    UpdateCommandStates();
    CheckFiles();
    UpdateListHint();
    UpdatePathNotice();
}

// Derives the enabled and checked states from the selected rows of the current folder. It starts
// no file check, so it is cheap enough for each change of the selection. SelectedRows has to give
// valid rows of the folder model, since the record found is used without a test for null.
void TStartUp::UpdateCommandStates() {
    const std::vector<int> rows = SelectedRows();
    const bool selected = !rows.empty();
    for (QAction* item : {KOpenDoc, KEditDoc, K2, KPrint, KO1, KE2, KD1, KOpenWith, KOpenWith1,
                          KShowInFolder, KShowInFolder1, KCopyPath, KCopyPath1, KFindBody1}) {
        item->setEnabled(selected);
    }
    KMarkerSet->setEnabled(selected);
    for (QToolButton* button : {SpeedButton2, SpeedButton3, SpeedButton4}) {
        button->setEnabled(selected);
    }
    const FolderModel* model = CurrentModel();
    bool missing = false;
    // Starts from selected, so that an empty selection leaves the item unchecked although no entry
    // speaks against it.
    bool allFindBody = selected;
    constexpr int NoSameMarker = -1;
    int sameMarker = NoSameMarker; // the marker every selected entry has
    for (std::size_t i = 0; model != nullptr && i < rows.size(); ++i) {
        const TDocInfo* doc = model->Doc(rows[i]);
        missing = missing || model->Missing(rows[i]);
        allFindBody = allFindBody && doc->FindBody == 1;
        const int marker = doc->Marker;
        // The first entry sets the marker and a differing one resets it to -1. Markers 2, 2, 3
        // give 2, 2, -1; markers 2, 3, 3 give 2, -1, -1, because 3 does not equal -1 either.
        sameMarker = i == 0 || sameMarker == marker ? marker : NoSameMarker;
    }
    KRelink->setEnabled(missing);
    KL2->setEnabled(missing);
    KFindBody1->setChecked(allFindBody);
    const auto markers = PopupMarkerItems();
    for (std::size_t k = 0; k < markers.size(); ++k) {
        // NoSameMarker equals no index, so a mixed or empty selection shows no check mark. This
        // also corrects the mark that Qt toggles by itself when an item is clicked.
        markers[k]->setChecked(sameMarker == static_cast<int>(k));
    }
    const bool undo = CanUndo();
    KUndo->setEnabled(undo);
    KU1->setEnabled(undo);
}

// Starts a check of the current folder's files with the present path rules and does not wait for
// it; other folders are left as they are.
void TStartUp::CheckFiles() {
    if (FolderModel* model = CurrentModel()) {
        model->CheckFiles(PathMaps.Map);
    }
}

// Lays out tabs, lists and headers by fixed margins from the outer window size. At 800 by 600 with
// nothing below, the tabs get 782 by 490 and the lists 754 by 413; a pane taking 150 leaves 340
// and 263 of height. Slots from FolderCount on are not touched.
void TStartUp::FormResize() {
    const QSize outer = frameGeometry().size();
    const int w = outer.width();
    // The results pane and the status bar take their room from the lists above them.
    const int h = outer.height() - RoomBelowLists();
    TabbedNotebook1->resize(w - 18, h - 110);
    Panel1->resize(w, Panel1->height());
    for (int i = 0; i < FolderCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        FolderLists[slot]->resize(w - 46, h - 187);
        FolderHeaders[slot]->resize(w - 46, FolderHeaders[slot]->height());
    }
}

// Height taken by what lies below the central widget. QRect::bottom() is the last row inside,
// hence the further - 1: with a window height of 600 and a bottom of 449 the result is 600 - 449 -
// 1 = 150.
int TStartUp::RoomBelowLists() const {
    // Until the window is shown its layout has placed nothing.
    if (!isVisible() || centralWidget() == nullptr) {
        return 0;
    }
    // What lies under the central widget: the dock area with its separator,
    // the status bar.
    return std::max(0, height() - centralWidget()->geometry().bottom() - 1);
}

// Handles Delete for the window itself. A key that a focused control passes up is ignored here, so
// Delete in the filter box cannot remove documents; the lists get theirs through eventFilter.
void TStartUp::FormKeyDown(QKeyEvent* event) {
    // Only while the window itself, not one of its controls, has the focus.
    const QWidget* focus = QApplication::focusWidget();
    if (event->key() == Qt::Key_Delete && (focus == nullptr || focus == this)) {
        K2Click();
        event->accept();
        return;
    }
    event->ignore();
}

// Decides whether the window may close. The help window is closed only after the event is
// accepted, so a refused close leaves it open.
void TStartUp::FormClose(QCloseEvent* event) {
    // A forced quit skips the question and also both writes: neither settings nor catalogue are
    // saved on this path.
    if (forceQuit_) {
        event->accept();
        if (HelpWindow) {
            HelpWindow->close();
        }
        return;
    }
    // A close asked while the catalogue file is being written or read (the
    // window manager's close is no input that the wait holds back) waits
    // for another try.
    if (catalogueBusy_) {
        event->ignore();
        return;
    }
    if (!ConfirmBox(QStringLiteral("ミルダスを終了してよろしいですか？"))) {
        event->ignore();
        return;
    }
    // A settings file that cannot be written keeps its previous content;
    // closing goes on without a message.
    WriteSettings();
    // A failed save refuses the close, so the unsaved entries stay in the open window. The
    // settings have been written by then, which does no harm, as the next close writes them again.
    if (!SaveToFile(true)) {
        event->ignore();
        return;
    }
    event->accept();
    if (HelpWindow) {
        HelpWindow->close();
    }
}

// Loads the file again and writes the settings over it, rather than starting from an empty
// profile, so that entries WriteWindowSettings does not set can be kept. A failure is logged and
// returned.
bool TStartUp::WriteSettings() {
    Profile profile = Profile::Load(settingsPath_);
    WriteWindowSettings(profile, CollectSettings());
    const files::Status saved = profile.Save(settingsPath_);
    if (!saved) {
        qCWarning(LogSettings, "%s", saved.Why().c_str());
    }
    return saved.Ok();
}

void TStartUp::FormDestroy() {
    // The help window does not outlive the main window.
    if (HelpWindow) {
        HelpWindow->close();
    }
}

// Runs on each change of a selection, by mouse, keyboard or code, and therefore leaves out the
// file check.
void TStartUp::ListBox1Click() {
    UpdateCommandStates();
}

void TStartUp::KIndexClick() {
    if (!HelpWindow) {
        HelpWindow = new THelpWindow(this);
    }
    HelpWindow->ShowContents();
}

void TStartUp::SpeedButton10Click() {
    KIndexClick();
}

void TStartUp::KAboutClick() {
    AboutBox->exec();
}

// close() leads through closeEvent to FormClose, so quitting by the menu asks and saves just as
// the window's close button does.
void TStartUp::KQuitClick() {
    close();
}

void TStartUp::BringToFront() {
    if (isMinimized()) {
        // Clears just the minimised bit, so a window that was maximised before comes back
        // maximised; showNormal() would lose that.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    show();
    raise();
    activateWindow();
}

std::array<QAction*, 5> TStartUp::MarkerItems() const {
    return {K12, K22, K32, K42, K52};
}

std::array<QAction*, 6> TStartUp::PopupMarkerItems() const {
    return {KMarker0, KMarker1, KMarker2, KMarker3, KMarker4, KMarker5};
}

void TStartUp::ShowMarkerNames() {
    const auto items = MarkerItems();
    const auto popup = PopupMarkerItems();
    for (std::size_t i = 0; i < 5; ++i) {
        items[i]->setText(MarkerNames[i]);
        // Shifted by one because the popup's item 0 stands for no marker: MarkerNames[0] captions
        // KMarker1, which sets marker 1.
        popup[i + 1]->setText(MarkerNames[i]);
    }
}

std::array<QAction*, 5> TStartUp::ToolItems() const {
    return {K11, K21, K31, K41, K51};
}

std::array<QAction*, 5> TStartUp::PopupToolItems() const {
    return {K13, K23, K33, K43, K53};
}

void TStartUp::closeEvent(QCloseEvent* event) {
    FormClose(event);
}

void TStartUp::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

// Key events arrive accepted, so FormKeyDown has to ignore explicitly what it does not use; only
// then does the base class get the key.
void TStartUp::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event);
    if (!event->isAccepted()) {
        QMainWindow::keyPressEvent(event);
    }
}

// Sees the events of the central widget and the folder lists before they do. Returning true keeps
// a key from the list; false lets the event go on.
bool TStartUp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == centralWidget()) {
        // FormResize sizes only widgets inside the central one, not that widget itself, so it does
        // not bring on another event of this kind.
        FormResize();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto end = FolderLists.begin() + FolderCount;
        if (std::find(FolderLists.begin(), end, watched) != end) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Keys of the number pad carry KeypadModifier, which is masked out so that its Enter
            // and Delete count as plain. Shift+Delete or Ctrl+Enter stay with the list.
            const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                KOpenDocClick();
                return true;
            }
            if (plain && key->key() == Qt::Key_Delete) {
                K2Click();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TStartUp::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Files may have come or gone while another window was in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        CheckFiles();
    }
}

void TStartUp::dragEnterEvent(QDragEnterEvent* event) {
    // Entries dragged from the program's own lists are not dropped files.
    if (event->source() != nullptr) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    // One local file among the URLs is enough to accept the drag; dropEvent then leaves out the
    // others. A drag without URLs is not accepted.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); })) {
        event->acceptProposedAction();
    }
}

// Collects the local files of a drop and hands them to WMDropFiles. The paths are copied into the
// posted call because the event and its data are gone by the time it runs.
void TStartUp::dropEvent(QDropEvent* event) {
    if (event->source() != nullptr) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    event->acceptProposedAction();
    // The files are taken once the drop has been answered, as a posted
    // message would be: the file manager that dropped them need not wait
    // while their dialogs are open.
    QTimer::singleShot(0, this, [this, paths] { WMDropFiles(paths); });
}

} // namespace mildas::ui
