// What a window asks the download dialog to start with, as values: the
// library window's Source link and the intercept both come to the dialog
// through this, never through its controls.
#pragma once

#include <string>

namespace fm {

struct DownloadPrefill {
    // The address and how it is fetched, as in an intercept text.
    std::string protocolTag;
    std::string url;
    std::string description;
    // The name the server is asked for and the address's base.
    std::string targetFileName;
    std::string urlBase;
    // The dialog's name field.
    std::string fileName;
    // Where it goes, by name; empty: the dialog's own defaults.
    std::string section;
    std::string folder;
    // Opened from the library window (the Source link) rather than a browser.
    bool fromLibrary = false;
};

}  // namespace fm
