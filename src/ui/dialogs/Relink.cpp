/*
 * Searches for a moved file without blocking the window, and shows the dialogs for picking a
 * candidate and for listing documents whose files are missing. SearchMovedFile runs FindMovedFile
 * on a detached thread while a local event loop polls their shared state and keeps a progress
 * dialog alive. It returns the full result, or what was found so far when the search does not stop
 * in time. The two dialogs only present and report: rows keep the order they were given in,
 * Selected returns the row index, and the link check dialog closes with a code for the button
 * pressed, leaving the work to its caller.
 */
#include "ui/dialogs/Relink.h"

#include "ui/support/MessageBoxes.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mildas::ui {

namespace {

// How long past its time limit (or its 中止) a search is waited for.
constexpr std::chrono::milliseconds AbandonGrace{500};

// The object name is also how a list can be found from outside; sorting stays off, so a row's
// index matches the index in the data it was filled from.
QTreeWidget* List(QWidget* parent, const char* name, const QStringList& headers) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels(headers);
    return list;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Gives -1 when no row is current, as in an empty list.
int CurrentIndex(const QTreeWidget* list) {
    return list->currentItem() != nullptr ? list->indexOfTopLevelItem(list->currentItem()) : -1;
}

QString NativeText(const std::string& native) {
    return QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()));
}

} // namespace

RelinkSearchResult SearchMovedFile(QWidget* parent, const std::string& stored, const PathMap& map,
                                   RelinkSearchOptions options) {
    // What the search shares with this thread. The search owns it too: a
    // search stuck in a folder that does not answer is left to end alone.
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<std::size_t> folders{0};
        std::mutex mutex;
        std::vector<FoundFile> found;
        std::optional<RelinkSearchResult> result;
        // Held while the caller's OnProgress runs; cleared when given up on.
        std::mutex callMutex;
        std::function<void(std::size_t, const std::string&)> outer;
    };
    auto shared = std::make_shared<Shared>();
    // The caller's callback is moved aside because its slot in options is taken by the wrapper
    // below. It is called on the search thread, not on this one.
    shared->outer = std::move(options.OnProgress);
    Shared* const s = shared.get();
    options.Cancel = &s->cancel;
    // The plain pointer is enough: the thread's closure holds the shared_ptr for as long as the
    // search runs. The count is stored before the lock, so the label can advance even while the
    // caller's callback is busy.
    options.OnProgress = [s](std::size_t n, const std::string& folder) {
        s->folders = n;
        const std::lock_guard lock(s->callMutex);
        if (s->outer) {
            s->outer(n, folder);
        }
    };
    // A second record of the finds, kept so that there is something to return if the search never
    // delivers its own result.
    options.OnFound = [s](const FoundFile& file) {
        const std::lock_guard lock(s->mutex);
        s->found.push_back(file);
    };
    // A search that keeps its own limit ends before this; with a limit of 10 s the wait is given
    // up at 10.5 s.
    const auto bound = options.TimeLimit + AbandonGrace;

    // Minimum and maximum both 0 make a busy bar, as the number of folders is not known
    // beforehand.
    QProgressDialog progress(QStringLiteral("リンク先を探しています..."), QStringLiteral("中止"), 0,
                             0, parent);
    progress.setObjectName(QStringLiteral("RelinkProgress"));
    progress.setWindowTitle(QStringLiteral("リンク先を探す"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0); // starts the wait before the window shows

    const auto start = std::chrono::steady_clock::now();
    // The far end of the clock stands for "not cancelled": now minus it is hugely negative, so the
    // grace test in the timer cannot pass. It also decides the End value of a partial result.
    auto cancelledAt = std::chrono::steady_clock::time_point::max();
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        // Only asks the search to stop. The loop goes on for up to 500 ms more, so a search that
        // reacts can still hand over its own result.
        s->cancel = true;
        cancelledAt = std::chrono::steady_clock::now();
    });

    QEventLoop loop;
    QTimer tick;
    tick.setInterval(20);
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] {
        const auto now = std::chrono::steady_clock::now();
        bool done = false;
        {
            const std::lock_guard lock(s->mutex);
            done = s->result.has_value();
        }
        // Past its bound, or stopped and not stopping, the search is given up.
        if (done || now - start >= bound || now - cancelledAt >= AbandonGrace) {
            loop.quit();
            return;
        }
        // The label changes on every fifth tick, about each 100 ms, while the end of the search is
        // checked every 20 ms.
        if (++ticks % 5 == 0) {
            progress.setLabelText(Fill(QStringLiteral("リンク先を探しています... (%dフォルダ)"),
                                       static_cast<int>(s->folders)));
        }
    });
    tick.start();

    // Everything is captured by value, since stored and map are the caller's references and the
    // thread may outlive this call. The lock is taken only to store the result, so the timer is
    // never held up by the search itself.
    std::thread([shared, stored, map, options] {
        RelinkSearchResult result = FindMovedFile(stored, map, options);
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
    }).detach();
    // A search that ends before the loop starts is not missed: the result is polled, not
    // signalled, and the first tick sees it.
    loop.exec();

    {
        const std::lock_guard lock(s->mutex);
        // Looked at again rather than trusting why the loop ended: a result that came in just
        // after the last tick is still preferred to a partial one.
        if (s->result) {
            return std::move(*s->result);
        }
    }
    // Given up on: what was found so far, as a search stopped at its limit.
    s->cancel = true;
    {
        // Waits for a callback already running to return, then takes it away. After this the
        // abandoned search cannot call into the caller, whose objects may soon be gone.
        const std::lock_guard lock(s->callMutex);
        s->outer = nullptr;
    }
    RelinkSearchResult partial;
    {
        const std::lock_guard lock(s->mutex);
        // Copied, not moved, and under the lock, because the abandoned search may still be adding
        // to the list.
        partial.Candidates = s->found;
    }
    // The finds are in the order they turned up, so they are sorted here.
    SortCandidates(partial.Candidates);
    partial.FoldersRead = s->folders;
    partial.End = cancelledAt != std::chrono::steady_clock::time_point::max()
                      ? SearchEnd::Cancelled
                      : SearchEnd::TimeLimit;
    return partial;
}

TRelinkDlg::TRelinkDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RelinkDlg"));
    setWindowTitle(QStringLiteral("リンク先を探す"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(640, 320);

    Candidates =
        List(this, "Candidates",
             {QStringLiteral("パス"), QStringLiteral("サイズ"), QStringLiteral("更新日時")});
    // The path takes the spare width. The last section must not stretch as well, so that size and
    // date keep the widths SetCandidates fits to their contents.
    Candidates->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Candidates->header()->setStretchLastSection(false);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Lets the &C in the text SetCandidates gives this label move the focus to the list.
    Label1->setBuddy(Candidates);
    Label1->setWordWrap(true);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = Button(this, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Label1);
    all->addWidget(Candidates, 1);
    all->addWidget(Label2);
    all->addLayout(buttons);
    setTabOrder(Candidates, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Candidates, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
}

// Fills the dialog from one search, replacing earlier rows; Selected then indexes
// found.Candidates.
void TRelinkDlg::SetCandidates(const QString& stored, const RelinkSearchResult& found) {
    Label1->setText(Fill(QStringLiteral("%sの移動先の候補(&C):"), stored));
    const QLocale locale;
    Candidates->clear();
    for (const FoundFile& file : found.Candidates) {
        auto* item = new QTreeWidgetItem(Candidates);
        item->setText(0, NativeText(file.Path));
        item->setText(1, locale.toString(static_cast<qulonglong>(file.Size)));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        const double modified = file.Modified;
        item->setText(2, QString::fromStdString(datetime::FormatText(modified)));
    }
    Candidates->resizeColumnToContents(1);
    Candidates->resizeColumnToContents(2);
    if (Candidates->topLevelItemCount() > 0) {
        // The first row is made current so that OK has a choice to return at once; without
        // candidates Selected stays at -1.
        Candidates->setCurrentItem(Candidates->topLevelItem(0));
    }
    // Any end other than cancelled or complete is shown as a limit reached, so a new SearchEnd
    // value would get that text too.
    Label2->setText(
        found.End == SearchEnd::Cancelled
            ? QStringLiteral("中止したので、それまでに見つかったファイルを表示しています。")
        : found.End == SearchEnd::Complete
            ? QString()
            : QStringLiteral("探す範囲の制限に達したので、途中で打ち切りました。"));
    Label2->setVisible(found.End != SearchEnd::Complete);
    Candidates->setFocus();
}

int TRelinkDlg::Selected() const {
    return CurrentIndex(Candidates);
}

TLinkCheckDlg::TLinkCheckDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LinkCheckDlg"));
    setWindowTitle(QStringLiteral("リンク切れの確認"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(640, 360);

    Entries = List(this, "Entries", {QStringLiteral("文書名"), QStringLiteral("パス")});
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(Entries);
    RelinkBtn = new QPushButton(QStringLiteral("リンク先を探す(&L)..."), this);
    RelinkBtn->setObjectName(QStringLiteral("RelinkBtn"));
    RelinkBtn->setDefault(true);
    RelinkAllBtn = Button(this, "RelinkAllBtn", QStringLiteral("すべてのリンク先を探す(&F)..."));
    RemoveBtn = Button(this, "RemoveBtn", QStringLiteral("削除(&D)"));
    RemoveAllBtn = Button(this, "RemoveAllBtn", QStringLiteral("すべて削除(&A)"));
    CloseBtn = Button(this, "CloseBtn", QStringLiteral("閉じる"));

    auto* side = new QVBoxLayout;
    side->addWidget(RelinkBtn);
    side->addWidget(RelinkAllBtn);
    side->addWidget(RemoveBtn);
    side->addWidget(RemoveAllBtn);
    side->addStretch();
    side->addWidget(CloseBtn);
    auto* body = new QHBoxLayout;
    body->addWidget(Entries, 1);
    body->addLayout(side);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Label1);
    all->addLayout(body, 1);
    setTabOrder(Entries, RelinkBtn);
    setTabOrder(RelinkBtn, RelinkAllBtn);
    setTabOrder(RelinkAllBtn, RemoveBtn);
    setTabOrder(RemoveBtn, RemoveAllBtn);
    setTabOrder(RemoveAllBtn, CloseBtn);

    // Each button ends the dialog with its own result code, and the entry meant is read afterwards
    // through Selected.
    connect(RelinkBtn, &QPushButton::clicked, this, [this] { done(Relink); });
    connect(RelinkAllBtn, &QPushButton::clicked, this, [this] { done(RelinkAll); });
    connect(RemoveBtn, &QPushButton::clicked, this, [this] { done(Remove); });
    connect(RemoveAllBtn, &QPushButton::clicked, this, [this] { done(RemoveAll); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(Close); });
    // Double-clicking does the same as the default button, for the row just clicked.
    connect(Entries, &QTreeWidget::itemDoubleClicked, this, [this] { done(Relink); });
}

// The select argument lets a caller that shows the list again keep its place after entries have
// gone.
void TLinkCheckDlg::SetEntries(const std::vector<std::pair<QString, QString>>& entries,
                               int select) {
    Label1->setText(Fill(QStringLiteral("ファイルが存在しない文書(&M): %d件"),
                         static_cast<int>(entries.size())));
    Entries->clear();
    for (const auto& [name, path] : entries) {
        auto* item = new QTreeWidgetItem(Entries);
        item->setText(0, name);
        item->setText(1, path);
    }
    Entries->resizeColumnToContents(0);
    const int count = Entries->topLevelItemCount();
    if (count > 0) {
        // With 3 entries, 5 becomes row 2 and -1 becomes row 0. The count test is needed because
        // clamp is undefined when its upper bound, here -1 for an empty list, lies below the
        // lower.
        Entries->setCurrentItem(Entries->topLevelItem(std::clamp(select, 0, count - 1)));
    }
    Entries->setFocus();
}

int TLinkCheckDlg::Selected() const {
    return CurrentIndex(Entries);
}

} // namespace mildas::ui
