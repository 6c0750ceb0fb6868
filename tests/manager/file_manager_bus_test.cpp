// "Show in Folder" asks the desktop's file manager over the session bus
// (org.freedesktop.FileManager1 ShowItems). A private dbus-daemon stands for
// the session bus, and a fake file manager on it notes what it was asked.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <QThread>
#include "support/private_session_bus.h"

#include "manager/desktop_file_menu.h"

namespace fm {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList shown() {
        QMutexLocker lock(&mutex_);
        return shown_;
    }

  public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        QMutexLocker lock(&mutex_);
        shown_ += uris;
    }

  private:
    QMutex mutex_;
    QStringList shown_;
};

class FileManagerBusTest : public QObject {
    Q_OBJECT

    test::PrivateSessionBus bus_;
    QString address_;

  private slots:
    void initTestCase() {
        if (const QString problem = bus_.start(); !problem.isEmpty())
            QSKIP(qPrintable(problem));
        address_ = bus_.address();
    }

    void showInFolderAsksTheFileManager() {
        const QStringList files = {QStringLiteral("/lib/Programs/Games/a b.zip"),
                                   QStringLiteral("/lib/Programs/Games/c.zip")};
        // Nobody serves the interface yet: the caller opens the folder instead.
        QVERIFY(!desktop::showInFileManager(files));

        // The file manager answers on a connection of its own, in a thread of
        // its own, as another process would.
        QThread thread;
        auto* fake = new FakeFileManager;
        fake->moveToThread(&thread);
        connect(&thread, &QThread::finished, fake, &QObject::deleteLater);
        thread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("fake-fm"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fake,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        QVERIFY(desktop::showInFileManager(files));
        QCOMPARE(fake->shown(), (QStringList{"file:///lib/Programs/Games/a%20b.zip",
                                             "file:///lib/Programs/Games/c.zip"}));
        QVERIFY(!desktop::showInFileManager({}));

        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
        thread.quit();
        QVERIFY(thread.wait(30000));
    }
};

}  // namespace fm

QTEST_MAIN(fm::FileManagerBusTest)
#include "file_manager_bus_test.moc"
