#include "platform/palette_colours.h"

#include <algorithm>
#include <cmath>

namespace fm::colours {
namespace {

double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

}  // namespace

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double minimum) {
    if (contrast(wanted, background) >= minimum)
        return wanted;
    // Away from the background: lighter on a dark one, darker on a light one.
    const bool lighten = luminance(background) < 0.18;
    QColor c = wanted.toHsl();
    for (int step = 0; step < 40 && contrast(c, background) < minimum; ++step) {
        const float l = c.lightnessF();
        c.setHslF(c.hslHueF(), c.hslSaturationF(),
                  lighten ? std::min(1.0f, l + 0.025f) : std::max(0.0f, l - 0.025f));
    }
    if (contrast(c, background) < minimum)
        return textOn(background);
    return c.toRgb();
}

QColor link(const QPalette& palette, const QColor& background) {
    return readableOn(palette.color(QPalette::Link), background);
}

QColor textOn(const QColor& background) {
    return contrast(Qt::black, background) >= contrast(Qt::white, background) ? QColor(Qt::black)
                                                                              : QColor(Qt::white);
}

}  // namespace fm::colours
