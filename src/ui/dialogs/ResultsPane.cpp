/*
 * Turns search hits into text for the title, cells and clipboard, and shows them in a docked
 * table. A new search enters through SetResults, which takes the title from the rows, moves them
 * into the model and fills the footer. Painting then pulls each cell back through data(), the
 * snippet's three parts travelling under SnippetRole to the delegate. In the other direction,
 * opening a row by mouse, popup or key comes down to the current row's number, which the pane
 * emits for its owner to act on. Row changes made by code are kept from being reported as the
 * user's.
 */
#include "ui/dialogs/ResultsPane.h"

#include "search/folder_search.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace mildas::ui {

namespace {

// Ties one bit of ResultRow::fields to its label. The label is a UTF-16 literal so that the table
// can be constexpr; a QString is built from it at each use.
struct FieldName {
    unsigned bit;
    const char16_t* name;
};
// In the order the title and the fields column give them.
constexpr FieldName kFieldNames[] = {
    {search::kFieldBody, u"本文"},
    {search::kFieldName, u"名前"},
    {search::kFieldMemo, u"メモ"},
    {search::kFieldPath, u"パス"},
};

// Joins the parts with no separator, so any space around the match must already be in before or
// after. Display, tooltip and clipboard share this flat form.
QString SnippetText(const ResultRow& r) {
    return r.before + r.match + r.after;
}

} // namespace

// A row counts once for each field it matched, so the field counts can add up to more than the
// total: three rows with body, body and name, and name give "3件 (本文 2, 名前 2)". Fields without a
// hit are left out.
QString ResultsTitle(const std::vector<ResultRow>& rows) {
    QString title = QStringLiteral("%1件").arg(rows.size());
    QStringList counts;
    for (const FieldName& f : kFieldNames) {
        const auto n = std::count_if(rows.begin(), rows.end(),
                                     [&](const ResultRow& r) { return (r.fields & f.bit) != 0; });
        if (n > 0) {
            counts << QStringLiteral("%1 %2").arg(QString::fromUtf16(f.name)).arg(n);
        }
    }
    // No rows, or rows with none of the four bits, give the bare count, such as "0件", without
    // empty parentheses.
    if (!counts.isEmpty()) {
        title += QStringLiteral(" (") + counts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return title;
}

// The outer loop sets the order and the inner one only looks up the label, because kFieldNames is
// ordered for the title, with the body first.
QString FieldsText(unsigned fields) {
    QStringList names;
    // The record's order: name, memo, path, then the body.
    for (const unsigned bit :
         {search::kFieldName, search::kFieldMemo, search::kFieldPath, search::kFieldBody}) {
        if ((fields & bit) != 0) {
            for (const FieldName& f : kFieldNames) {
                if (f.bit == bit) {
                    names << QString::fromUtf16(f.name);
                }
            }
        }
    }
    // A row with none of the four bits still gets a text, so its cell is not blank.
    return names.isEmpty() ? QStringLiteral("マーカー") : names.join(QStringLiteral(" / "));
}

QString PlaceText(const search::HitPlace& place) {
    using Unit = search::HitPlace::Unit;
    switch (place.unit) {
    case Unit::None:
        return {};
    case Unit::Line:
        return QStringLiteral("%1行目").arg(place.number);
    case Unit::Page:
        return QStringLiteral("%1ページ").arg(place.number);
    case Unit::Slide:
        return QStringLiteral("スライド %1").arg(place.number);
    case Unit::Sheet:
        // A sheet without a name falls back to its number: number 2 gives "シート 2".
        return place.name.empty() ? QStringLiteral("シート %1").arg(place.number)
                                  : QString::fromStdString(place.name);
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when Unit gains one.
    return {};
}

// A row without a snippet gives two columns instead of three, with no trailing tab.
QString CopyText(const ResultRow& row) {
    QStringList parts{row.docName, row.path};
    if (row.hasSnippet) {
        parts << SnippetText(row);
    }
    return parts.join(QLatin1Char('\t'));
}

// ---- model --------------------------------------------------------------------

int TResultsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant TResultsModel::data(const QModelIndex& index, int role) const {
    // The indexing below relies on this check, since an index kept from before a reset may lie
    // past the end of a shorter result.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const ResultRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NameColumn:
            return r.docName;
        case FolderColumn:
            return r.folderName;
        case FieldsColumn:
            return FieldsText(r.fields);
        case PlaceColumn:
            // The place describes a body hit, so it stays blank without a snippet, whatever place
            // holds.
            return r.hasSnippet ? PlaceText(r.place) : QString();
        case SnippetColumn:
            return r.hasSnippet ? SnippetText(r) : QString();
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // The snippet may be cut in its cell, so its tooltip gives it whole. The other cells give
        // the path, which has no column of its own.
        return index.column() == SnippetColumn && r.hasSnippet ? SnippetText(r) : r.path;
    }
    // The list has exactly three entries, even if some are empty; the delegate takes any other
    // size to mean that there is no snippet to draw.
    if (role == SnippetRole && index.column() == SnippetColumn && r.hasSnippet) {
        return QStringList{r.before, r.match, r.after};
    }
    return {};
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case NameColumn:
        return QStringLiteral("文書名");
    case FolderColumn:
        return QStringLiteral("フォルダ");
    case FieldsColumn:
        return QStringLiteral("一致");
    case PlaceColumn:
        return QStringLiteral("場所");
    case SnippetColumn:
        return QStringLiteral("本文");
    default:
        return {};
    }
}

// The rows must change between the two reset calls, so that views drop their indexes, selection
// and current row instead of applying them to the new rows. Pointers obtained from Row() are dead
// afterwards.
void TResultsModel::SetRows(std::vector<ResultRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Gives write access without emitting dataChanged, so a change to a field that data() shows would
// not be redrawn. The pointer holds until the next SetRows.
ResultRow* TResultsModel::Row(int i) noexcept {
    return i >= 0 && i < rowCount() ? &rows_[static_cast<std::size_t>(i)] : nullptr;
}

// ---- snippet drawing ------------------------------------------------------------

void TSnippetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QStringList parts = index.data(TResultsModel::SnippetRole).toStringList();
    // Cells without a snippet answer SnippetRole with an empty variant, hence an empty list, and
    // get the standard drawing.
    if (parts.size() != 3) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Must follow initStyleOption, which fills in the display text; left in, the style would draw
    // it beneath the text painted below.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget); // background, selection

    const QRect area = option.rect.adjusted(4, 0, -4, 0);
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics plain(option.font), strong(bold);
    // The match is measured in bold, as it is drawn, and takes its width first; the texts around
    // it share the room left over.
    const int matchWidth = std::min(strong.horizontalAdvance(parts[1]), area.width());
    const int room = std::max(0, area.width() - matchWidth);
    // The match stays in view: the text before it gets what the text after
    // it leaves, and at least half of the room.
    const int afterWidth = plain.horizontalAdvance(parts[2]);
    // With 240 pixels of room and 50 needed after the match, the text before gets max(120, 190) =
    // 190. If 200 are needed after it, the text before gets max(120, 40) = 120, and the text after
    // is cut to the rest.
    const int beforeRoom = std::max(room / 2, room - afterWidth);
    const QString before = plain.elidedText(parts[0], Qt::ElideLeft, beforeRoom);
    const int beforeWidth = plain.horizontalAdvance(before);
    // Cut only when the match alone is wider than the cell; room is then 0.
    const QString match = strong.elidedText(parts[1], Qt::ElideRight, area.width());
    const QString after =
        plain.elidedText(parts[2], Qt::ElideRight, std::max(0, room - beforeWidth));

    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
    const QColor text =
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // The view uses one painter for many cells, so the clip, font and pen set here must not leak
    // into the next one.
    painter->save();
    painter->setClipRect(option.rect);
    int x = area.left();
    painter->setFont(option.font);
    painter->setPen(text);
    painter->drawText(QRect(x, area.top(), beforeWidth, area.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, before);
    x += beforeWidth;
    // Measured again after the cut, so that the highlight fits the text really drawn.
    const int shownMatch = strong.horizontalAdvance(match);
    const QRect matchRect(x, area.top() + 2, shownMatch, area.height() - 4);
    // A marker-pen background that reads on light and dark palettes alike.
    painter->fillRect(matchRect,
                      selected ? option.palette.color(group, QPalette::Base) : QColor(255, 230, 0));
    painter->setFont(bold);
    // The pen has to pair with the fill: black on the fixed yellow, since the palette's text may
    // be light, and Text on Base in a selected row.
    painter->setPen(selected ? option.palette.color(group, QPalette::Text) : QColor(Qt::black));
    painter->drawText(QRect(x, area.top(), shownMatch, area.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, match);
    x += shownMatch;
    painter->setFont(option.font);
    painter->setPen(text);
    // right() is left + width - 1, hence the + 1: with left 4, width 100 and x at 64, 103 - 64 + 1
    // leaves 40 pixels.
    painter->drawText(QRect(x, area.top(), area.right() - x + 1, area.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, after);
    painter->restore();
}

// ---- the pane --------------------------------------------------------------------

TResultsPane::TResultsPane(QWidget* parent) : QDockWidget(parent) {
    setObjectName(QStringLiteral("ResultsPane"));
    setWindowTitle(QStringLiteral("検索結果"));
    // Under the lists, closed with its close button; never floating.
    setFeatures(QDockWidget::DockWidgetClosable);
    setAllowedAreas(Qt::BottomDockWidgetArea);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("ResultsBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    // A view does not own its model, so the pane is made the parent. The same goes for the
    // delegate below, which is given to the list.
    Model = new TResultsModel(this);
    ResultList = new QTableView(body);
    ResultList->setObjectName(QStringLiteral("ResultList"));
    ResultList->setModel(Model);
    ResultList->setItemDelegateForColumn(TResultsModel::SnippetColumn,
                                         new TSnippetDelegate(ResultList));
    ResultList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ResultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultList->setWordWrap(false);
    ResultList->setShowGrid(false);
    ResultList->setAlternatingRowColors(true);
    ResultList->verticalHeader()->hide();
    // Rows of one height: the view never measures them.
    ResultList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A font 16 pixels high gives rows of 22, in which the delegate's highlight, inset by 2 at top
    // and bottom, is 18 high.
    ResultList->verticalHeader()->setDefaultSectionSize(ResultList->fontMetrics().height() + 6);
    QHeaderView* header = ResultList->horizontalHeader();
    // The snippet is the last column and takes what the 480 pixels of the other four leave. The
    // widths can be set only after setModel, when the sections exist.
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->resizeSection(TResultsModel::NameColumn, 200);
    header->resizeSection(TResultsModel::FolderColumn, 90);
    header->resizeSection(TResultsModel::FieldsColumn, 110);
    header->resizeSection(TResultsModel::PlaceColumn, 80);
    ResultList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(ResultList, 1);

    StatusLabel = new QLabel(body);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->hide();
    layout->addWidget(StatusLabel);

    auto* bodyOffRow = new QWidget(body);
    auto* bodyOffLayout = new QHBoxLayout(bodyOffRow);
    bodyOffLayout->setContentsMargins(0, 0, 0, 0);
    BodyOffLabel = new QLabel(bodyOffRow);
    BodyOffLabel->setObjectName(QStringLiteral("BodyOffLabel"));
    BodyOnBtn = new QPushButton(QStringLiteral("本文も検索する(&B)"), bodyOffRow);
    BodyOnBtn->setObjectName(QStringLiteral("BodyOnBtn"));
    BodyOnBtn->setToolTip(
        QStringLiteral("これらの文書の文書内検索を「する」にして、もう一度検索します"));
    bodyOffLayout->addWidget(BodyOffLabel);
    bodyOffLayout->addWidget(BodyOnBtn);
    bodyOffLayout->addStretch(1);
    BodyOffLabel->hide();
    BodyOnBtn->hide();
    layout->addWidget(bodyOffRow);

    UnreadLabel = new QLabel(body);
    UnreadLabel->setObjectName(QStringLiteral("UnreadLabel"));
    UnreadLabel->setWordWrap(true);
    // Left to itself, QLabel guesses the format, and a document name that looks like markup would
    // be drawn as rich text.
    UnreadLabel->setTextFormat(Qt::PlainText);
    UnreadLabel->hide();
    layout->addWidget(UnreadLabel);
    setWidget(body);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("ResultsPopup"));
    KResultOpen = PopupMenu->addAction(QStringLiteral("開く(&O)"));
    KResultOpen->setObjectName(QStringLiteral("KResultOpen"));
    KResultPage = PopupMenu->addAction(QStringLiteral("このページを開く(&P)"));
    KResultPage->setObjectName(QStringLiteral("KResultPage"));
    KResultCopy = PopupMenu->addAction(QStringLiteral("コピー(&C)"));
    KResultCopy->setObjectName(QStringLiteral("KResultCopy"));
    // While the list has the focus, eventFilter handles this key itself; setting it here also lets
    // the popup show it beside the item.
    KResultCopy->setShortcut(QKeySequence::Copy);
    KResultCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ResultList->installEventFilter(this);
    KResultHide = new QAction(this);
    KResultHide->setObjectName(QStringLiteral("KResultHide"));
    KResultHide->setShortcut(QKeySequence(Qt::Key_Escape));
    KResultHide->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // This action is in no menu, so it is added to the pane itself; Escape then also works with
    // the focus on another child, such as BodyOnBtn.
    addAction(KResultHide);

    connect(ResultList, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        // Takes the current row, not the one at the point, so the popup acts on the row that its
        // actions will read.
        const int i = CurrentResult();
        if (i < 0) {
            return;
        }
        PreparePopup(i);
        PopupMenu->popup(ResultList->viewport()->mapToGlobal(at));
    });
    auto activate = [this] {
        if (const int i = CurrentResult(); i >= 0) {
            Q_EMIT RowActivated(i);
        }
    };
    connect(ResultList, &QTableView::doubleClicked, this, activate);
    connect(KResultOpen, &QAction::triggered, this, activate);
    connect(KResultPage, &QAction::triggered, this, [this] {
        if (const int i = CurrentResult(); i >= 0) {
            Q_EMIT PageRequested(i);
        }
    });
    connect(KResultCopy, &QAction::triggered, this, [this] { CopySelected(); });
    connect(KResultHide, &QAction::triggered, this, [this] { hide(); });
    connect(BodyOnBtn, &QPushButton::clicked, this, [this] { Q_EMIT BodyOnRequested(); });
    // Has to come after setModel, which gives the view a new selection model; a later setModel
    // would leave this connection on the old one.
    connect(ResultList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!quiet_ && current.isValid()) {
                    Q_EMIT RowSelected(current.row());
                }
            });
}

void TResultsPane::SetResults(std::vector<ResultRow> rows, const ResultsFooter& footer) {
    // Must come first, as the rows are moved away below.
    setWindowTitle(ResultsTitle(rows));
    {
        // Blocks only what the selection model emits; its own slots still run, so it follows the
        // reset. Afterwards CurrentResult gives -1 until a row becomes current again.
        const QSignalBlocker quiet(ResultList->selectionModel());
        Model->SetRows(std::move(rows));
    }
    StatusLabel->setVisible(footer.stopped);
    // The total goes in before the number read: 40 to read and 12 read give "40件中12件".
    StatusLabel->setText(footer.stopped ? QStringLiteral("中止しました — %1件中%2件を調べました")
                                              .arg(footer.bodiesToRead)
                                              .arg(footer.bodiesRead)
                                        : QString());
    BodyOffLabel->setVisible(footer.bodyOff > 0);
    BodyOnBtn->setVisible(footer.bodyOff > 0);
    BodyOffLabel->setText(
        QStringLiteral("本文検索しない文書 %1件は本文を調べていません").arg(footer.bodyOff));
    QStringList unread;
    for (const auto& [name, reason] : footer.unread) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside a document name
        // is not replaced by the reason.
        unread << QStringLiteral("%1 (%2)").arg(name, reason);
    }
    UnreadLabel->setVisible(!unread.isEmpty());
    // The count is filled in before the names are appended, so a percent sign in a name is left
    // alone.
    UnreadLabel->setText(unread.isEmpty()
                             ? QString()
                             : QStringLiteral("本文を読めなかった文書 %1件: ").arg(unread.size()) +
                                   unread.join(QStringLiteral("、")));
}

int TResultsPane::CurrentResult() const {
    const QModelIndex current = ResultList->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Uses a flag instead of blocking the selection model, because the view needs that model's signals
// to redraw the old and new rows. Only the pane's own handler looks at quiet_.
void TResultsPane::ShowCurrent(int i) {
    quiet_ = true;
    const QModelIndex at = Model->index(i, 0);
    ResultList->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    ResultList->scrollTo(at);
    quiet_ = false;
}

// No column shows slot or row, so the view needs no notice. A number outside the rows is ignored.
void TResultsPane::MoveEntry(int i, int slot, int row) {
    if (ResultRow* r = Model->Row(i)) {
        r->slot = slot;
        r->row = row;
    }
}

void TResultsPane::SetPageOpener(std::function<bool(const ResultRow&)> canOpen) {
    canOpenPage_ = std::move(canOpen);
}

void TResultsPane::PreparePopup(int i) {
    const ResultRow* r = Model->Row(i);
    // The order of the tests matters: calling an empty std::function throws, and the row must
    // exist before it is passed on. Without an opener the item stays hidden.
    KResultPage->setVisible(r != nullptr && canOpenPage_ && canOpenPage_(*r));
}

void TResultsPane::CopySelected() {
    QList<int> rows;
    for (const QModelIndex& i : ResultList->selectionModel()->selectedRows()) {
        rows.append(i.row());
    }
    // The current row can exist without being selected; it is then copied alone.
    if (rows.isEmpty() && CurrentResult() >= 0) {
        rows.append(CurrentResult());
    }
    // Selected rows come in no promised order; sorting makes the lines follow the table, so
    // picking row 5 and then row 2 copies 2 before 5.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int i : rows) {
        if (const ResultRow* r = Model->Row(i)) {
            lines << CopyText(*r);
        }
    }
    // With nothing to copy, the clipboard keeps its content.
    if (!lines.isEmpty()) {
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    }
}

bool TResultsPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ResultList &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool ours = key->matches(QKeySequence::Copy) || key->key() == Qt::Key_Return ||
                          key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
        if (!ours) {
            return false;
        }
        // Qt sends ShortcutOverride first; accepting it makes the same key arrive again as a
        // KeyPress. Acting only on that second event keeps each key from working twice.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key comes to the list, not to a shortcut
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            CopySelected();
        } else if (key->key() == Qt::Key_Escape) {
            KResultHide->trigger();
        } else if (const int i = CurrentResult(); i >= 0) {
            Q_EMIT RowActivated(i);
        }
        // The key is consumed even when Enter finds no current row, so the view's own handling
        // never sees it.
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

// Also runs when only the width changes, so a listener can be called with the height unchanged.
void TResultsPane::resizeEvent(QResizeEvent* event) {
    QDockWidget::resizeEvent(event);
    Q_EMIT Resized();
}

void TResultsPane::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    Q_EMIT Resized();
}

// Closing by the title bar's button and hiding by Escape both arrive here, so listeners need no
// separate signal for either.
void TResultsPane::hideEvent(QHideEvent* event) {
    QDockWidget::hideEvent(event);
    Q_EMIT Resized();
}

} // namespace mildas::ui
