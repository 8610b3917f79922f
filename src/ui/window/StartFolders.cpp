// The folder tabs: the folder tables, adding a page, the tab change and the
// three folder commands.

#include "platform/bounded.h"
#include "platform/text.h"
#include "ui/dialogs/Nwfolder.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QHeaderView>
#include <QListView>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace mildas::ui {

// Only the first FolderCount names are compared. CreateNewPage calls this before it adds the new
// folder, so the new name is not compared with itself.
std::string TStartUp::MakeUniqueFolderName(const std::string& name) const {
    std::vector<std::string> names;
    for (int i = 0; i < FolderCount; ++i) {
        names.push_back(CatalogueData.Folders[static_cast<std::size_t>(i)].Name);
    }
    // The namespace is needed: inside the class the bare name would find this member instead of
    // the free function.
    return mildas::MakeUniqueFolderName(names, name);
}

QString TStartUp::FolderNameText(int i) const {
    return TabbedNotebook1->tabText(i);
}

// The limit counts bytes of the CP932 name, not characters, and a Japanese character usually takes
// two. The tab is set from the cut name, so it shows what the catalogue holds. Uniqueness is not
// checked here.
void TStartUp::SetFolderName(int i, const std::string& name) {
    auto& folder = CatalogueData.Folders[static_cast<std::size_t>(i)];
    folder.Name = std::string(text::CutToBytes(name, MaxFolderNameBytes));
    TabbedNotebook1->setTabText(i, FromCp932(folder.Name));
}

void TStartUp::SetFindNextEnabled(bool enabled) {
    KN1->setEnabled(enabled);
    FindNextBtn->setEnabled(enabled);
    KA1->setEnabled(enabled);
}

// Finds the slot by comparing list pointers, so it does not depend on which tab is shown. It gives
// -1 while CurrentList is null, as it is for part of K4Click.
int TStartUp::CurrentSlot() const {
    for (int i = 0; i < FolderCount; ++i) {
        if (FolderLists[static_cast<std::size_t>(i)] == CurrentList) {
            return i;
        }
    }
    return -1;
}

FolderModel* TStartUp::CurrentModel() const {
    const int slot = CurrentSlot();
    return slot < 0 ? nullptr : FolderModels[static_cast<std::size_t>(slot)];
}

// Being current and being selected are separate in Qt, so the current entry counts only if it is
// also selected. Otherwise the lowest selected row is taken: with 2 and 5 selected and an
// unselected 7 current, the result is 2.
int TStartUp::CurrentRow() const {
    if (CurrentList == nullptr || CurrentList->selectionModel() == nullptr) {
        return -1;
    }
    const QItemSelectionModel* selection = CurrentList->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current)) {
        return StoredRow(current);
    }
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> TStartUp::SelectedRows() const {
    std::vector<int> rows;
    if (CurrentList == nullptr || CurrentList->selectionModel() == nullptr) {
        return rows;
    }
    for (const QModelIndex& index : CurrentList->selectionModel()->selectedIndexes()) {
        if (const int row = StoredRow(index); row >= 0) {
            rows.push_back(row);
        }
    }
    // Qt promises no order for selected indexes. Sorting comes first because unique drops only
    // neighbouring duplicates; callers get distinct, ascending rows.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Turns a row as displayed into a row of the folder. If a filter hides stored rows 0 and 1, the
// first row displayed can be stored row 2. An index that does not come from a proxy model already
// carries the stored row.
int TStartUp::StoredRow(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) {
        return -1;
    }
    const auto* view = qobject_cast<const QSortFilterProxyModel*>(viewIndex.model());
    return view != nullptr ? view->mapToSource(viewIndex).row() : viewIndex.row();
}

FolderFilterModel* TStartUp::ViewModel(const QListView* list) {
    return list != nullptr ? qobject_cast<FolderFilterModel*>(list->model()) : nullptr;
}

// The reverse of StoredRow. The result is invalid for a row out of range and also for one the
// filter hides, which SelectStoredRow relies on.
QModelIndex TStartUp::ViewIndex(const QListView* list, int storedRow) const {
    const FolderFilterModel* view = ViewModel(list);
    if (view == nullptr || storedRow < 0 || storedRow >= view->Folder()->rowCount()) {
        return {};
    }
    return view->mapFromSource(view->Folder()->index(storedRow));
}

void TStartUp::SelectStoredRow(QListView* list, int storedRow) {
    QModelIndex at = ViewIndex(list, storedRow);
    if (!at.isValid() && ViewModel(list) != nullptr && !ViewModel(list)->FilterText().isEmpty()) {
        ClearFilter();
        // Clearing the filter changes which rows are displayed, so the index has to be looked up
        // again.
        at = ViewIndex(list, storedRow);
    }
    if (at.isValid()) {
        list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        list->scrollTo(at);
    }
}

std::optional<std::string> TStartUp::LocalPath(const TDocInfo& doc) const {
    return PathMaps.Map.Map(doc.PathName.view());
}

// An unmapped path is false at once, without touching the disk. Otherwise the wait is bounded, and
// ifNoAnswer decides when no answer comes in time: KRelinkClick passes false, so an entry in an
// unresponsive folder counts as missing.
bool TStartUp::LocalFileExists(const TDocInfo& doc, bool ifNoAnswer) const {
    const auto native = LocalPath(doc);
    if (!native) {
        return false;
    }
    return files::CallWithin<bool>(files::InteractiveBound,
                                   [path = *native] { return NativeFileExists(path); })
        .value_or(ifNoAnswer);
}

QString TStartUp::FreeName(const QString& stem) const {
    // Only the pages and the folder tables hold names of this kind; called
    // while the tables are consistent.
    auto taken = [&](const QString& name) {
        for (int i = 0; i < FolderCount; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            if (FolderLists[slot]->objectName() == name ||
                FolderHeaders[slot]->objectName() == name ||
                TabbedNotebook1->widget(i)->objectName() == name) {
                return true;
            }
        }
        return false;
    };
    // Takes the lowest free number: with Page1 and Page3 in use, the stem "Page" gives Page2.
    for (int n = 1;; ++n) {
        QString name = stem + QString::number(n);
        if (!taken(name)) {
            return name;
        }
    }
}

// Each model points at its element of CatalogueData.Folders. Adding or erasing a folder can move
// those elements, so this must run before the models are used again.
void TStartUp::RebindModels() {
    for (int i = 0; i < FolderCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        FolderModels[slot]->Rebind(&CatalogueData.Folders[slot]);
    }
}

void TStartUp::CreateNewPage(const std::string& name) {
    const std::string unique = MakeUniqueFolderName(name);
    // The folder has to be in the catalogue first, because AddFolderPage reads the element at
    // index FolderCount.
    CatalogueData.Folders.emplace_back(unique);
    RebindModels();

    // The tab change raised by selecting the new page keeps the current list.
    const QListView* previous = CurrentList;
    const int index = AddFolderPage(previous);
    SkipListSwitch = true;
    TabbedNotebook1->setCurrentIndex(index);
    SkipListSwitch = false; // in case no change was raised
    CurrentList = FolderLists[static_cast<std::size_t>(index)];
}

// Builds the page for a folder already in the catalogue and fills the same slot in the list, model
// and header tables. Slot 0 must have its header already, since font, geometry and widths are
// copied from it.
int TStartUp::AddFolderPage(const QListView* like) {
    const auto slot = static_cast<std::size_t>(FolderCount);
    Folder& folder = CatalogueData.Folders[slot];
    auto* page = new QWidget;
    page->setObjectName(FreeName(QStringLiteral("Page")));
    QListView* list = MakeList(page, FreeName(QStringLiteral("ListBox")), &folder);
    const QString headerName = FreeName(QStringLiteral("Header"));
    if (like != nullptr) {
        list->setFont(like->font());
        list->setGeometry(like->geometry());
    }
    FolderLists[slot] = list;
    FolderModels[slot] = ViewModel(list)->Folder();

    const QHeaderView* first = FolderHeaders[0];
    QHeaderView* header = MakeHeader(page, headerName);
    header->setFont(first->font());
    header->setGeometry(first->geometry());
    SetHeaderWidths(header, HeaderWidths(first));
    FolderHeaders[slot] = header;
    // Counted before the tab is added, so a tab change raised by addTab would already find the new
    // slot in range.
    ++FolderCount;

    const int index = TabbedNotebook1->addTab(page, FromCp932(folder.Name));
    KA2->setEnabled(FolderCount < MaxFolders);
    if (FolderCount > 1) {
        K4->setEnabled(true);
    }
    return index;
}

// Runs on a tab change and is also called directly by K4Click. SkipListSwitch works once: it keeps
// CurrentList for a single change and is then reset.
void TStartUp::TabbedNotebook1Change(int newTab) {
    SetFindNextEnabled(false);
    // The filter box narrows the folder it was typed for only.
    ClearFilter();
    if (SkipListSwitch) {
        SkipListSwitch = false;
    } else if (newTab >= 0 && newTab < FolderCount) {
        CurrentList = FolderLists[static_cast<std::size_t>(newTab)];
    }
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::KA2Click() {
    if (TabbedNotebook1->count() >= MaxFolders) {
        ErrorBox(Fill(QStringLiteral("フォルダが%dを超えています。"), MaxFolders));
        return;
    }
    // With three folders the proposal ends in 4. That name may be taken after a deletion;
    // CreateNewPage then makes it unique.
    const QString proposed = Fill(QStringLiteral("フォルダ%d"), FolderCount + 1);
    MakeFolderDlg->SetName(QStringLiteral("フォルダの追加"), proposed);
    MakeFolderDlg->exec();
    // No value means the dialog was cancelled, while an empty name accepts the proposal.
    std::optional<QString> name = MakeFolderDlg->Name();
    if (!name) {
        return;
    }
    if (name->isEmpty()) {
        name = proposed;
    }
    CreateNewPage(ToCp932(*name));
    // Needed again here: updates made during the tab change still saw the previous list.
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::FEditFolderClick() {
    const int i = TabbedNotebook1->currentIndex();
    MakeFolderDlg->SetName(QStringLiteral("フォルダ名の変更"), FolderNameText(i));
    MakeFolderDlg->exec();
    const std::optional<QString> name = MakeFolderDlg->Name();
    // Unlike when adding a folder, an empty name here keeps the old one.
    if (name && !name->isEmpty()) {
        SetFolderName(i, ToCp932(*name)); // duplicates are allowed
    }
}

void TStartUp::K4Click() {
    const int i = TabbedNotebook1->currentIndex();
    if (FolderCount <= 1 || i < 0 || i >= FolderCount ||
        !ConfirmBox(Fill(QStringLiteral("%sを削除してよろしいですか？"), FolderNameText(i)))) {
        return;
    }
    const auto slot = static_cast<std::size_t>(i);
    // Must come before the erase, while this model is still bound to the folder being deleted.
    FolderModels[slot]->Clear();

    // Close the gap in the tables, keeping tab order.
    for (int j = i; j + 1 < FolderCount; ++j) {
        const auto at = static_cast<std::size_t>(j);
        FolderLists[at] = FolderLists[at + 1];
        FolderHeaders[at] = FolderHeaders[at + 1];
        FolderModels[at] = FolderModels[at + 1];
    }
    // Lowered before RebindModels, which would otherwise index one element past the shortened
    // folder table.
    --FolderCount;
    CatalogueData.Folders.erase(CatalogueData.Folders.begin() + i);
    RebindModels();
    K4->setEnabled(FolderCount >= 2);
    KA2->setEnabled(true);

    QWidget* page = TabbedNotebook1->widget(i);
    CurrentList = nullptr; // it goes with its page; the tab change below sets the new one
    {
        // Keeps removeTab from raising a tab change of its own; the switch is made explicitly
        // below.
        const QSignalBlocker quiet(TabbedNotebook1);
        TabbedNotebook1->removeTab(i);
    }
    // removeTab only takes the page out of the widget and does not delete it.
    delete page;    // with its list and header
    PushRowStyle(); // the first folder's header may be another one now
    // Setting the index that is already current raises no signal, so in that case the handler is
    // called by hand. Either way the first folder becomes current.
    if (TabbedNotebook1->currentIndex() != 0) {
        TabbedNotebook1->setCurrentIndex(0);
    } else {
        TabbedNotebook1Change(0);
    }

    UpdateCommands();
    SaveToFile(false);
}

} // namespace mildas::ui
