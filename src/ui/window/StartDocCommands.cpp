// The document commands of the main window: registering (file dialog and
// dropped files), opening, printing, editing and deleting entries.

#include "platform/datetime.h"
#include "platform/desktop/attributes.h"
#include "platform/desktop/launch.h"
#include "platform/desktop/print.h"
#include "platform/text.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/dialogs/Newdoc.h"
#include "ui/support/Logging.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtDialogs.h"
#include "ui/support/QtText.h"
#include "ui/support/WaitCursor.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QFileDialog>
#include <QListView>

namespace mildas::ui {

namespace {

const QString FullFolderMessage = QStringLiteral("フォルダ内の文書が%dを超えています。");

// The filters of the registration file dialog. Patterns match either case,
// as they did where the catalogue began; "全てのファイル" matches every name.
QStringList RegistrationFilters() {
    return {QStringLiteral("全てのファイル (*)"),
            QStringLiteral("MS Word文書 (*.DOC *.doc)"),
            QStringLiteral("MS Excel文書 (*.X* *.x*)"),
            QStringLiteral("テキストファイル (*.TXT *.txt)"),
            QStringLiteral("ヘルプファイル (*.HLP *.hlp)"),
            QStringLiteral("JPEG画像ファイル (*.JPG *.jpg)"),
            QStringLiteral("GIF画像ファイル (*.GIF *.gif)"),
            QStringLiteral("BMP画像ファイル (*.BMP *.bmp)")};
}

// Leaves no entry of the list selected.
void Deselect(QListView* list) {
    if (list != nullptr && list->selectionModel() != nullptr) {
        list->selectionModel()->clear();
    }
}

} // namespace

void TStartUp::KNewDocClick() {
    FolderModel* model = CurrentModel();
    if (model == nullptr) {
        return;
    }
    if (model->rowCount() >= MaxDocsPerFolder) {
        ErrorBox(Fill(FullFolderMessage, MaxDocsPerFolder));
        return;
    }
    if (OpenDialog1 == nullptr) {
        OpenDialog1 = new QFileDialog(this, QStringLiteral("文書の登録"));
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
        OpenDialog1->setOption(QFileDialog::HideNameFilterDetails, true);
        OpenDialog1->setFileMode(QFileDialog::ExistingFile);
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setNameFilters(RegistrationFilters());
        OpenDialog1->setProperty("keptFilter", RegistrationFilters().first());
        PrepareFileDialog(OpenDialog1);
    }
    // The filter stays as it was at the last pick, not as a cancel left it.
    OpenDialog1->selectNameFilter(OpenDialog1->property("keptFilter").toString());
    OpenDialog1->setDirectory(CurrentDir);
    if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty()) {
        const QString picked = OpenDialog1->selectedFiles().first();
        OpenDialog1->setProperty("keptFilter", OpenDialog1->selectedNameFilter());
        CurrentDir = FolderPartOf(picked);
        RegisterFile(picked);
    }
    UpdateCommands();
    SaveToFile(false);
}

void TStartUp::SpeedButton1Click() {
    KNewDocClick();
}

void TStartUp::K3Click() {
    KNewDocClick();
}

void TStartUp::RegisterFile(const QString& path) {
    FolderModel* model = CurrentModel();
    // A path that a record cannot hold unchanged (too long for the field, or
    // with characters CP932 lacks) would name another file: refused like a
    // file with a refused attribute.
    const auto bytes = RecordPath(path);
    if (model == nullptr || !bytes ||
        desktop::IsRefused(desktop::FileAttributes(NativePath(path)))) {
        ErrorBox(Fill(QStringLiteral("%sは登録できません。"), FileNamePartOf(path)));
        UpdateDocCount();
        UpdateCommands();
        return;
    }
    const datetime::DateTime registered = datetime::Now();

    TRegistDocDlg& dlg = *RegistDocDlg;
    DocForm form;
    form.PathName = bytes;
    form.Marker = 0;
    dlg.SetDocument(QStringLiteral("文書の登録"), form, registered, 1);
    dlg.SetPathMap(PathMaps.Map);
    dlg.SetMarkers(MarkerNames, MarkerColors);

    if (dlg.exec() == QDialog::Accepted) {
        TDocInfo doc = EmptyDocInfo();
        doc.PathName.assign(*bytes);
        doc.ShowDate = registered;
        doc.ShowTimes = 1;
        doc = ApplyDocForm(doc, dlg.Form());
        // The dialog has just found the file; should it vanish before this
        // read, the update date stays at the date-time zero.
        const auto native = LocalPath(doc);
        doc.UpdateDate = native ? datetime::FileLastWrite(*native).value_or(0.0) : 0.0;
        model->InsertTop(doc);
    }
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::WMDropFiles(const QStringList& paths) {
    BringToFront();
    for (const QString& path : paths) {
        const FolderModel* model = CurrentModel();
        if (model == nullptr || model->rowCount() >= MaxDocsPerFolder) {
            // What was registered so far reaches the file with the next save.
            ErrorBox(Fill(FullFolderMessage, MaxDocsPerFolder));
            return;
        }
        RegisterFile(path);
    }
    SaveToFile(false);
}

void TStartUp::KOpenDocClick() {
    OpenDocument();
}

void TStartUp::SpeedButton2Click() {
    OpenDocument();
}

void TStartUp::KO1Click() {
    OpenDocument();
}

void TStartUp::ListBox1DblClick() {
    OpenDocument();
}

void TStartUp::OpenDocument() {
    FolderModel* model = CurrentModel();
    const int row = CurrentRow();
    if (model == nullptr || model->Doc(row) == nullptr) {
        UpdateCommands();
        return;
    }
    const TDocInfo doc = *model->Doc(row);
    // A path no rule maps to this computer names no file here.
    const std::string native = LocalPath(doc).value_or(std::string());
    auto pushUp = [&] {
        if (model->PushUpRow(row, datetime::Now()) < 0) {
            Deselect(CurrentList);
        }
        SaveToFile(false);
    };

    const desktop::Outcome opened = desktop::OpenFile(native);
    if (desktop::Succeeded(opened)) {
        pushUp();
        UpdateCommands();
        return;
    }
    qCWarning(LogDesktop, "%s", opened.why.c_str());
    if (!LocalFileExists(doc)) {
        ErrorBox(Fill(QStringLiteral("%sが存在しません。"), FromCp932(doc.PathName.view())));
        return;
    }
    if (ConfirmBox(Fill(QStringLiteral("%sを開けません。デフォルトエディタで開きますか？"),
                        FromCp932(doc.DocName.view())))) {
        // The path goes to the editor as one argument, as this computer names it.
        const desktop::Outcome edited = desktop::StartProgram(ToCp932(DefaultEditor), native);
        if (desktop::Succeeded(edited)) {
            pushUp();
        } else {
            qCWarning(LogDesktop, "%s", edited.why.c_str());
            ErrorBox(Fill(QStringLiteral("%sを開けません。"), FromCp932(doc.DocName.view())));
        }
    }
    UpdateCommands();
}

void TStartUp::KPrintClick() {
    FolderModel* model = CurrentModel();
    const int row = CurrentRow();
    if (model == nullptr || model->Doc(row) == nullptr) {
        UpdateCommands();
        return;
    }
    const TDocInfo doc = *model->Doc(row);
    desktop::Outcome printed;
    {
        WaitCursor wait;
        printed = desktop::PrintFile(LocalPath(doc).value_or(std::string()));
    }
    if (desktop::Succeeded(printed)) {
        // Reaches the catalogue file with the next save.
        if (model->PushUpRow(row, datetime::Now()) < 0) {
            Deselect(CurrentList);
        }
    } else {
        qCWarning(LogDesktop, "%s", printed.why.c_str());
        ErrorBox(Fill(QStringLiteral("%sを印刷できません。"), FromCp932(doc.DocName.view())));
    }
    UpdateCommands();
}

void TStartUp::KEditDocClick() {
    FolderModel* model = CurrentModel();
    const int row = CurrentRow();
    if (model == nullptr || model->Doc(row) == nullptr) {
        UpdateCommands();
        return;
    }
    TDocInfo doc = *model->Doc(row);
    if (!LocalFileExists(doc) &&
        ConfirmBox(Fill(QStringLiteral("%sは存在しません。文書情報を削除しますか？"),
                        FromCp932(doc.PathName.view())))) {
        // Reaches the catalogue file with the next save.
        model->Remove(row);
        Deselect(CurrentList);
        UpdateDocCount();
        UpdateCommands();
        return;
    }

    TRegistDocDlg& dlg = *RegistDocDlg;
    const datetime::DateTime shown = doc.ShowDate;
    dlg.SetDocument(QStringLiteral("文書情報の修正"), DocFormOf(doc), shown, doc.ShowTimes);
    dlg.SetPathMap(PathMaps.Map);
    dlg.SetMarkers(MarkerNames, MarkerColors);

    if (dlg.exec() != QDialog::Accepted) {
        UpdateCommands();
        return;
    }
    // With no item selected (a stored marker outside the list) the marker stays.
    doc = ApplyDocForm(doc, dlg.Form());
    const auto native = LocalPath(doc);
    doc.UpdateDate = native ? datetime::FileLastWrite(*native).value_or(0.0) : 0.0;
    // Same place, same display line, drawn anew from the changed record.
    model->Replace(row, doc);
    Deselect(CurrentList);
    SaveToFile(false);
    UpdateCommands();
}

void TStartUp::SpeedButton3Click() {
    KEditDocClick();
}

void TStartUp::KE2Click() {
    KEditDocClick();
}

void TStartUp::K2Click() {
    FolderModel* model = CurrentModel();
    const int row = CurrentRow();
    if (model != nullptr && model->Doc(row) != nullptr) {
        const QString name = FromCp932(model->Doc(row)->DocName.view());
        if (ConfirmBox(Fill(QStringLiteral("%sの文書情報を削除してよろしいですか？"), name))) {
            model->Remove(row);
            Deselect(CurrentList);
        }
    }
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::SpeedButton4Click() {
    K2Click();
}

void TStartUp::KD1Click() {
    K2Click();
}

void TStartUp::K1Click() {
    FolderModel* model = CurrentModel();
    if (model != nullptr &&
        ConfirmBox(Fill(QStringLiteral("%sの全文書情報を削除してよろしいですか？"),
                        FolderNameText(CurrentSlot())))) {
        model->Clear();
        SaveToFile(false);
    }
    UpdateDocCount();
    UpdateCommands();
}

} // namespace mildas::ui
