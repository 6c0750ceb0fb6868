// Registers every long-lived window, the component registration and the
// command-line intake with the tray window. The one place where they are plugged in.
#pragma once

namespace fm {

class LibrarySession;
class Prompter;
class TfrmTray;

void installStartupWindows(TfrmTray& tray, Prompter& prompter, LibrarySession& session);

}  // namespace fm
