#include "app/window_position.h"

#include <algorithm>
#include <climits>
#include <string>

namespace fm {
namespace {

constexpr char kSection[] = "Position";
constexpr std::int64_t kNeverStored = 10000;

int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

}  // namespace

WindowPlacement readWindowPlacement(const IniFile& settings, int screenHeight) {
    WindowPlacement p;
    const std::int64_t width = settings.readInteger(kSection, "Width", kNeverStored);
    if (width == kNeverStored)
        return p;
    p.centred = false;
    p.bounds.width = toInt(width);
    p.bounds.height = toInt(settings.readInteger(kSection, "Height", 343));
    p.bounds.top = toInt(settings.readInteger(kSection, "Top", screenHeight / 2));
    p.bounds.left = toInt(settings.readInteger(kSection, "Left", screenHeight / 2 - 210));
    return p;
}

void saveWindowPlacement(IniFile& settings, const WindowBounds& b) {
    settings.update([&](IniDocument& doc) {
        doc.set(kSection, "Width", std::to_string(b.width));
        doc.set(kSection, "Height", std::to_string(b.height));
        doc.set(kSection, "Top", std::to_string(b.top));
        doc.set(kSection, "Left", std::to_string(b.left));
    });
}

}  // namespace fm
