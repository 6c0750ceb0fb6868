// The program: a tray window, no visible main window, one message loop.
#include <QApplication>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "app/downloads_settings.h"
#include "app/second_start.h"
#include "app/startup_windows.h"
#include "app/tfrm_tray.h"
#include "core/clock.h"
#include "core/dlmain.h"
#include "core/install_layout.h"
#include "core/profile.h"
#include "download/download_list.h"
#include "download/speed_limiter.h"
#include "intercept/tray_channel_server.h"
#include "library/library_session.h"
#include "platform/desktop_notifier.h"
#include "platform/libsecret_store.h"
#include "platform/qt_prompter.h"
#include "platform/qt_shell.h"
#include "ui/app_icon.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Dates are written in the user's short date format.
    std::setlocale(LC_ALL, "");
    // Every settings file is found through the profile located here, once.
    const fm::Profile profile = fm::Profile::locate();
    fm::Profile::setCurrent(profile);
    QApplication::setApplicationName(QStringLiteral("Fetchmoor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Fetchmoor"));
    // Docks and task switchers (Wayland's app id) find the entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(fm::kDesktopEntryId));
    QApplication::setWindowIcon(fm::programIcon());
    // The tray window is the main window and is never shown: closing the
    // last visible window must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    fm::QtPrompter prompter;
    fm::QtShell shell;
    fm::SystemClock clock;
    // Declared before the tray window, which answers on it until it goes.
    fm::TrayChannelServer channel;
    // What the library window looks at; declared before the tray window, which
    // owns the windows that use it.
    fm::LibrarySession session(profile);
    // One limiter shares the bandwidth of every transfer of the list.
    const auto limiter = std::make_shared<fm::SpeedLimiter>();
    fm::TransferOptions transferOptions;
    transferOptions.limiter = limiter;
    // Passwords of addresses, kept in the desktop's keyring between runs; declared before the
    // list, which hands it what it keeps and forgets until it goes.
    fm::LibsecretStore secrets;
    // Every download of the program; declared before the tray window, whose
    // download dialogs watch it. Its workers hand their news to this thread.
    fm::DownloadList downloads(
        profile.file("downloads.ini"),
        [&app](std::function<void()> call) {
            QMetaObject::invokeMethod(&app, std::move(call), Qt::QueuedConnection);
        },
        clock, transferOptions);
    downloads.setSecretStore(&secrets);
    fm::TfrmTray tray(prompter);

    std::vector<std::string> arguments;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        arguments.push_back(args[i].toStdString());

    // One instance per user: the browser side finds the program through this
    // socket. A second start hands its command line to the running instance,
    // which brings its library window up, and ends.
    switch (channel.listen()) {
        case fm::TrayChannelServer::ListenResult::AlreadyRunning:
            return fm::handOverToRunningInstance(arguments, prompter);
        case fm::TrayChannelServer::ListenResult::Failed:
            // The library works without it; only browsers cannot hand downloads over.
            std::cerr << "Fetchmoor: " << channel.errorString().toStdString()
                      << "; downloads from browsers cannot reach this instance.\n";
            break;
        case fm::TrayChannelServer::ListenResult::Listening:
            break;
    }
    tray.setChannel(&channel);
    // A refused request (a command line too long to show, a malformed frame)
    // leaves a trace for whoever sent it.
    QObject::connect(&channel, &fm::TrayChannelServer::connectionRefused, [](const QString& why) {
        std::cerr << "Fetchmoor: a request on the tray channel was refused: " << why.toStdString()
                  << "\n";
    });

    fm::DesktopNotifier notifier;
    fm::installStartupWindows(tray, prompter, shell, clock, session, downloads, *limiter,
                              &notifier);
    // Unfinished downloads come back, and resume by themselves unless the
    // user chose otherwise.
    try {
        fm::applyDownloadsSettings(downloads, *limiter);
        downloads.load(fm::dlmain::resumeUnfinishedAtStart());
    } catch (const std::exception& e) {
        prompter.message(e.what());
    }

    try {
        tray.formCreate(arguments);
    } catch (const std::exception& e) {
        // A failure during start-up is shown; the program stays in the tray.
        prompter.message(e.what());
    }
    return QApplication::exec();
}
