#pragma once
// The document information dialog, shared by registering and editing: the
// path, name, memo, body-search switch and marker of one document, with the
// file's update date, the entry's reference date and count and the icon of
// the program that opens the file. The caller sets the caption, the boxes
// and the marker preset, shows the dialog and reads the boxes after OK.

#include "catalogue/doc_form.h"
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
    QFileDialog* OpenDialog1; // the browse dialog

    // The marker item selected when the dialog opens.
    int MarkerPreset = 0;
    // Where the path box's stored path is on this computer, for the next opening.
    PathMap Paths;
    // The names and colours of markers 1 to 5 for the next opening.
    void SetMarkers(const std::array<QString, 5>& names, const std::array<int, 5>& colours);

    // The index of the selected marker item, -1 when none is selected.
    int SelectedMarker() const;
    // The boxes as the record takes them (see ApplyDocForm).
    DocForm Form() const;

    void FormSHow();
    void OKBtnClick();
    void CancelBtnClick();
    void Button1Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowIcon();
    void KeepFindTabStop();

    std::array<QString, 5> markerNames_;
    std::array<int, 5> markerColours_{};
};

} // namespace mildas::ui
