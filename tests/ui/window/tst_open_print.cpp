// Opening and printing the selected document: the association, the default
// editor offer, the push-up and when the catalogue file is written.

#include "CommandsFixture.h"
#include "platform/CupsServer.h"

#include <QAction>
#include <QToolButton>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Five text documents a.txt .. e.txt named A .. E, top first.
struct FiveDocs {
    Window f;
    QStringList paths;
    explicit FiveDocs(const QStringList& settings = {}) : f(Catalogue(), settings) {
        Catalogue c;
        for (const char* n : {"a", "b", "c", "d", "e"}) {
            paths.append(f.MakeFile(QString::fromLatin1(n) + QStringLiteral(".txt")));
        }
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            c.Folders[0].InsertTop(MakeDoc(std::string(1, char('A' + i)), Cp(paths[i])));
        }
        f.w->CatalogueData.Folders[0].Entries = c.Folders[0].Entries;
        f.Model().Reload();
        f.w->SaveToFile(false);
    }
};

} // namespace

class OpenPrintTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void open_topEntry_countsUpStaysSelected_saves();
    void open_fourthByDoubleClick_movesToTopDeselects_saves();
    void open_missingFile_namesPath_changesNothing();
    void open_withoutAssociation_offersDefaultEditor_data();
    void open_withoutAssociation_offersDefaultEditor();
    void print_withoutPrinter_fails_changesNothing();
    void print_success_pushesUpInMemoryOnly();
};

void OpenPrintTest::open_topEntry_countsUpStaysSelected_saves() {
    FiveDocs d;
    Window& f = d.f;
    Sandbox().ForgetRecord("gio-recorder");
    f.Select(0);
    const double before = datetime::Now();
    f.w->KOpenDocClick();
    const auto args = Sandbox().WaitForRecord("gio-recorder");
    QVERIFY(args.has_value());
    QCOMPARE(QString::fromStdString(args->at(0)), d.paths[0]);

    const TDocInfo top = f.Doc(0);
    QCOMPARE(top.DocName.str(), std::string("A"));
    QCOMPARE(int(top.ShowTimes), 2);
    const double shown = top.ShowDate;
    QVERIFY(shown >= before);
    QCOMPARE(f.w->CurrentRow(), 0);
    QVERIFY(f.DocCommandsEnabled());
    const TDocInfo saved = DocAt(f.OnDisk(), 0);
    QCOMPARE(int(saved.ShowTimes), 2);
}

void OpenPrintTest::open_fourthByDoubleClick_movesToTopDeselects_saves() {
    FiveDocs d;
    Window& f = d.f;
    Sandbox().ForgetRecord("gio-recorder");
    QListView* list = f.w->CurrentList;
    const QRect row = list->visualRect(f.w->ViewIndex(list, 3));
    QVERIFY(row.isValid());
    // A double click arrives as press, release, press, double click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QVERIFY(f.DocCommandsEnabled());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QVERIFY(Sandbox().WaitForRecord("gio-recorder").has_value());
    const QStringList expected{QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("B"),
                               QStringLiteral("C"), QStringLiteral("E")};
    QCOMPARE(Names(f.CurrentFolder()), expected);
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(f.DocCommandsDisabled());
    QVERIFY(!f.w->SpeedButton2->isEnabled());
    QCOMPARE(Names(f.OnDisk().Folders[0]), expected);
}

void OpenPrintTest::open_missingFile_namesPath_changesNothing() {
    FiveDocs d;
    Window& f = d.f;
    std::filesystem::remove(d.paths[2].toStdString());
    const std::string disk = ReadBytes(f.DataPath());
    f.Select(2);
    NextModal box(Press(OkText()));
    f.w->KO1Click();
    QVERIFY(box.Seen());
    QCOMPARE(box.Title(), ErrorCaption());
    QCOMPARE(box.Text(), d.paths[2] + QStringLiteral("が存在しません。"));
    QCOMPARE(int(f.Doc(2).ShowTimes), 1);
    QCOMPARE(Names(f.CurrentFolder()).at(2), QStringLiteral("C"));
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

void OpenPrintTest::open_withoutAssociation_offersDefaultEditor_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("opened");
    QTest::newRow("はい, editor starts") << QStringLiteral("path-recorder") << true << true;
    QTest::newRow("いいえ") << QStringLiteral("path-recorder") << false << false;
    QTest::newRow("はい, no such editor") << QStringLiteral("no-such-editor") << true << false;
}

void OpenPrintTest::open_withoutAssociation_offersDefaultEditor() {
    QFETCH(QString, editor);
    QFETCH(bool, yes);
    QFETCH(bool, opened);
    Window f(Catalogue(), {QStringLiteral("DefaultEditor=") + editor});
    // No application takes this type; the path has blanks and no quotes.
    const QString path =
        f.MakeFile(QStringLiteral("my data/raw file.bin"), std::string("\x00\x01\xfe\xff", 4));
    const QString other = f.MakeFile(QStringLiteral("other.txt"));
    f.w->CatalogueData.Folders[0].InsertTop(MakeDoc(Cp(QStringLiteral("生データ")), Cp(path)));
    f.w->CatalogueData.Folders[0].InsertTop(MakeDoc("other", Cp(other)));
    f.Model().Reload();
    f.Select(1);
    Sandbox().ForgetRecord("path-recorder");
    f.w->SaveToFile(false);
    const std::string disk = ReadBytes(f.DataPath());
    const double before = datetime::Now();

    ModalAnswers boxes({Press(yes ? YesText() : NoText()), Press(OkText())}, 3000);
    f.w->OpenDocument();
    QCOMPARE(boxes.Title(0), ConfirmCaption());
    QCOMPARE(boxes.Text(0),
             QStringLiteral("生データを開けません。デフォルトエディタで開きますか？"));
    if (opened) {
        const auto args = Sandbox().WaitForRecord("path-recorder");
        QVERIFY(args.has_value());
        QCOMPARE(args->size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(args->at(0)), path);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(Names(f.CurrentFolder()),
                 (QStringList{QStringLiteral("生データ"), QStringLiteral("other")}));
        const double shown = f.Doc(0).ShowDate;
        QVERIFY(shown >= before);
        QCOMPARE(int(f.Doc(0).ShowTimes), 2);
        QCOMPARE(Names(f.OnDisk().Folders[0]).value(0), QStringLiteral("生データ"));
    } else {
        if (yes) {
            QCOMPARE(boxes.Count(), 2);
            QCOMPARE(boxes.Title(1), ErrorCaption());
            QCOMPARE(boxes.Text(1), QStringLiteral("生データを開けません。"));
        } else {
            QCOMPARE(boxes.Count(), 1);
        }
        QCOMPARE(Names(f.CurrentFolder()),
                 (QStringList{QStringLiteral("other"), QStringLiteral("生データ")}));
        QCOMPARE(int(f.Doc(1).ShowTimes), 1);
        QCOMPARE(ReadBytes(f.DataPath()), disk);
        QCOMPARE(f.w->CurrentRow(), 1);
    }
}

void OpenPrintTest::print_withoutPrinter_fails_changesNothing() {
    FiveDocs d;
    Window& f = d.f;
    const std::string disk = ReadBytes(f.DataPath());
    f.Select(3);
    NextModal box(Press(OkText()));
    f.w->KPrintClick();
    QVERIFY(box.Seen());
    QCOMPARE(box.Title(), ErrorCaption());
    QCOMPARE(box.Text(), QStringLiteral("Dを印刷できません。"));
    QCOMPARE(Names(f.CurrentFolder()).at(3), QStringLiteral("D"));
    QCOMPARE(int(f.Doc(3).ShowTimes), 1);
    QCOMPARE(f.w->CurrentRow(), 3);
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

void OpenPrintTest::print_success_pushesUpInMemoryOnly() {
    const CupsServer server(true);
    QVERIFY2(server.running(), "cupsd did not start");
    FiveDocs d;
    Window& f = d.f;
    WriteBytes(d.paths[3].toStdString(), "MILDAS print\n");
    const std::string disk = ReadBytes(f.DataPath());
    f.Select(3);
    const double before = datetime::Now();
    f.w->KPrintClick();
    QCOMPARE(server.WaitForOutput("MILDAS print\n"), std::string("MILDAS print\n"));
    QCOMPARE(Names(f.CurrentFolder()).first(), QStringLiteral("D"));
    QCOMPARE(int(f.Doc(0).ShowTimes), 2);
    const double shown = f.Doc(0).ShowDate;
    QVERIFY(shown >= before);
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(f.DocCommandsDisabled());
    QCOMPARE(ReadBytes(f.DataPath()), disk);
}

MILDAS_COMMANDS_TEST_MAIN(OpenPrintTest)
#include "tst_open_print.moc"
