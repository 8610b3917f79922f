#pragma once
// The choice of an application to open a document with: the applications
// the desktop registers for the file's type, the default one first. The
// caller gives the document's name and the applications (SetChoices),
// shows the dialog and takes the chosen one after OK (Selected).

#include "platform/desktop/associations.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace mildas::ui {

class TOpenWithDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit TOpenWithDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QListWidget* AppList;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Before the dialog is shown: the document's name, and the applications
    // in the order to offer them; the first is selected.
    void SetChoices(const QString& document, const std::vector<desktop::AppChoice>& apps);
    // After OK: the index of the chosen application, -1 when none.
    int Selected() const;

  protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace mildas::ui
