#pragma once
// The program's three message boxes, centred on the screen: error ("ｴﾗｰ",
// OK), information ("情報", OK) and confirmation ("確認", はい/いいえ, where
// only はい consents). Message texts are filled before display with Fill;
// a detail, when given, stands below the text (the cause of a failure and
// what to do, see Causes.h).

#include <QString>

namespace mildas::ui {

void ErrorBox(const QString& text, const QString& detail = {});
void InfoBox(const QString& text, const QString& detail = {});
// Which button Enter presses in a confirmation box: はい, or いいえ for a
// question whose はい destroys data.
enum class Preset { Yes, No };
// True only when the user answered はい.
bool ConfirmBox(const QString& text, const QString& detail = {}, Preset preset = Preset::Yes);

// The first "%s" of pattern replaced by value.
QString Fill(const QString& pattern, const QString& value);
// The first "%d" of pattern replaced by value in decimal.
QString Fill(const QString& pattern, int value);

// Captions and button texts, for tests that answer the boxes.
QString ErrorCaption();
QString InfoCaption();
QString ConfirmCaption();
QString OkText();
QString YesText();
QString NoText();

} // namespace mildas::ui
