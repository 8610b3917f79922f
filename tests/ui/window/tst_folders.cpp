// The folder tabs: adding, renaming and deleting folders, the folder name
// dialog, the tab change and the folder tables.

#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/Nwfolder.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

namespace {

using mildas::test::Cp;

// Works the folder tabs of a real main window: adding, renaming, deleting and switching folders,
// with the name dialog answered by helpers set up before each command. A folder lives in several
// tables at once, the tabs, FolderLists, FolderHeaders, FolderModels and the catalogue, and the
// tests check that one index means the same folder in all of them after a change. Window writes
// the data and settings files first and then builds the main window over them. Tabs reads the tab
// texts in order, for comparison with a whole list of names.
QStringList Tabs(const TStartUp& w) {
    QStringList names;
    for (int i = 0; i < w.TabbedNotebook1->count(); ++i) {
        names.append(w.TabbedNotebook1->tabText(i));
    }
    return names;
}

// Adds a folder through the command, typing name into the dialog.
void AddFolder(TStartUp& w, const QString& name) {
    // The helper has to be waiting before KA2Click, which does not return until the dialog is
    // closed.
    NextModal dialog([name](QWidget* d) {
        test::TypeInto(d, QStringLiteral("FolderName"), name);
        test::PressButton(d, QStringLiteral("OK"));
    });
    w.KA2Click();
    QVERIFY(dialog.Seen());
}

// A window with folders named names, the first with one entry per folder
// index so each list can be told apart.
struct Window {
    // Declared before the window, so it is destroyed after it: the files stay in place as long as
    // the window lives.
    test::GuiFixture fixture;
    std::unique_ptr<TStartUp> w;
    explicit Window(const QStringList& names) {
        Catalogue catalogue;
        // A new catalogue already has its first folder, so the first name is set on it and only
        // the others are appended. An empty list of names gives one folder called フォルダ1.
        catalogue.Folders[0].Name = Cp(names.value(0, QStringLiteral("フォルダ1")));
        for (qsizetype i = 1; i < names.size(); ++i) {
            catalogue.Folders.emplace_back(Cp(names[i]));
        }
        for (std::size_t i = 0; i < catalogue.Folders.size(); ++i) {
            // Folder i gets i + 1 entries, all named after it: the first holds one doc0, the
            // fourth four entries doc3. Both the count and the name thus tell which folder a list
            // shows.
            for (std::size_t n = 0; n <= i; ++n) {
                catalogue.Folders[i].InsertTop(test::MakeDoc("doc" + std::to_string(i), "/tmp/x"));
            }
        }
        // Both files have to be there before TStartUp is built, since the tests expect the window
        // to come up with these folders.
        fixture.WriteCatalogue(catalogue);
        fixture.WriteSettings("[MILDAS]\r\nCurrentPage=0\r\n");
        w = std::make_unique<TStartUp>();
        w->show();
    }
};

} // namespace

class FoldersTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void add_proposesNextNumber_emptyNameTakesIt();
    void add_makesNamesUnique_data();
    void add_makesNamesUnique();
    void add_cancelCreatesNothing();
    void tenFolders_addDisabled_deleteEnablesItAgain();
    void deleteCommand_enabledOnlyWithTwoOrMoreFolders();
    void deleteThirdOfFive_keepsOrderSelectsFirstSaves();
    void deleteFirst_formerSecondBecomesFirstEverywhere();
    void deleteAnsweredNo_changesNothing();
    void rename_emptyOrCancelChangesNothing_duplicateAccepted();
    void tabChange_disablesFindNext();
    void nameBox_refusesPastTwentyBytesAndUnencodable();
};

// Find-next is switched on and a row selected first, so that the checks after the command show
// both being switched off by the move to the new, empty folder.
void FoldersTest::add_proposesNextNumber_emptyNameTakesIt() {
    Window f({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TStartUp& w = *f.w;
    w.SetFindNextEnabled(true);
    w.CurrentList->setCurrentIndex(w.ViewIndex(w.CurrentList, 0));
    QVERIFY(w.KOpenDoc->isEnabled());
    const std::string fileBefore = test::ReadBytes(f.fixture.DataPath());

    QString proposed;
    NextModal dialog([&](QWidget* d) {
        proposed = d->findChild<QLineEdit*>(QStringLiteral("FolderName"))->text();
        // With the proposal erased, OK falls back on the same numbered name: three folders exist,
        // so the fourth becomes フォルダ4.
        test::TypeInto(d, QStringLiteral("FolderName"), QString());
        test::PressButton(d, QStringLiteral("OK"));
    });
    w.KA2Click();
    QVERIFY(dialog.Seen());
    QCOMPARE(dialog.Title(), QStringLiteral("フォルダの追加"));
    QCOMPARE(proposed, QStringLiteral("フォルダ4"));
    QCOMPARE(Tabs(w).last(), QStringLiteral("フォルダ4"));
    QCOMPARE(w.FolderCount, 4);
    QCOMPARE(w.TabbedNotebook1->currentIndex(), 3);
    QCOMPARE(w.CurrentList, w.FolderLists[3]);
    QCOMPARE(w.CurrentModel()->rowCount(), 0);
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:0"));
    QVERIFY(!w.KOpenDoc->isEnabled());
    QVERIFY(!w.SpeedButton2->isEnabled());
    QVERIFY(!w.KN1->isEnabled());
    QVERIFY(!w.FindNextBtn->isEnabled());
    QVERIFY(!w.KA1->isEnabled());
    // Adding a folder alone does not write the data file.
    QCOMPARE(test::ReadBytes(f.fixture.DataPath()), fileBefore);
    // The new list and header take the first folder's settings.
    QCOMPARE(w.FolderLists[3]->font(), w.FolderLists[0]->font());
    QCOMPARE(w.HeaderWidths(w.FolderHeaders[3]), w.HeaderWidths(w.FolderHeaders[0]));
    QVERIFY(w.FolderLists[3]->isVisibleTo(&w));

    // An empty name box with フォルダ4 taken gives フォルダ41.
    w.TabbedNotebook1->setTabText(3, QStringLiteral("x"));
    w.SetFolderName(3, Cp(QStringLiteral("フォルダ4")));
    // Four folders exist now, so the next numbered name would be フォルダ5. The first folder is given
    // just that name, and the command has to append a 1, which makes フォルダ51.
    w.SetFolderName(0, Cp(QStringLiteral("フォルダ5")));
    NextModal again([](QWidget* d) {
        test::TypeInto(d, QStringLiteral("FolderName"), QString());
        test::PressButton(d, QStringLiteral("OK"));
    });
    w.KA2Click();
    QCOMPARE(Tabs(w).last(), QStringLiteral("フォルダ51"));
}

// Qt Test calls this slot first and then runs add_makesNamesUnique once for each row, with a new
// window each time.
void FoldersTest::add_makesNamesUnique_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("created");
    // 仕事 and 仕事1 both exist, so the first free number is 2.
    QTest::newRow("taken") << QStringLiteral("仕事") << QStringLiteral("仕事2");
    QTest::newRow("number appended to the typed name")
        << QStringLiteral("仕事1") << QStringLiteral("仕事11");
    QTest::newRow("free") << QStringLiteral("趣味") << QStringLiteral("趣味");
    // Ten characters of two bytes fill the limit of twenty. To make room for the number the last
    // character is dropped whole, leaving 18 bytes and the digit, 19 in all.
    QTest::newRow("twenty bytes stay twenty")
        << QStringLiteral("あいうえおかきくけこ") << QStringLiteral("あいうえおかきくけ1");
}

void FoldersTest::add_makesNamesUnique() {
    QFETCH(QString, typed);
    QFETCH(QString, created);
    Window f(
        {QStringLiteral("仕事"), QStringLiteral("仕事1"), QStringLiteral("あいうえおかきくけこ")});
    AddFolder(*f.w, typed);
    QCOMPARE(Tabs(*f.w).last(), created);
    // The catalogue must hold the name that the tab shows, not the one that was typed.
    QCOMPARE(f.w->CatalogueData.Folders.back().Name, Cp(created));
}

void FoldersTest::add_cancelCreatesNothing() {
    Window f({QStringLiteral("A")});
    NextModal dialog(Press(QStringLiteral("ｷｬﾝｾﾙ")));
    f.w->KA2Click();
    QVERIFY(dialog.Seen());
    QCOMPARE(f.w->FolderCount, 1);
    QCOMPARE(f.w->TabbedNotebook1->count(), 1);
}

void FoldersTest::tenFolders_addDisabled_deleteEnablesItAgain() {
    Window f({QStringLiteral("1")});
    TStartUp& w = *f.w;
    // Starts from one folder and adds nine. The command has to be enabled before each of them,
    // also before the tenth.
    for (int i = 2; i <= 10; ++i) {
        QVERIFY(w.KA2->isEnabled());
        AddFolder(w, QString::number(i));
    }
    QCOMPARE(w.FolderCount, 10);
    QVERIFY(!w.KA2->isEnabled());

    // Reached by other means, the command refuses the eleventh folder.
    NextModal refused(Press(OkText()));
    // Calling the slot directly goes past the disabled action, so the slot has to check the limit
    // for itself.
    w.KA2Click();
    QVERIFY(refused.Seen());
    QCOMPARE(refused.Title(), QStringLiteral("ｴﾗｰ"));
    QCOMPARE(refused.Text(), QStringLiteral("フォルダが10を超えています。"));
    QCOMPARE(w.FolderCount, 10);

    NextModal yes(Press(YesText()));
    w.K4Click();
    QVERIFY(yes.Seen());
    QCOMPARE(w.FolderCount, 9);
    QVERIFY(w.KA2->isEnabled());
}

// The last folder cannot be deleted. The command follows the count both ways: on with the second
// folder, off again when one is left.
void FoldersTest::deleteCommand_enabledOnlyWithTwoOrMoreFolders() {
    Window f({QStringLiteral("A")});
    TStartUp& w = *f.w;
    QVERIFY(!w.K4->isEnabled());
    AddFolder(w, QStringLiteral("B"));
    QVERIFY(w.K4->isEnabled());
    NextModal yes(Press(YesText()));
    w.K4Click();
    QVERIFY(yes.Seen());
    QCOMPARE(Tabs(w), QStringList{QStringLiteral("A")});
    QVERIFY(!w.K4->isEnabled());
}

void FoldersTest::deleteThirdOfFive_keepsOrderSelectsFirstSaves() {
    Window f({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
              QStringLiteral("5")});
    TStartUp& w = *f.w;
    // Remembered to show later that the list moves from index 3 to index 2 as the same widget and
    // is not built anew.
    QListView* fourth = w.FolderLists[3];
    w.TabbedNotebook1->setCurrentIndex(2);
    // With the file gone, its presence after the command can only come from a save made by the
    // deletion.
    std::filesystem::remove(f.fixture.DataPath());

    NextModal confirm(Press(YesText()));
    w.K4Click();
    QVERIFY(confirm.Seen());
    QCOMPARE(confirm.Text(), QStringLiteral("3を削除してよろしいですか？"));
    QCOMPARE(Tabs(w), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                                   QStringLiteral("5")}));
    QCOMPARE(w.FolderCount, 4);
    QCOMPARE(w.TabbedNotebook1->currentIndex(), 0);
    QCOMPARE(w.CurrentList, w.FolderLists[0]);
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:1"));
    QCOMPARE(w.FolderLists[2], fourth);
    QCOMPARE(w.FolderModels[2]->rowCount(), 4); // folder 4 holds four entries
    QCOMPARE(w.FolderModels[2]->Doc(0)->DocName.str(), std::string("doc3"));
    // The view's filter has to lead to the same model as the table at that index, or the list
    // would show another folder than the commands work on.
    QCOMPARE(TStartUp::ViewModel(w.FolderLists[2])->Folder(), w.FolderModels[2]);

    // Written at once: the file holds the four folders.
    Catalogue saved;
    QCOMPARE(LoadCatalogueFile(f.fixture.DataPath(), saved), LoadStatus::Complete);
    QCOMPARE(saved.Folders.size(), std::size_t{4});
    QCOMPARE(saved.Folders[2].Name, std::string("4"));
    // The former fifth folder, now at index 3, still has its five entries.
    QCOMPARE(saved.Folders[3].Count(), 5);
}

void FoldersTest::deleteFirst_formerSecondBecomesFirstEverywhere() {
    Window f({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    TStartUp& w = *f.w;
    QVERIFY(w.findChild<QListView*>(QStringLiteral("ListBox1")) != nullptr);
    // These two belong to the folder that will move to the front; the same widgets are expected at
    // index 0 afterwards.
    QListView* second = w.FolderLists[1];
    QHeaderView* secondHeader = w.FolderHeaders[1];
    w.TabbedNotebook1->setCurrentIndex(0);

    NextModal confirm(Press(YesText()));
    w.K4Click();
    QVERIFY(confirm.Seen());
    // The first folder's widgets are looked up by object name and must be gone from the window as
    // soon as the command returns. The second folder's list does not take over the name ListBox1.
    QVERIFY(w.findChild<QListView*>(QStringLiteral("ListBox1")) == nullptr);
    QVERIFY(w.findChild<QHeaderView*>(QStringLiteral("Header1")) == nullptr);
    QCOMPARE(w.FolderLists[0], second);
    QCOMPARE(w.FolderHeaders[0], secondHeader);
    QCOMPARE(w.CurrentList, second);
    QCOMPARE(w.Label1->text(), QStringLiteral("文書数:2"));
    QCOMPARE(w.CatalogueData.Folders[0].Name, std::string("2"));

    // Later work goes through the tables: a new folder copies the new first
    // folder's header, and closing writes its widths.
    w.SetHeaderWidths(secondHeader, {150, 80, 80, 55});
    AddFolder(w, QStringLiteral("new"));
    QCOMPARE(w.HeaderWidths(w.FolderHeaders[2])[0], 150);
    QCOMPARE(w.FolderCount, 3);
    // Stands ready for a question on closing; the test does not require that one appears.
    NextModal yes(Press(YesText()));
    QVERIFY(w.close());
    QVERIFY(test::ReadBytes(f.fixture.SettingsPath()).find("\r\nDocNameWidth=150\r\n") !=
            std::string::npos);
}

void FoldersTest::deleteAnsweredNo_changesNothing() {
    Window f({QStringLiteral("1"), QStringLiteral("2")});
    // Removed beforehand, so that any save after the answer いいえ would show as a new file.
    std::filesystem::remove(f.fixture.DataPath());
    NextModal no(Press(NoText()));
    f.w->K4Click();
    QVERIFY(no.Seen());
    QCOMPARE(f.w->FolderCount, 2);
    QCOMPARE(f.w->TabbedNotebook1->count(), 2);
    QVERIFY(!std::filesystem::exists(f.fixture.DataPath()));
}

void FoldersTest::rename_emptyOrCancelChangesNothing_duplicateAccepted() {
    Window f({QStringLiteral("A"), QStringLiteral("B")});
    TStartUp& w = *f.w;
    w.TabbedNotebook1->setCurrentIndex(1);
    QString title;
    // Renames the current folder through the dialog, closing it with the given button. Returns the
    // text the box held on opening, before anything was typed, and leaves the dialog's caption in
    // title.
    auto rename = [&](const QString& typed, const QString& button) -> QString {
        QString shown;
        NextModal dialog([&](QWidget* d) {
            shown = d->findChild<QLineEdit*>(QStringLiteral("FolderName"))->text();
            test::TypeInto(d, QStringLiteral("FolderName"), typed);
            test::PressButton(d, button);
        });
        w.FEditFolderClick();
        title = dialog.Title();
        return shown;
    };
    // The box opens with the present name, B. Emptying it and pressing OK keeps that name, where
    // adding a folder would choose a numbered one.
    QCOMPARE(rename(QString(), QStringLiteral("OK")), QStringLiteral("B"));
    QCOMPARE(title, QStringLiteral("フォルダ名の変更"));
    QCOMPARE(Tabs(w), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    rename(QStringLiteral("zzz"), QStringLiteral("ｷｬﾝｾﾙ"));
    QCOMPARE(Tabs(w), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // A name already in use is taken as typed, without the number that adding would append, so two
    // tabs are then called A.
    rename(QStringLiteral("A"), QStringLiteral("OK"));
    QCOMPARE(Tabs(w), (QStringList{QStringLiteral("A"), QStringLiteral("A")}));
    QCOMPARE(w.CatalogueData.Folders[1].Name, std::string("A"));
}

void FoldersTest::tabChange_disablesFindNext() {
    Window f({QStringLiteral("A"), QStringLiteral("B")});
    TStartUp& w = *f.w;
    w.TabbedNotebook1->setCurrentIndex(0);
    w.SetFindNextEnabled(true);
    w.TabbedNotebook1->setCurrentIndex(1);
    QVERIFY(!w.KN1->isEnabled());
    QVERIFY(!w.FindNextBtn->isEnabled());
    QVERIFY(!w.KA1->isEnabled());
    // Going back to the first tab does not bring find-next back: its state is not kept for each
    // folder.
    w.TabbedNotebook1->setCurrentIndex(0);
    QVERIFY(!w.KN1->isEnabled());
    QCOMPARE(w.CurrentList, w.FolderLists[0]);
}

void FoldersTest::nameBox_refusesPastTwentyBytesAndUnencodable() {
    Window f({QStringLiteral("A")});
    QString typed;
    NextModal dialog([&](QWidget* d) {
        auto* box = d->findChild<QLineEdit*>(QStringLiteral("FolderName"));
        QCOMPARE(d->focusWidget(), box); // the name box has the focus when the dialog opens
        QCOMPARE(box->selectedText(), box->text()); // typing replaces the proposal
        test::TypeText(box, QStringLiteral("한"));  // not in CP932
        // Eleven characters would need 22 bytes, so さ is refused and the ten before it, 20 bytes,
        // stay.
        test::TypeText(box, QStringLiteral("あいうえおかきくけこさ"));
        typed = box->text();
        test::PressButton(d, QStringLiteral("ｷｬﾝｾﾙ"));
    });
    f.w->KA2Click();
    QVERIFY(dialog.Seen());
    // The exact match also shows that nothing is left of the proposed name or of the character
    // that CP932 lacks.
    QCOMPARE(typed, QStringLiteral("あいうえおかきくけこ"));
}

QTEST_MAIN(FoldersTest)
#include "tst_folders.moc"
