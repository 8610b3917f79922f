#pragma once
// The version box: white, three pictures, the program's name and an OK button.

#include <QDialog>

class QLabel;
class QPushButton;

namespace mildas::ui {

class TAboutBox final : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProgramIcon;
    QLabel* Picture2;
    QLabel* Picture3;
    QLabel* ProductName;
    QLabel* Version;
    QPushButton* OKButton;

  protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace mildas::ui
