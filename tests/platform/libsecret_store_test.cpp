// The desktop's keyring through libsecret, on a private session bus that
// starts nothing by itself: first with no keyring on it, then with a GNOME
// Keyring of the test's own (its login keyring made with an empty password, in
// a temporary home). The cases run in order, on the one bus the process has.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <future>
#include <memory>

#include "platform/libsecret_store.h"

namespace fm {

namespace {

constexpr auto kAnswerDeadline = std::chrono::seconds(20);

SecretLookup lookUp(SecretStore& store, const SecretKey& key) {
    auto answer = std::make_shared<std::promise<SecretLookup>>();
    auto future = answer->get_future();
    store.lookUp(key, [answer](const SecretLookup& a) { answer->set_value(a); });
    if (future.wait_for(kAnswerDeadline) != std::future_status::ready)
        return {SecretLookup::Status::Unavailable, "no answer in time"};
    return future.get();
}

// Whether the keyring took it; false also when no answer came in time.
bool keep(SecretStore& store, const SecretKey& key, const std::string& secret) {
    auto kept = std::make_shared<std::promise<bool>>();
    auto future = kept->get_future();
    store.keep(key, secret, [kept](bool k) { kept->set_value(k); });
    return future.wait_for(kAnswerDeadline) == std::future_status::ready && future.get();
}

bool forget(SecretStore& store, const std::string& owner) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    store.forget(owner, [done] { done->set_value(); });
    return future.wait_for(kAnswerDeadline) == std::future_status::ready;
}

const char* statusName(SecretLookup::Status status) {
    switch (status) {
        case SecretLookup::Status::Found:
            return "Found";
        case SecretLookup::Status::Missing:
            return "Missing";
        case SecretLookup::Status::Unavailable:
            return "Unavailable";
    }
    return "?";
}

}  // namespace

class LibsecretStoreTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps test)")
                                    .arg(QString::fromLatin1(tool))));
        // A bus with no service directories: nothing is started on a call to a name.
        const QString config = home_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        endWithTheTest(bus_);
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        QVERIFY2(bus_.waitForStarted(30000), "dbus-daemon did not start");
        QDeadlineTimer deadline(30000);
        while (!bus_.canReadLine() && !deadline.hasExpired())
            bus_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        QVERIFY2(!address_.isEmpty(), "dbus-daemon gave no address");
        // The process's session bus is this one, from its first use on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }

    // No keyring runs: every call answers at once that none is there, and nothing waits
    // for one to appear.
    void withoutAKeyringItSaysSoQuickly() {
        LibsecretStore store;
        const SecretKey key{"https://example.com:443", "user", "list#1"};
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!keep(store, key, "s3cret"));
        const SecretLookup answer = lookUp(store, key);
        QCOMPARE(statusName(answer.status), statusName(SecretLookup::Status::Unavailable));
        QVERIFY(forget(store, key.owner));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    // A keyring that starts later is found. A password comes back only for the origin and
    // user it was kept under; keeping again for the same owner replaces it, and forgetting
    // the owner leaves nothing.
    void aKeptPasswordComesBackForItsOriginAndUserOnly() {
        startKeyring();
        LibsecretStore store;
        const SecretKey key{"https://example.com:443", "user", "list#1"};
        // The keyring takes it once it has its name on the bus and its login keyring made.
        QDeadlineTimer ready(30000);
        bool kept = false;
        while (!(kept = keep(store, key, "s3cret")) && !ready.hasExpired() &&
               keyring_.state() == QProcess::Running)
            QThread::msleep(20);
        QVERIFY2(kept, keyring_.readAllStandardError().constData());
        const SecretLookup found = lookUp(store, key);
        QCOMPARE(statusName(found.status), statusName(SecretLookup::Status::Found));
        QCOMPARE(found.secret, std::string("s3cret"));

        const struct {
            const char* what;
            SecretKey key;
        } others[] = {
            {"plain http", {"http://example.com:80", "user", "list#1"}},
            {"another port", {"https://example.com:8443", "user", "list#1"}},
            {"another host", {"https://example.org:443", "user", "list#1"}},
            {"another user", {"https://example.com:443", "admin", "list#1"}},
            {"another download", {"https://example.com:443", "user", "list#2"}},
        };
        for (const auto& other : others) {
            const SecretLookup answer = lookUp(store, other.key);
            QVERIFY2(answer.status == SecretLookup::Status::Missing, other.what);
        }

        const SecretKey moved{"https://mirror.example.com:443", "user", "list#1"};
        QVERIFY(keep(store, moved, "n3w"));
        QCOMPARE(statusName(lookUp(store, key).status), statusName(SecretLookup::Status::Missing));
        QCOMPARE(lookUp(store, moved).secret, std::string("n3w"));

        QVERIFY(forget(store, key.owner));
        QCOMPARE(statusName(lookUp(store, moved).status),
                 statusName(SecretLookup::Status::Missing));
    }

    void cleanupTestCase() {
        for (QProcess* p : {&keyring_, &bus_})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(30000);
            }
    }

  private:
    // A test stopped from outside leaves no daemon behind.
    static void endWithTheTest(QProcess& process) {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    // A GNOME Keyring of the test's own on the private bus, its login keyring unlocked.
    void startKeyring() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        keyring_.setProcessEnvironment(env);
        endWithTheTest(keyring_);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        QVERIFY2(keyring_.waitForStarted(30000), "gnome-keyring-daemon did not start");
        // The login keyring's password: an empty line (nothing at all unlocks nothing).
        keyring_.write("\n");
        QVERIFY(keyring_.waitForBytesWritten(30000));
        keyring_.closeWriteChannel();
    }

    QTemporaryDir home_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
};

}  // namespace fm

QTEST_GUILESS_MAIN(fm::LibsecretStoreTest)
#include "libsecret_store_test.moc"
