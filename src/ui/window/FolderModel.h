#pragma once
// The list model of one folder: one row per entry, index 0 at the top. The
// display role is the entry's display line; DocInfoRole gives its record.
// Every change of the folder's entries goes through this model, so the views
// follow.
//
// Once asked to (CheckFiles), the model knows which entries' files are
// missing on this computer: a cache checks them on a thread of its own and
// the news arrives through the event loop, so drawing never waits for the
// file system. MissingRole is true only for a file checked and found missing.
// LocalPathRole gives where a row's file is on this computer (native bytes,
// nothing when no rule maps it), and the tooltip role what the row cannot
// show whole: name, memo, stored path, and for a mapped or missing file its
// local path and state.
//
// Rows drag out to other programs as their local files (mimeData).

#include "catalogue/catalogue.h"
#include "platform/existence_cache.h"
#include "platform/pathmap.h"

#include <QAbstractListModel>
#include <QMetaType>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(mildas::TDocInfo)

namespace mildas::ui {

// The tooltip of a row (rich text): its full name, memo and stored path;
// where a rule maps the path or the file is missing, also the local path
// (or that none is known) and the file's state as last checked.
QString RowToolTip(const TDocInfo& doc, const PathMap& map, ExistenceCache::State state);

class FolderModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Roles { DocInfoRole = Qt::UserRole + 1, MissingRole, LocalPathRole };

    explicit FolderModel(Folder* folder, QObject* parent = nullptr);
    ~FolderModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows as other programs take files: the local files of the rows (see
    // LocalFiles) as text/uri-list, their paths one per line as text.
    // Nothing when no row has a local file.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    Folder& folder() const noexcept { return *folder_; }
    // Points the model at the same folder after the catalogue's table of
    // folders moved it; the entries are unchanged, so the rows stay.
    void Rebind(Folder* folder) noexcept { folder_ = folder; }
    // Lets go of the folder (its page is going, the folder may be gone
    // already): the model shows an empty folder of its own from now on.
    void Detach();

    // The record of a row, or nothing outside the rows.
    const TDocInfo* Doc(int row) const noexcept;

    void InsertTop(const TDocInfo& doc);
    void Remove(int row);
    void Clear();
    // Entries taken out of the folder, each with the row it had, rows ascending.
    using TakenRows = std::vector<std::pair<int, Entry>>;
    // Removes the rows given (in any order; rows outside and repeats are
    // skipped) and returns them.
    TakenRows TakeRows(std::vector<int> rows);
    // Removes every entry and returns them.
    TakenRows TakeAll();
    // Puts entries taken out back at their rows, in ascending order, so each
    // comes back where it was when nothing else changed in between.
    void PutBack(const TakenRows& taken);
    // Replaces the record of a row; the display line keeps the text it was
    // built with at insertion.
    void Replace(int row, const TDocInfo& doc);
    // The push-up rule on a row; returns the selection afterwards as PushUp does.
    int PushUpRow(int row, datetime::DateTime now);
    // After the folder's entries were changed directly (loading, a search).
    void Reload();
    // Points the entry of a row at the file at native (see mildas::Repoint).
    bool RepointRow(int row, std::string_view native, const PathMap& map);
    // The same with the file's last-write time already read (RepointTo).
    bool RepointRow(int row, std::string_view native, datetime::DateTime updated,
                    const PathMap& map);

    // Checks (again) whether the entries' files exist, through map. The rows
    // whose state changed are reported by dataChanged with MissingRole, then
    // FilesChecked is emitted.
    void CheckFiles(const PathMap& map);
    // True only for a row whose file was checked and found missing.
    bool Missing(int row) const;
    // What the last check found of a row's file (Unknown before it ended).
    ExistenceCache::State FileState(int row) const;
    // Where a row's file is on this computer through the last map given.
    std::optional<std::string> LocalPath(int row) const;
    const PathMap& Paths() const noexcept { return map_; }
    // The local files of the rows given, in the rows' order: their places
    // through the last map given, leaving out rows whose file was found
    // missing and Windows paths no rule maps.
    std::vector<std::string> LocalFiles(const std::vector<int>& rows) const;

    // Counts the changes of the folder's entries: every insertion, removal,
    // move or change of a record, not the checks of their files.
    std::uint64_t Generation() const noexcept { return generation_; }

  public Q_SLOTS:
    // The folder's records were changed in place (the hit flags of a search):
    // every row is drawn anew.
    void RecordsChanged();

  Q_SIGNALS:
    void FilesChecked();

  private:
    // The entries changed: their paths are checked anew in their new order.
    void PathsChanged();
    void ReportChecked();

    void Changed() noexcept { ++generation_; }

    Folder* folder_;
    Folder detached_{""};
    PathMap map_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<ExistenceCache> cache_; // made by the first CheckFiles
};

} // namespace mildas::ui
