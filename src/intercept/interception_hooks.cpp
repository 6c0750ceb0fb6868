#include "intercept/interception_hooks.h"

#include <QCoreApplication>

#include "intercept/registration.h"
#include "intercept/binary_check_handler.h"
#include "intercept/tray_channel_server.h"
#include "core/install_layout.h"

namespace fm {

void registerInterceptionComponent(Prompter& prompter) {
    RegistryStore store;
    // No Navigator registry object exists on this platform.
    const AutomationTable automation;
    DlopenComponentLoader loader;
    // Beside the executable, or in the installed program's libexec directory.
    const std::string componentDir =
        layout::componentDirectory(QCoreApplication::applicationDirPath().toStdString() + "/");
    RegistrationContext context{componentDir, store, automation, loader, prompter};
    registerComponent(context);
}

void installBinaryCheck(TrayChannelServer* channel, Prompter& prompter, QObject* parent) {
    if (!channel)
        return;
    auto* handler = new BinaryCheckHandler(prompter, parent);
    handler->install(*channel);
}

}  // namespace fm
