// The three message boxes and the helper that answers them.

#include "support/ModalHelper.h"
#include "ui/support/Causes.h"
#include "ui/support/MessageBoxes.h"

#include <cerrno>

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

using namespace mildas::ui;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

// Opens the modal boxes and checks what they show and return, then checks the text functions that
// build their sentences. A box call does not return until the box is answered, so a test first
// sets up a NextModal with the answer, then makes the call, and afterwards reads the caption,
// text, detail or buttons the helper noted. Fill, ErrnoCause, OutcomeCause and Detail open no
// window and are compared as plain strings. Where a slot has a partner ending in _data, Qt Test
// runs the partner first and then the slot once per row.
class MessageBoxesTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void boxes_haveCaptionsAndButtons_data();
    void boxes_haveCaptionsAndButtons();
    void confirm_onlyYesConsents();
    void boxes_centredOnTheScreen();
    void fill_replacesFirstPlaceholder();
    void confirm_presetNo_enterAnswersNo_detailBelowTheText();
    void causes_systemErrorsInJapanese_data();
    void causes_systemErrorsInJapanese();
    void causes_desktopOutcomes();
    void detail_fileCauseAndNextStep_emptyPartsLeftOut();
};

void MessageBoxesTest::boxes_haveCaptionsAndButtons_data() {
    // QFETCH looks columns up by these names and types, so a change here must be made in the test
    // body too.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("error") << 0 << QStringLiteral("ｴﾗｰ") << QStringList{QStringLiteral("OK")};
    QTest::newRow("information") << 1 << QStringLiteral("情報")
                                 << QStringList{QStringLiteral("OK")};
    // The "(&Y)" and "(&N)" mnemonics are part of the compared text. The first button listed is
    // also the one the test presses.
    QTest::newRow("confirmation") << 2 << QStringLiteral("確認")
                                  << QStringList{QStringLiteral("はい(&Y)"),
                                                 QStringLiteral("いいえ(&N)")};
}

void MessageBoxesTest::boxes_haveCaptionsAndButtons() {
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QStringList, buttons);
    // Takes the first label before the list is sorted below; for the confirmation that is the Yes
    // button.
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
    // QMessageBox lays its buttons out in the order of the platform's style, so both lists are
    // sorted and only their contents count.
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
}

// Each answer has a block of its own, so one helper is gone before the next is set up.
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
        // Escape must count as No. Seen() is checked as well, since a false result alone would not
        // prove that a box was shown.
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
        // Measured while the box is still up, before the press below lets ErrorBox return.
        centre = w->frameGeometry().center();
        mildas::test::PressButton(w, OkText());
    });
    ErrorBox(QStringLiteral("中央に出る"));
    QVERIFY(box.Seen());
    const QPoint screen = QGuiApplication::primaryScreen()->geometry().center();
    // The length is |dx| + |dy|, which leaves room for integer rounding of the two centres: one
    // pixel off both ways gives 2 and passes, 1 and 2 give 3 and fail.
    QVERIFY2((centre - screen).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box centre %1,%2").arg(centre.x()).arg(centre.y())));
}

void MessageBoxesTest::fill_replacesFirstPlaceholder() {
    QCOMPARE(Fill(QStringLiteral("%sを削除してよろしいですか？"), QStringLiteral("仕事")),
             QStringLiteral("仕事を削除してよろしいですか？"));
    // A number goes in at %d, as text does at %s.
    QCOMPARE(Fill(QStringLiteral("フォルダが%dを超えています。"), 10),
             QStringLiteral("フォルダが10を超えています。"));
    // A value that itself holds a placeholder is not filled again.
    QCOMPARE(Fill(QStringLiteral("%s/%s"), QStringLiteral("%s")), QStringLiteral("%s/%s"));
}

void MessageBoxesTest::confirm_presetNo_enterAnswersNo_detailBelowTheText() {
    // Enter presses the default button, so the same key gives true with Preset::Yes and false with
    // Preset::No.
    for (const bool presetNo : {false, true}) {
        NextModal box([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
        const bool yes = ConfirmBox(QStringLiteral("消しますか？"), QStringLiteral("原因: なし"),
                                    presetNo ? Preset::No : Preset::Yes);
        QVERIFY(box.Seen());
        QCOMPARE(yes, !presetNo);
        QCOMPARE(box.DefaultButton(), presetNo ? NoText() : YesText());
        QCOMPARE(box.Text(), QStringLiteral("消しますか？"));
        QCOMPARE(box.Detail(), QStringLiteral("原因: なし"));
    }
    NextModal error(Press(OkText()));
    ErrorBox(QStringLiteral("本文"), QStringLiteral("下の行"));
    QCOMPARE(error.Text(), QStringLiteral("本文"));
    QCOMPARE(error.Detail(), QStringLiteral("下の行"));
}

void MessageBoxesTest::causes_systemErrorsInJapanese_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("cause");
    QTest::newRow("ENOSPC") << ENOSPC << QStringLiteral("ディスクの空き容量が足りません。");
    QTest::newRow("EDQUOT") << EDQUOT
                            << QStringLiteral("ディスクの使用量の上限（クォータ）に達しています。");
    QTest::newRow("EACCES") << EACCES << QStringLiteral("アクセスする権限がありません。");
    // EPERM shares its sentence with EACCES.
    QTest::newRow("EPERM") << EPERM << QStringLiteral("アクセスする権限がありません。");
    QTest::newRow("ENOENT") << ENOENT << QStringLiteral("ファイルまたはフォルダがありません。");
    QTest::newRow("EROFS") << EROFS << QStringLiteral("読み取り専用の場所です。");
    QTest::newRow("ENOTDIR") << ENOTDIR
                             << QStringLiteral("パスの途中にフォルダではないファイルがあります。");
    QTest::newRow("EFBIG") << EFBIG
                           << QStringLiteral("ファイルの大きさの上限を超えるため書き込めません。");
    // Zero means no error and gives no sentence; a null and an empty QString compare equal here.
    QTest::newRow("none") << 0 << QString();
}

// The EXDEV check does not use the row's data, so it simply repeats with every row.
void MessageBoxesTest::causes_systemErrorsInJapanese() {
    QFETCH(int, error);
    QFETCH(QString, cause);
    QCOMPARE(ErrnoCause(error), cause);
    // An error without a sentence of its own still says which it is.
    QVERIFY(ErrnoCause(EXDEV).contains(QString::number(EXDEV)));
}

void MessageBoxesTest::causes_desktopOutcomes() {
    using mildas::desktop::Outcome;
    using mildas::desktop::Result;
    // The type passed as second argument is quoted inside the sentence.
    QCOMPARE(OutcomeCause({Result::NoAssociation, {}, 0, {}}, "application/x-thing"),
             QStringLiteral("この種類のファイル（application/x-thing）を開くアプリケーションが"
                            "登録されていません。"));
    // The message "no" is left out of this sentence, unlike those for Failed and Refused below.
    QCOMPARE(OutcomeCause({Result::NoDestination, {}, 0, "no"}),
             QStringLiteral("既定のプリンタが設定されていません。"));
    // For a missing file the error number decides the cause, with the same sentence ErrnoCause
    // gives for EACCES.
    QCOMPARE(OutcomeCause({Result::NoFile, {}, EACCES, {}}),
             QStringLiteral("アクセスする権限がありません。"));
    // The application's own words come along.
    QCOMPARE(
        OutcomeCause({Result::Failed, {}, 0, "Failed to execute child process"}),
        QStringLiteral("アプリケーションを起動できませんでした。アプリケーションからのメッセージ: "
                       "Failed to execute child process"));
    QCOMPARE(OutcomeCause({Result::Refused, {}, 0, "Unsupported document-format"}),
             QStringLiteral("印刷システムがこのファイルを受け付けませんでした（Unsupported "
                            "document-format）。"));
    QCOMPARE(OutcomeCause({}), QString());
}

void MessageBoxesTest::detail_fileCauseAndNextStep_emptyPartsLeftOut() {
    QCOMPARE(
        Detail(QStringLiteral("/a/b.txt"), {QStringLiteral("原因文。"), QStringLiteral("次。")}),
        QStringLiteral("ファイル: /a/b.txt\n原因: 原因文。\n対処: 次。"));
    // Without a path or next step their labels go too, and no stray line break is left around the
    // cause.
    QCOMPARE(Detail({}, {QStringLiteral("原因文。"), {}}), QStringLiteral("原因: 原因文。"));
    QCOMPARE(Detail({}, {}), QString());
}

// The boxes are widgets and need a QApplication, which this macro creates in a Widgets build
// before it runs the slots.
QTEST_MAIN(MessageBoxesTest)
#include "tst_message_boxes.moc"
