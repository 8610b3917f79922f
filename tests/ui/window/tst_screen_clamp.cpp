// The restored window on a screen smaller than the one it was saved on: run
// on a 1600 x 1000 screen at scale 2 (tests/offscreen-1600x1000-scale2.json),
// a window saved 1600 x 1120 comes back whole on the screen, and a pure
// function places any rectangle on an available area.

#include "support/GuiFixture.h"
#include "ui/window/Start.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace mildas::ui;

class ScreenClampTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void clampToScreen_movesThenShrinks_data();
    void clampToScreen_movesThenShrinks();
    void savedAtScaleTwo_tallerThanScreen_comesBackOnIt_data();
    void savedAtScaleTwo_tallerThanScreen_comesBackOnIt();
};

void ScreenClampTest::clampToScreen_movesThenShrinks_data() {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");
    const QRect screen(0, 0, 1600, 1000);
    QTest::newRow("inside stays") << QRect(100, 50, 640, 480) << screen << QRect(100, 50, 640, 480);
    QTest::newRow("too tall") << QRect(0, 0, 1600, 1120) << screen << QRect(0, 0, 1600, 1000);
    QTest::newRow("off to the left")
        << QRect(-50, 16, 640, 500) << screen << QRect(0, 16, 640, 500);
    QTest::newRow("off the bottom right")
        << QRect(1500, 900, 640, 480) << screen << QRect(960, 520, 640, 480);
    QTest::newRow("far away, too wide")
        << QRect(5000, -300, 2000, 300) << screen << QRect(0, 0, 1600, 300);
    // A panel at the top: the area the desktop leaves free.
    QTest::newRow("below a panel")
        << QRect(10, 0, 640, 480) << QRect(0, 32, 1600, 968) << QRect(10, 32, 640, 480);
    QTest::newRow("second screen")
        << QRect(1700, 100, 640, 480) << QRect(1600, 0, 1280, 1024) << QRect(1700, 100, 640, 480);
}

void ScreenClampTest::clampToScreen_movesThenShrinks() {
    QFETCH(QRect, window);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    QCOMPARE(ClampToScreen(window, available), placed);
}

void ScreenClampTest::savedAtScaleTwo_tallerThanScreen_comesBackOnIt_data() {
    QTest::addColumn<QByteArray>("position");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("no position") << QByteArray() << QRect(0, 0, 1600, 1000);
    QTest::newRow("saved lower down")
        << QByteArray("WindowTop=120\r\nWindowLeft=40\r\n") << QRect(0, 0, 1600, 1000);
}

void ScreenClampTest::savedAtScaleTwo_tallerThanScreen_comesBackOnIt() {
    QFETCH(QByteArray, position);
    QFETCH(QRect, placed);
    const QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    const QRect available = screen->availableGeometry();
    QCOMPARE(available, QRect(0, 0, 1600, 1000));

    mildas::test::GuiFixture fixture;
    fixture.WriteSettings("[MILDAS]\r\nWindowWidth=1600\r\nWindowHeight=1120\r\n" +
                          position.toStdString());
    TStartUp window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.frameGeometry(), placed);
    QVERIFY(available.contains(window.frameGeometry()));
    // The layout follows the clamped size.
    QCOMPARE(window.TabbedNotebook1->height(), 1000 - 110);
}

QTEST_MAIN(ScreenClampTest)
#include "tst_screen_clamp.moc"
