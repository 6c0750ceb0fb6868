// Downloads through the download dialog from real servers: nginx for HTTP and
// vsftpd for FTP, each started by the test as the current user on 127.0.0.1
// with ports the system hands out. Requests reach the program over the tray
// channel, as a browser's do. A missing server program fails the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "core/clock.h"
#include "core/shell.h"
#include "download/asker_intake.h"
#include "download/tfrm_asker.h"
#include "intercept/tray_channel_client.h"
#include "intercept/tray_channel_server.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

// Every shell action reports success and does nothing, so the download dialog never starts
// programs or opens, moves or deletes anything on its own.
class NoShell : public Shell {
  public:
    bool startProgram(const std::string&, const std::vector<std::string>&) override { return true; }
    bool openDocument(const std::string&) override { return true; }
    bool deletePath(const std::string&, bool) override { return true; }
    bool movePath(const std::string&, const std::string&) override { return true; }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void spit(const std::string& path, const std::string& bytes) {
    // Truncates, so an existing file is replaced rather than appended to.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// The output is deterministic for a seed, keeping the low eight bits of each generator output. The
// three seeds used give three different files.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// A port nobody listens on right now, as the system chooses it.
std::uint16_t freePort() {
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname reads back in
    // network byte order. The socket is closed before returning, so the server binds that number
    // itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool accepting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // A successful connect means something is listening. The socket is closed either way.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string userName() {
    const passwd* pw = ::getpwuid(::geteuid());
    // Falls back to "root" when the user has no passwd entry.
    return pw ? pw->pw_name : "root";
}

// One server process with its generated configuration.
class ServerProcess {
  public:
    ~ServerProcess() { stop(); }
    // Waits up to ten seconds for the process to start, then polls the port every 20 ms for
    // fifteen seconds. It returns false early if the server exits first, for example on a bad
    // configuration. qWait keeps the event loop running between polls.
    bool start(const QString& program, const QStringList& args, std::uint16_t port) {
        port_ = port;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, args);
        if (!process_.waitForStarted(10000))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (accepting(port_))
                return true;
            if (process_.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return false;
    }
    void stop() {
        // Returns at once if the server is not running, so stopping an already stopped server is
        // harmless.
        if (process_.state() == QProcess::NotRunning)
            return;
        // Sends a polite terminate first and kills only if the server is still running after ten
        // seconds.
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // Channels are merged, so this holds stdout and stderr together. readAll consumes the buffer,
    // so a later call returns only newer output.
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

  private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

class RealServersTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<test::TempProfile> profile_;
    test::ScriptedPrompter prompter_;  // answers No
    NoShell shell_;
    SystemClock clock_;
    std::string work_;       // server files
    std::string folderDir_;  // Programs/Utilities
    std::unique_ptr<TrayChannelServer> channel_;
    std::unique_ptr<AskerIntake> intake_;
    std::string socket_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t ftpPort_ = 0;
    ServerProcess nginx_;
    ServerProcess vsftpd_;
    std::string bigFile_, smallFile_, ftpFile_;

    bool startNginx() {
        const std::string conf = work_ + "nginx.conf";
        std::ofstream out(conf);
        // nginx applies its "user" directive only when started as root. Naming the current user
        // keeps the worker on the account that owns the served files.
        if (::geteuid() == 0)
            out << "user " << userName() << ";\n";
        // "daemon off" keeps nginx in the foreground, where QProcess can watch and stop it. The
        // pid, log and temporary paths all sit under work_.
        out << "daemon off;\nworker_processes 1;\npid " << work_ << "nginx.pid;\n"
            << "error_log " << work_ << "nginx-error.log;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n"
            << "  client_body_temp_path " << work_ << "tmp/body;\n"
            << "  proxy_temp_path " << work_ << "tmp/proxy;\n"
            << "  fastcgi_temp_path " << work_ << "tmp/fastcgi;\n"
            << "  uwsgi_temp_path " << work_ << "tmp/uwsgi;\n"
            << "  scgi_temp_path " << work_ << "tmp/scgi;\n"
            << "  default_type application/octet-stream;\n"
            << "  server {\n    listen 127.0.0.1:" << httpPort_ << ";\n"
            << "    root " << work_
            << "www;\n"
            // Slow enough that the transfer is still running when the server stops.
            << "    location /slow/ { limit_rate 256k; }\n  }\n}\n";
        out.close();
        return nginx_.start(QStringLiteral("/usr/sbin/nginx"),
                            {QStringLiteral("-c"), QString::fromStdString(conf),
                             QStringLiteral("-p"), QString::fromStdString(work_)},
                            httpPort_);
    }

    bool startVsftpd() {
        // Setting the passive range's minimum and maximum to one free port gives vsftpd exactly
        // one data port.
        const std::uint16_t pasv = freePort();
        const std::string conf = work_ + "vsftpd.conf";
        std::ofstream out(conf);
        // "background=NO" keeps vsftpd attached to QProcess. "run_as_launching_user" lets it start
        // without root.
        out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << ftpPort_
            << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\n"
            << "no_anon_password=YES\nanon_root=" << work_ << "ftp\n"
            << "secure_chroot_dir=" << work_ << "empty\nrun_as_launching_user=YES\n"
            << "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=" << pasv
            << "\npasv_max_port=" << pasv << "\n"
            << "seccomp_sandbox=NO\ncheck_shell=NO\nxferlog_enable=NO\n"
            << "vsftpd_log_file=" << work_ << "vsftpd.log\n";
        out.close();
        return vsftpd_.start(QStringLiteral("/usr/sbin/vsftpd"), {QString::fromStdString(conf)},
                             ftpPort_);
    }

    // An intercept request over the channel; returns once the dialog is shown.
    TfrmAsker* request(const std::string& url) {
        // The message is "IE", a carriage return, the URL, another carriage return and the
        // description, ending in a NUL byte. The description comes back later as the record's
        // Desc.
        std::string body = "IE\r" + url + "\rIntegration";
        body.push_back('\0');
        const std::string socket = socket_;
        // The client runs on a separate thread. The wait loop below keeps processing this thread's
        // events, so the server side created here can accept the connection and answer.
        auto reply = std::async(std::launch::async, [socket, body] {
            TrayChannelClient client;
            client.connect(socket);
            return client.request(TrayMessage::InterceptRequest, body, std::chrono::seconds(20));
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        // On timeout the function returns null, but destroying the std::async future still blocks
        // until the client's own 20-second limit ends.
        if (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return nullptr;
        // get() rethrows anything the client thread threw.
        reply.get();
        return intake_->mostRecentOpen();
    }

    static QPushButton* button(TfrmAsker* a, const char* name) {
        return a->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    static qint64 shownBytes(TfrmAsker* a) {
        // A label whose text is not a number reads as 0.
        return a->findChild<QLabel*>(QStringLiteral("lbldlbytes"))->text().toLongLong();
    }

  private slots:
    void initTestCase() {
        // A failed check in initTestCase aborts the whole run.
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/sbin/nginx")),
                 "nginx is missing: scripts/install-deps test installs nginx-light");
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/sbin/vsftpd")),
                 "vsftpd is missing: scripts/install-deps test installs vsftpd");
        profile_ = std::make_unique<test::TempProfile>();
        work_ = profile_->dir() + "servers/";
        for (const char* d : {"www/pub", "www/slow", "ftp/pub", "empty", "tmp"})
            std::filesystem::create_directories(work_ + d);
        // Servers running as another user must reach the files.
        std::filesystem::permissions(profile_->dir(), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_exec);
        // The sizes are 3 MiB, 716,817 bytes and 1,048,581 bytes; the latter two are not multiples
        // of 1024.
        bigFile_ = randomBytes(3 * 1024 * 1024, 1);
        smallFile_ = randomBytes(700 * 1024 + 17, 2);
        ftpFile_ = randomBytes(1024 * 1024 + 5, 3);
        spit(work_ + "www/slow/big.bin", bigFile_);
        spit(work_ + "www/pub/small.bin", smallFile_);
        spit(work_ + "ftp/pub/data.bin", ftpFile_);

        httpPort_ = freePort();
        ftpPort_ = freePort();
        QVERIFY2(startNginx(), qPrintable(nginx_.output()));
        QVERIFY2(startVsftpd(), qPrintable(vsftpd_.output()));

        Catalogue cat;
        // The downloads are expected in the Programs/Utilities folder created here, which
        // folderDir_ names.
        const int n = cat.appendSection("Programs", profile_->dir() + "Library/Programs/");
        cat.appendFolder(n, "Programs", "Utilities", 1);
        folderDir_ = profile_->dir() + "Library/Programs/Utilities/";

        channel_ = std::make_unique<TrayChannelServer>();
        socket_ = profile_->dir() + "tray";
        // The channel must be listening before the intake attaches to it and before any request is
        // sent.
        QCOMPARE(channel_->listen(socket_), TrayChannelServer::ListenResult::Listening);
        AskerHooks hooks;
        hooks.windowTitles = [] { return std::vector<std::string>{}; };
        intake_ = std::make_unique<AskerIntake>(prompter_, shell_, clock_, hooks);
        intake_->listen(*channel_);
    }

    void cleanupTestCase() {
        // Dialogs left open are scheduled for deletion, and the deferred deletes are flushed at
        // once. This happens before the channel and intake they were opened through are destroyed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<TfrmAsker*>(w))
                a->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        channel_.reset();
        intake_.reset();
        nginx_.stop();
        vsftpd_.stop();
        // The profile goes last because it holds the servers' files and the downloads.
        profile_.reset();
    }

    void httpAndFtpDownloadsArriveWhole() {
        const std::string http = "http://127.0.0.1:" + std::to_string(httpPort_) + "/pub/small.bin";
        // Run as the launching user, vsftpd cannot chroot into anon_root, so
        // absolute directories are those of the real file system.
        const std::string ftp =
            "ftp://127.0.0.1:" + std::to_string(ftpPort_) + work_ + "ftp/pub/data.bin";
        TfrmAsker* one = request(http);
        QVERIFY(one);
        TfrmAsker* two = request(ftp);
        // Each request opens its own dialog, so the two downloads run side by side.
        QVERIFY(two && two != one);
        QTest::mouseClick(button(one, "cmdOK"), Qt::LeftButton);
        QTest::mouseClick(button(two, "cmdOK"), Qt::LeftButton);
        // A download counts as finished when its button reads "&Download" again and its transfer
        // is idle. Both must reach that within 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(button(one, "cmdOK")->text() == QStringLiteral("&Download") &&
                                     button(two, "cmdOK")->text() == QStringLiteral("&Download") &&
                                     !one->transferBusy() && !two->transferBusy(),
                                 30000);
        QVERIFY(slurp(folderDir_ + "small.bin") == smallFile_);
        {
            // On failure, the FTP conversation says why.
            QStringList lines;
            auto* log = two->findChild<QListWidget*>(QStringLiteral("lstLog"));
            for (int i = 0; i < log->count(); ++i)
                lines << log->item(i)->text();
            QVERIFY2(slurp(folderDir_ + "data.bin") == ftpFile_,
                     qPrintable(lines.join(QStringLiteral("\n"))));
        }
        const std::string info = profile_->path("Programs-Utilities.ini");
        QCOMPARE(readRecordKey(info, "small.bin", "Source", ""), http);
        QCOMPARE(readRecordKey(info, "data.bin", "Source", ""), ftp);
        QCOMPARE(readRecordKey(info, "data.bin", "Desc", ""), std::string("Integration"));
        QCOMPARE(prompter_.messages.size(), std::size_t(2));
        delete one;
        delete two;
    }

    void stoppedServerDownloadResumesAfterRestart() {
        const std::string url = "http://127.0.0.1:" + std::to_string(httpPort_) + "/slow/big.bin";
        TfrmAsker* a = request(url);
        QVERIFY(a);
        QTest::mouseClick(button(a, "cmdOK"), Qt::LeftButton);
        // Stop the server once part of the file has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(shownBytes(a) >= 300 * 1024, 30000);
        nginx_.stop();
        QTRY_VERIFY_WITH_TIMEOUT(
            button(a, "cmdOK")->text() == QStringLiteral("&Download") && !a->transferBusy(), 30000);
        // The partial file must be an exact leading slice of the original, neither empty nor
        // complete.
        const auto partial = std::filesystem::file_size(folderDir_ + "big.bin");
        QVERIFY2(partial > 0 && partial < bigFile_.size(), qPrintable(QString::number(partial)));
        QVERIFY(slurp(folderDir_ + "big.bin") == bigFile_.substr(0, partial));

        // The server restarts with a freshly written configuration on the same port, so the same
        // URL works again.
        QVERIFY2(startNginx(), qPrintable(nginx_.output()));
        // Clearing the messages leaves only this resumed run's traffic. No question may be asked
        // before resuming.
        prompter_.messages.clear();
        QTest::mouseClick(button(a, "cmdOK"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            button(a, "cmdOK")->text() == QStringLiteral("&Download") && !a->transferBusy(), 40000);
        QVERIFY(slurp(folderDir_ + "big.bin") == bigFile_);
        QVERIFY(prompter_.questions.empty());
        auto* log = a->findChild<QListWidget*>(QStringLiteral("lstLog"));
        QVERIFY(log);
        // The log must show resumption from the exact partial size. For example, a 400000-byte
        // partial file gives "Fetchmoor:  Starting download at byte 400000".
        QVERIFY(!log->findItems(QStringLiteral("Fetchmoor:  Starting download at byte %1")
                                    .arg(qulonglong(partial)),
                                Qt::MatchExactly)
                     .isEmpty());
        delete a;
    }
};

}  // namespace
}  // namespace fm

QTEST_MAIN(fm::RealServersTest)
#include "real_servers_test.moc"
