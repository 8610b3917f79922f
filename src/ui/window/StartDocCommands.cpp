// The document commands of the main window: registering (file dialog and
// dropped files, one file or several), opening, printing, editing and
// deleting entries, and undoing the last delete.

#include "platform/datetime.h"
#include "platform/desktop/associations.h"
#include "platform/desktop/attributes.h"
#include "platform/desktop/launch.h"
#include "platform/desktop/print.h"
#include "platform/text.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/dialogs/Newdoc.h"
#include "ui/support/Causes.h"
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
#include <QTabWidget>

namespace mildas::ui {

namespace {

const QString FullFolderMessage = QStringLiteral("フォルダ内の文書が%dを超えています。");
const QString RegisterCaption = QStringLiteral("文書の登録");

QString FullFolderDetail() {
    return Detail(
        {}, {QStringLiteral("1つのフォルダに登録できる文書は%1件までです。").arg(MaxDocsPerFolder),
             QStringLiteral("使わなくなった文書情報を削除するか、"
                            "フォルダを追加してそちらに登録してください。")});
}

// The filters of the registration file dialog: first the catalogue's own
// list in its order, then today's kinds of documents. Patterns match either
// case, as they did where the catalogue began; "全てのファイル" matches every
// name.
QStringList RegistrationFilters() {
    return {QStringLiteral("全てのファイル (*)"),
            QStringLiteral("MS Word文書 (*.DOC *.doc)"),
            QStringLiteral("MS Excel文書 (*.X* *.x*)"),
            QStringLiteral("テキストファイル (*.TXT *.txt)"),
            QStringLiteral("ヘルプファイル (*.HLP *.hlp)"),
            QStringLiteral("JPEG画像ファイル (*.JPG *.jpg)"),
            QStringLiteral("GIF画像ファイル (*.GIF *.gif)"),
            QStringLiteral("BMP画像ファイル (*.BMP *.bmp)"),
            QStringLiteral("PDF文書 (*.pdf *.PDF)"),
            QStringLiteral("Word文書 (*.doc *.docx *.DOC *.DOCX)"),
            QStringLiteral("Excel文書 (*.xls *.xlsx *.XLS *.XLSX)"),
            QStringLiteral("PowerPoint文書 (*.ppt *.pptx *.PPT *.PPTX)"),
            QStringLiteral("OpenDocument文書 (*.odt *.ods *.odp *.ODT *.ODS *.ODP)"),
            QStringLiteral("画像ファイル (*.png *.jpg *.jpeg *.tif *.tiff *.PNG *.JPG *.JPEG "
                           "*.TIF *.TIFF)")};
}

// Leaves no entry of the list selected.
void Deselect(QListView* list) {
    if (list != nullptr && list->selectionModel() != nullptr) {
        list->selectionModel()->clear();
    }
}

// The message of a refused file: its name, why, and what to do.
void TellRefused(const QString& path) {
    ErrorBox(Fill(QStringLiteral("%sは登録できません。"), FileNamePartOf(path)),
             Detail(path, RefusalCause(path)));
}

bool Refused(const QString& path) {
    return !RecordPath(path) || desktop::IsRefused(desktop::FileAttributes(NativePath(path)));
}

const QString NextEditorSetting =
    QStringLiteral("［オプション］の［ツール登録］でデフォルトエディタを確かめてください。");

} // namespace

void TStartUp::KNewDocClick() {
    FolderModel* model = CurrentModel();
    if (model == nullptr) {
        return;
    }
    if (model->rowCount() >= MaxDocsPerFolder) {
        ErrorBox(Fill(FullFolderMessage, MaxDocsPerFolder), FullFolderDetail());
        return;
    }
    if (OpenDialog1 == nullptr) {
        // The desktop's own file dialog (its portal) where the platform has
        // one, Qt's otherwise.
        OpenDialog1 = new QFileDialog(this, RegisterCaption);
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1->setOption(QFileDialog::HideNameFilterDetails, true);
        OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setNameFilters(RegistrationFilters());
        OpenDialog1->setProperty("keptFilter", RegistrationFilters().first());
        PrepareFileDialog(OpenDialog1);
    }
    // The filter stays as it was at the last pick, not as a cancel left it.
    OpenDialog1->selectNameFilter(OpenDialog1->property("keptFilter").toString());
    OpenDialog1->setDirectory(CurrentDir);
    if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty()) {
        const QStringList picked = OpenDialog1->selectedFiles();
        OpenDialog1->setProperty("keptFilter", OpenDialog1->selectedNameFilter());
        CurrentDir = FolderPartOf(picked.first());
        RegisterFiles(picked);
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
    RegisterOne(path, RegisterCaption, false, nullptr);
}

bool TStartUp::RegisterFiles(const QStringList& paths) {
    std::optional<DocForm> rest;
    const qsizetype total = paths.size();
    for (qsizetype i = 0; i < total; ++i) {
        const FolderModel* model = CurrentModel();
        if (model == nullptr || model->rowCount() >= MaxDocsPerFolder) {
            // What was registered so far reaches the file with the next save.
            ErrorBox(Fill(FullFolderMessage, MaxDocsPerFolder), FullFolderDetail());
            return false;
        }
        if (rest) {
            RegisterAsSet(paths[i], *rest);
            continue;
        }
        const QString caption =
            total > 1 ? RegisterCaption + QStringLiteral(" (%1/%2)").arg(i + 1).arg(total)
                      : RegisterCaption;
        RegisterOne(paths[i], caption, i + 1 < total, &rest);
    }
    return true;
}

void TStartUp::RegisterOne(const QString& path, const QString& caption, bool offerRest,
                           std::optional<DocForm>* rest) {
    FolderModel* model = CurrentModel();
    // A path that a record cannot hold unchanged (too long for the field, or
    // with characters CP932 lacks) would name another file: refused like a
    // file with a refused attribute.
    const auto bytes = RecordPath(path);
    if (model == nullptr || Refused(path)) {
        TellRefused(path);
        UpdateDocCount();
        UpdateCommands();
        return;
    }
    const datetime::DateTime registered = datetime::Now();

    TRegistDocDlg& dlg = *RegistDocDlg;
    DocForm form;
    form.PathName = bytes;
    form.Marker = 0;
    form.FindBody = KNewFindBody->isChecked(); // 新しい文書は本文も検索する
    dlg.SetDocument(caption, form, registered, 1);
    dlg.SetPathMap(PathMaps.Map);
    dlg.SetMarkers(MarkerNames, MarkerColors);
    dlg.SetOfferRest(offerRest && rest != nullptr);

    if (dlg.exec() == QDialog::Accepted) {
        TDocInfo doc = EmptyDocInfo();
        doc.PathName.assign(*bytes);
        doc.ShowDate = registered;
        doc.ShowTimes = 1;
        const DocForm answer = dlg.Form();
        doc = ApplyDocForm(doc, answer);
        // The dialog has just found the file; should it vanish before this
        // read, the update date stays at the date-time zero.
        const auto native = LocalPath(doc);
        doc.UpdateDate = native ? datetime::FileLastWrite(*native).value_or(0.0) : 0.0;
        model->InsertTop(doc);
        if (rest != nullptr && dlg.ForRest()) {
            *rest = answer;
        }
    }
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::RegisterAsSet(const QString& path, const DocForm& form) {
    FolderModel* model = CurrentModel();
    const auto bytes = RecordPath(path);
    if (model == nullptr || Refused(path)) {
        TellRefused(path);
        UpdateDocCount();
        UpdateCommands();
        return;
    }
    TDocInfo doc = EmptyDocInfo();
    doc.PathName.assign(*bytes);
    doc.ShowDate = datetime::Now();
    doc.ShowTimes = 1;
    // Each file under its own name; memo, marker and body search as set.
    DocForm same = form;
    same.PathName = bytes;
    same.DocName.clear();
    doc = ApplyDocForm(doc, same);
    const auto native = LocalPath(doc);
    doc.UpdateDate = native ? datetime::FileLastWrite(*native).value_or(0.0) : 0.0;
    model->InsertTop(doc);
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::WMDropFiles(const QStringList& paths) {
    BringToFront();
    if (RegisterFiles(paths)) {
        SaveToFile(false);
    }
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
    const std::optional<std::string> local = LocalPath(doc);
    const std::string native = local.value_or(std::string());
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
        ErrorBox(Fill(QStringLiteral("%sが存在しません。"), FromCp932(doc.PathName.view())),
                 Detail(local ? PathText(*local) : QString(), MissingCause(local)));
        return;
    }
    const QString name = FromCp932(doc.DocName.view());
    const std::string type = desktop::ContentType(native);
    // Only text goes to the text editor; for anything else the user picks
    // an application that takes it.
    if (!desktop::IsTextType(type)) {
        if (ConfirmBox(
                Fill(QStringLiteral("%sを開けません。アプリケーションを選択して開きますか？"),
                     name),
                Detail(PathText(native), {OutcomeCause(opened, type), {}}))) {
            OpenRowWith(row);
        }
        UpdateCommands();
        return;
    }
    if (ConfirmBox(Fill(QStringLiteral("%sを開けません。デフォルトエディタで開きますか？"), name),
                   Detail(PathText(native), {OutcomeCause(opened, type), {}}))) {
        // The path goes to the editor as one argument, as this computer names it.
        const desktop::Outcome edited = desktop::StartEditor(ToCp932(DefaultEditor), native);
        if (desktop::Succeeded(edited)) {
            pushUp();
        } else {
            qCWarning(LogDesktop, "%s", edited.why.c_str());
            ErrorBox(
                Fill(QStringLiteral("%sを開けません。"), name),
                Detail(PathText(native), {OutcomeCause(edited, "text/plain"), NextEditorSetting}));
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
    const std::optional<std::string> local = LocalPath(doc);
    desktop::Outcome printed;
    {
        WaitCursor wait;
        printed = desktop::PrintFile(local.value_or(std::string()));
    }
    if (desktop::Succeeded(printed)) {
        // Reaches the catalogue file with the next save.
        if (model->PushUpRow(row, datetime::Now()) < 0) {
            Deselect(CurrentList);
        }
    } else {
        qCWarning(LogDesktop, "%s", printed.why.c_str());
        Cause cause{OutcomeCause(printed), {}};
        switch (printed.result) {
        case desktop::Result::NoFile:
            cause = printed.error == EISDIR ? cause : MissingCause(local);
            break;
        case desktop::Result::NoDestination:
            cause.next = QStringLiteral("プリンタを設定してから、もう一度印刷してください。");
            break;
        default:
            cause.next = QStringLiteral("文書を開いて、そのアプリケーションから印刷してください。");
            break;
        }
        ErrorBox(Fill(QStringLiteral("%sを印刷できません。"), FromCp932(doc.DocName.view())),
                 Detail(local ? PathText(*local) : FromCp932(doc.PathName.view()), cause));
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
    // はい removes the entry: Enter answers いいえ.
    if (!LocalFileExists(doc)) {
        const std::optional<std::string> local = LocalPath(doc);
        if (ConfirmBox(Fill(QStringLiteral("%sは存在しません。文書情報を削除しますか？"),
                            FromCp932(doc.PathName.view())),
                       Detail(local ? PathText(*local) : QString(), MissingCause(local)),
                       Preset::No)) {
            // Reaches the catalogue file with the next save.
            model->Remove(row);
            Deselect(CurrentList);
            UpdateDocCount();
            UpdateCommands();
            return;
        }
    }

    TRegistDocDlg& dlg = *RegistDocDlg;
    const datetime::DateTime shown = doc.ShowDate;
    dlg.SetDocument(QStringLiteral("文書情報の修正"), DocFormOf(doc), shown, doc.ShowTimes);
    dlg.SetPathMap(PathMaps.Map);
    dlg.SetMarkers(MarkerNames, MarkerColors);
    dlg.SetOfferRest(false);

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
    const std::vector<int> rows = SelectedRows();
    if (model != nullptr && !rows.empty()) {
        // One entry: the question names it; several: it counts them.
        const QString question =
            rows.size() == 1 ? Fill(QStringLiteral("%sの文書情報を削除してよろしいですか？"),
                                    FromCp932(model->Doc(rows.front())->DocName.view()))
                             : Fill(QStringLiteral("%d件の文書情報を削除しますか？"),
                                    static_cast<int>(rows.size()));
        if (ConfirmBox(question)) {
            RememberRemoval(model, model->TakeRows(rows));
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
        RememberRemoval(model, model->TakeAll());
        SaveToFile(false);
    }
    UpdateDocCount();
    UpdateCommands();
}

void TStartUp::RememberRemoval(FolderModel* model, std::vector<std::pair<int, Entry>> rows) {
    if (rows.empty()) {
        removal_.reset(); // nothing was taken: nothing to give back
        return;
    }
    removal_ = Removal{model, model->Generation(), std::move(rows)};
}

bool TStartUp::CanUndo() const {
    return removal_ && removal_->model && removal_->model->Generation() == removal_->generation;
}

void TStartUp::KUndoClick() {
    if (!CanUndo()) {
        UpdateCommands();
        return;
    }
    const Removal removal = std::move(*removal_);
    removal_.reset();
    // The folder the entries come back to is shown.
    for (int i = 0; i < FolderCount; ++i) {
        if (FolderModels[static_cast<std::size_t>(i)] == removal.model) {
            TabbedNotebook1->setCurrentIndex(i);
        }
    }
    removal.model->PutBack(removal.rows);
    // Written as after an edit.
    SaveToFile(false);
    UpdateDocCount();
    UpdateCommands();
}

} // namespace mildas::ui
