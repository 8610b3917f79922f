#pragma once
// The row drawing of every folder list (ListBox1DrawItem): the row filled in
// its marker's colour or the list's own, the program icon in icon view, and
// four texts placed under the sections of the first folder's header.
//
// What the drawing computes is kept in plain functions so it can be checked
// without painting.

#include "catalogue/docinfo.h"
#include "ui/support/Metrics.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QRect>
#include <QStyledItemDelegate>

#include <array>
#include <optional>
#include <string>

class QFont;
class QHeaderView;
class QListView;

namespace mildas::ui {

// Row height of the icon view and the size of its icons.
constexpr int IconRowHeight = 32;
// Text offset of the first column in list view and in icon view.
constexpr int ListTextOffset = 4;
constexpr int IconTextOffset = 40;
// A column whose section is this wide or narrower is not drawn.
constexpr int MinDrawnColumn = 24;
// The highest font the lists take, in pixels.
constexpr int MaxListFontHeight = 32;

// The four section widths as the drawing reads them: sections 0 to 2 as they
// are, section 3 the rest of the header's inner width (0 or negative when the
// first three are wider than the header).
std::array<int, 4> ReadSectionWidths(int innerWidth, const std::array<int, 3>& first3);
std::array<int, 4> ReadSectionWidths(const QHeaderView* header);

// The text rectangles of the four columns of row, for section widths w and
// the first column's text offset. A column whose section is 24 pixels or
// narrower has no rectangle; the others keep their places. Each rectangle
// runs from 4 pixels after its section's left edge to 4 pixels before its
// right edge (empty when that leaves nothing), with the row's top and bottom.
std::array<std::optional<QRect>, 4> ColumnRects(const QRect& row, const std::array<int, 4>& w,
                                                int offset);

// The fill of a row whose record carries marker: the marker's colour for 1 to
// 5 (colours of markers 1 to 5 as 0x00BBGGRR), nothing for any other value.
std::optional<QColor> MarkerFill(int marker, const std::array<int, 5>& colours);

// The text colour of a row. On a marker's fill: black or white, whichever
// contrasts more, whatever the palette and the selection (a selected marker
// row gets a frame of SelectionFrameWidth pixels instead); else the palette's
// text or highlighted text. A missing file's text is a grey that still
// reads on its fill.
QColor RowTextColour(const std::optional<QColor>& fill, bool missing, bool selected,
                     const QPalette& palette, QPalette::ColorGroup group);
constexpr int SelectionFrameWidth = 2;

// What a row's drawing takes from the main window: the view mode, the four
// section widths of the first folder's header and the marker colours. The
// window pushes a new value to every list when one of them changes.
struct RowStyle {
    bool iconView = false;
    std::array<int, 4> widths{};
    std::array<int, 5> colours{}; // markers 1 to 5 as 0x00BBGGRR
    bool operator==(const RowStyle&) const = default;
};

// What a row's drawing knows of the entry's file, from the folder's model:
// whether it was found missing, and in icon view where it is on this host.
struct RowFile {
    bool missing = false;
    std::optional<std::string> native; // looked up only for the icon
};

// The icons a row takes when its document gives none: the program's own, and
// the one of a missing file.
struct RowIcons {
    QIcon fallback;
    QIcon missing;
};

// The icon drawn for a missing file: from the icon theme, else the style's.
QIcon MissingFileIcon();

// Draws one row: the fill, in icon view the document's icon (fallback, the
// program's own, when it has none; the missing-file icon when its file is
// missing), the four texts in the prepared font and RowTextColour, and the
// frame of a selected marker row. A null doc draws nothing.
void DrawDocRow(QPainter* painter, const QStyleOptionViewItem& option, const TDocInfo* doc,
                const RowFile& file, const RowStyle& style, const RowIcons& icons);

// The delegate of one folder list. Its row height is the list's one row
// height; it draws with the last style it was given.
class TDocListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    TDocListDelegate(const RowStyle& style, int rowHeight, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void ListBox1DrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const;

    int RowHeight() const noexcept { return rowHeight_; }
    void SetRowHeight(int height);

    const RowStyle& Style() const noexcept { return style_; }
    void SetStyle(const RowStyle& style) { style_ = style; }

  private:
    RowStyle style_;
    int rowHeight_;
    RowIcons icons_;
};

// The row height of a folder list (its delegate's); 0 for a list without one.
int RowHeight(const QListView* list);
// Sets a folder list's row height and lays its rows out anew.
void SetRowHeight(QListView* list, int height);
// Gives a folder list's delegate a new style and repaints the list when the
// style differs from the one it had.
void SetRowStyle(QListView* list, const RowStyle& style);

} // namespace mildas::ui
