// Entries dragged out of the list by the mouse into another program, on a
// real X server (Xvfb): the pointer is moved by xdotool, the drop goes over
// the X drag-and-drop protocol to a separate drop target process, which
// records what it received. Dropped back on the main window, they start no
// registration.

#include "CommandsFixture.h"

#include <QProcess>
#include <QTabWidget>
#include <QUrl>

#include <fstream>
#include <sstream>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Drags with the real pointer from one point of the screen to another,
// pressing the left button, as a user does; returns once xdotool is done.
void DragOnScreen(const QPoint& from, const QPoint& to) {
    const auto at = [](const QPoint& p, int dx = 0, int dy = 0) {
        return QStringList{QStringLiteral("mousemove"), QString::number(p.x() + dx),
                           QString::number(p.y() + dy)};
    };
    const QStringList pause{QStringLiteral("sleep"), QStringLiteral("0.3")};
    QStringList args = at(from);
    args << pause << QStringLiteral("mousedown") << QStringLiteral("1") << pause << at(from, 4, 4)
         << pause << at(from, 30, 30) << pause << at(to, -6, -6) << pause << at(to) << pause
         << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    QVERIFY(xdotool.waitForStarted());
    // The event loop runs meanwhile: the drag needs it.
    QTRY_VERIFY_WITH_TIMEOUT(xdotool.state() == QProcess::NotRunning, 20000);
    QCOMPARE(xdotool.exitCode(), 0);
}

QStringList ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return QString::fromStdString(content.str()).split(QLatin1Char('\n'));
}

} // namespace

class DragOutTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void dragOut_intoAnotherProgram_carriesTheFiles_notIntoTheWindowItself();
};

void DragOutTest::dragOut_intoAnotherProgram_carriesTheFiles_notIntoTheWindowItself() {
    QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"),
             "runs on an X server (xvfb-run)");
    TempDir tree;
    std::filesystem::create_directories(tree.path() / "書類");
    WriteBytes(tree.file("書類/一.txt"), "1\n");
    WriteBytes(tree.file("書類/二 つ.txt"), "2\n");
    const QString one = QString::fromStdString(tree.file("書類/一.txt"));
    const QString two = QString::fromStdString(tree.file("書類/二 つ.txt"));
    Window f(CatalogueOf({{QStringLiteral("one"), one},
                          {QStringLiteral("gone"), QString::fromStdString(tree.file("ない.txt"))},
                          {QStringLiteral("two"), two}}));
    TStartUp& w = *f.w;
    w.move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(f.Model().Missing(1));
    w.CurrentList->selectAll();

    const std::filesystem::path record = tree.path() / "dropped";
    QProcess target;
    target.start(QStringLiteral(MILDAS_DROP_TARGET),
                 {QString::fromStdString(record.string()), QStringLiteral("720"),
                  QStringLiteral("120"), QStringLiteral("260"), QStringLiteral("200")});
    QVERIFY(target.waitForStarted());
    QVERIFY(target.waitForReadyRead(10000));
    QCOMPARE(target.readLine().trimmed(), QByteArray("ready"));
    QTest::qWait(300); // mapped on the server

    QListView* list = w.CurrentList;
    const QPoint row =
        list->viewport()->mapToGlobal(list->visualRect(list->model()->index(0, 0)).center());
    DragOnScreen(row, QPoint(720 + 130, 120 + 100));
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(record), 10000);
    const QStringList lines = ReadLines(record);
    const qsizetype split = lines.indexOf(QStringLiteral("--"));
    QVERIFY(split > 0);
    const QStringList formats = lines.mid(0, split);
    QVERIFY2(formats.contains(QStringLiteral("text/uri-list")), qPrintable(formats.join(u' ')));
    QVERIFY(formats.contains(QStringLiteral("text/plain")));
    // The files that are here, as file URLs; their paths as text.
    const qsizetype textAt = lines.lastIndexOf(QStringLiteral("--"));
    QCOMPARE(lines.mid(split + 1, textAt - split - 1),
             (QStringList{QString::fromLatin1(QUrl::fromLocalFile(one).toEncoded()),
                          QString::fromLatin1(QUrl::fromLocalFile(two).toEncoded())}));
    QCOMPARE(lines.mid(textAt + 1), (QStringList{one, two}));

    // Dropped on the main window itself: no registration dialog, no entry.
    std::filesystem::remove(record);
    NextModal none(Press(QStringLiteral("ｷｬﾝｾﾙ")), 1500);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.CurrentList->selectAll();
    const QPoint tabs = w.TabbedNotebook1->tabBar()->mapToGlobal(QPoint(20, 8));
    DragOnScreen(row, tabs);
    QTest::qWait(1500);
    QVERIFY(!none.Seen());
    QCOMPARE(f.Model().rowCount(), 3);
    QVERIFY(!std::filesystem::exists(record));

    target.terminate();
    QVERIFY(target.waitForFinished(5000));
}

MILDAS_COMMANDS_TEST_MAIN(DragOutTest)
#include "tst_drag_out.moc"
