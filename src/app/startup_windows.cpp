#include "app/startup_windows.h"

#include "app/downloads_hub.h"
#include "app/downloads_settings.h"
#include "app/tfrm_about.h"
#include "app/tfrm_downloads.h"
#include "app/tfrm_tray.h"
#include "core/clock.h"
#include "core/dlmain.h"
#include "core/prompter.h"
#include "download/asker_intake.h"
#include "download/download_list.h"
#include "download/tfrm_asker.h"
#include "intercept/interception_hooks.h"
#include "intercept/tray_channel_server.h"
#include "library/library_session.h"
#include "library/tfrm_category.h"
#include "library/tfrm_delete.h"
#include "library/tfrm_new_section.h"
#include "library/tfrm_section_props.h"
#include "manager/tfrm_manager.h"
#include "report/tfrm_print.h"
#include "settings/tfrm_config.h"
#include "settings/tfrm_preferences.h"
#include "settings/tfrm_progress.h"
#include "ui/help_window.h"
#include "ui/window_placement.h"

namespace fm {
namespace {

// The dialogs of the library window belong to it; without one, to the tray.
QWidget* libraryOr(TfrmTray& t) {
    if (QWidget* library = t.startupWindow(StartupWindow::Library))
        return library;
    return &t;
}

template <class W>
W* centredOnScreen(W* window) {
    placement::keepCentredOnScreen(window);
    return window;
}

template <class W>
W* overItsOwner(W* window) {
    placement::keepOverOwner(window);
    return window;
}

TfrmManager* libraryWindow(TfrmTray& t) {
    return qobject_cast<TfrmManager*>(t.startupWindow(StartupWindow::Library));
}

// Intercept requests and the library window's Source link open download
// dialogs through one intake, each dialog given what it needs of the tray's
// long-lived windows; the command line is only shown.
AskerIntake* installDownloadIntake(TfrmTray& tray, Prompter& prompter, Shell& shell,
                                   const Clock& clock) {
    AskerHooks hooks;
    // "&View Manager" shows the library window as the tray does.
    hooks.showLibraryWindow = [&tray] { tray.showLibraryWindow(); };
    hooks.showDownloads = [&tray] { emit tray.downloadsRequested(); };
    hooks.newSection = [&tray] {
        if (auto* dialog =
                qobject_cast<TfrmNewSection*>(tray.startupWindow(StartupWindow::NewSection)))
            dialog->ShowNewSection();
    };
    hooks.newFolder = [&tray](int sectionIndex) {
        if (auto* dialog =
                qobject_cast<TfrmCategory*>(tray.startupWindow(StartupWindow::NewFolder)))
            dialog->ShowNewFolder(sectionIndex);
    };
    // The virus-scan date of a finished download shows in the library window's panel.
    hooks.libraryView = [&tray]() -> LibraryView* { return libraryWindow(tray); };
    hooks.detectionChanged = [&tray](bool detect) { tray.setDetectionCaption(detect); };

    auto* intake = new AskerIntake(prompter, shell, clock, std::move(hooks), {}, &tray);
    if (TrayChannelServer* channel = tray.channel())
        intake->listen(*channel);
    tray.setCommandLineHandler([&prompter](const std::vector<std::string>& arguments) {
        DoCommandLine(prompter, arguments);
    });
    return intake;
}

}  // namespace

void installStartupWindows(TfrmTray& tray, Prompter& prompter, Shell& shell, const Clock& clock,
                           LibrarySession& session, DownloadList& downloads, SpeedLimiter& limiter,
                           Notifier* notifier) {
    // Windows not yet listed here are simply not created; the tray's actions
    // that show them then do nothing. In particular, without a library window
    // the first run never ends: "FirstRun" is written false by the library
    // window's creation.
    //
    // The tray window owns the dialogs that belong to no window; they are
    // centred on the screen, never placed over the hidden tray window.
    AskerIntake* intake = installDownloadIntake(tray, prompter, shell, clock);
    // Every download runs in the list; the Downloads window, New Download and
    // the notices are the hub's.
    auto* hub = new DownloadsHub(tray, *intake, downloads, prompter, shell, notifier);
    hub->setNoticeChoice([] {
        DownloadNoticeChoice choice;
        try {
            const dlmain::CompletionNotice notice = dlmain::completionNotice();
            choice.messageBoxOnCompletion = notice != dlmain::CompletionNotice::Notification;
            choice.notificationOnCompletion = notice != dlmain::CompletionNotice::MessageBox;
            choice.notificationOnFailure = dlmain::notifyFailures();
        } catch (const std::exception&) {
            // An unreadable settings file: the defaults.
        }
        return choice;
    });
    // Stored by the Options dialog: the list and the limiter take the new values.
    const auto reapply = [&downloads, &limiter] {
        try {
            applyDownloadsSettings(downloads, limiter);
        } catch (const std::exception&) {
            // The limits stay as they were.
        }
    };
    tray.setWindowFactory(StartupWindow::Options, [&prompter, reapply](TfrmTray& t) -> QWidget* {
        auto* options = centredOnScreen(new TfrmPreferences(prompter, &t));
        QObject::connect(options, &TfrmPreferences::interceptionChanged, &t,
                         &TfrmTray::setDetectionCaption);
        QObject::connect(options, &TfrmPreferences::downloadSettingsChanged, &t, reapply);
        return options;
    });
    tray.setWindowFactory(StartupWindow::Progress,
                          [](TfrmTray& t) -> QWidget* { return new TfrmProgress(&t); });
    tray.setWindowFactory(StartupWindow::Wizard, [&prompter](TfrmTray& t) -> QWidget* {
        auto* wizard = centredOnScreen(new TfrmConfig(prompter, &t));
        wizard->setOptionsDialog(
            qobject_cast<TfrmPreferences*>(t.startupWindow(StartupWindow::Options)));
        wizard->setProgressBox(
            qobject_cast<TfrmProgress*>(t.startupWindow(StartupWindow::Progress)));
        QObject::connect(wizard, &TfrmConfig::cancelled, &t, &TfrmTray::attachPopupMenu);
        return wizard;
    });
    tray.setWindowFactory(
        StartupWindow::Library,
        [&prompter, &shell, &clock, &session, intake, hub](TfrmTray& t) -> QWidget* {
            auto* w = new TfrmManager(session, prompter, shell, clock, &t);
            w->setWindowFlag(Qt::Window);
            w->setDialogs({
                [&t] {
                    return qobject_cast<TfrmNewSection*>(
                        t.startupWindow(StartupWindow::NewSection));
                },
                [&t] {
                    return qobject_cast<TfrmCategory*>(t.startupWindow(StartupWindow::NewFolder));
                },
                [&t] {
                    return qobject_cast<TfrmDelete*>(t.startupWindow(StartupWindow::ConfirmDelete));
                },
                [&t] {
                    return qobject_cast<TfrmSectionProps*>(
                        t.startupWindow(StartupWindow::Properties));
                },
            });
            if (auto* options =
                    qobject_cast<TfrmPreferences*>(t.startupWindow(StartupWindow::Options))) {
                QObject::connect(w, &TfrmManager::optionsRequested, options, [options](int page) {
                    if (page < 0)
                        options->exec();
                    else
                        options->showOnPage(page);
                });
                QObject::connect(options, &TfrmPreferences::toolbarRebuildRequested, w,
                                 &TfrmManager::applyToolbarSettings);
            }
            QObject::connect(w, &TfrmManager::reportRequested, w, [&t](bool print) {
                if (auto* report = qobject_cast<TfrmPrint*>(t.startupWindow(StartupWindow::Report)))
                    report->ShowParams(print);
            });
            QObject::connect(w, &TfrmManager::aboutRequested, w, [&t] {
                if (auto* about = qobject_cast<QDialog*>(t.startupWindow(StartupWindow::About)))
                    about->exec();
            });
            // The Source link's dialogs come from the intake and count as open dialogs;
            // a folder made in the library window is selected in the latest one.
            QObject::connect(w, &TfrmManager::downloadRequested, intake,
                             &AskerIntake::openPrefilled);
            QObject::connect(w, &TfrmManager::newFolderCreated, intake,
                             &AskerIntake::folderCreated);
            QObject::connect(w, &TfrmManager::newDownloadRequested, hub,
                             [hub, w] { hub->newDownload(w); });
            QObject::connect(w, &TfrmManager::downloadsRequested, hub,
                             &DownloadsHub::showDownloads);
            QObject::connect(w, &TfrmManager::addressDropped, hub, &DownloadsHub::openAddress);
            QObject::connect(w, &TfrmManager::resumeIncompleteRequested, hub,
                             &DownloadsHub::resumeIncomplete);
            QObject::connect(w, &TfrmManager::closing, w, [&t, &prompter] {
                try {
                    t.SavePosition();
                } catch (const std::exception& e) {
                    prompter.message(e.what());
                }
            });
            // Without a tray host, closing it may leave nothing of the program on screen.
            w->setCloseQuery([&t] { return t.libraryWindowMayClose(); });
            w->FormCreate();
            return w;
        });
    // The library window's own dialogs open over the window they were
    // opened from (the library window, or a download dialog).
    tray.setWindowFactory(StartupWindow::NewFolder, [&prompter](TfrmTray& t) -> QWidget* {
        auto* newFolder = overItsOwner(new TfrmCategory(prompter, libraryWindow(t), libraryOr(t)));
        QObject::connect(newFolder, &TfrmCategory::newSectionRequested, newFolder, [&t] {
            if (auto* newSection =
                    qobject_cast<TfrmNewSection*>(t.startupWindow(StartupWindow::NewSection)))
                newSection->ShowNewSection();
        });
        return newFolder;
    });
    tray.setWindowFactory(StartupWindow::NewSection, [&prompter](TfrmTray& t) -> QWidget* {
        auto* newSection =
            overItsOwner(new TfrmNewSection(prompter, libraryWindow(t), libraryOr(t)));
        // The New Folder dialog was made just before; its list takes the new section.
        if (auto* newFolder =
                qobject_cast<TfrmCategory*>(t.startupWindow(StartupWindow::NewFolder)))
            QObject::connect(newSection, &TfrmNewSection::sectionCreated, newFolder,
                             &TfrmCategory::sectionAppended);
        return newSection;
    });
    tray.setWindowFactory(StartupWindow::ConfirmDelete, [](TfrmTray& t) -> QWidget* {
        auto* dialog = overItsOwner(new TfrmDelete(libraryOr(t)));
        dialog->setHelpOpener([] { help::openHelpFile(); });
        return dialog;
    });
    tray.setWindowFactory(StartupWindow::Properties, [](TfrmTray& t) -> QWidget* {
        auto* dialog = overItsOwner(new TfrmSectionProps(libraryOr(t)));
        dialog->setHelpOpener([] { help::openHelpFile(); });
        return dialog;
    });
    tray.setWindowFactory(StartupWindow::Report, [&prompter](TfrmTray& t) -> QWidget* {
        // What a report covers is what the library window shows when OK is pressed.
        auto subject = [&t] {
            TfrmManager* library = libraryWindow(t);
            return library ? library->reportSubject() : ReportSubject{};
        };
        return new TfrmPrint(prompter, subject, libraryOr(t));
    });
    // From the library window's Help menu over it; from the tray on the screen.
    tray.setWindowFactory(StartupWindow::About,
                          [](TfrmTray& t) -> QWidget* { return overItsOwner(new TfrmAbout(&t)); });

    // Browser interception: the component is registered at every start, and
    // the binary-content check is answered on the tray channel.
    tray.setComponentRegistration([&prompter] { registerInterceptionComponent(prompter); });
    installBinaryCheck(tray.channel(), prompter, &tray);
}

}  // namespace fm
