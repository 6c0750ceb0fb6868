// F1 in every dialog opens the one manual through the desktop's opener: a
// stand-in xdg-open on PATH notes what it was given, as the real one would
// receive it.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>

#include "download/tfrm_asker.h"
#include "library/tfrm_category.h"
#include "library/tfrm_delete.h"
#include "library/tfrm_section_props.h"
#include "support/fake_shell.h"
#include "support/help_window_finder.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"
#include "ui/help_window.h"

namespace fm {

class HelpKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempProfile> profile_;
    // The code appends "bin", "opened.log" and "cache" directly to this string, so it is expected
    // to end in a path separator.
    QString dir_;
    // The PATH saved in init is put back in cleanup, so later tests do not find the temporary bin
    // directory first.
    QByteArray oldPath_;

    QString log() const { return dir_ + "opened.log"; }
    // Returns one entry per call of the script, in order. It is empty while the log does not exist
    // yet, which lets the QTRY checks poll it before the first call.
    QStringList opened() const {
        QFile f(log());
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
    // The stand-in notes its argument and ends with `exitCode`.
    void standIn(int exitCode) {
        const QString path = dir_ + "bin/xdg-open";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // printf with '%s\n' writes the argument as it is, not as a format string, and >> appends
        // one line per call.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().toUtf8() + "'\nexit " +
                QByteArray::number(exitCode) + "\n");
        f.close();
        // Without the owner execute bit, the PATH lookup would not run this script.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

  private slots:
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        dir_ = QString::fromStdString(profile_->dir());
        QVERIFY(QDir(dir_).mkpath("bin"));
        oldPath_ = qgetenv("PATH");
        // bin comes first so this script is found before any system xdg-open. /usr/bin and /bin
        // stay on PATH so that sh and other tools still resolve.
        qputenv("PATH", (dir_ + "bin:/usr/bin:/bin").toUtf8());
        // The manual is written into this profile's cache.
        qputenv("XDG_CACHE_HOME", (dir_ + "cache").toUtf8());
    }
    void cleanup() {
        qputenv("PATH", oldPath_);
        qunsetenv("XDG_CACHE_HOME");
        // A help window left open by the fallback test is closed, so the next test's visibility
        // check starts with none shown.
        if (help::HelpWindow* w = test::helpWindowOnScreen())
            w->close();
        profile_.reset();
    }

    void f1InEveryDialogOpensTheManual() {
        standIn(0);
        test::ScriptedPrompter prompter;
        test::FakeShell shell;
        test::FakeClock clock;
        const std::vector<std::pair<const char*, std::function<QDialog*()>>> dialogs = {
            {"New Folder", [&] { return new TfrmCategory(prompter, nullptr); }},
            {"download dialog", [&] { return new TfrmAsker(prompter, shell, clock); }},
            {"Confirm Delete", [] { return new TfrmDelete; }},
            {"Properties", [] { return new TfrmSectionProps; }},
        };
        const QString manual = help::documentPath();
        QVERIFY(manual.startsWith(dir_ + "cache/fetchmoor/help/"));
        QVERIFY(QFileInfo(manual).isFile());
        // The logged argument is compared with this string exactly, so the expected value is the
        // fully percent-encoded file URL.
        const QString url = QUrl::fromLocalFile(manual).toString(QUrl::FullyEncoded);
        int count = 0;
        for (const auto& [name, make] : dialogs) {
            std::unique_ptr<QDialog> dialog(make());
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            QTest::keyClick(dialog.get(), Qt::Key_F1);
            // count is the log length expected after this dialog: each F1 press must add exactly
            // one line.
            ++count;
            // The script runs as a separate process, so the log is polled. 60 s allows for a slow
            // process start.
            QTRY_COMPARE_WITH_TIMEOUT(opened().size(), count, 60000);
            QVERIFY2(opened().last() == url, name);
            // The manual must reach the external opener, not the FakeShell that the download
            // dialog was given.
            QVERIFY2(shell.opened.empty(), name);
            dialog->hide();
        }
        // While the opener succeeds, no help window may be showing.
        QVERIFY(!test::helpWindowOnScreen() || !test::helpWindowOnScreen()->isVisible());
    }

    void withoutABrowserTheManualShowsInTheHelpWindow() {
        standIn(3);  // xdg-open: no tool that opens HTML
        test::ScriptedPrompter prompter;
        auto dialog = std::make_unique<TfrmCategory>(prompter, nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClick(dialog.get(), Qt::Key_F1);
        QTRY_VERIFY_WITH_TIMEOUT(
            test::helpWindowOnScreen() && test::helpWindowOnScreen()->isVisible(), 60000);
        // The script logs before it exits with 3, so the one line shows the opener was tried
        // exactly once before the fallback.
        QCOMPARE(opened().size(), 1);
    }
};

}  // namespace fm

QTEST_MAIN(fm::HelpKeysTest)
#include "help_keys_test.moc"
