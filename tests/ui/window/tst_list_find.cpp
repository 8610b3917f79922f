// Finding things in a folder's list: the filter box over 500 entries, the
// sorting by a header section, the row tooltips, the hint of an empty list
// and the notice of entries that no path rule maps. The folder's stored order
// and its hit flags never change through any of them.

#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/PathMapDlg.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/window/DocListView.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <filesystem>
#include <memory>

using namespace mildas;
using namespace mildas::ui;
using mildas::test::Cp;
using mildas::test::ModalAnswers;
using mildas::test::NextModal;

namespace {

// A main window over a catalogue whose first folder holds docs (top first);
// a second folder holds one entry.
struct Window {
    test::GuiFixture fixture;
    std::unique_ptr<TStartUp> w;
    explicit Window(const std::vector<TDocInfo>& docs, const std::string& settings = {}) {
        Catalogue catalogue;
        for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
            catalogue.Folders[0].InsertTop(*it);
        }
        catalogue.Folders.emplace_back("F2");
        catalogue.Folders.back().InsertTop(test::MakeDoc("other", "/nonexistent/other"));
        fixture.WriteCatalogue(catalogue);
        fixture.WriteSettings("[MILDAS]\r\nCurrentPage=0\r\nViewMode=0\r\n" + settings);
        w = std::make_unique<TStartUp>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    QListView* List() const { return w->FolderLists[0]; }
    FolderFilterModel* View() const { return TStartUp::ViewModel(List()); }
    // The stored rows the list shows, top first.
    QList<int> Shown() const {
        QList<int> rows;
        for (int r = 0; r < View()->rowCount(); ++r) {
            rows.append(w->StoredRow(View()->index(r, 0)));
        }
        return rows;
    }
    QStringList ShownNames() const {
        QStringList names;
        for (const int row : Shown()) {
            names.append(FromCp932(w->FolderModels[0]->Doc(row)->DocName.view()));
        }
        return names;
    }
    // The folder's records as stored: name and hit flag of each, top first.
    std::vector<std::pair<std::string, int>> Stored() const {
        std::vector<std::pair<std::string, int>> rows;
        for (const Entry& e : w->CatalogueData.Folders[0].Entries) {
            rows.emplace_back(e.Doc.DocName.str(), e.Doc.Found);
        }
        return rows;
    }
    void ClickSection(int section) const {
        QHeaderView* header = w->FolderHeaders[0];
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, header->height() / 2));
    }
};

// 500 entries "文書 n" (n from 0 at the top), every tenth with the memo
// "見積" and every seventh in a folder named "Case"; every third is a hit
// of an earlier search.
std::vector<TDocInfo> FiveHundred() {
    std::vector<TDocInfo> docs;
    for (int n = 0; n < MaxDocsPerFolder; ++n) {
        TDocInfo doc = test::MakeDoc(Cp(QStringLiteral("文書 %1").arg(n)),
                                     n % 7 == 0 ? "/nonexistent/Case/d" + std::to_string(n)
                                                : "/nonexistent/d" + std::to_string(n));
        if (n % 10 == 0) {
            doc.Memo.assign(Cp(QStringLiteral("見積")));
        }
        doc.Found = n % 3 == 0 ? 1 : 0;
        docs.push_back(doc);
    }
    return docs;
}

// The text of a row's tooltip as the user reads it.
QString PlainToolTip(const QModelIndex& index) {
    QTextDocument doc;
    doc.setHtml(index.data(Qt::ToolTipRole).toString());
    return doc.toPlainText();
}

} // namespace

class ListFindTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void filter_typedText_narrowsToNameMemoOrPath_storedRowsReachCommands();
    void filter_hiddenSearchHit_clearedToShowIt_tabChangeClears();
    void sort_headerClicks_ascendingDescendingStored_withArrow_widthsKept();
    void tooltip_nameMemoPath_andLocalPathWithState();
    void emptyHint_emptyFolderAndFilterWithoutRows();
    void pathNotice_manyUnmappedWindowsPaths_opensRulesWithProposals();
};

void ListFindTest::filter_typedText_narrowsToNameMemoOrPath_storedRowsReachCommands() {
    Window f(FiveHundred());
    const auto stored = f.Stored();
    QAbstractItemModelTester tester(f.View(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(f.View()->rowCount(), 500);

    // Typed as a person does, each keystroke narrowing at once.
    f.w->KFilterClick();
    QTest::keyClicks(f.w->FilterEdit, QStringLiteral("case"));
    QCOMPARE(f.View()->rowCount(), 72); // 0, 7, ..., 497: letter case ignored
    QCOMPARE(f.Shown().first(), 0);
    QCOMPARE(f.Shown().at(1), 7);

    f.w->FilterEdit->setText(QStringLiteral("見積"));
    QCOMPARE(f.View()->rowCount(), 50); // the memo
    f.w->FilterEdit->setText(QStringLiteral("文書 49"));
    QCOMPARE(f.ShownNames(), (QStringList{QStringLiteral("文書 49"), QStringLiteral("文書 490"),
                                          QStringLiteral("文書 491"), QStringLiteral("文書 492"),
                                          QStringLiteral("文書 493"), QStringLiteral("文書 494"),
                                          QStringLiteral("文書 495"), QStringLiteral("文書 496"),
                                          QStringLiteral("文書 497"), QStringLiteral("文書 498"),
                                          QStringLiteral("文書 499")}));

    // The commands reach the stored row of the shown one; the count is the
    // folder's.
    f.List()->setCurrentIndex(f.View()->index(2, 0));
    QCOMPARE(f.w->CurrentRow(), 491);
    QVERIFY(f.w->KOpenDoc->isEnabled());
    QCOMPARE(f.w->Label1->text(), QStringLiteral("文書数:500"));

    // A text that leaves the selected row out takes the selection with it.
    f.w->FilterEdit->setText(QStringLiteral("文書 495"));
    QCOMPARE(f.View()->rowCount(), 1);
    QCOMPARE(f.w->CurrentRow(), -1);
    QVERIFY(!f.w->KOpenDoc->isEnabled());

    // Escape in the box clears it and gives the list the focus.
    f.w->FilterEdit->setFocus();
    QTest::keyClick(f.w->FilterEdit, Qt::Key_Escape);
    QVERIFY(f.w->FilterEdit->text().isEmpty());
    QCOMPARE(f.View()->rowCount(), 500);
    QCOMPARE(f.w->focusWidget(), f.List());
    QCOMPARE(f.Stored(), stored);
}

void ListFindTest::filter_hiddenSearchHit_clearedToShowIt_tabChangeClears() {
    Window f(FiveHundred());
    f.w->FilterEdit->setText(QStringLiteral("文書 1"));
    // Rows 0 and 3 are hits of an earlier search; find next steps in stored
    // order and shows a hit the filter hides.
    f.w->SetFindNextEnabled(true);
    f.w->FindIndex = 0;
    f.w->KN1Click();
    QCOMPARE(f.w->FindIndex, 3);
    QVERIFY(f.w->FilterEdit->text().isEmpty());
    QCOMPARE(f.w->CurrentRow(), 3);

    f.w->FilterEdit->setText(QStringLiteral("文書 2"));
    QCOMPARE(f.View()->rowCount(), 111);
    f.w->TabbedNotebook1->setCurrentIndex(1);
    QVERIFY(f.w->FilterEdit->text().isEmpty());
    QCOMPARE(f.View()->rowCount(), 500);
    // Typed now, the text narrows the second folder.
    f.w->FilterEdit->setText(QStringLiteral("nothing"));
    QCOMPARE(TStartUp::ViewModel(f.w->FolderLists[1])->rowCount(), 0);
    QCOMPARE(f.View()->rowCount(), 500);
}

void ListFindTest::sort_headerClicks_ascendingDescendingStored_withArrow_widthsKept() {
    // Names out of order, with dates that say otherwise, and two equal names.
    auto doc = [](const char* name, int day, const char* path) {
        TDocInfo d = test::MakeDoc(name, path);
        d.ShowDate = datetime::Encode({2024, 4, day, 9, 0, 0, 0});
        d.UpdateDate = datetime::Encode({2024, 3, 30 - day, 9, 0, 0, 0});
        return d;
    };
    Window f(
        {doc("b10", 3, "/x/c"), doc("a", 1, "/x/a"), doc("b2", 9, "/x/d"), doc("a", 5, "/x/b")});
    QAbstractItemModelTester tester(f.View(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto stored = f.Stored();
    const std::array<int, 4> widths = f.w->HeaderWidths(f.w->FolderHeaders[0]);
    QHeaderView* header = f.w->FolderHeaders[0];
    QVERIFY(!header->isSortIndicatorShown() || header->sortIndicatorSection() == -1);

    f.ClickSection(0);
    // Numbers by value; equal names keep their stored order.
    QCOMPARE(f.Shown(), (QList<int>{1, 3, 2, 0}));
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    f.ClickSection(0);
    QCOMPARE(f.Shown(), (QList<int>{0, 2, 1, 3}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    f.ClickSection(0);
    QCOMPARE(f.Shown(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(header->sortIndicatorSection(), -1);

    f.ClickSection(1); // the reference date
    QCOMPARE(f.Shown(), (QList<int>{1, 0, 3, 2}));
    f.ClickSection(2); // another section starts ascending: the update date
    QCOMPARE(f.Shown(), (QList<int>{2, 3, 0, 1}));
    QCOMPARE(header->sortIndicatorSection(), 2);

    // Drawn in the sorted order: the list's top row is stored row 2.
    QCOMPARE(f.List()
                 ->indexAt(QPoint(5, 2))
                 .data(FolderModel::DocInfoRole)
                 .value<TDocInfo>()
                 .DocName.str(),
             std::string("b2"));
    // Opening pushes the stored row up; the view stays sorted.
    f.List()->setCurrentIndex(f.View()->index(3, 0));
    QCOMPARE(f.w->CurrentRow(), 1);
    f.w->FolderModels[0]->PushUpRow(1, datetime::Encode({2024, 5, 1, 0, 0, 0, 0}));
    QCOMPARE(f.w->CurrentRow(), 0);

    QCOMPARE(f.w->HeaderWidths(f.w->FolderHeaders[0]), widths);
    // The other folder's list keeps its own order.
    QCOMPARE(TStartUp::ViewModel(f.w->FolderLists[1])->Sorted(), SortColumn::None);
    f.ClickSection(2);
    f.ClickSection(2);
    QCOMPARE(f.View()->Sorted(), SortColumn::None);
    QCOMPARE(f.w->CatalogueData.Folders[0].Entries[0].Doc.DocName.str(), std::string("a"));
    QCOMPARE(f.Stored().size(), stored.size());
}

void ListFindTest::tooltip_nameMemoPath_andLocalPathWithState() {
    test::TempDir docs;
    std::filesystem::create_directories(docs.path() / "taro");
    test::WriteBytes(docs.file("taro/report.txt"), "x");
    TDocInfo mapped =
        test::MakeDoc(Cp(QStringLiteral("報告書 <最終>")), R"(C:\Users\taro\report.txt)");
    mapped.Memo.assign(Cp(QStringLiteral("部長に提出")));
    const TDocInfo gone = test::MakeDoc("gone", R"(C:\Users\taro\gone.txt)");
    const TDocInfo unmapped = test::MakeDoc("far", R"(D:\far.txt)");
    const TDocInfo local = test::MakeDoc("here", docs.file("taro/report.txt"));
    Window f({mapped, gone, unmapped, local},
             "[PathMap]\r\nMap1=C:\\Users\\taro\\|" + docs.file("taro") + "/\r\n");
    QTRY_VERIFY(f.w->FolderModels[0]->Missing(1));
    QTRY_VERIFY(f.w->FolderModels[0]->FileState(0) == ExistenceCache::State::Present);

    const QString first = PlainToolTip(f.View()->index(0, 0));
    QCOMPARE(first, QStringLiteral("文書名：報告書 <最終>\nメモ：部長に提出\n"
                                   "パス：C:\\Users\\taro\\report.txt\n"
                                   "このパソコンでの場所：") +
                        QString::fromStdString(docs.file("taro/report.txt")) +
                        QStringLiteral("\n状態：ファイルがあります"));
    QVERIFY(PlainToolTip(f.View()->index(1, 0))
                .endsWith(QStringLiteral("状態：ファイルが見つかりません")));
    QVERIFY(
        PlainToolTip(f.View()->index(2, 0))
            .endsWith(QStringLiteral("このパソコンでの場所：不明（パスの置き換えがありません）\n"
                                     "状態：ファイルが見つかりません")));
    // A path of this computer whose file is there: nothing more to say.
    QCOMPARE(PlainToolTip(f.View()->index(3, 0)),
             QStringLiteral("文書名：here\nパス：") +
                 QString::fromStdString(docs.file("taro/report.txt")));

    // Hovering over a row shows it.
    const QRect row = f.List()->visualRect(f.View()->index(0, 0));
    QHelpEvent hover(QEvent::ToolTip, row.center(),
                     f.List()->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(f.List()->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QStringLiteral("部長に提出")));
    QToolTip::hideText();
}

void ListFindTest::emptyHint_emptyFolderAndFilterWithoutRows() {
    Window f({test::MakeDoc("only", "/nonexistent/only")});
    auto* list = qobject_cast<TDocListView*>(f.List());
    QVERIFY(list != nullptr);
    QVERIFY(!list->ShowsEmptyHint());

    // Ink in the middle of the list only while the hint is drawn.
    auto inkInMiddle = [&] {
        list->viewport()->repaint();
        const QImage image = list->viewport()->grab().toImage();
        const QColor base = list->palette().color(QPalette::Base);
        const QRect middle(0, image.height() / 2 - 10, image.width(), 20);
        for (int y = middle.top(); y <= middle.bottom(); ++y) {
            for (int x = middle.left(); x <= middle.right(); ++x) {
                if (image.pixelColor(x, y) != base) {
                    return true;
                }
            }
        }
        return false;
    };
    QVERIFY(!inkInMiddle());

    f.w->FilterEdit->setText(QStringLiteral("xyz"));
    QVERIFY(list->ShowsEmptyHint());
    QCOMPARE(list->EmptyHint(), QStringLiteral("「xyz」を含む文書はありません"));
    QVERIFY(inkInMiddle());

    f.w->FilterEdit->clear();
    f.List()->setCurrentIndex(f.View()->index(0, 0));
    NextModal yes(test::Press(YesText()));
    f.w->K2Click();
    QVERIFY(yes.Seen());
    QVERIFY(list->ShowsEmptyHint());
    QCOMPARE(list->EmptyHint(),
             QStringLiteral("ここにファイルをドロップするか、［文書の登録］(Ctrl+N) で登録します"));
    QVERIFY(inkInMiddle());
}

void ListFindTest::pathNotice_manyUnmappedWindowsPaths_opensRulesWithProposals() {
    test::TempDir here;
    Window f({test::MakeDoc("a", Cp(QStringLiteral(R"(C:\Users\太郎\文書\a.doc)"))),
              test::MakeDoc("b", Cp(QStringLiteral(R"(C:\Users\太郎\b.doc)")))});
    auto* list = qobject_cast<TDocListView*>(f.List());
    // Two are no more than a few.
    QVERIFY(!list->NoticeShown());

    TDocInfo third = test::MakeDoc("c", Cp(QStringLiteral(R"(C:\Users\太郎\写真\c.jpg)")));
    f.w->FolderModels[0]->InsertTop(third);
    f.w->UpdateCommands();
    QVERIFY(list->NoticeShown());
    QVERIFY(list->NoticeLabel()->text().startsWith(QStringLiteral("3件の文書")));
    // The rows start below the bar, the list keeps its place.
    QVERIFY(f.List()->visualRect(f.View()->index(0, 0)).top() >= 0);
    QVERIFY(f.List()->viewport()->geometry().top() >=
            list->findChild<QWidget*>(QStringLiteral("NoticeBar"))->height());

    // The bar's button opens the rules with the folder proposed; a rule for
    // it makes the bar go.
    QStringList proposals;
    QString stored;
    ModalAnswers answers({[&](QWidget* d) {
        auto* dlg = qobject_cast<TPathMapDlg*>(d);
        QVERIFY(dlg != nullptr);
        for (int i = 0; i < dlg->ProposalList->count(); ++i) {
            proposals << dlg->ProposalList->item(i)->text();
        }
        stored = dlg->StoredEdit->text();
        dlg->LocalEdit->setText(QString::fromStdString(here.path().string()) + QLatin1Char('/'));
        dlg->AddBtnClick();
        dlg->accept();
    }});
    list->findChild<QToolButton*>(QStringLiteral("NoticeButton"))->click();
    QVERIFY(answers.AllAnswered());
    QCOMPARE(proposals, QStringList{QStringLiteral(R"(C:\Users\太郎\)")});
    QCOMPARE(stored, QStringLiteral(R"(C:\Users\太郎\)"));
    QCOMPARE(f.w->PathMaps.Map.Rules().size(), std::size_t{1});
    QVERIFY(!list->NoticeShown());

    // Closed by its close box, the bar stays away for the run.
    f.w->ApplyPathMap({});
    f.w->UpdateCommands();
    QVERIFY(list->NoticeShown());
    list->findChild<QToolButton*>(QStringLiteral("NoticeClose"))->click();
    QVERIFY(!list->NoticeShown());
    f.w->UpdateCommands();
    QVERIFY(!list->NoticeShown());
}

QTEST_MAIN(ListFindTest)
#include "tst_list_find.moc"
