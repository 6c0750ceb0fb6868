// Registers every long-lived window, the component registration and the
// command-line intake with the tray window. The one place where they are plugged in.
#pragma once

namespace fm {

class LibrarySession;
class Prompter;
class TfrmAsker;
class TfrmTray;
struct DownloadPrefill;

void installStartupWindows(TfrmTray& tray, Prompter& prompter, LibrarySession& session);

// Fills a download dialog from the library window's Source link and shows it.
void showDownloadDialogFor(TfrmAsker& asker, const DownloadPrefill& prefill);

}  // namespace fm
