#pragma once
// The main window: menus, toolbar, document count, the folder tabs with one
// list and header per folder, the popup menu of the lists, the settings read
// at start and written at close, and every command handler.
//
// Handlers are defined by family in the Start*.cpp files beside this one:
// Start.cpp the frame, settings and close, StartFolders.cpp the folder tabs,
// StartView.cpp the view, StartDocCommands.cpp the document commands,
// StartLinkCommands.cpp the path map, relinking and the link check,
// StartSearchCommands.cpp the search, StartMarkers.cpp and StartTools.cpp the
// markers and the tools.

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "platform/pathmap.h"
#include "ui/window/WindowSettings.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QFileDialog;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QMenu;
class QMenuBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace mildas::files {
class BackgroundTask;
class FolderWatch;
} // namespace mildas::files

namespace mildas::ui {

class FolderFilterModel;
class FolderModel;
struct RowStyle;
class TAboutBox;
class TFindDlg;
class TPathMapDlg;
class TMakeFolderDlg;
class TMarkerDlg;
class TRegistTool;
struct ToolTable;
class TRegistDocDlg;
class THelpWindow;

// Default placement of a window of the given size on a screen: centred,
// halves rounded to the even neighbour, never negative.
QPoint CentredPosition(QSize screen, QSize window);

// What the user is told after another writer's changes were merged in.
QString MergeMessageText(const MergeReport& report);
// Who holds the catalogue's lock file, for the user.
QString LockHolderText(const files::LockHolder& holder);

// The catalogue file as the window's threads share it: every call on it
// runs off the window's thread under the mutex, so one that a folder which
// stopped answering holds up never stops the window (StartCatalogue.cpp).
struct CatalogueStore {
    explicit CatalogueStore(std::string path) : File(std::move(path)) {}
    std::mutex Mutex;
    CatalogueFile File;
};

// A window's rectangle moved, and shrunk where it is larger, so that all of
// it lies on the available area of a screen (a window saved on a larger
// screen, or at another scale, comes back whole).
QRect ClampToScreen(const QRect& window, const QRect& available);

class TStartUp final : public QMainWindow {
    Q_OBJECT
  public:
    explicit TStartUp(QWidget* parent = nullptr);
    ~TStartUp() override;

    // ---- menu bar -------------------------------------------------------
    // The separators (N1 to N8, dummy) are no members: nothing refers to them.
    QMenuBar* MainMenu1;
    QMenu* FileMenu;      // ファイル(&F)
    QAction* KNewDoc;     // 文書の登録(&R) Ctrl+N
    QAction* KOpenDoc;    // 文書を開く(&O) Ctrl+O
    QAction* KEditDoc;    // 文書情報の修正(&E) Ctrl+E
    QAction* K2;          // 文書の削除(&D)
    QMenu* K5;            // 新規作成(&N): tools 1 to 5
    QAction* K11;         // tool 1, Ctrl+1
    QAction* K21;         // tool 2, Ctrl+2
    QAction* K31;         // tool 3, Ctrl+3
    QAction* K41;         // tool 4, Ctrl+4
    QAction* K51;         // tool 5, Ctrl+5
    QAction* KA2;         // フォルダの追加(&A)
    QAction* FEditFolder; // フォルダ名の変更(&C)
    QAction* K4;          // フォルダの削除
    QAction* K1;          // 文書情報の全削除
    QAction* KRelink;     // リンク先を探す(&L)...
    QAction* KLinkCheck;  // リンク切れの確認(&B)...
    QAction* KPrint;      // 印刷(&P) Ctrl+P
    QAction* KQuit;       // 終了(&X)
    QMenu* SearchMenu;    // 検索(&S)
    QAction* KF2;         // 検索(F) Ctrl+F
    QAction* KN1;         // 次を検索(&N) F3
    QAction* KFilter;     // 絞り込み(&L) Ctrl+L: to the filter box
    QMenu* OptionMenu;    // オプション(&O)
    QAction* KFont;       // フォント(&F)
    QMenu* KV1;           // 表示形式(&V)
    QAction* KL1;         // 一覧(&L)
    QAction* KI1;         // アイコン(&I)
    QMenu* K7;            // マーカー設定(&N): markers 1 to 5, captioned by their names
    QAction* K12;         // marker 1
    QAction* K22;         // marker 2
    QAction* K32;         // marker 3
    QAction* K42;         // marker 4
    QAction* K52;         // marker 5
    QAction* KR1;         // ツール登録(&T)
    QAction* KPathMap;    // パスの置き換え(&P)...
    QMenu* HelpMenu;      // ヘルプ(&H)
    QAction* KIndex;      // 目次(&O)
    QAction* KAbout;      // バージョン情報(&A)...

    // ---- popup menu of the folder lists ----------------------------------
    QMenu* PopupMenu1;
    QAction* K3;  // 文書の登録(&R)
    QAction* KO1; // 文書を開く(&O)
    QAction* KE2; // 文書情報の修正(&E)
    QAction* KD1; // 文書の削除(&D)
    QAction* KL2; // リンク先を探す(&L)...
    QMenu* KN2;   // 新規作成(&N): the same tools, no shortcuts
    QAction* K13; // tool 1
    QAction* K23; // tool 2
    QAction* K33; // tool 3
    QAction* K43; // tool 4
    QAction* K53; // tool 5
    QAction* KF1; // 検索(&F)
    QAction* KA1; // 次を検索

    // ---- toolbar ----------------------------------------------------------
    QWidget* Panel1;
    QToolButton* SpeedButton1;  // Regist
    QToolButton* SpeedButton3;  // Edit
    QToolButton* SpeedButton2;  // Open
    QToolButton* SpeedButton4;  // Delete
    QToolButton* SpeedButton7;  // Find
    QToolButton* FindNextBtn;   // Next
    QToolButton* SpeedButton9;  // Font
    QToolButton* SpeedButton6;  // ListView (latching, paired with SpeedButton5)
    QToolButton* SpeedButton5;  // IconView
    QToolButton* SpeedButton10; // Help
    QLabel* Label1;             // 文書数:%d

    QTabWidget* TabbedNotebook1;
    // The filter box at the right of the folder tabs: narrows the current
    // folder's list to the entries holding its text.
    QLineEdit* FilterEdit;
    // パスの置き換え(&P)... of the notice bar over a list with many entries
    // that no rule maps to this computer.
    QAction* KPathProposal;

    // ---- dialogs, created once at start-up -------------------------------
    TRegistDocDlg* RegistDocDlg = nullptr;
    QFileDialog* OpenDialog1 = nullptr; // the registration file dialog, made at first use
    TFindDlg* FindDlg = nullptr;
    TAboutBox* AboutBox = nullptr;
    TMakeFolderDlg* MakeFolderDlg = nullptr;
    TRegistTool* RegistTool = nullptr;
    TMarkerDlg* MarkerDlg = nullptr;
    TPathMapDlg* PathMapDlg = nullptr;
    QPointer<THelpWindow> HelpWindow; // made when help is first asked for

    // ---- folder tables ------------------------------------------------------
    // Slot i holds the list, header and model of the folder on tab i; slots
    // from FolderCount on are never read. Folder i of CatalogueData is the
    // folder on tab i. The first folder's list and header are named
    // "ListBox1" and "Header1"; nothing reaches them by name.
    std::array<QListView*, MaxFolders> FolderLists{};
    std::array<QHeaderView*, MaxFolders> FolderHeaders{};
    std::array<FolderModel*, MaxFolders> FolderModels{};
    int FolderCount = 1;
    QListView* CurrentList = nullptr;
    bool SkipListSwitch = false;
    Catalogue CatalogueData;

    // ---- state read by LoadSettings and written by FormClose ---------------
    // The settings that no widget holds; the menus show the names and
    // captions, and are given them whenever they change.
    int CurrentPage = 0;                 // the tab to select after loading
    QString DataFile;                    // the catalogue path
    QString CurrentDir;                  // first folder of the registration file dialog
    std::array<QString, 5> ToolPaths;    // tools 1 to 5
    std::array<QString, 5> ToolCaptions; // captions of K11..K51 and K13..K53
    QString DefaultEditor;
    std::array<QString, 5> MarkerNames; // captions of K12..K52 (index 0 = marker 1)
    std::array<int, 5> MarkerColors{};  // 0x00BBGGRR of markers 1 to 5
    // The path rules of [PathMap]: where stored paths are on this computer.
    PathMapSettings PathMaps;

    // ---- state of the search -------------------------------------------------
    int FindIndex = 0; // row of the last search hit (find next continues after it)

    // ---- the frame -----------------------------------------------------------
    void FormCreate();
    void LoadSettings();
    void LoadFromFile();
    // Writes the whole catalogue. On failure asks whether to end the program:
    // はい gives true (during work the program then ends without writing more),
    // いいえ gives false with the catalogue in memory unchanged.
    bool SaveToFile(bool atExit);
    void UpdateDocCount();
    void UpdateCommands();
    void FormResize();
    void FormKeyDown(QKeyEvent* event);
    void FormClose(QCloseEvent* event);
    void FormDestroy();
    void ListBox1Click();
    void KIndexClick();        // 目次(&O)
    void SpeedButton10Click(); // Help button
    void KAboutClick();        // バージョン情報(&A)...
    void KQuitClick();         // 終了(&X)
    // Writes every settings key; false when the file could not be written.
    bool WriteSettings();
    // The settings given to the window and its widgets, and taken back from them.
    void ApplySettings(const WindowSettings& settings);
    WindowSettings CollectSettings() const;
    // The enabled states of the commands that need a selected entry, or one
    // whose file is missing. UpdateCommands also checks the files anew.
    void UpdateCommandStates();
    // Has the current folder's files checked anew (off this thread).
    void CheckFiles();
    // True once a failed save was answered はい during work: the program ends.
    bool ForceQuitRequested() const noexcept { return forceQuit_; }

    // ---- the catalogue file and other writers (StartCatalogue.cpp) ----------
    // After a save or a reload merged another writer's changes into
    // CatalogueData: the pages follow its folders, the folder that was
    // current stays current while it exists, and the log and the user are
    // told what was merged. currentBefore: the current tab before the merge.
    void CatalogueMerged(const MergeReport& report, int currentBefore);
    // Gives the pages, lists and models the folders of CatalogueData (count,
    // names, entries) and makes tab current the current one.
    void SyncFolderPages(int current);
    // Raised by every merge: a command that walks rows stops when it changes.
    int CatalogueGeneration() const noexcept { return catalogueGeneration_; }
    // Looks whether another writer has changed the file and merges its
    // changes in; while a command, a dialog or a menu runs, later.
    void CheckCatalogueOnDisk();
    // Whether nothing runs that the catalogue could change under.
    bool CatalogueIdle() const;
    // How long a call on the catalogue file may take before the user is
    // asked whether to wait (in ms).
    static constexpr int CatalogueAnswerMs = 3000;

    // ---- folder tabs (StartFolders.cpp) -------------------------------------
    // name: CP932 bytes; made unique first.
    void CreateNewPage(const std::string& name);
    // Adds the page, list and header of the folder CatalogueData holds at
    // index FolderCount as the last tab, the list with the font and place of
    // like (when given); returns its index.
    int AddFolderPage(const QListView* like);
    std::string MakeUniqueFolderName(const std::string& name) const;
    void TabbedNotebook1Change(int newTab);
    void KA2Click();         // フォルダの追加(&A)
    void FEditFolderClick(); // フォルダ名の変更(&C)
    void K4Click();          // フォルダの削除
    // The name of the folder on tab i as screen text.
    QString FolderNameText(int i) const;
    void SetFolderName(int i, const std::string& name);
    void SetFindNextEnabled(bool enabled);

    // Queries of the commands: the current folder's model and its selected
    // row (-1 when nothing is selected); the slot of the current list.
    FolderModel* CurrentModel() const;
    int CurrentRow() const;
    int CurrentSlot() const;
    // A list shows its folder through a filter and sort (FolderFilterModel):
    // the stored row of an index of a list, and the index of a list that
    // shows a stored row (invalid while the filter hides it).
    int StoredRow(const QModelIndex& viewIndex) const;
    QModelIndex ViewIndex(const QListView* list, int storedRow) const;
    // Selects a stored row in list and scrolls it into view; a filter that
    // hides the row is cleared first.
    void SelectStoredRow(QListView* list, int storedRow);
    static FolderFilterModel* ViewModel(const QListView* list);
    // Where the file of a record's stored path is on this computer (native
    // bytes), through the path rules; nothing for a Windows path that no
    // rule maps. And whether a file is there, asked off this thread: when
    // its folder does not answer within files::InteractiveBound, ifNoAnswer.
    std::optional<std::string> LocalPath(const TDocInfo& doc) const;
    bool LocalFileExists(const TDocInfo& doc, bool ifNoAnswer = true) const;

    // ---- view (StartView.cpp) -------------------------------------------------
    void KL1Click();         // 一覧(&L)
    void KI1Click();         // アイコン(&I)
    void KFontClick();       // フォント(&F)
    void SpeedButtonClick(); // Font button
    void Header1Sized(QHeaderView* header);
    // A click on a header section: that folder's list sorted by the column,
    // ascending, descending, then in stored order again.
    void HeaderSortChanged(QHeaderView* header, int section, Qt::SortOrder order);
    void KFilterClick(); // 絞り込み(&L)
    // The filter box's text changed: the current list follows it.
    void FilterEditChange(const QString& text);
    // Empties the filter box and shows every list unfiltered.
    void ClearFilter();
    // The hint of the current list when it shows nothing: an empty folder or
    // a filter that leaves nothing.
    void UpdateListHint();
    // The style of the document rows as the window stands: view mode, the
    // first folder's section widths, the marker colours. PushRowStyle gives
    // it to every folder list; it runs whenever one of these changes.
    RowStyle CurrentRowStyle() const;
    void PushRowStyle();

    // ---- document commands (StartDocCommands.cpp) ----------------------------
    void KNewDocClick();      // 文書の登録(&R)
    void SpeedButton1Click(); // Regist button
    void K3Click();           // popup 文書の登録(&R)
    void RegisterFile(const QString& path);
    void KOpenDocClick();     // 文書を開く(&O)
    void SpeedButton2Click(); // Open button
    void KO1Click();          // popup 文書を開く(&O)
    void ListBox1DblClick();  // double click on a row
    void OpenDocument();
    void KPrintClick();       // 印刷(&P)
    void KEditDocClick();     // 文書情報の修正(&E)
    void SpeedButton3Click(); // Edit button
    void KE2Click();          // popup 文書情報の修正(&E)
    void K2Click();           // 文書の削除(&D)
    void SpeedButton4Click(); // Delete button
    void KD1Click();          // popup 文書の削除(&D)
    void K1Click();           // 文書情報の全削除
    // Local files dropped on the main window, in the order given.
    void WMDropFiles(const QStringList& paths);

    // ---- path map and links (StartLinkCommands.cpp) --------------------------
    void KPathMapClick(); // パスの置き換え(&P)...
    // The notice bar's パスの置き換え: the dialog with the catalogue's
    // unmapped Windows folders proposed.
    void KPathProposalClick();
    // Shows or hides the current list's notice of entries that no rule maps.
    void UpdatePathNotice();
    void KRelinkClick();    // リンク先を探す(&L)... (also KL2)
    void KLinkCheckClick(); // リンク切れの確認(&B)...
    // Looks for the file of the current folder's row, lets the user pick it,
    // re-points the entry (and those that moved along) and saves. Declined:
    // the user stopped the search or chose no file. tellNotFound: say so
    // when no file of its name was found.
    enum class RelinkOutcome { Relinked, NotFound, Declined };
    RelinkOutcome RelinkRow(int row, bool tellNotFound = true);
    // Gives new rules to the window and every folder's check of files.
    void ApplyPathMap(const std::vector<PathRule>& rules);

    // ---- search (StartSearchCommands.cpp) ------------------------------------
    void KF2Click();      // 検索(F)
    void KF1Click();      // popup 検索(&F)
    void KN1Click();      // 次を検索(&N)
    void FindNextClick(); // Next button
    void KA1Click();      // popup 次を検索

    // ---- markers (StartMarkers.cpp), tools (StartTools.cpp) --------------------
    void K12Click();        // marker 1
    void K22Click();        // marker 2
    void K32Click();        // marker 3
    void K42Click();        // marker 4
    void K52Click();        // marker 5
    void SetMarker(int i);  // i = 0..4 for markers 1..5
    void K11Click();        // tool 1 (also K13)
    void K21Click();        // tool 2 (also K23)
    void K31Click();        // tool 3 (also K33)
    void K41Click();        // tool 4 (also K43)
    void K51Click();        // tool 5 (also K53)
    void LaunchTool(int n); // n = 1..5
    void KR1Click();        // ツール登録(&T)
    // The tool table as the window holds it (paths, captions,
    // the default editor), and the same given back by the tool dialog.
    ToolTable Tools() const;
    void ApplyTools(const ToolTable& table);

    // The marker menu items and the tool items, by number - 1.
    std::array<QAction*, 5> MarkerItems() const;
    std::array<QAction*, 5> ToolItems() const;      // K11..K51
    std::array<QAction*, 5> PopupToolItems() const; // K13..K53

    // Brings the window to the front, restored if minimised (a second start).
    void BringToFront();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void BuildMenus();
    void BuildPopupMenu();
    void BuildToolbar();
    void BuildNotebook();
    void CreateDialogs();
    // A folder's list, header and model on page, wired to the shared handlers.
    QListView* MakeList(QWidget* page, const QString& name, Folder* folder);
    QHeaderView* MakeHeader(QWidget* page, const QString& name);
    QString FreeName(const QString& stem) const;
    void EditPathMap(const std::vector<std::string>& proposals);
    bool pathNoticeClosed_ = false; // the user closed the notice bar in this run
    void RebindModels();

  public:
    // Sets the four section widths of a header without running Header1Sized.
    void SetHeaderWidths(QHeaderView* header, const std::array<int, 4>& widths);
    std::array<int, 4> HeaderWidths(const QHeaderView* header) const;

  private:
    bool inHeaderSync_ = false;

    std::string settingsPath_;
    bool forceQuit_ = false;

    // The catalogue file (StartCatalogue.cpp).
    enum class Waited { Done, GaveUp };
    // Runs work on the catalogue file off this thread and waits for it,
    // answering paints and timers but not the user; past CatalogueAnswerMs
    // the user may wait on or end (endText: the caption of the button that
    // ends). GaveUp: the user chose to end, the work is left to finish alone.
    Waited RunCatalogueJob(std::function<void(CatalogueFile&)> work, const QString& endText);
    CatalogueStore& Store();
    void TakeCatalogueLock(files::LockState state, const files::LockHolder& holder,
                           const files::Status& cause);
    void WatchCatalogueFile();
    void CheckCatalogueNow();

    std::shared_ptr<CatalogueStore> store_;
    std::unique_ptr<files::FolderWatch> catalogueWatch_;
    std::shared_ptr<files::BackgroundTask> catalogueCheck_; // an idle check under way
    std::shared_ptr<bool> catalogueChanged_;                // what it found
    QTimer* catalogueNudge_ = nullptr;                      // coalesces the notices of a change
    bool catalogueBusy_ = false;                            // a job on the file runs
    bool lockTaken_ = false; // the lock file was tried for (once is enough)
    int catalogueGeneration_ = 0;
};

} // namespace mildas::ui
