/*
 * Shows the built-in help page in a text browser, under a bar with navigation buttons and a find
 * box. The browser holds the state that the rest works on: its history switches the back and
 * forward buttons through signals, and its text cursor marks both the current match and the place
 * where the next search starts. Typing, Enter and Shift+Enter all end in FindInPage, which differs
 * only in direction and in whether it moves past the current match. ShowContents is the way in: it
 * loads the page, places the window the first time and brings it to the front.
 */
#include "ui/dialogs/HelpWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace mildas::ui {

namespace {

QToolButton* Button(QWidget* parent, const char* name, const QString& caption, const QIcon& icon,
                    const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

// The action must also be added to the window: being its child is not enough for the shortcut to
// work. The window context lets the key act whichever of the window's widgets has the focus.
QAction* Key(QWidget* window, const char* name, const QKeySequence& keys) {
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    return action;
}

} // namespace

// The Qt::Window flag makes this a window of its own even when it has a parent; the parent still
// owns it and serves to place it.
THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("ミルダス ヘルプ"));
    // Closing the help never ends the program; the main window does.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 560);

    BackBtn =
        Button(this, "BackBtn", QStringLiteral("戻る"), style()->standardIcon(QStyle::SP_ArrowBack),
               QStringLiteral("前のページに戻る (Alt+←)"));
    ForwardBtn = Button(this, "ForwardBtn", QStringLiteral("進む"),
                        style()->standardIcon(QStyle::SP_ArrowForward),
                        QStringLiteral("次のページに進む (Alt+→)"));
    ContentsBtn = Button(this, "ContentsBtn", QStringLiteral("目次"),
                         style()->standardIcon(QStyle::SP_DirHomeIcon),
                         QStringLiteral("目次のページを表示する"));
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setPlaceholderText(QStringLiteral("ページ内を検索 (Ctrl+F)"));
    FindEdit->setClearButtonEnabled(true);
    FindEdit->setToolTip(QStringLiteral("Enter で次を、Shift+Enter で前を探します"));
    FindStatus = new QLabel(this);
    FindStatus->setObjectName(QStringLiteral("FindStatus"));

    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    // The browser follows links between help pages itself; links to outside are not handed to the
    // desktop.
    HelpBrowser->setOpenLinks(true);
    HelpBrowser->setOpenExternalLinks(false);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    bar->addWidget(BackBtn);
    bar->addWidget(ForwardBtn);
    bar->addWidget(ContentsBtn);
    bar->addStretch();
    bar->addWidget(FindStatus);
    bar->addWidget(FindEdit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(HelpBrowser);

    // There is no history yet; the availability signals connected below switch both buttons from
    // here on.
    BackBtn->setEnabled(false);
    ForwardBtn->setEnabled(false);
    connect(BackBtn, &QToolButton::clicked, HelpBrowser, &QTextBrowser::backward);
    connect(ForwardBtn, &QToolButton::clicked, HelpBrowser, &QTextBrowser::forward);
    connect(ContentsBtn, &QToolButton::clicked, this, [this] {
        HelpBrowser->setSource(ContentsUrl());
        // The address carries no anchor, so the jump to the contents is a separate step that needs
        // the page loaded first.
        HelpBrowser->scrollToAnchor(QStringLiteral("contents"));
    });
    connect(HelpBrowser, &QTextBrowser::backwardAvailable, BackBtn, &QToolButton::setEnabled);
    connect(HelpBrowser, &QTextBrowser::forwardAvailable, ForwardBtn, &QToolButton::setEnabled);
    // A "not found" note belongs to the page just left, so a change of page clears it.
    connect(HelpBrowser, &QTextBrowser::sourceChanged, FindStatus, &QLabel::clear);

    // textEdited reports only the user's own editing, so text set by code would start no search.
    connect(FindEdit, &QLineEdit::textEdited, this, [this] { FindInPage(false, false); });
    connect(FindEdit, &QLineEdit::returnPressed, this, [this] { FindInPage(false, true); });

    connect(Key(this, "KeyBack", QKeySequence(Qt::ALT | Qt::Key_Left)), &QAction::triggered,
            HelpBrowser, &QTextBrowser::backward);
    connect(Key(this, "KeyForward", QKeySequence(Qt::ALT | Qt::Key_Right)), &QAction::triggered,
            HelpBrowser, &QTextBrowser::forward);
    connect(Key(this, "KeyFind", QKeySequence(Qt::CTRL | Qt::Key_F)), &QAction::triggered, this,
            [this] { FindFocus(); });
    connect(Key(this, "KeyClose", QKeySequence(Qt::Key_Escape)), &QAction::triggered, this,
            &QWidget::close);
    // Shift+Enter in the find box: the previous match.
    auto* previous = new QAction(FindEdit);
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return));
    // Active only while the find box has the focus. The shortcut takes the key before the line
    // edit sees it, which would otherwise report returnPressed and search forward.
    previous->setShortcutContext(Qt::WidgetShortcut);
    FindEdit->addAction(previous);
    connect(previous, &QAction::triggered, this, [this] { FindInPage(true, true); });
}

// A qrc address names a resource held in the program, so the page needs no file on disk.
QUrl THelpWindow::ContentsUrl() {
    return QUrl(QStringLiteral("qrc:/help/mildas.html"));
}

void THelpWindow::FindFocus() {
    FindEdit->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next key typed replaces it.
    FindEdit->selectAll();
}

// The browser's find starts after a selected match, or before it when going backward, and selects
// what it finds. In "cat cart", typing "ca" selects the first two letters; adding "r" goes back to
// position 0 and finds "car" at 4. Enter, with again set, keeps the selection and so moves on to
// the next match.
bool THelpWindow::FindInPage(bool backward, bool again) {
    const QString text = FindEdit->text();
    FindStatus->clear();
    if (text.isEmpty()) {
        return false;
    }
    QTextCursor cursor = HelpBrowser->textCursor();
    if (!again && cursor.hasSelection()) {
        // Typing on: the match may grow where it stands.
        cursor.setPosition(cursor.selectionStart());
        HelpBrowser->setTextCursor(cursor);
    }
    // No case flag is given, so upper and lower case match each other.
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (HelpBrowser->find(text, flags)) {
        return true;
    }
    // Round from the other end of the page.
    QTextCursor wrap(HelpBrowser->document());
    // The second try covers the page from its far end, so a page with a single match finds that
    // one again. The cursor is set in the browser because find searches from the browser's own
    // cursor.
    wrap.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    HelpBrowser->setTextCursor(wrap);
    if (HelpBrowser->find(text, flags)) {
        return true;
    }
    // Undoes the jump to the page's end or start, so a failed search does not lose the reader's
    // place.
    HelpBrowser->setTextCursor(cursor);
    FindStatus->setText(QStringLiteral("見つかりません"));
    return false;
}

void THelpWindow::ShowContents() {
    HelpBrowser->setSource(ContentsUrl());
    HelpBrowser->scrollToAnchor(QStringLiteral("contents"));
    // Placed once only, so later openings keep the position the user gave the window. Without a
    // parent nothing is marked as placed.
    if (!placed_ && parentWidget() != nullptr) {
        // Over the middle of the main window, on its screen.
        placed_ = true;
        QRect frame(QPoint(), size());
        frame.moveCenter(parentWidget()->frameGeometry().center());
        if (const QScreen* screen = parentWidget()->screen()) {
            const QRect room = screen->availableGeometry();
            // Keeps the window within the free area of the screen. With an area from 0 to 1919 and
            // a width of 640, a left edge of 1580 is pulled back to 1280. On an area only 600 wide
            // the limit would be -40; the max raises it to 0, since clamp needs an upper bound not
            // below the lower one.
            frame.moveLeft(std::clamp(frame.left(), room.left(),
                                      std::max(room.left(), room.right() + 1 - frame.width())));
            frame.moveTop(std::clamp(frame.top(), room.top(),
                                     std::max(room.top(), room.bottom() + 1 - frame.height())));
        }
        move(frame.topLeft());
    }
    // A minimized window has to be restored; show() alone would leave it minimized.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    // A help window that is already open behind others is not brought forward by show(), hence
    // these two calls.
    raise();
    activateWindow();
}

} // namespace mildas::ui
