/*
 * Edits an ordered list of rules, each pairing a stored path with a folder on this computer.
 * rules_ holds the working copy and RuleList only pictures it, row i standing for rules_[i]. The
 * buttons change rules_ and then call ShowRules, which counts again, refills the list and selects
 * a row. StoredEdit and LocalEdit are a scratch area: their text reaches rules_ only through
 * EditedRule, called by Add and Change. SetProposals offers stored paths that still need a folder
 * and fills StoredEdit from them.
 */
#include "ui/dialogs/PathMapDlg.h"

#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mildas::ui {

namespace {

// The message for a rule the settings file cannot keep.
QString ProblemText(RuleProblem problem) {
    // Without a default case a compiler can warn when a new problem has no message. None leaves
    // the switch and gives an empty text.
    switch (problem) {
    case RuleProblem::None:
        break;
    case RuleProblem::EmptyStored:
        return QStringLiteral("元のパスが指定されていません。");
    case RuleProblem::StoredHasBar:
        return QStringLiteral("元のパスに「|」は使えません。");
    case RuleProblem::StoredTooLong:
        return QStringLiteral("元のパスが長すぎます。");
    case RuleProblem::EmptyLocal:
        return QStringLiteral("フォルダが指定されていません。");
    case RuleProblem::LocalNotAbsolute:
        return QStringLiteral("フォルダは「/」で始まるパスで指定してください。");
    case RuleProblem::LocalNotCp932:
        return QStringLiteral("フォルダ名に使えない文字が含まれています。");
    case RuleProblem::LineBreak:
        return QStringLiteral("改行などの制御文字は使えません。");
    case RuleProblem::TooLong:
        return QStringLiteral("パスの置き換えが長すぎます。");
    }
    return {};
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps Enter for OK, the dialog's one default button, whichever of these buttons has the
    // focus.
    b->setAutoDefault(false);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption, QWidget* buddy) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    // The letter after & in the caption moves the focus to the buddy, so the field has to be
    // created before its label.
    l->setBuddy(buddy);
    return l;
}

} // namespace

TPathMapDlg::TPathMapDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PathMapDlg"));
    setWindowTitle(QStringLiteral("パスの置き換え"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont font(QStringLiteral("System"));
    font.setPixelSize(13);
    setFont(font);
    resize(640, 400);

    RuleList = new QTreeWidget(this);
    RuleList->setObjectName(QStringLiteral("RuleList"));
    // The tree serves as a flat table with top-level items only, so it needs no expand marks.
    RuleList->setRootIsDecorated(false);
    RuleList->setSelectionMode(QAbstractItemView::SingleSelection);
    RuleList->setHeaderLabels({QStringLiteral("元のパス"), QStringLiteral("このパソコンのフォルダ"),
                               QStringLiteral("文書数"), QStringLiteral("ファイルあり")});
    // Lets the two count columns shrink to their contents while the two path columns share the
    // remaining width.
    RuleList->header()->setStretchLastSection(false);
    RuleList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    RuleList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    RuleList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    RuleList->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    Label1 = Label(this, "Label1", QStringLiteral("置き換えの一覧(&T):"), RuleList);

    UpBtn = Button(this, "UpBtn", QStringLiteral("上へ(&U)"));
    DownBtn = Button(this, "DownBtn", QStringLiteral("下へ(&W)"));
    RemoveBtn = Button(this, "RemoveBtn", QStringLiteral("削除(&D)"));

    StoredEdit = new QLineEdit(this);
    StoredEdit->setObjectName(QStringLiteral("StoredEdit"));
    StoredEdit->setPlaceholderText(QStringLiteral("例: C:\\Users\\太郎\\"));
    Label2 = Label(this, "Label2", QStringLiteral("元のパス(&S):"), StoredEdit);
    LocalEdit = new QLineEdit(this);
    LocalEdit->setObjectName(QStringLiteral("LocalEdit"));
    LocalEdit->setPlaceholderText(QStringLiteral("例: /home/taro/"));
    Label3 = Label(this, "Label3", QStringLiteral("このパソコンのフォルダ(&F):"), LocalEdit);
    BrowseBtn = Button(this, "BrowseBtn", QStringLiteral("参照(&R)..."));
    AddBtn = Button(this, "AddBtn", QStringLiteral("追加(&A)"));
    ChangeBtn = Button(this, "ChangeBtn", QStringLiteral("変更(&C)"));

    ProposalList = new QListWidget(this);
    ProposalList->setObjectName(QStringLiteral("ProposalList"));
    ProposalList->setMaximumHeight(72);
    Label4 = Label(this, "Label4",
                   QStringLiteral("候補(&P)（このパソコンでの場所がわからない文書のフォルダ）:"),
                   ProposalList);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = Button(this, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ"));

    auto* side = new QVBoxLayout;
    side->addWidget(UpBtn);
    side->addWidget(DownBtn);
    side->addWidget(RemoveBtn);
    side->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(StoredEdit, 0, 1);
    grid->addWidget(AddBtn, 0, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(LocalEdit, 1, 1);
    grid->addWidget(BrowseBtn, 1, 2);
    grid->addWidget(ChangeBtn, 2, 2);
    auto* list = new QHBoxLayout;
    list->addWidget(RuleList, 1);
    list->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Label1);
    all->addLayout(list, 1);
    all->addWidget(Label4);
    all->addWidget(ProposalList);
    all->addLayout(grid);
    all->addLayout(bottom);

    setTabOrder(RuleList, UpBtn);
    setTabOrder(UpBtn, DownBtn);
    setTabOrder(DownBtn, RemoveBtn);
    setTabOrder(RemoveBtn, ProposalList);
    setTabOrder(ProposalList, StoredEdit);
    setTabOrder(StoredEdit, LocalEdit);
    setTabOrder(LocalEdit, BrowseBtn);
    setTabOrder(BrowseBtn, AddBtn);
    setTabOrder(AddBtn, ChangeBtn);
    setTabOrder(ChangeBtn, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    // OK takes nothing from the edit boxes: text typed there without Add or Change is not part of
    // the rules.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    connect(ChangeBtn, &QPushButton::clicked, this, [this] { ChangeBtnClick(); });
    connect(RemoveBtn, &QPushButton::clicked, this, [this] { RemoveBtnClick(); });
    connect(UpBtn, &QPushButton::clicked, this, [this] { UpBtnClick(); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { DownBtnClick(); });
    connect(BrowseBtn, &QPushButton::clicked, this, [this] { BrowseBtnClick(); });
    // This signal also follows the arrow keys, so the edit boxes keep up with the keyboard as well
    // as the mouse.
    connect(RuleList, &QTreeWidget::currentItemChanged, this, [this] { RuleListClick(); });
    // Clicks and activation both fill the boxes. If one action sends both signals, the second run
    // only sets the same texts again.
    connect(ProposalList, &QListWidget::itemClicked, this, [this] { ProposalListClick(); });
    connect(ProposalList, &QListWidget::itemActivated, this, [this] { ProposalListClick(); });
    Label4->hide();
    ProposalList->hide();
}

// Starts the dialog afresh and empties the proposals, so SetProposals has to be called after it.
// The counter must be stored before ShowRules, which calls it. The first rule becomes current, yet
// the edit boxes stay empty because ShowRules blocks the list's signals.
void TPathMapDlg::SetRules(const std::vector<PathRule>& rules, std::size_t capacity,
                           Counter counter) {
    rules_ = rules;
    capacity_ = capacity;
    counter_ = std::move(counter);
    StoredEdit->clear();
    LocalEdit->clear();
    ShowRules(rules_.empty() ? -1 : 0);
    SetProposals({});
}

void TPathMapDlg::SetProposals(const std::vector<std::string>& prefixes) {
    ProposalList->clear();
    for (const std::string& prefix : prefixes) {
        ProposalList->addItem(FromCp932(prefix));
    }
    const bool any = !prefixes.empty();
    Label4->setVisible(any);
    ProposalList->setVisible(any);
    if (any) {
        // Selecting a row by code sends no click, so the first proposal is put in the boxes by a
        // direct call.
        ProposalList->setCurrentRow(0);
        ProposalListClick();
    }
}

void TPathMapDlg::ProposalListClick() {
    if (const QListWidgetItem* item = ProposalList->currentItem()) {
        StoredEdit->setText(item->text());
        // A proposal gives only the stored half of a rule. The old folder belonged to something
        // else, so it is cleared and the cursor goes where the user must type.
        LocalEdit->clear();
        LocalEdit->setFocus();
    }
}

void TPathMapDlg::showEvent(QShowEvent* event) {
    // Runs before the centring, since the base handler may place the dialog over its parent.
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect outer = frameGeometry();
        outer.moveCenter(screen->geometry().center());
        move(outer.topLeft());
    }
    // With proposals StoredEdit is already filled, so typing goes on in LocalEdit. Otherwise the
    // focus goes to StoredEdit when there are no rules yet, and to the list when there are. The
    // cast gives both branches of the choice one common type.
    if (ProposalList->count() > 0) {
        LocalEdit->setFocus();
    } else {
        (rules_.empty() ? static_cast<QWidget*>(StoredEdit) : RuleList)->setFocus();
    }
}

// Rebuilds the whole list from rules_ after each change. A select outside the rows, such as -1,
// leaves no row current.
void TPathMapDlg::ShowRules(int select) {
    // The counter gets the whole map in its present order, so the numbers are taken anew after a
    // move as well as after an edit. Without a counter each rule gets a default count.
    const std::vector<RuleCount> counts =
        counter_ ? counter_(PathMap(rules_)) : std::vector<RuleCount>(rules_.size());
    // Clearing and selecting would otherwise run RuleListClick, which would overwrite the edit
    // boxes while the list is being refilled. This is also why UpdateButtons is called by hand at
    // the end.
    const QSignalBlocker quiet(RuleList);
    RuleList->clear();
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        // A counter may return fewer entries than there are rules; the remaining rows then get a
        // default count.
        const RuleCount count = i < counts.size() ? counts[i] : RuleCount{};
        auto* item = new QTreeWidgetItem(RuleList);
        item->setText(0, FromCp932(rules_[i].Stored));
        // The two halves differ in encoding: Stored holds CP932 bytes, Local holds UTF-8.
        item->setText(1, QString::fromUtf8(rules_[i].Local.data(),
                                           static_cast<qsizetype>(rules_[i].Local.size())));
        item->setText(2, QString::number(count.Matched));
        item->setText(3, QString::number(count.Present));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (select >= 0 && select < RuleList->topLevelItemCount()) {
        RuleList->setCurrentItem(RuleList->topLevelItem(select));
    }
    UpdateButtons();
}

int TPathMapDlg::CurrentRow() const {
    return RuleList->currentItem() != nullptr
               ? RuleList->indexOfTopLevelItem(RuleList->currentItem())
               : -1;
}

void TPathMapDlg::UpdateButtons() {
    // With three rules, row 0 allows Down but not Up, and row 2 allows Up but not Down, since 2 +
    // 1 is not below 3. Without a current row all four buttons are off.
    const int row = CurrentRow();
    const int count = static_cast<int>(rules_.size());
    RemoveBtn->setEnabled(row >= 0);
    ChangeBtn->setEnabled(row >= 0);
    UpBtn->setEnabled(row > 0);
    DownBtn->setEnabled(row >= 0 && row + 1 < count);
}

void TPathMapDlg::RuleListClick() {
    const int row = CurrentRow();
    // Without a current row the edit boxes keep their text.
    if (row >= 0) {
        StoredEdit->setText(RuleList->currentItem()->text(0));
        LocalEdit->setText(RuleList->currentItem()->text(1));
    }
    UpdateButtons();
}

// Builds a rule from the edit boxes, or shows a message, puts the focus in the box to correct and
// returns nothing. except is the row being changed, which may keep its own stored path; -1
// compares with every rule.
std::optional<PathRule> TPathMapDlg::EditedRule(int except) {
    // A character CP932 cannot hold stops here, so the stored path is never altered silently.
    const auto stored = ToCp932Exact(StoredEdit->text());
    if (!stored) {
        ErrorBox(QStringLiteral("元のパスに使えない文字が含まれています。"));
        StoredEdit->setFocus();
        return std::nullopt;
    }
    PathRule rule{*stored, NativePath(LocalEdit->text())};
    // The focus goes to StoredEdit when the stored path is empty, too long or has a bar in it, and
    // to LocalEdit for the other problems.
    if (const RuleProblem problem = CheckRule(rule); problem != RuleProblem::None) {
        ErrorBox(ProblemText(problem));
        (rule.Stored.empty() || problem == RuleProblem::StoredHasBar ||
                 problem == RuleProblem::StoredTooLong
             ? StoredEdit
             : LocalEdit)
            ->setFocus();
        return std::nullopt;
    }
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        // Two rules for the same stored path are refused. When row 2 is changed, index 2 is
        // skipped, so editing only its folder does not clash with itself.
        if (static_cast<int>(i) != except && SameStoredPath(rules_[i].Stored, rule.Stored)) {
            ErrorBox(Fill(QStringLiteral("%sは既に登録されています。"), StoredEdit->text()));
            StoredEdit->setFocus();
            return std::nullopt;
        }
    }
    return rule;
}

void TPathMapDlg::AddBtnClick() {
    // Tested before the boxes are read, so the user need not correct a rule there is no room for.
    // With a capacity of 3, a fourth rule is refused.
    if (rules_.size() >= capacity_) {
        ErrorBox(
            Fill(QStringLiteral("パスの置き換えは%d件までです。"), static_cast<int>(capacity_)));
        return;
    }
    if (const auto rule = EditedRule(-1)) {
        rules_.push_back(*rule);
        // The new rule goes to the end of the order and becomes the current row.
        ShowRules(static_cast<int>(rules_.size()) - 1);
    }
}

void TPathMapDlg::ChangeBtnClick() {
    const int row = CurrentRow();
    if (row < 0) {
        return;
    }
    if (const auto rule = EditedRule(row)) {
        // Replaced in place, so the rule keeps its position in the order.
        rules_[static_cast<std::size_t>(row)] = *rule;
        ShowRules(row);
    }
}

void TPathMapDlg::RemoveBtnClick() {
    const int row = CurrentRow();
    if (row < 0) {
        return;
    }
    rules_.erase(rules_.begin() + row);
    // The following rule moves up into the selection. Of three rules, removing row 0 selects row 0
    // again and removing row 2 selects min(2, 1) = 1. Removing the only rule gives -1, no
    // selection.
    ShowRules(std::min(row, static_cast<int>(rules_.size()) - 1));
}

void TPathMapDlg::UpBtnClick() {
    const int row = CurrentRow();
    if (row <= 0) {
        return;
    }
    std::swap(rules_[static_cast<std::size_t>(row)], rules_[static_cast<std::size_t>(row - 1)]);
    // The selection follows the moved rule, so repeated clicks carry it further up.
    ShowRules(row - 1);
}

void TPathMapDlg::DownBtnClick() {
    const int row = CurrentRow();
    // The last row has no neighbour to swap with: with three rules, row 2 stops here because 2 + 1
    // reaches 3.
    if (row < 0 || row + 1 >= static_cast<int>(rules_.size())) {
        return;
    }
    std::swap(rules_[static_cast<std::size_t>(row)], rules_[static_cast<std::size_t>(row + 1)]);
    ShowRules(row + 1);
}

void TPathMapDlg::BrowseBtnClick() {
    QFileDialog dialog(this, QStringLiteral("フォルダの選択"));
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    // An empty box leaves the dialog at its own starting folder.
    if (!LocalEdit->text().isEmpty()) {
        dialog.setDirectory(LocalEdit->text());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    QString folder = dialog.selectedFiles().first();
    // The folder is kept with a closing slash, so "/home/taro" becomes "/home/taro/", while the
    // root "/" already ends in one and stays as it is.
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    // Fills only the edit box; the rule list changes when the user presses Add or Change.
    LocalEdit->setText(folder);
    LocalEdit->setFocus();
}

} // namespace mildas::ui
