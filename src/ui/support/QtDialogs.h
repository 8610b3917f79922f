#pragma once
// Qt's own dialogs and controls as this program's users expect them whatever
// the system's locale: Japanese texts, sizes and dates; a file dialog that
// takes its completion popup with it when it closes; a dialog opened over
// the window that opened it; group boxes whose mnemonic moves the focus to
// their first control, as on Windows.

#include <QVariant>

class QDialog;
class QFileDialog;
class QFileSystemModel;
class QGroupBox;
class QModelIndex;
class QRect;
class QSize;

namespace mildas::ui {

// Japanese for Qt's own texts: the default locale Japanese (Japan), Qt's
// Japanese catalogue, and the few texts that catalogue lacks. Called once,
// after the application object is made; the translators belong to it.
void UseJapaneseForQt();

// What the list of a file dialog shows for index source of files, with sizes
// and dates written by the default locale (Qt writes them by the system's);
// an invalid value where Qt's own text stands.
QVariant FileListText(const QFileSystemModel& files, const QModelIndex& source);

// Prepares a file dialog of Qt's own: its list shows sizes and dates by the
// default locale (through a proxy model, unless the dialog has one already,
// whose data() then calls FileListText), and the completion popup of its
// name box closes whenever the dialog does.
void PrepareFileDialog(QFileDialog* dialog);

// The frame rectangle of a window of frameSize opened over parentFrame:
// centred on it, or level with its top where centring would cross the top of
// the available area; always inside the available area as far as it fits.
QRect PlaceOver(const QRect& parentFrame, const QSize& frameSize, const QRect& available);

// Moves dialog, before it is shown, over the window of its parent widget as
// PlaceOver says.
void PlaceOverParent(QDialog* dialog);

// Makes group's mnemonic give the focus to its first control in tab order
// that can take it, every time (Qt gives it to the control that last had it,
// even when that one is disabled now).
void FocusFirstOnMnemonic(QGroupBox* group);

} // namespace mildas::ui
