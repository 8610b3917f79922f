#pragma once
// The tool registration dialog: the default editor and the five tools of the
// "新規作成(&N)" submenus. It is given the window's tool table (SetTable)
// and hands back the edited one (Table), which the window applies however
// the dialog was closed (OK, close box or Escape): there is no cancel. A file
// chosen by browsing holds even if its caption is changed afterwards, and a
// tool's path cannot be removed here.

#include <QDialog>
#include <QString>

#include <array>
#include <optional>

class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mildas::ui {

// The tools and the default editor, as the settings hold them.
struct ToolTable {
    QString DefaultEditor;
    std::array<QString, 5> Paths;    // tools 1 to 5
    std::array<QString, 5> Captions; // their menu captions
    bool operator==(const ToolTable&) const = default;
};

class TRegistTool final : public QDialog {
    Q_OBJECT
  public:
    // Byte limits of a caption box and of a path or the default editor.
    static constexpr int MaxCaptionBytes = 20;
    static constexpr int MaxPathBytes = 255;

    explicit TRegistTool(QWidget* owner);

    // The table to edit, before the dialog is shown; the edited table, final
    // once the dialog has closed.
    void SetTable(const ToolTable& table) { table_ = table; }
    const ToolTable& Table() const noexcept { return table_; }

    QGroupBox* GroupBox1;
    QLabel* Image6;
    QLineEdit* Edit6;
    QPushButton* Button6;
    // Which application opens documents when the setting names no program
    // found here: the desktop's default application for plain text.
    QLabel* EditorInUse;
    std::array<QFrame*, 5> Panels{};   // Panel1..Panel5
    std::array<QLabel*, 5> Images{};   // Image1..Image5
    std::array<QLineEdit*, 5> Edits{}; // Edit1..Edit5
    std::array<QPushButton*, 5> Buttons{};
    QGroupBox* GroupBox2;
    QPushButton* BitBtn1;
    QFileDialog* OpenDialog1;

    void FormShow();
    // One handler for Button1..Button5: the tool number is the last
    // character of the button's name.
    void Button1Click(const QPushButton* sender);
    void SetToolPath(int n, const QString& path); // n = 1..5
    void Button6Click();
    void FormClose();

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Runs the shared file dialog; the chosen file, or nothing when the user
    // cancelled or the file cannot be registered (reported to the user).
    std::optional<QString> Browse();
    void ShowIcon(QLabel* image, const QString& program);
    void ShowEditorInUse();

    ToolTable table_;
    QString initialDir_; // where the file dialog opens, shared by the six buttons
};

} // namespace mildas::ui
