#pragma once
// What a folder's list shows of its folder: the entries whose name, memo or
// path holds the text of the filter box, in stored order or sorted by one
// column of the header. Only the view changes: the folder's entries, their
// order and their hit flags stay as they are, and every command reaches the
// stored row of a shown one through the view's index mapping.

#include "search/folder_search.h"

#include <QCollatorSortKey>
#include <QSortFilterProxyModel>

#include <vector>

namespace mildas::ui {

class FolderModel;

// The header section a view is sorted by, or none (the stored order).
enum class SortColumn { None = -1, DocName = 0, ShowDate = 1, UpdateDate = 2, PathName = 3 };

class FolderFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit FolderFilterModel(FolderModel* folder, QObject* parent = nullptr);

    FolderModel* Folder() const noexcept { return folder_; }

    // The text as typed; letter case is ignored, as the find dialog does by
    // default. A text with characters code page 932 cannot hold shows no entry.
    void SetFilterText(const QString& text);
    const QString& FilterText() const noexcept { return text_; }

    // Sorts by section (ascending or descending, equal keys in stored order),
    // or back to the stored order with SortColumn::None.
    void SetSort(SortColumn column, Qt::SortOrder order);
    SortColumn Sorted() const noexcept { return column_; }
    Qt::SortOrder Order() const noexcept { return sortOrder(); }

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    // The collation keys of the sorted text column, made once per change of
    // the folder.
    const std::vector<QCollatorSortKey>& Keys() const;

    FolderModel* folder_;
    QString text_;
    search::FieldFilter filter_;
    bool unencodable_ = false;
    SortColumn column_ = SortColumn::None;
    mutable std::vector<QCollatorSortKey> keys_;
    mutable bool keysValid_ = false;
};

} // namespace mildas::ui
