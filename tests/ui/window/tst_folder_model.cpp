// The list model over a core folder, checked by QAbstractItemModelTester
// while its rows change.

#include "support/GuiFixture.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace mildas;
using namespace mildas::ui;

// Checks the list model directly over a core folder, without a window. The model changes the
// folder it was given, so a row inserted, moved, removed or cleared through it shows in both. One
// test follows the row operations while Qt's model tester listens to their signals, the other
// reads the display line and the whole record through their roles.
class FolderModelTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void rowsFollowTheFolder_underTheModelTester();
    void roles_giveDisplayLineAndRecord();
};

void FolderModelTest::rowsFollowTheFolder_underTheModelTester() {
    Folder folder("f");
    folder.InsertTop(test::MakeDoc("c", "/c"));
    FolderModel model(&folder);
    // Reports a broken model rule as a failure of this test. It is attached before the first
    // change so that it sees every one below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.InsertTop(test::MakeDoc("b", "/b"));
    model.InsertTop(test::MakeDoc("a", "/a"));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(folder.Count(), 3);

    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // Row 2 moves to the top and its count goes from 1 to 2: a, b, c becomes c, a, b. The result
    // is -1 after a move and also for a row that does not exist, and 0 for the entry already on
    // top.
    QCOMPARE(model.PushUpRow(2, 45000.0), -1);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(model.Doc(0)->DocName.str(), std::string("c"));
    QCOMPARE(model.Doc(0)->ShowTimes, std::int16_t{2});
    QCOMPARE(model.PushUpRow(0, 45001.0), 0); // the top entry stays
    QCOMPARE(moved.count(), 1);
    QCOMPARE(model.PushUpRow(-1, 45001.0), -1);

    // Takes out a, so c, b remains.
    model.Remove(1);
    QCOMPARE(model.Doc(1)->DocName.str(), std::string("b"));
    model.Remove(7); // outside the rows: nothing
    QCOMPARE(model.rowCount(), 2);
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(folder.Entries.empty());
    QVERIFY(model.Doc(0) == nullptr);
}

void FolderModelTest::roles_giveDisplayLineAndRecord() {
    Folder folder("f");
    // Records hold CP932 bytes, while the display role gives Unicode text.
    const std::string name = ToCp932(QStringLiteral("見積書"));
    folder.InsertTop(test::MakeDoc(name, "/tmp/mitsumori.doc", 2));
    FolderModel model(&folder);

    const QString line = model.data(model.index(0), Qt::DisplayRole).toString();
    QVERIFY(line.startsWith(QStringLiteral("見積書")));
    QVERIFY(line.contains(QStringLiteral("20/01/02 03:04")));
    QVERIFY(line.endsWith(QStringLiteral("/tmp/mitsumori.doc")));

    const QVariant record = model.data(model.index(0), FolderModel::DocInfoRole);
    QVERIFY(record.canConvert<TDocInfo>());
    QCOMPARE(record.value<TDocInfo>().Marker, std::int16_t{2});
    QCOMPARE(record.value<TDocInfo>().DocName.str(), name);

    // An edited record keeps the line it was inserted with.
    TDocInfo changed = *model.Doc(0);
    changed.DocName.assign("other");
    QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);
    // The view is told of the change once, though the line it draws stays the same; only the
    // record role gives the new name.
    model.Replace(0, changed);
    QCOMPARE(changedRows.count(), 1);
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), line);
    QCOMPARE(model.data(model.index(0), FolderModel::DocInfoRole).value<TDocInfo>().DocName.str(),
             std::string("other"));
}

QTEST_MAIN(FolderModelTest)
#include "tst_folder_model.moc"
