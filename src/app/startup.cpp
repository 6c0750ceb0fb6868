#include "app/startup.h"

#include "library/first_run.h"
#include "core/profile.h"

namespace fm {
namespace {

template <class F, class... A>
void run(const F& f, A&&... args) {
    if (f)
        f(std::forward<A>(args)...);
}

}  // namespace

const char* startupWindowClass(StartupWindow window) {
    switch (window) {
        case StartupWindow::Options:
            return "TfrmPreferences";
        case StartupWindow::Progress:
            return "TfrmProgress";
        case StartupWindow::Wizard:
            return "TfrmConfig";
        case StartupWindow::Library:
            return "TfrmManager";
        case StartupWindow::NewFolder:
            return "TfrmCategory";
        case StartupWindow::NewSection:
            return "TfrmNewSection";
        case StartupWindow::ConfirmDelete:
            return "TfrmDelete";
        case StartupWindow::Properties:
            return "TfrmSectionProps";
        case StartupWindow::Report:
            return "TfrmPrint";
        case StartupWindow::About:
            return "TfrmAbout";
    }
    return "";
}

StartKind runTrayStartup(TrayState& state, const StartupSteps& steps,
                         const std::vector<std::string>& arguments) {
    if (const std::string damaged = setAsideDamagedSettings(); !damaged.empty())
        run(steps.showMessage, damaged);
    state.load();
    run(steps.registerComponent);
    run(steps.processPendingEvents);
    run(steps.setHelpFile, programDirectory() + "fmr.hlp");

    const bool firstRun = isFirstRun();
    auto createAll = [&] {
        for (StartupWindow w : kStartupWindowOrder) {
            run(steps.createWindow, w);
            run(steps.processPendingEvents);
        }
    };
    if (firstRun) {
        createAll();
        run(steps.runWizardModal);
        run(steps.showLibraryWindow);
        run(steps.enableShowFetchmoor);
        run(steps.attachPopupMenu);
        // The command line is not looked at on the first run.
        return StartKind::FirstRun;
    }
    run(steps.attachPopupMenu);
    createAll();
    if (!arguments.empty())
        run(steps.doCommandLine, arguments);
    run(steps.enableShowFetchmoor);
    if (steps.trayHostAvailable && !steps.trayHostAvailable())
        run(steps.showLibraryWindow);
    return StartKind::LaterRun;
}

}  // namespace fm
