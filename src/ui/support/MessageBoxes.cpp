/*
 * Builds each box with its own buttons and runs it modally, so the call returns only once the user
 * has answered. The public functions choose caption, icon and buttons; Run turns the answer into a
 * pointer that is null for anything but the expected button.
 */
#include "ui/support/MessageBoxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace mildas::ui {

namespace {

// A message box that places itself in the middle of the primary screen once
// its size is known, whichever window is active.
class CentredBox final : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override {
        // The base class goes first because it settles the box's size, which the centring needs.
        QMessageBox::showEvent(event);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->geometry().center());
            move(frame.topLeft());
        }
    }
};

// Compares the button itself, as the number exec returns does not identify buttons added with
// their own text.
QAbstractButton* Run(CentredBox& box, QAbstractButton* expected) {
    box.exec();
    return box.clickedButton() == expected ? expected : nullptr;
}

void ShowWithOk(const QString& caption, QMessageBox::Icon icon, const QString& text,
                const QString& detail) {
    CentredBox box(icon, caption, text, QMessageBox::NoButton);
    box.setInformativeText(detail);
    QPushButton* ok = box.addButton(OkText(), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // Lets Escape and the window's close button dismiss the box like OK.
    box.setEscapeButton(ok);
    Run(box, ok);
}

} // namespace

QString ErrorCaption() {
    return QStringLiteral("ｴﾗｰ");
}
QString InfoCaption() {
    return QStringLiteral("情報");
}
QString ConfirmCaption() {
    return QStringLiteral("確認");
}
QString OkText() {
    return QStringLiteral("OK");
}
// The "&" makes Y the mnemonic, so Alt+Y answers.
QString YesText() {
    return QStringLiteral("はい(&Y)");
}
QString NoText() {
    return QStringLiteral("いいえ(&N)");
}

void ErrorBox(const QString& text, const QString& detail) {
    ShowWithOk(ErrorCaption(), QMessageBox::Critical, text, detail);
}

void InfoBox(const QString& text, const QString& detail) {
    ShowWithOk(InfoCaption(), QMessageBox::Information, text, detail);
}

bool ConfirmBox(const QString& text, const QString& detail, Preset preset) {
    CentredBox box(QMessageBox::Question, ConfirmCaption(), text, QMessageBox::NoButton);
    box.setInformativeText(detail);
    QPushButton* yes = box.addButton(YesText(), QMessageBox::YesRole);
    QPushButton* no = box.addButton(NoText(), QMessageBox::NoRole);
    box.setDefaultButton(preset == Preset::Yes ? yes : no);
    // Escape or closing the window counts as いいえ, whichever button the preset gives to Enter.
    box.setEscapeButton(no);
    return Run(box, yes) != nullptr;
}

// A pattern without the marker comes back unchanged.
QString Fill(const QString& pattern, const QString& value) {
    QString out = pattern;
    const qsizetype at = out.indexOf(QStringLiteral("%s"));
    if (at >= 0) {
        out.replace(at, 2, value);
    }
    return out;
}

// When a pattern has both markers, fill the number first: a file name containing "%d" put in
// earlier could take the number instead.
QString Fill(const QString& pattern, int value) {
    QString out = pattern;
    const qsizetype at = out.indexOf(QStringLiteral("%d"));
    if (at >= 0) {
        out.replace(at, 2, QString::number(value));
    }
    return out;
}

} // namespace mildas::ui
