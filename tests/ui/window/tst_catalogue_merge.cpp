// Another writer on the window's catalogue: its changes merged at the next
// save and while the window is idle, the pages following the merged folders,
// the user told what was merged, and the lock file beside the catalogue.

#include "catalogue/catalogue_file.h"
#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::Cp;
using mildas::test::Expect;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;
using mildas::test::Press;

namespace {

const QString MergedLine =
    QStringLiteral("他のミルダスが文書情報を変更していたため、変更をまとめました。");

// A record shown later than every one made before, as registrations are.
TDocInfo Doc(const char* name) {
    static int made = 0;
    TDocInfo doc = test::MakeDoc(name, std::string("/tmp/") + name + ".txt");
    doc.ShowDate += ++made / 1440.0;
    return doc;
}

// The catalogue as a writer elsewhere sees it: loaded, changed by change,
// saved with its own base, so it merges nothing of ours.
template <class F> void WriteElsewhere(const std::string& path, F change) {
    CatalogueFile other(path);
    Catalogue catalogue;
    other.Load(catalogue);
    change(catalogue);
    QVERIFY(other.Save(catalogue, false).Ok());
}

QStringList Tabs(const TStartUp& w) {
    QStringList names;
    for (int i = 0; i < w.TabbedNotebook1->count(); ++i) {
        names.append(w.TabbedNotebook1->tabText(i));
    }
    return names;
}

QStringList Names(const FolderModel* model) {
    QStringList names;
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
        names.append(QString::fromStdString(model->Doc(row)->DocName.str()));
    }
    return names;
}

QStringList NamesOnDisk(const std::string& path, std::size_t folder = 0) {
    Catalogue saved;
    LoadCatalogueFile(path, saved);
    QStringList names;
    if (folder < saved.Folders.size()) {
        for (const Entry& e : saved.Folders[folder].Entries) {
            names.append(QString::fromStdString(e.Doc.DocName.str()));
        }
    }
    return names;
}

// Answers the merge message, keeping its text.
ModalAnswers::Answer KeepText(QString& text) {
    return Expect<QMessageBox>([&text](QMessageBox* box) {
        text = box->text();
        test::PressButton(box, OkText());
    });
}

} // namespace

class CatalogueMergeTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void registrationOnDisk_whileRunning_keptAtNextSave_userTold();
    void foldersAddedAndRemovedOnDisk_pagesFollow_currentFolderStays();
    void sameEntryChangedOnBothSides_conflictCopyNamed();
    void twoWindows_eachRegisters_neitherLosesTheOther();
    void changeOnDisk_whileIdle_reloaded_butNotWhileADialogIsOpen();
    void lock_takenAtStart_heldElsewhere_shownOnceWithItsHolder();
};

void CatalogueMergeTest::registrationOnDisk_whileRunning_keptAtNextSave_userTold() {
    test::GuiFixture fixture;
    Catalogue start;
    start.Folders[0].InsertTop(Doc("first"));
    fixture.WriteCatalogue(start);
    TStartUp window;
    window.show();

    // Three registrations on disk while the window runs, one here.
    WriteElsewhere(fixture.DataPath(), [](Catalogue& c) {
        for (const char* name : {"disk1", "disk2", "disk3"}) {
            c.Folders[0].InsertTop(Doc(name));
        }
    });
    window.FolderModels[0]->InsertTop(Doc("mine"));
    QString text;
    {
        ModalAnswers box({KeepText(text)});
        QVERIFY(window.SaveToFile(false));
        QVERIFY(box.AllAnswered());
        QCOMPARE(box.Title(), InfoCaption());
    }
    QVERIFY2(text.startsWith(MergedLine), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("追加3件")), qPrintable(text));

    const QStringList expected{QStringLiteral("mine"), QStringLiteral("disk3"),
                               QStringLiteral("disk2"), QStringLiteral("disk1"),
                               QStringLiteral("first")};
    QCOMPARE(NamesOnDisk(fixture.DataPath()), expected);
    QCOMPARE(Names(window.FolderModels[0]), expected);
    QCOMPARE(window.Label1->text(), QStringLiteral("文書数:5"));

    // Nothing new on disk since: the next save merges nothing, says nothing.
    NextModal none(Press(OkText()), 300);
    QVERIFY(window.SaveToFile(false));
    QTest::qWait(400);
    QVERIFY(!none.Seen());
}

void CatalogueMergeTest::foldersAddedAndRemovedOnDisk_pagesFollow_currentFolderStays() {
    test::GuiFixture fixture;
    Catalogue start;
    start.Folders[0].Name = "A";
    start.Folders[0].InsertTop(Doc("a1"));
    for (const char* name : {"B", "C"}) {
        start.Folders.emplace_back(name);
    }
    start.Folders[2].InsertTop(Doc("c1"));
    start.Folders[2].InsertTop(Doc("c2"));
    fixture.WriteCatalogue(start);
    fixture.WriteSettings("[MILDAS]\r\nCurrentPage=2\r\n");
    auto window = std::make_unique<TStartUp>();
    window->show();
    QCOMPARE(window->TabbedNotebook1->currentIndex(), 2);

    // Elsewhere: A removed, D added with an entry, C renamed.
    WriteElsewhere(fixture.DataPath(), [](Catalogue& c) {
        c.Folders.erase(c.Folders.begin());
        c.Folders.emplace_back("D");
        c.Folders.back().InsertTop(Doc("d1"));
        c.Folders[1].Name = "C2";
    });
    // Here: an entry of B, which the merge keeps.
    window->FolderModels[1]->InsertTop(Doc("b1"));
    QString text;
    {
        ModalAnswers box({KeepText(text)});
        QVERIFY(window->SaveToFile(false));
        QVERIFY(box.AllAnswered());
    }
    QCOMPARE(Tabs(*window),
             (QStringList{QStringLiteral("B"), QStringLiteral("C2"), QStringLiteral("D")}));
    QCOMPARE(window->FolderCount, 3);
    QCOMPARE(window->TabbedNotebook1->currentIndex(), 1); // C, now C2, stays current
    QCOMPARE(window->CurrentList, window->FolderLists[1]);
    QCOMPARE(Names(window->CurrentModel()),
             (QStringList{QStringLiteral("c2"), QStringLiteral("c1")}));
    QCOMPARE(window->Label1->text(), QStringLiteral("文書数:2"));
    QCOMPARE(Names(window->FolderModels[0]), QStringList{QStringLiteral("b1")});
    QCOMPARE(Names(window->FolderModels[2]), QStringList{QStringLiteral("d1")});
    QVERIFY(window->K4->isEnabled());
    QVERIFY2(text.contains(QStringLiteral("フォルダ「A」が削除されました。")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("フォルダ「D」が追加されました")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("名前が「C2」に変わりました")), qPrintable(text));

    // Every page can be shown and used; the lists draw what they hold.
    for (int i = 0; i < 3; ++i) {
        window->TabbedNotebook1->setCurrentIndex(i);
        QListView* list = window->FolderLists[static_cast<std::size_t>(i)];
        QCOMPARE(TStartUp::ViewModel(list)->Folder(),
                 window->FolderModels[static_cast<std::size_t>(i)]);
        QCOMPARE(TStartUp::ViewModel(list)->rowCount(),
                 window->FolderModels[static_cast<std::size_t>(i)]->rowCount());
        list->repaint();
    }
    // Down to one folder elsewhere: the surplus pages go too, once the
    // event loop runs, and the current folder with them.
    const QPointer<QListView> lastList = window->FolderLists[2];
    WriteElsewhere(fixture.DataPath(), [](Catalogue& c) { c.Folders.resize(1, Folder("")); });
    {
        ModalAnswers box({Press(OkText())});
        window->CheckCatalogueOnDisk();
        QTRY_VERIFY(box.AllAnswered());
    }
    QCOMPARE(Tabs(*window), QStringList{QStringLiteral("B")});
    QVERIFY(!window->K4->isEnabled());
    QCOMPARE(window->TabbedNotebook1->currentIndex(), 0);
    QCOMPARE(window->CurrentList, window->FolderLists[0]);
    QTRY_VERIFY(lastList.isNull());
    window.reset(); // and all goes cleanly
}

void CatalogueMergeTest::sameEntryChangedOnBothSides_conflictCopyNamed() {
    test::GuiFixture fixture;
    Catalogue start;
    start.Folders[0].InsertTop(Doc("doc"));
    fixture.WriteCatalogue(start);
    TStartUp window;
    window.show();

    WriteElsewhere(fixture.DataPath(), [](Catalogue& c) {
        c.Folders[0].Entries[0].Doc.Memo.assign("theirs");
        c.Folders[0].Entries[0].Doc.ShowDate += 1; // the newer form
    });
    TDocInfo mine = *window.FolderModels[0]->Doc(0);
    mine.Memo.assign("mine");
    window.FolderModels[0]->Replace(0, mine);
    QString text;
    {
        ModalAnswers box({KeepText(text)});
        QVERIFY(window.SaveToFile(false));
        QVERIFY(box.AllAnswered());
    }
    QVERIFY2(text.contains(QStringLiteral("競合1件")), qPrintable(text));
    QCOMPARE(window.FolderModels[0]->Doc(0)->Memo.str(), std::string("theirs"));
    // The losing form is in the copy the message names.
    std::string copy;
    for (const auto& e : std::filesystem::directory_iterator(fixture.Path("data/mildas"))) {
        if (e.path().extension() == ".conflict") {
            copy = e.path().string();
        }
    }
    QVERIFY(!copy.empty());
    QVERIFY2(text.contains(QString::fromStdString(copy)), qPrintable(text));
    Catalogue loser;
    QCOMPARE(LoadCatalogueFile(copy, loser), LoadStatus::Complete);
    QCOMPARE(loser.Folders.at(0).Entries.at(0).Doc.Memo.str(), std::string("mine"));
}

void CatalogueMergeTest::twoWindows_eachRegisters_neitherLosesTheOther() {
    test::GuiFixture fixture;
    fixture.WriteCatalogue(Catalogue());
    TStartUp one;
    TStartUp two;
    one.show();
    two.show();

    one.FolderModels[0]->InsertTop(Doc("one"));
    QVERIFY(one.SaveToFile(false)); // first: nothing to merge
    two.FolderModels[0]->InsertTop(Doc("two"));
    {
        ModalAnswers box({Press(OkText())});
        QVERIFY(two.SaveToFile(false));
        QVERIFY(box.AllAnswered());
    }
    QCOMPARE(Names(two.FolderModels[0]).size(), 2);
    // The first window notices the second's save while idle and takes it in.
    {
        ModalAnswers box({Press(OkText())}, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(box.AllAnswered(), 8000);
    }
    QCOMPARE(Names(one.FolderModels[0]).size(), 2);
    one.FolderModels[0]->InsertTop(Doc("one again"));
    QVERIFY(one.SaveToFile(false)); // its base is the file: no merge
    QCOMPARE(
        NamesOnDisk(fixture.DataPath()),
        (QStringList{QStringLiteral("one again"), QStringLiteral("two"), QStringLiteral("one")}));
}

void CatalogueMergeTest::changeOnDisk_whileIdle_reloaded_butNotWhileADialogIsOpen() {
    test::GuiFixture fixture;
    fixture.WriteCatalogue(Catalogue());
    TStartUp window;
    window.show();

    // While the version box is open, a change on disk waits.
    bool waited = false;
    {
        NextModal about([&](QWidget* box) {
            WriteElsewhere(fixture.DataPath(),
                           [](Catalogue& c) { c.Folders[0].InsertTop(Doc("disk")); });
            QTest::qWait(1500);
            waited = window.FolderModels[0]->rowCount() == 0;
            box->close();
        });
        window.KAboutClick();
        QVERIFY(about.Seen());
    }
    QVERIFY(waited);
    // Once it is closed, the change comes in with its message.
    QString text;
    {
        ModalAnswers box({KeepText(text)}, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(box.AllAnswered(), 8000);
    }
    QVERIFY(text.startsWith(MergedLine));
    QCOMPARE(Names(window.FolderModels[0]), QStringList{QStringLiteral("disk")});
    QCOMPARE(window.Label1->text(), QStringLiteral("文書数:1"));
    // The file was not written by the reload; the next save writes it as merged.
    window.FolderModels[0]->InsertTop(Doc("mine"));
    QVERIFY(window.SaveToFile(false));
    QCOMPARE(NamesOnDisk(fixture.DataPath()),
             (QStringList{QStringLiteral("mine"), QStringLiteral("disk")}));
}

void CatalogueMergeTest::lock_takenAtStart_heldElsewhere_shownOnceWithItsHolder() {
    test::GuiFixture fixture;
    fixture.WriteCatalogue(Catalogue());
    const std::string lock = fixture.DataPath() + ".lock";
    {
        TStartUp window;
        const std::string held = test::ReadBytes(lock);
        QVERIFY(held.find("pid=" + std::to_string(::getpid()) + "\n") != std::string::npos);
    }
    QVERIFY(!std::filesystem::exists(lock)); // released with the window

    test::WriteBytes(lock, "user=someone\nhost=elsewhere-pc\npid=4242\n"
                           "started=2026/01/02 3:04:05\nboot=x\nticks=1\n");
    QString text;
    {
        ModalAnswers box({KeepText(text)});
        TStartUp window;
        QVERIFY(box.AllAnswered());
        window.show();
        NextModal none(Press(OkText()), 300);
        QVERIFY(window.SaveToFile(false));
        QTest::qWait(400);
        QVERIFY(!none.Seen()); // said once
    }
    QVERIFY2(text.contains(QStringLiteral("他のミルダスでも開かれています")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("elsewhere-pc")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("someone")), qPrintable(text));
    // Another host's lock is neither removed nor replaced.
    QVERIFY(test::ReadBytes(lock).find("host=elsewhere-pc") != std::string::npos);
}

QTEST_MAIN(CatalogueMergeTest)
#include "tst_catalogue_merge.moc"
