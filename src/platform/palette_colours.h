// Colours taken from the desktop's palette and kept readable: a link, a
// warning or a caption drawn on a background the palette chose (light or
// dark) keeps at least the contrast asked for (WCAG contrast ratio).
#pragma once

#include <QColor>
#include <QPalette>

namespace fm::colours {

// WCAG 2 contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

// `wanted`, made lighter or darker (keeping its hue) until it reaches
// `minimum` contrast against `background`; unchanged when it already does.
QColor readableOn(const QColor& wanted, const QColor& background, double minimum = 4.5);

// The palette's link colour, readable on `background`.
QColor link(const QPalette& palette, const QColor& background);

// Black or white, whichever reads better on `background`.
QColor textOn(const QColor& background);

}  // namespace fm::colours
