// The three message boxes and the helper that answers them.

#include "support/ModalHelper.h"
#include "ui/support/MessageBoxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

using namespace mildas::ui;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

class MessageBoxesTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void boxes_haveCaptionsAndButtons_data();
    void boxes_haveCaptionsAndButtons();
    void confirm_onlyYesConsents();
    void boxes_centredOnTheScreen();
    void fill_replacesFirstPlaceholder();
};

void MessageBoxesTest::boxes_haveCaptionsAndButtons_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("error") << 0 << QStringLiteral("ｴﾗｰ") << QStringList{QStringLiteral("OK")};
    QTest::newRow("information") << 1 << QStringLiteral("情報")
                                 << QStringList{QStringLiteral("OK")};
    QTest::newRow("confirmation") << 2 << QStringLiteral("確認")
                                  << QStringList{QStringLiteral("はい(&Y)"),
                                                 QStringLiteral("いいえ(&N)")};
}

void MessageBoxesTest::boxes_haveCaptionsAndButtons() {
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QStringList, buttons);
    NextModal box(Press(buttons.first()));
    const QString text = QStringLiteral("本文");
    if (kind == 0) {
        ErrorBox(text);
    } else if (kind == 1) {
        InfoBox(text);
    } else {
        ConfirmBox(text);
    }
    QVERIFY(box.Seen());
    QCOMPARE(box.Title(), caption);
    QCOMPARE(box.Text(), text);
    QStringList shown = box.Buttons();
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
}

void MessageBoxesTest::confirm_onlyYesConsents() {
    {
        NextModal box(Press(YesText()));
        QVERIFY(ConfirmBox(QStringLiteral("?")));
    }
    {
        NextModal box(Press(NoText()));
        QVERIFY(!ConfirmBox(QStringLiteral("?")));
    }
    {
        NextModal box([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        QVERIFY(!ConfirmBox(QStringLiteral("?")));
        QVERIFY(box.Seen());
    }
    {
        NextModal box([](QWidget* w) { w->close(); });
        QVERIFY(!ConfirmBox(QStringLiteral("?")));
        QVERIFY(box.Seen());
    }
}

void MessageBoxesTest::boxes_centredOnTheScreen() {
    QPoint centre;
    NextModal box([&](QWidget* w) {
        centre = w->frameGeometry().center();
        mildas::test::PressButton(w, OkText());
    });
    ErrorBox(QStringLiteral("中央に出る"));
    QVERIFY(box.Seen());
    const QPoint screen = QGuiApplication::primaryScreen()->geometry().center();
    QVERIFY2((centre - screen).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box centre %1,%2").arg(centre.x()).arg(centre.y())));
}

void MessageBoxesTest::fill_replacesFirstPlaceholder() {
    QCOMPARE(Fill(QStringLiteral("%sを削除してよろしいですか？"), QStringLiteral("仕事")),
             QStringLiteral("仕事を削除してよろしいですか？"));
    QCOMPARE(Fill(QStringLiteral("フォルダが%dを超えています。"), 10),
             QStringLiteral("フォルダが10を超えています。"));
    // A value that itself holds a placeholder is not filled again.
    QCOMPARE(Fill(QStringLiteral("%s/%s"), QStringLiteral("%s")), QStringLiteral("%s/%s"));
}

QTEST_MAIN(MessageBoxesTest)
#include "tst_message_boxes.moc"
