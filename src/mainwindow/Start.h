#pragma once
// The main window: menus, toolbar, document count, the folder tabs with one
// list and header per folder, the popup menu of the lists, the settings read
// at start and written at close, and every command handler.
//
// Handlers are defined by family: this folder's Start*.cpp files hold the
// frame, the folder tabs and the view commands; the document commands live in
// commands/StartDocCommands.cpp, the search in search/StartSearchCommands.cpp,
// markers in markers_tools/StartMarkers.cpp and tools in markers_tools/StartTools.cpp.

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QFileDialog;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QListView;
class QMenu;
class QMenuBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace mildas::ui {

class FolderModel;
class TAboutBox;
class TFindDlg;
class TMakeFolderDlg;
class TMarkerDlg;
class TRegistTool;
class TRegistDocDlg;
class THelpWindow;

// Settings keys, section and defaults of the settings file.
struct SettingsDefaults {
    static constexpr int WindowWidth = 640;
    static constexpr int WindowHeight = 480;
    static constexpr int FontSize = 11;
    static constexpr int ViewMode = 1;
    static constexpr std::array<int, 5> MarkerColors{0xFF0000, 0x0000FF, 0x008000, 0x00FFFF,
                                                     0xFFFF00};
    static constexpr std::array<int, 4> HeaderWidths{290, 124, 124, 55};
};

// Default placement of a window of the given size on a screen: centred,
// halves rounded to the even neighbour, never negative.
QPoint CentredPosition(QSize screen, QSize window);

class TStartUp final : public QMainWindow {
    Q_OBJECT
  public:
    explicit TStartUp(QWidget* parent = nullptr);
    ~TStartUp() override;

    // ---- menu bar -------------------------------------------------------
    QMenuBar* MainMenu1;
    QMenu* FileMenu;
    QAction* KNewDoc;
    QAction* KOpenDoc;
    QAction* KEditDoc;
    QAction* K2;
    QAction* N4;
    QMenu* K5; // 新規作成: tools 1 to 5
    QAction* K11;
    QAction* K21;
    QAction* K31;
    QAction* K41;
    QAction* K51;
    QAction* N1;
    QAction* KA2;
    QAction* FEditFolder;
    QAction* K4;
    QAction* N2;
    QAction* K1;
    QAction* N7;
    QAction* KPrint;
    QAction* N3;
    QAction* KQuit;
    QMenu* SearchMenu;
    QAction* KF2;
    QAction* KN1;
    QMenu* OptionMenu;
    QAction* KFont;
    QMenu* KV1; // 表示形式
    QAction* KL1;
    QAction* KI1;
    QMenu* K7; // マーカー設定: markers 1 to 5, captioned by their names
    QAction* K12;
    QAction* K22;
    QAction* K32;
    QAction* K42;
    QAction* K52;
    QAction* KR1;
    QMenu* HelpMenu;
    QAction* KIndex;
    QAction* N5;
    QAction* KAbout;

    // ---- popup menu of the folder lists ----------------------------------
    QMenu* PopupMenu1;
    QAction* K3;
    QAction* KO1;
    QAction* KE2;
    QAction* KD1;
    QAction* N6;
    QMenu* KN2; // 新規作成: the same tools, no shortcuts
    QAction* K13;
    QAction* K23;
    QAction* K33;
    QAction* K43;
    QAction* K53;
    QAction* dummy;
    QAction* KF1;
    QAction* KA1;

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

    // ---- dialogs, created once at start-up -------------------------------
    TRegistDocDlg* RegistDocDlg = nullptr;
    QFileDialog* OpenDialog1 = nullptr; // the registration file dialog, made at first use
    TFindDlg* FindDlg = nullptr;
    TAboutBox* AboutBox = nullptr;
    TMakeFolderDlg* MakeFolderDlg = nullptr;
    TRegistTool* RegistTool = nullptr;
    TMarkerDlg* MarkerDlg = nullptr;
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
    int CurrentPage = 0;              // the tab to select after loading
    QString DataFile;                 // the catalogue path
    QString CurrentDir;               // first folder of the registration file dialog
    std::array<QString, 5> ToolPaths; // tools 1 to 5; captions are K11..K51's texts
    QString DefaultEditor;
    std::array<int, 5> MarkerColors{}; // 0x00BBGGRR of markers 1 to 5 (index 0 = marker 1)
    QString HelpFile;                  // the help file shown by the help commands

    // ---- state of later command families -----------------------------------
    int DocMarkerPreset = 0; // marker preset of the document information dialog
    int FindIndex = 0;       // row of the last search hit (find next continues after it)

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
    void KIndexClick();
    void SpeedButton10Click();
    void KAboutClick();
    void KQuitClick();
    // Writes every settings key; false when the file could not be written.
    bool WriteSettings();
    // True once a failed save was answered はい during work: the program ends.
    bool ForceQuitRequested() const noexcept { return forceQuit_; }

    // ---- folder tabs (StartFolders.cpp) -------------------------------------
    // name: CP932 bytes; made unique first.
    void CreateNewPage(const std::string& name);
    std::string MakeUniqueFolderName(const std::string& name) const;
    void TabbedNotebook1Change(int newTab);
    void KA2Click();
    void FEditFolderClick();
    void K4Click();
    // The name of the folder on tab i as screen text.
    QString FolderNameText(int i) const;
    void SetFolderName(int i, const std::string& name);
    void SetFindNextEnabled(bool enabled);

    // Helpers for the commands: the current folder's model and its selected
    // row (-1 when nothing is selected); the slot of the current list.
    FolderModel* CurrentModel() const;
    int CurrentRow() const;
    int CurrentSlot() const;

    // ---- view (StartView.cpp) -------------------------------------------------
    void KL1Click();
    void KI1Click();
    void KFontClick();
    void SpeedButtonClick(); // the font button
    void Header1Sized(QHeaderView* header);

    // ---- document commands (commands/StartDocCommands.cpp) -------------------
    void KNewDocClick();
    void SpeedButton1Click();
    void K3Click();
    void RegisterFile(const QString& path);
    void KOpenDocClick();
    void SpeedButton2Click();
    void KO1Click();
    void ListBox1DblClick();
    void OpenDocument();
    void KPrintClick();
    void KEditDocClick();
    void SpeedButton3Click();
    void KE2Click();
    void K2Click();
    void SpeedButton4Click();
    void KD1Click();
    void K1Click();
    // Local files dropped on the main window, in the order given.
    void WMDropFiles(const QStringList& paths);

    // ---- search (search/StartSearchCommands.cpp) -----------------------------
    void KF2Click();
    void KF1Click();
    void KN1Click();
    void FindNextClick();
    void KA1Click();

    // ---- markers (markers_tools/StartMarkers.cpp), tools (StartTools.cpp) -----
    void K12Click();
    void K22Click();
    void K32Click();
    void K42Click();
    void K52Click();
    void SetMarker(int i); // i = 0..4 for markers 1..5
    void K11Click();
    void K21Click();
    void K31Click();
    void K41Click();
    void K51Click();
    void LaunchTool(int n); // n = 1..5
    void KR1Click();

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
    void RebindModels();

  public:
    // Sets the four section widths of a header without running Header1Sized.
    void SetHeaderWidths(QHeaderView* header, const std::array<int, 4>& widths);
    std::array<int, 4> HeaderWidths(const QHeaderView* header) const;

  private:
    bool inHeaderSync_ = false;

    std::string settingsPath_;
    std::optional<CatalogueFile> catalogueFile_;
    bool forceQuit_ = false;
};

} // namespace mildas::ui
