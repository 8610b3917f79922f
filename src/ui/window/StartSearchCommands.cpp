// The search commands of the main window: search, with its result folder,
// and find next.

#include "search/extract/extractor.h"
#include "search/folder_search.h"
#include "ui/dialogs/Find.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/support/WaitCursor.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>

#include <optional>

namespace mildas::ui {

namespace {

// Selects row of list and scrolls it into view.
void SelectRow(QListView* list, int row) {
    const QModelIndex at = list->model()->index(row, 0);
    list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    list->scrollTo(at);
}

search::SearchConditions ConditionsOf(const TFindDlg& dlg) {
    search::SearchConditions c;
    c.Text = ToCp932(dlg.Edit1->text());
    c.Marker = dlg.ComboBox1->currentIndex() > 0 ? dlg.ComboBox1->currentIndex() : 0;
    c.DocName = dlg.CheckBox1->isChecked();
    c.Memo = dlg.CheckBox2->isChecked();
    c.Body = dlg.CheckBox3->isChecked();
    c.PathName = dlg.CheckBox5->isChecked();
    c.MatchCase = dlg.CheckBox4->isChecked();
    return c;
}

} // namespace

void TStartUp::KF2Click() {
    // The result folder is asked for afresh by each search.
    FindDlg->CheckBox6->setChecked(false);
    FindDlg->foldername->clear();

    FindDlg->SetMarkers(MarkerNames, MarkerColors);

    if (FindDlg->exec() != QDialog::Accepted) {
        UpdateCommands();
        return;
    }
    const search::SearchConditions conditions = ConditionsOf(*FindDlg);
    const int searchedSlot = CurrentSlot();
    if (!search::IsSearchRequest(conditions) || searchedSlot < 0) {
        UpdateCommands();
        return;
    }

    QListView* searchedList = CurrentList;
    FolderModel* searchedModel = FolderModels[static_cast<std::size_t>(searchedSlot)];
    Folder& searched = searchedModel->folder();
    int hits = 0;
    {
        WaitCursor wait;
        SearchProgressWindow progress(this, FindDlg->ProgressDelayMs);
        // Documents whose raw body holds no hit are tested by their extracted text.
        extract::TextExtractor extractor(extract::DefaultExtractorOptions());
        search::SearchOptions options;
        options.OnProgress = [&progress](int done, int total) { progress.Update(done, total); };
        options.AlsoTest = extractor.AsFileTest();
        options.Paths = PathMaps.Map;
        hits = search::SearchFolder(searched, conditions, options);
    }
    if (searched.Count() > 0) {
        // The hit flags are part of each row's record.
        Q_EMIT searchedModel->dataChanged(searchedModel->index(0),
                                          searchedModel->index(searched.Count() - 1));
    }

    if (hits <= 0) {
        InfoBox(QStringLiteral("文書は見つかりませんでした。"));
        SetFindNextEnabled(false);
        UpdateCommands();
        return;
    }
    SetFindNextEnabled(true);

    FolderModel* resultModel = nullptr;
    if (FindDlg->CheckBox6->isChecked()) {
        const QString name = FindDlg->foldername->text();
        if (FolderCount >= MaxFolders) {
            ErrorBox(Fill(QStringLiteral("フォルダが%dを超えています。"), MaxFolders));
        } else if (name.isEmpty()) {
            ErrorBox(QStringLiteral("フォルダが名が無効です。"));
        } else {
            CreateNewPage(ToCp932(name)); // switches to it, which disables find next
            resultModel = CurrentModel();
        }
    }

    if (resultModel != nullptr) {
        // The searched folder's model follows it if the folder table moved.
        search::CopyHits(searchedModel->folder(), resultModel->folder());
        resultModel->Reload();
    }
    FindIndex = search::FirstHit(searchedModel->folder());
    if (FindIndex >= 0) {
        SelectRow(searchedList, FindIndex);
    }
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::KF1Click() {
    KF2Click();
}

void TStartUp::KN1Click() {
    const FolderModel* model = CurrentModel();
    const int next = model ? search::FindNext(model->folder(), FindIndex) : -1;
    if (next >= 0) {
        FindIndex = next;
        SelectRow(CurrentList, next);
    } else {
        SetFindNextEnabled(false);
        InfoBox(QStringLiteral("検索文字列は見つかりませんでした。"));
    }
    UpdateCommands();
}

void TStartUp::FindNextClick() {
    KN1Click();
}

void TStartUp::KA1Click() {
    KN1Click();
}

} // namespace mildas::ui
