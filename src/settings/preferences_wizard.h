// What the Configuration Wizard writes when it finishes, in its order.
#pragma once

#include <functional>
#include <string>

#include "settings/preferences_settings.h"

namespace fm::wizard {

// The text of a browser field with nothing found or chosen.
inline constexpr const char* kNotFound = "Not Found";

// The scanner list's fixed items.
inline constexpr int kNoScannerIndex = 0;
inline constexpr int kOwnScannerIndex = 1;

struct Choices {
    std::string ieLocation = kNotFound;  // edtIELoc
    std::string nsLocation = kNotFound;  // edtNSLoc
    bool ieChecked = false;              // optIE
    bool nsChecked = false;              // optNetscape
    int scannerIndex = kNoScannerIndex;  // cbScanner
    std::string scanLine;                // edtScanLine (own scanner)
    std::string path;                    // edtPath (found scanner)
    std::string parameters;              // edtParameters
    bool autoScanEnabled = false;
    bool autoScanChecked = false;
    int openWhen = 0;
    bool autoStart = true;
    preferences::SpeedSelection speed;
};

// Finish from the first write on; the speed must have been checked before
// (preferences::speedToStore not NotANumber). `startupOperation` receives
// the autostart choice after the Options dialog's box has been set from it;
// the "AutoStart" key is written after it, as designed. The keys before and
// after it are written as two batches; a refused write throws IniWriteError
// and what was written before stays written.
void finish(const Choices& choices, const std::function<void(bool)>& startupOperation);

}  // namespace fm::wizard
