// The tray window: never shown, main window of the whole session. It owns the
// tray icon and its menu, creates the long-lived windows at start-up, carries
// the detection caption that the interception component reads (through the
// tray channel), and remembers where the library window stood.
#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/tray_state.h"
#include "app/window_position.h"

class QAction;
class QMenu;

namespace fm {

class Prompter;
class TrayChannelServer;

class TfrmTray : public QWidget {
    Q_OBJECT
  public:
    // Builds one of the long-lived windows; the tray keeps it until the end.
    using WindowFactory = std::function<QWidget*(TfrmTray& tray)>;

    // The prompter shows errors of the menu's actions; it must outlive the tray.
    explicit TfrmTray(Prompter& prompter, QWidget* parent = nullptr);

  signals:
    // "Downloads" and "New &Download..." of the tray menu.
    void downloadsRequested();
    void newDownloadRequested();

  public:
    ~TfrmTray() override;

    // --- set up before formCreate() ---
    void setWindowFactory(StartupWindow window, WindowFactory factory);
    void setComponentRegistration(std::function<void()> registration);
    void setCommandLineHandler(std::function<void(const std::vector<std::string>&)> handler);
    // Answers caption queries from the channel; later handlers (intercept
    // request, binary check) are registered on channel() by their owners.
    void setChannel(TrayChannelServer* channel);
    TrayChannelServer* channel() const { return channel_; }
    // How addresses and documents reach the desktop; QDesktopServices by default.
    void setUrlOpener(std::function<bool(const QUrl&)> opener);
    // How the program ends its message loop; QCoreApplication::exit(0) by default.
    void setQuitFunction(std::function<void()> quit);
    // Whether the tray host reports only single activations (StatusNotifierItem
    // hosts); detected from the session bus, settable for tests.
    void setActivationIsDefaultAction(bool on) { activationIsDefault_ = on; }
    // Whether the desktop has a tray that shows our icon (a StatusNotifierItem
    // watcher or an XEmbed system tray); asked afresh each time, since a panel
    // may come up after the program. Replaceable for tests.
    void setTrayHostProbe(std::function<bool()> probe);
    bool trayHostAvailable() const;

    // The start-up sequence; arguments exclude the program name.
    StartKind formCreate(const std::vector<std::string>& arguments);

    // --- used by the other windows ---
    std::string caption() const { return state_.caption(); }
    void setDetectionCaption(bool detect);
    // The icon's tool tip: the running downloads and their progress, or the
    // usual hint when none runs (empty text).
    void setDownloadsSummary(const QString& summary);
    bool interceptChecked() const { return state_.interceptChecked(); }
    QWidget* startupWindow(StartupWindow which) const;
    QWidget* libraryWindow() const { return startupWindow(StartupWindow::Library); }
    QString helpFile() const { return helpFile_; }
    // Attaches the popup menu to the tray icon (the wizard does this too when
    // it is cancelled on the first run).
    void attachPopupMenu();
    bool popupMenuAttached() const;
    void SetPosition();
    void SavePosition();
    // Shows the library window where it was last (or centred), un-minimised,
    // on top and active; a window already on screen is only brought up.
    void showLibraryWindow();
    // Asked when the user closes the library window. With a tray host the
    // window simply hides. Without one the user chooses: keep running with no
    // window (true), quit the program (true; it ends once the window is
    // closed), or keep the window (false).
    bool libraryWindowMayClose();
    // A second start of the program: bring the library window up and take
    // its arguments as the command line (arguments exclude the program name).
    void handOver(const std::vector<std::string>& arguments);

    // --- handlers ---
    void mdTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void mdTrayDefaultFunction();
    void Open1Click();
    void O1Click();
    void N4Click();
    void N3Click();
    void N7Click();
    void U1Click();
    void O3Click();
    void T2Click();
    void mnuInterceptClick();
    void mnuExitClick();
    // The desktop session ends: stop at once and save nothing.
    void endSession();

  private:
    void buildMenu();
    void openAddress(const char* url);
    void showError(const std::exception& e);

    Prompter& prompter_;
    TrayState state_;
    QSystemTrayIcon* trayIcon_;
    QMenu* trayMenu_;
    QAction* showAction_ = nullptr;
    QAction* mnuIntercept_ = nullptr;
    std::array<WindowFactory, kStartupWindowOrder.size()> factories_;
    std::array<QPointer<QWidget>, kStartupWindowOrder.size()> windows_;
    std::function<void()> registerComponent_;
    std::function<void(const std::vector<std::string>&)> doCommandLine_;
    std::function<bool(const QUrl&)> openUrl_;
    std::function<void()> quit_;
    TrayChannelServer* channel_ = nullptr;
    QString helpFile_;
    bool activationIsDefault_ = false;
    std::function<bool()> trayHostProbe_;
    // Start-up is over ("Show Fetchmoor" enabled); a hand-over that arrives
    // before raises the window then, and its command line waits in the queue.
    bool started_ = false;
    bool handOverWaiting_ = false;

    // Handed-over command lines run one after the other: each may show message
    // boxes, and a box per request inside the previous one's loop would nest
    // without end.
    void queueCommandLine(const std::vector<std::string>& arguments);
    void scheduleNextCommandLine();
    void runNextCommandLine();
    std::deque<std::vector<std::string>> commandLines_;
    bool commandLineRunning_ = false;
    bool commandLineScheduled_ = false;
};

// Places a window as a stored placement says, on its screen (the primary
// screen when it has none yet).
void applyWindowPlacement(QWidget* window, const WindowPlacement& placement);
int screenHeightFor(const QWidget* window);

}  // namespace fm
