// The folder lists end where what lies under them begins: the results pane,
// the status bar of the background text work, or the window's bottom; with
// each shown at start, shown and hidden later, and the window resized.

#include "support/GuiFixture.h"
#include "ui/window/Start.h"

#include <QListView>
#include <QStatusBar>
#include <QStyle>
#include <QTest>

#include <functional>
#include <string>

using namespace mildas::ui;

namespace {

// Where the current list's bottom edge lies in the window.
int ListBottom(const TStartUp& w) {
    const QListView* list = w.CurrentList;
    return list->mapTo(&w, QPoint(0, list->height())).y();
}

// The top of what lies under the lists, in the window: the pane's own
// splitter handle is the pane's.
int Below(TStartUp& w) {
    if (!w.ResultsPane->isHidden()) {
        return w.ResultsPane->geometry().top() -
               w.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &w);
    }
    if (w.statusBar()->isVisible()) {
        return w.statusBar()->geometry().top();
    }
    return w.height();
}

std::string Settings(bool pane) {
    return std::string("[MILDAS]\r\n[Options]\r\nResultsPane=") + (pane ? "1" : "0") +
           "\r\nResultsPaneHeight=150\r\n";
}

} // namespace

class ListLayoutTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void listsEndAtWhatLiesUnder_data();
    void listsEndAtWhatLiesUnder();
};

void ListLayoutTest::listsEndAtWhatLiesUnder_data() {
    QTest::addColumn<bool>("pane");
    QTest::newRow("pane hidden at start") << false;
    QTest::newRow("pane shown at start") << true;
}

void ListLayoutTest::listsEndAtWhatLiesUnder() {
    QFETCH(bool, pane);
    mildas::test::GuiFixture fixture;
    // The distance the lists keep from the window's bottom with nothing under them.
    int margin = 0;
    {
        fixture.WriteSettings(Settings(false));
        TStartUp bare;
        bare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bare));
        margin = bare.height() - ListBottom(bare);
        QVERIFY(margin >= 0);
    }

    fixture.WriteSettings(Settings(pane));
    TStartUp w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The status bar is shown and hidden here alone, not by the text work.
    w.StopBackground();
    QCOMPARE(!w.ResultsPane->isHidden(), pane);
    QTRY_COMPARE(Below(w) - ListBottom(w), margin);

    // Each of them shown and hidden while the other is shown or hidden, and
    // the window resized.
    const auto togglePane = [&] { w.KResultsClick(); };
    const auto toggleStatus = [&] { w.statusBar()->setVisible(w.statusBar()->isHidden()); };
    const auto taller = [&] { w.resize(w.width(), w.height() + 60); };
    const auto shorter = [&] { w.resize(w.width(), w.height() - 60); };
    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"status bar shown", toggleStatus},
        {"pane toggled", togglePane},
        {"taller", taller},
        {"status bar hidden", toggleStatus},
        {"shorter", shorter},
        {"pane toggled back", togglePane},
        {"status bar shown", toggleStatus},
        {"taller", taller},
        {"status bar hidden", toggleStatus},
    };
    for (const auto& s : steps) {
        s.step();
        QTRY_VERIFY2(
            Below(w) - ListBottom(w) == margin,
            qPrintable(QStringLiteral("%1: the lists end %2 px above what is under them, not %3")
                           .arg(QString::fromLatin1(s.what))
                           .arg(Below(w) - ListBottom(w))
                           .arg(margin)));
    }
}

QTEST_MAIN(ListLayoutTest)
#include "tst_list_layout.moc"
