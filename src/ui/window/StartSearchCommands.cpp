// The search commands of the main window: search, with its result folder,
// and find next.

#include "search/extract/extractor.h"
#include "search/folder_search.h"
#include "ui/dialogs/Find.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/support/WaitCursor.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QListView>

#include <optional>

namespace mildas::ui {

void TStartUp::KF2Click() {
    FindDlg->SetMarkers(MarkerNames, MarkerColors);

    if (FindDlg->exec() != QDialog::Accepted) {
        UpdateCommands();
        return;
    }
    const search::SearchConditions conditions = FindDlg->Conditions();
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
        const TextQueue::Hold background = PauseBackground(); // the search has the machine
        SearchProgressWindow progress(this, FindDlg->ProgressDelayMs);
        // Documents whose raw body holds no hit are tested by their extracted text.
        extract::TextExtractor extractor(extract::DefaultExtractorOptions());
        search::SearchOptions options;
        options.OnProgress = [&progress](int done, int total) { progress.Update(done, total); };
        options.AlsoTest = extractor.AsFileTest();
        options.Paths = PathMaps.Map;
        hits = search::SearchFolder(searched, conditions, options);
    }
    // The hit flags are part of each row's record.
    searchedModel->RecordsChanged();

    if (hits <= 0) {
        InfoBox(QStringLiteral("文書は見つかりませんでした。"));
        SetFindNextEnabled(false);
        UpdateCommands();
        return;
    }
    SetFindNextEnabled(true);

    FolderModel* resultModel = nullptr;
    if (const std::optional<QString> name = FindDlg->ResultFolder()) {
        if (FolderCount >= MaxFolders) {
            ErrorBox(Fill(QStringLiteral("フォルダが%dを超えています。"), MaxFolders));
        } else if (name->isEmpty()) {
            ErrorBox(QStringLiteral("フォルダが名が無効です。"));
        } else {
            CreateNewPage(ToCp932(*name)); // switches to it, which disables find next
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
        SelectStoredRow(searchedList, FindIndex);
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
        SelectStoredRow(CurrentList, next);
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
