// The find dialog as the search command shows it: initial states, what a
// second showing keeps and resets, the result-folder part, the folder name
// limit, tab order, and the progress window's refusal to close.

#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/Find.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/QtText.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::NextModal;

namespace {

struct Window {
    // Declared before w, so it is set up before the main window is made and torn down only after
    // that window is gone.
    test::GuiFixture fixture;
    std::unique_ptr<TStartUp> w;
    Window() {
        w = std::make_unique<TStartUp>();
        w->show();
    }
};

// Shows the find dialog through the search command and hands it to look;
// the dialog is then cancelled.
void ShowAndCancel(TStartUp& w, const std::function<void(TFindDlg*)>& look) {
    bool seen = false;
    // Set up before KF2Click, because the callback runs while that call is still showing the
    // dialog.
    NextModal dialog([&](QWidget* d) {
        auto* dlg = qobject_cast<TFindDlg*>(d);
        if (dlg != nullptr && QTest::qWaitForWindowActive(dlg)) {
            look(dlg); // a failed check returns from look only
            seen = true;
        }
        // Pressed even when the type or activation check failed; otherwise the dialog would stay
        // open and KF2Click would not return.
        test::PressButton(d, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    w.KF2Click();
    QVERIFY(dialog.Seen());
    // Tells a dialog of another type, or one that never became active, apart from one that look
    // really examined. Without it a test could pass with none of its checks run.
    QVERIFY(seen);
}

// The darkest pixel of w as painted: the colour of its text.
QColor Ink(QWidget* w) {
    // Antialiasing blends the edges of the glyphs with the background, so the darkest pixel comes
    // closest to the real text colour. The search starts from white, and a widget that paints
    // nothing dark gives white.
    const QImage image = w->grab().toImage();
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < darkest.lightness()) {
                darkest = c;
            }
        }
    }
    return darkest;
}

} // namespace

// Each slot is one test, found by QTest through the meta-object. Every test builds the windows it
// needs, so none depends on what another left behind.
class FindDialogTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void firstShowing_initialStates();
    void secondShowing_keepsTextAndSwitches_resetsMarkerAndResultFolder();
    void markerList_rebuiltFromCurrentNames();
    void answer_conditionsAndResultFolderFromTheBoxes();
    void resultSwitch_enablesLabelAndName_keepsText();
    void resultSwitch_offGreysTheFolderNameLabel();
    void folderName_refusesPastTwentyBytes();
    void tabOrder();
    void groupMnemonic_goesToFirstControlEveryShowing();
    void progressWindow_stopByButtonEscapeOrCloseBox();
    void helpPage_inResources_linkedFromContents();
};

void FindDialogTest::firstShowing_initialStates() {
    Window f;
    ShowAndCancel(*f.w, [](TFindDlg* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("検索"));
        QVERIFY(d->isModal());
        // The four boxes that start checked; 4, 6 and 8 start clear. QVERIFY2 prints the caption,
        // since the line number alone would not tell which box failed.
        for (QCheckBox* field : {d->CheckBox1, d->CheckBox2, d->CheckBox3, d->CheckBox5}) {
            QVERIFY2(field->isChecked(), qPrintable(field->text()));
        }
        QCOMPARE(d->CheckBox1->text(), QStringLiteral("文書名"));
        QCOMPARE(d->CheckBox5->text(), QStringLiteral("ファイル名"));
        QVERIFY(!d->CheckBox4->isChecked());
        QVERIFY(!d->CheckBox8->isChecked());
        QCOMPARE(d->CheckBox8->text(), QStringLiteral("あいまい検索(&Z)"));
        QVERIFY(!d->CheckBox6->isChecked());
        // The label and the name box follow CheckBox6, which is off at first.
        QVERIFY(!d->Label2->isEnabled());
        QVERIFY(!d->foldername->isEnabled());
        // One empty entry, then the five markers.
        QCOMPARE(d->ComboBox1->count(), 6);
        QCOMPARE(d->ComboBox1->currentIndex(), 0);
        QVERIFY(d->Edit1->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), d->Edit1);
        QVERIFY(d->OKBtn->isDefault());
        // Equal minimum and maximum sizes are what keeps the user from resizing the dialog.
        QCOMPARE(d->size(), d->minimumSize()); // fixed frame
        QCOMPARE(d->size(), d->maximumSize());
    });
}

void FindDialogTest::secondShowing_keepsTextAndSwitches_resetsMarkerAndResultFolder() {
    Window f;
    TStartUp& w = *f.w;
    // First showing: change everything, then leave with Escape.
    NextModal first([](QWidget* d) {
        auto* dlg = qobject_cast<TFindDlg*>(d);
        // Every value set here differs from its initial state, so the second showing can tell a
        // kept value from a reset one.
        test::TypeInto(dlg, QStringLiteral("Edit1"), QStringLiteral("議事録"));
        dlg->CheckBox2->setChecked(false);
        dlg->CheckBox3->setChecked(false);
        dlg->CheckBox4->setChecked(true);
        dlg->ComboBox1->setCurrentIndex(3);
        dlg->CheckBox6->setChecked(true);
        // Has to follow the switch above: the name box takes no input while it is disabled.
        test::TypeInto(dlg, QStringLiteral("foldername"), QStringLiteral("結果"));
        // Leaving by Escape shows that the text and switches are kept even when the search was
        // cancelled.
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    w.KF2Click();
    QVERIFY(first.Seen());
    // The dialog is hidden but still there as a member of the main window, and can be looked at
    // between showings.
    QVERIFY(!w.FindDlg->isVisible());

    ShowAndCancel(w, [](TFindDlg* d) {
        QCOMPARE(d->Edit1->text(), QStringLiteral("議事録"));
        // The old text comes back fully selected, so typing replaces it.
        QCOMPARE(d->Edit1->selectedText(), QStringLiteral("議事録"));
        QCOMPARE(QApplication::focusWidget(), d->Edit1);
        // Boxes 1 and 5 were not touched and keep their initial check; 2, 3 and 4 keep the changes
        // made in the first showing.
        QVERIFY(d->CheckBox1->isChecked());
        QVERIFY(!d->CheckBox2->isChecked());
        QVERIFY(!d->CheckBox3->isChecked());
        QVERIFY(d->CheckBox5->isChecked());
        QVERIFY(d->CheckBox4->isChecked());
        // Back to the empty entry from index 3, unlike the text and the search switches.
        QCOMPARE(d->ComboBox1->currentIndex(), 0);
        QVERIFY(!d->CheckBox6->isChecked());
        QVERIFY(d->foldername->text().isEmpty());
        QVERIFY(!d->foldername->isEnabled());
        QVERIFY(!d->Label2->isEnabled());
    });
}

void FindDialogTest::markerList_rebuiltFromCurrentNames() {
    Window f;
    TStartUp& w = *f.w;
    ShowAndCancel(
        w, [](TFindDlg* d) { QCOMPARE(d->ComboBox1->itemText(3), QStringLiteral("マーカー3")); });
    // A marker renamed and recoloured between two searches.
    w.MarkerNames[2] = QStringLiteral("重要");
    // The colour has red in its lowest byte, so 0x0000FF is pure red and must arrive as
    // QColor(255, 0, 0). Read as RGB it would come out blue.
    w.MarkerColors[2] = 0x0000FF;
    ShowAndCancel(w, [](TFindDlg* d) {
        // The empty entry at 0 shifts the markers by one: MarkerNames[2] is shown as item 3. Item
        // 1 shows that the other names are left alone.
        QVERIFY(d->ComboBox1->itemText(0).isEmpty());
        QCOMPARE(d->ComboBox1->itemText(1), QStringLiteral("マーカー1"));
        QCOMPARE(d->ComboBox1->itemText(3), QStringLiteral("重要"));
        QCOMPARE(d->ComboBox1->itemData(3, TMarkerList::ColourRole).value<QColor>(),
                 QColor(255, 0, 0));
        QCOMPARE(d->ComboBox1->currentIndex(), 0);
    });
}

void FindDialogTest::answer_conditionsAndResultFolderFromTheBoxes() {
    test::GuiFixture fixture;
    // Used without the main window, so the markers have to be supplied by hand: five names with a
    // colour for each.
    TFindDlg dlg;
    dlg.SetMarkers({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                    QStringLiteral("d"), QStringLiteral("e")},
                   {0, 0, 0, 0, 0});
    {
        // The inner block ends this helper before the second one is made for the next exec.
        NextModal answer([](QWidget* d) {
            auto* find = qobject_cast<TFindDlg*>(d);
            test::TypeInto(find, QStringLiteral("Edit1"), QStringLiteral("見積"));
            find->ComboBox1->setCurrentIndex(4);
            // Boxes 1 and 3 are cleared and 2 and 5 left checked, so the conditions below show
            // that each box reaches its own field: 1 DocName, 2 Memo, 3 Body, 5 PathName. Box 4
            // gives MatchCase and box 8 Fuzzy.
            find->CheckBox1->setChecked(false);
            find->CheckBox3->setChecked(false);
            find->CheckBox4->setChecked(true);
            find->CheckBox8->setChecked(true);
            find->CheckBox6->setChecked(true);
            test::TypeInto(find, QStringLiteral("foldername"), QStringLiteral("結果"));
            test::PressButton(d, QStringLiteral("OK"));
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QVERIFY(answer.Seen());
    }
    // Read after exec has returned: the closed dialog still holds its boxes, and the answer is
    // taken from them.
    const search::SearchConditions c = dlg.Conditions();
    // The search text leaves the dialog as CP932 bytes, not as a QString.
    QCOMPARE(c.Text, ToCp932(QStringLiteral("見積")));
    // The index in the list is the marker number itself; 0, the empty entry, stands for no marker.
    QCOMPARE(c.Marker, 4);
    QVERIFY(!c.DocName);
    QVERIFY(c.Memo);
    QVERIFY(!c.Body);
    QVERIFY(c.PathName);
    QVERIFY(c.MatchCase);
    QVERIFY(c.Fuzzy);
    QCOMPARE(dlg.ResultFolder(), std::optional<QString>(QStringLiteral("結果")));

    // The next opening starts with the switch off and no name; the rest stays.
    NextModal again([](QWidget* d) { test::PressButton(d, QStringLiteral("OK")); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    // No value at all, rather than an empty name, says that the result folder is switched off.
    QCOMPARE(dlg.ResultFolder(), std::nullopt);
    QVERIFY(dlg.foldername->text().isEmpty());
    QCOMPARE(dlg.Conditions().Marker, 0);
    QVERIFY(dlg.Conditions().MatchCase);
    QVERIFY(dlg.Conditions().Fuzzy);
}

void FindDialogTest::resultSwitch_enablesLabelAndName_keepsText() {
    Window f;
    ShowAndCancel(*f.w, [](TFindDlg* d) {
        // Clicks near the left edge, where the indicator is. The centre, which mouseClick takes by
        // default, may lie past the end of the caption.
        QTest::mouseClick(d->CheckBox6, Qt::LeftButton, {}, QPoint(4, d->CheckBox6->height() / 2));
        QVERIFY(d->CheckBox6->isChecked());
        QVERIFY(d->Label2->isEnabled());
        QVERIFY(d->foldername->isEnabled());
        test::TypeInto(d, QStringLiteral("foldername"), QStringLiteral("仕事"));
        // setChecked does not emit clicked, so this fails if the dialog follows only the user's
        // clicks.
        d->CheckBox6->setChecked(false); // by the program, too
        QVERIFY(!d->Label2->isEnabled());
        QVERIFY(!d->foldername->isEnabled());
        // Switching off within one showing disables the name but leaves it there; only a new
        // showing empties it.
        QCOMPARE(d->foldername->text(), QStringLiteral("仕事"));
    });
}

void FindDialogTest::resultSwitch_offGreysTheFolderNameLabel() {
    Window f;
    ShowAndCancel(*f.w, [](TFindDlg* d) {
        const QPalette& palette = d->Label2->palette();
        // Checks the palette first and the painted pixels after it, since a style may draw
        // disabled text in a colour of its own.
        QCOMPARE(palette.color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(palette.color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::black));
        QVERIFY(palette.color(QPalette::Disabled, QPalette::WindowText) != QColor(Qt::black));

        // Taken before the switch is turned on, while the label is still disabled.
        const QColor off = Ink(d->Label2);
        d->CheckBox6->setChecked(true);
        const QColor on = Ink(d->Label2);
        QVERIFY2(on.lightness() < 40, qPrintable(on.name()));
        // Lightness runs from 0 to 255. If the enabled text measures 10, the disabled text has to
        // be above 70. The margin leaves room for fonts and antialiasing.
        QVERIFY2(off.lightness() > on.lightness() + 60, qPrintable(off.name() + on.name()));
        // The other captions of the dialog stay black.
        QVERIFY(Ink(d->Label1).lightness() < 40);
    });
}

void FindDialogTest::folderName_refusesPastTwentyBytes() {
    Window f;
    ShowAndCancel(*f.w, [](TFindDlg* d) {
        // Enables the name box, which otherwise takes no typing.
        d->CheckBox6->setChecked(true);
        // Eleven double-byte characters: the eleventh would be bytes 21 and 22.
        test::TypeInto(d, QStringLiteral("foldername"), QStringLiteral("一二三四五六七八九十百"));
        // Ten characters of two bytes fill the limit of 20 exactly. The eleventh is refused whole,
        // not cut in half.
        QCOMPARE(d->foldername->text(), QStringLiteral("一二三四五六七八九十"));
        // Single-byte text reaches the same limit after 20 characters, so X and Y are dropped. The
        // limit thus counts bytes and not characters.
        test::TypeInto(d, QStringLiteral("foldername"), QStringLiteral("abcdefghij0123456789XY"));
        QCOMPARE(d->foldername->text(), QStringLiteral("abcdefghij0123456789"));
        // The search text has no limit but takes only what CP932 can hold.
        const QString longText(300, QLatin1Char('a'));
        // The emoji has no CP932 form and is refused, while the 300 letters before it stay.
        test::TypeInto(d, QStringLiteral("Edit1"), longText + QStringLiteral("😀"));
        QCOMPARE(d->Edit1->text(), longText);
    });
}

void FindDialogTest::tabOrder() {
    Window f;
    ShowAndCancel(*f.w, [](TFindDlg* d) {
        // With the switch off the name box is disabled, and Tab would pass over it.
        d->CheckBox6->setChecked(true);
        d->OKBtn->setFocus();
        QStringList order;
        // Thirteen stops and one more, so that the last entry shows the order closing on OKBtn
        // again.
        for (int i = 0; i < 14; ++i) {
            order.append(QApplication::focusWidget()->objectName());
            // Sent to whatever has the focus now, because the previous Tab has moved it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // CheckBox5 comes before CheckBox4, and 8 and 7 before 6: the order is not that of the
        // numbers in the names.
        const QStringList expected{
            QStringLiteral("OKBtn"),      QStringLiteral("CancelBtn"), QStringLiteral("Edit1"),
            QStringLiteral("ComboBox1"),  QStringLiteral("CheckBox1"), QStringLiteral("CheckBox2"),
            QStringLiteral("CheckBox3"),  QStringLiteral("CheckBox5"), QStringLiteral("CheckBox4"),
            QStringLiteral("CheckBox8"),  QStringLiteral("CheckBox7"), QStringLiteral("CheckBox6"),
            QStringLiteral("foldername"), QStringLiteral("OKBtn")};
        QCOMPARE(order, expected);
    });
}

void FindDialogTest::groupMnemonic_goesToFirstControlEveryShowing() {
    Window f;
    TStartUp& w = *f.w;
    // First showing: a result folder named, the focus left in its name box
    // and, in the other groups, on a later control than the first.
    NextModal first([](QWidget* d) {
        auto* dlg = qobject_cast<TFindDlg*>(d);
        // Focus is set on a control and moved on at once, so that each group has a last focused
        // control other than its first. A mnemonic that returned to that control would fail below.
        dlg->CheckBox3->setFocus();
        dlg->CheckBox4->setFocus();
        dlg->CheckBox6->setChecked(true);
        test::TypeInto(dlg, QStringLiteral("foldername"), QStringLiteral("結果"));
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    w.KF2Click();
    QVERIFY(first.Seen());

    ShowAndCancel(w, [](TFindDlg* d) {
        test::TypeText(d->Edit1, QStringLiteral("議事録"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), d->CheckBox6);
        // Space toggles the switch only if the focus really is there. In the search box it would
        // add a blank, which the comparison of the text below would catch.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(d->CheckBox6->isChecked());
        QCOMPARE(d->Edit1->text(), QStringLiteral("議事録"));
        // With the name box enabled, the switch is still the group's first.
        d->foldername->setFocus();
        // Leaves the group again after its name box had the focus, so that Alt+F has to choose
        // between the first control and the last one used.
        d->Edit1->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), d->CheckBox6);

        // The same for the group of Alt+R: its last focus was on CheckBox3, yet CheckBox1 must get
        // it.
        d->CheckBox3->setFocus();
        d->Edit1->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), d->CheckBox1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), d->CheckBox4);
        // A group whose first control cannot take the focus gives it to the next.
        d->CheckBox1->setEnabled(false);
        d->Edit1->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
        // With CheckBox1 disabled the focus goes to the next box in the group, not back to
        // CheckBox3, which had it earlier.
        QCOMPARE(QApplication::focusWidget(), d->CheckBox2);
        d->CheckBox1->setEnabled(true);
    });
}

void FindDialogTest::progressWindow_stopByButtonEscapeOrCloseBox() {
    // Each way gets a fresh window and a fresh spy, so the count of one below belongs to that way
    // alone.
    for (const int way : {0, 1, 2}) { // 中止, Escape, the close box
        // A shown parent gives the window-modal progress window something to block.
        QWidget owner;
        owner.show();
        TSearchProgress progress(&owner);
        progress.SetProgress(3, 7);
        // The path goes in as UTF-8 bytes with its folders; the label is to show only the file
        // name.
        progress.SetReading("/home/u/文書/見積書.pdf");
        // Attached before the window is shown, so that an early or extra signal would be counted
        // too.
        QSignalSpy stops(&progress, &TSearchProgress::StopRequested);
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        // Only its own window waits: not the application.
        QCOMPARE(progress.windowModality(), Qt::WindowModal);
        QCOMPARE(progress.Label1->text(), QStringLiteral("文書を読んでいます: 3 / 7"));
        QCOMPARE(progress.Label2->text(), QStringLiteral("見積書.pdf"));
        QCOMPARE(progress.ProgressBar1->value(), 3);
        QCOMPARE(progress.StopBtn->text(), QStringLiteral("中止"));
        if (way == 0) {
            QTest::mouseClick(progress.StopBtn, Qt::LeftButton);
        } else if (way == 1) {
            QTest::keyClick(&progress, Qt::Key_Escape);
        } else {
            progress.close();
        }
        // Exactly one: a route that asked to stop once for the key or button and again for the
        // closing would give two.
        QCOMPARE(stops.count(), 1);
        // It goes when the search has ended, not before.
        QVERIFY(progress.isVisible());
    }
}

void FindDialogTest::helpPage_inResources_linkedFromContents() {
    Window f; // registers the program's resources
    QFile page(QStringLiteral(":/help/search.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // Decoded as UTF-8, so that the Japanese phrases below can be compared with the page.
    const QString text = QString::fromUtf8(page.readAll());
    QVERIFY(text.contains(QStringLiteral("UTF-8")));
    QVERIFY(text.contains(QStringLiteral("フォルダが名が無効です。")));
    // The formats whose text is read, and what has none.
    for (const QString& s :
         {QStringLiteral("PDF"), QStringLiteral(".docx"), QStringLiteral("EPUB"),
          QStringLiteral("スキャンした画像"), QStringLiteral("パスワードで保護"),
          // The results pane, the scope, stopping and the footer.
          QStringLiteral("name=\"pane\""), QStringLiteral("すべてのフォルダ"),
          QStringLiteral("name=\"stop\""), QStringLiteral("中止しました"),
          QStringLiteral("本文検索しない文書"), QStringLiteral("このページを開く"),
          QStringLiteral("新しい文書は本文も検索する")}) {
        // Prints the phrase that was not found, since the loop gives one line number for all of
        // them.
        QVERIFY2(text.contains(s), qPrintable(s));
    }
    QFile contents(QStringLiteral(":/help/mildas.html"));
    QVERIFY(contents.open(QIODevice::ReadOnly));
    // Compared as raw bytes without decoding, which is enough for an ASCII link.
    QVERIFY(contents.readAll().contains("href=\"search.html\""));
}

// Supplies main with the application object that the widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(FindDialogTest)
#include "tst_find_dialog.moc"
