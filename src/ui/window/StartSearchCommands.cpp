// The search commands of the main window: search, with its result folder,
// find next, and the results pane.
//
// The names, memos and paths are tested on this thread; the document bodies
// are read on a thread of their own while this one runs an event loop, so
// the window repaints and the progress window answers. The user's input to
// the main window waits meanwhile, and the folders are only changed once the
// bodies have been read.

#include "platform/datetime.h"
#include "platform/desktop/page_viewer.h"
#include "search/extract/extractor.h"
#include "search/folder_search.h"
#include "ui/dialogs/Find.h"
#include "ui/dialogs/ResultsPane.h"
#include "ui/support/Logging.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/support/WaitCursor.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QListView>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_map>

namespace mildas::ui {

namespace {

// Holds back the user's input to one window (its menus, lists and
// shortcuts, drops, its close box) while it lives; Escape anywhere calls
// onEscape. Other windows, the progress window among them, take input.
class InputGuard final : public QObject {
  public:
    InputGuard(QWidget* window, std::function<void()> onEscape)
        : window_(window), onEscape_(std::move(onEscape)) {
        qApp->installEventFilter(this);
    }
    ~InputGuard() override { qApp->removeEventFilter(this); }
    InputGuard(const InputGuard&) = delete;
    InputGuard& operator=(const InputGuard&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                onEscape_();
                return true;
            }
            return InWindow(watched);
        case QEvent::Close:
            if (watched == window_) {
                event->ignore(); // the window stays open: closing waits for the search
                return true;
            }
            return false;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            return InWindow(watched);
        default:
            return false;
        }
    }

  private:
    // Whether o is a widget of the window, or an action or shortcut of one.
    bool InWindow(const QObject* o) const {
        for (; o != nullptr; o = o->parent()) {
            if (o->isWidgetType()) {
                return static_cast<const QWidget*>(o)->window() == window_;
            }
        }
        return false;
    }

    QWidget* window_;
    std::function<void()> onEscape_;
};

// How often the progress window is brought up to date while bodies are read.
constexpr int kProgressTickMs = 50;

// Why a document's text could not be read, as the footer says it; empty for
// a document that has text.
QString UnreadReasonText(extract::NoTextReason reason) {
    switch (reason) {
    case extract::NoTextReason::None:
        return {};
    case extract::NoTextReason::NoText:
    case extract::NoTextReason::Unrecorded:
        return QStringLiteral("文字なし・暗号化・破損");
    case extract::NoTextReason::Damaged:
        return QStringLiteral("破損");
    case extract::NoTextReason::Encrypted:
        return QStringLiteral("暗号化");
    case extract::NoTextReason::Limit:
        return QStringLiteral("大きさの上限を超過");
    case extract::NoTextReason::TimedOut:
        return QStringLiteral("時間切れ");
    }
    return {};
}

} // namespace

void TStartUp::KF2Click() {
    FindDlg->SetMarkers(MarkerNames, MarkerColors);
    FindDlg->SetAllFolders(SearchAllFolders);

    if (FindDlg->exec() != QDialog::Accepted) {
        UpdateCommands();
        return;
    }
    SearchAllFolders = FindDlg->AllFolders();
    const search::SearchConditions conditions = FindDlg->Conditions();
    const int searchedSlot = CurrentSlot();
    if (!search::IsSearchRequest(conditions) || searchedSlot < 0) {
        UpdateCommands();
        return;
    }
    std::vector<int> slots{searchedSlot};
    if (SearchAllFolders) {
        slots.clear();
        for (int slot = 0; slot < FolderCount; ++slot) {
            slots.push_back(slot);
        }
    }
    RunSearch(conditions, slots, FindDlg->ResultFolder());
}

void TStartUp::RunSearch(const search::SearchConditions& conditions, const std::vector<int>& slots,
                         const std::optional<QString>& resultFolder) {
    // The current folder when it is searched (a search again from the pane
    // may come from another one), else the first searched.
    const int searchedSlot = std::find(slots.begin(), slots.end(), CurrentSlot()) != slots.end()
                                 ? CurrentSlot()
                                 : slots.front();
    QListView* searchedList = FolderLists[static_cast<std::size_t>(searchedSlot)];
    std::vector<const Folder*> searchedFolders;
    for (const int slot : slots) {
        searchedFolders.push_back(&FolderModels[static_cast<std::size_t>(slot)]->folder());
    }
    LastConditions = conditions;
    LastSlots = slots;

    search::SearchOutcome outcome;
    std::vector<std::pair<std::string, extract::EntryInfo>> unread;
    {
        WaitCursor wait;
        const TextQueue::Hold background = PauseBackground(); // the search has the machine
        // Documents whose raw body holds no hit are tested by their extracted text.
        extract::ExtractorOptions extractorOptions = extract::DefaultExtractorOptions();
        if (!SearchHelper.empty()) {
            extractorOptions.helper = SearchHelper;
        }
        // 中止 stops the reading and kills a running extraction.
        process::StopSignal stop;
        extractorOptions.stop = &stop;
        extract::TextExtractor extractor(extractorOptions);
        search::SearchOptions options;
        options.AlsoTest = extractor.AsFileTest();
        options.LocateHits = true;
        options.AlsoLocate = extractor.AsLocatingTest();
        options.Paths = PathMaps.Map;
        options.Stop = &stop;
        search::FolderSearch search(conditions, options);
        search.Prepare(searchedFolders);
        if (search.BodiesToRead() > 0) {
            SearchProgressWindow progress(this, FindDlg->ProgressDelayMs,
                                          [&search] { search.Stop(); });
            const InputGuard guard(this, [&] {
                search.Stop();
                progress.Stopping();
            });
            QEventLoop loop;
            // The window is brought up to date on a clock of its own, whatever
            // the readers are doing.
            QTimer tick;
            tick.setInterval(kProgressTickMs);
            connect(&tick, &QTimer::timeout, &loop, [&] {
                progress.Update(search.BodiesRead(), search.BodiesToRead(), search.Reading());
            });
            tick.start();
            std::jthread reader([&] {
                search.ReadBodies();
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
            progress.Update(search.BodiesRead(), search.BodiesToRead(), search.Reading());
        }
        unread = extractor.NoTextDocuments();
        std::vector<Folder*> folders;
        for (const int slot : slots) {
            folders.push_back(&FolderModels[static_cast<std::size_t>(slot)]->folder());
        }
        outcome = search.Apply(folders);
    }
    // The hit flags are part of each row's record.
    for (const int slot : slots) {
        FolderModels[static_cast<std::size_t>(slot)]->RecordsChanged();
    }

    // The pane lists the hits folder by folder.
    std::vector<ResultRow> rows;
    auto entryOf = [&](const search::EntryRef& e) {
        const int slot = slots[static_cast<std::size_t>(e.folder)];
        const TDocInfo& doc = *FolderModels[static_cast<std::size_t>(slot)]->Doc(e.row);
        ResultRow r;
        r.slot = slot;
        r.row = e.row;
        r.cp932Name = doc.DocName.str();
        r.cp932Path = doc.PathName.str();
        r.docName = FromCp932(doc.DocName.view());
        r.folderName = FolderNameText(slot);
        r.path = FromCp932(doc.PathName.view());
        return r;
    };
    for (const search::SearchHit& hit : outcome.hits) {
        ResultRow r = entryOf(hit.entry);
        r.fields = hit.fields;
        if (hit.body) {
            r.hasSnippet = true;
            r.before = QString::fromStdString(hit.body->before);
            r.match = QString::fromStdString(hit.body->match);
            r.after = QString::fromStdString(hit.body->after);
            r.place = hit.body->place;
        }
        rows.push_back(std::move(r));
    }
    BodyOffEntries.clear();
    for (const search::EntryRef& e : outcome.bodyOff) {
        BodyOffEntries.push_back(entryOf(e));
    }
    ResultsFooter footer;
    footer.stopped = outcome.stopped;
    footer.bodiesToRead = outcome.bodiesToRead;
    footer.bodiesRead = outcome.bodiesRead;
    footer.bodyOff = static_cast<int>(outcome.bodyOff.size());
    if (!unread.empty()) {
        // The documents by their names, as the pane lists the hits.
        std::unordered_map<std::string, QString> names;
        for (const int slot : slots) {
            const Folder& folder = FolderModels[static_cast<std::size_t>(slot)]->folder();
            for (const Entry& e : folder.Entries) {
                if (const auto native = LocalPath(e.Doc)) {
                    names.emplace(*native, FromCp932(e.Doc.DocName.view()));
                }
            }
        }
        for (const auto& [path, info] : unread) {
            const QString why = UnreadReasonText(info.reason);
            if (why.isEmpty()) {
                continue;
            }
            const auto name = names.find(path);
            footer.unread.emplace_back(
                name != names.end() ? name->second : QString::fromStdString(path), why);
        }
    }
    ResultsPane->SetResults(std::move(rows), footer);
    if (ResultsPane->isHidden()) {
        ResultsPane->show();
        resizeDocks({ResultsPane}, {ResultsPaneHeight}, Qt::Vertical);
    }

    if (outcome.hits.empty()) {
        // A search the user stopped says so in the pane, not in a message.
        if (!outcome.stopped) {
            InfoBox(QStringLiteral("文書は見つかりませんでした。"));
        }
        SetFindNextEnabled(false);
        UpdateCommands();
        return;
    }
    SetFindNextEnabled(true);

    FolderModel* resultModel = nullptr;
    if (resultFolder) {
        if (FolderCount >= MaxFolders) {
            ErrorBox(Fill(QStringLiteral("フォルダが%dを超えています。"), MaxFolders));
        } else if (resultFolder->isEmpty()) {
            ErrorBox(QStringLiteral("フォルダが名が無効です。"));
        } else {
            CreateNewPage(ToCp932(*resultFolder)); // switches to it, which disables find next
            resultModel = CurrentModel();
        }
    }

    if (resultModel != nullptr) {
        // The searched folders' models follow them if the folder table moved.
        std::vector<const Folder*> searched;
        for (const int slot : slots) {
            searched.push_back(&FolderModels[static_cast<std::size_t>(slot)]->folder());
        }
        search::CopyHits(searched, resultModel->folder());
        resultModel->Reload();
    }
    // The first hit is selected: the current folder's first, else (all
    // folders searched) the first of the first folder that has one, whose
    // tab is then shown unless a result folder was made.
    int firstSlot = searchedSlot;
    FindIndex = search::FirstHit(FolderModels[static_cast<std::size_t>(searchedSlot)]->folder());
    for (std::size_t k = 0; FindIndex < 0 && k < slots.size(); ++k) {
        firstSlot = slots[k];
        FindIndex = search::FirstHit(FolderModels[static_cast<std::size_t>(firstSlot)]->folder());
    }
    if (FindIndex >= 0) {
        if (resultModel == nullptr && firstSlot != searchedSlot) {
            TabbedNotebook1->setCurrentIndex(firstSlot);
            SetFindNextEnabled(true);
        }
        SelectStoredRow(firstSlot == searchedSlot
                            ? searchedList
                            : FolderLists[static_cast<std::size_t>(firstSlot)],
                        FindIndex);
        const std::vector<ResultRow>& shown = ResultsPane->Rows();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].slot == firstSlot && shown[i].row == FindIndex) {
                ResultsPane->ShowCurrent(static_cast<int>(i));
            }
        }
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

// ---- the results pane --------------------------------------------------------

void TStartUp::BuildResultsPane() {
    ResultsPane = new TResultsPane(this);
    addDockWidget(Qt::BottomDockWidgetArea, ResultsPane);
    ResultsPane->hide();
    connect(ResultsPane, &TResultsPane::RowSelected, this, [this](int i) { ResultListClick(i); });
    connect(ResultsPane, &TResultsPane::RowActivated, this,
            [this](int i) { ResultListDblClick(i); });
    connect(ResultsPane, &TResultsPane::BodyOnRequested, this, [this] { BodyOnBtnClick(); });
    connect(ResultsPane, &TResultsPane::PageRequested, this,
            [this](int i) { KResultPageClick(i); });
    // A PDF hit's page, when the desktop's PDF viewer takes one.
    ResultsPane->SetPageOpener([](const ResultRow& r) {
        return r.hasSnippet && r.place.unit == search::HitPlace::Unit::Page && r.place.number > 0 &&
               desktop::CanOpenPdfAtPage();
    });
    // The lists make room once the window has laid the pane out.
    connect(
        ResultsPane, &TResultsPane::Resized, this,
        [this] {
            KResults->setChecked(!ResultsPane->isHidden());
            if (!ResultsPane->isHidden() && ResultsPane->isVisible()) {
                ResultsPaneHeight = ResultsPane->height();
            }
            FormResize();
        },
        Qt::QueuedConnection);
    connect(ResultsPane->KResultHide, &QAction::triggered, this, [this] {
        if (CurrentList != nullptr) {
            CurrentList->setFocus();
        }
    });
}

void TStartUp::KResultsClick() {
    if (ResultsPane->isHidden()) {
        ResultsPane->show();
        resizeDocks({ResultsPane}, {ResultsPaneHeight}, Qt::Vertical);
    } else {
        ResultsPane->hide();
    }
    KResults->setChecked(!ResultsPane->isHidden());
}

std::optional<std::pair<int, int>> TStartUp::ResultEntry(const ResultRow& result) const {
    auto same = [&](int slot, int row) {
        const TDocInfo* doc = FolderModels[static_cast<std::size_t>(slot)]->Doc(row);
        return doc != nullptr && doc->PathName.view() == result.cp932Path &&
               doc->DocName.view() == result.cp932Name;
    };
    if (result.slot >= 0 && result.slot < FolderCount && same(result.slot, result.row)) {
        return std::pair{result.slot, result.row};
    }
    // The entry moved (pushed up, rows inserted or removed above it, its
    // folder's tab moved): the same record, in its folder first.
    std::vector<int> order;
    if (result.slot >= 0 && result.slot < FolderCount) {
        order.push_back(result.slot);
    }
    for (int slot = 0; slot < FolderCount; ++slot) {
        if (slot != result.slot) {
            order.push_back(slot);
        }
    }
    for (const int slot : order) {
        const int rows = FolderModels[static_cast<std::size_t>(slot)]->rowCount();
        for (int row = 0; row < rows; ++row) {
            if (same(slot, row)) {
                return std::pair{slot, row};
            }
        }
    }
    return std::nullopt;
}

bool TStartUp::ResultListClick(int i) {
    if (i < 0 || i >= static_cast<int>(ResultsPane->Rows().size())) {
        return false;
    }
    const std::optional<std::pair<int, int>> at =
        ResultEntry(ResultsPane->Rows()[static_cast<std::size_t>(i)]);
    if (!at) {
        UpdateCommands();
        return false; // the entry is gone
    }
    const auto [slot, row] = *at;
    ResultsPane->MoveEntry(i, slot, row);
    if (TabbedNotebook1->currentIndex() != slot) {
        TabbedNotebook1->setCurrentIndex(slot);
    }
    SelectStoredRow(FolderLists[static_cast<std::size_t>(slot)], row);
    // Find next goes on from this entry.
    FindIndex = row;
    SetFindNextEnabled(search::FirstHit(FolderModels[static_cast<std::size_t>(slot)]->folder()) >=
                       0);
    UpdateCommands();
    return true;
}

void TStartUp::ResultListDblClick(int i) {
    if (ResultListClick(i)) {
        OpenDocument();
    }
}

void TStartUp::KResultPageClick(int i) {
    if (i < 0 || i >= static_cast<int>(ResultsPane->Rows().size())) {
        return;
    }
    const ResultRow result = ResultsPane->Rows()[static_cast<std::size_t>(i)];
    if (result.place.unit != search::HitPlace::Unit::Page || !ResultListClick(i)) {
        return;
    }
    FolderModel* model = CurrentModel();
    const int row = CurrentRow();
    if (model == nullptr || model->Doc(row) == nullptr) {
        return;
    }
    const TDocInfo doc = *model->Doc(row);
    const desktop::Outcome opened =
        desktop::OpenPdfAtPage(LocalPath(doc).value_or(std::string()), result.place.number);
    if (!desktop::Succeeded(opened)) {
        // Opened as 文書を開く opens it, with its messages.
        qCWarning(LogDesktop, "%s", opened.why.c_str());
        OpenDocument();
        return;
    }
    // An open through the catalogue: pushed up and saved as 文書を開く does.
    if (model->PushUpRow(row, datetime::Now()) < 0 && CurrentList != nullptr) {
        CurrentList->selectionModel()->clear();
    }
    SaveToFile(false);
    UpdateCommands();
}

void TStartUp::BodyOnBtnClick() {
    std::vector<std::pair<int, int>> entries;
    for (const ResultRow& r : BodyOffEntries) {
        if (const std::optional<std::pair<int, int>> at = ResultEntry(r)) {
            if (FolderModels[static_cast<std::size_t>(at->first)]->Doc(at->second)->FindBody != 1) {
                entries.push_back(*at);
            }
        }
    }
    if (entries.empty() ||
        !ConfirmBox(Fill(QStringLiteral("本文検索しない文書 %d件の文書内検索を「する」にして、"
                                        "もう一度検索しますか？"),
                         static_cast<int>(entries.size())))) {
        UpdateCommands();
        return;
    }
    for (const auto& [slot, row] : entries) {
        FolderModel* model = FolderModels[static_cast<std::size_t>(slot)];
        TDocInfo doc = *model->Doc(row);
        doc.FindBody = 1;
        model->Replace(row, doc);
    }
    // Written at once, as an edit is.
    SaveToFile(false);
    std::vector<int> slots;
    for (const int slot : LastSlots) {
        if (slot < FolderCount) {
            slots.push_back(slot);
        }
    }
    if (!slots.empty()) {
        RunSearch(LastConditions, slots, std::nullopt);
    } else {
        UpdateCommands();
    }
}

void TStartUp::ApplySearchSettings(const WindowSettings& s) {
    SearchAllFolders = s.SearchAllFolders;
    KNewFindBody->setChecked(s.NewDocsFindBody);
    ResultsPaneHeight = s.ResultsPaneHeight;
    if (s.ResultsPaneVisible) {
        ResultsPane->show();
        resizeDocks({ResultsPane}, {ResultsPaneHeight}, Qt::Vertical);
    } else {
        ResultsPane->hide();
    }
    KResults->setChecked(s.ResultsPaneVisible);
}

void TStartUp::CollectSearchSettings(WindowSettings& s) const {
    s.SearchAllFolders = SearchAllFolders;
    s.NewDocsFindBody = KNewFindBody->isChecked();
    s.ResultsPaneVisible = !ResultsPane->isHidden();
    s.ResultsPaneHeight = ResultsPaneHeight;
}

} // namespace mildas::ui
