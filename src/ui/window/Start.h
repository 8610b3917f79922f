#pragma once
// The main window: menus, toolbar, document count, the folder tabs with one
// list and header per folder, the popup menu of the lists, the settings read
// at start and written at close, and every command handler.
//
// Handlers are defined by family in the Start*.cpp files beside this one:
// Start.cpp the frame, settings and close, StartFolders.cpp the folder tabs,
// StartView.cpp the view, StartDocCommands.cpp the document commands,
// StartLinkCommands.cpp the path map, relinking and the link check,
// StartFilesOut.cpp the files handed to other programs (their folder, their
// paths, another application), StartSearchCommands.cpp the search,
// StartMarkers.cpp and StartTools.cpp the markers and the tools,
// StartBackground.cpp the background text work and the watched folders.
//
// The lists take several entries at once. The one-entry commands (open,
// edit, print) act on the current entry (CurrentRow); delete, the marker
// items, the body-search switch, relinking and the files-out commands act on
// every selected entry (SelectedRows). A view's index becomes a row of the
// folder only through StoredRow.

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/doc_form.h"
#include "platform/pathmap.h"
#include "search/folder_search.h"
#include "ui/dialogs/ResultsPane.h"
#include "ui/window/TextQueue.h"
#include "ui/window/WindowSettings.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QFileDialog;
class QFileSystemWatcher;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QMenu;
class QMenuBar;
class QModelIndex;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace mildas::files {
class BackgroundTask;
class FolderWatch;
} // namespace mildas::files

namespace mildas::ui {

class BatteryWatch;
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
    QMenu* FileMenu;        // ファイル(&F)
    QAction* KNewDoc;       // 文書の登録(&R) Ctrl+N
    QAction* KOpenDoc;      // 文書を開く(&O) Ctrl+O
    QAction* KOpenWith;     // アプリケーションを選択して開く(&H)...
    QAction* KEditDoc;      // 文書情報の修正(&E) Ctrl+E
    QAction* K2;            // 文書の削除(&D) (Delete in a list)
    QAction* KUndo;         // 元に戻す(&U) Ctrl+Z
    QMenu* K5;              // 新規作成(&N): tools 1 to 5
    QAction* K11;           // tool 1, Ctrl+1
    QAction* K21;           // tool 2, Ctrl+2
    QAction* K31;           // tool 3, Ctrl+3
    QAction* K41;           // tool 4, Ctrl+4
    QAction* K51;           // tool 5, Ctrl+5
    QAction* KA2;           // フォルダの追加(&A)
    QAction* FEditFolder;   // フォルダ名の変更(&C)
    QAction* K4;            // フォルダの削除
    QAction* K1;            // 文書情報の全削除
    QAction* KRelink;       // リンク先を探す(&L)...
    QAction* KLinkCheck;    // リンク切れの確認(&B)...
    QAction* KShowInFolder; // ファイルの場所を開く(&I)
    QAction* KCopyPath;     // パスをコピー(&Y)
    QAction* KPrint;        // 印刷(&P) Ctrl+P
    QAction* KQuit;         // 終了(&X) Ctrl+Q
    QMenu* SearchMenu;      // 検索(&S)
    QAction* KF2;           // 検索(F) Ctrl+F
    QAction* KN1;           // 次を検索(&N) F3
    QAction* KFilter;       // 絞り込み(&L) Ctrl+L: to the filter box
    QAction* KResults;      // 検索結果(&R): shows or hides the results pane
    QMenu* OptionMenu;      // オプション(&O)
    QAction* KFont;         // フォント(&F)
    QMenu* KV1;             // 表示形式(&V)
    QAction* KL1;           // 一覧(&L)
    QAction* KI1;           // アイコン(&I)
    QMenu* K7;              // マーカー設定(&N): markers 1 to 5, captioned by their names
    QAction* K12;           // marker 1
    QAction* K22;           // marker 2
    QAction* K32;           // marker 3
    QAction* K42;           // marker 4
    QAction* K52;           // marker 5
    QAction* KR1;           // ツール登録(&T)
    QAction* KPathMap;      // パスの置き換え(&P)...
    QAction* KNewFindBody; // 新しい文書は本文も検索する(&B): the registration's 文書内検索
    QMenu* HelpMenu; // ヘルプ(&H)
    QAction* KIndex; // 目次(&O) F1
    QAction* KAbout; // バージョン情報(&A)...

    // ---- popup menu of the folder lists ----------------------------------
    QMenu* PopupMenu1;
    QAction* K3;             // 文書の登録(&R)
    QAction* KO1;            // 文書を開く(&O)
    QAction* KOpenWith1;     // アプリケーションを選択して開く(&H)...
    QAction* KE2;            // 文書情報の修正(&E)
    QAction* KD1;            // 文書の削除(&D)
    QAction* KU1;            // 元に戻す(&U)
    QAction* KL2;            // リンク先を探す(&L)...
    QAction* KShowInFolder1; // ファイルの場所を開く(&I)
    QAction* KCopyPath1;     // パスをコピー(&Y)
    QMenu* KMarkerSet;       // マーカー(&M): the marker of the selected entries
    QAction* KMarker0;       // 未設定
    QAction* KMarker1;       // marker 1, captioned by its name
    QAction* KMarker2;
    QAction* KMarker3;
    QAction* KMarker4;
    QAction* KMarker5;
    QAction* KFindBody1; // 文書内検索(&S), checked when every selected entry takes part
    QMenu* KN2;          // 新規作成(&N): the same tools, no shortcuts
    QAction* K13;        // tool 1
    QAction* K23;        // tool 2
    QAction* K33;        // tool 3
    QAction* K43;        // tool 4
    QAction* K53;        // tool 5
    QAction* KF1;        // 検索(&F)
    QAction* KA1;        // 次を検索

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
    // The hits of the last search, docked under the lists.
    TResultsPane* ResultsPane = nullptr;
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
    int FindIndex = 0;             // row of the last search hit (find next continues after it)
    bool SearchAllFolders = false; // the find dialog's すべてのフォルダ, kept in [Options]
    int ResultsPaneHeight = 0;     // the pane's height when it was last shown
    // The conditions of the last search and its entries whose body was not
    // searched (their 文書内検索 is しない), for 本文も検索する.
    search::SearchConditions LastConditions;
    std::vector<int> LastSlots;
    std::vector<ResultRow> BodyOffEntries;
    // The text extraction helper a search runs; empty: the installed one.
    std::string SearchHelper;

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
    // Sizes the notebook and the lists to the window, above what lies under
    // them; run again whenever the client area changes.
    void FormResize();
    // The height the results pane and the status bar take under the lists.
    int RoomBelowLists() const;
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

    // Queries of the commands: the current folder's model; its current row,
    // the entry the one-entry commands act on (the current index when it is
    // selected, else the first selected row; -1 when nothing is selected);
    // its selected rows, ascending; the slot of the current list. Rows are
    // the folder's, whatever order the view shows.
    FolderModel* CurrentModel() const;
    int CurrentRow() const;
    std::vector<int> SelectedRows() const;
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
    void KUndoClick();        // 元に戻す(&U) (also KU1)
    // Whether the last 文書の削除 or 文書情報の全削除 can still be undone:
    // no command has changed its folder since.
    bool CanUndo() const;
    // Local files dropped on the main window, in the order given.
    void WMDropFiles(const QStringList& paths);
    // Registers the files in turn through the document information dialog,
    // the folder's limit tested before each. With more than one file the
    // dialog counts them in its caption ("1/3") and offers to register the
    // rest as set: each under its file name, with the memo, marker and
    // body-search switch of that dialog. False when the limit stopped it.
    bool RegisterFiles(const QStringList& paths);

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

    // ---- files out to other programs (StartFilesOut.cpp) -----------------------
    void KShowInFolderClick(); // ファイルの場所を開く(&I) (also KShowInFolder1)
    void KCopyPathClick();     // パスをコピー(&Y) (also KCopyPath1)
    void KOpenWithClick(); // アプリケーションを選択して開く(&H)... (also KOpenWith1)
    // Lets the user choose an application for the current folder's row and
    // opens the file with it; pushed up and saved as an opening is. False
    // when nothing was opened.
    bool OpenRowWith(int row);

    // ---- search (StartSearchCommands.cpp) ------------------------------------
    void KF2Click();      // 検索(F)
    void KF1Click();      // popup 検索(&F)
    void KN1Click();      // 次を検索(&N)
    void FindNextClick(); // Next button
    void KA1Click();      // popup 次を検索
    // Searches the folders on the given tabs and shows the results; with a
    // name, the hits are copied into a new folder of that name.
    void RunSearch(const search::SearchConditions& conditions, const std::vector<int>& slots,
                   const std::optional<QString>& resultFolder);
    void BuildResultsPane();
    void KResultsClick();           // 検索結果(&R)
    bool ResultListClick(int i);    // a row of the pane selected: its entry selected
    void ResultListDblClick(int i); // Enter or double click: opened as 文書を開く does
    void KResultPageClick(int i);   // このページを開く: a PDF hit opened at its page
    void BodyOnBtnClick();          // 本文も検索する
    // The tab and stored row of the entry of a pane's row or of another
    // result, found again if rows have moved since the search.
    std::optional<std::pair<int, int>> ResultEntry(const ResultRow& result) const;
    void ApplySearchSettings(const WindowSettings& settings);
    void CollectSearchSettings(WindowSettings& settings) const;

    // ---- markers (StartMarkers.cpp), tools (StartTools.cpp) --------------------
    void K12Click();       // marker 1
    void K22Click();       // marker 2
    void K32Click();       // marker 3
    void K42Click();       // marker 4
    void K52Click();       // marker 5
    void SetMarker(int i); // i = 0..4 for markers 1..5
    // The popup's marker items: the marker (0 = none) of every selected
    // entry, written at once as an edit is.
    void SetMarkerOfSelected(int marker);
    // The popup's 文書内検索: on or off for every selected entry, written at once.
    void KFindBody1Click(bool on);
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

    // The marker menu items and the tool items, by number - 1; the popup's
    // marker items by marker number (0 = none).
    std::array<QAction*, 5> MarkerItems() const;
    std::array<QAction*, 6> PopupMarkerItems() const;
    // The marker names as the captions of the marker items of both menus.
    void ShowMarkerNames();
    std::array<QAction*, 5> ToolItems() const;      // K11..K51
    std::array<QAction*, 5> PopupToolItems() const; // K13..K53

    // ---- background text work (StartBackground.cpp) ---------------------------
    QAction* KOcr = nullptr;               // 画像の文字を読み取る (OCR), checkable
    QLabel* BackgroundLabel = nullptr;     // 文字認識中 3/12 in the status bar
    QToolButton* BackgroundStop = nullptr; // its stop button
    bool OcrEnabled = true;
    int BackgroundWorkers = DefaultTextWorkers();
    int BackgroundDelayMs = 3000; // from the start to the first look at the catalogue
    // (Re)starts the queue with the OCR option as it stands; nothing without
    // the helper. StopBackground drops it (waiting briefly for its workers).
    void StartBackground();
    void StopBackground();
    // Every entry whose body is searched, to the queue; and one file.
    void QueueCatalogue();
    void QueueText(const std::string& nativePath);
    // The queue holds back while the returned guard lives (a search).
    TextQueue::Hold PauseBackground();
    TextQueue* BackgroundQueue() const noexcept { return textQueue_.get(); }
    void KOcrClick();           // 画像の文字を読み取る (OCR)
    void BackgroundStopClick(); // the status bar's stop button
    void UpdateBackgroundStatus();
    // The folders of the current folder's files are watched: a change in
    // one has the files checked again and their texts looked at.
    void SyncWatches();
    void WatchedFolderChanged(const std::string& directory);
    std::vector<std::string> CurrentFolderFiles() const;

    // Brings the window to the front, restored if minimised (a second start).
    void BringToFront();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Enter and Delete in a folder's list; the client area resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    void BuildBackground();
    std::unique_ptr<TextQueue> textQueue_;
    BatteryWatch* battery_ = nullptr;
    QTimer* rescan_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* watchSync_ = nullptr;
    QTimer* remotePoll_ = nullptr;
    std::set<std::string> watched_;       // folders given to the watcher or polled
    std::set<std::string> remoteWatched_; // of these, those polled
    void RebindModels();
    // One file of a registration: the dialog with caption, offering the rest
    // when offerRest; sets *rest to the form when the user chose that.
    void RegisterOne(const QString& path, const QString& caption, bool offerRest,
                     std::optional<DocForm>* rest);
    // One file registered without a dialog, as the form of the rest says.
    void RegisterAsSet(const QString& path, const DocForm& form);
    // Keeps what a delete took out of model, for 元に戻す.
    void RememberRemoval(FolderModel* model, std::vector<std::pair<int, Entry>> rows);
    // The files of the selected rows here, or a message naming the first
    // missing one; empty when none is here.
    std::vector<std::string> SelectedLocalFiles(bool tellMissing);

  public:
    // Sets the four section widths of a header without running Header1Sized.
    void SetHeaderWidths(QHeaderView* header, const std::array<int, 4>& widths);
    std::array<int, 4> HeaderWidths(const QHeaderView* header) const;

  private:
    bool inHeaderSync_ = false;

    // What the last 文書の削除 or 文書情報の全削除 took out, of which model,
    // and that model's change count right after.
    struct Removal {
        QPointer<FolderModel> model;
        std::uint64_t generation = 0;
        std::vector<std::pair<int, Entry>> rows;
    };
    std::optional<Removal> removal_;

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
