/*
 * Computes contrast ratios from linear light and picks colours by them. ReadableText decides
 * between black and white, and the grey and frame choices fall back on it.
 */
#include "ui/support/Contrast.h"

#include <algorithm>
#include <cmath>

namespace mildas::ui {

namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double RelativeLuminance(const QColor& colour) {
    // Converted first, so a colour held in another model, such as HSV, is measured by its RGB
    // components.
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The two ratios multiply to 21, so the larger is at least about 4.58, above TextContrast.
QColor ReadableText(const QColor& fill) {
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return ContrastRatio(black, fill) >= ContrastRatio(white, fill) ? black : white;
}

QColor ReadableGrey(const QColor& fill) {
    // From mid-grey towards the readable text colour, the first grey that
    // keeps the contrast: the one most unlike the normal text.
    const bool dark = ReadableText(fill) == QColor(Qt::black);
    // On white the greys darken from 128; step 10 gives 118, the first to pass, at about 4.54.
    for (int step = 0; step <= 128; ++step) {
        const int level = dark ? 128 - step : std::min(255, 127 + step);
        const QColor grey(level, level, level);
        if (ContrastRatio(grey, fill) >= TextContrast) {
            return grey;
        }
    }
    return ReadableText(fill);
}

QColor SelectionFrame(const QColor& fill, const QColor& highlight) {
    return ContrastRatio(highlight, fill) >= MarkContrast ? highlight : ReadableText(fill);
}

} // namespace mildas::ui
