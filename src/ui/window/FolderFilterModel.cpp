/*
 * Filters and sorts the rows of one FolderModel for its view. SetFilterText turns the typed text
 * into a byte filter that filterAcceptsRow asks for each stored row; SetSort picks the field that
 * lessThan compares. Names and paths are compared by collation keys, which Keys builds on first
 * use and which a change of the folder or of the sort column makes stale.
 */
#include "ui/window/FolderFilterModel.h"

#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"

#include <QCollator>
#include <QLocale>

namespace mildas::ui {

namespace {

// Japanese order for names and paths: kana by the syllabary, numbers by
// value ("2" before "10"), letter case ignored.
QCollator SortCollator() {
    QCollator collator{QLocale(QLocale::Japanese, QLocale::Japan)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

FolderFilterModel::FolderFilterModel(FolderModel* folder, QObject* parent)
    : QSortFilterProxyModel(parent), folder_(folder) {
    // Connected before the proxy's own handlers, so a re-sort after a change
    // of the folder never reads the keys of before.
    auto stale = [this] { keysValid_ = false; };
    connect(folder, &QAbstractItemModel::rowsInserted, this, stale);
    connect(folder, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(folder, &QAbstractItemModel::rowsMoved, this, stale);
    connect(folder, &QAbstractItemModel::dataChanged, this, stale);
    connect(folder, &QAbstractItemModel::modelReset, this, stale);
    connect(folder, &QAbstractItemModel::layoutChanged, this, stale);
    setSourceModel(folder);
    setDynamicSortFilter(true);
}

void FolderFilterModel::SetFilterText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    // Text that cannot be encoded leaves filter_ with empty bytes, so unencodable_ is kept beside
    // it and makes filterAcceptsRow refuse the rows.
    const std::optional<std::string> bytes = ToCp932Exact(text);
    unencodable_ = !bytes.has_value();
    filter_ = search::FieldFilter(bytes.value_or(std::string()), false);
    invalidateFilter();
}

void FolderFilterModel::SetSort(SortColumn column, Qt::SortOrder order) {
    column_ = column;
    // The keys hold one column's text, so a change from name to path needs them built anew.
    keysValid_ = false;
    // The proxy sorts by its one column; which field decides is column_.
    QSortFilterProxyModel::sort(-1);
    if (column != SortColumn::None) {
        QSortFilterProxyModel::sort(0, order);
    }
}

bool FolderFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
    if (text_.isEmpty()) {
        return true;
    }
    const TDocInfo* doc = folder_->Doc(sourceRow);
    return doc != nullptr && !unencodable_ && filter_.Matches(*doc);
}

const std::vector<QCollatorSortKey>& FolderFilterModel::Keys() const {
    // Keys are indexed by stored row, so they cover all rows of the folder, also those the filter
    // hides. Leaving rows out would pair keys with the wrong entries.
    if (!keysValid_) {
        keys_.clear();
        const QCollator collator = SortCollator();
        const int count = folder_->rowCount();
        keys_.reserve(static_cast<std::size_t>(count));
        for (int row = 0; row < count; ++row) {
            const TDocInfo& doc = *folder_->Doc(row);
            keys_.push_back(collator.sortKey(FromCp932(
                column_ == SortColumn::PathName ? doc.PathName.view() : doc.DocName.view())));
        }
        keysValid_ = true;
    }
    return keys_;
}

bool FolderFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // The proxy hands over indexes of its source model, so their rows are stored rows and fit both
    // Doc and the keys.
    const TDocInfo* a = folder_->Doc(left.row());
    const TDocInfo* b = folder_->Doc(right.row());
    if (a == nullptr || b == nullptr) {
        return false;
    }
    switch (column_) {
    case SortColumn::ShowDate: {
        // Copies: the record's dates may lie on unaligned addresses.
        const double x = a->ShowDate;
        const double y = b->ShowDate;
        return x < y;
    }
    case SortColumn::UpdateDate: {
        const double x = a->UpdateDate;
        const double y = b->UpdateDate;
        return x < y;
    }
    case SortColumn::DocName:
    case SortColumn::PathName: {
        const auto& keys = Keys();
        const auto l = static_cast<std::size_t>(left.row());
        const auto r = static_cast<std::size_t>(right.row());
        // A row beyond the keys compares as not less instead of being read past the end.
        return l < keys.size() && r < keys.size() && keys[l].compare(keys[r]) < 0;
    }
    case SortColumn::None:
        break;
    }
    return left.row() < right.row();
}

} // namespace mildas::ui
