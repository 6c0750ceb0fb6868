// The start-up sequence of the tray window: everything after its own
// construction up to the message loop. Each step is a callback so the window
// layer supplies the real windows and tests record the order.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/tray_state.h"

namespace fm {

// The long-lived windows, in the order they are created.
enum class StartupWindow {
    Options,        // TfrmPreferences
    Progress,       // TfrmProgress, the browser-scan progress box
    Wizard,         // TfrmConfig, frees itself when it closes
    Library,        // TfrmManager; its creation writes FirstRun false on the first run
    NewFolder,      // TfrmCategory
    NewSection,     // TfrmNewSection
    ConfirmDelete,  // TfrmDelete
    Properties,     // TfrmSectionProps
    Report,         // TfrmPrint
    About,          // TfrmAbout
};

inline constexpr std::array<StartupWindow, 10> kStartupWindowOrder = {
    StartupWindow::Options,       StartupWindow::Progress,   StartupWindow::Wizard,
    StartupWindow::Library,       StartupWindow::NewFolder,  StartupWindow::NewSection,
    StartupWindow::ConfirmDelete, StartupWindow::Properties, StartupWindow::Report,
    StartupWindow::About,
};

// The window's class name, e.g. "TfrmManager".
const char* startupWindowClass(StartupWindow window);

// The steps the window layer performs. An empty callback is skipped.
struct StartupSteps {
    std::function<void(const std::string&)> showMessage;  // a message box
    std::function<void()> registerComponent;              // browser component
    std::function<void()> processPendingEvents;           // let pending messages run
    std::function<void(const std::string&)> setHelpFile;  // the program's help file
    std::function<void(StartupWindow)> createWindow;
    std::function<void()> runWizardModal;  // shows the wizard and waits until it closes
    std::function<void()> showLibraryWindow;
    std::function<void()> attachPopupMenu;
    std::function<void()> enableShowFetchmoor;
    std::function<void(const std::vector<std::string>&)> doCommandLine;
    // Whether the desktop has a tray to hold the icon; assumed when empty.
    std::function<bool()> trayHostAvailable;
};

enum class StartKind { FirstRun, LaterRun };

// Runs the creation of the tray window from its caption on: sets a damaged
// dlmain.ini aside (with a message), loads the caption and check mark into
// state, registers the component, sets the help file, then takes the
// first-run or the later-run way: a first run is "FirstRun" (section "Main",
// default true) with no library yet. The command line (arguments after the
// program name) is handed over on later runs only, and only when it holds an
// argument. A later run without a tray host ends by showing the library
// window, since nothing else of the program could be reached.
StartKind runTrayStartup(TrayState& state, const StartupSteps& steps,
                         const std::vector<std::string>& arguments);

}  // namespace fm
