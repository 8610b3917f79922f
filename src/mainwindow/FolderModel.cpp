/*
 * Presents a borrowed Folder as a flat Qt list: reads go straight to its entries, and each edit
 * here brackets the change with Qt's begin and end calls or emits dataChanged afterwards, so that
 * attached views stay in step. Row numbers are checked against the folder's count before an entry
 * is indexed.
 */
#include "mainwindow/FolderModel.h"

#include "mainwindow/QtText.h"

namespace mildas::ui {

FolderModel::FolderModel(Folder* folder, QObject* parent)
    : QAbstractListModel(parent), folder_(folder) {}

int FolderModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows of a flat list have no children.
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
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(DocInfoRole, QByteArrayLiteral("docInfo"));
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
}

void FolderModel::Remove(int row) {
    if (row < 0 || row >= folder_->Count()) {
        return;
    }
    beginRemoveRows({}, row, row);
    folder_->Entries.erase(folder_->Entries.begin() + row);
    endRemoveRows();
}

void FolderModel::Clear() {
    if (folder_->Entries.empty()) {
        return;
    }
    // Qt takes an inclusive range, so an empty folder must have left above: its last row would be
    // -1.
    beginRemoveRows({}, 0, folder_->Count() - 1);
    folder_->Entries.clear();
    endRemoveRows();
}

void FolderModel::Replace(int row, const TDocInfo& doc) {
    if (row < 0 || row >= folder_->Count()) {
        return;
    }
    Entry& entry = folder_->Entries[static_cast<std::size_t>(row)];
    // Must run before Doc is overwritten, so that the row goes on showing the old text.
    entry.FreezeLine();
    entry.Doc = doc;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

int FolderModel::PushUpRow(int row, datetime::DateTime now) {
    if (row < 0 || row >= folder_->Count()) {
        return PushUp(*folder_, row, now);
    }
    // Qt does not accept a move of a row onto its own place, so the top row is only reported as
    // changed.
    if (row == 0) {
        const int selection = PushUp(*folder_, row, now);
        const QModelIndex top = index(0);
        Q_EMIT dataChanged(top, top);
        return selection;
    }
    beginMoveRows({}, row, row, {}, 0);
    const int selection = PushUp(*folder_, row, now);
    endMoveRows();
    // The row sits at the top now; the move signals cover only its position, so its data is
    // announced separately.
    const QModelIndex top = index(0);
    Q_EMIT dataChanged(top, top);
    return selection;
}

void FolderModel::Reload() {
    beginResetModel();
    endResetModel();
}

} // namespace mildas::ui
