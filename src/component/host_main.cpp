// fetchmoor-host: the native-messaging host the browser extension talks to.
// The browser starts it with the extension's origin as argument and speaks
// length-prefixed JSON on its standard input and output; each message becomes
// a request on the tray channel of the running program.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "component/host_session.h"

int main() {
    // A browser that goes away mid-reply must end us with an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    fm::ChannelTrayLink link;
    return fm::runNativeHost(STDIN_FILENO, STDOUT_FILENO, link, std::cerr);
}
