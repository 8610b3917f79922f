#pragma once
// The marker list of the document information dialog and the find dialog: a
// drop-down of six owner-drawn items, item k standing for marker number k.
// Item 0 reads "未設定" on the list's own colours; items 1 to 5 show the
// names of markers 1 to 5 on their colours, also when selected.

#include "ui/support/Metrics.h"

#include <QColor>
#include <QComboBox>
#include <QString>
#include <QStyledItemDelegate>

#include <array>

namespace mildas::ui {

// "未設定", the text of marker number 0.
QString NoMarkerText();

// Draws and measures the marker list's items (ComboBox1DrawItem and
// ComboBox1MeasureItem), for the popup list and the selection field alike.
class TMarkerItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TMarkerList final : public QComboBox {
    Q_OBJECT
  public:
    // Role carrying an item's marker colour (a QColor; none for item 0).
    static constexpr int ColourRole = Qt::UserRole + 1;

    explicit TMarkerList(QWidget* parent = nullptr);

    // Builds the six items anew from the marker names and colours (index 0 =
    // marker 1), as each opening of a dialog does; selects item 0.
    void Rebuild(const std::array<QString, 5>& names, const std::array<int, 5>& colours);

    // Item height: the font's absolute height in pixels + 2.
    int ItemHeight() const;

    // Draws item k into rect as the list does (ComboBox1DrawItem).
    static void DrawItem(QPainter* painter, const QStyleOptionViewItem& option, int k,
                         const QString& text, const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace mildas::ui
