#pragma once
// The document information dialog, shared by registering and editing: the
// path, name, memo, body-search switch and marker of one document, with the
// file's update date, the entry's reference date and count and the icon of
// the program that opens the file. The caller gives it the document
// (SetDocument), the path rules and the markers, shows it and takes the
// form back after OK (Form).

#include "catalogue/doc_form.h"
#include "platform/datetime.h"
#include "platform/pathmap.h"

#include <QDialog>
#include <QString>

#include <array>
#include <optional>
#include <string>

class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mildas::ui {

class TMarkerList;

// The last-write time of the file at path as date-time text, or nothing
// when there is no file there.
std::optional<QString> LastWriteText(const QString& path, const PathMap& map);

class TRegistDocDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit TRegistDocDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QFrame* Bevel2;
    QLabel* Image1;
    QLineEdit* PathName;
    QPushButton* Button1;
    QLabel* Label2; // 更新日時
    QLineEdit* UpdateDate;
    QLabel* Label3; // 参照日時
    QLineEdit* ShowDate;
    QLabel* Label4; // 参照回数
    QLineEdit* ShowTimes;
    QFrame* Bevel1;
    QLabel* Label5; // 文書名
    QLineEdit* DocName;
    QLabel* Label6; // メモ
    QLineEdit* Memo;
    QGroupBox* GroupBox1;
    QRadioButton* FindYes;
    QRadioButton* FindNo;
    QLabel* Label7; // マーカー
    TMarkerList* ComboBox1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* RestBtn;     // 残りも同じ設定で登録, while several files are registered
    QFileDialog* OpenDialog1; // the browse dialog

    // Before the dialog is shown: its caption; the path, name, memo and
    // body-search switch of form in the boxes, and its marker as the item
    // selected at opening; the entry's reference date and count, only shown.
    void SetDocument(const QString& caption, const DocForm& form, datetime::DateTime showDate,
                     int showTimes);
    // Where the path box's stored path is on this computer.
    void SetPathMap(const PathMap& map) { paths_ = map; }
    // The names and colours of markers 1 to 5 for the next opening.
    void SetMarkers(const std::array<QString, 5>& names, const std::array<int, 5>& colours);

    // Before the dialog is shown: whether it offers to register the files
    // after this one as set (RestBtn); after OK, whether the user chose that.
    void SetOfferRest(bool offer);
    bool ForRest() const noexcept { return forRest_; }

    // The index of the selected marker item, -1 when none is selected.
    int SelectedMarker() const;
    // The boxes as the record takes them (see ApplyDocForm).
    DocForm Form() const;

    void FormSHow();
    void OKBtnClick();
    void RestBtnClick();
    void CancelBtnClick();
    void Button1Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowIcon();
    void KeepFindTabStop();
    // The checks of OK; false after telling the user what is wrong.
    bool PathAccepted();

    int markerPreset_ = 0; // the marker item selected when the dialog opens
    bool forRest_ = false;
    PathMap paths_;
    std::array<QString, 5> markerNames_;
    std::array<int, 5> markerColours_{};
};

} // namespace mildas::ui
