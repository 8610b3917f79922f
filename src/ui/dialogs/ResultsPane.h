#pragma once
// The results pane under the folder lists: one row per hit of the last
// search (document, folder, the fields that matched, where a body hit lies
// and the text around it), a title with the counts, and a footer that says
// what the search did not look at. The window gives it the rows
// (SetResults) and follows its signals: a row selected, a row opened, the
// documents not body-searched to be searched after all.
//
// Rows live in a table model, so thousands of them cost no widgets.

#include "search/snippet.h"

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace mildas::ui {

// One hit as the pane shows it.
struct ResultRow {
    int slot = 0; // the tab of the entry's folder
    int row = 0;  // the entry's stored row
    // The entry's record as it was at the search, to find it again after
    // rows moved (code page 932 bytes).
    std::string cp932Name, cp932Path;
    QString docName, folderName, path;
    unsigned fields = 0; // search::FieldBit
    bool hasSnippet = false;
    QString before, match, after; // the text around the first body match
    search::HitPlace place;
};

// What the search did not look at, for the footer.
struct ResultsFooter {
    bool stopped = false;
    int bodiesToRead = 0;
    int bodiesRead = 0;
    int bodyOff = 0; // entries not body-searched: their 文書内検索 is しない
    // Documents whose text could not be read: name and reason.
    std::vector<std::pair<QString, QString>> unread;
};

// "48件 (本文 31, 名前 9, メモ 2, パス 6)": the count of rows and of each field.
QString ResultsTitle(const std::vector<ResultRow>& rows);
// "名前 / 本文": the fields of a row.
QString FieldsText(unsigned fields);
// "12行目", "3ページ", "スライド 2", the sheet's name; empty when not known.
QString PlaceText(const search::HitPlace& place);
// What Ctrl+C copies of a row: name, path and snippet, tab-separated.
QString CopyText(const ResultRow& row);

class TResultsModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { NameColumn, FolderColumn, FieldsColumn, PlaceColumn, SnippetColumn, Columns };
    // The three parts of the snippet (before, match, after) as a QStringList.
    enum Roles { SnippetRole = Qt::UserRole + 1 };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void SetRows(std::vector<ResultRow> rows);
    const std::vector<ResultRow>& Rows() const noexcept { return rows_; }
    ResultRow* Row(int i) noexcept;

  private:
    std::vector<ResultRow> rows_;
};

// Draws a snippet with its match highlighted, the text before it cut from
// the left so that the match stays in view.
class TSnippetDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class TResultsPane final : public QDockWidget {
    Q_OBJECT
  public:
    explicit TResultsPane(QWidget* parent = nullptr);

    QTableView* ResultList;
    TResultsModel* Model;
    QLabel* StatusLabel;    // 中止しました — …
    QLabel* BodyOffLabel;   // 本文検索しない文書 N件は本文を調べていません
    QPushButton* BodyOnBtn; // 本文も検索する
    QLabel* UnreadLabel;    // documents whose text could not be read
    QMenu* PopupMenu;
    QAction* KResultOpen; // 開く(&O) (Enter, double click)
    QAction* KResultPage; // このページを開く(&P): shown when the row's page can be opened
    QAction* KResultCopy; // コピー(&C) Ctrl+C
    QAction* KResultHide; // Escape

    void SetResults(std::vector<ResultRow> rows, const ResultsFooter& footer);
    const std::vector<ResultRow>& Rows() const noexcept { return Model->Rows(); }
    // The row under the list's cursor, -1 when there is none.
    int CurrentResult() const;
    // Makes row i current without reporting it (RowSelected).
    void ShowCurrent(int i);
    // Records where the entry of row i is now.
    void MoveEntry(int i, int slot, int row);
    // Whether 「このページを開く」 is offered for a row; asked when the popup opens.
    void SetPageOpener(std::function<bool(const ResultRow&)> canOpen);
    // The popup's items as they stand for row i (このページを開く shown or not).
    void PreparePopup(int i);

  Q_SIGNALS:
    void RowSelected(int i);
    void RowActivated(int i);
    void PageRequested(int i);
    void BodyOnRequested();
    // The pane's height or visibility changed: the lists above make room.
    void Resized();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The list's own keys: Enter opens, Ctrl+C copies, Escape hides, before
    // the view's defaults (which copy one cell).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CopySelected();
    std::function<bool(const ResultRow&)> canOpenPage_;
    bool quiet_ = false;
};

} // namespace mildas::ui
