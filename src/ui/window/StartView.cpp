// The view commands: list view and icon view, the font command, the header
// widths shared by all folders, and what each list shows of its folder: the
// filter box, the sorting by a header section and the hint of an empty list.

#include "ui/dialogs/FontDlg.h"
#include "ui/support/MessageBoxes.h"
#include "ui/window/DocListDelegate.h"
#include "ui/window/DocListView.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace mildas::ui {

namespace {

int FontHeight(const QListView* list) {
    return AbsoluteFontHeight(list->font(), list->logicalDpiY());
}

} // namespace

void TStartUp::KL1Click() {
    KL1->setChecked(true);
    KI1->setChecked(false);
    SpeedButton6->setChecked(true);
    SpeedButton5->setChecked(false);
    const int height = FontHeight(CurrentList != nullptr ? CurrentList : FolderLists[0]) + 4;
    for (int i = 0; i < FolderCount; ++i) {
        SetRowHeight(FolderLists[static_cast<std::size_t>(i)], height);
    }
    PushRowStyle();
}

void TStartUp::KI1Click() {
    KI1->setChecked(true);
    KL1->setChecked(false);
    SpeedButton5->setChecked(true);
    SpeedButton6->setChecked(false);
    for (int i = 0; i < FolderCount; ++i) {
        SetRowHeight(FolderLists[static_cast<std::size_t>(i)], IconRowHeight);
    }
    PushRowStyle();
}

void TStartUp::KFontClick() {
    QListView* current = CurrentList != nullptr ? CurrentList : FolderLists[0];
    TFontDialog FontDialog1(this);
    FontDialog1.SetCurrentFont(current->font());
    if (FontDialog1.exec() != QDialog::Accepted) {
        return;
    }
    const QFont font = FontDialog1.SelectedFont();
    if (AbsoluteFontHeight(font, current->logicalDpiY()) > MaxListFontHeight) {
        ErrorBox(QStringLiteral("フォントサイズが大きすぎます。"));
        return;
    }
    for (int i = 0; i < FolderCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        FolderLists[slot]->setFont(font);
        FolderHeaders[slot]->setFont(font);
    }
    TabbedNotebook1->setFont(font); // the tab bar keeps its own font
    if (KL1->isChecked()) {
        // The font's height alone: the list-view command adds 4 pixels, the
        // font command does not.
        const int height = FontHeight(current);
        for (int i = 0; i < FolderCount; ++i) {
            SetRowHeight(FolderLists[static_cast<std::size_t>(i)], height);
        }
    }
}

void TStartUp::SpeedButtonClick() {
    KFontClick();
}

void TStartUp::Header1Sized(QHeaderView* header) {
    // Only a folder's header counts: a header being made for a new page
    // reports its first sizes before it takes the first header's widths.
    const auto end = FolderHeaders.begin() + FolderCount;
    if (header == nullptr || std::find(FolderHeaders.begin(), end, header) == end) {
        return;
    }
    const std::array<int, 4> widths = ReadSectionWidths(header);
    for (int i = 0; i < FolderCount; ++i) {
        // A page being added has its slot counted before its header is in it.
        if (QHeaderView* other = FolderHeaders[static_cast<std::size_t>(i)]) {
            SetHeaderWidths(other, widths);
        }
    }
    PushRowStyle();
}

RowStyle TStartUp::CurrentRowStyle() const {
    RowStyle style;
    style.iconView = KI1 != nullptr && KI1->isChecked();
    style.widths = ReadSectionWidths(FolderHeaders[0]);
    style.colours = MarkerColors;
    return style;
}

void TStartUp::PushRowStyle() {
    const RowStyle style = CurrentRowStyle();
    for (int i = 0; i < FolderCount; ++i) {
        SetRowStyle(FolderLists[static_cast<std::size_t>(i)], style);
    }
}

void TStartUp::HeaderSortChanged(QHeaderView* header, int section, Qt::SortOrder order) {
    for (int i = 0; i < FolderCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (FolderHeaders[slot] == header) {
            if (FolderFilterModel* view = ViewModel(FolderLists[slot])) {
                view->SetSort(section >= 0 && section < 4 ? static_cast<SortColumn>(section)
                                                          : SortColumn::None,
                              order);
            }
            return;
        }
    }
}

void TStartUp::KFilterClick() {
    FilterEdit->setFocus(Qt::ShortcutFocusReason);
    FilterEdit->selectAll();
}

void TStartUp::FilterEditChange(const QString& text) {
    if (FolderFilterModel* view = ViewModel(CurrentList)) {
        // An entry the text leaves out is no longer selected; the list does
        // not select another one in its place.
        const int selected = CurrentRow();
        view->SetFilterText(text);
        const QModelIndex still = ViewIndex(CurrentList, selected);
        if (!still.isValid()) {
            CurrentList->selectionModel()->clear();
        } else if (CurrentRow() != selected) {
            CurrentList->selectionModel()->setCurrentIndex(still,
                                                           QItemSelectionModel::ClearAndSelect);
        }
    }
    UpdateListHint();
    // The selected entry may have gone out of view with its selection.
    UpdateCommandStates();
}

void TStartUp::ClearFilter() {
    {
        const QSignalBlocker quiet(FilterEdit);
        FilterEdit->clear();
    }
    for (int i = 0; i < FolderCount; ++i) {
        if (FolderFilterModel* view = ViewModel(FolderLists[static_cast<std::size_t>(i)])) {
            view->SetFilterText(QString());
        }
    }
    UpdateListHint();
}

void TStartUp::UpdateListHint() {
    auto* list = qobject_cast<TDocListView*>(CurrentList);
    const FolderFilterModel* view = ViewModel(CurrentList);
    if (list == nullptr || view == nullptr) {
        return;
    }
    if (view->Folder()->rowCount() == 0) {
        list->SetEmptyHint(
            QStringLiteral("ここにファイルをドロップするか、［文書の登録］(Ctrl+N) で登録します"));
    } else {
        list->SetEmptyHint(
            Fill(QStringLiteral("「%s」を含む文書はありません"), view->FilterText()));
    }
}

} // namespace mildas::ui
