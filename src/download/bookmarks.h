// The user's browser bookmarks for the download dialog's "Web BookMarks..."
// menu: Chromium's and Google Chrome's "Bookmarks" files and Firefox's
// places.sqlite. A browser or profile that is not there adds nothing.
#pragma once

#include <string>
#include <vector>

namespace fm {

struct Bookmark {
    std::string title;
    std::string url;
    bool operator==(const Bookmark&) const = default;
};

// Bookmarks of the profiles under `home` (the user's home directory when
// empty): Chromium and Chrome first (each one's "Default" profile, then
// "Profile 1", "Profile 2", ...), then Firefox; http, https and ftp
// addresses only, each address once, in the browsers' own order.
std::vector<Bookmark> readBrowserBookmarks(const std::string& home = {});

// One Chromium "Bookmarks" file (JSON); empty when absent or unreadable.
std::vector<Bookmark> readChromiumBookmarks(const std::string& path);
// One Firefox places.sqlite; read from a copy, since a running Firefox keeps
// the database locked. Empty when absent or unreadable.
std::vector<Bookmark> readFirefoxBookmarks(const std::string& placesPath);

}  // namespace fm
