#pragma once
// The find dialog: the search text, a marker filter, the fields to look in,
// letter case, the current folder or all folders, and whether the hits go
// into a new folder. Its controls keep
// their states from one search to the next for as long as the program runs;
// each showing resets the marker filter, and each opening the result folder
// switch and name: the result folder is asked for afresh by each search.
//
// Also the progress window of a long search of document bodies.

#include "search/folder_search.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace mildas::ui {

class TMarkerList;

class TFindDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit TFindDlg(QWidget* parent = nullptr);

    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label7;
    TMarkerList* ComboBox1;
    QGroupBox* GroupBox1;
    QCheckBox* CheckBox1; // 文書名
    QCheckBox* CheckBox2; // メモ
    QCheckBox* CheckBox3; // 本文
    QCheckBox* CheckBox5; // ファイル名
    QGroupBox* GroupBox2;
    QCheckBox* CheckBox4; // 大/小文字の区別
    QCheckBox* CheckBox8; // あいまい検索: texts compared after folding width and kana
    QGroupBox* GroupBox3;
    QCheckBox* CheckBox6; // 検索結果でフォルダ作成
    QLabel* Label2;
    QLineEdit* foldername;
    QCheckBox* CheckBox7; // すべてのフォルダ: every folder instead of the current one

    // The marker names and colours (0x00BBGGRR) the marker list is rebuilt
    // from at the next showing; index 0 is marker 1.
    void SetMarkers(const std::array<QString, 5>& names, const std::array<int, 5>& colours);

    // After OK: the conditions of the search, and the name of the folder for
    // its hits (nothing when the switch is off; the name may be empty).
    search::SearchConditions Conditions() const;
    std::optional<QString> ResultFolder() const;

    // Whether every folder is searched, not only the current one: given
    // before the showing (the window keeps it from search to search), read
    // after OK.
    void SetAllFolders(bool all);
    bool AllFolders() const;

    // How long a search of document bodies runs before its progress window
    // appears, in milliseconds.
    int ProgressDelayMs = 1000;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void OKBtnClick();
    void CancelBtnClick();
    void CheckBox6Click();

    std::array<QString, 5> markerNames_;
    std::array<int, 5> markerColours_{};
};

// The window that counts the documents read by a long search and names the
// one being read. 中止, Escape and its close box ask the search to stop
// (StopRequested); the window itself goes when the search has ended. It
// holds back only its parent window, so 中止 always answers.
class TSearchProgress final : public QDialog {
    Q_OBJECT
  public:
    explicit TSearchProgress(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2; // the document being read
    QProgressBar* ProgressBar1;
    QPushButton* StopBtn; // 中止

    void SetProgress(int done, int total);
    // The native path of the document being read; empty: none.
    void SetReading(const std::string& nativePath);
    // The stop was asked for: the window says so until the search has ended.
    void SetStopping();

  Q_SIGNALS:
    void StopRequested();

  public Q_SLOTS:
    void reject() override; // Escape

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// Shows a TSearchProgress once a search has run for delayMs and keeps it up
// to date; removes it when it goes out of scope. onStop runs when the user
// asks the search to stop.
class SearchProgressWindow final {
  public:
    SearchProgressWindow(QWidget* parent, int delayMs, std::function<void()> onStop);
    ~SearchProgressWindow();
    SearchProgressWindow(const SearchProgressWindow&) = delete;
    SearchProgressWindow& operator=(const SearchProgressWindow&) = delete;

    // The documents read, their total and the one being read.
    void Update(int done, int total, const std::string& reading = {});
    // The search is stopping (also when asked by other means than the window).
    void Stopping();
    bool Shown() const noexcept { return window_ != nullptr; }

  private:
    QWidget* parent_;
    int delayMs_;
    std::function<void()> onStop_;
    bool stopping_ = false;
    QElapsedTimer clock_;
    std::unique_ptr<TSearchProgress> window_; // made once the delay has passed
};

} // namespace mildas::ui
