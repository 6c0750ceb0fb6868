#include "app/startup_windows.h"

#include "app/tfrm_about.h"
#include "app/tfrm_tray.h"
#include "platform/interception_hooks.h"

namespace fm {

void installStartupWindows(TfrmTray& tray, Prompter& /*prompter*/) {
    // Windows not yet listed here are simply not created; the tray's actions
    // that show them then do nothing. In particular, without a library window
    // the first run never ends: "FirstRun" is written false by the library
    // window's creation.
    tray.setWindowFactory(StartupWindow::About,
                          [](TfrmTray& t) -> QWidget* { return new TfrmAbout(&t); });

    // Browser interception: the component is registered at every start, and
    // the binary-content check is answered on the tray channel.
    tray.setComponentRegistration([&prompter] { registerInterceptionComponent(prompter); });
    installBinaryCheck(tray.channel(), prompter, &tray);
}

}  // namespace fm
