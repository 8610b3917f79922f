#pragma once
// The list model of one folder: one row per entry, index 0 at the top. The
// display role is the entry's display line; DocInfoRole gives its record.
// Every change of the folder's entries goes through this model, so the views
// follow.

#include "catalogue/catalogue.h"

#include <QAbstractListModel>
#include <QMetaType>

Q_DECLARE_METATYPE(mildas::TDocInfo)

namespace mildas::ui {

class FolderModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Roles { DocInfoRole = Qt::UserRole + 1 };

    explicit FolderModel(Folder* folder, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Folder& folder() const noexcept { return *folder_; }
    // Points the model at the same folder after the catalogue's table of
    // folders moved it; the entries are unchanged, so the rows stay.
    void Rebind(Folder* folder) noexcept { folder_ = folder; }

    // The record of a row, or nothing outside the rows.
    const TDocInfo* Doc(int row) const noexcept;

    void InsertTop(const TDocInfo& doc);
    void Remove(int row);
    void Clear();
    // Replaces the record of a row; the display line keeps the text it was
    // built with at insertion.
    void Replace(int row, const TDocInfo& doc);
    // The push-up rule on a row; returns the selection afterwards as PushUp does.
    int PushUpRow(int row, datetime::DateTime now);
    // After the folder's entries were changed directly (loading, a search).
    void Reload();

  private:
    Folder* folder_;
};

} // namespace mildas::ui
