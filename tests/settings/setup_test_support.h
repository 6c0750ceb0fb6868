// Shared by the window tests of the Options dialog and the wizard.
#pragma once

#include <QString>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/help_window.h"
#include "core/ini_file.h"
#include "support/scripted_prompter.h"

namespace fm::test {

// Records help requests instead of opening anything ("" = the whole file).
class HelpRecorder {
  public:
    HelpRecorder() {
        help::setRequestHook([this](const QString& topic) { topics.push_back(topic); });
    }
    ~HelpRecorder() { help::setRequestHook({}); }
    std::vector<QString> topics;
};

// $XDG_CONFIG_HOME inside the profile, so the autostart entry lands there.
class ConfigHome {
  public:
    explicit ConfigHome(const std::string& profileDir) : dir_(profileDir + "xdg-config") {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            old_ = old, hadOld_ = true;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~ConfigHome() {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    std::string entry() const { return dir_ + "/autostart/Fetchmoor.desktop"; }

  private:
    std::string dir_;
    std::string old_;
    bool hadOld_ = false;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    IniFile::clearCache();
}

}  // namespace fm::test
