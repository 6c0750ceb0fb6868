// fetchmoor-send --doctor: for each browser found on the machine, whether its
// host manifest is in place and correct and whether the host answers, said in
// plain words with what to do when something is wrong.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

namespace fm {

struct DoctorSettings {
    std::vector<std::string> searchPath;  // the directories of $PATH
    // Longer than the host's own wait for the program's caption.
    std::chrono::milliseconds hostTimeout{15000};
};

// The directories of a $PATH value (empty entries left out).
std::vector<std::string> splitSearchPath(const char* path);

struct BrowserDiagnosis {
    std::string browser;
    std::string foundBy;             // the folder or the command that showed the browser
    bool setUp = false;              // it can hand downloads over once the program runs
    std::vector<std::string> lines;  // findings and hints, in plain words
};

// Every browser of the table that is found: its folder exists or one of its
// commands is on the search path.
std::vector<BrowserDiagnosis> diagnoseBrowsers(const DoctorSettings& settings);

// Writes the report; returns 0 when every browser found is set up, 1 when
// one is not or none was found.
int runDoctor(std::ostream& out, const DoctorSettings& settings);

}  // namespace fm
