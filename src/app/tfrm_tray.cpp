#include "app/tfrm_tray.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <cstdlib>
#include <iostream>

#include "core/dlmain.h"
#include "core/prompter.h"
#include "intercept/tray_channel_server.h"
#include "ui/app_icon.h"
#include "ui/help_window.h"
#include "ui/maker_pages.h"
#include "ui/window_placement.h"

namespace fm {
namespace {

std::size_t indexOf(StartupWindow w) {
    return static_cast<std::size_t>(w);
}

// StatusNotifierItem hosts (KDE, GNOME's AppIndicator extension, every Wayland
// tray) report a click as one activation and never a double-click; Qt uses
// them whenever a StatusNotifierWatcher is on the session bus.
bool trayHostReportsOnlyActivation() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    // Without a session bus address libdbus would try to launch a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

QAction* addItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

QMenu* addSubmenu(QMenu* menu, const char* name, const QString& caption) {
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(QLatin1String(name));
    sub->menuAction()->setObjectName(QLatin1String(name));
    return sub;
}

void addSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

IniFile settings() {
    return dlmain::file();
}

// Asked when the library window closes on a desktop with no tray for our icon.
const char kNoTrayQuestion[] =
    "Your desktop has no system tray, so Fetchmoor has no icon where you could find it again."
    "\r\rKeep Fetchmoor running without a window?"
    "\r\rYes: Fetchmoor keeps taking over your downloads; start Fetchmoor again to bring this "
    "window back.\rNo: Fetchmoor quits.\rCancel: this window stays open.";

// Waits until a window hides or goes away while the event loop runs on.
void waitUntilClosed(QWidget* w) {
    class Watcher : public QObject {
      public:
        explicit Watcher(QEventLoop* loop) : loop_(loop) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide)
                loop_->quit();
            return false;
        }

      private:
        QEventLoop* loop_;
    };
    QEventLoop loop;
    Watcher watcher(&loop);
    QPointer<QWidget> guard(w);
    w->installEventFilter(&watcher);
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->show();
    if (guard && guard->isVisible())
        loop.exec();
    if (guard)
        guard->removeEventFilter(&watcher);
}

}  // namespace

int screenHeightFor(const QWidget* window) {
    QScreen* screen =
        window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

void applyWindowPlacement(QWidget* window, const WindowPlacement& placement) {
    if (!placement.centred) {
        window->resize(placement.bounds.width, placement.bounds.height);
        window->move(placement.bounds.left, placement.bounds.top);
        return;
    }
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    window->move(screen->geometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

namespace {
constexpr const char* kTrayHint = "Orvane Fetchmoor - Right Click for Options";
}  // namespace

TfrmTray::TfrmTray(Prompter& prompter, QWidget* parent)
    : QWidget(parent),
      prompter_(prompter),
      trayIcon_(new QSystemTrayIcon(programIcon(), this)),
      trayMenu_(new QMenu(this)),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      quit_([] { QCoreApplication::exit(0); }),
      trayHostProbe_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
    setObjectName(QStringLiteral("frmTray"));
    setWindowTitle(QLatin1String(kInitialTrayCaption));
    setAttribute(Qt::WA_DontShowOnScreen);
    state_.onCaptionChanged = [this](const std::string& c) {
        setWindowTitle(QString::fromStdString(c));
    };

    state_.onCheckMarkChanged = [this](bool checked) { mnuIntercept_->setChecked(checked); };

    trayIcon_->setObjectName(QStringLiteral("mdTray1"));
    trayIcon_->setToolTip(QLatin1String(kTrayHint));
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &TfrmTray::mdTrayActivated);
    activationIsDefault_ = trayHostReportsOnlyActivation();
    buildMenu();

#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { endSession(); });
#endif
}

TfrmTray::~TfrmTray() {
    if (channel_) {
        channel_->registerHandler(TrayMessage::CaptionQuery, nullptr);
        channel_->registerHandler(TrayMessage::ShowRequest, nullptr);
    }
}

void TfrmTray::buildMenu() {
    trayMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    showAction_ = addItem(trayMenu_, "Open1", QStringLiteral("Show Fetchmoor"));
    showAction_->setEnabled(false);
    trayMenu_->setDefaultAction(showAction_);
    connect(showAction_, &QAction::triggered, this, &TfrmTray::Open1Click);
    connect(addItem(trayMenu_, "mnuDownloads", QStringLiteral("Downloads")), &QAction::triggered,
            this, &TfrmTray::downloadsRequested);
    connect(addItem(trayMenu_, "mnuNewDownload", QStringLiteral("New &Download...")),
            &QAction::triggered, this, &TfrmTray::newDownloadRequested);
    connect(addItem(trayMenu_, "O1", QStringLiteral("Setup Options")), &QAction::triggered, this,
            &TfrmTray::O1Click);

    QMenu* help = addSubmenu(trayMenu_, "N2", QStringLiteral("Help"));
    connect(addItem(help, "N4", QStringLiteral("&Contents")), &QAction::triggered, this,
            &TfrmTray::N4Click);
    connect(addItem(help, "N3", QStringLiteral("&About Fetchmoor")), &QAction::triggered, this,
            &TfrmTray::N3Click);
    addSeparator(trayMenu_, "N1");

    QMenu* web = addSubmenu(trayMenu_, "V1", QStringLiteral("Visit Orvane on the Web"));
    connect(addItem(web, "N7", QStringLiteral("Main Site (%1)").arg(QLatin1String(kMakerHost))),
            &QAction::triggered, this, &TfrmTray::N7Click);
    connect(addItem(web, "U1", QStringLiteral("Upgrade Fetchmoor")), &QAction::triggered, this,
            &TfrmTray::U1Click);
    connect(addItem(web, "O3", QStringLiteral("Download more Orvane software")),
            &QAction::triggered, this, &TfrmTray::O3Click);
    connect(addItem(web, "T2", QStringLiteral("Technical Support")), &QAction::triggered, this,
            &TfrmTray::T2Click);
    addSeparator(trayMenu_, "N5");

    mnuIntercept_ = addItem(trayMenu_, "mnuIntercept", QStringLiteral("Intercept Downloads"));
    mnuIntercept_->setCheckable(true);
    mnuIntercept_->setChecked(true);
    connect(mnuIntercept_, &QAction::triggered, this, &TfrmTray::mnuInterceptClick);
    addSeparator(trayMenu_, "N8");
    connect(addItem(trayMenu_, "mnuExit", QStringLiteral("Exit")), &QAction::triggered, this,
            &TfrmTray::mnuExitClick);
}

void TfrmTray::setDownloadsSummary(const QString& summary) {
    const QString tip = summary.isEmpty() ? QLatin1String(kTrayHint) : summary;
    if (trayIcon_->toolTip() != tip)
        trayIcon_->setToolTip(tip);
}

void TfrmTray::setWindowFactory(StartupWindow window, WindowFactory factory) {
    factories_[indexOf(window)] = std::move(factory);
}

void TfrmTray::setComponentRegistration(std::function<void()> registration) {
    registerComponent_ = std::move(registration);
}

void TfrmTray::setCommandLineHandler(std::function<void(const std::vector<std::string>&)> handler) {
    doCommandLine_ = std::move(handler);
}

void TfrmTray::setChannel(TrayChannelServer* channel) {
    channel_ = channel;
    if (!channel_)
        return;
    channel_->registerHandler(TrayMessage::CaptionQuery,
                              [this](const std::string&, const TrayChannelServer::Reply& reply) {
                                  reply(state_.caption());
                              });
    channel_->registerHandler(
        TrayMessage::ShowRequest,
        [this](const std::string& payload, const TrayChannelServer::Reply& reply) {
            // The server lets only a well-formed list through.
            handOver(decodeArgumentList(payload).value_or(std::vector<std::string>{}));
            reply();
        });
}

void TfrmTray::setTrayHostProbe(std::function<bool()> probe) {
    trayHostProbe_ = std::move(probe);
}

bool TfrmTray::trayHostAvailable() const {
    return !trayHostProbe_ || trayHostProbe_();
}

void TfrmTray::setUrlOpener(std::function<bool(const QUrl&)> opener) {
    openUrl_ = std::move(opener);
}

void TfrmTray::setQuitFunction(std::function<void()> quit) {
    quit_ = std::move(quit);
}

QWidget* TfrmTray::startupWindow(StartupWindow which) const {
    return windows_[indexOf(which)];
}

StartKind TfrmTray::formCreate(const std::vector<std::string>& arguments) {
    // The icon and its default action work from here on; the menu comes later.
    // On X11 it is shown even while no tray is there: Qt puts it in place
    // once a tray appears. Without any tray the program runs on regardless.
    if (QSystemTrayIcon::isSystemTrayAvailable() ||
        QGuiApplication::platformName() == QLatin1String("xcb"))
        trayIcon_->show();

    StartupSteps steps;
    steps.showMessage = [this](const std::string& text) { prompter_.message(text); };
    steps.registerComponent = registerComponent_;
    // Start-up order: each window is created and shown as far as it goes (painted,
    // its queued set-up run) before the next one is made.
    steps.processPendingEvents = [] { QCoreApplication::processEvents(); };
    steps.setHelpFile = [this](const std::string& path) {
        helpFile_ = QString::fromStdString(path);
    };
    steps.createWindow = [this](StartupWindow w) {
        const std::size_t i = indexOf(w);
        if (factories_[i] && !windows_[i])
            windows_[i] = factories_[i](*this);
    };
    steps.runWizardModal = [this] {
        QWidget* wizard = startupWindow(StartupWindow::Wizard);
        if (!wizard)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(wizard))
            dialog->exec();
        else
            waitUntilClosed(wizard);
    };
    steps.showLibraryWindow = [this] { showLibraryWindow(); };
    steps.attachPopupMenu = [this] { attachPopupMenu(); };
    steps.enableShowFetchmoor = [this] { showAction_->setEnabled(true); };
    steps.doCommandLine = doCommandLine_;
    steps.trayHostAvailable = [this] { return trayHostAvailable(); };
    const StartKind kind = runTrayStartup(state_, steps, arguments);
    started_ = true;
    if (handOverWaiting_) {
        QTimer::singleShot(0, this, [this] {
            handOverWaiting_ = false;
            handOver({});
            scheduleNextCommandLine();
        });
    }
    return kind;
}

void TfrmTray::setDetectionCaption(bool detect) {
    state_.setDetectionCaption(detect);
}

void TfrmTray::attachPopupMenu() {
    trayIcon_->setContextMenu(trayMenu_);
}

bool TfrmTray::popupMenuAttached() const {
    return trayIcon_->contextMenu() == trayMenu_;
}

void TfrmTray::SetPosition() {
    QWidget* library = libraryWindow();
    if (!library)
        return;
    applyWindowPlacement(library, readWindowPlacement(settings(), screenHeightFor(library)));
}

void TfrmTray::SavePosition() {
    QWidget* library = libraryWindow();
    if (!library || !library->isVisible())
        return;
    IniFile ini = settings();
    saveWindowPlacement(ini, {library->x(), library->y(), library->width(), library->height()});
}

void TfrmTray::showLibraryWindow() {
    QWidget* library = libraryWindow();
    // Until a library window is registered there is nothing to show.
    if (!library)
        return;
    // A window on screen (minimised or not) stays where the user put it.
    if (!library->isVisible())
        SetPosition();
    placement::bringToFront(library);
}

bool TfrmTray::libraryWindowMayClose() {
    if (trayHostAvailable())
        return true;
    switch (prompter_.ask("Fetchmoor", kNoTrayQuestion, PromptIcon::Question,
                          PromptButtons::YesNoCancel, PromptAnswer::Yes)) {
        case PromptAnswer::Yes:
            return true;
        case PromptAnswer::No:
            // Once the window has closed (and saved its settings and position).
            QTimer::singleShot(0, this, [this] { quit_(); });
            return true;
        default:
            return false;
    }
}

void TfrmTray::handOver(const std::vector<std::string>& arguments) {
    if (!started_) {
        // Start-up is still running (the first run's wizard, a question of the
        // library window): that is what the user has to see now; the rest
        // follows when start-up is over.
        handOverWaiting_ = true;
        if (!arguments.empty() && doCommandLine_)
            queueCommandLine(arguments);
        if (QWidget* modal = QApplication::activeModalWidget())
            placement::bringToFront(modal);
        return;
    }
    Open1Click();
    // A dialog or question that is open takes the input; it stays on top.
    if (QWidget* modal = QApplication::activeModalWidget())
        placement::bringToFront(modal);
    if (!arguments.empty() && doCommandLine_)
        queueCommandLine(arguments);
}

void TfrmTray::queueCommandLine(const std::vector<std::string>& arguments) {
    // The same command line again (a launcher clicked twice) is shown once.
    if (!commandLines_.empty() && commandLines_.back() == arguments)
        return;
    constexpr std::size_t kMaxWaitingCommandLines = 16;
    if (commandLines_.size() >= kMaxWaitingCommandLines) {
        std::cerr << "Fetchmoor: a command line handed over by a second start was dropped; "
                  << commandLines_.size() << " are waiting to be shown already.\n";
        return;
    }
    commandLines_.push_back(arguments);
    scheduleNextCommandLine();
}

void TfrmTray::scheduleNextCommandLine() {
    // Queued: its message boxes must not hold up the sender's answer.
    if (!started_ || commandLineRunning_ || commandLineScheduled_ || commandLines_.empty())
        return;
    commandLineScheduled_ = true;
    QTimer::singleShot(0, this, &TfrmTray::runNextCommandLine);
}

void TfrmTray::runNextCommandLine() {
    commandLineScheduled_ = false;
    if (commandLineRunning_ || commandLines_.empty())
        return;
    const std::vector<std::string> arguments = std::move(commandLines_.front());
    commandLines_.pop_front();
    commandLineRunning_ = true;
    const auto done = qScopeGuard([this] {
        commandLineRunning_ = false;
        scheduleNextCommandLine();
    });
    doCommandLine_(arguments);
}

void TfrmTray::showError(const std::exception& e) {
    prompter_.message(e.what());
}

void TfrmTray::mdTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick ||
        (reason == QSystemTrayIcon::Trigger && activationIsDefault_))
        mdTrayDefaultFunction();
}

void TfrmTray::mdTrayDefaultFunction() {
    try {
        showLibraryWindow();
    } catch (const std::exception&) {
        // The tray icon's default action has never reported a failure.
    }
}

void TfrmTray::Open1Click() {
    try {
        showLibraryWindow();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TfrmTray::O1Click() {
    QWidget* options = startupWindow(StartupWindow::Options);
    if (!options)
        return;
    if (options->isVisible()) {
        options->raise();
        options->activateWindow();
    } else if (auto* dialog = qobject_cast<QDialog*>(options)) {
        dialog->exec();
    } else {
        options->show();
    }
}

void TfrmTray::N4Click() {
    // The HTML manual stands in for the help file the design names.
    help::openHelpFile();
}

void TfrmTray::N3Click() {
    try {
        if (QWidget* about = startupWindow(StartupWindow::About)) {
            about->show();
            about->raise();
        }
        QWidget* library = libraryWindow();
        if (library && library->isVisible())
            library->activateWindow();
    } catch (const std::exception&) {
        // Showing the About box has never reported a failure.
    }
}

void TfrmTray::openAddress(const char* topic) {
    help::showTopic(QLatin1String(topic));
}
void TfrmTray::N7Click() {
    openAddress(kMakerHomePage);
}
void TfrmTray::U1Click() {
    openAddress(kMakerUpgradePage);
}
void TfrmTray::O3Click() {
    openAddress(kMakerSoftwarePage);
}
void TfrmTray::T2Click() {
    openAddress(kMakerSupportPage);
}

void TfrmTray::mnuInterceptClick() {
    // Qt has already flipped the item; the state decides what it shows.
    mnuIntercept_->setChecked(state_.interceptChecked());
    try {
        state_.interceptClick();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TfrmTray::mnuExitClick() {
    // Exit order: the menu closes and work already queued (a dialog's pending
    // write) finishes before the position is saved and the program ends.
    QCoreApplication::processEvents();
    try {
        SavePosition();
    } catch (const std::exception& e) {
        // A refused write of the position must not keep the user from leaving.
        showError(e);
    }
    // exit(), not quit(): quit() would close the windows and run their close
    // handlers, and the position is already saved.
    quit_();
}

void TfrmTray::endSession() {
    // The session is going away: nothing is saved and no window is closed.
    quit_();
}

}  // namespace fm
