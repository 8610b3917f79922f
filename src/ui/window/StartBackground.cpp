// The background text work of the main window: the queue over the
// catalogue's entries whose body is searched, its line in the status bar with
// a stop button, the OCR option, and what holds it back (a search, the
// machine on battery). And the watch over the folders of the current
// folder's files: a file gone, moved or renamed shows at once, a changed
// one has its text made again.

#include "platform/bounded.h"
#include "search/extract/extractor.h"
#include "ui/window/BatteryWatch.h"
#include "ui/window/Start.h"
#include "ui/window/TextQueue.h"

#include <QAction>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace mildas::ui {

namespace {
// The catalogue is looked at again now and then for entries registered or
// changed since: each look is a stat and a cache look-up per entry.
constexpr int RescanMs = 5 * 60 * 1000;
// The watched folders follow the current folder's entries this often.
constexpr int WatchSyncMs = 1000;
// inotify sees no change made on another machine: folders on a network file
// system are looked at again this often instead.
constexpr int RemotePollMs = 30 * 1000;
// At most this many folders are watched (each is an inotify watch of the
// user's limited number); the rest are left to the checks on activation.
constexpr int MaxWatches = 256;

// File systems whose changes can come from elsewhere.
bool IsRemote(const std::string& directory) {
    struct statfs fs {};
    if (::statfs(directory.c_str(), &fs) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
    case 0x65735546UL: // FUSE (sshfs, gvfs)
    case 0x564C4146UL: // AFS
        return true;
    default:
        return false;
    }
}

enum class Place { Absent, Local, Remote };

Place PlaceOf(const std::string& directory) {
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Place::Absent;
    }
    return IsRemote(directory) ? Place::Remote : Place::Local;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
} // namespace

void TStartUp::BuildBackground() {
    KOcr = OptionMenu->addAction(QStringLiteral("画像の文字を読み取る (OCR)"));
    KOcr->setObjectName(QStringLiteral("KOcr"));
    KOcr->setCheckable(true);
    KOcr->setChecked(OcrEnabled);
    connect(KOcr, &QAction::triggered, this, [this] { KOcrClick(); });

    BackgroundLabel = new QLabel(this);
    BackgroundLabel->setObjectName(QStringLiteral("BackgroundLabel"));
    BackgroundStop = new QToolButton(this);
    BackgroundStop->setObjectName(QStringLiteral("BackgroundStop"));
    BackgroundStop->setText(QStringLiteral("中止"));
    BackgroundStop->setToolTip(QStringLiteral("文字の読み取りをこの起動の間は止めます"));
    connect(BackgroundStop, &QToolButton::clicked, this, [this] { BackgroundStopClick(); });
    statusBar()->addPermanentWidget(BackgroundLabel);
    statusBar()->addPermanentWidget(BackgroundStop);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->hide();

    battery_ = new BatteryWatch(this);
    connect(battery_, &BatteryWatch::Changed, this, [this](bool onBattery) {
        if (textQueue_ == nullptr) {
            return;
        }
        if (onBattery) {
            textQueue_->Pause(PauseReason::Battery);
        } else {
            textQueue_->Resume(PauseReason::Battery);
        }
    });
    rescan_ = new QTimer(this);
    rescan_->setInterval(RescanMs);
    connect(rescan_, &QTimer::timeout, this, [this] { QueueCatalogue(); });

    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString& directory) { WatchedFolderChanged(directory.toStdString()); });
    watchSync_ = new QTimer(this);
    watchSync_->setInterval(WatchSyncMs);
    connect(watchSync_, &QTimer::timeout, this, [this] { SyncWatches(); });
    watchSync_->start();
    remotePoll_ = new QTimer(this);
    remotePoll_->setInterval(RemotePollMs);
    connect(remotePoll_, &QTimer::timeout, this, [this] {
        for (const std::string& directory : remoteWatched_) {
            WatchedFolderChanged(directory);
        }
    });
}

std::vector<std::string> TStartUp::CurrentFolderFiles() const {
    std::vector<std::string> files;
    if (const int slot = CurrentSlot(); slot >= 0 && slot < FolderCount) {
        for (const Entry& entry : CatalogueData.Folders[static_cast<std::size_t>(slot)].Entries) {
            if (std::optional<std::string> local = LocalPath(entry.Doc)) {
                files.push_back(std::move(*local));
            }
        }
    }
    return files;
}

void TStartUp::SyncWatches() {
    std::set<std::string> wanted;
    for (const std::string& file : CurrentFolderFiles()) {
        if (std::string directory = DirectoryOf(file); !directory.empty()) {
            wanted.insert(std::move(directory));
        }
        if (static_cast<int>(wanted.size()) >= MaxWatches) {
            break;
        }
    }
    if (wanted == watched_) {
        return;
    }
    QStringList gone;
    for (const std::string& directory : watched_) {
        if (wanted.count(directory) == 0) {
            gone << QString::fromStdString(directory);
        }
    }
    if (!gone.isEmpty()) {
        watcher_->removePaths(gone);
    }
    QStringList added;
    remoteWatched_.clear();
    for (const std::string& directory : wanted) {
        // Asked within a bound: a folder that does not answer is not watched
        // (the watcher's own look at it would hold this thread).
        const std::optional<Place> place = files::CallWithin<Place>(
            files::InteractiveBound, [directory] { return PlaceOf(directory); });
        if (!place || *place == Place::Absent) {
            continue;
        }
        if (*place == Place::Remote) {
            remoteWatched_.insert(directory);
        } else if (watched_.count(directory) == 0) {
            added << QString::fromStdString(directory);
        }
    }
    if (!added.isEmpty()) {
        watcher_->addPaths(added); // a folder that is not there is left out
    }
    watched_ = std::move(wanted);
    if (remoteWatched_.empty()) {
        remotePoll_->stop();
    } else if (!remotePoll_->isActive()) {
        remotePoll_->start();
    }
}

void TStartUp::WatchedFolderChanged(const std::string& directory) {
    CheckFiles();
    // A file written anew (most programs save by replacing it) has its text
    // made again: the cache tells the queue it no longer holds it.
    const int slot = CurrentSlot();
    if (textQueue_ == nullptr || slot < 0 || slot >= FolderCount) {
        return;
    }
    std::vector<std::string> paths;
    for (const Entry& entry : CatalogueData.Folders[static_cast<std::size_t>(slot)].Entries) {
        if (entry.Doc.FindBody != 1) {
            continue;
        }
        if (std::optional<std::string> local = LocalPath(entry.Doc);
            local && DirectoryOf(*local) == directory) {
            paths.push_back(std::move(*local));
        }
    }
    textQueue_->Add(paths);
}

void TStartUp::StartBackground() {
    StopBackground();
    if (extract::FindHelper().empty()) {
        return; // nothing to extract with
    }
    extract::ExtractorOptions options = extract::BackgroundExtractorOptions();
    options.ocr = OcrEnabled;
    // Shared with the workers: one of them may still finish a document after
    // the queue is gone.
    auto extractor = std::make_shared<extract::TextExtractor>(options);
    const bool ocr = OcrEnabled;
    QPointer<TStartUp> window(this);
    textQueue_ = std::make_unique<TextQueue>(
        BackgroundWorkers,
        [extractor, ocr](const std::string& path) {
            switch (extractor->State(path)) {
            case extract::TextState::Missing:
                return TextWork::Extract;
            case extract::TextState::OcrWanted:
                return ocr ? TextWork::Ocr : TextWork::None;
            default:
                return TextWork::None;
            }
        },
        [extractor](const std::string& path, TextWork) { extractor->CachedText(path); },
        [window] {
            // From a worker: the window shows it on its own thread.
            QMetaObject::invokeMethod(
                window.data(),
                [window] {
                    if (window) {
                        window->UpdateBackgroundStatus();
                    }
                },
                Qt::QueuedConnection);
        });
    if (battery_->OnBattery()) {
        textQueue_->Pause(PauseReason::Battery);
    }
    QTimer::singleShot(BackgroundDelayMs, this, [this] { QueueCatalogue(); });
    rescan_->start();
}

void TStartUp::StopBackground() {
    rescan_->stop();
    textQueue_.reset();
    UpdateBackgroundStatus();
}

void TStartUp::QueueCatalogue() {
    if (textQueue_ == nullptr) {
        return;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < FolderCount; ++i) {
        for (const Entry& entry : CatalogueData.Folders[static_cast<std::size_t>(i)].Entries) {
            if (entry.Doc.FindBody != 1) {
                continue;
            }
            if (std::optional<std::string> local = LocalPath(entry.Doc)) {
                paths.push_back(std::move(*local));
            }
        }
    }
    textQueue_->Add(paths);
}

void TStartUp::QueueText(const std::string& nativePath) {
    if (textQueue_ != nullptr) {
        textQueue_->Add({nativePath});
    }
}

TextQueue::Hold TStartUp::PauseBackground() {
    return textQueue_ != nullptr ? textQueue_->HoldForSearch() : TextQueue::Hold();
}

void TStartUp::KOcrClick() {
    OcrEnabled = KOcr->isChecked();
    // The queue starts over with the new choice; what is cached stays. The
    // window does not wait for a document being worked on: its worker ends
    // on its own.
    if (textQueue_ != nullptr) {
        textQueue_->waitMs = 0;
        StartBackground();
    }
}

void TStartUp::BackgroundStopClick() {
    if (textQueue_ != nullptr) {
        textQueue_->Pause(PauseReason::Stopped);
        textQueue_->Clear();
        rescan_->stop();
    }
    UpdateBackgroundStatus();
}

void TStartUp::UpdateBackgroundStatus() {
    const TextQueueProgress p =
        textQueue_ != nullptr ? textQueue_->Progress() : TextQueueProgress{};
    const bool stopped = textQueue_ != nullptr && textQueue_->Paused(PauseReason::Stopped);
    if (p.total == 0 || stopped) {
        statusBar()->hide();
        return;
    }
    const QString what =
        p.ocrLeft > 0 ? QStringLiteral("文字認識中") : QStringLiteral("本文の準備中");
    QString text = QStringLiteral("%1 %2/%3").arg(what).arg(p.done).arg(p.total);
    if (p.paused) {
        text += QStringLiteral("（一時停止）");
    }
    BackgroundLabel->setText(text);
    statusBar()->show();
}

} // namespace mildas::ui
