#include "ui/window/FolderModel.h"

#include "catalogue/links.h"
#include "ui/support/QtText.h"

namespace mildas::ui {

QString RowToolTip(const TDocInfo& doc, const PathMap& map, ExistenceCache::State state) {
    const std::string_view stored = doc.PathName.view();
    QStringList lines;
    auto line = [&lines](const QString& label, const QString& value) {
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
    map_ = map;
    if (!cache_) {
        // Runs on the checking thread: the news is posted to this model's.
        cache_ = std::make_unique<ExistenceCache>([this] {
            QMetaObject::invokeMethod(this, &FolderModel::ReportChecked, Qt::QueuedConnection);
        });
    }
    cache_->Check(StoredPaths(*folder_), map_);
}

void FolderModel::PathsChanged() {
    if (cache_) {
        cache_->Check(StoredPaths(*folder_), map_);
    }
}

void FolderModel::ReportChecked() {
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {MissingRole});
    }
    Q_EMIT FilesChecked();
}

bool FolderModel::Missing(int row) const {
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
    const auto updated = datetime::FileLastWrite(std::string(native));
    return updated && RepointRow(row, native, *updated, map);
}

bool FolderModel::RepointRow(int row, std::string_view native, datetime::DateTime updated,
                             const PathMap& map) {
    if (row < 0 || row >= folder_->Count() ||
        !RepointTo(folder_->Entries[static_cast<std::size_t>(row)], native, updated, map)) {
        return false;
    }
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
    PathsChanged();
    return true;
}

int FolderModel::rowCount(const QModelIndex& parent) const {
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
        return local ? QVariant(QByteArray::fromStdString(*local)) : QVariant();
    }
    case Qt::ToolTipRole:
        return RowToolTip(*doc, map_, FileState(index.row()));
    default:
        return {};
    }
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
    return &folder_->Entries[static_cast<std::size_t>(row)].Doc;
}

void FolderModel::InsertTop(const TDocInfo& doc) {
    beginInsertRows({}, 0, 0);
    folder_->InsertTop(doc);
    endInsertRows();
    PathsChanged();
}

void FolderModel::Remove(int row) {
    if (row < 0 || row >= folder_->Count()) {
        return;
    }
    beginRemoveRows({}, row, row);
    folder_->Entries.erase(folder_->Entries.begin() + row);
    endRemoveRows();
    PathsChanged();
}

void FolderModel::Clear() {
    if (folder_->Entries.empty()) {
        return;
    }
    beginRemoveRows({}, 0, folder_->Count() - 1);
    folder_->Entries.clear();
    endRemoveRows();
    PathsChanged();
}

void FolderModel::Replace(int row, const TDocInfo& doc) {
    if (row < 0 || row >= folder_->Count()) {
        return;
    }
    Entry& entry = folder_->Entries[static_cast<std::size_t>(row)];
    entry.FreezeLine();
    entry.Doc = doc;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
    PathsChanged();
}

int FolderModel::PushUpRow(int row, datetime::DateTime now) {
    if (row < 0 || row >= folder_->Count()) {
        return PushUp(*folder_, row, now);
    }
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
    const QModelIndex top = index(0);
    Q_EMIT dataChanged(top, top);
    return selection;
}

void FolderModel::RecordsChanged() {
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

void FolderModel::Detach() {
    beginResetModel();
    folder_ = &detached_;
    endResetModel();
    PathsChanged();
}

void FolderModel::Reload() {
    beginResetModel();
    endResetModel();
    PathsChanged();
}

} // namespace mildas::ui
