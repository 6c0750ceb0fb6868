// The help document: an HTML manual shipped inside the program, with its
// topics as anchors. "Open the help file" hands the manual to the desktop's
// browser; a named topic is shown in a help window of our own, because
// desktop openers drop the #anchor of file addresses.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <functional>

namespace fm::help {

// The topic the wizard and the library window's "Getting Started" show.
inline constexpr const char* kGettingStarted = "Getting_Started_For_The_First_Time";

// The manual as a file the desktop can open: beside the executable
// (help/fmr.html) or where the program is installed (share/fetchmoor/help/,
// see install_layout.h), else written from the
// program's resources into $XDG_CACHE_HOME/fetchmoor/help/. Empty when no
// such file can be had.
QString documentPath();

// "Open the help file" (F1 in every window, the tray's "&Contents"): the
// manual through the desktop's opener (xdg-open), or in the help window when
// that fails.
void openHelpFile();
// A named topic in the help window.
void showTopic(const QString& topic);

// Tests route every request here instead (an empty topic for the whole
// file); an empty hook restores the desktop.
void setRequestHook(std::function<void(const QString& topic)> hook);

// The help window ("frmHelp"): one per process, created on first use by
// openHelpFile and showTopic, deleted when closed.
class HelpWindow : public QTextBrowser {
    Q_OBJECT
  public:
    HelpWindow();
    // Shows the manual scrolled to `topic` (the top when empty).
    void showTopic(const QString& topic);
};

}  // namespace fm::help
