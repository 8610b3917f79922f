/*
 * Paints a combo box whose items 1 to 5 lie on their own colours, in the popup and in the closed
 * box alike. Rebuild stores each name as an item's text and each colour under ColourRole. The
 * delegate reads both back for the popup rows and paintEvent reads them for the closed box, and
 * both pass them to the one static DrawItem. The row number doubles as the marker number, so items
 * must not be sorted or inserted elsewhere.
 */
#include "ui/dialogs/MarkerList.h"

#include "ui/support/Metrics.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace mildas::ui {

QString NoMarkerText() {
    return QStringLiteral("未設定");
}

// k alone decides the look: 1 to 5 fill with colour, any other value uses the palette, and 0 also
// swaps text for NoMarkerText, because Rebuild adds item 0 with an empty text.
void TMarkerList::DrawItem(QPainter* painter, const QStyleOptionViewItem& option, int k,
                           const QString& text, const QColor& colour) {
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    painter->save();
    painter->setFont(option.font);
    if (k >= 1 && k <= 5) {
        // A marker keeps its colour as background, also when selected.
        painter->fillRect(r, colour);
    } else {
        painter->fillRect(r, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    }
    // On a marker colour the selection shows only in this text colour and in the focus frame
    // below.
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The text stands at the item's top-left corner, clipped to the item.
    painter->setClipRect(r);
    const QFontMetrics fm(option.font);
    // drawText with a point takes the baseline, not the top of the text, so the ascent is added:
    // top 10 and ascent 14 give baseline 24.
    painter->drawText(QPoint(r.left(), r.top() + fm.ascent()), k == 0 ? NoMarkerText() : text);
    painter->restore();

    // Drawn after restore, so the item's clip, pen and font no longer apply to the frame.
    if ((option.state & QStyle::State_HasFocus) && selected) {
        QStyleOptionFocusRect focus;
        focus.rect = r;
        focus.state = option.state;
        focus.backgroundColor = option.palette.color(QPalette::Highlight);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
    }
}

void TMarkerItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    TMarkerList::DrawItem(painter, option, index.row(), index.data(Qt::DisplayRole).toString(),
                          index.data(TMarkerList::ColourRole).value<QColor>());
}

QSize TMarkerItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // The font's own height in pixels + 2, not the line spacing of its metrics.
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const int dpi = option.widget != nullptr ? option.widget->logicalDpiY() : 96;
    return QSize(base.width(), AbsoluteFontHeight(option.font, dpi) + 2);
}

TMarkerList::TMarkerList(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("ComboBox1"));
    setEditable(false);
    setItemDelegate(new TMarkerItemDelegate(this));
}

void TMarkerList::Rebuild(const std::array<QString, 5>& names, const std::array<int, 5>& colours) {
    clear();
    addItem(QString());
    // Markers count from 1 but the arrays from 0, so item 3 takes names[2] and colours[2].
    for (int k = 1; k <= 5; ++k) {
        addItem(names[static_cast<std::size_t>(k - 1)]);
        setItemData(k, FromWinColor(colours[static_cast<std::size_t>(k - 1)]), ColourRole);
    }
    setCurrentIndex(0);
}

int TMarkerList::ItemHeight() const {
    return AbsoluteFontHeight(font(), logicalDpiY()) + 2;
}

QSize TMarkerList::sizeHint() const {
    QSize s = QComboBox::sizeHint();
    // The style's height stands unless an item needs more: 20 against an item height of 25 gives
    // 25.
    return QSize(s.width(), std::max(s.height(), ItemHeight()));
}

QSize TMarkerList::minimumSizeHint() const {
    QSize s = QComboBox::minimumSizeHint();
    return QSize(s.width(), std::max(s.height(), ItemHeight()));
}

void TMarkerList::paintEvent(QPaintEvent*) {
    // The frame and arrow as the style draws them, the selection field drawn
    // as the item it shows.
    QStylePainter painter(this);
    QStyleOptionComboBox frame;
    initStyleOption(&frame);
    frame.currentText.clear();
    frame.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, frame);

    const int k = currentIndex();
    // Without a current item only the empty frame is shown.
    if (k < 0) {
        return;
    }
    QStyleOptionViewItem item;
    item.initFrom(this);
    item.font = font();
    item.rect =
        style()->subControlRect(QStyle::CC_ComboBox, &frame, QStyle::SC_ComboBoxEditField, this);
    // Replaces the state initFrom took from the widget, so the field looks selected only while the
    // box has the keyboard focus.
    item.state = QStyle::State_Enabled;
    if (hasFocus()) {
        item.state |= QStyle::State_Selected | QStyle::State_HasFocus;
    }
    DrawItem(&painter, item, k, itemText(k), itemData(k, ColourRole).value<QColor>());
}

} // namespace mildas::ui
