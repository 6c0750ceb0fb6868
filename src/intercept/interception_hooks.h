// The program's ends of browser interception, as start-up plugs them in.
#pragma once

class QObject;

namespace fm {

class Prompter;
class TrayChannelServer;

// Registers the interception component (FMRAuto.dll beside the executable,
// or where the installed program keeps it)
// and its browser hooks in the profile's registry store; messages go to the
// prompter. Run at every start.
void registerInterceptionComponent(Prompter& prompter);

// Answers the binary-content check (0x07E8) on the channel; the handler is a
// child of parent. Does nothing without a channel.
void installBinaryCheck(TrayChannelServer* channel, Prompter& prompter, QObject* parent);

}  // namespace fm
