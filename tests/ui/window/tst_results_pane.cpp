// The results pane of the search: one row per hit over a mixed folder (code
// page 932 and UTF-8 text, a PDF, a workbook, a presentation) with the
// fields that matched, the text around a body hit and its page, slide, sheet
// or line; the title's counts; a row selected selects its entry; a row
// opened is opened as 文書を開く opens it; Ctrl+C; Escape; the pane's place
// in the settings.

#include "CommandsFixture.h"
#include "search/extract/fixtures.h"
#include "ui/dialogs/Find.h"
#include "ui/dialogs/ResultsPane.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// Returns the raw bytes of an office file from the test data directory, so a workbook or
// presentation can be copied unchanged into the window's own folder.
std::string OfficeData(const char* name) {
    return ReadBytes(std::string(MILDAS_TEST_DATA) + "/office/" + name);
}

// What the user puts into the find dialog.
struct Query {
    // With the defaults, a bare {text} searches bodies too and stays in the current folder. {text,
    // false} leaves the bodies out.
    QString text;
    bool body = true;
    bool allFolders = false;
};

// Builds the answer to the find dialog. The query is captured by value because the answer runs
// later, inside the dialog's modal loop, when the caller's temporary may be gone. OK is pressed
// last, after the text and both boxes are set.
ModalAnswers::Answer Fill(const Query& q) {
    return Expect<TFindDlg>([q](TFindDlg* dlg) {
        TypeInto(dlg, QStringLiteral("Edit1"), q.text);
        dlg->CheckBox3->setChecked(q.body);
        // The box is looked up by name and set if the dialog has it; otherwise allFolders has no
        // effect.
        if (auto* all = dlg->findChild<QCheckBox*>(QStringLiteral("CheckBox7"))) {
            all->setChecked(q.allFolders);
        }
        PressButton(dlg, QStringLiteral("OK"));
    });
}

// The documents of the first folder: name, file, content, FindBody, memo.
struct Doc {
    // Name and memo are UTF-8 literals that Mixed converts to the catalogue's code page. The
    // content is written to disk byte for byte, so its encoding is part of the test.
    const char* name;
    const char* file;
    std::string content;
    int findBody;
    const char* memo = "";
};

// The order is fixed: position i here is list row i and paths[i] in Mixed, and the tests rely on
// those numbers. For 交通費 the hits are rows 0, 1 and 3 by body, 5 by name and 6 by memo, so pane
// rows 0 to 4 stand for entries 0, 1, 3, 5 and 6. Adding or moving a document changes the expected
// counts and indexes below.
std::vector<Doc> MixedDocs() {
    using extract::test::MakePdfGlyphs;
    using extract::test::SetLine;
    return {
        {"議事録", "cp932.txt", Cp(QStringLiteral("一行目\r\n二行目に交通費の話\r\n")), 1},
        {"utf8", "utf8.txt", "first\nthe 交通費 note\n", 1},
        {"報告", "pages.pdf",
         MakePdfGlyphs({SetLine("第一頁", 72, 72, 12), SetLine("第二頁", 72, 72, 12),
                        SetLine("補足説明の資料", 72, 72, 12)}),
         1},
        {"表", "calc.xlsx", OfficeData("calc.xlsx"), 1},
        {"発表", "impress.pptx", OfficeData("impress.pptx"), 1},
        {"交通費の精算書", "note.txt", "交通費\n", 0},
        {"経費", "memo.txt", "nothing\n", 1, "交通費 月末"},
        {"壊れた資料", "broken.pdf", "%PDF-1.4\nnot really a PDF\n", 1},
    };
}

// A window over the mixed folder and a second folder with one entry.
struct Mixed {
    Window f;
    std::vector<QString> paths;
    // The window is made first because MakeFile needs it to write the documents. The first
    // folder's entries are then replaced in the running window, the model is reloaded to show
    // them, and the catalogue is saved so that the disk agrees with memory before a test compares
    // the two.
    Mixed() : f(Folders()) {
        Catalogue c = f.OnDisk();
        Folder& first = c.Folders[0];
        first.Entries.clear();
        for (const Doc& d : MixedDocs()) {
            paths.push_back(f.MakeFile(QString::fromLatin1(d.file), d.content));
            TDocInfo doc = MakeDoc(Cp(QString::fromUtf8(d.name)), Cp(paths.back()));
            doc.FindBody = static_cast<std::uint8_t>(d.findBody);
            doc.Memo.assign(Cp(QString::fromUtf8(d.memo)));
            first.Entries.emplace_back(doc);
        }
        f.w->CatalogueData.Folders[0].Entries = first.Entries;
        f.w->FolderModels[0]->Reload();
        f.w->SaveToFile(false);
    }
    // The second folder's entry also has 交通費 in its name, so a search that wrongly left the
    // current folder would show up as one hit too many.
    static Catalogue Folders() {
        Catalogue c;
        c.Folders.emplace_back(Cp(QStringLiteral("二番目")));
        c.Folders[1].InsertTop(MakeDoc(Cp(QStringLiteral("交通費 別")), "/nowhere/other.txt"));
        return c;
    }

    // Runs one search from the menu command. The answers must exist before KF2Click, which brings
    // up the modal find dialog; the dialog's own answer goes first, then those in after, such as
    // OK for the message that nothing was found. The returned object lets the caller count the
    // modals seen.
    std::unique_ptr<ModalAnswers> Search(const Query& q,
                                         std::vector<ModalAnswers::Answer> after = {}) {
        after.insert(after.begin(), Fill(q));
        auto answers = std::make_unique<ModalAnswers>(std::move(after));
        f.w->KF2Click();
        return answers;
    }
    TResultsPane& Pane() const { return *f.w->ResultsPane; }
    // The pointer leads into the pane's own rows, not to a copy: the row test subtracts the start
    // of the rows from it to get the table index. Another search replaces the rows, so look the
    // name up again afterwards.
    const ResultRow* RowNamed(const QString& name) const {
        for (const ResultRow& r : Pane().Rows()) {
            if (r.docName == name) {
                return &r;
            }
        }
        return nullptr;
    }
};

} // namespace

class ResultsPaneTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void rows_fieldsSnippetAndPlace_data();
    void rows_fieldsSnippetAndPlace();
    void title_countsEachField_paneShownAfterSearch();
    void selectingRow_selectsEntry_findNextGoesOn();
    void openingRow_pushesUpAsOpenDocumentDoes();
    void copy_escape_andSettings();
    void footer_bodyOffCounted_buttonTurnsThemOn_searchesAgain();
    void footer_namesDocumentsWhoseTextCouldNotBeRead();
    void option_newDocumentsSearchedByBody();
};

// An empty beforeEnd or afterStart means that side is not checked. An empty match means the row
// must have no snippet, as for a hit by name or memo.
void ResultsPaneTest::rows_fieldsSnippetAndPlace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("beforeEnd"); // the end of the text before the match
    QTest::addColumn<QString>("match");
    QTest::addColumn<QString>("afterStart"); // the start of the text after it
    auto row = [](const char* tag, const char* text, const char* name, const char* fields,
                  const char* place, const char* before, const char* match, const char* after) {
        QTest::newRow(tag) << QString::fromUtf8(text) << QString::fromUtf8(name)
                           << QString::fromUtf8(fields) << QString::fromUtf8(place)
                           << QString::fromUtf8(before) << QString::fromUtf8(match)
                           << QString::fromUtf8(after);
    };
    // A CRLF pair shows as a single ⏎, the same as the lone LF in the next row. The match follows
    // one line break, hence 2行目.
    row("cp932 text, its line", "交通費", "議事録", "本文", "2行目", "一行目⏎二行目に", "交通費",
        "の話⏎");
    row("utf-8 text, LF lines", "交通費", "utf8", "本文", "2行目", "first⏎the ", "交通費",
        " note⏎");
    row("workbook, its sheet", "交通費", "表", "本文", "経費", "セルの注釈文⏎経費⏎", "交通費",
        "の精算⏎名古屋営業所⏎");
    // note.txt does contain 交通費, but the entry has FindBody 0, so the name is the one field
    // reported and there is no place.
    row("name only, body not read", "交通費", "交通費の精算書", "名前", "", "", "", "");
    row("memo only", "交通費", "経費", "メモ", "", "", "", "");
    row("pdf, its page", "補足", "報告", "本文", "3ページ", "", "補足", "説明の資料");
    row("presentation, its slide", "補足", "発表", "本文", "スライド 2", "二枚目の図表⏎", "補足",
        "の箱の文字⏎");
}

void ResultsPaneTest::rows_fieldsSnippetAndPlace() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, fields);
    QFETCH(QString, place);
    QFETCH(QString, beforeEnd);
    QFETCH(QString, match);
    QFETCH(QString, afterStart);
    Mixed m;
    // The OK is there for the message that nothing was found; when there are hits it stays unused.
    m.Search({text}, {Press(OkText())});
    const ResultRow* r = m.RowNamed(name);
    if (fields.isEmpty()) {
        QVERIFY(r == nullptr);
        return;
    }
    QVERIFY2(r != nullptr, qPrintable(name));
    QCOMPARE(FieldsText(r->fields), fields);
    QCOMPARE(r->folderName, m.f.w->FolderNameText(0));
    QCOMPARE(r->hasSnippet, !match.isEmpty());
    QCOMPARE(PlaceText(r->place), place);
    // Compared as an ending, because the text before the match may reach further back than the
    // expected piece. The text after the match is likewise compared by its start.
    QVERIFY2(beforeEnd.isEmpty() || r->before.endsWith(beforeEnd), qPrintable(r->before));
    QCOMPARE(r->match, match);
    QVERIFY2(afterStart.isEmpty() || r->after.startsWith(afterStart), qPrintable(r->after));
    // The context is cut to at most 40 UTF-16 units on each side of the match.
    QVERIFY(r->before.size() <= 40 && r->after.size() <= 40);
    // The row as the table shows it.
    const int i = static_cast<int>(r - m.Pane().Rows().data());
    const TResultsModel& model = *m.Pane().Model;
    QCOMPARE(model.index(i, TResultsModel::NameColumn).data().toString(), name);
    QCOMPARE(model.index(i, TResultsModel::FieldsColumn).data().toString(), fields);
    QCOMPARE(model.index(i, TResultsModel::PlaceColumn).data().toString(), place);
    // No PDF viewer that takes a page on this desktop: the item is absent.
    m.Pane().PreparePopup(i);
    QVERIFY(!m.Pane().KResultPage->isVisible());
    if (r->hasSnippet) {
        // The role gives a string list with the match at position 1. With value(1) a list that is
        // too short yields an empty string, so the comparison fails instead of reading out of
        // range.
        QCOMPARE(model.index(i, TResultsModel::SnippetColumn)
                     .data(TResultsModel::SnippetRole)
                     .toStringList()
                     .value(1),
                 match);
    }
}

void ResultsPaneTest::title_countsEachField_paneShownAfterSearch() {
    Mixed m;
    QVERIFY(m.Pane().isHidden());
    QVERIFY(!m.f.w->KResults->isChecked());
    auto answers = m.Search({QStringLiteral("交通費")});
    QCOMPARE(answers->Count(), 1); // no message: there are hits
    QVERIFY(m.Pane().isVisible());
    QTRY_VERIFY(m.f.w->KResults->isChecked());
    // Entries 0, 1 and 3 match by body, 5 by name and 6 by memo: 3 + 1 + 1 = 5. The entry in the
    // second folder is not counted because allFolders is off.
    QCOMPARE(m.Pane().windowTitle(), QStringLiteral("5件 (本文 3, 名前 1, メモ 1)"));
    // The first hit is selected in the list and in the pane.
    QCOMPARE(m.f.w->FindIndex, 0);
    QCOMPARE(m.Pane().CurrentResult(), 0);
    // The lists make room for the pane.
    QTRY_VERIFY(m.f.w->CurrentList->geometry().bottom() < m.f.w->centralWidget()->height());

    // Nothing found: the pane says so too, and the message comes.
    auto none = m.Search({QStringLiteral("見当たらない")}, {Press(OkText())});
    // Two modals this time: the find dialog and the message that nothing was found.
    QCOMPARE(none->Count(), 2);
    QCOMPARE(m.Pane().windowTitle(), QStringLiteral("0件"));
    QCOMPARE(m.Pane().Model->rowCount(), 0);
}

void ResultsPaneTest::selectingRow_selectsEntry_findNextGoesOn() {
    Mixed m;
    TStartUp& w = *m.f.w;
    m.Search({QStringLiteral("交通費")});
    // The pane's fourth row is entry 5 (交通費の精算書).
    QTableView* table = m.Pane().ResultList;
    table->setCurrentIndex(m.Pane().Model->index(3, 0));
    QCOMPARE(w.CurrentRow(), 5);
    QCOMPARE(w.FindIndex, 5);
    QVERIFY(w.KN1->isEnabled());
    // Find next starts from the entry picked in the pane, not from the first hit: FindIndex is 5,
    // so the next hit is entry 6.
    w.KN1Click();
    QCOMPARE(w.CurrentRow(), 6);

    // Rows moved since the search: the entry is found again by its record.
    w.FolderModels[0]->PushUpRow(3, datetime::Now());
    table->setCurrentIndex(m.Pane().Model->index(2, 0)); // 表 (was row 3)
    QCOMPARE(w.CurrentRow(), 0);
    // Selecting the row also corrects the stored row number, which was 3 at the time of the search
    // and is 0 after the push.
    QCOMPARE(m.Pane().Rows()[2].row, 0);
}

void ResultsPaneTest::openingRow_pushesUpAsOpenDocumentDoes() {
    Mixed m;
    TStartUp& w = *m.f.w;
    m.Search({QStringLiteral("交通費")});
    // An earlier record is dropped first, so that the wait below can be satisfied only by this
    // opening.
    Sandbox().ForgetRecord("gio-recorder");
    const double before = datetime::Now();
    // Row 1 is utf8.txt, entry 1: text/plain opens with the recorder.
    QTableView* table = m.Pane().ResultList;
    // visualRect is in viewport coordinates, so the mouse events go to the viewport and not to the
    // table itself.
    const QRect cell = table->visualRect(m.Pane().Model->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    const auto args = Sandbox().WaitForRecord("gio-recorder");
    QVERIFY(args.has_value());
    QCOMPARE(QString::fromStdString(args->at(0)), m.paths[1]);
    // Opening moves the entry to the top of its folder: utf8 goes from row 1 to row 0, and 議事録
    // slips from row 0 to row 1.
    const TDocInfo top = m.f.Doc(0);
    QCOMPARE(top.DocName.str(), std::string("utf8"));
    QCOMPARE(int(top.ShowTimes), 2);
    QVERIFY(top.ShowDate >= before);
    QCOMPARE(DocAt(m.f.OnDisk(), 0).DocName.str(), std::string("utf8")); // saved
    // Enter on a row does the same.
    Sandbox().ForgetRecord("gio-recorder");
    table->setFocus();
    // The pane keeps the order of the search although the list has changed, so its row 0 still
    // means 議事録 and has to be found at its new place.
    table->setCurrentIndex(m.Pane().Model->index(0, 0)); // 議事録, now row 1
    QTest::keyClick(table, Qt::Key_Return);
    QVERIFY(Sandbox().WaitForRecord("gio-recorder").has_value());
    QCOMPARE(m.f.Doc(0).DocName.str(), Cp(QStringLiteral("議事録")));
    QCOMPARE(w.CurrentSlot(), 0);
}

void ResultsPaneTest::copy_escape_andSettings() {
    Mixed m;
    TStartUp& w = *m.f.w;
    m.Search({QStringLiteral("交通費")});
    QTableView* table = m.Pane().ResultList;
    table->setFocus();
    table->setCurrentIndex(m.Pane().Model->index(0, 0));
    // Cleared so that text left from before cannot pass for the copied row.
    QApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Name, path and snippet are joined by tabs. The file is short enough for the snippet to hold
    // all of it, with ⏎ for the line breaks.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("議事録\t") + m.paths[0] +
                                                    QStringLiteral("\t一行目⏎二行目に交通費の話⏎"));

    QTest::keyClick(table, Qt::Key_Escape);
    QVERIFY(m.Pane().isHidden());
    QTRY_VERIFY(!w.KResults->isChecked());
    w.KResultsClick();
    QVERIFY(m.Pane().isVisible());
    // 150 is a request that the layout may not meet exactly, so the height actually reached is
    // what the setting is compared with.
    w.resizeDocks({&m.Pane()}, {150}, Qt::Vertical);
    QTRY_COMPARE(w.ResultsPaneHeight, m.Pane().height());
    const int height = m.Pane().height();
    QVERIFY(w.WriteSettings());
    const std::string ini = ReadBytes(Sandbox().path("config/mildas/MILDAS.INI"));
    // The two keys must come first in [Options], in this order; a key written ahead of them makes
    // this check fail.
    QVERIFY(ini.find("[Options]\r\nResultsPane=1\r\nResultsPaneHeight=" + std::to_string(height)) !=
            std::string::npos);
}

void ResultsPaneTest::footer_bodyOffCounted_buttonTurnsThemOn_searchesAgain() {
    Mixed m;
    TStartUp& w = *m.f.w;
    m.Search({QStringLiteral("交通費")});
    TResultsPane& pane = m.Pane();
    QVERIFY(pane.BodyOffLabel->isVisible());
    // Entry 5 is the one document in the searched folder with FindBody 0.
    QCOMPARE(pane.BodyOffLabel->text(),
             QStringLiteral("本文検索しない文書 1件は本文を調べていません"));
    QVERIFY(pane.BodyOnBtn->isVisible());
    QTRY_VERIFY(pane.BodyOnBtn->height() > 0); // laid out where it can be clicked
    QCOMPARE(FieldsText(m.RowNamed(QStringLiteral("交通費の精算書"))->fields),
             QStringLiteral("名前"));

    // いいえ: nothing changes.
    const std::string before = ReadBytes(m.f.DataPath());
    {
        // The answer is set up before the click, because the box runs its modal loop inside it.
        NextModal box(Press(NoText()));
        QTest::mouseClick(pane.BodyOnBtn, Qt::LeftButton);
        QVERIFY(box.Seen());
        QCOMPARE(box.Text(), QStringLiteral("本文検索しない文書 1件の文書内検索を「する」にして、"
                                            "もう一度検索しますか？"));
    }
    QCOMPARE(int(m.f.Doc(5).FindBody), 0);
    // Byte equality shows that いいえ leaves the data file as it was.
    QCOMPARE(ReadBytes(m.f.DataPath()), before);

    // はい: turned on, saved as an edit is, and searched again.
    QTRY_VERIFY(pane.BodyOnBtn->height() > 0);
    {
        NextModal box(Press(YesText()));
        QTest::mouseClick(pane.BodyOnBtn, Qt::LeftButton);
        QVERIFY(box.Seen());
    }
    QCOMPARE(int(m.f.Doc(5).FindBody), 1);
    QCOMPARE(int(DocAt(m.f.OnDisk(), 5).FindBody), 1);
    const ResultRow* again = m.RowNamed(QStringLiteral("交通費の精算書"));
    QVERIFY(again != nullptr);
    // With its body now read, the entry matches by 交通費 in note.txt as well as by its name.
    QCOMPARE(FieldsText(again->fields), QStringLiteral("名前 / 本文"));
    QCOMPARE(again->match, QStringLiteral("交通費"));
    QVERIFY(!pane.BodyOffLabel->isVisible());
    QVERIFY(!pane.BodyOnBtn->isVisible());
    // The repeated search starts over at the first hit.
    QCOMPARE(w.FindIndex, 0);
}

void ResultsPaneTest::footer_namesDocumentsWhoseTextCouldNotBeRead() {
    Mixed m;
    const QString expected =
        QStringLiteral("本文を読めなかった文書 1件: 壊れた資料 (文字なし・暗号化・破損)");
    m.Search({QStringLiteral("交通費")});
    QVERIFY(m.Pane().UnreadLabel->isVisible());
    // broken.pdf is reported although its entry is no hit for this text: the footer is about what
    // could not be searched, not about the results.
    QCOMPARE(m.Pane().UnreadLabel->text(), expected);
    // Again, from the cache's entry without text.
    m.Search({QStringLiteral("補足")});
    QCOMPARE(m.Pane().UnreadLabel->text(), expected);
    // A search of names alone reads no text.
    m.Search({QStringLiteral("交通費"), false});
    QVERIFY(!m.Pane().UnreadLabel->isVisible());
}

void ResultsPaneTest::option_newDocumentsSearchedByBody() {
    Mixed m;
    TStartUp& w = *m.f.w;
    const QString file = m.f.MakeFile(QStringLiteral("new.txt"));
    // Opens the registration dialog for the file and reports which of its two radio buttons starts
    // out checked. The dialog is rejected, so nothing is registered and the same file can be used
    // for both calls.
    auto registration = [&] {
        bool yes = false, no = false;
        ModalAnswers answers({PickFile(file), Expect<TRegistDocDlg>([&](TRegistDocDlg* d) {
                                  yes = d->FindYes->isChecked();
                                  no = d->FindNo->isChecked();
                                  d->reject();
                              })});
        w.KNewDocClick();
        return std::pair{yes, no};
    };
    QVERIFY(!w.KNewFindBody->isChecked()); // off, as registering always was
    QCOMPARE(registration(), (std::pair{false, true}));
    w.KNewFindBody->trigger();
    QVERIFY(w.KNewFindBody->isChecked());
    // The option sets the dialog's starting choice at the next registration, with no restart
    // between.
    QCOMPARE(registration(), (std::pair{true, false}));
    QVERIFY(w.WriteSettings());
    QVERIFY(ReadBytes(Sandbox().path("config/mildas/MILDAS.INI")).find("NewDocsFindBody=1") !=
            std::string::npos);
}

MILDAS_COMMANDS_TEST_MAIN(ResultsPaneTest)
#include "tst_results_pane.moc"
