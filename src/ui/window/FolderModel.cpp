/*
 * Presents a Folder as a Qt list model and is the way its entries are changed while views look on.
 * Editing methods wrap the change in the matching begin and end calls or follow it with
 * dataChanged, and those that may alter paths or row numbers call PathsChanged, so the files are
 * checked again. ExistenceCache does the checking on its own thread; its news returns through
 * ReportChecked to the model's thread. TakeRows and TakeAll hand out removed entries with their
 * rows, and PutBack restores them.
 */
#include "ui/window/FolderModel.h"

#include "catalogue/links.h"
#include "ui/support/QtText.h"

#include <QByteArray>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace mildas::ui {

// Name and stored path are always listed, the memo when there is one. The place on this computer
// follows when a rule covers the path or the file is missing, and with it the state, unless that
// is still unknown.
QString RowToolTip(const TDocInfo& doc, const PathMap& map, ExistenceCache::State state) {
    const std::string_view stored = doc.PathName.view();
    QStringList lines;
    auto line = [&lines](const QString& label, const QString& value) {
        // The tool tip is HTML, so a name such as "a<b" must be escaped or part of it would be
        // taken for a tag.
        lines.append(label + value.toHtmlEscaped());
    };
    line(QStringLiteral("文書名："), FromCp932(doc.DocName.view()));
    if (!doc.Memo.empty()) {
        line(QStringLiteral("メモ："), FromCp932(doc.Memo.view()));
    }
    line(QStringLiteral("パス："), FromCp932(stored));
    const bool missing = state == ExistenceCache::State::Missing;
    if (map.RuleFor(stored) || missing) {
        const std::optional<std::string> local = map.Map(stored);
        line(QStringLiteral("このパソコンでの場所："),
             local ? QString::fromUtf8(local->data(), static_cast<qsizetype>(local->size()))
                   : QStringLiteral("不明（パスの置き換えがありません）"));
        if (state != ExistenceCache::State::Unknown) {
            line(QStringLiteral("状態："), missing ? QStringLiteral("ファイルが見つかりません")
                                                   : QStringLiteral("ファイルがあります"));
        }
    }
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

FolderModel::FolderModel(Folder* folder, QObject* parent)
    : QAbstractListModel(parent), folder_(folder) {}

// The checking thread ends before the model goes, so nothing is posted to it
// afterwards.
FolderModel::~FolderModel() {
    cache_.reset();
}

void FolderModel::CheckFiles(const PathMap& map) {
    // Kept for later: PathsChanged, LocalPath and the tool tip all work with the map of the last
    // call.
    map_ = map;
    // The cache is made on the first call. Until then Missing says false and FileState says
    // Unknown for all rows.
    if (!cache_) {
        // Runs on the checking thread: the news is posted to this model's.
        cache_ = std::make_unique<ExistenceCache>([this] {
            QMetaObject::invokeMethod(this, &FolderModel::ReportChecked, Qt::QueuedConnection);
        });
    }
    cache_->Check(StoredPaths(*folder_), map_);
}

void FolderModel::PathsChanged() {
    // Results are asked for by row number, so after an insert, a removal or a move the old ones
    // would belong to other entries. Before the first CheckFiles there is nothing to renew.
    if (cache_) {
        cache_->Check(StoredPaths(*folder_), map_);
    }
}

void FolderModel::ReportChecked() {
    // An empty folder has no first or last index to name in dataChanged, yet FilesChecked is still
    // sent.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {MissingRole});
    }
    Q_EMIT FilesChecked();
}

bool FolderModel::Missing(int row) const {
    // The sign is tested before the cast, as -1 would turn into a huge index.
    return cache_ && row >= 0 && cache_->Missing(static_cast<std::size_t>(row));
}

ExistenceCache::State FolderModel::FileState(int row) const {
    return cache_ && row >= 0 ? cache_->At(static_cast<std::size_t>(row))
                              : ExistenceCache::State::Unknown;
}

std::optional<std::string> FolderModel::LocalPath(int row) const {
    const TDocInfo* doc = Doc(row);
    if (doc == nullptr) {
        return std::nullopt;
    }
    return map_.Map(doc->PathName.view());
}

bool FolderModel::RepointRow(int row, std::string_view native, const PathMap& map) {
    if (row < 0 || row >= folder_->Count()) {
        return false;
    }
    // The file's last write time is read first. When it cannot be had, the result is false and the
    // entry stays as it was.
    const auto updated = datetime::FileLastWrite(std::string(native));
    return updated && RepointRow(row, native, *updated, map);
}

bool FolderModel::RepointRow(int row, std::string_view native, datetime::DateTime updated,
                             const PathMap& map) {
    // The range is tested here too, because this overload can be called directly. If RepointTo
    // refuses, no signal goes out and no new check starts.
    if (row < 0 || row >= folder_->Count() ||
        !RepointTo(folder_->Entries[static_cast<std::size_t>(row)], native, updated, map)) {
        return false;
    }
    const QModelIndex at = index(row);
    Changed();
    Q_EMIT dataChanged(at, at);
    PathsChanged();
    return true;
}

int FolderModel::rowCount(const QModelIndex& parent) const {
    // A list has no rows below its rows, so a valid parent has none.
    return parent.isValid() ? 0 : folder_->Count();
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    const TDocInfo* doc = index.isValid() ? Doc(index.row()) : nullptr;
    if (doc == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return FromCp932(folder_->Entries[static_cast<std::size_t>(index.row())].Line());
    case DocInfoRole:
        return QVariant::fromValue(*doc);
    case MissingRole:
        return Missing(index.row());
    case LocalPathRole: {
        const std::optional<std::string> local = LocalPath(index.row());
        // Sent as bytes, since a native file name need not be valid text. An invalid value means
        // that no local path is known, and the row drawing tests for that.
        return local ? QVariant(QByteArray::fromStdString(*local)) : QVariant();
    }
    case Qt::ToolTipRole:
        return RowToolTip(*doc, map_, FileState(index.row()));
    default:
        return {};
    }
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList FolderModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

Qt::DropActions FolderModel::supportedDragActions() const {
    // With copy as the one action, a drop cannot end as a move, after which the view would remove
    // the dragged rows.
    return Qt::CopyAction;
}

// Rows whose file is missing or whose path has no local place are left out, so the result can be
// shorter than rows and does not match it by position.
std::vector<std::string> FolderModel::LocalFiles(const std::vector<int>& rows) const {
    std::vector<std::string> files;
    for (const int row : rows) {
        if (Missing(row)) {
            continue;
        }
        if (std::optional<std::string> local = LocalPath(row)) {
            files.push_back(std::move(*local));
        }
    }
    return files;
}

QMimeData* FolderModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.model() == this) {
            rows.push_back(index.row());
        }
    }
    // A selection comes in any order and may name a row twice: 5, 2, 5 becomes 2, 5, so files
    // leave in list order and once per row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const std::vector<std::string> files = LocalFiles(rows);
    if (files.empty()) {
        // With null the view starts no drag. Otherwise the new object belongs to the caller.
        return nullptr;
    }
    QList<QUrl> urls;
    QStringList paths;
    for (const std::string& native : files) {
        const QString path =
            QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
        urls.append(QUrl::fromLocalFile(path));
        paths.append(path);
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

QHash<int, QByteArray> FolderModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(DocInfoRole, QByteArrayLiteral("docInfo"));
    names.insert(MissingRole, QByteArrayLiteral("missing"));
    names.insert(LocalPathRole, QByteArrayLiteral("localPath"));
    return names;
}

const TDocInfo* FolderModel::Doc(int row) const noexcept {
    if (row < 0 || row >= folder_->Count()) {
        return nullptr;
    }
    // Points into the folder's entries, so the pointer must not be kept across an insert, a
    // removal or Detach.
    return &folder_->Entries[static_cast<std::size_t>(row)].Doc;
}

void FolderModel::InsertTop(const TDocInfo& doc) {
    // The views must hear of the insert before the folder grows; rowCount reads the folder
    // directly and would otherwise run ahead of them.
    beginInsertRows({}, 0, 0);
    folder_->InsertTop(doc);
    endInsertRows();
    Changed();
    PathsChanged();
}

void FolderModel::Remove(int row) {
    if (row < 0 || row >= folder_->Count()) {
        return;
    }
    beginRemoveRows({}, row, row);
    folder_->Entries.erase(folder_->Entries.begin() + row);
    endRemoveRows();
    Changed();
    PathsChanged();
}

void FolderModel::Clear() {
    TakeAll();
}

FolderModel::TakenRows FolderModel::TakeRows(std::vector<int> rows) {
    // Sorted, without doubles and without rows outside the folder: 4, 1, 4, 9 in a folder of five
    // entries becomes 1, 4. The removal below relies on this, as a double would take out a second
    // entry.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || row >= folder_->Count(); }),
               rows.end());
    TakenRows taken;
    if (rows.empty()) {
        return taken;
    }
    taken.reserve(rows.size());
    // Copied before anything is removed, so each entry keeps the row it had at the start, in
    // rising order as PutBack needs it.
    for (const int row : rows) {
        taken.emplace_back(row, folder_->Entries[static_cast<std::size_t>(row)]);
    }
    // From the bottom up, so the rows still to go keep their numbers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // One begin and end pair per row, because the rows need not lie next to each other and a
        // pair covers one unbroken range.
        beginRemoveRows({}, *it, *it);
        folder_->Entries.erase(folder_->Entries.begin() + *it);
        endRemoveRows();
    }
    Changed();
    PathsChanged();
    return taken;
}

FolderModel::TakenRows FolderModel::TakeAll() {
    TakenRows taken;
    // An empty folder would give the range 0 to -1, which beginRemoveRows does not accept.
    if (folder_->Entries.empty()) {
        return taken;
    }
    taken.reserve(folder_->Entries.size());
    for (std::size_t i = 0; i < folder_->Entries.size(); ++i) {
        taken.emplace_back(static_cast<int>(i), folder_->Entries[i]);
    }
    beginRemoveRows({}, 0, folder_->Count() - 1);
    folder_->Entries.clear();
    endRemoveRows();
    Changed();
    PathsChanged();
    return taken;
}

void FolderModel::PutBack(const TakenRows& taken) {
    if (taken.empty()) {
        return;
    }
    // Works in rising row order. With B (1) and D (3) taken from A B C D E, A C E is left; B at 1
    // gives A B C E, then D at 3 gives A B C D E. The other way round D would land behind E.
    for (const auto& [row, entry] : taken) {
        // If the folder has become shorter since, a row past its end is brought back to the end.
        const int at = std::clamp(row, 0, folder_->Count());
        beginInsertRows({}, at, at);
        folder_->Entries.insert(folder_->Entries.begin() + at, entry);
        endInsertRows();
    }
    Changed();
    PathsChanged();
}

void FolderModel::Replace(int row, const TDocInfo& doc) {
    if (row < 0 || row >= folder_->Count()) {
        return;
    }
    Entry& entry = folder_->Entries[static_cast<std::size_t>(row)];
    entry.FreezeLine();
    entry.Doc = doc;
    Changed();
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
    PathsChanged();
}

int FolderModel::PushUpRow(int row, datetime::DateTime now) {
    if (row < 0 || row >= folder_->Count()) {
        // A row outside the folder goes to PushUp as it is, without signals, and the caller gets
        // its answer.
        return PushUp(*folder_, row, now);
    }
    Changed();
    // Qt refuses a move of a row onto its own place, so the top row is just reported as changed.
    // No row number shifts, and the file results stay valid.
    if (row == 0) {
        const int selection = PushUp(*folder_, row, now);
        const QModelIndex top = index(0);
        Q_EMIT dataChanged(top, top);
        return selection;
    }
    beginMoveRows({}, row, row, {}, 0);
    const int selection = PushUp(*folder_, row, now);
    endMoveRows();
    PathsChanged();
    // The move tells the views of the new order alone; this makes them read the record at the top
    // again.
    const QModelIndex top = index(0);
    Q_EMIT dataChanged(top, top);
    return selection;
}

// Starts no new check of the files, so it suits changes that leave paths and row order alone. For
// others PathsChanged must follow, or Reload be used.
void FolderModel::RecordsChanged() {
    Changed();
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

void FolderModel::Detach() {
    // The pointer changes inside the reset, so views drop their indexes into the old folder. From
    // here on the model no longer reads the folder it was given.
    beginResetModel();
    folder_ = &detached_;
    endResetModel();
    PathsChanged();
}

void FolderModel::Reload() {
    // Nothing happens between the two calls: the reset makes views read anew a folder whose
    // entries were changed without the model's row signals.
    beginResetModel();
    endResetModel();
    Changed();
    PathsChanged();
}

} // namespace mildas::ui
