#pragma once
// A folder's list: a list view that says what to do when it shows no entry
// (a hint in its middle), and can show a notice bar above its rows with one
// action and a close box. The bar takes room from the rows, never from the
// list's own place in the page.

#include <QListView>
#include <QString>

class QLabel;
class QAction;
class QFrame;
class QToolButton;

namespace mildas::ui {

class TDocListView final : public QListView {
    Q_OBJECT
  public:
    explicit TDocListView(QWidget* parent = nullptr);

    // The text drawn in the middle of the list while it shows no row.
    void SetEmptyHint(const QString& text);
    const QString& EmptyHint() const noexcept { return hint_; }
    // Whether the hint is drawn now: a hint is set and no row is shown.
    bool ShowsEmptyHint() const;

    // Shows the bar with text and a button for action; HideNotice takes it
    // away. The close box hides it and emits NoticeClosed.
    void ShowNotice(const QString& text, QAction* action);
    void HideNotice();
    bool NoticeShown() const noexcept { return noticeShown_; }
    QLabel* NoticeLabel() const noexcept { return noticeText_; }

  Q_SIGNALS:
    void NoticeClosed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PlaceNotice();

    QString hint_;
    QFrame* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QToolButton* noticeButton_ = nullptr;
    QToolButton* noticeClose_ = nullptr;
    bool noticeShown_ = false;
};

} // namespace mildas::ui
