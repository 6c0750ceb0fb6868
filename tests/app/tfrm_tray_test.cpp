// The tray window and the About box, driven through their controls.
#include "app/tfrm_tray.h"

#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/tfrm_about.h"
#include "core/profile.h"
#include "intercept/tray_channel_client.h"
#include "intercept/tray_channel_server.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"
#include "ui/help_window.h"

namespace fm {
namespace {

// Reads the whole file as text, used to compare settings before and after an action.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each call builds a new IniFile on the current profile's dlmain.ini.
IniFile dlmain() {
    return IniFile(profileFile("dlmain.ini"));
}

// Stands in for the library window: its creation ends the first run, as the
// real one's does.
class FakeLibrary : public QWidget {
  public:
    // Qt::Window makes it a top-level window even though the tray is its parent, so it can be
    // shown, moved and minimised on its own. Writing FirstRun=false here is what turns the next
    // start into a later run.
    explicit FakeLibrary(QWidget* parent) : QWidget(parent, Qt::Window) {
        setObjectName(QStringLiteral("frmManager"));
        resize(300, 200);
        dlmain().writeBool("Main", "FirstRun", false);
    }
};

// A wizard that remembers whether the library window was visible while it ran.
class FakeWizard : public QDialog {
  public:
    FakeWizard(QWidget* parent, TfrmTray& tray, std::vector<std::string>& log)
        : QDialog(parent), tray_(tray), log_(log) {
        // The dialog deletes itself once closed. firstRunWithoutSettings waits for the tray's
        // wizard pointer to become null because of this.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    // Records, at the moment the wizard runs, whether the library is visible and whether the menu
    // is attached. A zero-delay reject then ends the modal loop as soon as it starts.
    int exec() override {
        QWidget* lib = tray_.libraryWindow();
        log_.push_back(std::string("wizard; library ") +
                       (lib && lib->isVisible() ? "visible" : "hidden") + "; menu " +
                       (tray_.popupMenuAttached() ? "attached" : "absent"));
        QTimer::singleShot(0, this, &QDialog::reject);
        return QDialog::exec();
    }

  private:
    TfrmTray& tray_;
    std::vector<std::string>& log_;
};

}  // namespace

class TfrmTrayTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempProfile> profile_;
    // Prompts are answered Ok unless a test queues other answers.
    test::ScriptedPrompter prompter_{PromptAnswer::Ok};
    std::vector<QUrl> opened_;
    int quits_ = 0;
    std::vector<std::string> log_;
    // The value the tray-host probe from makeTray returns. init resets it to true.
    bool trayHost_ = true;

    // Runs the sender's side, which blocks, on a thread of its own while this event loop serves
    // the channel; its result once it has ended within `timeoutMs`.
    template <typename Work>
    static auto beside(Work work, int timeoutMs = 10000) {
        // launch::async runs the work on a new thread. The QTRY loop below processes Qt events
        // while it polls, so the channel server on this thread can answer the blocked sender.
        auto f = std::async(std::launch::async, work);
        // QTRY_VERIFY returns on failure, so it is wrapped in a void lambda. This lets beside
        // itself return the work's value.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                f.wait_for(std::chrono::seconds(0)) == std::future_status::ready, timeoutMs);
        }();
        // get() hands back the value, or rethrows what the work threw.
        return f.get();
    }

    // The URL opener records instead of opening, and quitting only counts. The About factory is
    // always set, the Library and Wizard factories only on request, and the command-line handler
    // logs the joined arguments.
    std::unique_ptr<TfrmTray> makeTray(bool withLibrary = true, bool withWizard = true) {
        auto tray = std::make_unique<TfrmTray>(prompter_);
        tray->setUrlOpener([this](const QUrl& u) {
            opened_.push_back(u);
            return true;
        });
        tray->setQuitFunction([this] { ++quits_; });
        tray->setTrayHostProbe([this] { return trayHost_; });
        // Each factory receives the tray, so the windows it makes are the tray's children.
        tray->setWindowFactory(StartupWindow::About, [](TfrmTray& t) { return new TfrmAbout(&t); });
        if (withLibrary)
            tray->setWindowFactory(StartupWindow::Library,
                                   [](TfrmTray& t) { return new FakeLibrary(&t); });
        if (withWizard)
            tray->setWindowFactory(StartupWindow::Wizard,
                                   [this](TfrmTray& t) { return new FakeWizard(&t, t, log_); });
        tray->setCommandLineHandler([this](const std::vector<std::string>& args) {
            std::string line = "command line";
            for (const auto& a : args)
                line += " " + a;
            log_.push_back(line);
        });
        return tray;
    }

    QAction* action(TfrmTray& tray, const char* name) {
        auto* a = tray.findChild<QAction*>(QLatin1String(name));
        // qFatal stops the whole run, because every later step would work on the missing action.
        if (!a)
            qFatal("no action %s", name);
        return a;
    }

    // Replaces the whole settings file with text, bypassing the tray.
    void writeSettings(const char* text) { std::ofstream(profile_->path("dlmain.ini")) << text; }

  private slots:
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        // The prompter and the counters are members that last across test functions, unlike the
        // profile, so each one is cleared here.
        prompter_.shown.clear();
        opened_.clear();
        quits_ = 0;
        log_.clear();
        trayHost_ = true;
        prompter_.questions.clear();
        prompter_.answers.clear();
    }
    void cleanup() { profile_.reset(); }

    void menuEntriesCaptionsAndInitialStates() {
        auto tray = makeTray();
        // Before formCreate the caption is "FMR --". Start-up replaces it.
        QCOMPARE(tray->windowTitle(), QStringLiteral("FMR --"));
        QVERIFY(!tray->isVisible());
        auto* icon = tray->findChild<QSystemTrayIcon*>(QStringLiteral("mdTray1"));
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("Orvane Fetchmoor - Right Click for Options"));
        QVERIFY(!icon->icon().isNull());
        // Before start-up the tray menu is not attached.
        QVERIFY(!tray->popupMenuAttached());

        auto* menu = tray->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
        QVERIFY(menu);
        struct Entry {
            const char* name;
            const char* caption;  // empty for a separator
        };
        const Entry top[] = {{"Open1", "Show Fetchmoor"},
                             {"mnuDownloads", "Downloads"},
                             {"mnuNewDownload", "New &Download..."},
                             {"O1", "Setup Options"},
                             {"N2", "Help"},
                             {"N1", ""},
                             {"V1", "Visit Orvane on the Web"},
                             {"N5", ""},
                             {"mnuIntercept", "Intercept Downloads"},
                             {"N8", ""},
                             {"mnuExit", "Exit"}};
        const Entry help[] = {{"N4", "&Contents"}, {"N3", "&About Fetchmoor"}};
        const Entry web[] = {{"N7", "Main Site (Fetchmoor Help)"},
                             {"U1", "Upgrade Fetchmoor"},
                             {"O3", "Download more Orvane software"},
                             {"T2", "Technical Support"}};
        // Checks the count, the order, the object names and the captions. An empty caption means
        // the entry must be a separator.
        auto check = [](QMenu* m, const Entry* entries, std::size_t n) {
            const auto actions = m->actions();
            QCOMPARE(std::size_t(actions.size()), n);
            for (std::size_t i = 0; i < n; ++i) {
                QCOMPARE(actions[i]->objectName(), QLatin1String(entries[i].name));
                QCOMPARE(actions[i]->isSeparator(), *entries[i].caption == '\0');
                if (*entries[i].caption)
                    QCOMPARE(actions[i]->text(), QLatin1String(entries[i].caption));
            }
        };
        check(menu, top, std::size(top));
        check(tray->findChild<QMenu*>(QStringLiteral("N2")), help, std::size(help));
        check(tray->findChild<QMenu*>(QStringLiteral("V1")), web, std::size(web));

        // Showing the library is disabled until start-up has run. The first-run test sees it
        // enabled afterwards.
        QVERIFY(!action(*tray, "Open1")->isEnabled());
        QVERIFY(action(*tray, "O1")->isEnabled());
        QVERIFY(action(*tray, "mnuIntercept")->isCheckable());
        QVERIFY(action(*tray, "mnuIntercept")->isChecked());
    }

    void firstRunWithoutSettings() {
        auto tray = makeTray();
        // A first run ignores the arguments. The log below holds no command-line entry.
        QCOMPARE(tray->formCreate({"ignored"}), StartKind::FirstRun);
        // The wizard ran before the library window was shown and before the menu came.
        QCOMPARE(log_, std::vector<std::string>{"wizard; library hidden; menu absent"});
        QWidget* lib = tray->libraryWindow();
        QVERIFY(lib && lib->isVisible());
        QVERIFY(tray->popupMenuAttached());
        QVERIFY(action(*tray, "Open1")->isEnabled());
        QCOMPARE(tray->windowTitle(), QStringLiteral("FMR"));
        QVERIFY(!dlmain().readBool("Main", "FirstRun", true));
        // Deletion on close happens later in the event loop, so the pointer is polled.
        QTRY_VERIFY(!tray->startupWindow(StartupWindow::Wizard));  // freed itself
        QCOMPARE(tray->helpFile(), QString::fromStdString(profile_->dir() + "fmr.hlp"));

        // The next start: no wizard, library stays hidden, arguments go to the intake.
        tray.reset();
        log_.clear();
        auto again = makeTray();
        QCOMPARE(again->formCreate({"a", "b"}), StartKind::LaterRun);
        QCOMPARE(log_, std::vector<std::string>{"command line a b"});
        // On a later run with a tray host, the library window is created but stays hidden.
        QVERIFY(!again->libraryWindow()->isVisible());
        QVERIFY(again->popupMenuAttached());
        QVERIFY(action(*again, "Open1")->isEnabled());
    }

    void firstRunWithoutLibraryWindowLeavesFirstRunAlone() {
        // No library factory and no wizard factory.
        auto tray = makeTray(false, false);
        QCOMPARE(tray->formCreate({}), StartKind::FirstRun);
        // Nothing wrote the key, so the next start is a first run again.
        QVERIFY(!dlmain().hasKey("Main", "FirstRun"));
        // Nothing to show, and asking for it does no harm.
        tray->mdTrayActivated(QSystemTrayIcon::DoubleClick);
        action(*tray, "Open1")->trigger();
        action(*tray, "O1")->trigger();
        // The calls have nothing to show, and none of them shows a message.
        QVERIFY(prompter_.shown.empty());
    }

    void interceptItemFollowsItsOwnStateOnly() {
        writeSettings("[Main]\nFirstRun=0\n[Download]\nDownloadDetect=0\n");
        auto tray = makeTray();
        tray->formCreate({});
        QAction* item = action(*tray, "mnuIntercept");
        QVERIFY(!item->isChecked());
        QCOMPARE(tray->windowTitle(), QStringLiteral("FMR - Download Detect Disabled"));

        // Triggering flips the check, saves DownloadDetect and updates the caption together.
        item->trigger();
        QVERIFY(item->isChecked());
        QVERIFY(dlmain().readBool("Download", "DownloadDetect", false));
        QCOMPARE(tray->windowTitle(), QStringLiteral("FMR"));

        // The Options dialog turns detection off: caption yes, check mark no.
        dlmain().writeBool("Download", "DownloadDetect", false);
        // This changes only the caption. The check mark keeps its own state, so the next trigger
        // unchecks it and writes false.
        tray->setDetectionCaption(false);
        QCOMPARE(tray->windowTitle(), QStringLiteral("FMR - Download Detect Disabled"));
        QVERIFY(item->isChecked());
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!dlmain().readBool("Download", "DownloadDetect", true));
        QCOMPARE(tray->windowTitle(), QStringLiteral("FMR - Download Detect Disabled"));
    }

    void refusedWriteIsShownAndMenuMatchesState() {
        writeSettings("[Main]\nFirstRun=0\n");
        auto tray = makeTray();
        tray->formCreate({});
        // With a directory in place of the file, the next write of the setting fails.
        std::filesystem::remove(profile_->path("dlmain.ini"));
        std::filesystem::create_directory(profile_->path("dlmain.ini"));
        action(*tray, "mnuIntercept")->trigger();
        QCOMPARE(prompter_.shown,
                 std::vector<std::string>{"Unable to write to " + profile_->path("dlmain.ini")});
        // After the failed write the check mark still agrees with the tray's own state, and the
        // caption stays FMR.
        QCOMPARE(action(*tray, "mnuIntercept")->isChecked(), tray->interceptChecked());
        QCOMPARE(tray->windowTitle(), QStringLiteral("FMR"));
    }

    void doubleClickShowsLibraryCentredThenAtStoredBounds() {
        writeSettings("[Main]\nFirstRun=0\n");
        auto tray = makeTray();
        tray->formCreate({});
        QWidget* lib = tray->libraryWindow();
        QVERIFY(!lib->isVisible());

        // Trigger is a single click, which shows nothing here.
        // activationIsDefaultOnStatusNotifierHosts covers the case where it does.
        tray->mdTrayActivated(QSystemTrayIcon::Trigger);  // a single click does nothing
        QVERIFY(!lib->isVisible());
        tray->mdTrayActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(lib->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centred to within the window frame, which is only known once shown.
        QVERIFY((lib->frameGeometry().center() - screen.center()).manhattanLength() <= 8);

        lib->hide();
        // The stored bounds are read again when the window is shown: Left and Top place it and
        // Width sizes it. With no Height stored, the expected height is 343.
        writeSettings("[Main]\nFirstRun=0\n[Position]\nWidth=410\nTop=7\nLeft=9\n");
        action(*tray, "Open1")->trigger();
        QVERIFY(lib->isVisible());
        QCOMPARE(lib->pos(), QPoint(9, 7));
        QCOMPARE(lib->size(), QSize(410, 343));
    }

    void activationIsDefaultOnStatusNotifierHosts() {
        writeSettings("[Main]\nFirstRun=0\n");
        auto tray = makeTray();
        // Set before formCreate. With it, a single click also shows the library.
        tray->setActivationIsDefaultAction(true);
        tray->formCreate({});
        tray->mdTrayActivated(QSystemTrayIcon::Trigger);
        QVERIFY(tray->libraryWindow()->isVisible());
    }

    void exitSavesPositionOnlyWhileLibraryVisible() {
        const char* settings =
            "[Main]\nFirstRun=0\n[Position]\nWidth=500\nHeight=300\nTop=1\nLeft=2\n";
        writeSettings(settings);
        auto tray = makeTray();
        tray->formCreate({});
        // The library was never shown, so Exit quits without touching the file: it stays identical
        // byte for byte.
        action(*tray, "mnuExit")->trigger();
        QCOMPARE(quits_, 1);
        QCOMPARE(readFile(profile_->path("dlmain.ini")), std::string(settings));

        // Shows the library, so the next Exit has a visible window whose bounds it can save.
        tray->mdTrayDefaultFunction();
        QWidget* lib = tray->libraryWindow();
        lib->move(40, 30);
        lib->resize(520, 310);
        action(*tray, "mnuExit")->trigger();
        QCOMPARE(quits_, 2);
        // Exit while the library is visible saves its current geometry: 520×310 at left 40, top
        // 30.
        QCOMPARE(dlmain().readInteger("Position", "Width", 0), 520);
        QCOMPARE(dlmain().readInteger("Position", "Height", 0), 310);
        QCOMPARE(dlmain().readInteger("Position", "Top", 0), 30);
        QCOMPARE(dlmain().readInteger("Position", "Left", 0), 40);
    }

    void sessionEndSavesNothing() {
        writeSettings("[Main]\nFirstRun=0\n");
        auto tray = makeTray();
        tray->formCreate({});
        tray->mdTrayDefaultFunction();
        QVERIFY(tray->libraryWindow()->isVisible());
        const std::string before = readFile(profile_->path("dlmain.ini"));
        // Ending the session quits even with the library visible, and leaves the settings file
        // unchanged.
        tray->endSession();
        QCOMPARE(quits_, 1);
        QCOMPARE(readFile(profile_->path("dlmain.ini")), before);
    }

    // The maker's pages are sections of the manual shipped with the program:
    // home, what is new, other tools, support. Each exists as a topic.
    void webPagesAreSectionsOfTheManual() {
        writeSettings("[Main]\nFirstRun=0\n");
        auto tray = makeTray();
        tray->formCreate({});
        QStringList topics;
        // The hook collects topics instead of showing help. The scope guard removes it even when a
        // check below returns early.
        help::setRequestHook([&](const QString& topic) { topics << topic; });
        const auto restore = qScopeGuard([] { help::setRequestHook({}); });
        for (const char* name : {"N7", "U1", "O3", "T2", "N4"})
            action(*tray, name)->trigger();
        // Contents (N4) asks for the empty topic, meaning the start of the manual.
        QCOMPARE(topics,
                 (QStringList{"Fetchmoor_Home", "Whats_New", "Other_Tools", "Support", ""}));
        // None of these entries goes through the URL opener.
        QVERIFY(opened_.empty());

        const std::string manual = readFile(help::documentPath().toStdString());
        // Only the four named topics are looked up as anchors. The fifth is empty.
        for (const QString& topic : topics.mid(0, 4)) {
            const std::string anchor = "<a name=\"" + topic.toStdString() + "\"></a>";
            QVERIFY2(manual.find(anchor) != std::string::npos, qPrintable(topic));
        }
        QVERIFY(manual.find("How to report a problem") != std::string::npos);
        // The manual must not contain the searched domain string.
        QVERIFY(manual.find("example.org") == std::string::npos);
    }

    void aboutBoxShowsProductAndClosesOnOK() {
        writeSettings("[Main]\nFirstRun=0\n");
        auto tray = makeTray();
        tray->formCreate({});
        action(*tray, "N3")->trigger();
        auto* about = qobject_cast<TfrmAbout*>(tray->startupWindow(StartupWindow::About));
        QVERIFY(about && about->isVisible());
        // The About box is modeless, so the tray stays usable while it shows.
        QVERIFY(!about->isModal());
        auto text = [&](const char* name) {
            return about->findChild<QLabel*>(QLatin1String(name))->text();
        };
        QCOMPARE(text("lblProduct"), QStringLiteral("Fetchmoor"));
        QCOMPARE(text("lblVersion"), QStringLiteral("Version 1.5a"));
        QCOMPARE(text("lblMaker"), QStringLiteral("Orvane"));
        QVERIFY(text("lblWeb").contains(QStringLiteral("href=\"#Fetchmoor_Home\"")));
        QVERIFY(text("lblEmail").contains(QStringLiteral("mailto:support@fetchmoor.example.org")));

        // The About box has its own opener, separate from the tray's, so its links are counted
        // here.
        QList<QUrl> links;
        about->setUrlOpener([&](const QUrl& u) {
            links.push_back(u);
            return true;
        });
        // Emitting linkActivated directly acts like a click on the link.
        emit about->findChild<QLabel*>(QStringLiteral("lblEmail"))
            ->linkActivated(QStringLiteral("mailto:support@fetchmoor.example.org"));
        QCOMPARE(links, QList<QUrl>{QUrl("mailto:support@fetchmoor.example.org")});
        // The web link is the manual's home page.
        QStringList topics;
        help::setRequestHook([&](const QString& topic) { topics << topic; });
        // A "#" link becomes a help topic, not an opened URL, so links still holds only the mail
        // link.
        emit about->findChild<QLabel*>(QStringLiteral("lblWeb"))
            ->linkActivated(QStringLiteral("#Fetchmoor_Home"));
        help::setRequestHook({});
        QCOMPARE(topics, QStringList{"Fetchmoor_Home"});
        QCOMPARE(links.size(), 1);

        auto* ok = about->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        // OK hides the box without deleting it. The next trigger shows the same object again.
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!about->isVisible());
        // It lives on and shows again.
        action(*tray, "N3")->trigger();
        QCOMPARE(tray->startupWindow(StartupWindow::About), about);
        QVERIFY(about->isVisible());
    }

    void channelAnswersTheCurrentCaption() {
        writeSettings("[Main]\nFirstRun=0\n[Download]\nDownloadDetect=0\n");
        const std::string path = profile_->path("run/tray");
        // The server listens on a socket path inside the profile. setChannel hands it to the tray,
        // which answers through it.
        TrayChannelServer channel;
        QCOMPARE(channel.listen(path), TrayChannelServer::ListenResult::Listening);
        auto tray = makeTray();
        tray->setChannel(&channel);
        auto ask = [&] {
            // The client blocks until it gets a reply, so it runs through beside while this
            // thread's event loop serves the request.
            return beside([&] {
                TrayChannelClient c;
                c.connect(path);
                return c.request(TrayMessage::CaptionQuery, "", std::chrono::seconds(10));
            });
        };
        // The channel answers before start-up, with the initial caption.
        QCOMPARE(ask(), std::string("FMR --"));
        tray->formCreate({});
        QCOMPARE(ask(), std::string("FMR - Download Detect Disabled"));
        action(*tray, "mnuIntercept")->trigger();
        QCOMPARE(ask(), std::string("FMR"));
    }

    void secondStartBringsTheLibraryUpAndHandsOverItsCommandLine() {
        writeSettings("[Main]\nFirstRun=0\n");
        const std::string path = profile_->path("run/tray");
        TrayChannelServer channel;
        QCOMPARE(channel.listen(path), TrayChannelServer::ListenResult::Listening);
        auto tray = makeTray();
        tray->setChannel(&channel);
        tray->formCreate({});
        QWidget* lib = tray->libraryWindow();
        QVERIFY(!lib->isVisible());
        auto secondStart = [&](const std::vector<std::string>& args) {
            // This is what a second start of the program calls. It blocks until the running tray
            // has answered.
            beside([&] { handOverToRunningProgram(args, std::chrono::seconds(10), path); });
        };

        // A list that does not end in a zero byte is refused like any bad frame.
        const bool closed = beside([&] {
            TrayChannelClient c;
            c.connect(path);
            c.sendFrame(static_cast<std::uint32_t>(TrayMessage::ShowRequest), "no end");
            return c.waitForClose(std::chrono::seconds(10));
        });
        QVERIFY(closed);
        QVERIFY(!lib->isVisible());

        // From the tray: shown where the tray shows it (centred, nothing stored).
        secondStart({});
        QVERIFY(lib->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY((lib->frameGeometry().center() - screen.center()).manhattanLength() <= 8);

        // Minimised: restored where the user left it; the arguments go to the
        // command-line intake, after the sender has its answer.
        lib->move(33, 44);
        // Minimising completes asynchronously through the window system, hence the QTRY.
        lib->showMinimized();
        QTRY_VERIFY(lib->isMinimized());
        secondStart({"http://h/a.zip", "A file", ""});
        QVERIFY(lib->isVisible());
        QVERIFY(!lib->isMinimized());
        QCOMPARE(lib->pos(), QPoint(33, 44));
        // The intake runs after the reply has gone out, later in the event loop, so the log is
        // polled. The empty last argument leaves a trailing space.
        QTRY_COMPARE(log_, std::vector<std::string>{"command line http://h/a.zip A file "});

        // Without arguments the intake is not called.
        secondStart({});
        // Processes pending events, so an intake call queued by this request would already be in
        // the log.
        QTest::qWait(0);
        QCOMPARE(log_.size(), std::size_t(1));
    }

    // Each handed-over command line may show message boxes, each with its own
    // event loop; a flood of second starts must not open one inside another.
    void floodOfSecondStartsShowsOneCommandLineAtATimeAndStaysResponsive() {
        writeSettings("[Main]\nFirstRun=0\n");
        const std::string path = profile_->path("run/tray");
        TrayChannelServer channel;
        QCOMPARE(channel.listen(path), TrayChannelServer::ListenResult::Listening);
        auto tray = makeTray();
        tray->setChannel(&channel);
        tray->formCreate({});
        int depth = 0;
        int deepest = 0;
        int shown = 0;
        // Replaces the handler after start-up. depth counts how many calls are running at once,
        // and deepest keeps the highest count seen.
        tray->setCommandLineHandler([&](const std::vector<std::string>&) {
            ++shown;
            deepest = std::max(deepest, ++depth);
            // Stands in for a message box: a loop of its own that takes the
            // channel's requests while it is open.
            QEventLoop box;
            // The nested loop quits on its first pass. While it runs it can still deliver channel
            // events, so a handler that re-entered would push depth above 1.
            QTimer::singleShot(0, &box, &QEventLoop::quit);
            box.exec();
            --depth;
        });
        // A flood takes its time on a loaded machine.
        auto inBackground = [](auto work) { return beside(work, 60000); };

        // All 2000 frames are sent before any reply is read. The count of replies below must reach
        // kFrames.
        constexpr int kFrames = 2000;
        const int answered = inBackground([&] {
            TrayChannelClient c;
            c.connect(path);
            for (int i = 0; i < kFrames; ++i)
                c.sendFrame(static_cast<std::uint32_t>(TrayMessage::ShowRequest),
                            encodeArgumentList({"<b>x</b>", std::to_string(i)}));
            int replies = 0;
            for (; replies < kFrames; ++replies)
                c.receiveFrame(std::chrono::seconds(30));
            return replies;
        });
        QCOMPARE(answered, kFrames);
        QVERIFY(tray->libraryWindow()->isVisible());
        QTRY_VERIFY(shown > 0 && depth == 0);
        // A deepest value of 1 means no handler ever ran inside another.
        QCOMPARE(deepest, 1);
        // Coalesced, not one per request.
        QVERIFY2(shown < 100, qPrintable(QString::number(shown)));

        // Still answering afterwards.
        const std::string caption = inBackground([&] {
            TrayChannelClient c;
            c.connect(path);
            return c.request(TrayMessage::CaptionQuery, "", std::chrono::seconds(10));
        });
        QVERIFY(!caption.empty());
    }

    // A megabyte of arguments is refused at once, never shown.
    void oversizedSecondStartIsRefusedAndNothingIsShown() {
        writeSettings("[Main]\nFirstRun=0\n");
        const std::string path = profile_->path("run/tray");
        TrayChannelServer channel;
        QCOMPARE(channel.listen(path), TrayChannelServer::ListenResult::Listening);
        auto tray = makeTray();
        tray->setChannel(&channel);
        tray->formCreate({});
        QVERIFY(beside([&] {
            TrayChannelClient c;
            c.connect(path);
            c.sendFrame(static_cast<std::uint32_t>(TrayMessage::ShowRequest),
                        std::string(kMaxTrayPayload - 1, 'a') + '\0');
            return c.waitForClose(std::chrono::seconds(10));
        }));
        QTest::qWait(0);
        QVERIFY(log_.empty());
        QVERIFY(!tray->libraryWindow()->isVisible());

        // The sender says so before it sends anything.
        try {
            // The sending side checks the length itself and throws TrayChannelError mentioning
            // "too long" before sending anything.
            handOverToRunningProgram({std::string(1024 * 1024, 'a')}, std::chrono::seconds(10),
                                     path);
            QFAIL("a megabyte of arguments was handed over");
        } catch (const TrayChannelError& e) {
            QVERIFY2(std::string(e.what()).find("too long") != std::string::npos, e.what());
        }
    }

    void secondStartDuringStartUpIsTakenWhenStartUpIsOver() {
        writeSettings("[Main]\nFirstRun=0\n");
        auto tray = makeTray();
        // A hand-over before formCreate is held back. Nothing is logged yet.
        tray->handOver({"early"});
        QVERIFY(log_.empty());
        tray->formCreate({});
        // The held request is taken in the event loop once start-up is over, so both results are
        // polled.
        QTRY_VERIFY(tray->libraryWindow()->isVisible());
        QTRY_COMPARE(log_, std::vector<std::string>{"command line early"});
    }

    void trayEntriesRestoreAMinimisedLibraryWhereItWas() {
        // The same restore is checked through the menu entry and through a double-click on the
        // icon.
        for (const char* entry : {"Open1", "double-click"}) {
            writeSettings("[Main]\nFirstRun=0\n[Position]\nWidth=410\nTop=7\nLeft=9\n");
            auto tray = makeTray();
            tray->formCreate({});
            QWidget* lib = tray->libraryWindow();
            // The first show uses the stored position, 9,7.
            action(*tray, "Open1")->trigger();
            QCOMPARE(lib->pos(), QPoint(9, 7));
            lib->move(120, 80);
            lib->showMinimized();
            QTRY_VERIFY(lib->isMinimized());
            if (QByteArray(entry) == "Open1")
                action(*tray, "Open1")->trigger();
            else
                tray->mdTrayActivated(QSystemTrayIcon::DoubleClick);
            QVERIFY2(!lib->isMinimized(), entry);
            QVERIFY2(lib->isVisible(), entry);
            // On screen already: the stored position is not forced on it.
            QCOMPARE(lib->pos(), QPoint(120, 80));
        }
    }

    void withoutTrayHostTheLibraryShowsAtStartAndClosingAsks() {
        struct Case {
            const char* name;
            bool trayHost;
            std::optional<PromptAnswer> answer;  // none: nothing is asked
            bool mayClose;
            int quits;
        } cases[] = {
            {"tray host: the window just hides", true, std::nullopt, true, 0},
            {"Yes: keeps running without a window", false, PromptAnswer::Yes, true, 0},
            {"No: quits once the window is closed", false, PromptAnswer::No, true, 1},
            {"Cancel: the window stays", false, PromptAnswer::Cancel, false, 0},
        };
        for (const Case& c : cases) {
            // cleanup and init are called by hand so each case gets its own profile and a cleared
            // prompter inside one test function.
            cleanup();  // one fresh profile at a time
            init();
            writeSettings("[Main]\nFirstRun=0\n");
            trayHost_ = c.trayHost;
            auto tray = makeTray();
            tray->formCreate({});
            // Without a tray host the library is already shown at start.
            QCOMPARE(tray->libraryWindow()->isVisible(), !c.trayHost);
            if (c.answer)
                prompter_.answers.push_back(*c.answer);
            // Only without a tray host is the user asked. Cancel keeps the window open; Yes and No
            // let it close.
            QVERIFY2(tray->libraryWindowMayClose() == c.mayClose, c.name);
            QCOMPARE(prompter_.questions.size(), std::size_t(c.answer ? 1 : 0));
            if (c.answer) {
                const test::Question& q = prompter_.questions.front();
                QCOMPARE(q.buttons, PromptButtons::YesNoCancel);
                QCOMPARE(q.defaultButton, std::optional<PromptAnswer>(PromptAnswer::Yes));
                // The way back is named.
                QVERIFY(q.text.find("start Fetchmoor again") != std::string::npos);
            }
            // Lets a queued quit run, so a No answer has counted its one quit before the
            // comparison.
            QTest::qWait(0);
            QCOMPARE(quits_, c.quits);
        }
    }
};

}  // namespace fm

QTEST_MAIN(fm::TfrmTrayTest)
#include "tfrm_tray_test.moc"
