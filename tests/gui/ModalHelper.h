#pragma once
// Answers the next modal dialog or message box as a person would: waits for
// it to appear (QApplication::activeModalWidget), lets the test look at it,
// fills it and presses one of its buttons. Arm it before the call that opens
// the dialog:
//
//     NextModal box([](QWidget* w) { PressButton(w, YesText()); });
//     window.close();
//     QVERIFY(box.Seen());
//     QCOMPARE(box.Text(), QStringLiteral("ミルダスを終了してよろしいですか？"));

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace mildas::test {

// A button's caption without its mnemonic marker: "はい(&Y)" gives "はい(Y)".
inline QString WithoutMnemonic(QString caption) {
    return caption.remove(QLatin1Char('&'));
}

// Clicks the button of w whose caption is text (with or without "&").
// False when w has no such button, or it is disabled.
inline bool PressButton(QWidget* w, const QString& text) {
    const auto buttons = w->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) {
        if ((b->text() == text || WithoutMnemonic(b->text()) == WithoutMnemonic(text)) &&
            b->isVisible() && b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Clears the line edit named name inside w and types text into it key by key.
inline bool TypeInto(QWidget* w, const QString& name, const QString& text) {
    auto* edit = w->findChild<QLineEdit*>(name);
    if (edit == nullptr) {
        return false;
    }
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    return true;
}

class NextModal final : public QObject {
  public:
    using Answer = std::function<void(QWidget*)>;

    // answer runs once, on the first modal widget that appears after arming.
    explicit NextModal(Answer answer, int timeoutMs = 5000) : answer_(std::move(answer)) {
        before_ = QApplication::activeModalWidget();
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { timer_.stop(); });
        deadline_.start(timeoutMs);
    }

    bool Seen() const { return seen_; }
    QString Title() const { return title_; }
    // The message of a message box, empty for other dialogs.
    QString Text() const { return text_; }
    // The captions of the box's buttons, in layout order.
    QStringList Buttons() const { return buttons_; }
    QWidget* Widget() const { return widget_; }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == before_ || !modal->isVisible()) {
            return;
        }
        timer_.stop();
        deadline_.stop();
        seen_ = true;
        widget_ = modal;
        title_ = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text_ = box->text();
            for (QAbstractButton* b : box->buttons()) {
                buttons_.append(b->text());
            }
        }
        answer_(modal);
    }

    Answer answer_;
    QPointer<QWidget> before_;
    QPointer<QWidget> widget_;
    QTimer timer_;
    QTimer deadline_;
    bool seen_ = false;
    QString title_;
    QString text_;
    QStringList buttons_;
};

// The common answers.
inline NextModal::Answer Press(const QString& buttonText) {
    return [buttonText](QWidget* w) { PressButton(w, buttonText); };
}

} // namespace mildas::test
