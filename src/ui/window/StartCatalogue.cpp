// The catalogue file: loading and saving off the window's thread with a
// deadline, merging another writer's changes (before each save, and while
// idle when the file changes on disk), the pages that follow a merge, and
// the lock file beside the catalogue.

#include "platform/bounded.h"
#include "platform/folder_watch.h"
#include "ui/support/Causes.h"
#include "ui/support/Logging.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/support/WaitCursor.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace mildas::ui {

namespace {

using namespace std::chrono_literals;

// How often the file is looked at when nothing was noticed: changes made by
// another computer on a network folder come with no notice.
constexpr std::chrono::milliseconds PollInterval = 10s;
// Notices come in bursts (a save is a write and a rename).
constexpr int NudgeDelayMs = 300;

// Moves a catalogue into the one in memory, keeping the folder objects the
// models point at where there are as many as before.
void Restore(Catalogue& to, Catalogue&& from) {
    const std::size_t n = from.Folders.size();
    for (std::size_t i = 0; i < n && i < to.Folders.size(); ++i) {
        to.Folders[i].Name = std::move(from.Folders[i].Name);
        to.Folders[i].Entries = std::move(from.Folders[i].Entries);
    }
    if (to.Folders.size() > n) {
        to.Folders.erase(to.Folders.begin() + static_cast<std::ptrdiff_t>(n), to.Folders.end());
    }
    for (std::size_t i = to.Folders.size(); i < n; ++i) {
        to.Folders.push_back(std::move(from.Folders[i]));
    }
}

QString Quoted(const std::string& cp932) {
    return QStringLiteral("「") + FromCp932(cp932) + QStringLiteral("」");
}

QString Count(const QString& what, int n) {
    return what + QString::number(n) + QStringLiteral("件");
}

// The question shown while the catalogue's folder does not answer: 待つ, or
// the end offered (true). It goes by itself, as 待つ, once the work is done.
bool AskToEnd(const QString& endText, const files::BackgroundTask& task) {
    QMessageBox box(QMessageBox::Warning, ConfirmCaption(),
                    QStringLiteral("文書情報のフォルダが応答しません。\n"
                                   "待ちますか、それとも%1しますか？")
                        .arg(endText),
                    QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("NotAnsweringBox"));
    QPushButton* wait = box.addButton(QStringLiteral("待つ(&W)"), QMessageBox::AcceptRole);
    QPushButton* end = box.addButton(endText, QMessageBox::DestructiveRole);
    box.setDefaultButton(wait);
    box.setEscapeButton(wait);
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (task.Done()) {
            wait->click();
        }
    });
    poll.start();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        box.adjustSize();
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->geometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
    return box.clickedButton() == end && !task.Done();
}

} // namespace

QString MergeMessageText(const MergeReport& report) {
    QStringList lines{
        QStringLiteral("他のミルダスが文書情報を変更していたため、変更をまとめました。")};
    for (const FolderMerge& f : report.Folders) {
        const QString name = Quoted(f.Name);
        switch (f.Fate) {
        case FolderFate::AddedOnDisk:
            lines << QStringLiteral("フォルダ%1が追加されました（文書%2件）。")
                         .arg(name)
                         .arg(f.Added + f.Changed);
            continue;
        case FolderFate::RemovedOnDisk:
            lines << QStringLiteral("フォルダ%1が削除されました。").arg(name);
            continue;
        case FolderFate::RemovedHereKept:
            lines << QStringLiteral(
                         "削除したフォルダ%1は、他で変更された文書があるため残しました。")
                         .arg(name);
            break;
        case FolderFate::RemovedThereKept:
            lines << QStringLiteral("フォルダ%1は他で削除されましたが、ここで変更した文書があるため"
                                    "残しました。")
                         .arg(name);
            break;
        case FolderFate::LeftOut:
            lines << QStringLiteral(
                         "フォルダ%1はフォルダ数の上限を超えたため、競合ファイルに保存しました。")
                         .arg(name);
            continue;
        case FolderFate::Kept:
            break;
        }
        if (f.RenamedOnDisk) {
            lines << QStringLiteral("フォルダの名前が%1に変わりました。").arg(name);
        }
        if (!f.DiskName.empty()) {
            lines << QStringLiteral(
                         "フォルダ%1は他で%2に名前が変えられましたが、この名前のままにしました。")
                         .arg(name, Quoted(f.DiskName));
        }
        QStringList counts;
        const std::pair<int, QString> parts[] = {
            {f.Added, QStringLiteral("追加")},
            {f.Changed, QStringLiteral("変更")},
            {f.Removed, QStringLiteral("削除")},
            {f.Combined, QStringLiteral("両方の変更をまとめた文書")},
            {f.Kept, QStringLiteral("削除されずに残した文書")},
            {f.Conflicts, QStringLiteral("競合")},
            {f.LeftOut, QStringLiteral("上限を超えた文書")},
        };
        for (const auto& [n, what] : parts) {
            if (n > 0) {
                counts << Count(what, n);
            }
        }
        if (!counts.isEmpty()) {
            lines << QStringLiteral("フォルダ%1: %2").arg(name, counts.join(QStringLiteral("、")));
        }
    }
    if (!report.ConflictCopies.empty()) {
        QString what;
        if (report.Conflicts() > 0) {
            what = QStringLiteral("両方で同じ項目が変更された文書は新しい方を残し、もう一方を");
        } else {
            what = QStringLiteral("上限を超えた文書を");
        }
        lines << what + QStringLiteral("次のファイルに保存しました。");
        for (const std::string& copy : report.ConflictCopies) {
            lines << QString::fromUtf8(copy.data(), static_cast<qsizetype>(copy.size()));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString LockHolderText(const files::LockHolder& holder) {
    QStringList parts;
    if (!holder.user.empty()) {
        parts << QStringLiteral("ユーザー ") + QString::fromStdString(holder.user);
    }
    if (!holder.host.empty()) {
        parts << QStringLiteral("コンピュータ ") + QString::fromStdString(holder.host);
    }
    if (holder.pid > 0) {
        parts << QStringLiteral("プロセス ") + QString::number(holder.pid);
    }
    if (!holder.started.empty()) {
        parts << QString::fromStdString(holder.started) + QStringLiteral(" から");
    }
    return parts.isEmpty() ? QStringLiteral("不明") : parts.join(QStringLiteral("、"));
}

CatalogueStore& TStartUp::Store() {
    if (!store_) {
        store_ = std::make_shared<CatalogueStore>(NativePath(DataFile));
    }
    return *store_;
}

TStartUp::Waited TStartUp::RunCatalogueJob(std::function<void(CatalogueFile&)> work,
                                           const QString& endText) {
    Store();
    // The work owns what it uses: the store and the job's data, shared.
    const files::BackgroundTask task([store = store_, work = std::move(work)] {
        const std::lock_guard lock(store->Mutex);
        work(store->File);
    });
    // Most calls end at once; no events are handled for them.
    if (task.WaitFor(50ms)) {
        return Waited::Done;
    }
    const bool outer = catalogueBusy_;
    catalogueBusy_ = true;
    for (;;) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        const auto start = std::chrono::steady_clock::now();
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (task.Done() || std::chrono::steady_clock::now() - start >=
                                   std::chrono::milliseconds(CatalogueAnswerMs)) {
                loop.quit();
            }
        });
        poll.start();
        // Paints and timers go on; the user's input waits.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (task.Done()) {
            break;
        }
        qCWarning(LogCatalogue, "%s does not answer", NativePath(DataFile).c_str());
        if (AskToEnd(endText, task)) {
            catalogueBusy_ = outer;
            return Waited::GaveUp;
        }
        if (task.Done()) {
            break;
        }
    }
    catalogueBusy_ = outer;
    return Waited::Done;
}

void TStartUp::LoadFromFile() {
    WaitCursor wait;
    store_.reset();
    Store();
    struct Job {
        Catalogue loaded;
        files::Status cause;
        LoadStatus status = LoadStatus::Missing;
        bool locked = false;
        files::LockState lock = files::LockState::Failed;
        files::LockHolder holder;
        files::Status lockCause;
    };
    auto job = std::make_shared<Job>();
    const Waited waited = RunCatalogueJob(
        [job](CatalogueFile& file) {
            job->status = file.Load(job->loaded, &job->cause);
            // A catalogue that exists is shared from now on; a new one once
            // its first save has made it.
            if (job->status != LoadStatus::Missing) {
                job->locked = true;
                job->lock = file.Lock();
                job->holder = file.LockInfo().Holder();
                job->lockCause = file.LockInfo().Cause();
            }
        },
        QStringLiteral("終了"));
    if (waited == Waited::GaveUp) {
        forceQuit_ = true; // the window is not shown (main)
        return;
    }
    if (!job->cause) {
        qCWarning(LogCatalogue, "%s", job->cause.Why().c_str());
    }
    Catalogue& loaded = job->loaded;
    SetFolderName(0, loaded.Folders[0].Name);
    for (std::size_t i = 1; i < loaded.Folders.size() && FolderCount < MaxFolders; ++i) {
        CreateNewPage(loaded.Folders[i].Name);
        // A stored folder keeps exactly its stored name, duplicates included.
        SetFolderName(FolderCount - 1, loaded.Folders[i].Name);
    }
    for (int i = 0; i < FolderCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        CatalogueData.Folders[slot].Entries = std::move(loaded.Folders[slot].Entries);
        FolderModels[slot]->Reload();
    }
    if (CurrentPage >= 0 && CurrentPage < FolderCount) {
        TabbedNotebook1->setCurrentIndex(CurrentPage);
    }
    if (job->locked) {
        wait.Release();
        TakeCatalogueLock(job->lock, job->holder, job->lockCause);
    }
    WatchCatalogueFile();
}

bool TStartUp::SaveToFile(bool atExit) {
    WaitCursor wait;
    struct Job {
        Catalogue catalogue;
        files::Status status;
        MergeReport report;
        bool lockNow = false;
        files::LockState lock = files::LockState::Failed;
        files::LockHolder holder;
        files::Status lockCause;
    };
    auto job = std::make_shared<Job>();
    // The save works on a copy, so a save left running never touches the
    // catalogue in memory; it comes back with the stamps of the save and
    // with what a merge brought.
    job->catalogue = CatalogueData;
    job->lockNow = !lockTaken_;
    const int current = TabbedNotebook1->currentIndex();
    const Waited waited = RunCatalogueJob(
        [job, atExit](CatalogueFile& file) {
            job->status = file.Save(job->catalogue, atExit, &job->report);
            if (job->status && job->lockNow) {
                job->lock = file.Lock();
                job->holder = file.LockInfo().Holder();
                job->lockCause = file.LockInfo().Cause();
            }
        },
        QStringLiteral("保存せずに終了"));
    if (waited == Waited::GaveUp) {
        // As a failed save answered はい: the program ends, writing nothing more.
        if (!atExit) {
            forceQuit_ = true;
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        return true;
    }
    const files::Status& saved = job->status;
    if (saved) {
        Restore(CatalogueData, std::move(job->catalogue));
        if (job->lockNow) {
            wait.Release();
            TakeCatalogueLock(job->lock, job->holder, job->lockCause);
        }
        if (job->report.Merged) {
            wait.Release();
            CatalogueMerged(job->report, current);
        }
        return true;
    }
    qCWarning(LogCatalogue, "%s", saved.Why().c_str());
    wait.Release();
    // はい loses every change since the last save: Enter answers いいえ.
    const Cause cause{
        ErrnoCause(saved.Error()),
        QStringLiteral(
            "「いいえ」で作業に戻ると、文書情報はメモリに残り、次の書き込みで保存されます。"
            "空き容量や書き込みの権限を確かめてから、もう一度操作してください。"
            "「はい」で終了すると、前回の保存の後の変更は失われます。")};
    if (!ConfirmBox(QStringLiteral("文書情報を書き込めません。強制終了しますか？"),
                    Detail(DataFile, cause), Preset::No)) {
        return false;
    }
    if (!atExit) {
        // The program ends as soon as this command returns: the main window
        // closes without a question and writes nothing more, and with it
        // the program.
        forceQuit_ = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    return true;
}

void TStartUp::TakeCatalogueLock(files::LockState state, const files::LockHolder& holder,
                                 const files::Status& cause) {
    lockTaken_ = true; // tried once: shown or logged once
    switch (state) {
    case files::LockState::Taken:
        return;
    case files::LockState::TakenOver:
        qCWarning(LogCatalogue, "took over the lock of %s, left by %s",
                  NativePath(DataFile).c_str(), holder.Describe().c_str());
        return;
    case files::LockState::HeldHere:
    case files::LockState::HeldElsewhere:
        qCWarning(LogCatalogue, "%s is in use by %s", NativePath(DataFile).c_str(),
                  holder.Describe().c_str());
        // Another window of this very process (tests) is no news.
        if (holder.readable && holder.pid == ::getpid() &&
            holder.host == files::LockFile::HostName()) {
            return;
        }
        InfoBox(QStringLiteral("この文書情報は他のミルダスでも開かれています。\n（%1）\n"
                               "保存のたびに互いの変更をまとめます。")
                    .arg(LockHolderText(holder)));
        return;
    case files::LockState::Failed:
        qCWarning(LogCatalogue, "%s", cause.Why().c_str());
        return;
    }
}

void TStartUp::CatalogueMerged(const MergeReport& report, int currentBefore) {
    ++catalogueGeneration_;
    int current = 0;
    if (currentBefore >= 0 && currentBefore < static_cast<int>(report.OursAfter.size()) &&
        report.OursAfter[static_cast<std::size_t>(currentBefore)] >= 0) {
        current = report.OursAfter[static_cast<std::size_t>(currentBefore)];
    }
    SyncFolderPages(current);
    qCWarning(LogCatalogue, "%s: %s", NativePath(DataFile).c_str(), report.Describe().c_str());
    InfoBox(MergeMessageText(report));
}

void TStartUp::SyncFolderPages(int current) {
    const int n = static_cast<int>(CatalogueData.Folders.size());
    const QListView* like = CurrentList != nullptr ? CurrentList : FolderLists[0];
    {
        const QSignalBlocker quiet(TabbedNotebook1);
        while (FolderCount > n) {
            const int last = FolderCount - 1;
            const auto slot = static_cast<std::size_t>(last);
            // The folder it showed is gone; a handler of its list may still
            // be running, so the page goes once the event loop is back.
            FolderModels[slot]->Detach();
            if (CurrentList == FolderLists[slot]) {
                CurrentList = nullptr;
                like = FolderLists[0];
            }
            QWidget* page = TabbedNotebook1->widget(last);
            TabbedNotebook1->removeTab(last);
            page->deleteLater();
            FolderLists[slot] = nullptr;
            FolderHeaders[slot] = nullptr;
            FolderModels[slot] = nullptr;
            --FolderCount;
        }
        while (FolderCount < n) {
            AddFolderPage(like);
        }
    }
    for (int i = 0; i < FolderCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        FolderModels[slot]->Rebind(&CatalogueData.Folders[slot]);
        FolderModels[slot]->Reload();
        TabbedNotebook1->setTabText(i, FromCp932(CatalogueData.Folders[slot].Name));
    }
    K4->setEnabled(FolderCount >= 2);
    KA2->setEnabled(FolderCount < MaxFolders);
    current = std::clamp(current, 0, FolderCount - 1);
    {
        const QSignalBlocker quiet(TabbedNotebook1);
        TabbedNotebook1->setCurrentIndex(current);
    }
    SkipListSwitch = false;
    TabbedNotebook1Change(current);
    FormResize();
}

bool TStartUp::CatalogueIdle() const {
    return !catalogueBusy_ && !forceQuit_ && QApplication::activeModalWidget() == nullptr &&
           QApplication::activePopupWidget() == nullptr &&
           QThread::currentThread()->loopLevel() <= 1;
}

void TStartUp::WatchCatalogueFile() {
    if (catalogueNudge_ == nullptr) {
        catalogueNudge_ = new QTimer(this);
        catalogueNudge_->setSingleShot(true);
        catalogueNudge_->setInterval(NudgeDelayMs);
        connect(catalogueNudge_, &QTimer::timeout, this, [this] { CheckCatalogueOnDisk(); });
    }
    const std::filesystem::path path(NativePath(DataFile));
    catalogueWatch_.reset();
    catalogueWatch_ = std::make_unique<files::FolderWatch>(
        path.parent_path().string(), path.filename().string(), PollInterval, [this] {
            // On the watch's thread: the news goes to the window's.
            QMetaObject::invokeMethod(
                this, [this] { catalogueNudge_->start(); }, Qt::QueuedConnection);
        });
}

void TStartUp::CheckCatalogueOnDisk() {
    if (!store_ || catalogueCheck_) {
        return; // a check is under way (or stuck in a folder that does not answer)
    }
    if (!CatalogueIdle()) {
        catalogueNudge_->start(1000); // later
        return;
    }
    auto changed = std::make_shared<bool>(false);
    catalogueChanged_ = changed;
    catalogueCheck_ = std::make_shared<files::BackgroundTask>([store = store_, changed] {
        const std::lock_guard lock(store->Mutex);
        *changed = store->File.ChangedOnDisk();
    });
    CheckCatalogueNow();
}

void TStartUp::CheckCatalogueNow() {
    if (!catalogueCheck_) {
        return;
    }
    if (!catalogueCheck_->Done()) {
        QTimer::singleShot(100, this, &TStartUp::CheckCatalogueNow);
        return;
    }
    catalogueCheck_.reset();
    if (!*catalogueChanged_) {
        return;
    }
    if (!CatalogueIdle()) {
        catalogueNudge_->start(1000);
        return;
    }
    struct Job {
        Catalogue catalogue;
        MergeReport report;
        files::Status status;
    };
    auto job = std::make_shared<Job>();
    job->catalogue = CatalogueData;
    const int current = TabbedNotebook1->currentIndex();
    const Waited waited = RunCatalogueJob(
        [job](CatalogueFile& file) { job->status = file.Reload(job->catalogue, job->report); },
        QStringLiteral("保存せずに終了"));
    if (waited == Waited::GaveUp) {
        forceQuit_ = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (!job->status) {
        qCWarning(LogCatalogue, "%s", job->status.Why().c_str());
        return;
    }
    if (job->report.Merged) {
        Restore(CatalogueData, std::move(job->catalogue));
        CatalogueMerged(job->report, current);
    }
}

} // namespace mildas::ui
