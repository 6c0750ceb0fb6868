// The intake's dialogs: what a window's prefill puts in them, the hooks each
// is given, and which open dialog a folder made in the library window reaches.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <memory>

#include "download/asker_intake.h"
#include "download/tfrm_asker.h"
#include "library/catalogue.h"
#include "open_dialogs.h"
#include "support/controls.h"
#include "support/fake_shell.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

template <class T>
T* child(QWidget* w, const char* name) {
    return test::control<T>(w, name);
}
// edtSource is a combo box too, so this reads the address as well as the section and folder.
QString comboText(QWidget* w, const char* name) {
    return child<QComboBox>(w, name)->currentText();
}
QString lineText(QWidget* w, const char* name) {
    return child<QLineEdit>(w, name)->text();
}

// Every test starts from init's catalogue: Programs with Utilities then Games, and Music with Live
// then Studio. The expected names below depend on that order.
class AskerIntakeTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<test::TempProfile> profile_;
    std::unique_ptr<test::ScriptedPrompter> prompter_;
    std::unique_ptr<test::FakeShell> shell_;
    test::FakeClock clock_;
    std::unique_ptr<AskerIntake> intake_;

    // The window-title lookup returns an empty list, so no open window's title can reach a dialog.
    // Tests copy these hooks and override only what they need.
    static AskerHooks quietHooks() {
        AskerHooks hooks;
        hooks.windowTitles = [] { return std::vector<std::string>{}; };
        return hooks;
    }

  private slots:
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        prompter_ = std::make_unique<test::ScriptedPrompter>();
        shell_ = std::make_unique<test::FakeShell>();
        // The intake is never given this object, yet a new Catalogue built later in a test sees
        // these entries. What is appended here therefore outlives cat.
        Catalogue cat;
        const int programs = cat.appendSection("Programs", profile_->dir() + "Library/Programs/");
        cat.appendFolder(programs, "Programs", "Utilities", 1);
        cat.appendFolder(programs, "Programs", "Games", 2);
        const int music = cat.appendSection("Music", profile_->dir() + "Library/Music/");
        cat.appendFolder(music, "Music", "Live", 1);
        cat.appendFolder(music, "Music", "Studio", 2);
        intake_ = std::make_unique<AskerIntake>(*prompter_, *shell_, clock_, quietHooks());
    }
    // Teardown runs in reverse of construction. Open dialogs go first, then the intake, which
    // holds references to the prompter and the shell, and the profile last.
    void cleanup() {
        test::deleteOpenDownloadDialogs();
        intake_.reset();
        shell_.reset();
        prompter_.reset();
        profile_.reset();
    }

    // Section and folder by name, wherever they stand in the catalogue; none
    // named: the dialog's own defaults (the first section, its first folder).
    void prefillChoosesSectionAndFolderByName_data() {
        // The first two columns are the names asked for, and the last two are what the combos must
        // show.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("sectionShown");
        QTest::addColumn<QString>("folderShown");
        QTest::newRow("second section, last folder") << "Music"
                                                     << "Studio"
                                                     << "Music"
                                                     << "Studio";
        QTest::newRow("first section, second folder") << "Programs"
                                                      << "Games"
                                                      << "Programs"
                                                      << "Games";
        QTest::newRow("section alone: its first folder") << "Music"
                                                         << ""
                                                         << "Music"
                                                         << "Live";
        // Empty strings name nothing, so the dialog falls back to the first section and its first
        // folder.
        QTest::newRow("nothing named: the defaults") << ""
                                                     << ""
                                                     << "Programs"
                                                     << "Utilities";
    }
    void prefillChoosesSectionAndFolderByName() {
        QFETCH(QString, section);
        QFETCH(QString, folder);
        QFETCH(QString, sectionShown);
        QFETCH(QString, folderShown);
        DownloadPrefill p;
        p.protocolTag = "http";
        p.url = "http://h/pub/tool.zip";
        p.description = "The tool";
        p.targetFileName = "tool.zip";
        p.urlBase = "http://h/pub/";
        p.fileName = "tool.zip";
        p.section = section.toStdString();
        p.folder = folder.toStdString();
        // The dialog is shown as soon as it opens, with no further call needed.
        TfrmAsker* a = intake_->openPrefilled(p);
        QVERIFY(a && a->isVisible());
        QCOMPARE(comboText(a, "cbSection"), sectionShown);
        QCOMPARE(comboText(a, "cbCategory"), folderShown);
        QCOMPARE(comboText(a, "edtSource"), QStringLiteral("http://h/pub/tool.zip"));
        QCOMPARE(a->protocolTag(), std::string("http"));
        QCOMPARE(a->urlBase(), std::string("http://h/pub/"));
        QCOMPARE(a->targetFileName(), std::string("tool.zip"));
    }

    // From the library the record's file name stays: the server's name does not
    // replace it, and the description is the record's, not a window title. A
    // prefill from elsewhere takes the server's name.
    void prefillFromTheLibraryKeepsTheFileName() {
        // Both cases run in one test, and the dialogs stay open until cleanup deletes them.
        for (const bool fromLibrary : {true, false}) {
            DownloadPrefill p;
            p.protocolTag = "http";
            p.url = "http://h/get.php?id=4";
            p.description = "My notes";
            p.fileName = "notes-v2.txt";
            p.section = "Music";
            p.folder = "Live";
            p.fromLibrary = fromLibrary;
            AskerHooks hooks = quietHooks();
            // This offers a real title, so the library case can show that the record's description
            // is kept rather than replaced by it.
            hooks.windowTitles = [] { return std::vector<std::string>{"Page - Netscape"}; };
            intake_->setHooks(hooks);
            TfrmAsker* a = intake_->openPrefilled(p);
            QCOMPARE(lineText(a, "edtName"), QStringLiteral("notes-v2.txt"));
            // This reports a name as the server would. From the library "notes-v2.txt" stays;
            // otherwise the name becomes "notes.txt".
            a->FileNameLearnt("notes.txt");
            QCOMPARE(lineText(a, "edtName"),
                     fromLibrary ? QStringLiteral("notes-v2.txt") : QStringLiteral("notes.txt"));
            if (fromLibrary)
                QCOMPARE(lineText(a, "edtDesc"), QStringLiteral("My notes"));
        }
    }

    // Each dialog calls the hooks it was given, not those of a later dialog.
    void eachDialogUsesItsOwnHooks() {
        QStringList calls;
        // calls is captured by reference and who by value. Each set of hooks records its calls
        // tagged with its own name, so a call reaching the wrong dialog's hooks shows up in the
        // list.
        auto hooksNamed = [&calls](const QString& who) {
            AskerHooks hooks = quietHooks();
            hooks.newFolder = [&calls, who](int section) {
                calls << who + QStringLiteral(" new folder %1").arg(section);
            };
            hooks.newSection = [&calls, who] { calls << who + QStringLiteral(" new section"); };
            hooks.showLibraryWindow = [&calls, who] { calls << who + QStringLiteral(" library"); };
            hooks.detectionChanged = [&calls, who](bool on) {
                calls << who + QStringLiteral(" detect %1").arg(on);
            };
            return hooks;
        };
        intake_->setHooks(hooksNamed(QStringLiteral("one")));
        TfrmAsker* one = intake_->openIntercepted("IE\rhttp://h/a.zip\rA");
        // The hooks change between the two opens. Dialog one must keep the set it was given when
        // it opened.
        intake_->setHooks(hooksNamed(QStringLiteral("two")));
        TfrmAsker* two = intake_->openIntercepted("IE\rhttp://h/b.zip\rB");
        QVERIFY(one && two);

        // false asks for a new folder, which is reported with section 0; true asks for a new
        // section.
        one->NewSectCat(false);
        one->NewSectCat(true);
        one->cmdViewManagerClick();
        // Both clicks report on=false, printed as 0, so the box starts checked. Each dialog's
        // click reaches only its own hooks.
        child<QCheckBox>(one, "cbEnableDetect")->click();
        child<QCheckBox>(two, "cbEnableDetect")->click();
        QCOMPARE(calls, (QStringList{"one new folder 0", "one new section", "one library",
                                     "one detect 0", "two detect 0"}));
    }

    // A folder made in the library window is selected in the most recently
    // opened dialog still on screen, and in no other.
    void newFolderReachesTheLatestOpenDialog() {
        TfrmAsker* one = intake_->openIntercepted("IE\rhttp://h/a.zip\rA");
        TfrmAsker* two = intake_->openIntercepted("IE\rhttp://h/b.zip\rB");
        QCOMPARE(intake_->mostRecentOpen(), two);

        // The folder is appended to the catalogue, then announced.
        Catalogue().appendFolder(2, "Music", "Rehearsals", 3);
        // Only the latest dialog switches to the new folder; dialog one stays on its default
        // section.
        intake_->folderCreated(1);
        QCOMPARE(comboText(two, "cbSection"), QStringLiteral("Music"));
        QCOMPARE(comboText(two, "cbCategory"), QStringLiteral("Rehearsals"));
        QCOMPARE(comboText(one, "cbSection"), QStringLiteral("Programs"));

        // Once the latest is closed, the earlier one is the one still open.
        QPointer<TfrmAsker> guard(two);
        QVERIFY(two->close());
        // The dialog is deleted after close returns, not during it, so the guard is polled until
        // it clears.
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(intake_->mostRecentOpen(), one);
        intake_->folderCreated(1);
        QCOMPARE(comboText(one, "cbCategory"), QStringLiteral("Rehearsals"));

        QVERIFY(one->close());
        // There is no wait here: the intake stops offering a dialog as soon as its close returns,
        // before the dialog is deleted.
        QVERIFY(intake_->mostRecentOpen() == nullptr);
        // With no dialog open, the announcement must simply do nothing.
        intake_->folderCreated(0);  // nobody to tell
    }

    // An address no transfer can fetch opens no dialog.
    void unfetchableAddressOpensNothing() {
        // A mailto address is refused with one message to the user, and no dialog is registered.
        QVERIFY(intake_->openIntercepted("IE\rmailto:someone@h\rA") == nullptr);
        QCOMPARE(prompter_->messages.size(), std::size_t(1));
        QVERIFY(intake_->mostRecentOpen() == nullptr);
    }
};

}  // namespace
}  // namespace fm

// QTEST_MAIN creates the application and runs each private slot between init and cleanup. The moc
// include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(fm::AskerIntakeTest)
#include "asker_intake_test.moc"
