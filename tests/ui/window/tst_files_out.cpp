// Files out to other programs: entries dragged out carry their local files
// (a drag by the mouse into another program is tst_drag_out, on a real X
// server), the file manager shows them (through a stand-in file manager on a private
// session bus, or the folder opened by its association when none answers),
// and their paths go to the clipboard.

#include "CommandsFixture.h"
#include "support/SessionBus.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <optional>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

const char* const FolderRecorder = "folder-recorder";
const char* const ManagerRecord = "file-manager";

// Four entries: a file here, a file that is missing, a Windows path that a
// rule maps to a file here, and a Windows path no rule maps.
struct MixedDocs {
    TempDir tree;
    std::optional<Window> f;
    QString here;
    QString mapped;
    MixedDocs() {
        std::filesystem::create_directories(tree.path() / "書類");
        std::filesystem::create_directories(tree.path() / "win");
        WriteBytes(tree.file("書類/ここ.txt"), "here\n");
        WriteBytes(tree.file("win/報告.txt"), "mapped\n");
        here = QString::fromStdString(tree.file("書類/ここ.txt"));
        mapped = QString::fromStdString(tree.file("win/報告.txt"));
        f.emplace(CatalogueOf(
                      {{QStringLiteral("here"), here},
                       {QStringLiteral("gone"), QString::fromStdString(tree.file("書類/ない.txt"))},
                       {QStringLiteral("mapped"), QStringLiteral("C:\\共有\\報告.txt")},
                       {QStringLiteral("unmapped"), QStringLiteral("D:\\other\\x.txt")}}),
                  QStringList{QStringLiteral("[PathMap]"),
                              QStringLiteral("Map1=C:\\共有\\|") +
                                  QString::fromStdString(tree.file("win/"))});
        QTRY_VERIFY(f->Model().Missing(1));
    }
    void SelectAll() const { f->w->CurrentList->selectAll(); }
};

} // namespace

class FilesOutTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void dragOut_carriesLocalFilesAsUrisAndPathsAsText();
    void copyPath_localPathsOnePerLine();
    void showInFolder_noFileManager_opensTheFolderByAssociation_missingOneNamed();
    void showInFolder_fileManagerOnTheBus_showsTheFilesSelected();
};

void FilesOutTest::dragOut_carriesLocalFilesAsUrisAndPathsAsText() {
    MixedDocs d;
    d.SelectAll();
    QListView* list = d.f->w->CurrentList;
    // What the view hands to the drag: its model's data for the selection.
    const std::unique_ptr<QMimeData> data(
        list->model()->mimeData(list->selectionModel()->selectedIndexes()));
    QVERIFY(data != nullptr);
    QVERIFY(data->hasFormat(QStringLiteral("text/uri-list")));
    QCOMPARE(data->urls(),
             (QList<QUrl>{QUrl::fromLocalFile(d.here), QUrl::fromLocalFile(d.mapped)}));
    QCOMPARE(data->text(), d.here + QLatin1Char('\n') + d.mapped);
    QVERIFY(list->model()->supportedDragActions() & Qt::CopyAction);
    QVERIFY(list->dragEnabled());

    // Rows without a file here give nothing to drag.
    list->selectionModel()->clear();
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(3, 0), QItemSelectionModel::Select);
    QVERIFY(list->model()->mimeData(list->selectionModel()->selectedIndexes()) == nullptr);
}

void FilesOutTest::copyPath_localPathsOnePerLine() {
    MixedDocs d;
    d.SelectAll();
    QGuiApplication::clipboard()->clear();
    d.f->w->KCopyPath->trigger();
    // Where each file is here; a Windows path no rule maps stays as stored.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringList({d.here, QString::fromStdString(d.tree.file("書類/ない.txt")), d.mapped,
                          QStringLiteral("D:\\other\\x.txt")})
                 .join(QLatin1Char('\n')));
    d.f->w->CurrentList->selectionModel()->clear();
    d.f->w->CurrentList->selectionModel()->select(d.f->w->CurrentList->model()->index(2, 0),
                                                  QItemSelectionModel::Select);
    d.f->w->KCopyPath1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), d.mapped);
}

void FilesOutTest::showInFolder_noFileManager_opensTheFolderByAssociation_missingOneNamed() {
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.FileManager1")));
    TempDir tree;
    std::filesystem::create_directories(tree.path() / "box");
    WriteBytes(tree.file("box/one.txt"), "1\n");
    WriteBytes(tree.file("box/two.txt"), "2\n");
    Window f(CatalogueOf(
        {{QStringLiteral("one"), QString::fromStdString(tree.file("box/one.txt"))},
         {QStringLiteral("two"), QString::fromStdString(tree.file("box/two.txt"))},
         {QStringLiteral("gone"), QString::fromStdString(tree.file("nobox/gone.txt"))}}));
    Sandbox().ForgetRecord(FolderRecorder);
    f.w->CurrentList->selectAll();
    NextModal missing(Press(OkText()));
    f.w->KShowInFolder1->trigger();
    QVERIFY(missing.Seen());
    QCOMPARE(missing.Text(), QString::fromStdString(tree.file("nobox/gone.txt")) +
                                 QStringLiteral("が存在しません。"));
    QVERIFY2(missing.Detail().contains(QStringLiteral("フォルダ") +
                                       QString::fromStdString(tree.file("nobox")) +
                                       QStringLiteral("がありません。")),
             qPrintable(missing.Detail()));
    // The folder of the two that are here opens once, by its association,
    // when the bus's answer (no file manager) has come in.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(Sandbox().root() / "records" / FolderRecorder),
                             10000);
    const auto args = Sandbox().WaitForRecord(FolderRecorder);
    QVERIFY(args.has_value());
    QCOMPARE(*args, std::vector<std::string>{tree.file("box")});
}

void FilesOutTest::showInFolder_fileManagerOnTheBus_showsTheFilesSelected() {
    QProcess manager;
    const std::string record = Sandbox().path("records/") + ManagerRecord;
    manager.start(QStringLiteral(MILDAS_STAND_IN_FILE_MANAGER), {QString::fromStdString(record)});
    QVERIFY(manager.waitForStarted());
    QVERIFY(manager.waitForReadyRead(10000));
    QCOMPARE(manager.readLine().trimmed(), QByteArray("ready"));

    MixedDocs d;
    Sandbox().ForgetRecord(FolderRecorder);
    d.SelectAll();
    // The missing entry is named; the others are shown, each selected.
    NextModal missing(Press(OkText()));
    d.f->w->KShowInFolder->trigger();
    QVERIFY(missing.Seen());
    QVERIFY(missing.Detail().contains(QStringLiteral("ほかに1件")));
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(record), 10000);
    const auto uris = Sandbox().WaitForRecord(ManagerRecord);
    QVERIFY(uris.has_value());
    QCOMPARE(*uris,
             (std::vector<std::string>{QUrl::fromLocalFile(d.here).toEncoded().toStdString(),
                                       QUrl::fromLocalFile(d.mapped).toEncoded().toStdString()}));
    QTest::qWait(300);
    QVERIFY(!std::filesystem::exists(Sandbox().root() / "records" / FolderRecorder));
    manager.terminate();
    QVERIFY(manager.waitForFinished(5000));
}

namespace {
const mildas::test::DesktopSandbox* sandboxOfThisTest = nullptr;
}
const mildas::test::DesktopSandbox& mildas::test::Sandbox() {
    return *sandboxOfThisTest;
}

int main(int argc, char** argv) {
    const DesktopSandbox desktop;
    sandboxOfThisTest = &desktop;
    // Folders open with a recorder of their own.
    desktop.WriteRecorder(desktop.root() / "bin" / FolderRecorder, FolderRecorder);
    DesktopSandbox::Write(desktop.root() / "data/applications/mildas-folders.desktop",
                          "[Desktop Entry]\nType=Application\nName=mildas-folders\nExec=" +
                              (desktop.root() / "bin" / FolderRecorder).string() +
                              " %f\nMimeType=inode/directory;\n");
    {
        std::ofstream list(desktop.root() / "config/mimeapps.list", std::ios::app);
        list << "inode/directory=mildas-folders.desktop\n";
    }
    const SessionBus bus(desktop.root() / "bus");
    QApplication app(argc, argv);
    FilesOutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_files_out.moc"
