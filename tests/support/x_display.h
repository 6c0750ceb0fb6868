// A private X server (Xvfb) for tests that drive the real program's windows,
// on a display number the server picks itself, and the tools that look at
// and type into its windows (xdotool, xwininfo, xprop), and a record of the
// windows mapped and unmapped (xev), so that a window shown and hidden again
// between two looks is not missed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace fm::test {

class XDisplay {
  public:
    // Starts the server; display() is empty when it could not be started.
    explicit XDisplay(const std::string& logPath);
    ~XDisplay();

    // The tools not installed, or empty.
    static std::string missingTools();

    const std::string& display() const { return display_; }  // ":N"
    std::string serverLog() const { return server_ ? server_->log() : std::string(); }

    // Top-level windows whose title matches the extended regular expression;
    // `viewable`: only those mapped and shown.
    std::vector<std::string> windows(const std::string& titleRegex, bool viewable) const;
    bool isViewable(const std::string& window) const;
    // The window that has the keyboard focus, or empty.
    std::string focusWindow() const;
    // How often the top-level window has been mapped (shown) and unmapped
    // (hidden) since the server started.
    int timesMapped(const std::string& window) const;
    int timesUnmapped(const std::string& window) const;
    // Gives the window the keyboard, as a click on it would.
    bool focus(const std::string& window) const;
    // Types the keys (xdotool names: "Return", "alt+f") on the keyboard itself, into the window
    // that has the focus, a moment apart, as a person types.
    bool type(const std::vector<std::string>& keys) const;
    // The titles of all viewable windows, for failure messages.
    std::string describeWindows() const;

  private:
    std::vector<std::string> toolEnv() const;

    int countEvents(const std::string& event, const std::string& window) const;

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> events_;
    std::string eventLog_;
    std::string display_;
};

}  // namespace fm::test
