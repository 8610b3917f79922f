#pragma once
// The folder name dialog, used for adding and for renaming a folder. The name
// box takes at most 20 CP932 bytes and only characters CP932 can hold.

#include <QDialog>
#include <QString>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mildas::ui {

class TMakeFolderDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit TMakeFolderDlg(QWidget* parent = nullptr);

    QFrame* Bevel1;
    QLabel* Label1;
    QLineEdit* FolderName;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Before the dialog is shown: its caption and the name it proposes.
    void SetName(const QString& caption, const QString& name);
    // After it closed: the name box's text (perhaps empty) when OK closed
    // it, nothing otherwise.
    std::optional<QString> Name() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
};

} // namespace mildas::ui
