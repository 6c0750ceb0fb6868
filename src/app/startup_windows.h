// Registers every long-lived window, the component registration and the
// command-line intake with the tray window. The one place where they are plugged in.
#pragma once

namespace fm {

class Clock;
class DownloadList;
class Notifier;
class LibrarySession;
class Prompter;
class Shell;
class SpeedLimiter;
class TfrmTray;

// The ports, the session, the downloads list and its limiter outlive the tray window and
// every window it makes. notifier may be null (no desktop notifications).
void installStartupWindows(TfrmTray& tray, Prompter& prompter, Shell& shell, const Clock& clock,
                           LibrarySession& session, DownloadList& downloads, SpeedLimiter& limiter,
                           Notifier* notifier = nullptr);

}  // namespace fm
