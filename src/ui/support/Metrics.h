#pragma once
// Font heights and colour values as the settings and the drawing count them.

#include <QColor>

class QFont;

namespace mildas::ui {

// The height of a font's characters in pixels (its em), without sign; a
// point size is converted at dpi dots per inch, rounded to the nearest pixel.
int AbsoluteFontHeight(const QFont& font, int dpi);

// Windows colour values 0x00BBGGRR to and from Qt colours.
QColor FromWinColor(int value);
int ToWinColor(const QColor& colour);

} // namespace mildas::ui
