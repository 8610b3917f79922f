/*
 * Edits the window's tool table: a default editor plus five tools, each with a path and a caption.
 * FormShow copies table_ into the boxes when the dialog is shown, and FormClose copies the boxes
 * back on the way out through done. In between, a browsed path goes straight into table_, while
 * captions and the editor name live in their boxes until the close. All six browse buttons go
 * through Browse, which shares one file dialog and one starting folder and lets through only paths
 * that fit the settings' CP932 byte limit.
 */
#include "ui/dialogs/Regtool.h"

#include "platform/desktop/associations.h"
#include "platform/desktop/icons.h"
#include "platform/text.h"
#include "ui/support/AppPaths.h"
#include "ui/support/Causes.h"
#include "ui/support/Cp932Validator.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtDialogs.h"
#include "ui/support/QtText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStyle>

namespace mildas::ui {

namespace {

// The caption a tool gets from its path: the file-name part, empty without
// a path.
QString FileNameCaption(const QString& path) {
    // Goes to CP932 and back because FileNamePart works on the stored encoding, not on QString.
    return FromCp932(text::FileNamePart(ToCp932(path)));
}

// The file dialog's list: with the program filter on, only folders and
// executable files.
class ProgramFilterProxy final : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetProgramsOnly(bool on) {
        if (on != programsOnly_) {
            programsOnly_ = on;
            invalidateFilter();
        }
    }

    // Replaces only the display text, and only where FileListText has one to offer; icons, sizes
    // and other roles come from the source model. The index belongs to this proxy, so it must be
    // mapped to the source before the file model can use it.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files != nullptr) {
            if (QVariant text = FileListText(*files, mapToSource(index)); text.isValid()) {
                return text;
            }
        }
        return QSortFilterProxyModel::data(index, role);
    }

  protected:
    // Row and parent are in source coordinates here, so the file model takes them unmapped.
    // Folders pass whatever their contents, otherwise the user could not walk down to a program.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!programsOnly_ || files == nullptr) {
            return true;
        }
        const QModelIndex index = files->index(row, 0, parent);
        const QFileInfo info = files->fileInfo(index);
        return info.isDir() || info.isExecutable();
    }

  private:
    // Starts on to match the program filter, which is first in the dialog's filter list:
    // filterSelected comes only once the user picks a filter.
    bool programsOnly_ = true;
};

// File dialog filters. The part in parentheses is hidden from the user.
QString ProgramFilter() {
    // The * lets every name through Qt's own matching; what counts as a program is decided by
    // ProgramFilterProxy from the file's executable permission, not from its extension.
    return QStringLiteral("*.exe;*.com (*)");
}
QString AllFilesFilter() {
    return QStringLiteral("全てのファイル (*)");
}

} // namespace

TRegistTool::TRegistTool(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("RegistTool"));
    setWindowTitle(QStringLiteral("ツール登録"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(343, 397);
    QFont font(QStringLiteral("System"));
    font.setPixelSize(13);
    setFont(font);

    auto browseButton = [](QWidget* parent, const QString& name) {
        auto* b = new QPushButton(QStringLiteral("参照"), parent);
        b->setObjectName(name);
        // Without this a QDialog would make a focused browse button the one that Enter presses, in
        // place of OK.
        b->setAutoDefault(false);
        return b;
    };
    auto image = [](QWidget* parent, const QString& name) {
        auto* label = new QLabel(parent);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };

    GroupBox1 = new QGroupBox(QStringLiteral("ﾃﾞﾌｫﾙﾄｴﾃﾞｨﾀ"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(7, 6, 327, 71);
    Image6 = image(GroupBox1, QStringLiteral("Image6"));
    Image6->setGeometry(10, 24, 32, 32);
    Edit6 = new QLineEdit(GroupBox1);
    Edit6->setObjectName(QStringLiteral("Edit6"));
    Edit6->setGeometry(47, 23, 203, 30);
    Edit6->setValidator(new Cp932Validator(MaxPathBytes, Edit6));
    Button6 = browseButton(GroupBox1, QStringLiteral("Button6"));
    Button6->setGeometry(255, 28, 65, 26);
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    EditorInUse = new QLabel(GroupBox1);
    EditorInUse->setObjectName(QStringLiteral("EditorInUse"));
    EditorInUse->setGeometry(47, 54, 273, 15);
    QFont note(font);
    note.setPixelSize(11);
    EditorInUse->setFont(note);
    // Runs for typed text and for setText alike, so browsing for an editor refreshes the note
    // without a call of its own.
    connect(Edit6, &QLineEdit::textChanged, this, [this] { ShowEditorInUse(); });

    // The frame around the rows comes first so the rows lie above it.
    GroupBox2 = new QGroupBox(QStringLiteral("ﾂｰﾙ 1～5"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(11, 84, 327, 261);
    GroupBox2->setFocusPolicy(Qt::NoFocus);

    constexpr std::array<int, 5> tops{112, 157, 203, 249, 294};
    for (std::size_t i = 0; i < 5; ++i) {
        const QString n = QString::number(i + 1);
        // The panel is a child of the dialog, not of GroupBox2, so its top is in dialog
        // coordinates: the last row ends at 294 + 42 = 336, inside the frame's bottom at 84 + 261
        // = 345.
        auto* panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("Panel") + n);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Raised);
        panel->setGeometry(14, tops[i], 315, 42);
        Panels[i] = panel;

        Images[i] = image(panel, QStringLiteral("Image") + n);
        Images[i]->setGeometry(4, 5, 32, 32);
        Edits[i] = new QLineEdit(panel);
        // The number at the end of these names matters for the buttons: Button1Click reads the
        // tool number from it.
        Edits[i]->setObjectName(QStringLiteral("Edit") + n);
        Edits[i]->setGeometry(40, 6, 203, 30);
        Edits[i]->setValidator(new Cp932Validator(MaxCaptionBytes, Edits[i]));
        Buttons[i] = browseButton(panel, QStringLiteral("Button") + n);
        Buttons[i]->setGeometry(247, 8, 64, 26);
        QPushButton* button = Buttons[i];
        connect(button, &QPushButton::clicked, this, [this, button] { Button1Click(button); });
    }

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(127, 357, 90, 35);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(Edit6, Button6);
    QWidget* previous = Button6;
    for (std::size_t i = 0; i < 5; ++i) {
        setTabOrder(previous, Edits[i]);
        setTabOrder(Edits[i], Buttons[i]);
        previous = Buttons[i];
    }
    setTabOrder(previous, BitBtn1);

    // One file dialog for all six browse buttons. Qt's own dialog, so that
    // the program filter can hide files that are not executable.
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails, true);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setNameFilters({ProgramFilter(), AllFilesFilter()});
    OpenDialog1->setDirectory(HomeDirectory());
    // Only the first browse starts in the home folder; Browse moves this on after each accepted
    // file.
    initialDir_ = HomeDirectory();
    auto* programs = new ProgramFilterProxy(OpenDialog1);
    OpenDialog1->setProxyModel(programs);
    connect(OpenDialog1, &QFileDialog::filterSelected, this, [programs](const QString& filter) {
        programs->SetProgramsOnly(filter == ProgramFilter());
    });
    PrepareFileDialog(OpenDialog1);
}

void TRegistTool::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TRegistTool::FormShow() {
    move(293, 150);
    ShowIcon(Image6, table_.DefaultEditor);
    Edit6->setText(table_.DefaultEditor);
    // Called outright because setText emits no textChanged when the text stays the same, for
    // example when an empty box is set to empty.
    ShowEditorInUse();
    for (std::size_t i = 0; i < 5; ++i) {
        ShowIcon(Images[i], table_.Paths[i]);
        Edits[i]->setText(table_.Captions[i]);
    }
}

void TRegistTool::Button1Click(const QPushButton* sender) {
    const QString name = sender->objectName();
    // "Button3" gives 3. A last character that is no digit gives -1 and an empty name 0, and both
    // are turned away below.
    const int n = name.isEmpty() ? 0 : name.back().digitValue();
    if (n < 1 || n > 5) {
        return;
    }
    if (const auto path = Browse()) {
        SetToolPath(n, *path);
    }
}

// Replaces a caption typed earlier with the new file's name. The new caption reaches table_ only
// in FormClose, while the path is stored at once. The number is not checked here: n must be 1 to
// 5, as it becomes index 0 to 4.
void TRegistTool::SetToolPath(int n, const QString& path) {
    const auto i = static_cast<std::size_t>(n - 1);
    table_.Paths[i] = path;
    ShowIcon(Images[i], path);
    Edits[i]->setText(FileNameCaption(path));
    Edits[i]->setFocus();
}

void TRegistTool::Button6Click() {
    if (const auto path = Browse()) {
        table_.DefaultEditor = *path;
        Edit6->setText(*path);
        ShowIcon(Image6, *path);
    }
}

// The editor box has the last word, over what Button6Click stored. A caption left empty falls back
// to the file name of its tool's path, and stays empty when the tool has no path.
void TRegistTool::FormClose() {
    const QString editor = Edit6->text();
    table_.DefaultEditor = editor.isEmpty() ? QStringLiteral("notepad.exe") : editor;
    for (std::size_t i = 0; i < 5; ++i) {
        if (Edits[i]->text().isEmpty()) {
            Edits[i]->setText(FileNameCaption(table_.Paths[i]));
        }
        table_.Captions[i] = Edits[i]->text();
    }
}

void TRegistTool::done(int result) {
    // Every way of closing ends here: OK, the close box and Escape.
    FormClose();
    // Must follow FormClose: this ends exec() and emits finished, after which the caller may read
    // Table().
    QDialog::done(result);
}

// Cancelling or a refused file leaves initialDir_ alone, so the next browse opens where the last
// accepted file was.
std::optional<QString> TRegistTool::Browse() {
    OpenDialog1->setDirectory(initialDir_);
    if (OpenDialog1->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = OpenDialog1->selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    const QString path = chosen.front();
    // The settings hold a path as at most 255 CP932 bytes.
    const auto bytes = ToCp932Exact(path);
    // The limit counts bytes, not characters: 130 kanji at two bytes each make 260 and are
    // refused. No value in bytes means that some character has no CP932 form, which selects the
    // other message below.
    if (!bytes || bytes->size() > static_cast<std::size_t>(MaxPathBytes)) {
        ErrorBox(
            Fill(QStringLiteral("%sは登録できません。"), QFileInfo(path).fileName()),
            Detail(path,
                   {bytes ? QStringLiteral("パスが255バイトを超えています。")
                          : QStringLiteral("パスにShift-JISで表せない文字が含まれています。"),
                    QStringLiteral("ファイルを浅いフォルダに移すか、名前を変えてください。")}));
        return std::nullopt;
    }
    initialDir_ = QFileInfo(path).absolutePath();
    return path;
}

void TRegistTool::ShowEditorInUse() {
    const QString editor = Edit6->text().isEmpty() ? QStringLiteral("notepad.exe") : Edit6->text();
    const desktop::ProgramTarget target = desktop::ResolveEditor(ToCp932(editor));
    // The note is only for an editor that resolves to the desktop's text application; for other
    // targets the text and the tooltip are both cleared, so neither outlives the name it was
    // about.
    if (target.kind != desktop::ProgramTarget::Kind::TextEditor) {
        EditorInUse->clear();
        EditorInUse->setToolTip({});
        return;
    }
    const QString name = QString::fromStdString(desktop::DefaultAppName("text/plain"));
    EditorInUse->setText(
        name.isEmpty()
            ? QStringLiteral("→ テキストの既定のアプリケーションがありません")
            : QStringLiteral("→ %1（テキストの既定のアプリケーション）で開きます").arg(name));
    EditorInUse->setToolTip(
        QStringLiteral("%1はこのパソコンにないため、テキストの既定のアプリケーションを使います。")
            .arg(editor));
}

void TRegistTool::ShowIcon(QLabel* image, const QString& program) {
    image->setPixmap(desktop::ProgramIcon(ToCp932(program)).pixmap(32, 32));
}

} // namespace mildas::ui
