// A private session bus for tests of what the program asks the desktop over
// D-Bus: a dbus-daemon of the test's own, made the process's session bus
// before its first use, ended with the test.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace fm::test {

class PrivateSessionBus {
  public:
    // Why the bus could not be had (dbus-daemon missing or silent); empty once it runs.
    QString start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return QStringLiteral("dbus-daemon is not installed (scripts/install-deps test)");
        daemon_.start(program, {"--session", "--nofork", "--print-address"});
        if (!daemon_.waitForStarted(30000))
            return QStringLiteral("dbus-daemon did not start");
        QDeadlineTimer deadline(30000);
        while (!daemon_.canReadLine() && !deadline.hasExpired())
            daemon_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            return QStringLiteral("dbus-daemon gave no address");
        // The program's session bus is this one, from its first use on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        return {};
    }
    const QString& address() const { return address_; }
    ~PrivateSessionBus() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished(30000);
        }
    }

  private:
    QProcess daemon_;
    QString address_;
};

}  // namespace fm::test
