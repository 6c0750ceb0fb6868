// Where the library window goes when it is shown from the tray, and how its
// bounds are remembered: section "Position" of dlmain.ini.
#pragma once

#include "core/ini_file.h"

namespace fm {

struct WindowBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowBounds&) const = default;
};

struct WindowPlacement {
    bool centred = true;  // no stored bounds: centre on the screen, size unchanged
    WindowBounds bounds;  // used when not centred

    bool operator==(const WindowPlacement&) const = default;
};

// "Width" absent, not an integer, or 10000 means never stored: centred, and no
// other key is read. Otherwise Height defaults to 343, Top to half the screen
// height and Left to half the screen height minus 210 (the height, as it
// always was).
WindowPlacement readWindowPlacement(const IniFile& settings, int screenHeight);

// Writes Width, Height, Top and Left together in one atomic write, so the
// section is never left half-updated.
void saveWindowPlacement(IniFile& settings, const WindowBounds& bounds);

}  // namespace fm
