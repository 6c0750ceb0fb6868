// The intake's place in the program: intercept requests of the tray channel
// open download dialogs, and the command line is shown.
#pragma once

#include "download/transfer_engine.h"

namespace fm {

class Clock;
class Prompter;
class Shell;
class TfrmTray;
class TrayChannelServer;

// Answers 0x004A on the channel: each request gets a new download dialog,
// and its reply frame goes out once that dialog is shown. The references
// must outlive the channel.
void registerIntake(TrayChannelServer& channel, Prompter& prompter, Shell& shell,
                    const Clock& clock, TransferOptions options = {});

// The program's intake: registerIntake on the tray's channel (when it has
// one) and DoCommandLine as the tray's command-line handler, with the
// desktop shell and the system clock.
void installIntake(TfrmTray& tray, Prompter& prompter);

}  // namespace fm
