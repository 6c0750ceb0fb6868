#include "app/startup_windows.h"

#include "app/help_window.h"
#include "app/tfrm_about.h"
#include "app/tfrm_tray.h"
#include "download/asker_intake.h"
#include "download/tfrm_asker.h"
#include "library/tfrm_category.h"
#include "library/tfrm_delete.h"
#include "library/tfrm_new_section.h"
#include "library/tfrm_section_props.h"
#include "manager/tfrm_manager.h"
#include "platform/clock.h"
#include "platform/interception_hooks.h"
#include "platform/qt_shell.h"
#include "report/tfrm_print.h"
#include "settings/tfrm_config.h"
#include "settings/tfrm_preferences.h"
#include "settings/tfrm_progress.h"

namespace fm {

void installStartupWindows(TfrmTray& tray, Prompter& prompter) {
    // Windows not yet listed here are simply not created; the tray's actions
    // that show them then do nothing. In particular, without a library window
    // the first run never ends: "FirstRun" is written false by the library
    // window's creation.
    tray.setWindowFactory(StartupWindow::Options, [&prompter](TfrmTray& t) -> QWidget* {
        return new TfrmPreferences(prompter, &t);
    });
    tray.setWindowFactory(StartupWindow::Progress,
                          [](TfrmTray& t) -> QWidget* { return new TfrmProgress(&t); });
    tray.setWindowFactory(StartupWindow::Wizard, [&prompter](TfrmTray& t) -> QWidget* {
        auto* wizard = new TfrmConfig(prompter, &t);
        wizard->setOptionsDialog(
            qobject_cast<TfrmPreferences*>(t.startupWindow(StartupWindow::Options)));
        wizard->setProgressBox(
            qobject_cast<TfrmProgress*>(t.startupWindow(StartupWindow::Progress)));
        return wizard;
    });
    tray.setWindowFactory(StartupWindow::Library, [&prompter](TfrmTray& t) -> QWidget* {
        static QtShell shell;
        static SystemClock clock;
        auto* w = new TfrmManager(prompter, shell, clock, &t);
        w->setWindowFlag(Qt::Window);
        auto* options = qobject_cast<TfrmPreferences*>(t.startupWindow(StartupWindow::Options));
        if (options) {
            TfrmManager::setOptionsDownloadPageOpener(
                [options] { options->showOnPage(TfrmPreferences::Download); });
            TfrmManager::setOptionsPageOpener([options](int page) {
                if (page < 0)
                    options->exec();
                else
                    options->showOnPage(page);
            });
            QObject::connect(options, &TfrmPreferences::toolbarRebuildRequested, w,
                             &TfrmManager::applyToolbarSettings);
        }
        TfrmManager::setReportHandler([](bool print) {
            if (TfrmPrint* report = TfrmPrint::instance())
                report->ShowParams(print);
        });
        TfrmManager::setAboutOpener([&t] {
            if (auto* about = qobject_cast<QDialog*>(t.startupWindow(StartupWindow::About)))
                about->exec();
        });
        w->FormCreate();
        return w;
    });
    tray.setWindowFactory(StartupWindow::NewFolder, [&prompter](TfrmTray& t) -> QWidget* {
        return new TfrmCategory(prompter, TfrmManager::instance(), &t);
    });
    tray.setWindowFactory(StartupWindow::NewSection, [&prompter](TfrmTray& t) -> QWidget* {
        return new TfrmNewSection(prompter, TfrmManager::instance(), &t);
    });
    tray.setWindowFactory(StartupWindow::ConfirmDelete, [](TfrmTray& t) -> QWidget* {
        auto* dialog = new TfrmDelete(&t);
        dialog->setHelpOpener([] { help::openHelpFile(); });
        return dialog;
    });
    tray.setWindowFactory(StartupWindow::Properties, [](TfrmTray& t) -> QWidget* {
        auto* dialog = new TfrmSectionProps(&t);
        dialog->setHelpOpener([] { help::openHelpFile(); });
        return dialog;
    });
    tray.setWindowFactory(StartupWindow::Report, [&prompter](TfrmTray& t) -> QWidget* {
        return new TfrmPrint(prompter, &t);
    });
    tray.setWindowFactory(StartupWindow::About,
                          [](TfrmTray& t) -> QWidget* { return new TfrmAbout(&t); });

    // Browser interception: the component is registered at every start, and
    // the binary-content check is answered on the tray channel.
    tray.setComponentRegistration([&prompter] { registerInterceptionComponent(prompter); });
    installBinaryCheck(tray.channel(), prompter, &tray);

    // Intercept requests open download dialogs; the command line is only shown.
    installIntake(tray, prompter);
    TfrmManager::setSelectNewFolderHandler([](int sectionIndex) {
        if (TfrmAsker* asker = TfrmAsker::current())
            asker->selectNewFolder(sectionIndex);
    });
}

}  // namespace fm
