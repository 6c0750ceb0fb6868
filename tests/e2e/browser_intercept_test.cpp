// Browser to program, for real: headless Chromium with our extension and
// native-messaging host opens a page on a loopback server, and the page
// clicks its links. The program side is the tray channel with the real
// binary-check handler and the real intake, which opens a download dialog
// per intercept request; the checksum the page shows beside the link comes
// along and the file is checked against it. Then the command-line sender does the same from a
// shell.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "component/native_manifests.h"
#include "component/runtime_dir.h"
#include "core/clock.h"
#include "core/shell.h"
#include "download/asker_intake.h"
#include "download/tfrm_asker.h"
#include "e2e/test_site.h"
#include "intercept/binary_check_handler.h"
#include "intercept/intake.h"
#include "intercept/tray_channel_server.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "support/http_test_server.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

// Nothing is started or opened from this test.
class InertShell : public Shell {
  public:
    bool startProgram(const std::string&, const std::vector<std::string>&) override {
        return false;
    }
    bool openDocument(const std::string&) override { return false; }
    bool deletePath(const std::string&, bool) override { return false; }
    bool movePath(const std::string&, const std::string&) override { return false; }
};

// What a download dialog opened by the intake shows.
struct DialogSeen {
    std::string source, name, description, checksum;
};

DialogSeen seenIn(TfrmAsker* dialog) {
    auto text = [&](const char* name) {
        if (auto* combo = dialog->findChild<QComboBox*>(name))
            return combo->currentText().toStdString();
        if (auto* edit = dialog->findChild<QLineEdit*>(name))
            return edit->text().toStdString();
        return std::string();
    };
    return {text("edtSource"), text("edtName"), text("edtDesc"), text("edtChecksum")};
}

}  // namespace

class BrowserInterceptTest : public QObject {
    Q_OBJECT

  private slots:
    void chromiumHandsBinaryLinksOverAndLeavesPagesAlone();
};

void BrowserInterceptTest::chromiumHandsBinaryLinksOverAndLeavesPagesAlone() {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/install-deps test installs it)");

    test::TempProfile profile;
    test::PrivateRuntimeDir runtime(profile);
    // A library for the dialogs to download into.
    {
        Catalogue cat;
        const int n = cat.appendSection("Programs", profile.dir() + "Library/Programs/");
        cat.appendFolder(n, "Programs", "Utilities", 1);
    }
    const std::string folderDir = profile.dir() + "Library/Programs/Utilities/";
    const std::string fileBytes = test::patternBytes(0, 200000);
    // Listed on the page beside the link, as publishers do.
    const std::string sha256 =
        QCryptographicHash::hash(QByteArray::fromStdString(fileBytes), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    const std::string home = profile.path("home");
    const std::string userData = profile.path("chromium");
    const std::string extension = profile.path("extension");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(userData + "/NativeMessagingHosts");
    std::filesystem::copy(EXTENSION_DIR, extension);
    // Chromium reads a user-level host manifest from its user-data directory.
    std::ofstream(userData + "/NativeMessagingHosts/" + kNativeHostName + ".json")
        << nativeHostManifest(BrowserFamily::Chromium, FETCHMOOR_HOST_PATH);

    // The program's side.
    std::atomic<bool> extensionSeen{false}, taken{false}, docShown{false};
    int captionQueries = 0;
    test::ScriptedPrompter prompter{PromptAnswer::Ok};
    TrayChannelServer channel;
    channel.registerHandler(TrayMessage::CaptionQuery,
                            [&](const std::string&, const TrayChannelServer::Reply& reply) {
                                extensionSeen = true;
                                ++captionQueries;
                                reply("FMR");
                            });
    InertShell shell;
    SystemClock clock;
    AskerIntake intake(prompter, shell, clock);
    intake.listen(channel);
    // Each request of the intake leaves a new open download dialog behind.
    std::vector<DialogSeen> intercepted;
    TfrmAsker* lastDialog = nullptr;
    const auto collectDialogs = [&] {
        TfrmAsker* dialog = intake.mostRecentOpen();
        if (dialog && dialog != lastDialog && dialog->isVisible()) {
            lastDialog = dialog;
            intercepted.push_back(seenIn(dialog));
            taken = true;
        }
    };
    QStringList refused;
    connect(&channel, &TrayChannelServer::connectionRefused,
            [&](const QString& why) { refused << why; });
    BinaryCheckHandler binaryCheck(prompter);
    binaryCheck.install(channel);
    QCOMPARE(channel.listen(), TrayChannelServer::ListenResult::Listening);

    const test::SiteSignals site{[&] { return extensionSeen.load(); }, [&] { return taken.load(); },
                                 &docShown};
    test::HttpTestServer web([&](const test::HttpRequestSeen& q, test::HttpExchange& x) {
        if (test::serveSite(q, x, site, "SHA256: " + sha256))
            return;
        if (q.target == "/files/setup.bin") {
            // Only for the session the start page opened, and under the name the server gives.
            if (q.header("Cookie").find(test::kSessionCookie) == std::string::npos) {
                x.send(test::HttpTestServer::reply(
                    403, "Forbidden",
                    {"Content-Type: application/octet-stream", "Content-Length: 0"}));
                return;
            }
            x.send(test::HttpTestServer::reply(
                200, "OK",
                {"Content-Type: application/octet-stream",
                 "Content-Disposition: attachment; filename=\"report 2024.bin\"",
                 "Content-Length: " + std::to_string(fileBytes.size())},
                q.method == "HEAD" ? std::string() : fileBytes));
        } else
            test::serveNotFound(x);
    });

    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.dir()));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    browser.setProcessEnvironment(env);
    // Its own process group, so the whole browser goes at the end; and it dies with the test
    // if the test is killed.
    browser.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    browser.setProcessChannelMode(QProcess::MergedChannels);
    const QString ext = QString::fromStdString(extension);
    browser.start(chromium,
                  {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--no-default-browser-check",
                   "--user-data-dir=" + QString::fromStdString(userData), "--load-extension=" + ext,
                   "--disable-extensions-except=" + ext, QString::fromStdString(web.url("/"))});
    QVERIFY2(browser.waitForStarted(30000), qPrintable(browser.errorString()));
    const auto stopBrowser = qScopeGuard([&] {
        if (browser.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(browser.processId()), SIGKILL);
            browser.waitForFinished(30000);
        }
    });

    // Waits for the condition, serving the channel meanwhile.
    QDeadlineTimer deadline(40000);
    while ((intercepted.empty() || !docShown) && browser.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        QTest::qWait(50);
        collectDialogs();
    }
    if (intercepted.empty() || !docShown) {
        std::string seen = extensionSeen ? "the extension asked for the caption; requests:"
                                         : "the extension never reached the program; requests:";
        for (const auto& q : web.requests())
            seen += " " + q.method + " " + q.target;
        for (const auto& m : prompter.shown)
            seen += "; message: " + m;
        seen += "; caption queries: " + std::to_string(captionQueries);
        seen += "; refused: " + refused.join(QStringLiteral(", ")).toStdString();
        QFAIL((seen + "\n" + browser.readAll().toStdString()).c_str());
    }
    QCOMPARE(intercepted.size(), std::size_t(1));
    QCOMPARE(intercepted[0].source, web.url("/files/setup.bin"));
    QCOMPARE(intercepted[0].description, std::string("Fetchmoor start page"));
    // The name the browser decided from the server's Content-Disposition.
    QCOMPARE(intercepted[0].name, std::string("report 2024.bin"));
    // The checksum beside the link, offered in its stored form.
    QCOMPARE(intercepted[0].checksum, "sha256:" + sha256);
    QVERIFY(prompter.shown.empty());

    // The dialog fetches the file with the browser's session cookie and User-Agent.
    const std::size_t requestsBefore = web.requests().size();
    lastDialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    const std::string saved = folderDir + "report 2024.bin";
    QDeadlineTimer fetched(40000);
    while (!(std::filesystem::exists(saved) &&
             std::filesystem::file_size(saved) == fileBytes.size() &&
             !lastDialog->transferBusy()) &&
           !fetched.hasExpired())
        QTest::qWait(50);
    QVERIFY2(std::filesystem::exists(saved), "the dialog did not fetch the file");
    {
        std::ifstream in(saved, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(in)), {});
        QVERIFY(got == fileBytes);
    }
    // Checked against the page's checksum, and the record says so.
    const std::string info = Catalogue().folderInfoFile("Programs", "Utilities");
    QCOMPARE(readRecordKey(info, "report 2024.bin", rec::kChecksum, ""), "sha256:" + sha256);
    QVERIFY(hasRecordKey(info, "report 2024.bin", rec::kVerified));
    bool sentAsBrowser = false;
    const auto requests = web.requests();
    for (std::size_t i = requestsBefore; i < requests.size(); ++i)
        if (requests[i].method == "GET" && requests[i].target == "/files/setup.bin")
            sentAsBrowser =
                requests[i].header("Cookie").find(test::kSessionCookie) != std::string::npos &&
                requests[i].header("User-Agent").find("Chrome") != std::string::npos &&
                requests[i].header("Referer") == web.url("/");
    QVERIFY2(sentAsBrowser, "the download's GET did not carry the browser's context");

    // The page was shown by the browser and never checked; the file was checked by HEAD.
    QVERIFY(docShown);
    bool docChecked = false, fileChecked = false;
    for (const auto& q : web.requests()) {
        docChecked = docChecked || (q.target == "/doc.html" && q.method == "HEAD");
        fileChecked = fileChecked || (q.target == "/files/setup.bin" && q.method == "HEAD");
    }
    QVERIFY(!docChecked);
    QVERIFY(fileChecked);

    // The command-line sender, from a shell, against the same program.
    auto send = [&](const QStringList& args, QByteArray* out) {
        QProcess sender;
        QProcessEnvironment senv = QProcessEnvironment::systemEnvironment();
        senv.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.dir()));
        sender.setProcessEnvironment(senv);
        sender.start(
            QStringLiteral("/bin/sh"),
            QStringList{"-c", "exec \"$0\" \"$@\"", QStringLiteral(FETCHMOOR_SEND_PATH)} + args);
        // The program's side is served by this thread's event loop meanwhile.
        QDeadlineTimer deadline(30000);
        while (sender.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QTest::qWait(20);
            collectDialogs();
        }
        collectDialogs();
        if (sender.state() != QProcess::NotRunning) {
            sender.kill();
            sender.waitForFinished();
            return -1;
        }
        if (out)
            *out = sender.readAllStandardOutput() + sender.readAllStandardError();
        return sender.exitCode();
    };
    QByteArray out;
    QCOMPARE(send({"--status"}, &out), 0);
    QCOMPARE(out, QByteArray("Interception is on (caption \"FMR\")\n"));
    QCOMPARE(send({"--check", QString::fromStdString(web.url("/files/setup.bin"))}, &out), 0);
    QCOMPARE(out, QByteArray("download\n"));
    QCOMPARE(send({"--check", QString::fromStdString(web.url("/doc.html"))}, &out), 1);
    QCOMPARE(out, QByteArray("not a download\n"));
    QCOMPARE(send({QString::fromStdString(web.url("/files/other.zip")), "From a shell"}, &out), 0);
    QCOMPARE(intercepted.size(), std::size_t(2));
    QCOMPARE(intercepted[1].source, web.url("/files/other.zip"));
    QCOMPARE(intercepted[1].description, std::string("From a shell"));
    // The sender passes a cookie on; the dialog is named from the address.
    QCOMPARE(send({"--cookie", test::kSessionCookie, "--referer", "http://example.test/",
                   QString::fromStdString(web.url("/files/setup.bin"))},
                  &out),
             0);
    QCOMPARE(intercepted.size(), std::size_t(3));
    QCOMPARE(intercepted[2].name, std::string("setup.bin"));
    // Its cookie opens the file to the dialog's requests: the server's name arrives with it.
    // The browser's copy already holds that name in the folder, so this one gets the next.
    lastDialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    auto* nameEdit = lastDialog->findChild<QLineEdit*>(QStringLiteral("edtName"));
    const QString secondName = QStringLiteral("report 2024 (2).bin");
    QDeadlineTimer named(40000);
    while (nameEdit->text() != secondName && !named.hasExpired())
        QTest::qWait(50);
    QCOMPARE(nameEdit->text(), secondName);
    QVERIFY(std::filesystem::exists(saved));
    QCOMPARE(send({"javascript:alert(1)"}, &out), 2);
    QCOMPARE(intercepted.size(), std::size_t(3));
    // A checksum given to the sender is offered by the dialog.
    QCOMPARE(send({"--checksum", "MD5 900150983CD24FB0D6963F7D28E17F72",
                   QString::fromStdString(web.url("/files/other.zip"))},
                  &out),
             0);
    QCOMPARE(intercepted.size(), std::size_t(4));
    QCOMPARE(intercepted[3].checksum, std::string("md5:900150983cd24fb0d6963f7d28e17f72"));
}

}  // namespace fm

QTEST_MAIN(fm::BrowserInterceptTest)
#include "browser_intercept_test.moc"
