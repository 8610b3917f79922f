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
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <vector>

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

// Types text into w character by character as key presses carrying the text,
// as an input method delivers Japanese (QTest::keyClicks takes Latin-1 only).
inline void TypeText(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        i += n - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(w, &release);
    }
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
    TypeText(edit, text);
    return true;
}

// The rows of a file dialog's detail list once it holds count of them: the
// name, then what the other columns show (size, type, date).
inline QMap<QString, QStringList> FileDialogRows(QWidget* dialog, int count) {
    QMap<QString, QStringList> rows;
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) {
        return rows;
    }
    const QAbstractItemModel* model = view->model();
    for (int wait = 0; wait < 500 && model->rowCount(view->rootIndex()) < count; ++wait) {
        QTest::qWait(10);
    }
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        QStringList columns;
        for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
            columns << model->index(row, column, view->rootIndex()).data().toString();
        }
        rows.insert(columns.takeFirst(), columns);
    }
    return rows;
}

// An answer that is for a modal widget of one class only (see Expect).
struct ExpectedAnswer {
    const QMetaObject* type;
    std::function<void(QWidget*)> call;
    void operator()(QWidget* w) const { call(w); }
};

// Answers the modal widgets that appear from now on, one answer each, in
// order. A dialog that is shown again after it was closed counts anew.
//
// A modal widget is answered once it is the active window, as a person
// answers a dialog only once it has the keyboard: until then its focus
// widget has no focus, and a dialog such as QFileDialog treats typed text
// differently (its name box then adds to the selection it kept from its
// last showing instead of replacing it). The offscreen platform does not
// activate the window below one that closes, so the driver asks for it.
// An answer made with Expect waits, too, until the active modal widget is
// of its class, so a widget that is only passing through is not taken.
class ModalAnswers : public QObject {
  public:
    using Answer = std::function<void(QWidget*)>;

    explicit ModalAnswers(std::vector<Answer> answers, int timeoutMs = 5000)
        : answers_(std::move(answers)) {
        before_ = QApplication::activeModalWidget();
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            // A widget still waiting for its activation or of another
            // class than expected is answered now, so that a wrong one
            // fails the check of its answer instead of staying open.
            late_ = true;
            Poll();
            if (!QTest::currentTestFailed()) {
                timer_.stop();
            }
        });
        deadline_.start(timeoutMs);
    }

    // How many modal widgets were answered.
    int Count() const { return static_cast<int>(titles_.size()); }
    bool AllAnswered() const { return Count() == static_cast<int>(answers_.size()); }
    QString Title(int i = 0) const { return titles_.value(i); }
    // The message of a message box, empty for other dialogs.
    QString Text(int i = 0) const { return texts_.value(i); }
    // The captions of a message box's buttons.
    QStringList Buttons(int i = 0) const { return buttons_.value(i); }
    // What a message box shows below its text (empty when nothing).
    QString Detail(int i = 0) const { return details_.value(i); }
    // The caption of the button Enter presses in a message box.
    QString DefaultButton(int i = 0) const { return defaults_.value(i); }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (QTest::currentTestFailed()) {
            // The test has failed: close whatever the code under test opens
            // next as well, so that it returns to the test.
            if (auto* dialog = qobject_cast<QDialog*>(modal);
                dialog != nullptr && dialog != before_ && dialog->isVisible()) {
                dialog->reject();
            }
            return;
        }
        if (waitingForClose_) {
            if (answered_ && answered_->isVisible() && modal == answered_) {
                return;
            }
            waitingForClose_ = false;
        }
        if (modal == nullptr || !modal->isVisible() || (modal == before_ && Count() == 0)) {
            return;
        }
        const auto i = static_cast<std::size_t>(Count());
        if (i >= answers_.size()) {
            timer_.stop();
            return;
        }
        if (!Ready(modal, i)) {
            if (!late_) {
                return;
            }
            qWarning("ModalAnswers: %s answered at the time-out, not active or not expected",
                     modal->metaObject()->className());
        }
        titles_.append(modal->windowTitle());
        QString text;
        QString detail;
        QString preset;
        QStringList buttons;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            detail = box->informativeText();
            for (QAbstractButton* b : box->buttons()) {
                buttons.append(b->text());
            }
            if (const QPushButton* d = box->defaultButton()) {
                preset = d->text();
            }
        }
        texts_.append(text);
        details_.append(detail);
        defaults_.append(preset);
        buttons_.append(buttons);
        answered_ = modal;
        waitingForClose_ = true;
        answers_[i](modal);
        // A check that failed inside the answer left the dialog open: close
        // it, so the test reports the failure instead of hanging on it.
        if (QTest::currentTestFailed() && answered_ && answered_->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(answered_.data())) {
                dialog->reject();
            }
        }
    }

    // Whether modal is the widget answer i is for, and has the keyboard.
    bool Ready(QWidget* modal, std::size_t i) {
        if (const auto* expected = answers_[i].target<ExpectedAnswer>();
            expected != nullptr && expected->type->cast(modal) == nullptr) {
            return false;
        }
        if (modal->isActiveWindow()) {
            return true;
        }
        modal->activateWindow();
        return false;
    }

    std::vector<Answer> answers_;
    QPointer<QWidget> before_;
    QPointer<QWidget> answered_;
    bool waitingForClose_ = false;
    bool late_ = false;
    QTimer timer_;
    QTimer deadline_;
    QStringList titles_;
    QStringList texts_;
    QStringList details_;
    QStringList defaults_;
    QList<QStringList> buttons_;
};

// Answers the next modal widget only.
class NextModal final : public ModalAnswers {
  public:
    explicit NextModal(Answer answer, int timeoutMs = 5000)
        : ModalAnswers({std::move(answer)}, timeoutMs) {}
    bool Seen() const { return Count() == 1; }
};

// The common answers.
inline ModalAnswers::Answer Press(const QString& buttonText) {
    return [buttonText](QWidget* w) { PressButton(w, buttonText); };
}

// An answer for a modal widget of class T only: ModalAnswers waits until
// the active modal widget is a T, and answer gets it as a T. Another widget
// (only at the time-out) fails the test and is closed.
//
//     ModalAnswers answers({Expect<QMessageBox>([&](QMessageBox* box) {
//         text = box->text();
//         PressButton(box, OkText());
//     })});
template <class T, class F> ModalAnswers::Answer Expect(F answer) {
    return ExpectedAnswer{
        &T::staticMetaObject, [answer](QWidget* w) {
            T* typed = qobject_cast<T*>(w);
            QVERIFY2(typed != nullptr,
                     qPrintable(QStringLiteral("%1 answered, %2 expected")
                                    .arg(QString::fromLatin1(w->metaObject()->className()),
                                         QString::fromLatin1(T::staticMetaObject.className()))));
            answer(typed);
        }};
}

} // namespace mildas::test
