/*
 * Lets the user edit one document's details and turns the boxes into a DocForm. SetDocument fills
 * the text boxes at once, while the marker list, update date and icon wait for showEvent, which
 * runs FormSHow; the setters therefore have to come before the dialog is shown. OK and the rest
 * button both go through PathAccepted and differ only in the forRest_ they leave for the caller.
 * LastWriteText, ShowIcon and PathAccepted use paths_ to get from the path box's text to the file
 * on this computer.
 */
#include "ui/dialogs/Newdoc.h"

#include "catalogue/docinfo.h"
#include "platform/datetime.h"
#include "platform/desktop/attributes.h"
#include "platform/desktop/icons.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/Causes.h"
#include "ui/support/Cp932Validator.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtDialogs.h"
#include "ui/support/QtText.h"

#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

namespace mildas::ui {

// Either step can fail, finding the local path or reading the file's time. Both failures give
// nothing, so a caller needs only one test.
std::optional<QString> LastWriteText(const QString& path, const PathMap& map) {
    const auto native = LocalPath(path, map);
    const auto time = native ? datetime::FileLastWrite(*native) : std::nullopt;
    if (!time) {
        return std::nullopt;
    }
    return QString::fromStdString(datetime::FormatText(*time));
}

TRegistDocDlg::TRegistDocDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RegistDocDlg"));
    setWindowTitle(QStringLiteral("文書登録"));
    // Laid out for 120 dots per inch; other resolutions scale in proportion.
    const double k = logicalDpiY() / 120.0;
    // Adding 0.5 before the cut rounds to the nearest pixel. At 96 dots per inch k is 0.8, so 575
    // becomes 460 and 403 (322.4) becomes 322.
    auto px = [k](int v) { return static_cast<int>(v * k + 0.5); };
    auto place = [&px](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };

    QFont font(QStringLiteral("System"));
    // Sized in pixels through px, so the text scales together with the boxes around it.
    font.setPixelSize(px(18));
    setFont(font);
    setFixedSize(px(575), px(403));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto label = [this, &place](const char* name, const QString& text, int left, int top,
                                int width) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        place(l, left, top, width, 22);
        return l;
    };
    auto edit = [this, &place](const char* name, int left, int top, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        place(e, left, top, width, 30);
        return e;
    };
    auto frame = [this, &place](const char* name, int left, int top, int width, int height) {
        auto* f = new QFrame(this);
        f->setObjectName(QString::fromLatin1(name));
        f->setFrameShape(QFrame::Box);
        f->setFrameShadow(QFrame::Sunken);
        place(f, left, top, width, height);
        return f;
    };

    Label1 = label("Label1", QStringLiteral("文書名、メモを入力して下さい。"), 10, 10, 400);
    Bevel2 = frame("Bevel2", 10, 40, 551, 129);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    place(Image1, 21, 49, 54, 54);

    // The path is typed or browsed, but never reached by Tab.
    PathName = edit("PathName", 95, 59, 374);
    // The limit is in bytes, which QLineEdit's own maximum length, counted in characters, could
    // not express. The box owns its validator as parent.
    PathName->setValidator(new Cp932Validator(static_cast<int>(MaxPathBytes), PathName));
    PathName->setFocusPolicy(Qt::ClickFocus);

    Button1 = new QPushButton(QStringLiteral("参照"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Without autoDefault, Enter still presses OK while this button has the focus.
    Button1->setAutoDefault(false);
    place(Button1, 476, 56, 75, 33);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // The date boxes hold a full date-time text ("2026/12/20 10:35:56") in
    // the proportional digits fontconfig gives "System".
    Label2 = label("Label2", QStringLiteral("更新日時"), 78, 102, 120);
    UpdateDate = edit("UpdateDate", 78, 126, 200);
    Label3 = label("Label3", QStringLiteral("参照日時"), 282, 102, 120);
    ShowDate = edit("ShowDate", 282, 126, 200);
    Label4 = label("Label4", QStringLiteral("参照回数"), 486, 102, 72);
    ShowTimes = edit("ShowTimes", 486, 126, 50);
    // Click focus still lets the user select and copy these texts, while Tab passes them by.
    for (QLineEdit* readOnly : {UpdateDate, ShowDate, ShowTimes}) {
        readOnly->setReadOnly(true);
        readOnly->setFocusPolicy(Qt::ClickFocus);
    }

    Bevel1 = frame("Bevel1", 11, 179, 550, 170);
    Label5 = label("Label5", QStringLiteral("文書名"), 24, 196, 66);
    DocName = edit("DocName", 93, 192, 436);
    DocName->setValidator(new Cp932Validator(static_cast<int>(MaxDocNameBytes), DocName));
    Label5->setBuddy(DocName);
    Label6 = label("Label6", QStringLiteral("メモ"), 24, 240, 66);
    Memo = edit("Memo", 93, 236, 440);
    Memo->setValidator(new Cp932Validator(static_cast<int>(MaxMemoBytes), Memo));
    Label6->setBuddy(Memo);

    GroupBox1 = new QGroupBox(QStringLiteral("文書内検索"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Tall enough for its title line above the buttons.
    place(GroupBox1, 24, 274, 189, 66);
    FindYes = new QRadioButton(QStringLiteral("する"), GroupBox1);
    FindYes->setObjectName(QStringLiteral("FindYes"));
    // The position is relative to GroupBox1, the button's parent, not to the dialog.
    place(FindYes, 12, 30, 80, 28);
    FindNo = new QRadioButton(QStringLiteral("しない"), GroupBox1);
    FindNo->setObjectName(QStringLiteral("FindNo"));
    place(FindNo, 96, 30, 88, 28);
    FindNo->setChecked(true);
    // Watching FindYes alone is enough: the two buttons share a parent and exclude each other, so
    // a change of choice toggles FindYes too. FindNo was checked before this connection existed,
    // so the first call is made by hand.
    connect(FindYes, &QRadioButton::toggled, this, [this] { KeepFindTabStop(); });
    KeepFindTabStop();

    Label7 = label("Label7", QStringLiteral("マーカー"), 230, 278, 120);
    ComboBox1 = new TMarkerList(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    place(ComboBox1, 230, 300, 223, 22);

    OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"),
                            this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    place(OKBtn, 374, 359, 90, 35);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });

    CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                QStringLiteral("ｷｬﾝｾﾙ"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    place(CancelBtn, 469, 359, 90, 35);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    RestBtn = new QPushButton(QStringLiteral("残りも同じ設定で登録"), this);
    RestBtn->setObjectName(QStringLiteral("RestBtn"));
    RestBtn->setAutoDefault(false);
    place(RestBtn, 11, 359, 230, 35);
    // Stays hidden when the dialog is shown, until SetOfferRest(true) makes it visible.
    RestBtn->hide();
    connect(RestBtn, &QPushButton::clicked, this, [this] { RestBtnClick(); });

    // One browse dialog serves every click on Button1, so it keeps its last folder when
    // Button1Click has none to set.
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    PrepareFileDialog(OpenDialog1);

    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(DocName, Memo);
    setTabOrder(Memo, FindYes);
    setTabOrder(FindYes, FindNo);
    setTabOrder(FindNo, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, RestBtn);
    setTabOrder(RestBtn, ComboBox1);
    setTabOrder(ComboBox1, Button1);
}

// The form's texts are CP932 bytes and are converted for the boxes; Form converts them back. A
// form without a path leaves the path box empty.
void TRegistDocDlg::SetDocument(const QString& caption, const DocForm& form,
                                datetime::DateTime showDate, int showTimes) {
    setWindowTitle(caption);
    PathName->setText(FromCp932(form.PathName.value_or(std::string())));
    DocName->setText(FromCp932(form.DocName));
    Memo->setText(FromCp932(form.Memo));
    ShowDate->setText(QString::fromStdString(datetime::FormatText(showDate)));
    ShowTimes->setText(QString::number(showTimes));
    (form.FindBody ? FindYes : FindNo)->setChecked(true);
    // Only remembered here, because the marker list has no items until FormSHow rebuilds it.
    markerPreset_ = form.Marker;
}

void TRegistDocDlg::SetOfferRest(bool offer) {
    RestBtn->setVisible(offer);
}

// Only stores copies: a list already on screen stays as it is until FormSHow runs again.
void TRegistDocDlg::SetMarkers(const std::array<QString, 5>& names,
                               const std::array<int, 5>& colours) {
    markerNames_ = names;
    markerColours_ = colours;
}

int TRegistDocDlg::SelectedMarker() const {
    return ComboBox1->currentIndex();
}

// The path is left without a value when RecordPath refuses the text. After OK that cannot happen,
// since PathAccepted has tested the same text. Marker is -1 when no item is selected.
DocForm TRegistDocDlg::Form() const {
    DocForm form;
    form.PathName = RecordPath(PathName->text());
    form.DocName = ToCp932(DocName->text());
    form.Memo = ToCp932(Memo->text());
    form.FindBody = FindYes->isChecked();
    form.Marker = SelectedMarker();
    return form;
}

void TRegistDocDlg::KeepFindTabStop() {
    // Tab enters the search option group at its selected button only.
    FindYes->setFocusPolicy(FindYes->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    FindNo->setFocusPolicy(FindYes->isChecked() ? Qt::ClickFocus : Qt::StrongFocus);
}

void TRegistDocDlg::showEvent(QShowEvent* event) {
    // The base handler may place the dialog over its parent, so the centring in FormSHow has to
    // come after it.
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Running FormSHow then would rebuild the marker list and lose the user's choice.
    if (!event->spontaneous()) {
        FormSHow();
    }
}

void TRegistDocDlg::FormSHow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // move() positions the window including its frame, so the centring uses the frame's
        // rectangle and not the client area's.
        QRect outer = frameGeometry();
        outer.moveCenter(screen->geometry().center());
        move(outer.topLeft());
    }
    forRest_ = false;
    ComboBox1->Rebuild(markerNames_, markerColours_);
    // Has to follow Rebuild, which selects item 0. With six items a preset of 3 selects item 3,
    // while 7 or a negative value selects nothing, and SelectedMarker then returns -1.
    ComboBox1->setCurrentIndex(
        markerPreset_ >= 0 && markerPreset_ < ComboBox1->count() ? markerPreset_ : -1);
    DocName->setFocus();
    // Without a file there, the box shows nothing rather than an old date.
    UpdateDate->setText(LastWriteText(PathName->text(), paths_).value_or(QString()));
    ShowIcon();
}

void TRegistDocDlg::ShowIcon() {
    // A path that has no place on this computer gets the fallback icon.
    const auto path = LocalPath(PathName->text(), paths_);
    const QIcon icon = path ? desktop::DocumentIcon(*path) : desktop::FallbackIcon();
    Image1->setPixmap(icon.pixmap(32, 32));
}

// The checks stop at the first failure: an empty box, a file that is not there, then a path a
// record cannot hold. Each shows its message before returning false, so the callers simply leave
// the dialog open.
bool TRegistDocDlg::PathAccepted() {
    const QString path = PathName->text();
    if (path.isEmpty()) {
        ErrorBox(
            QStringLiteral("ファイル名が指定されていません。"),
            Detail({},
                   {{}, QStringLiteral("パスを入力するか、［参照］でファイルを選んでください。")}));
        return false;
    }
    const auto native = LocalPath(path, paths_);
    // Reading the last-write time doubles as the test that the file exists.
    if (!native || !datetime::FileLastWrite(*native)) {
        // The local path is added only when the mapping changed it, so the message does not give
        // the same path twice.
        ErrorBox(Fill(QStringLiteral("%sが存在しません。"), path),
                 Detail(native && PathText(*native) != path ? PathText(*native) : QString(),
                        MissingCause(native)));
        return false;
    }
    // A path that a record cannot hold unchanged would name another file.
    if (!RecordPath(path)) {
        ErrorBox(Fill(QStringLiteral("%sは登録できません。"), FileNamePartOf(path)),
                 Detail(path, RefusalCause(path)));
        return false;
    }
    return true;
}

void TRegistDocDlg::OKBtnClick() {
    // On failure nothing is changed and the dialog stays open for a correction.
    if (PathAccepted()) {
        forRest_ = false;
        accept();
    }
}

void TRegistDocDlg::RestBtnClick() {
    if (PathAccepted()) {
        // Set before accept(), so ForRest is already right when the caller gets control back.
        forRest_ = true;
        accept();
    }
}

void TRegistDocDlg::CancelBtnClick() {
    reject();
}

// The chosen file is checked before any box changes, so a cancelled or refused choice leaves the
// form as it was.
void TRegistDocDlg::Button1Click() {
    const QString folder = FolderPartOf(PathName->text());
    if (!folder.isEmpty()) {
        OpenDialog1->setDirectory(folder);
    }
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
        return;
    }
    const QString chosen = OpenDialog1->selectedFiles().first();
    const auto bytes = RecordPath(chosen);
    // The choice comes from this computer's own file dialog, so it goes through NativePath without
    // the path rules. A file is turned away when a record cannot hold its path or when its
    // attributes are refused.
    if (!bytes || desktop::IsRefused(desktop::FileAttributes(NativePath(chosen)))) {
        ErrorBox(Fill(QStringLiteral("%sは登録できません。"), FileNamePartOf(chosen)),
                 Detail(chosen, RefusalCause(chosen)));
        return;
    }
    PathName->setText(chosen);
    // Only shown: Form does not hand this date back.
    ShowDate->setText(QString::fromStdString(datetime::FormatText(datetime::Now())));
    if (const auto time = LastWriteText(chosen, paths_)) {
        UpdateDate->setText(*time);
    }
    ShowIcon();
}

} // namespace mildas::ui
