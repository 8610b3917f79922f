// Catalogues made elsewhere: stored Windows paths reach this computer's files
// through the path rules, the rules dialog, finding moved files again and the
// folder's missing entries.

#include "CommandsFixture.h"
#include "platform/profile.h"
#include "ui/dialogs/PathMapDlg.h"
#include "ui/dialogs/Relink.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <thread>

using namespace mildas;
using namespace mildas::ui;
using namespace mildas::test;

namespace {

// A stored prefix, a native folder: the settings line of a rule.
QString RuleLine(int n, const QString& stored, const std::string& local) {
    // Gives for example "Map4=d:/|/d/". The number is filled in before the paths are joined on, so
    // a percent sign in a path is not taken for a placeholder.
    return QStringLiteral("Map%1=").arg(n) + stored + QLatin1Char('|') +
           QString::fromStdString(local);
}

// Creates the folders above the file where they are lacking and hands the path back, so a call can
// stand where the path is needed.
std::string MakeFileAt(const std::string& path, std::string_view content = "text\n") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, content);
    return path;
}

// The text of a settings file's section, header included, up to the next one.
std::string SectionOf(const std::string& file, const std::string& name) {
    // Returns an empty string when the section is absent, so a caller comparing two results should
    // first make sure that one of them has content.
    const std::size_t start = file.find("[" + name + "]");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t next = file.find("\r\n[", start);
    // Adding 2 keeps the section's last line end and leaves out the next bracket. In
    // "[A]\r\nx=1\r\n[B]" the match is at 8, so 10 characters are returned. The last section runs
    // to the end of the file.
    return file.substr(start, next == std::string::npos ? std::string::npos : next + 2 - start);
}

// The index must be below topLevelItemCount(), since topLevelItem gives null beyond it.
QStringList Row(const QTreeWidget* list, int i) {
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c) {
        texts.append(list->topLevelItem(i)->text(c));
    }
    return texts;
}

} // namespace

class LinksTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void windowsPaths_mappedByRules_openedAndCheckedHere_recordsKeepTheirBytes();
    void pathMapDialog_addChangeRemoveMove_countsAndSettings();
    void pathMapDialog_escapeCancels_refusedRuleExplained();
    void relink_movedFile_repointedAndSaved();
    void relink_movedFolderOfThree_offersTheSameMoveForTheOthers();
    void relinkSearch_longSearch_showsProgress_stopsAtCancel();
    void linkCheck_listsMissing_removesOneThenAll();
    void linkCheck_relinkAll_asksForEachThenCountsTheNotFound();
};

// Five entries, four of them with a file behind them, go through the missing marks, opening,
// saving and editing. Each stage checks the local path that is used and the stored path that must
// stay as it was.
void LinksTest::windowsPaths_mappedByRules_openedAndCheckedHere_recordsKeepTheirBytes() {
    TempDir tree;
    // The closing slash belongs to the native side of a rule, so the rest of a stored path can
    // follow it directly.
    const std::string taro = tree.file("taro") + "/";
    const std::string share = tree.file("share") + "/";
    const std::string d = tree.file("d") + "/";
    // 表 and ソ end in the byte 0x5C, which is no separator.
    MakeFileAt(taro + "文書/見積 書.txt");
    MakeFileAt(share + "議事録.txt");
    MakeFileAt(d + "表/ソ.txt");
    const std::string local = MakeFileAt(tree.file("here.txt"));
    const Catalogue c = CatalogueOf({
        {QStringLiteral("見積"), QStringLiteral("C:\\Users\\太郎\\文書\\見積 書.txt")},
        {QStringLiteral("議事録"), QStringLiteral("\\\\server\\共有\\議事録.txt")},
        {QStringLiteral("表"), QStringLiteral("D:\\表\\ソ.txt")},
        {QStringLiteral("ここ"), QString::fromStdString(local)},
        {QStringLiteral("規則なし"), QStringLiteral("E:\\どこか\\無い.txt")},
    });
    // Rule 1 also fits the first entry but leads to a folder without the file, so the wrong choice
    // would show as a missing entry. Rules 3 and 4 differ from the stored paths in case, in the
    // kind of slash or in the closing separator, and must match all the same.
    Window f(c,
             {QStringLiteral("[PathMap]"), RuleLine(1, QStringLiteral("c:\\users\\"), "/nowhere/"),
              RuleLine(2, QStringLiteral("C:\\Users\\太郎\\"), taro),
              RuleLine(3, QStringLiteral("\\\\SERVER\\共有"), share),
              RuleLine(4, QStringLiteral("d:/"), d)});
    QCOMPARE(f.w->PathMaps.Map.Rules().size(), std::size_t(4));

    // The longest prefix wins over "c:\users\"; only the entry no rule maps is missing.
    FolderModel& model = f.Model();
    // Polled, because the marks may arrive after the window is up. Row 4 is the E: path that has
    // no rule.
    QTRY_VERIFY(model.Missing(4));
    for (int row = 0; row < 4; ++row) {
        QVERIFY2(!model.Missing(row), qPrintable(QString::number(row)));
    }
    // The separator after 表 becomes a slash while the 0x5C inside 表 and ソ stays. A replacement
    // byte by byte would cut both characters apart.
    QCOMPARE(model.LocalPath(2), std::optional<std::string>(d + "表/ソ.txt"));

    // Clears any earlier record, so the path read below comes from this opening.
    Sandbox().ForgetRecord("gio-recorder");
    f.Select(0);
    f.w->KOpenDocClick();
    const auto args = Sandbox().WaitForRecord("gio-recorder");
    QVERIFY(args.has_value());
    // The program is handed the native path made by rule 2, not the Windows path in the record.
    QCOMPARE(args->at(0), taro + "文書/見積 書.txt");

    // Opened and pushed up, saved: every stored path keeps its bytes.
    const Catalogue saved = f.OnDisk();
    QStringList paths;
    for (const Entry& e : saved.Folders[0].Entries) {
        paths.append(FromCp932(e.Doc.PathName.view()));
    }
    // The opened entry was in row 0 already, so moving it to the top leaves the order as it was.
    QCOMPARE(paths, (QStringList{QStringLiteral("C:\\Users\\太郎\\文書\\見積 書.txt"),
                                 QStringLiteral("\\\\server\\共有\\議事録.txt"),
                                 QStringLiteral("D:\\表\\ソ.txt"), QString::fromStdString(local),
                                 QStringLiteral("E:\\どこか\\無い.txt")}));
    // The list above compares decoded text; this compares the CP932 bytes themselves, for the path
    // where they matter most.
    QCOMPARE(DocAt(saved, 2).PathName.str(), Cp(QStringLiteral("D:\\表\\ソ.txt")));

    // Editing finds the file through its rule: no message, the update date
    // read from the file, the path kept.
    const int row = 2;
    // Makes sure that the row still holds the entry whose file is about to be changed.
    QCOMPARE(FromCp932(f.Doc(row).DocName.view()), QStringLiteral("表"));
    // The content is written first, since writing would replace a modification time set before it.
    WriteBytes(d + "表/ソ.txt", "changed\n");
    Window::SetTime(QString::fromStdString(d + "表/ソ.txt"), 1700000000);
    f.Select(row);
    {
        // A message box would be answered, and counted, by the later answers.
        ModalAnswers edit({Press(QStringLiteral("OK")), Press(QStringLiteral("OK")),
                           Press(QStringLiteral("ｷｬﾝｾﾙ"))},
                          2000);
        f.w->KEditDocClick();
        // One modal window means the edit dialog alone. A message about a file not found would
        // have used a second answer.
        QCOMPARE(edit.Count(), 1);
    }
    const TDocInfo edited = DocAt(f.OnDisk(), static_cast<std::size_t>(row));
    QCOMPARE(edited.PathName.str(), Cp(QStringLiteral("D:\\表\\ソ.txt")));
    // If the file's time cannot be read, the fallback of -1 stands in for it, and a real date does
    // not equal that.
    QCOMPARE(double(edited.UpdateDate), datetime::FileLastWrite(d + "表/ソ.txt").value_or(-1.0));

    // The missing entry: the file commands say so, relinking is offered.
    f.Select(4);
    // The same command sits in the main menu and in the popup menu, and both must be enabled for a
    // missing entry.
    QVERIFY(f.w->KRelink->isEnabled());
    QVERIFY(f.w->KL2->isEnabled());
    NextModal box(Press(QStringLiteral("OK")));
    f.w->KOpenDocClick();
    QVERIFY(box.Seen());
    // No rule maps E:, so the message shows the path as stored.
    QCOMPARE(box.Text(),
             QStringLiteral("E:\\どこか\\無い.txt") + QStringLiteral("が存在しません。"));
    f.Select(1);
    // Row 1 has its file, so there is nothing to relink.
    QVERIFY(!f.w->KRelink->isEnabled());
}

// The dialog is worked from inside its own modal run: one rule is added, changed, moved and kept,
// the first one is removed. The results are then read from memory, from the settings file and,
// after closing, from the file again.
void LinksTest::pathMapDialog_addChangeRemoveMove_countsAndSettings() {
    TempDir tree;
    const std::string taro = tree.file("taro") + "/";
    // Only a.txt is created, so of the two entries under this prefix one is found and the other is
    // not.
    MakeFileAt(taro + "a.txt");
    const Catalogue c = CatalogueOf({
        {QStringLiteral("a"), QStringLiteral("C:\\Users\\太郎\\a.txt")},
        {QStringLiteral("b"), QStringLiteral("C:\\Users\\太郎\\b.txt")},
        {QStringLiteral("s"), QStringLiteral("\\\\server\\共有\\s.txt")},
    });
    // The Unknown line comes before the [PathMap] header and so lands in the [MILDAS] section.
    Window f(c, {QStringLiteral("Unknown=kept"), QStringLiteral("[PathMap]"),
                 RuleLine(1, QStringLiteral("\\\\server\\共有\\"), "/mnt/kyouyu/")});
    const std::string settingsPath = (Sandbox().root() / "config/mildas/MILDAS.INI").string();
    const std::string mildasBefore = SectionOf(ReadBytes(settingsPath), "MILDAS");
    // Guards the later comparison, which two empty strings would pass as well.
    QVERIFY(mildasBefore.find("Unknown=kept") != std::string::npos);

    // This runs while trigger() below is still waiting for the dialog. A failed check in here
    // leaves the handler alone, not the test function.
    NextModal dialog([&](QWidget* w) {
        auto* dlg = qobject_cast<TPathMapDlg*>(w);
        QVERIFY(dlg != nullptr);
        QTreeWidget* list = dlg->RuleList;
        QCOMPARE(list->topLevelItemCount(), 1);
        // The columns are the stored prefix, the folder, the number of entries that match and the
        // number of those whose file exists.
        QCOMPARE(Row(list, 0),
                 (QStringList{QStringLiteral("\\\\server\\共有\\"), QStringLiteral("/mnt/kyouyu/"),
                              QStringLiteral("1"), QStringLiteral("0")}));
        // Added: two entries match, one of them exists. The folder is chosen
        // in the folder dialog.
        QVERIFY(TypeInto(dlg, QStringLiteral("StoredEdit"), QStringLiteral("c:\\users\\太郎")));
        // An empty folder makes the counts differ: both entries match the prefix but neither file
        // is there, which gives 2 and 0.
        std::filesystem::create_directories(tree.file("x"));
        {
            // The folder dialog opens during the click, inside the rules dialog, so its helper
            // must exist before the click and is gone after the block.
            NextModal folder(PickFile(QString::fromStdString(tree.file("x"))));
            QTest::mouseClick(dlg->BrowseBtn, Qt::LeftButton);
            QVERIFY(folder.Seen());
        }
        // The chosen folder comes back with a slash added at its end.
        QCOMPARE(dlg->LocalEdit->text(), QString::fromStdString(tree.file("x/")));
        QTest::mouseClick(dlg->AddBtn, Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(Row(list, 1).mid(2), (QStringList{QStringLiteral("2"), QStringLiteral("0")}));
        // Changed to the right folder.
        QVERIFY(TypeInto(dlg, QStringLiteral("LocalEdit"), QString::fromStdString(taro)));
        // Change acts on the rule just added, which is still the current one. With the right
        // folder a.txt is found, and the last count goes from 0 to 1.
        QTest::mouseClick(dlg->ChangeBtn, Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(Row(list, 1).mid(1), (QStringList{QString::fromStdString(taro),
                                                   QStringLiteral("2"), QStringLiteral("1")}));
        // Up, then down again, then up; the first rule goes.
        QVERIFY(!dlg->DownBtn->isEnabled());
        // The moved rule stays current, so Up and Down can follow one another without a new
        // selection.
        QTest::mouseClick(dlg->UpBtn, Qt::LeftButton);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("c:\\users\\太郎"));
        QVERIFY(!dlg->UpBtn->isEnabled());
        QTest::mouseClick(dlg->DownBtn, Qt::LeftButton);
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("c:\\users\\太郎"));
        QTest::mouseClick(dlg->UpBtn, Qt::LeftButton);
        // The current row is now the moved rule in row 0. The server's rule in row 1 has to be
        // picked before Remove, or the wrong one would go.
        list->setCurrentItem(list->topLevelItem(1));
        QTest::mouseClick(dlg->RemoveBtn, Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("c:\\users\\太郎"));
        // Enter is OK.
        list->setFocus();
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    f.w->KPathMap->trigger();
    QVERIFY(dialog.Seen());

    // The prefix is kept as typed, in lower case and without a closing backslash.
    const std::vector<PathRule> expected{{Cp(QStringLiteral("c:\\users\\太郎")), taro}};
    QCOMPARE(f.w->PathMaps.Map.Rules(), expected);
    // Written at once; [MILDAS] exactly as it was.
    const std::string written = ReadBytes(settingsPath);
    QCOMPARE(SectionOf(written, "MILDAS"), mildasBefore);
    // The rule was second in the list and is written as Map1: the numbers follow the present
    // order, and the removed rule's line is gone.
    QCOMPARE(SectionOf(written, "PathMap"),
             "[PathMap]\r\nMap1=" + Cp(QStringLiteral("c:\\users\\太郎")) + "|" + taro + "\r\n");
    // The new rule is in use without a restart: b.txt is looked for under the native folder and is
    // not there, while a.txt is.
    QTRY_VERIFY(f.Model().Missing(1));
    QVERIFY(!f.Model().Missing(0));

    // Closing writes the same rules again beside the window's keys.
    NextModal quit(Press(YesText()));
    f.w->close();
    QVERIFY(quit.Seen());
    const Profile profile = Profile::Load(settingsPath);
    QCOMPARE(ReadPathMap(profile).Map.Rules(), expected);
    QCOMPARE(profile.Find("MILDAS", "Unknown"), std::optional<std::string>("kept"));
    // The rules must not spill over into the window's own section.
    QVERIFY(!profile.Find("MILDAS", "Map1"));
}

// Each case types one bad rule, reads the message, finds the list unchanged and leaves with
// Escape. The window is shared by all the cases, so a rule that slipped in would show at once.
void LinksTest::pathMapDialog_escapeCancels_refusedRuleExplained() {
    Window f(Catalogue(),
             {QStringLiteral("[PathMap]"), RuleLine(1, QStringLiteral("D:\\"), "/d/")});
    const std::vector<PathRule> before = f.w->PathMaps.Map.Rules();
    struct Case {
        QString stored;
        QString local;
        QString message;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("/x/"), QStringLiteral("元のパスが指定されていません。")},
        {QStringLiteral("C:\\a|b"), QStringLiteral("/x/"),
         QStringLiteral("元のパスに「|」は使えません。")},
        {QStringLiteral("C:\\"), QString(), QStringLiteral("フォルダが指定されていません。")},
        {QStringLiteral("C:\\"), QStringLiteral("relative/"),
         QStringLiteral("フォルダは「/」で始まるパスで指定してください。")},
        {QStringLiteral("d:/"), QStringLiteral("/y/"),
         QStringLiteral("d:/は既に登録されています。")},
    };
    for (const Case& c : cases) {
        QString seen;
        // The message box opens inside the dialog's answer: a helper of its own.
        NextModal dialog([&](QWidget* w) {
            auto* dlg = qobject_cast<TPathMapDlg*>(w);
            QVERIFY(dlg != nullptr);
            // Both fields are set in every case, so nothing the dialog filled in beforehand takes
            // part.
            dlg->StoredEdit->setText(c.stored);
            dlg->LocalEdit->setText(c.local);
            // Made before the click and kept until after it, since the message box opens and
            // closes within mouseClick.
            NextModal box([&](QWidget* b) {
                seen = qobject_cast<QMessageBox*>(b)->text();
                PressButton(b, QStringLiteral("OK"));
            });
            QTest::mouseClick(dlg->AddBtn, Qt::LeftButton);
            QVERIFY(box.Seen());
            QCOMPARE(dlg->RuleList->topLevelItemCount(), 1);
            // The dialog is still open after the refusal and must be closed, or trigger() below
            // would not return.
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        f.w->KPathMap->trigger();
        QVERIFY(dialog.Seen());
        QCOMPARE(seen, c.message);
        QCOMPARE(f.w->PathMaps.Map.Rules(), before);
    }
}

void LinksTest::relink_movedFile_repointedAndSaved() {
    TempDir tree;
    // The content is 6 bytes long, which is the size expected beside the path in the candidate
    // list.
    const std::string moved = MakeFileAt(tree.file("new place/報告.txt"), "moved\n");
    const Catalogue c = CatalogueOf({
        {QStringLiteral("報告"), QString::fromStdString(tree.file("old/報告.txt"))},
        {QStringLiteral("他"), QString::fromStdString(tree.file("old/他.txt"))},
    });
    Window f(c);
    QTRY_VERIFY(f.Model().Missing(0));
    f.Select(0);
    QTRY_VERIFY(f.w->KRelink->isEnabled());

    QStringList candidates;
    NextModal pick([&](QWidget* w) {
        auto* dlg = qobject_cast<TRelinkDlg*>(w);
        QVERIFY(dlg != nullptr);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("リンク先を探す"));
        // The first two columns, path and size, are compared; what follows them is left out.
        for (int i = 0; i < dlg->Candidates->topLevelItemCount(); ++i) {
            candidates.append(Row(dlg->Candidates, i).first(2).join(u'|'));
        }
        // Return accepts the candidate that is current when the dialog opens.
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    f.w->KRelink->trigger();
    QVERIFY(pick.Seen());
    QCOMPARE(candidates, QStringList{QString::fromStdString(moved) + QStringLiteral("|6")});

    // No other entry moved along: no question, the entry is saved re-pointed.
    const TDocInfo doc = DocAt(f.OnDisk(), 0);
    // This window has no path rules, so the new path is stored as the native path itself.
    QCOMPARE(FromCp932(doc.PathName.view()), QString::fromStdString(moved));
    QCOMPARE(FromCp932(doc.DocName.view()), QStringLiteral("報告"));
    // The entry takes on a date along with the path, now that there is a file to read it from.
    QVERIFY(double(doc.UpdateDate) > 0);
    QCOMPARE(FromCp932(DocAt(f.OnDisk(), 1).PathName.view()),
             QString::fromStdString(tree.file("old/他.txt")));
    QTRY_VERIFY(!f.Model().Missing(0));
    // With the file found again the command has nothing left to do for this entry.
    QVERIFY(!f.w->KRelink->isEnabled());
}

void LinksTest::relink_movedFolderOfThree_offersTheSameMoveForTheOthers() {
    TempDir tree;
    const std::string taro = tree.file("taro") + "/";
    // B.TXT differs in case from the stored b.txt, so the other files must be matched without
    // regard to case. There is no d.txt, which leaves one entry that cannot move along.
    for (const char* name : {"a.txt", "B.TXT", "c.txt"}) {
        MakeFileAt(taro + "新しい/" + name);
    }
    const Catalogue c = CatalogueOf({
        {QStringLiteral("a"), QStringLiteral("C:\\Users\\太郎\\古い\\a.txt")},
        {QStringLiteral("b"), QStringLiteral("C:\\Users\\太郎\\古い\\b.txt")},
        {QStringLiteral("c"), QStringLiteral("C:\\Users\\太郎\\古い\\c.txt")},
        {QStringLiteral("d"), QStringLiteral("C:\\Users\\太郎\\古い\\d.txt")},
    });
    Window f(c,
             {QStringLiteral("[PathMap]"), RuleLine(1, QStringLiteral("C:\\Users\\太郎\\"), taro)});
    QTRY_VERIFY(f.Model().Missing(0));
    f.Select(0);
    // The first answer accepts the candidate for a.txt, the second agrees to move the others.
    ModalAnswers answers({Press(QStringLiteral("OK")), Press(YesText())});
    f.w->KL2->trigger(); // the popup menu's item
    QVERIFY(answers.AllAnswered());
    QCOMPARE(answers.Title(1), QStringLiteral("確認"));
    // The two are b and c: a was re-pointed already, and d has no file in the new folder.
    QCOMPARE(answers.Text(1), QStringLiteral("同じフォルダにあった他の文書2件も移動先にあります。"
                                             "これらのリンク先も変更しますか？"));

    // The new paths are stored through the rule, as Windows names them.
    QStringList paths;
    const Catalogue saved = f.OnDisk();
    for (const Entry& e : saved.Folders[0].Entries) {
        paths.append(FromCp932(e.Doc.PathName.view()));
    }
    // The rule is applied in reverse, putting the Windows prefix back in front and turning slashes
    // into backslashes. B.TXT takes the spelling found on disk, and d keeps its old path.
    QCOMPARE(paths, (QStringList{QStringLiteral("C:\\Users\\太郎\\新しい\\a.txt"),
                                 QStringLiteral("C:\\Users\\太郎\\新しい\\B.TXT"),
                                 QStringLiteral("C:\\Users\\太郎\\新しい\\c.txt"),
                                 QStringLiteral("C:\\Users\\太郎\\古い\\d.txt")}));
}

void LinksTest::relinkSearch_longSearch_showsProgress_stopsAtCancel() {
    TempDir tree;
    // Enough folders that even on a loaded machine the search is still going
    // when the progress window comes up; 中止 ends it long before the last.
    constexpr int folders = 250;
    for (int i = 0; i < folders; ++i) {
        std::filesystem::create_directories(tree.path() / ("d" + std::to_string(i)));
    }
    Window f;
    RelinkSearchOptions options;
    options.Home = tree.path().string();
    // At 40 ms a folder the full search would take about 10 seconds, well within this limit, so
    // running out of time cannot be what ends it.
    options.TimeLimit = std::chrono::seconds(60);
    // Each folder takes a while, so the progress window comes up.
    options.OnProgress = [](std::size_t, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    QString title;
    // The helper must be ready before the search starts, because SearchMovedFile returns only when
    // the search is over.
    NextModal progress([&](QWidget* w) {
        title = w->windowTitle();
        QVERIFY(PressButton(w, QStringLiteral("中止")));
    });
    const RelinkSearchResult result =
        SearchMovedFile(f.w.get(), tree.file("gone/x.txt"), PathMap(), options);
    QVERIFY(progress.Seen());
    QCOMPARE(title, QStringLiteral("リンク先を探す"));
    QVERIFY(result.End == SearchEnd::Cancelled);
    // A full search would read 251 folders, the tree itself and the 250 in it, so any smaller
    // number shows that it stopped early.
    QVERIFY2(result.FoldersRead < folders + 1, qPrintable(QString::number(result.FoldersRead)));
}

void LinksTest::linkCheck_listsMissing_removesOneThenAll() {
    TempDir tree;
    const std::string here = MakeFileAt(tree.file("here.txt"));
    // The entry with a file stands between the missing ones, so the list has to leave it out. The
    // C: path has no rule and counts as missing too.
    const Catalogue c = CatalogueOf({
        {QStringLiteral("gone1"), QString::fromStdString(tree.file("gone1.txt"))},
        {QStringLiteral("here"), QString::fromStdString(here)},
        {QStringLiteral("gone2"), QStringLiteral("C:\\gone2.txt")},
        {QStringLiteral("gone3"), QString::fromStdString(tree.file("gone3.txt"))},
    });
    Window f(c);
    QStringList firstList;
    int secondCount = -1;
    // The answers are used in order and numbered from 0: the list, the question for one entry, the
    // list again, the question for the rest. Text(1) and Text(3) below are the two questions.
    ModalAnswers answers({[&](QWidget* w) {
                              auto* dlg = qobject_cast<TLinkCheckDlg*>(w);
                              QVERIFY(dlg != nullptr);
                              for (int i = 0; i < dlg->Entries->topLevelItemCount(); ++i) {
                                  firstList.append(Row(dlg->Entries, i).join(u'|'));
                              }
                              // Item 1 of the list is gone2, which is row 2 of the folder. The
                              // removal has to go by the entry, not by its place in the list.
                              dlg->Entries->setCurrentItem(dlg->Entries->topLevelItem(1));
                              QTest::mouseClick(dlg->RemoveBtn, Qt::LeftButton);
                          },
                          Press(YesText()),
                          [&](QWidget* w) {
                              auto* dlg = qobject_cast<TLinkCheckDlg*>(w);
                              QVERIFY(dlg != nullptr);
                              secondCount = dlg->Entries->topLevelItemCount();
                              QTest::mouseClick(dlg->RemoveAllBtn, Qt::LeftButton);
                          },
                          Press(YesText())});
    f.w->KLinkCheck->trigger();
    QVERIFY(answers.AllAnswered());
    QCOMPARE(
        firstList,
        (QStringList{QStringLiteral("gone1|") + QString::fromStdString(tree.file("gone1.txt")),
                     QStringLiteral("gone2|C:\\gone2.txt"),
                     QStringLiteral("gone3|") + QString::fromStdString(tree.file("gone3.txt"))}));
    QCOMPARE(answers.Text(1), QStringLiteral("gone2の文書情報を削除してよろしいですか？"));
    // Three were missing and one has been removed, so the list that comes back holds gone1 and
    // gone3.
    QCOMPARE(secondCount, 2);
    QCOMPARE(answers.Text(3),
             QStringLiteral("ファイルが存在しない2件の文書情報を削除してよろしいですか？"));
    QCOMPARE(Names(f.CurrentFolder()), QStringList{QStringLiteral("here")});

    // Nothing missing any more: said so, no list.
    NextModal none(Press(QStringLiteral("OK")));
    f.w->KLinkCheck->trigger();
    QVERIFY(none.Seen());
    QCOMPARE(none.Text(), QStringLiteral("ファイルが存在しない文書はありません。"));
}

// The files of a and b moved to different folders, so neither move brings the other along and no
// such question comes between. The expected order is the list, a candidate dialog for a, one for
// b, the message for z, and the list again.
void LinksTest::linkCheck_relinkAll_asksForEachThenCountsTheNotFound() {
    TempDir tree;
    const std::string a = MakeFileAt(tree.file("new1/a.txt"));
    const std::string b = MakeFileAt(tree.file("new2/b.txt"));
    const Catalogue c = CatalogueOf({
        {QStringLiteral("a"), QString::fromStdString(tree.file("old1/a.txt"))},
        {QStringLiteral("b"), QString::fromStdString(tree.file("old2/b.txt"))},
        {QStringLiteral("z"), QString::fromStdString(tree.file("old3/nowhere-mildas.txt"))},
    });
    Window f(c);
    int lastCount = -1;
    ModalAnswers answers({[](QWidget* w) {
                              auto* dlg = qobject_cast<TLinkCheckDlg*>(w);
                              QVERIFY(dlg != nullptr);
                              QTest::mouseClick(dlg->RelinkAllBtn, Qt::LeftButton);
                          },
                          Press(QStringLiteral("OK")), Press(QStringLiteral("OK")),
                          Press(QStringLiteral("OK")),
                          [&](QWidget* w) {
                              auto* dlg = qobject_cast<TLinkCheckDlg*>(w);
                              QVERIFY(dlg != nullptr);
                              lastCount = dlg->Entries->topLevelItemCount();
                              // Escape leaves the list that returns after the message, so that
                              // trigger() can end.
                              QTest::keyClick(dlg, Qt::Key_Escape);
                          }});
    f.w->KLinkCheck->trigger();
    QVERIFY(answers.AllAnswered());
    QCOMPARE(answers.Title(1), QStringLiteral("リンク先を探す"));
    QCOMPARE(answers.Title(2), QStringLiteral("リンク先を探す"));
    QCOMPARE(answers.Text(3), QStringLiteral("1件の文書のファイルが見つかりませんでした。"));
    // Only z is left, the entry whose file was not made anywhere in the tree.
    QCOMPARE(lastCount, 1);
    const Catalogue saved = f.OnDisk();
    // Read back from the disk: accepting a candidate has saved the new path, and leaving the last
    // list with Escape did not undo it.
    QCOMPARE(DocAt(saved, 0).PathName.str(), a);
    QCOMPARE(DocAt(saved, 1).PathName.str(), b);
}

MILDAS_COMMANDS_TEST_MAIN(LinksTest)
#include "tst_links.moc"
