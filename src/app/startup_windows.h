// Registers every long-lived window, the component registration and the
// command-line intake with the tray window. The one place where they are plugged in.
#pragma once

namespace fm {

class Clock;
class LibrarySession;
class Prompter;
class Shell;
class TfrmTray;

// The ports and the session outlive the tray window and every window it makes.
void installStartupWindows(TfrmTray& tray, Prompter& prompter, Shell& shell, const Clock& clock,
                           LibrarySession& session);

}  // namespace fm
