/*
 * Adds two things to a plain list view: a hint painted over the empty viewport and a notice bar
 * above the rows. The bar is built hidden in the constructor; ShowNotice and HideNotice switch
 * noticeShown_, and PlaceNotice turns that flag into a viewport margin and the bar's geometry. A
 * resize runs PlaceNotice again, so the bar follows the width of the list.
 */
#include "ui/window/DocListView.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace mildas::ui {

TDocListView::TDocListView(QWidget* parent) : QListView(parent) {
    notice_ = new QFrame(this);
    notice_->setObjectName(QStringLiteral("NoticeBar"));
    notice_->setFrameShape(QFrame::StyledPanel);
    notice_->setAutoFillBackground(true);
    // The tooltip colours stand out from the rows in light and dark themes alike.
    QPalette colours = notice_->palette();
    colours.setColor(QPalette::Window, palette().color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, palette().color(QPalette::ToolTipText));
    notice_->setPalette(colours);
    noticeText_ = new QLabel(notice_);
    noticeText_->setObjectName(QStringLiteral("NoticeText"));
    noticeText_->setWordWrap(false);
    noticeButton_ = new QToolButton(notice_);
    noticeButton_->setObjectName(QStringLiteral("NoticeButton"));
    noticeButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    noticeClose_ = new QToolButton(notice_);
    noticeClose_->setObjectName(QStringLiteral("NoticeClose"));
    noticeClose_->setAutoRaise(true);
    noticeClose_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    noticeClose_->setToolTip(QStringLiteral("閉じる"));
    auto* row = new QHBoxLayout(notice_);
    row->setContentsMargins(6, 2, 2, 2);
    row->addWidget(noticeText_, 1);
    row->addWidget(noticeButton_);
    row->addWidget(noticeClose_);
    notice_->hide();
    connect(noticeClose_, &QToolButton::clicked, this, [this] {
        // Hidden before the signal goes out, so a receiver that shows another notice at once does
        // not have it taken away again.
        HideNotice();
        Q_EMIT NoticeClosed();
    });
}

void TDocListView::SetEmptyHint(const QString& text) {
    if (text != hint_) {
        hint_ = text;
        viewport()->update();
    }
}

bool TDocListView::ShowsEmptyHint() const {
    // Counts the rows of the model the view has, so under a filter model the hint also appears
    // when no row passes.
    return !hint_.isEmpty() && (model() == nullptr || model()->rowCount(rootIndex()) == 0);
}

void TDocListView::ShowNotice(const QString& text, QAction* action) {
    noticeText_->setText(text);
    noticeButton_->setDefaultAction(action);
    // The bar's own flag is asked, since isVisible would also be false while the list itself is
    // hidden.
    if (!noticeShown_) {
        noticeShown_ = true;
        notice_->show();
    }
    PlaceNotice();
}

void TDocListView::HideNotice() {
    if (!noticeShown_) {
        return;
    }
    noticeShown_ = false;
    notice_->hide();
    PlaceNotice();
}

void TDocListView::PlaceNotice() {
    const int height = noticeShown_ ? notice_->sizeHint().height() : 0;
    // The margin pushes the viewport down by the bar's height, and 0 gives the room back. The bar
    // is a child of the list, not of the viewport, so it stays put when the rows scroll.
    setViewportMargins(0, height, 0, 0);
    const QRect inside = contentsRect();
    notice_->setGeometry(inside.left(), inside.top(), inside.width(), height);
}

void TDocListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    PlaceNotice();
}

void TDocListView::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the hint lies on top of the background.
    QListView::paintEvent(event);
    if (!ShowsEmptyHint()) {
        return;
    }
    QPainter painter(viewport());
    QColor ink = palette().color(QPalette::PlaceholderText);
    painter.setPen(ink);
    const QRect room = viewport()->rect().adjusted(16, 16, -16, -16);
    painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, hint_);
}

} // namespace mildas::ui
