// The titles of the desktop's top-level windows, for the download dialog's
// search for a browser window by its title.
#pragma once

#include <string>
#include <vector>

namespace fm {

// How much of a title is kept, in characters.
inline constexpr int kWindowTitleLength = 255;

// The titles (UTF-8, at most kWindowTitleLength characters each) of the
// top-level windows, topmost first. On X11 these are the windows the window
// manager lists; without such a list, the program's own visible windows.
std::vector<std::string> desktopWindowTitles();

}  // namespace fm
