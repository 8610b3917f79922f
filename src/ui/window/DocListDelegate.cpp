/*
 * Draws the rows of a folder list. For each row, paint prepares the style option, ListBox1DrawItem
 * fetches the record and the state of its file through model roles, and DrawDocRow paints in
 * layers: fill, native frame, icon, marker selection frame, texts. Column places and colours come
 * from small functions that take plain values. The delegate holds the style and the row height;
 * the free functions at the end change them through the list and then refresh it.
 */
#include "ui/window/DocListDelegate.h"

#include "platform/datetime.h"
#include "platform/desktop/icons.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/Contrast.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace mildas::ui {

// An inner width of 600 with sections 200, 100 and 100 leaves 200 for the last; an inner width of
// 350 leaves -50, which ColumnRects treats as a column not drawn.
std::array<int, 4> ReadSectionWidths(int innerWidth, const std::array<int, 3>& first3) {
    return {first3[0], first3[1], first3[2], innerWidth - first3[0] - first3[1] - first3[2]};
}

std::array<int, 4> ReadSectionWidths(const QHeaderView* header) {
    // Without a header of at least four sections all widths are 0, so ColumnRects gives no
    // rectangle and the row shows no text.
    if (header == nullptr || header->count() < 4) {
        return {};
    }
    return ReadSectionWidths(
        header->viewport()->width(),
        {header->sectionSize(0), header->sectionSize(1), header->sectionSize(2)});
}

// With row.left() 0, widths 100, 20, 80, 200 and offset 4, the first text runs from 4 to 96, the
// second has no rectangle, the third runs from 124 to 196 and the fourth from 204 to 396. The
// offset counts for the first column alone; the others start 4 pixels into their section.
std::array<std::optional<QRect>, 4> ColumnRects(const QRect& row, const std::array<int, 4>& w,
                                                int offset) {
    std::array<std::optional<QRect>, 4> rects;
    int left = row.left(); // the section's left edge
    for (std::size_t c = 0; c < 4; ++c) {
        const int right = left + w[c];
        if (w[c] > MinDrawnColumn) {
            const int textLeft = (c == 0 ? row.left() + offset : left + 4);
            const int textRight = right - 4; // exclusive
            // In icon view the offset is 40, so a first section of 30 would end its text at 26,
            // before its start. The width is then held at 0 and DrawDocRow skips the column.
            rects[c] = QRect(textLeft, row.top(), std::max(0, textRight - textLeft), row.height());
        }
        left = right; // a column not drawn keeps its place
    }
    return rects;
}

std::optional<QColor> MarkerFill(int marker, const std::array<int, 5>& colours) {
    // Checked before the cast, since marker - 1 is the index: marker 1 takes colours[0] and marker
    // 5 takes colours[4].
    if (marker < 1 || marker > 5) {
        return std::nullopt;
    }
    return FromWinColor(colours[static_cast<std::size_t>(marker - 1)]);
}

QColor RowTextColour(const std::optional<QColor>& fill, bool missing, bool selected,
                     const QPalette& palette, QPalette::ColorGroup group) {
    if (fill) {
        return missing ? ReadableGrey(*fill) : ReadableText(*fill);
    }
    // Missing goes before selected: the grey is picked against the background the row really has,
    // the highlight when selected and the base otherwise.
    if (missing) {
        return ReadableGrey(palette.color(group, selected ? QPalette::Highlight : QPalette::Base));
    }
    return palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
}

QIcon MissingFileIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("image-missing"),
                                  QIcon::fromTheme(QStringLiteral("dialog-question")));
    return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion)
                         : icon;
}

void DrawDocRow(QPainter* painter, const QStyleOptionViewItem& option, const TDocInfo* doc,
                const RowFile& file, const RowStyle& style, const RowIcons& icons) {
    if (doc == nullptr) {
        return;
    }
    const QWidget* widget = option.widget;
    const QStyle* painterStyle = widget != nullptr ? widget->style() : QApplication::style();
    const QRect r = option.rect;

    // The style paints the row's background, the selection and the focus
    // frame, so the list looks native; the texts come afterwards.
    QStyleOptionViewItem frame(option);
    // Text, icon and check box are taken out of the copy so the style does not draw them a second
    // time; option itself stays whole for the steps below.
    frame.text.clear();
    frame.icon = QIcon();
    frame.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration |
                        QStyleOptionViewItem::HasCheckIndicator);
    frame.showDecorationSelected = true;
    const std::optional<QColor> fill = MarkerFill(doc->Marker, style.colours);
    // The fill is painted by fillRect below, before the style draws. A brush left here could be
    // painted over it.
    frame.backgroundBrush = Qt::NoBrush;
    if (fill) {
        // A marker's colour stays also when the row is selected.
        frame.state &= ~QStyle::State_Selected;
    }
    painter->fillRect(r, fill ? QBrush(*fill) : option.palette.brush(QPalette::Base));
    painterStyle->drawControl(QStyle::CE_ItemViewItem, &frame, painter, widget);

    int offset = ListTextOffset;
    if (style.iconView) {
        // A missing file takes its own icon before any look at the path. A null icon, also the one
        // of a row without a local path, gives way to the fallback.
        QIcon icon = file.missing  ? icons.missing
                     : file.native ? desktop::DocumentIcon(*file.native)
                                   : QIcon();
        if (icon.isNull()) {
            icon = icons.fallback;
        }
        icon.paint(painter, QRect(r.topLeft(), QSize(IconRowHeight, IconRowHeight)));
        offset = IconTextOffset;
    }

    // Read from option, not from frame, where a marker row has already lost its selected state.
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(RowTextColour(fill, file.missing, selected, option.palette, group));
    if (fill && selected) {
        // A marker row keeps its colour when selected: a frame shows it.
        const QColor frameColour =
            SelectionFrame(*fill, option.palette.color(group, QPalette::Highlight));
        painter->save();
        painter->setPen(QPen(frameColour, SelectionFrameWidth));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its line, so the rectangle moves in by half the pen: with a width of
        // 2, by 1 pixel, and the stroke covers the outer 2 pixels without leaving the row.
        const qreal half = SelectionFrameWidth / 2.0;
        painter->drawRect(QRectF(r).adjusted(half, half, -half, -half));
        painter->restore();
    }
    const auto rects = ColumnRects(r, style.widths, offset);
    // Copies: the record's dates may lie on unaligned addresses.
    const double shown = doc->ShowDate;
    const double updated = doc->UpdateDate;
    const std::array<QString, 4> texts{
        FromCp932(doc->DocName.view()), QString::fromStdString(datetime::FormatShort(shown)),
        QString::fromStdString(datetime::FormatShort(updated)), FromCp932(doc->PathName.view())};
    for (std::size_t c = 0; c < 4; ++c) {
        if (!rects[c] || rects[c]->isEmpty()) {
            continue;
        }
        // From the rectangle's top-left corner, one line; a text too long
        // for its column ends in "…" at the column's edge.
        painter->setClipRect(*rects[c]);
        // Measured with the painter's metrics, so setFont above must come first for the shortened
        // text to fit its column.
        const QString fitted =
            painter->fontMetrics().elidedText(texts[c], Qt::ElideRight, rects[c]->width());
        painter->drawText(*rects[c], Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, fitted);
    }
    painter->restore();
}

// Both stand-by icons are looked up once here and serve all rows, so painting does not search the
// icon theme for them again.
TDocListDelegate::TDocListDelegate(const RowStyle& style, int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), style_(style),
      rowHeight_(rowHeight), icons_{desktop::FallbackIcon(), MissingFileIcon()} {}

void TDocListDelegate::ListBox1DrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    // The record and what is known of its file come through the model's
    // roles, so the drawing is the same through the list's filter and sort.
    const QVariant record = index.data(FolderModel::DocInfoRole);
    // A role that gives no record, as for an invalid index, leads to a null doc, and the row stays
    // unpainted.
    if (!record.canConvert<TDocInfo>()) {
        DrawDocRow(painter, option, nullptr, {}, style_, icons_);
        return;
    }
    const TDocInfo doc = record.value<TDocInfo>();
    RowFile file;
    file.missing = index.data(FolderModel::MissingRole).toBool();
    // The path is used for the document's icon alone, so list view and missing files do without
    // the mapping.
    if (style_.iconView && !file.missing) {
        const QVariant local = index.data(FolderModel::LocalPathRole);
        if (local.isValid()) {
            file.native = local.toByteArray().toStdString();
        }
    }
    DrawDocRow(painter, option, &doc, file, style_, icons_);
}

void TDocListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem prepared(option);
    // Fills in font, palette and the other item data from the index; DrawDocRow takes its font and
    // colours from this prepared copy.
    initStyleOption(&prepared, index);
    ListBox1DrawItem(painter, prepared, index);
}

QSize TDocListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& /*index*/) const {
    // As wide as the list shows, so the row never scrolls sideways.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
    return {std::max(1, width), rowHeight_};
}

void TDocListDelegate::SetRowHeight(int height) {
    // A height of 0 or less becomes 1, so a row keeps some size in the layout.
    rowHeight_ = std::max(1, height);
    Q_EMIT sizeHintChanged(QModelIndex());
}

int RowHeight(const QListView* list) {
    const auto* delegate =
        list != nullptr ? qobject_cast<const TDocListDelegate*>(list->itemDelegate()) : nullptr;
    return delegate != nullptr ? delegate->RowHeight() : 0;
}

void SetRowHeight(QListView* list, int height) {
    auto* delegate =
        list != nullptr ? qobject_cast<TDocListDelegate*>(list->itemDelegate()) : nullptr;
    if (delegate == nullptr) {
        return;
    }
    // The delegate gets the height first, because the new layout asks its sizeHint for the size of
    // the rows.
    delegate->SetRowHeight(height);
    list->doItemsLayout();
    list->viewport()->update();
}

void SetRowStyle(QListView* list, const RowStyle& style) {
    auto* delegate =
        list != nullptr ? qobject_cast<TDocListDelegate*>(list->itemDelegate()) : nullptr;
    // An equal style returns early, so pushing the same values again costs no repaint. A new style
    // needs no new layout, as sizeHint does not depend on it.
    if (delegate == nullptr || delegate->Style() == style) {
        return;
    }
    delegate->SetStyle(style);
    list->viewport()->update();
}

} // namespace mildas::ui
