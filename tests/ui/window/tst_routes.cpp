// Every command route of the main window by name: each menu item, popup item
// and toolbar button is found by its objectName in a prepared window, its
// enabled state checked, triggered, and the effect that identifies its
// command checked (the dialogs and message boxes it brings up, in order, or
// the view mode, the help window, or the filter box taking the focus). A wrong connection shows as
// another dialog, another message or nothing at all.

#include "support/GuiFixture.h"
#include "support/ModalHelper.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/support/MessageBoxes.h"
#include "ui/window/DocListDelegate.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mildas;
using namespace mildas::ui;

namespace {

// What a route did: one line per modal widget it brought up, then the view
// mode or the help window when these are what it changed.
QString Describe(QWidget* modal) {
    if (const auto* box = qobject_cast<QMessageBox*>(modal)) {
        return QStringLiteral("box:") + box->text();
    }
    QString line = QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char('|') +
                   modal->windowTitle();
    // The marker and tool dialogs show which item opened them in Edit1.
    if (const auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("Edit1"))) {
        line += QLatin1Char('|') + edit->text();
    }
    return line;
}

// Records each modal widget and dismisses it: いいえ or OK in a message
// box, rejected otherwise.
mildas::test::ModalAnswers::Answer RecordAndDismiss(QStringList& seen) {
    return [&seen](QWidget* modal) {
        seen << Describe(modal);
        if (qobject_cast<QMessageBox*>(modal) != nullptr) {
            if (!mildas::test::PressButton(modal, NoText())) {
                mildas::test::PressButton(modal, QStringLiteral("OK"));
            }
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    };
}

// Two folders, "Box1" with one entry whose file does not exist, and five
// tools whose programs do not exist, so that each tool names itself when it
// fails to start. The entry is selected and known to be missing.
struct Window {
    test::GuiFixture fixture;
    std::unique_ptr<TStartUp> w;
    Window() {
        Catalogue catalogue;
        catalogue.Folders[0] = Folder("Box1");
        catalogue.Folders[0].InsertTop(test::MakeDoc("Report", "/nonexistent/report.txt"));
        catalogue.Folders.emplace_back("Box2");
        fixture.WriteCatalogue(catalogue);
        std::string settings = "[MILDAS]\r\nCurrentPage=0\r\nViewMode=1\r\n";
        for (int n = 1; n <= 5; ++n) {
            settings +=
                "Tool" + std::to_string(n) + "=/nonexistent/tool" + std::to_string(n) + "\r\n";
        }
        fixture.WriteSettings(settings);
        w = std::make_unique<TStartUp>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->FolderLists[0]->setCurrentIndex(w->ViewIndex(w->FolderLists[0], 0));
        w->UpdateCommands();
        // The entry's file is checked off the GUI thread; the link commands
        // are enabled once it is known to be missing.
        QTRY_VERIFY(w->FolderModels[0]->Missing(0));
    }
};

// FindNextOn: a search was made; IconView, ListView: the other view is on;
// Deleted: the entry was deleted (undo can bring it back); OtherMarker: the
// entry has another marker than the item's; BackgroundShown: the background
// work's status line is shown.
enum class Prepare {
    Nothing,
    FindNextOn,
    IconView,
    ListView,
    Deleted,
    OtherMarker,
    BackgroundShown,
    Searched
};

const QString Registration = QStringLiteral("QFileDialog|文書の登録");
const QString DocDialog = QStringLiteral("mildas::ui::TRegistDocDlg|文書情報の修正");
const QString FindDialog = QStringLiteral("mildas::ui::TFindDlg|検索|");
const QString FontDialog = QStringLiteral("mildas::ui::TFontDialog|フォント");
const QString Missing = QStringLiteral("box:/nonexistent/report.txtが存在しません。");
const QString MissingOnEdit =
    QStringLiteral("box:/nonexistent/report.txtは存在しません。文書情報を削除しますか？");
const QString DeleteDoc = QStringLiteral("box:Reportの文書情報を削除してよろしいですか？");
const QString NotFoundNext = QStringLiteral("box:検索文字列は見つかりませんでした。");
const QString NoMovedFile = QStringLiteral("box:report.txtは見つかりませんでした。");
const QString HelpShown = QStringLiteral("help window");
const QString FilterFocused = QStringLiteral("filter box focused");
const QString PathRules = QStringLiteral("mildas::ui::TPathMapDlg|パスの置き換え");
const QString ListMode = QStringLiteral("list view");
const QString IconMode = QStringLiteral("icon view");
const QString Restored = QStringLiteral("entry back");
const QString Copied = QStringLiteral("clipboard:/nonexistent/report.txt");
const QString FindBodyOn = QStringLiteral("find body on");
const QString OcrOff = QStringLiteral("OCR off");
const QString BackgroundHidden = QStringLiteral("background line hidden");
const QString PaneShown = QStringLiteral("results pane shown");
const QString PaneHidden = QStringLiteral("results pane hidden");
const QString NewFindBodyOn = QStringLiteral("new documents searched by body");

QString Tool(int n) {
    return QStringLiteral("box:Tool%1を起動できません。").arg(n);
}
QString Marker(int n) {
    return QStringLiteral("mildas::ui::TMarkerDlg|マーカー設定|マーカー%1").arg(n);
}
QString MarkerSet(int n) {
    return QStringLiteral("marker %1").arg(n);
}

} // namespace

Q_DECLARE_METATYPE(Prepare)

class RoutesTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void route_triggersItsCommand_data();
    void route_triggersItsCommand();
};

void RoutesTest::route_triggersItsCommand_data() {
    QTest::addColumn<bool>("enabledAtStart");
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<QStringList>("effect");
    auto row = [](const char* name, const QStringList& effect, bool enabled = true,
                  Prepare prepare = Prepare::Nothing) {
        QTest::newRow(name) << enabled << prepare << effect;
    };
    // File menu.
    row("KNewDoc", {Registration});
    row("KOpenDoc", {Missing});
    row("KOpenWith", {Missing});
    row("KEditDoc", {MissingOnEdit, DocDialog});
    row("K2", {DeleteDoc});
    row("KUndo", {Restored}, false, Prepare::Deleted);
    row("K11", {Tool(1)});
    row("K21", {Tool(2)});
    row("K31", {Tool(3)});
    row("K41", {Tool(4)});
    row("K51", {Tool(5)});
    row("KA2", {QStringLiteral("mildas::ui::TMakeFolderDlg|フォルダの追加")});
    row("FEditFolder", {QStringLiteral("mildas::ui::TMakeFolderDlg|フォルダ名の変更")});
    row("K4", {QStringLiteral("box:Box1を削除してよろしいですか？")});
    row("K1", {QStringLiteral("box:Box1の全文書情報を削除してよろしいですか？")});
    row("KRelink", {NoMovedFile});
    row("KLinkCheck", {QStringLiteral("mildas::ui::TLinkCheckDlg|リンク切れの確認")});
    row("KShowInFolder", {Missing});
    row("KCopyPath", {Copied});
    row("KPrint", {QStringLiteral("box:Reportを印刷できません。")});
    row("KQuit", {QStringLiteral("box:ミルダスを終了してよろしいですか？")});
    // Search menu.
    row("KF2", {FindDialog});
    row("KN1", {NotFoundNext}, false, Prepare::FindNextOn);
    row("KFilter", {FilterFocused});
    row("KResults", {PaneShown});
    // Option menu.
    row("KFont", {FontDialog});
    row("KL1", {ListMode}, true, Prepare::IconView);
    row("KI1", {IconMode}, true, Prepare::ListView);
    row("K12", {Marker(1)});
    row("K22", {Marker(2)});
    row("K32", {Marker(3)});
    row("K42", {Marker(4)});
    row("K52", {Marker(5)});
    row("KPathMap", {PathRules});
    row("KNewFindBody", {NewFindBodyOn});
    row("KR1", {QStringLiteral("mildas::ui::TRegistTool|ツール登録|Tool1")});
    row("KOcr", {OcrOff});
    // Help menu.
    row("KIndex", {HelpShown});
    row("KAbout", {QStringLiteral("mildas::ui::TAboutBox|ミルダスのﾊﾞｰｼﾞｮﾝ情報")});
    // Popup menu of the lists.
    row("K3", {Registration});
    row("KO1", {Missing});
    row("KOpenWith1", {Missing});
    row("KE2", {MissingOnEdit, DocDialog});
    row("KD1", {DeleteDoc});
    row("KU1", {Restored}, false, Prepare::Deleted);
    row("K13", {Tool(1)});
    row("K23", {Tool(2)});
    row("K33", {Tool(3)});
    row("K43", {Tool(4)});
    row("K53", {Tool(5)});
    row("KL2", {NoMovedFile});
    row("KShowInFolder1", {Missing});
    row("KCopyPath1", {Copied});
    for (const char* name :
         {"KMarker0", "KMarker1", "KMarker2", "KMarker3", "KMarker4", "KMarker5"}) {
        row(name, {MarkerSet(name[7] - '0')}, true, Prepare::OtherMarker);
    }
    row("KFindBody1", {FindBodyOn});
    row("KF1", {FindDialog});
    // Popup menu and keys of the results pane, after a search that found the entry.
    row("KResultOpen", {Missing}, true, Prepare::Searched);
    row("KResultCopy", {QStringLiteral("clipboard:Report\t/nonexistent/report.txt")}, true,
        Prepare::Searched);
    row("KResultHide", {PaneHidden}, true, Prepare::Searched);
    // Offered only for a PDF hit's page (tst_open_page); on this row it does nothing.
    row("KResultPage", {}, true, Prepare::Searched);
    row("KA1", {NotFoundNext}, false, Prepare::FindNextOn);
    // The notice bar over a list with entries no path rule maps.
    row("KPathProposal", {PathRules});
    // Toolbar.
    row("SpeedButton1", {Registration});
    row("SpeedButton3", {MissingOnEdit, DocDialog});
    row("SpeedButton2", {Missing});
    row("SpeedButton4", {DeleteDoc});
    row("SpeedButton7", {FindDialog});
    row("FindNextBtn", {NotFoundNext}, false, Prepare::FindNextOn);
    row("SpeedButton9", {FontDialog});
    row("SpeedButton6", {ListMode}, true, Prepare::IconView);
    row("SpeedButton5", {IconMode}, true, Prepare::ListView);
    row("SpeedButton10", {HelpShown});
    // The status bar's line of the background work.
    row("BackgroundStop", {BackgroundHidden}, true, Prepare::BackgroundShown);
}

void RoutesTest::route_triggersItsCommand() {
    QFETCH(bool, enabledAtStart);
    QFETCH(Prepare, prepare);
    QFETCH(QStringList, effect);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    Window f;
    TStartUp& w = *f.w;
    QAction* action = w.findChild<QAction*>(name);
    QToolButton* button = w.findChild<QToolButton*>(name);
    QVERIFY2((action != nullptr) != (button != nullptr), "one action or button of that name");
    auto enabled = [&] { return action != nullptr ? action->isEnabled() : button->isEnabled(); };
    QCOMPARE(enabled(), enabledAtStart);

    switch (prepare) {
    case Prepare::FindNextOn:
        // A search was made; its hits are used up, so find next reports it.
        w.SetFindNextEnabled(true);
        w.FindIndex = 0;
        break;
    case Prepare::IconView:
        w.KI1Click();
        break;
    case Prepare::ListView:
        w.KL1Click();
        break;
    case Prepare::Deleted: {
        mildas::test::NextModal yes(mildas::test::Press(YesText()));
        w.K1Click();
        QVERIFY(yes.Seen());
        QCOMPARE(w.FolderModels[0]->rowCount(), 0);
        break;
    }
    case Prepare::OtherMarker: {
        TDocInfo doc = *w.FolderModels[0]->Doc(0);
        doc.Marker = static_cast<std::int16_t>((name.back().digitValue() + 1) % 6);
        w.FolderModels[0]->Replace(0, doc);
        break;
    }
    case Prepare::BackgroundShown:
        w.statusBar()->show();
        QVERIFY(button->isVisible());
        break;
    case Prepare::Searched: {
        search::SearchConditions c;
        c.Text = "Report";
        w.RunSearch(c, {0}, std::nullopt);
        QCOMPARE(w.ResultsPane->CurrentResult(), 0);
        break;
    }
    case Prepare::Nothing:
        break;
    }
    const bool paneBefore = !w.ResultsPane->isHidden();
    QGuiApplication::clipboard()->clear();
    const TDocInfo* entry = w.FolderModels[0]->Doc(0);
    const int markerBefore = entry != nullptr ? int(entry->Marker) : -1;
    QVERIFY(enabled());
    const bool ocrBefore = w.OcrEnabled;

    QStringList seen;
    {
        mildas::test::ModalAnswers modals(
            {RecordAndDismiss(seen), RecordAndDismiss(seen), RecordAndDismiss(seen)}, 3000);
        if (action != nullptr) {
            action->trigger();
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // A help window is no modal dialog: give it the moment it takes.
        if (effect == QStringList{HelpShown}) {
            QTRY_VERIFY(w.HelpWindow && w.HelpWindow->isVisible());
        }
    }
    if (w.HelpWindow && w.HelpWindow->isVisible()) {
        seen << HelpShown;
    }
    if (w.focusWidget() == w.FilterEdit) {
        seen << FilterFocused;
    }
    if (const bool pane = !w.ResultsPane->isHidden(); pane != paneBefore) {
        seen << (pane ? PaneShown : PaneHidden);
    }
    if (w.KNewFindBody->isChecked()) {
        seen << NewFindBodyOn;
    }
    const TDocInfo* after = w.FolderModels[0]->Doc(0);
    if (prepare == Prepare::Deleted && after != nullptr) {
        seen << Restored;
    }
    if (after != nullptr && entry != nullptr && int(after->Marker) != markerBefore) {
        seen << MarkerSet(after->Marker);
    }
    if (after != nullptr && after->FindBody == 1) {
        seen << FindBodyOn;
    }
    if (const QString copied = QGuiApplication::clipboard()->text(); !copied.isEmpty()) {
        seen << QStringLiteral("clipboard:") + copied;
    }
    QCOMPARE(w.KOcr->isChecked(), w.OcrEnabled);
    if (ocrBefore && !w.OcrEnabled) {
        seen << OcrOff;
    }
    if (prepare == Prepare::BackgroundShown && !w.statusBar()->isVisible()) {
        seen << BackgroundHidden;
    }
    if (prepare == Prepare::IconView || prepare == Prepare::ListView) {
        const bool icon = w.CurrentRowStyle().iconView;
        QCOMPARE(w.KI1->isChecked(), icon);
        QCOMPARE(w.SpeedButton5->isChecked(), icon);
        const bool iconBefore = prepare == Prepare::IconView;
        if (icon != iconBefore) {
            seen << (icon ? IconMode : ListMode);
        }
    }
    QCOMPARE(seen, effect);
    QVERIFY(w.isVisible()); // KQuit answered いいえ keeps the window
}

QTEST_MAIN(RoutesTest)
#include "tst_routes.moc"
