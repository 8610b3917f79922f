#pragma once
// The program's help window: the HTML help file in a text browser, opened
// at its contents page.

#include <QWidget>

class QTextBrowser;

namespace mildas::ui {

class THelpWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit THelpWindow(QWidget* parent = nullptr);

    // Shows the window at the contents page and brings it to the front.
    void ShowContents();

    static QUrl ContentsUrl();

    QTextBrowser* HelpBrowser;
};

} // namespace mildas::ui
