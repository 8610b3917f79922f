#pragma once
// The find dialog: the search text, a marker filter, the fields to look in,
// letter case, and whether the hits go into a new folder. Its controls keep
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
#include <memory>
#include <optional>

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
    QGroupBox* GroupBox3;
    QCheckBox* CheckBox6; // 検索結果でフォルダ作成
    QLabel* Label2;
    QLineEdit* foldername;

    // The marker names and colours (0x00BBGGRR) the marker list is rebuilt
    // from at the next showing; index 0 is marker 1.
    void SetMarkers(const std::array<QString, 5>& names, const std::array<int, 5>& colours);

    // After OK: the conditions of the search, and the name of the folder for
    // its hits (nothing when the switch is off; the name may be empty).
    search::SearchConditions Conditions() const;
    std::optional<QString> ResultFolder() const;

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

// The modal window that counts the documents read by a long search. It has no
// cancel button and cannot be closed by the user: it goes when the search ends.
class TSearchProgress final : public QDialog {
    Q_OBJECT
  public:
    explicit TSearchProgress(QWidget* parent = nullptr);

    QLabel* Label1;
    QProgressBar* ProgressBar1;

    void SetProgress(int done, int total);

  public Q_SLOTS:
    void reject() override; // Escape does not close it

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// Shows a TSearchProgress once a search has run for delayMs and keeps it up
// to date; removes it when it goes out of scope.
class SearchProgressWindow final {
  public:
    SearchProgressWindow(QWidget* parent, int delayMs);
    ~SearchProgressWindow();
    SearchProgressWindow(const SearchProgressWindow&) = delete;
    SearchProgressWindow& operator=(const SearchProgressWindow&) = delete;

    // Called with the number of documents read and their total.
    void Update(int done, int total);
    bool Shown() const noexcept { return window_ != nullptr; }

  private:
    QWidget* parent_;
    int delayMs_;
    QElapsedTimer clock_;
    std::unique_ptr<TSearchProgress> window_; // made once the delay has passed
};

} // namespace mildas::ui
