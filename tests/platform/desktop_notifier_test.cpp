// Desktop notifications through the session bus's notification service. A
// private dbus-daemon stands for the session bus, and a stand-in service on a
// connection and thread of its own (as another process would be) records
// what it is asked and sends the signals a desktop sends.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <QThread>
#include <memory>
#include <string>
#include <vector>
#include "support/private_session_bus.h"

#include "platform/desktop_notifier.h"

namespace fm {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

class StandInNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    explicit StandInNotifications(QStringList capabilities)
        : capabilities_(std::move(capabilities)) {}

    QList<NotifyCall> calls() {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

  public slots:
    // A summary of "refuse" gets an error reply; "hang" gets none at all.
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout) {
        if (summary == QLatin1String("refuse")) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
            return 0;
        }
        if (summary == QLatin1String("hang")) {
            setDelayedReply(true);
            return 0;
        }
        QMutexLocker lock(&mutex_);
        calls_.append(
            {app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        return nextId_++;
    }
    QStringList GetCapabilities() { return capabilities_; }

  private:
    QStringList capabilities_;
    QMutex mutex_;
    QList<NotifyCall> calls_;
    uint nextId_ = 41;
};

// The stand-in service registered on its own connection while it lives.
class StandIn {
  public:
    StandIn(const QString& address, const QString& connectionName, QStringList capabilities = {})
        : name_(connectionName), service_(new StandInNotifications(std::move(capabilities))) {
        service_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, service_, &QObject::deleteLater);
        thread_.start();
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name_));
        ok_ = bus_->isConnected() &&
              bus_->registerObject(kPath, service_, QDBusConnection::ExportAllSlots) &&
              bus_->registerService(kService);
    }
    ~StandIn() {
        bus_->unregisterObject(kPath);
        bus_->unregisterService(kService);
        bus_.reset();
        QDBusConnection::disconnectFromBus(name_);
        thread_.quit();
        thread_.wait(30000);
    }
    bool ok() const { return ok_; }
    QList<NotifyCall> calls() { return service_->calls(); }

    void actionInvoked(uint id, const QString& key) {
        QDBusMessage s =
            QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        s << id << key;
        bus_->send(s);
    }
    void closed(uint id, uint reason = 2) {
        QDBusMessage s =
            QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
        s << id << reason;
        bus_->send(s);
    }

  private:
    QString name_;
    QThread thread_;
    StandInNotifications* service_;
    std::unique_ptr<QDBusConnection> bus_;
    bool ok_ = false;
};

class DesktopNotifierTest : public QObject {
    Q_OBJECT

    test::PrivateSessionBus bus_;
    QString address_;

    static Notification completed(std::vector<NotificationAction> actions = {
                                      {"open", "Open"}, {"show", "Show in Folder"}}) {
        return {"Download complete", "setup.zip in Software/Games", std::move(actions), false};
    }

  private slots:
    void initTestCase() {
        if (const QString problem = bus_.start(); !problem.isEmpty())
            QSKIP(qPrintable(problem));
        address_ = bus_.address();
    }

    void withoutAServiceNotifyFailsAtOnce() {
        DesktopNotifier notifier;
        bool ran = false;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!notifier.notify(completed(), [&](const std::string&) { ran = true; }));
        // Far below the call's time-out: nothing waited for an answer.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(notifier.pendingCount(), std::size_t(0));
        QVERIFY(!ran);
    }

    void everythingArrives_data() {
        QTest::addColumn<bool>("failure");
        QTest::addColumn<int>("actionCount");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<int>("urgency");
        QTest::newRow("complete") << false << 2
                                  << QStringList{"open", "Open", "show", "Show in Folder"} << 1;
        QTest::newRow("failed") << true << 1 << QStringList{"retry", "Retry"} << 2;
        QTest::newRow("no actions") << false << 0 << QStringList{} << 1;
    }
    void everythingArrives() {
        QFETCH(bool, failure);
        QFETCH(int, actionCount);
        QFETCH(QStringList, actions);
        QFETCH(int, urgency);
        StandIn server(address_, QStringLiteral("stand-in-arrives"));
        QVERIFY(server.ok());
        DesktopNotifier notifier;
        const std::vector<NotificationAction> all = {
            {failure ? "retry" : "open", failure ? "Retry" : "Open"}, {"show", "Show in Folder"}};
        Notification n = completed({all.begin(), all.begin() + actionCount});
        n.failure = failure;
        n.summary = failure ? "Download failed" : "Download complete";
        n.body = "Ünïcode.zip: the server closed the connection";
        QVERIFY(notifier.notify(n, [](const std::string&) {}));

        const QList<NotifyCall> calls = server.calls();
        QCOMPARE(calls.size(), 1);
        const NotifyCall& c = calls.front();
        QCOMPARE(c.appName, QStringLiteral("Fetchmoor"));
        QCOMPARE(c.replacesId, 0u);
        QCOMPARE(c.appIcon, QStringLiteral("fetchmoor"));
        QCOMPARE(c.summary, QString::fromStdString(n.summary));
        QCOMPARE(c.body, QStringLiteral("Ünïcode.zip: the server closed the connection"));
        QCOMPARE(c.actions, actions);
        QCOMPARE(c.expireTimeout, -1);
        QCOMPARE(c.hints.size(), 2);
        QCOMPARE(c.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.fetchmoor.Fetchmoor"));
        const QVariant u = c.hints.value(QStringLiteral("urgency"));
        QCOMPARE(u.metaType(), QMetaType::fromType<uchar>());  // a BYTE, as the protocol says
        QCOMPARE(int(u.value<uchar>()), urgency);
        // Only a notification with actions waits for one.
        QCOMPARE(notifier.pendingCount(), std::size_t(actionCount ? 1 : 0));
    }

    void bodyIsEscapedOnlyWhereTheServerReadsMarkup() {
        Notification n = completed();
        n.body = "R&D <draft> > notes.txt";
        // One notifier for both servers: what it learnt of the first must not
        // be kept for the second.
        DesktopNotifier notifier;
        for (const bool markup : {true, false}) {
            StandIn server(address_, QStringLiteral("stand-in-markup"),
                           markup ? QStringList{"actions", "body", "body-markup"}
                                  : QStringList{"actions", "body"});
            QVERIFY(server.ok());
            QVERIFY(notifier.notify(n, {}));
            QCOMPARE(server.calls().size(), 1);
            QCOMPARE(server.calls().front().body,
                     markup ? QStringLiteral("R&amp;D &lt;draft&gt; &gt; notes.txt")
                            : QStringLiteral("R&D <draft> > notes.txt"));
        }
    }

    void chosenActionRunsItsCallbackOnce() {
        StandIn server(address_, QStringLiteral("stand-in-actions"));
        QVERIFY(server.ok());
        DesktopNotifier notifier;
        std::vector<std::string> first, second, third;
        QVERIFY(notifier.notify(completed(), [&](const std::string& k) { first.push_back(k); }));
        QVERIFY(notifier.notify(completed(), [&](const std::string& k) { second.push_back(k); }));
        QVERIFY(notifier.notify(completed(), [&](const std::string& k) { third.push_back(k); }));
        QCOMPARE(server.calls().size(), 3);
        const uint firstId = 41, secondId = 42, thirdId = 43;  // the stand-in's numbering
        QCOMPARE(notifier.pendingCount(), std::size_t(3));

        server.actionInvoked(secondId, QStringLiteral("open"));
        QTRY_COMPARE(second, std::vector<std::string>{"open"});
        QVERIFY(first.empty() && third.empty());

        // Once chosen, forgotten: a repeated signal runs nothing. An unknown
        // id (another program's notification) runs nothing. A closed one is
        // forgotten, so a late action for it runs nothing either.
        server.actionInvoked(secondId, QStringLiteral("show"));
        server.actionInvoked(999, QStringLiteral("open"));
        // Another program on the bus cannot choose an action for us.
        {
            QDBusConnection impostor =
                QDBusConnection::connectToBus(address_, QStringLiteral("impostor"));
            QDBusMessage s =
                QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
            s << firstId << QStringLiteral("open");
            QVERIFY(impostor.send(s));
            // A round trip: the bus has passed the signal on before it answers.
            QVERIFY(impostor.interface()->isServiceRegistered(kService));
            QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
        }
        server.closed(firstId);
        server.actionInvoked(firstId, QStringLiteral("show"));
        // Signals from one sender arrive in order: once this one has run, all
        // of the above have been handled.
        server.actionInvoked(thirdId, QStringLiteral("show"));
        QTRY_COMPARE(third, std::vector<std::string>{"show"});
        QCOMPARE(second, std::vector<std::string>{"open"});
        QVERIFY(first.empty());
        QCOMPARE(notifier.pendingCount(), std::size_t(0));
    }

    void idsOfAServerThatWentAwayAreForgotten() {
        DesktopNotifier notifier;
        std::vector<std::string> old;
        {
            StandIn server(address_, QStringLiteral("stand-in-old"));
            QVERIFY(server.ok());
            for (int i = 0; i < 2; ++i)  // ids 41 and 42
                QVERIFY(
                    notifier.notify(completed(), [&](const std::string& k) { old.push_back(k); }));
        }
        // The new server numbers from the same start: its 42 is none of ours
        // (and its 41 another notification), so the old callbacks never run.
        StandIn server(address_, QStringLiteral("stand-in-new"));
        QVERIFY(server.ok());
        std::vector<std::string> fresh;
        QVERIFY(notifier.notify(completed(), [&](const std::string& k) { fresh.push_back(k); }));
        QCOMPARE(notifier.pendingCount(), std::size_t(1));
        server.actionInvoked(42, QStringLiteral("open"));
        server.actionInvoked(41, QStringLiteral("show"));
        QTRY_COMPARE(fresh, std::vector<std::string>{"show"});
        QVERIFY(old.empty());
    }

    void refusedOrUnansweredCallsFail() {
        StandIn server(address_, QStringLiteral("stand-in-refuses"));
        QVERIFY(server.ok());
        DesktopNotifier notifier;
        bool ran = false;
        Notification n = completed();
        n.summary = "refuse";
        QVERIFY(!notifier.notify(n, [&](const std::string&) { ran = true; }));
        n.summary = "hang";
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!notifier.notify(n, [&](const std::string&) { ran = true; }));
        // Given up after the call's short time-out, not the bus's 25 s.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(notifier.pendingCount(), std::size_t(0));
        QVERIFY(!ran);
    }
};

}  // namespace fm

QTEST_MAIN(fm::DesktopNotifierTest)
#include "desktop_notifier_test.moc"
