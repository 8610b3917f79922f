// The keys of the main window: Enter opens the current entry, Delete in a
// list deletes the selected ones, F1 opens the help, Ctrl+Q closes as the
// close box does; no two commands share a key.

#include "CommandsFixture.h"
#include "ui/dialogs/HelpWindow.h"

#include <QAction>
#include <QMenuBar>
#include <QSet>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Three text documents a.txt .. c.txt named A .. C, top first; the window
// active, as a user's is when typing.
struct ThreeDocs {
    Window f;
    QStringList paths;
    ThreeDocs() {
        // The entries go straight into the window's catalogue data, past the model, so the list
        // cannot be relied on to show them until the Reload below.
        auto& entries = f.w->CatalogueData.Folders[0].Entries;
        for (const char* n : {"a", "b", "c"}) {
            paths.append(f.MakeFile(QString::fromLatin1(n) + QStringLiteral(".txt")));
        }
        // Every insert goes to the front, so the walk runs backwards: C, then B, then A leaves A
        // in row 0. The index is signed, which lets the loop end after 0.
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            entries.insert(entries.begin(),
                           Entry(MakeDoc(std::string(1, char('A' + i)), Cp(paths[i]))));
        }
        f.Model().Reload();
        Activate();
    }
    // Qt delivers keyboard shortcuts to the active window, so this has to hold before a key is
    // sent. It is called again after a message box has taken the activation.
    void Activate() const {
        f.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    }
};

} // namespace

// Qt Test runs each private slot as a test. Each one here builds its own window, so a changed list
// or a closed window does not reach the next test.
class KeysTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void enter_opensTheCurrentEntry();
    void delete_inTheList_isDeleteEntry();
    void f1_opensTheHelp();
    void ctrlQ_closesAsTheCloseBoxDoes();
    void shortcuts_noTwoCommandsShareOne();
};

void KeysTest::enter_opensTheCurrentEntry() {
    ThreeDocs d;
    QListView* list = d.f.w->CurrentList;
    // The keypad's Enter arrives with KeypadModifier, as from a real keyboard, so both forms of
    // the key are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // A record left by the pass before would satisfy the wait below at once.
        Sandbox().ForgetRecord("gio-recorder");
        // Row 2 is a different entry in each pass, because an opened entry moves to the top:
        // opening C gives C, A, B, and then row 2 is B.
        d.f.w->CurrentList->setCurrentIndex(list->model()->index(2, 0));
        list->setFocus();
        QTest::keyClick(list, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        const auto args = Sandbox().WaitForRecord("gio-recorder");
        QVERIFY(args.has_value());
        QCOMPARE(args->at(0), d.f.Doc(0).PathName.str()); // pushed up to the top
    }
    // B and C now hold rows 0 and 1, each opened once, so their counts agree.
    QCOMPARE(int(d.f.Doc(0).ShowTimes), 2);
    QCOMPARE(int(d.f.Doc(1).ShowTimes), 2);
    // Nothing selected: Enter opens nothing.
    list->selectionModel()->clear();
    // clear() has dropped the current index along with the selection. The record of the last
    // opening must go too, or it would pass for a new one.
    Sandbox().ForgetRecord("gio-recorder");
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!Sandbox().WaitForRecord("gio-recorder", std::chrono::milliseconds(300)));
}

void KeysTest::delete_inTheList_isDeleteEntry() {
    ThreeDocs d;
    QListView* list = d.f.w->CurrentList;
    // The middle row is taken so that a deletion one row off, or of several rows, shows in the
    // names left over.
    list->setCurrentIndex(list->model()->index(1, 0));
    list->setFocus();
    // The answer is set up before the key goes out, since the question is opened and answered
    // while keyClick is still running.
    NextModal yes(Press(YesText()));
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(yes.Seen());
    QCOMPARE(yes.Text(), QStringLiteral("Bの文書情報を削除してよろしいですか？"));
    QCOMPARE(Names(d.f.CurrentFolder()), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

void KeysTest::f1_opensTheHelp() {
    ThreeDocs d;
    QVERIFY(!d.f.w->HelpWindow);
    QTest::keyClick(d.f.w->CurrentList, Qt::Key_F1);
    // The pointer is tested before isVisible, as it is null until the help has been opened.
    QTRY_VERIFY(d.f.w->HelpWindow && d.f.w->HelpWindow->isVisible());
}

void KeysTest::ctrlQ_closesAsTheCloseBoxDoes() {
    ThreeDocs d;
    {
        // The block ends this helper's life before the one for the second question is made.
        NextModal no(Press(NoText()));
        QTest::keyClick(d.f.w->CurrentList, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(no.Seen());
        QCOMPARE(no.Text(), QStringLiteral("ミルダスを終了してよろしいですか？"));
        QVERIFY(d.f.w->isVisible());
    }
    d.Activate();
    NextModal yes(Press(YesText()));
    QTest::keyClick(d.f.w->CurrentList, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(yes.Seen());
    QVERIFY(!d.f.w->isVisible());
    // The fixture put the three entries into memory alone, so finding them in the file shows that
    // they were written since.
    QCOMPARE(Names(d.f.OnDisk().Folders[0]),
             (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

void KeysTest::shortcuts_noTwoCommandsShareOne() {
    Window f;
    QMap<QString, QString> owner;
    // The commands of the window's menus (the dialogs' own actions aside).
    const auto inWindowMenus = [&f](const QAction* action) {
        // The whole parent chain is climbed, so an action inside a submenu counts as well.
        for (const QObject* o = action->parent(); o != nullptr; o = o->parent()) {
            if (o == f.w->MainMenu1 || o == f.w->PopupMenu1) {
                return true;
            }
        }
        return false;
    };
    for (const QAction* action : f.w->findChildren<QAction*>()) {
        if (!inWindowMenus(action)) {
            continue;
        }
        // shortcuts() also gives an action's alternative keys, not just its first.
        for (const QKeySequence& key : action->shortcuts()) {
            const QString text = key.toString();
            // This has to come before the insert, which would replace the earlier owner without a
            // word.
            QVERIFY2(!owner.contains(text),
                     qPrintable(text + QStringLiteral(": ") + owner.value(text) +
                                QStringLiteral(" and ") + action->objectName()));
            owner.insert(text, action->objectName());
        }
    }
    // Without a lower bound the loop would also pass if it had found no actions.
    QVERIFY(owner.size() >= 14);
    QCOMPARE(owner.value(QStringLiteral("Ctrl+Z")), QStringLiteral("KUndo"));
    QCOMPARE(owner.value(QStringLiteral("Ctrl+Q")), QStringLiteral("KQuit"));
    QCOMPARE(owner.value(QStringLiteral("F1")), QStringLiteral("KIndex"));
    // Keys the lists handle themselves stay theirs.
    for (const char* listKey : {"Return", "Enter", "Del", "Ctrl+A"}) {
        QVERIFY2(!owner.contains(QString::fromLatin1(listKey)), listKey);
    }
}

MILDAS_COMMANDS_TEST_MAIN(KeysTest)
#include "tst_keys.moc"
