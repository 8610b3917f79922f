#pragma once
// Text that stays readable on any fill, whatever the desktop's palette: the
// contrast ratio of two colours as WCAG 2 defines it, and the colours chosen
// by it for texts and frames drawn on a marker's colour.

#include <QColor>

namespace mildas::ui {

// The relative luminance of a colour (0 for black, 1 for white), from its
// sRGB components.
double RelativeLuminance(const QColor& colour);

// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: 1 for equal colours, 21 for
// black on white. Text wants at least 4.5, a frame or other mark at least 3.
double ContrastRatio(const QColor& a, const QColor& b);
constexpr double TextContrast = 4.5;
constexpr double MarkContrast = 3.0;

// Black or white, whichever contrasts more with fill (black when equal).
QColor ReadableText(const QColor& fill);

// The grey of a missing file's text on fill: as far from the readable text
// colour as it can be while it keeps the text contrast. Always at least 4.5
// against fill, since black or white always reaches that.
QColor ReadableGrey(const QColor& fill);

// The frame of a selected row on fill: the palette's highlight colour where
// it stands out from the fill, else the readable text colour.
QColor SelectionFrame(const QColor& fill, const QColor& highlight);

} // namespace mildas::ui
