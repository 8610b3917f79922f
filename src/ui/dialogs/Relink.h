#pragma once
// The dialogs of the link commands: リンク先を探す lets the user pick one of
// the files found for a missing entry; リンク切れの確認 lists a folder's
// missing entries and says what to do with one of them or with all. The
// search for a moved file runs off the user-interface thread behind a
// progress window with 中止.

#include "platform/pathmap.h"
#include "platform/relink.h"

#include <QDialog>
#include <QString>

#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace mildas::ui {

// FindMovedFile on a thread of its own while a progress window (shown once
// the search takes half a second) offers 中止; the caller's window waits.
// The options' own OnProgress is still called, on the searching thread.
// A search stuck in a folder that does not answer (inside one slow call) is
// given up half a second past its time limit, or past 中止: the files found
// so far come back, ended by the limit (or cancelled), and the search's
// thread ends alone, without calling OnProgress again.
RelinkSearchResult SearchMovedFile(QWidget* parent, const std::string& stored, const PathMap& map,
                                   RelinkSearchOptions options = {});

// The candidates for a missing entry's file: path, size, update time, newest first.
class TRelinkDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit TRelinkDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QTreeWidget* Candidates;
    QLabel* Label2; // the search stopped at a limit
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // stored: the entry's path as screen text.
    void SetCandidates(const QString& stored, const RelinkSearchResult& found);
    // The index of the chosen candidate, -1 when none is selected.
    int Selected() const;
};

// The missing entries of a folder: document name and path.
class TLinkCheckDlg final : public QDialog {
    Q_OBJECT
  public:
    // What the user asked for; Close (0) when the dialog was closed.
    enum Action { Close = 0, Relink, RelinkAll, Remove, RemoveAll };

    explicit TLinkCheckDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QTreeWidget* Entries;
    QPushButton* RelinkBtn;
    QPushButton* RelinkAllBtn;
    QPushButton* RemoveBtn;
    QPushButton* RemoveAllBtn;
    QPushButton* CloseBtn;

    // (document name, path) of each missing entry; select: the row to select.
    void SetEntries(const std::vector<std::pair<QString, QString>>& entries, int select);
    int Selected() const;
};

} // namespace mildas::ui
