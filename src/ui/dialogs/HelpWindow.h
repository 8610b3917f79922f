#pragma once
// The program's help window: the HTML help file in a text browser, opened
// at its contents page over the main window, with back and forward buttons,
// the contents, and a find box (Ctrl+F; Enter finds the next, Shift+Enter
// the previous). Escape closes it.

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolButton;

namespace mildas::ui {

class THelpWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit THelpWindow(QWidget* parent = nullptr);

    // Shows the window at the contents page and brings it to the front; the
    // first time over the middle of its parent.
    void ShowContents();

    static QUrl ContentsUrl();

    QToolButton* BackBtn;     // 戻る (Alt+Left)
    QToolButton* ForwardBtn;  // 進む (Alt+Right)
    QToolButton* ContentsBtn; // 目次
    QLineEdit* FindEdit;      // ページ内の検索
    QLabel* FindStatus;       // 見つかりません
    QTextBrowser* HelpBrowser;

    // Finds the find box's text in the page from the current selection on,
    // wrapping at the end; again: after the current match (else from its
    // start, so typing extends it). False when the page does not hold it.
    bool FindInPage(bool backward, bool again);
    void FindFocus(); // Ctrl+F

  private:
    bool placed_ = false;
};

} // namespace mildas::ui
