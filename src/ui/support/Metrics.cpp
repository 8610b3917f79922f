/*
 * Converts font sizes to pixels and colours to and from packed integers.
 */
#include "ui/support/Metrics.h"

#include <QFont>

#include <cmath>

namespace mildas::ui {

int AbsoluteFontHeight(const QFont& font, int dpi) {
    // Not positive when the font was set in points.
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    // 12 points at 96 dpi give 16.
    return static_cast<int>(std::lround(std::abs(font.pointSizeF()) * dpi / 72.0));
}

QColor FromWinColor(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int ToWinColor(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

} // namespace mildas::ui
