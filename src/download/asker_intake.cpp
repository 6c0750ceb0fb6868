#include "download/asker_intake.h"

#include "app/tfrm_tray.h"
#include "download/tfrm_asker.h"
#include "core/clock.h"
#include "platform/qt_shell.h"
#include "intercept/tray_channel_server.h"

namespace fm {

void registerIntake(TrayChannelServer& channel, Prompter& prompter, Shell& shell,
                    const Clock& clock, TransferOptions options) {
    channel.registerHandler(TrayMessage::InterceptRequest,
                            [&prompter, &shell, &clock, options](
                                const std::string& payload, const TrayChannelServer::Reply& reply) {
                                openInterceptedDownload(payload, prompter, shell, clock, options);
                                reply();
                            });
}

void installIntake(TfrmTray& tray, Prompter& prompter) {
    // Live as long as the program: every dialog refers to them.
    static QtShell shell;
    static SystemClock clock;
    if (TrayChannelServer* channel = tray.channel())
        registerIntake(*channel, prompter, shell, clock);
    tray.setCommandLineHandler([&prompter](const std::vector<std::string>& arguments) {
        DoCommandLine(prompter, arguments);
    });
}

}  // namespace fm
