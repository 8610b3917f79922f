#pragma once
// パスの置き換え (TPathMapDlg): the table of path rules, each a stored prefix
// and a folder of this computer, in the order they are kept. Beside each
// rule the number of catalogue entries it maps and how many of those files
// exist here, counted again whenever the table changes.

#include "catalogue/links.h"
#include "platform/pathmap.h"

#include <QDialog>

#include <functional>
#include <vector>

class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShowEvent;
class QTreeWidget;

namespace mildas::ui {

class TPathMapDlg final : public QDialog {
    Q_OBJECT
  public:
    // Counts the catalogue's entries per rule of a map.
    using Counter = std::function<std::vector<RuleCount>(const PathMap&)>;

    explicit TPathMapDlg(QWidget* parent = nullptr);

    QLabel* Label1; // 置き換えの一覧
    QTreeWidget* RuleList;
    QLabel* Label2; // 元のパス
    QLineEdit* StoredEdit;
    QLabel* Label3; // このパソコンのフォルダ
    QLineEdit* LocalEdit;
    QPushButton* BrowseBtn;
    QPushButton* AddBtn;
    QPushButton* ChangeBtn;
    QPushButton* RemoveBtn;
    QPushButton* UpBtn;
    QPushButton* DownBtn;
    QLabel* Label4;            // 候補
    QListWidget* ProposalList; // stored prefixes proposed for new rules
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The rules to edit, the room for them and how entries are counted.
    void SetRules(const std::vector<PathRule>& rules, std::size_t capacity, Counter counter);
    const std::vector<PathRule>& Rules() const noexcept { return rules_; }
    // Stored prefixes (code page 932) offered for new rules, after SetRules,
    // which takes earlier ones away: the first stands in the box for the
    // stored path, a click on one puts it there.
    void SetProposals(const std::vector<std::string>& prefixes);
    void ProposalListClick();

    void AddBtnClick();
    void ChangeBtnClick();
    void RemoveBtnClick();
    void UpBtnClick();
    void DownBtnClick();
    void BrowseBtnClick();
    void RuleListClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The rule the two boxes hold, or nothing after its message was shown.
    // except: the row being changed, which may keep its own stored prefix.
    std::optional<PathRule> EditedRule(int except);
    void ShowRules(int select);
    int CurrentRow() const; // -1 when no rule is selected
    void UpdateButtons();

    std::vector<PathRule> rules_;
    std::size_t capacity_ = PathMap::MaxRules;
    Counter counter_;
};

} // namespace mildas::ui
