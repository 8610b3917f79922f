// The help window as a user drives it: it opens over the main window, goes
// back and forward between pages, finds text in a page (Ctrl+F, Enter for the
// next match, round to the top) and closes with Escape.

#include "support/GuiFixture.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/window/Start.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using namespace mildas::ui;

class HelpWindowTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void opensOverMainWindow_backForward_findAndEscape();
};

void HelpWindowTest::opensOverMainWindow_backForward_findAndEscape() {
    mildas::test::GuiFixture fixture;
    fixture.WriteSettings("[MILDAS]\r\nWindowLeft=300\r\nWindowTop=200\r\n");
    TStartUp w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.KIndexClick();
    THelpWindow* help = w.HelpWindow;
    QVERIFY(help != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    QVERIFY(QTest::qWaitForWindowActive(help));
    // Over the middle of the main window (the screen is 1024 x 768).
    QCOMPARE(help->frameGeometry().center(), w.frameGeometry().center());
    QCOMPARE(help->HelpBrowser->source(), THelpWindow::ContentsUrl());

    // Back and forward follow the pages read.
    QVERIFY(!help->BackBtn->isEnabled());
    QVERIFY(!help->ForwardBtn->isEnabled());
    help->HelpBrowser->setSource(QUrl(QStringLiteral("qrc:/help/display.html")));
    QVERIFY(help->BackBtn->isEnabled());
    QTest::mouseClick(help->BackBtn, Qt::LeftButton);
    QCOMPARE(help->HelpBrowser->source(), THelpWindow::ContentsUrl());
    QVERIFY(help->ForwardBtn->isEnabled());
    QTest::keyClick(help->HelpBrowser, Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(help->HelpBrowser->source().fileName(), QStringLiteral("display.html"));
    QTest::keyClick(help->HelpBrowser, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(help->HelpBrowser->source(), THelpWindow::ContentsUrl());

    // Ctrl+F goes to the find box; typing finds as it goes, in either case.
    QTest::keyClick(help->HelpBrowser, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(help->focusWidget(), help->FindEdit);
    QTest::keyClicks(help->FindEdit, QStringLiteral("ctrl"));
    QCOMPARE(help->HelpBrowser->textCursor().selectedText(), QStringLiteral("Ctrl"));
    const int first = help->HelpBrowser->textCursor().selectionStart();
    QTest::keyClick(help->FindEdit, Qt::Key_Return);
    const int second = help->HelpBrowser->textCursor().selectionStart();
    QVERIFY(second > first);
    QCOMPARE(help->HelpBrowser->textCursor().selectedText(), QStringLiteral("Ctrl"));
    // Past the last match it starts again at the top.
    const QString page = help->HelpBrowser->toPlainText();
    const int count = static_cast<int>(page.count(QStringLiteral("Ctrl")));
    QVERIFY(count >= 2);
    for (int i = 2; i <= count; ++i) {
        QTest::keyClick(help->FindEdit, Qt::Key_Return);
    }
    QCOMPARE(help->HelpBrowser->textCursor().selectionStart(), first);
    QVERIFY(help->FindStatus->text().isEmpty());
    help->FindEdit->setText(QStringLiteral("どこにもない言葉"));
    QVERIFY(!help->FindInPage(false, false));
    QCOMPARE(help->FindStatus->text(), QStringLiteral("見つかりません"));

    // Escape closes it; the main window stays.
    QTest::keyClick(help->FindEdit, Qt::Key_Escape);
    QTRY_VERIFY(!help->isVisible());
    QVERIFY(w.isVisible());
}

QTEST_MAIN(HelpWindowTest)
#include "tst_help_window.moc"
