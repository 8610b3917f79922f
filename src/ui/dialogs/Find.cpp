/*
 * Collects the conditions of a search in one dialog and shows the progress of a long search in
 * another. The search dialog keeps its marker names and colours apart from the list that shows
 * them and fills the list anew at each show; the getters read the widgets directly, so they give
 * whatever stands there when called. The progress dialog never closes itself: its button, Esc and
 * the close box all end in StopRequested. SearchProgressWindow creates that dialog only after a
 * delay, passes a stop request on to its callback and takes the dialog down when it is itself
 * destroyed.
 */
#include "ui/dialogs/Find.h"

#include "catalogue/catalogue.h"
#include "ui/dialogs/MarkerList.h"
#include "ui/support/Cp932Validator.h"
#include "ui/support/QtDialogs.h"
#include "ui/support/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <climits>

namespace mildas::ui {

namespace {

// Centres the frame, not just the contents, so the widget needs its final size before the call.
// Without a primary screen it stays where it is.
void CentreOnScreen(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = w->frameGeometry();
        frame.moveCenter(screen->geometry().center());
        w->move(frame.topLeft());
    }
}

} // namespace

TFindDlg::TFindDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FindDlg"));
    setWindowTitle(QStringLiteral("検索"));
    // Laid out for 120 dots per inch; other resolutions scale in proportion.
    const double k = logicalDpiY() / 120.0;
    // Adding 0.5 makes the cast round to the nearest pixel: at 96 dots per inch k is 0.8, and the
    // width 502 becomes 401.6, then 402.
    auto px = [k](int v) { return static_cast<int>(v * k + 0.5); };
    auto place = [&](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };

    QFont font(QStringLiteral("System"));
    // In pixels through px, so that the text scales by the same factor as the boxes around it. Set
    // before the children are made, whose adjustSize calls measure with this font.
    font.setPixelSize(px(18));
    setFont(font);
    // Black captions; a disabled caption keeps the style's grey.
    QPalette black = palette();
    black.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    black.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    setPalette(black);
    setFixedSize(px(502), px(372));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"),
                            this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    place(OKBtn, 308, 332, 90, 35);
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });

    CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                QStringLiteral("ｷｬﾝｾﾙ"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    place(CancelBtn, 408, 332, 90, 35);
    // Focus on this button does not make it the default one: Enter still goes to OK.
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    Label1 = new QLabel(QStringLiteral("検索文字列(&T):"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(px(20), px(10));
    Label1->adjustSize();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    place(Edit1, 166, 10, 327, 30);
    // No length limit, but only characters the catalogue's code page can
    // hold: anything else could never be found and would be dropped silently.
    Edit1->setMaxLength(INT_MAX);
    Edit1->setValidator(new Cp932Validator(INT_MAX, Edit1));
    // Gives the caption's &T a target: Alt+T moves the focus to the edit field.
    Label1->setBuddy(Edit1);

    Label7 = new QLabel(QStringLiteral("マーカー:"), this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->move(px(21), px(56));
    Label7->adjustSize();

    ComboBox1 = new TMarkerList(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    place(ComboBox1, 167, 56, 175, 22);
    Label7->setBuddy(ComboBox1);

    GroupBox1 = new QGroupBox(QStringLiteral("検索範囲(&R):"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    place(GroupBox1, 9, 100, 161, 225);
    // left and top are in the 120 dpi layout units and relative to group. The state is set before
    // any signal is connected, so building a box triggers no handler.
    auto check = [&](QWidget* group, const char* name, const QString& caption, int left, int top,
                     bool on) {
        auto* box = new QCheckBox(caption, group);
        box->setObjectName(QString::fromLatin1(name));
        box->move(px(left), px(top));
        box->adjustSize();
        box->setChecked(on);
        return box;
    };
    CheckBox1 = check(GroupBox1, "CheckBox1", QStringLiteral("文書名"), 20, 52, true);
    CheckBox2 = check(GroupBox1, "CheckBox2", QStringLiteral("メモ"), 20, 90, true);
    CheckBox3 = check(GroupBox1, "CheckBox3", QStringLiteral("本文"), 20, 129, true);
    CheckBox5 = check(GroupBox1, "CheckBox5", QStringLiteral("ファイル名"), 20, 168, true);

    GroupBox2 = new QGroupBox(QStringLiteral("検索オプション(&O):"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    place(GroupBox2, 187, 101, 306, 72);
    CheckBox4 = check(GroupBox2, "CheckBox4", QStringLiteral("大/小文字の区別(&C)"), 20, 29, false);
    CheckBox8 = check(GroupBox2, "CheckBox8", QStringLiteral("あいまい検索(&Z)"), 176, 29, false);
    CheckBox8->setToolTip(
        QStringLiteral("全角と半角、ひらがなとカタカナなどの違いを気にせずに検索します"));

    GroupBox3 = new QGroupBox(QStringLiteral("フォルダの作成(&F)"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    place(GroupBox3, 184, 184, 313, 141);
    CheckBox6 =
        check(GroupBox3, "CheckBox6", QStringLiteral("検索結果でフォルダ作成"), 12, 28, false);
    Label2 = new QLabel(QStringLiteral("フォルダ名"), GroupBox3);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(px(8), px(72));
    Label2->adjustSize();
    foldername = new QLineEdit(GroupBox3);
    foldername->setObjectName(QStringLiteral("foldername"));
    place(foldername, 24, 100, 273, 30);
    // Unlike the search text, the name has a limit, set by the catalogue's MaxFolderNameBytes.
    foldername->setValidator(new Cp932Validator(static_cast<int>(MaxFolderNameBytes), foldername));
    Label2->setBuddy(foldername);
    // Any change of the switch, by the user or by the program.
    connect(CheckBox6, &QCheckBox::toggled, this, [this] { CheckBox6Click(); });
    // toggled fires only on a change, and the box started out unchecked before the connection was
    // made. Without this call the name field would begin enabled.
    CheckBox6Click();

    // The scope of the search, under the groups beside the buttons.
    CheckBox7 = check(this, "CheckBox7", QStringLiteral("すべてのフォルダ(&A)"), 16, 338, false);
    CheckBox7->setToolTip(
        QStringLiteral("現在のフォルダだけでなく、全てのフォルダの文書を検索します"));

    // Each call puts its second widget right after its first, so the calls form one chain and must
    // stay in this order, after all the widgets exist. CheckBox7 comes before the folder group,
    // although it was created after it.
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, Edit1);
    setTabOrder(Edit1, ComboBox1);
    setTabOrder(ComboBox1, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(CheckBox3, CheckBox5);
    setTabOrder(CheckBox5, CheckBox4);
    setTabOrder(CheckBox4, CheckBox8);
    setTabOrder(CheckBox8, CheckBox7);
    setTabOrder(CheckBox7, CheckBox6);
    setTabOrder(CheckBox6, foldername);
    for (QGroupBox* group : {GroupBox1, GroupBox2, GroupBox3}) {
        FocusFirstOnMnemonic(group);
    }

    // Names to start with, マーカー1 to マーカー5, until SetMarkers brings others.
    for (int i = 0; i < 5; ++i) {
        markerNames_[static_cast<std::size_t>(i)] =
            QStringLiteral("マーカー") + QString::number(i + 1);
    }
    ComboBox1->Rebuild(markerNames_, markerColours_);
}

// Only stores the values: the list takes them over in FormShow, at the next show.
void TFindDlg::SetMarkers(const std::array<QString, 5>& names, const std::array<int, 5>& colours) {
    markerNames_ = names;
    markerColours_ = colours;
}

// Entry 0 of the marker list means no marker condition, and so does -1, a list without a
// selection: both give Marker 0. Entry 3 gives Marker 3.
search::SearchConditions TFindDlg::Conditions() const {
    search::SearchConditions c;
    c.Text = ToCp932(Edit1->text());
    c.Marker = ComboBox1->currentIndex() > 0 ? ComboBox1->currentIndex() : 0;
    c.DocName = CheckBox1->isChecked();
    c.Memo = CheckBox2->isChecked();
    c.Body = CheckBox3->isChecked();
    c.PathName = CheckBox5->isChecked();
    c.MatchCase = CheckBox4->isChecked();
    c.Fuzzy = CheckBox8->isChecked();
    return c;
}

// No value means that no folder is wanted. A checked box with an empty field gives an empty string
// instead, so callers have to tell the two apart.
std::optional<QString> TFindDlg::ResultFolder() const {
    if (!CheckBox6->isChecked()) {
        return std::nullopt;
    }
    return foldername->text();
}

// showEvent does not reset this switch, so it keeps its state from one show to the next.
void TFindDlg::SetAllFolders(bool all) {
    CheckBox7->setChecked(all);
}

bool TFindDlg::AllFolders() const {
    return CheckBox7->isChecked();
}

void TFindDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. The folder entries are then kept; only a show by the program clears them.
    if (!event->spontaneous()) {
        // Goes through toggled to CheckBox6Click, which also disables the name field.
        CheckBox6->setChecked(false);
        foldername->clear();
    }
    FormShow();
}

void TFindDlg::FormShow() {
    CentreOnScreen(this);
    // The markers as they are named and coloured now; no marker condition.
    ComboBox1->Rebuild(markerNames_, markerColours_);
    ComboBox1->setCurrentIndex(0);
    // The previous search's text stands ready; typing replaces it.
    Edit1->setFocus();
    Edit1->selectAll();
}

void TFindDlg::OKBtnClick() {
    accept();
}

void TFindDlg::CancelBtnClick() {
    reject();
}

// Reads the state from the box rather than from the signal, so that the constructor can call it
// directly.
void TFindDlg::CheckBox6Click() {
    const bool on = CheckBox6->isChecked();
    Label2->setEnabled(on);
    foldername->setEnabled(on);
}

// ---- progress of a long search ----------------------------------------------

TSearchProgress::TSearchProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SearchProgress"));
    setWindowTitle(QStringLiteral("検索"));
    // Its parent waits; every other window, and 中止, answer.
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Plain pixels here, without the scaling of the search dialog.
    setFixedSize(360, 132);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 10, 328, 22);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 34, 328, 22);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 60, 328, 20);
    ProgressBar1->setTextVisible(false);
    StopBtn = new QPushButton(QStringLiteral("中止"), this);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    StopBtn->setGeometry(254, 92, 90, 30);
    // With no default button in the dialog, a stray Enter does not stop the search.
    StopBtn->setAutoDefault(false);
    connect(StopBtn, &QPushButton::clicked, this, [this] { Q_EMIT StopRequested(); });
}

void TSearchProgress::SetProgress(int done, int total) {
    Label1->setText(QStringLiteral("文書を読んでいます: %1 / %2").arg(done).arg(total));
    // A range of 0 to 0 would turn the bar into a moving busy indicator. With a total of 0 the
    // range is 0 to 1, and the bar stays empty at 0.
    ProgressBar1->setRange(0, total > 0 ? total : 1);
    ProgressBar1->setValue(done);
}

void TSearchProgress::SetReading(const std::string& nativePath) {
    const QString path = QString::fromStdString(nativePath);
    // For "/a/b.txt" the last slash is at 2, so the name starts at 3: "b.txt". Without a slash
    // lastIndexOf gives -1, and the whole path is taken. Eliding in the middle keeps the extension
    // in view; the tool tip holds the full path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    Label2->setText(Label2->fontMetrics().elidedText(name, Qt::ElideMiddle, Label2->width()));
    Label2->setToolTip(path);
}

// One way only: nothing enables the button again, so a new search needs a new window.
void TSearchProgress::SetStopping() {
    StopBtn->setEnabled(false);
    StopBtn->setText(QStringLiteral("中止しています…"));
}

// Esc arrives here. The base class is not called, since it would hide the window while the search
// still runs. Esc and the close box work even after SetStopping, so StopRequested can come more
// than once.
void TSearchProgress::reject() {
    Q_EMIT StopRequested();
}

void TSearchProgress::closeEvent(QCloseEvent* event) {
    event->ignore(); // the window goes when the search has ended
    Q_EMIT StopRequested();
}

SearchProgressWindow::SearchProgressWindow(QWidget* parent, int delayMs,
                                           std::function<void()> onStop)
    : parent_(parent), delayMs_(delayMs), onStop_(std::move(onStop)) {
    // The delay counts from construction, not from the first Update.
    clock_.start();
}

SearchProgressWindow::~SearchProgressWindow() {
    if (window_) {
        // hide() and not close(): closeEvent would refuse to close and ask for a stop. window_
        // then deletes the dialog. As the dialog is also a Qt child of parent_, the parent must
        // outlive this object.
        window_->hide();
    }
}

// With a delay of 500 ms, a call at 300 ms shows nothing and one at 520 ms creates the window; a
// search that ends sooner never shows one. No events are handled here, so the caller must see to
// it that they run, or no click on the button arrives.
void SearchProgressWindow::Update(int done, int total, const std::string& reading) {
    if (!window_) {
        if (clock_.elapsed() < delayMs_) {
            return;
        }
        window_ = std::make_unique<TSearchProgress>(parent_);
        // The button is greyed first, so that it already shows the stop while onStop_ runs.
        // Capturing this is sound because the window, which sends the signal, is owned by this
        // object.
        QObject::connect(window_.get(), &TSearchProgress::StopRequested, window_.get(), [this] {
            Stopping();
            if (onStop_) {
                onStop_();
            }
        });
        // The stop may have been asked for before there was a window to show it.
        if (stopping_) {
            window_->SetStopping();
        }
        window_->SetProgress(done, total);
        window_->SetReading(reading);
        CentreOnScreen(window_.get());
        window_->show();
    } else {
        window_->SetProgress(done, total);
        window_->SetReading(reading);
    }
}

// Records the stop and shows it, but does not call onStop_; only a request from the window does
// that.
void SearchProgressWindow::Stopping() {
    stopping_ = true;
    if (window_) {
        window_->SetStopping();
    }
}

} // namespace mildas::ui
