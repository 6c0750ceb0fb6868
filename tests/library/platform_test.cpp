// The folder icon set and the desktop shell, on the offscreen platform.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cstdlib>

#include "platform/folder_icons.h"
#include "platform/qt_shell.h"
#include "core/ini_file.h"
#include "support/temp_profile.h"

namespace fm {

class PlatformTest : public QObject {
    Q_OBJECT

  private:
    static QImage image(const QPixmap& pm) {
        return pm.toImage().convertToFormat(QImage::Format_ARGB32);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

  private slots:
    void defaultSetIsBuiltInAndDistinct() {
        test::TempProfile profile;
        const FolderIconSet set = FolderIconSet::load();
        QCOMPARE(set.count(), 62);
        for (const QPixmap& pm : set.pixmaps())
            QCOMPARE(pm.size(), QSize(32, 32));
        // The default folders' icons differ from one another and from the neutral one.
        const int numbers[] = {39, 46, 1, 21, 15, 30, 32, 3, 44, 43};
        for (int a : numbers) {
            QVERIFY(image(FolderIconSet::drawn(a)) != image(FolderIconSet::neutral()));
            for (int b : numbers) {
                if (a != b)
                    QVERIFY(image(FolderIconSet::drawn(a)) != image(FolderIconSet::drawn(b)));
            }
        }
        QCOMPARE(image(set.pixmap(62)), image(FolderIconSet::neutral()));
        QCOMPARE(image(set.pixmap(-1)), image(FolderIconSet::neutral()));
    }

    void numIconsAndIconFileAreHonoured() {
        test::TempProfile profile;
        const QString dir = QString::fromStdString(profile.dir());
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(dir + "red.png"));
        // One image, a comment, a theme name nobody has, an empty line, a missing image.
        write(dir + "MyIcons.txt",
              "red.png\n# comment\ntheme:no-such-icon-anywhere\n\nmissing.png\n");
        IniFile dlmain(profile.path("dlmain.ini"));
        dlmain.writeString("Main", "IconFile", "myicons.txt");  // case differs on disk
        dlmain.writeInteger("Main", "NumIcons", 6);
        const FolderIconSet set = FolderIconSet::load();
        QCOMPARE(set.count(), 6);
        QCOMPARE(set.pixmap(0).size(), QSize(32, 32));
        QCOMPARE(image(set.pixmap(0)).pixelColor(16, 16), QColor(Qt::red));
        for (int k = 1; k < 6; ++k)
            QCOMPARE(image(set.pixmap(k)), image(FolderIconSet::neutral()));
    }

    void missingOrForeignFilesGiveNeutralIcons() {
        test::TempProfile profile;
        const QString dir = QString::fromStdString(profile.dir());
        write(dir + "foreign.dll", QByteArray("MZ\0\0binary", 10));
        for (const QString& file : {dir + "absent.txt", dir + "foreign.dll"}) {
            const FolderIconSet set = FolderIconSet::loadFrom(file, 62);
            QCOMPARE(set.count(), 62);
            QCOMPARE(image(set.pixmap(46)), image(FolderIconSet::neutral()));
        }
        QCOMPARE(FolderIconSet::loadFrom(dir + "absent.txt", -5).count(), 0);
    }

    void deletesPermanentlyOrToTheTrash() {
        test::TempProfile profile;
        const QString dir = QString::fromStdString(profile.dir());
        // A Trash of this test's own, never the user's. The home goes there too: the desktop's
        // Trash takes a file into the home's Trash only from the home's own file system (from
        // another one, such as a /tmp on tmpfs, it goes to that file system's .Trash-<uid>).
        QVERIFY(QDir(dir).mkpath("data"));
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("XDG_DATA_HOME", (dir + "data").toUtf8());
        qputenv("HOME", dir.toUtf8());
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (hadDataHome) {
                qputenv("XDG_DATA_HOME", oldDataHome);
            } else {
                qunsetenv("XDG_DATA_HOME");
            }
        });
        QtShell shell;
        write(dir + "plain.txt", "x");
        QVERIFY(shell.deletePath((dir + "plain.txt").toStdString(), false));
        QVERIFY(!QFileInfo::exists(dir + "plain.txt"));

        QVERIFY(QDir(dir).mkpath("tree/sub"));
        write(dir + "tree/sub/f", "x");
        QVERIFY(QDir(dir).mkpath("target"));
        write(dir + "target/keep", "x");
        QVERIFY(QFile::link(dir + "target", dir + "tree/link"));
        QVERIFY(shell.deletePath((dir + "tree/link").toStdString(), false));
        QVERIFY(QFileInfo::exists(dir + "target/keep"));  // a link goes, not what it points to
        QVERIFY(shell.deletePath((dir + "tree").toStdString(), false));
        QVERIFY(!QFileInfo::exists(dir + "tree"));

        write(dir + "trash me.txt", "x");
        QVERIFY(shell.deletePath((dir + "trash me.txt").toStdString(), true));
        QVERIFY(!QFileInfo::exists(dir + "trash me.txt"));
        QVERIFY(QFileInfo::exists(dir + "data/Trash/files/trash me.txt"));
        QVERIFY(!shell.deletePath((dir + "never there").toStdString(), false));
    }

    void movesFilesAndDirectories() {
        test::TempProfile profile;
        const QString dir = QString::fromStdString(profile.dir());
        QtShell shell;
        QVERIFY(QDir(dir).mkpath("A/Games"));
        write(dir + "A/Games/setup.exe", "payload");
        QVERIFY(QDir(dir).mkpath("B"));
        QVERIFY(shell.movePath((dir + "A/Games").toStdString(), (dir + "B/Games").toStdString()));
        QVERIFY(!QFileInfo::exists(dir + "A/Games"));
        QFile moved(dir + "B/Games/setup.exe");
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), QByteArray("payload"));
        QVERIFY(!shell.movePath((dir + "nothing").toStdString(), (dir + "B/x").toStdString()));
    }

    // The desktop's opener is xdg-open; a stand-in on PATH answers as the real
    // one does: 0 when a program took the document, 3 or 4 when none could.
    void opensDocumentsThroughXdgOpenAndHearsItsVerdict() {
        test::TempProfile profile;
        const QString dir = QString::fromStdString(profile.dir());
        QVERIFY(QDir(dir).mkpath("bin"));
        const QByteArray oldPath = qgetenv("PATH");
        auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
        qputenv("PATH", (dir + "bin:/usr/bin:/bin").toUtf8());
        const QString log = dir + "opened.log";
        const auto standIn = [&](const QByteArray& then) {
            const QString path = dir + "bin/xdg-open";
            write(path,
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.toUtf8() + "'\n" + then + "\n");
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        const auto lines = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                       : QStringList();
        };
        QtShell shell(60000);  // a loaded machine still answers within a minute
        write(dir + "a b.txt", "x");

        standIn("exit 0");
        QVERIFY(shell.openDocument((dir + "a b.txt").toStdString()));
        QCOMPARE(lines(),
                 QStringList{QUrl::fromLocalFile(dir + "a b.txt").toString(QUrl::FullyEncoded)});
        QVERIFY(shell.openDocument("https://example.invalid/x?y=1"));
        QCOMPARE(lines().value(1), QStringLiteral("https://example.invalid/x?y=1"));

        // No program for the type (4), or no tool (3): refused.
        for (const QByteArray& code : {QByteArray("exit 4"), QByteArray("exit 3")}) {
            standIn(code);
            QVERIFY2(!shell.openDocument((dir + "a b.txt").toStdString()), code.constData());
        }
        QCOMPARE(lines().size(), 4);

        // An opener that runs the program itself is still running when the
        // wait ends: the document was handed over.
        standIn("exec sleep 60");
        QtShell quick(300);
        QVERIFY(quick.openDocument((dir + "a b.txt").toStdString()));
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 5, 60000);
        QVERIFY(!shell.openDocument(""));
    }

    void startsProgramsWithoutAShell() {
        test::TempProfile profile;
        const QString dir = QString::fromStdString(profile.dir());
        QtShell shell;
        // Every character a shell would act on arrives as part of one file name.
        const QString name = dir + "a b; touch pwned $(x) `y` > out";
        QVERIFY(shell.startProgram("touch", {name.toStdString()}));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(name), 20000);
        QVERIFY(!QFileInfo::exists(dir + "pwned"));
        QVERIFY(!QFileInfo::exists("pwned"));
        QVERIFY(!shell.startProgram("", {}));
        QVERIFY(!shell.startProgram((dir + "no-such-program").toStdString(), {}));
    }
};

}  // namespace fm

QTEST_MAIN(fm::PlatformTest)
#include "platform_test.moc"
