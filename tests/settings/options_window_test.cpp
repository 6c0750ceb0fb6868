// The Options dialog driven through its controls.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/tfrm_tray.h"
#include "core/dlmain.h"
#include "settings/autostart.h"
#include "settings/tfrm_preferences.h"
#include "setup_test_support.h"
#include "support/controls.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

using test::readText;
using test::writeText;

// Qt Test fixture whose private slots are the tests. Qt calls init before each test and cleanup
// after it, so every test starts with a new temporary profile, config home, prompter, help
// recorder and dialog. Nothing carries over between tests except process-wide state such as the
// default locale.
class OptionsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempProfile> profile_;
    // Config home rooted in the temporary profile directory. Its entry() path is where the tests
    // expect the log-in start entry to appear or disappear.
    std::unique_ptr<test::ConfigHome> config_;
    // Handed to the dialog by reference. Its messages vector records every message the dialog
    // shows, and the tests compare against it.
    std::unique_ptr<test::ScriptedPrompter> prompter_;
    // Its topics vector records what F1 asked the help to open.
    std::unique_ptr<test::HelpRecorder> help_;
    // Holds a reference to *prompter_, so it must be destroyed before the prompter. The reset
    // order in cleanup keeps this.
    std::unique_ptr<TfrmPreferences> dialog_;

    // Finds a child control of the dialog by object name through test::control, typed as T. The
    // shorthand helpers below only fix T.
    template <class T>
    T* get(const char* name) {
        return test::control<T>(dialog_.get(), name);
    }
    QComboBox* combo(const char* name) { return get<QComboBox>(name); }
    QCheckBox* box(const char* name) { return get<QCheckBox>(name); }
    QLineEdit* field(const char* name) { return get<QLineEdit>(name); }
    QRadioButton* radio(const char* name) { return get<QRadioButton>(name); }
    // Clicks cmdOK with a real mouse event, so the dialog's own button handling runs instead of a
    // direct accept.
    void ok() { QTest::mouseClick(get<QPushButton>("cmdOK"), Qt::LeftButton); }
    // Replaces dlmain.ini in the profile with the given text. Tests call it before show so that
    // the next showing loads it.
    void settings(const std::string& text) { writeText(profile_->path("dlmain.ini"), text); }
    std::string settingsText() { return readText(profile_->path("dlmain.ini")); }
    // Writes a library of two sections: Software (index 0, folders Games and Tools) and Music
    // (index 1, folders Jazz and Folk). defaultSectionAndFolderLists relies on this order.
    void library() {
        writeText(profile_->path("headers.ini"),
                  "[Main]\nNumHeads=2\n[Header1]\nName=Software\nLocation=/x/\n"
                  "[Header2]\nName=Music\nLocation=/y/\n");
        writeText(profile_->path("Software.ini"),
                  "[Main]\nNumCats=2\n[Cat1]\nName=Games\n[Cat2]\nName=Tools\n");
        writeText(profile_->path("Music.ini"),
                  "[Main]\nNumCats=2\n[Cat1]\nName=Jazz\n[Cat2]\nName=Folk\n");
    }
    // Shows the dialog without a modal loop. The tests rely on each showing to reload the stored
    // settings, as the cancel test checks. QVERIFY here only returns from this helper.
    void show() {
        dialog_->show();
        QVERIFY(dialog_->isVisible());
    }

  private slots:
    // Order matters: the config home needs the profile directory, and the dialog needs the
    // prompter.
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        config_ = std::make_unique<test::ConfigHome>(profile_->dir());
        prompter_ = std::make_unique<test::ScriptedPrompter>();
        help_ = std::make_unique<test::HelpRecorder>();
        dialog_ = std::make_unique<TfrmPreferences>(*prompter_);
    }
    // Resets in reverse order of creation, so the dialog goes before the prompter it refers to.
    void cleanup() {
        dialog_.reset();
        help_.reset();
        prompter_.reset();
        config_.reset();
        profile_.reset();
    }

    // Checks the freshly constructed dialog before any showing, so every value here is a built-in
    // default rather than something loaded from a file.
    void controlsBeforeTheFirstLoad() {
        QCOMPARE(dialog_->windowTitle(), QStringLiteral("Options"));
        auto* tabs = get<QTabWidget>("tabctrlOptions");
        // The fifth page is named tsMisc but captioned Toolbar. Other tests switch pages through
        // the TfrmPreferences page constants.
        const char* pages[] = {"tabGeneral", "Management", "tabDownload", "tsVirus", "tsMisc"};
        const char* captions[] = {"General", "Management", "Download", "Virus Control", "Toolbar"};
        QCOMPARE(tabs->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(tabs->widget(i)->objectName(), QLatin1String(pages[i]));
            QCOMPARE(tabs->tabText(i), QLatin1String(captions[i]));
        }
        QVERIFY(get<QPushButton>("cmdOK")->isDefault());
        QCOMPARE(field("meDays")->text(), QStringLiteral("10"));
        QCOMPARE(field("meDeleteDays")->text(), QStringLiteral("10"));
        QVERIFY(box("cbAutoScan")->isChecked() && !box("cbAutoScan")->isEnabled());
        // Expects cbAutoMin to be hidden yet checked.
        QVERIFY(!box("cbAutoMin")->isVisibleTo(dialog_.get()) && box("cbAutoMin")->isChecked());
        // In the speed group, the checked modem radio enables only its own combo. The T1 combo,
        // the Other field and the unit radios start disabled.
        QVERIFY(radio("optModem")->isChecked() && combo("cbModem")->isEnabled());
        QVERIFY(!combo("cbT1")->isEnabled() && !field("edtOther")->isEnabled());
        QVERIFY(radio("optkbps")->isChecked() && !radio("optkbps")->isEnabled());
        QVERIFY(!field("edtBrowserCL")->isEnabled() && !field("edtVirusCL")->isEnabled());
        QCOMPARE(combo("cbModem")->count(), 4);
        QCOMPARE(combo("cbModem")->itemText(3), QStringLiteral("56 kbps"));
        QCOMPARE(combo("cbT1")->itemText(4), QStringLiteral("1.5 mbps"));
        QCOMPARE(combo("cbT1")->itemText(6), QStringLiteral("100 mbps"));
        // Words of this desktop: a log-in start and the Trash.
        QCOMPARE(box("cbAutoStart")->text(), QStringLiteral("&Start Fetchmoor when I log in."));
        QCOMPARE(combo("cbDeleteType")->itemText(0), QStringLiteral("Move them to the Trash"));
        QCOMPARE(combo("cbDeleteType")->itemText(1), QStringLiteral("Permanently delete them"));
        QCOMPARE(combo("cmbAlign")->itemText(3), QStringLiteral("Bottom"));
        QCOMPARE(box("cbShowText")->text(), QStringLiteral("&ShowText Labels"));
        QCOMPARE(radio("optOther")->text(), QStringLiteral("Other (please specify):"));
        QCOMPARE(radio("optModem")->text(), QStringLiteral("I use a "));
        QCOMPARE(radio("optT1")->text(), QStringLiteral("I use a"));
    }

    // Each row gives the stored Speed value in bits per second, the radio it should select, the
    // text shown, and the value stored after an unchanged OK. For example, 56600 matches the modem
    // item "56 kbps", whereas 56000 matches no list item and falls to Other. Likewise 2500000
    // shows as "2.5" with mbps.
    void storedSpeedShowsAndIsStoredAgain_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("after");
        QTest::newRow("absent") << QString() << "optModem"
                                << "28.8 kbps" << qint64(28800);
        QTest::newRow("56600") << "56600"
                               << "optModem"
                               << "56 kbps" << qint64(56600);
        QTest::newRow("56000") << "56000"
                               << "optOther"
                               << "56 kbps" << qint64(56000);
        QTest::newRow("768000") << "768000"
                                << "optT1"
                                << "768 kbps" << qint64(768000);
        QTest::newRow("2500000") << "2500000"
                                 << "optOther"
                                 << "2.5 mbps" << qint64(2500000);
    }
    // Builds the visible speed text from whichever control the chosen radio drives. For Other,
    // that is the field joined with the selected unit.
    void storedSpeedShowsAndIsStoredAgain() {
        QFETCH(QString, stored);
        QFETCH(QString, choice);
        QFETCH(QString, shown);
        QFETCH(qint64, after);
        if (!stored.isNull())
            settings("[Download]\nSpeed=" + stored.toStdString() + "\n");
        show();
        QVERIFY(radio(choice.toLatin1().constData())->isChecked());
        QString text;
        if (choice == QLatin1String("optModem"))
            text = combo("cbModem")->currentText();
        else if (choice == QLatin1String("optT1"))
            text = combo("cbT1")->currentText();
        else
            text =
                field("edtOther")->text() + " " + (radio("optmbps")->isChecked() ? "mbps" : "kbps");
        QCOMPARE(text, shown);
        ok();
        QVERIFY(!dialog_->isVisible());
        // OK without edits re-stores the shown speed. An absent key therefore comes back as 28800,
        // matching "28.8 kbps".
        QCOMPARE(dlmain::speed(), after);
    }

    // The stored column expects 0 when the entry is refused. Worked values: "2" with mbps gives 2
    // × 1,000,000 = 2000000, and "1.5" with kbps gives 1500. Under de_DE, "2,5" is accepted as 2.5
    // mbps, while "2.5" is refused.
    void otherSpeedTypedByTheUser_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("mbps");
        QTest::addColumn<qint64>("stored");  // 0: refused
        QTest::newRow("2 mbps") << "en_US"
                                << "2" << true << qint64(2000000);
        QTest::newRow("512 kbps") << "en_US"
                                  << "512" << false << qint64(512000);
        QTest::newRow("fast") << "en_US"
                              << "fast" << false << qint64(0);
        QTest::newRow("empty") << "en_US"
                               << "" << true << qint64(0);
        QTest::newRow("English 1.5 kbps") << "en_US"
                                          << "1.5" << false << qint64(1500);
        // A thousand with a grouping comma is not read as one.
        QTest::newRow("English 1,000 kbps") << "en_US"
                                            << "1,000" << false << qint64(0);
        QTest::newRow("German 2,5 mbps") << "de_DE"
                                         << "2,5" << true << qint64(2500000);
        QTest::newRow("German 2.5 mbps") << "de_DE"
                                         << "2.5" << true << qint64(0);
    }
    void otherSpeedTypedByTheUser() {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(bool, mbps);
        QFETCH(qint64, stored);
        // Saves the current default locale. The scope guard puts it back even when a QCOMPARE
        // returns early, so later tests keep their locale.
        const QLocale before;
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        // Set before the showing, so the dialog reads and parses the field under this locale.
        QLocale::setDefault(QLocale(locale));
        show();
        // Moves away from the Download page first, so that a refusal can be seen switching back to
        // it.
        get<QTabWidget>("tabctrlOptions")->setCurrentIndex(TfrmPreferences::Toolbar);
        radio("optOther")->click();
        QVERIFY(field("edtOther")->isEnabled() && radio("optmbps")->isEnabled());
        QVERIFY(!combo("cbModem")->isEnabled() && !combo("cbT1")->isEnabled());
        field("edtOther")->setText(typed);
        radio(mbps ? "optmbps" : "optkbps")->click();
        ok();
        // A nonzero expectation means the input is accepted: no message is shown and the converted
        // value is stored.
        if (stored) {
            QVERIFY(prompter_->messages.empty());
            QCOMPARE(dlmain::speed(), stored);
            return;
        }
        // A refusal shows exactly one message, keeps the dialog open on the Download page with
        // focus on edtOther, and leaves dlmain.ini unwritten.
        QCOMPARE(prompter_->messages,
                 std::vector<std::string>{"Please specify a valid numeric value."});
        QVERIFY(dialog_->isVisible());
        QCOMPARE(get<QTabWidget>("tabctrlOptions")->currentIndex(), int(TfrmPreferences::Download));
        QCOMPARE(dialog_->focusWidget(), field("edtOther"));
        QVERIFY(!std::filesystem::exists(profile_->path("dlmain.ini")));  // nothing written
    }

    // The stored section 5 is beyond the two sections, so no section is selected, the folder list
    // stays empty, and OK stores -1 for both deletion defaults.
    void defaultSectionAndFolderLists() {
        library();
        settings("[Download]\nDefaultSection=5\nDefaultCat=1\n");
        show();
        QCOMPARE(combo("cbDefaultSection")->count(), 2);
        QCOMPARE(combo("cbDefaultSection")->currentIndex(), -1);
        QCOMPARE(combo("cbDefaultCat")->count(), 0);
        ok();
        QCOMPARE(dlmain::defaultSectionForDeletion(), -1);
        QCOMPARE(dlmain::defaultCatForDeletion(), -1);

        // The stored folder of a stored section; choosing another section
        // refills the folders and selects the first.
        settings("[Download]\nDefaultSection=0\nDefaultCat=1\n");
        // Section 0 with folder 1 selects Tools. Picking section 1 then refills the folders with
        // Jazz and Folk, selects Jazz, and OK stores section 1 and folder 0.
        show();
        QCOMPARE(combo("cbDefaultCat")->currentText(), QStringLiteral("Tools"));
        combo("cbDefaultSection")->setCurrentIndex(1);
        QCOMPARE(combo("cbDefaultCat")->count(), 2);
        QCOMPARE(combo("cbDefaultCat")->currentText(), QStringLiteral("Jazz"));
        ok();
        QCOMPARE(dlmain::defaultSection(), 1);
        QCOMPARE(dlmain::defaultCat(), 0);
    }

    // Clearing the scanner command disables the auto-scan box at once. OK then emits
    // scanCommandEnabled a single time with false and stores an empty command line.
    void emptyingTheScannerDisablesScanning() {
        settings("[VirusScanner]\nCommandLine=/usr/bin/clamscan\nScanWhenDone=1\n");
        // The spy is attached before the showing, so any emission while loading would also be
        // counted. Only the one from OK is expected.
        QSignalSpy scan(dialog_.get(), &TfrmPreferences::scanCommandEnabled);
        show();
        QVERIFY(box("cbAutoScan")->isEnabled() && box("cbAutoScan")->isChecked());
        field("edtCommandLine")->clear();
        QVERIFY(!box("cbAutoScan")->isEnabled());
        ok();
        QCOMPARE(scan.count(), 1);
        QCOMPARE(scan.at(0).at(0).toBool(), false);
        QCOMPARE(dlmain::commandLine(), std::string());
    }

    // Choosing combo index 1 is expected to store toolAlign as 2. A change to the alignment alone
    // never emits toolbarRebuildRequested.
    void toolbarAlignmentAloneIsStoredNotApplied() {
        QSignalSpy rebuild(dialog_.get(), &TfrmPreferences::toolbarRebuildRequested);
        show();
        QCOMPARE(combo("cmbAlign")->currentText(), QStringLiteral("Top"));
        combo("cmbAlign")->setCurrentIndex(1);
        ok();
        QCOMPARE(dlmain::toolAlign(), 2);
        QCOMPARE(rebuild.count(), 0);

        // A click on a toolbar box (even clicked back) asks for the rebuild,
        // and enables the browser's command line row.
        show();
        // A new showing starts with toolbarChanged false. Clicking the browser box twice returns
        // it to its first state, yet OK still asks for one rebuild, so the request follows the
        // clicks and not the final state.
        QVERIFY(!dialog_->toolbarChanged());
        box("cbTBBrowser")->click();
        QVERIFY(field("edtBrowserCL")->isEnabled() && get<QLabel>("lblBrowserCL")->isEnabled());
        box("cbTBBrowser")->click();
        QVERIFY(!field("edtBrowserCL")->isEnabled());
        ok();
        QCOMPARE(rebuild.count(), 1);
    }

    // Edits of four kinds are made and then cancelled. The file must stay byte for byte the same
    // and no startup entry may appear. The next showing must reload 7, the original check states,
    // the modem radio, and a cleared toolbarChanged.
    void cancelWritesNothingAndTheNextShowingReloads() {
        settings("[Management]\nPromptDays=7\n");
        const std::string before = settingsText();
        show();
        QCOMPARE(field("meDays")->text(), QStringLiteral("7"));
        field("meDays")->setText(QStringLiteral("99"));
        box("cbDLDetect")->setChecked(false);
        box("cbTBHelp")->click();
        radio("optT1")->click();
        QTest::mouseClick(get<QPushButton>("cmdCancel"), Qt::LeftButton);
        QVERIFY(!dialog_->isVisible());
        QCOMPARE(settingsText(), before);
        QVERIFY(!std::filesystem::exists(config_->entry()));

        show();
        QCOMPARE(field("meDays")->text(), QStringLiteral("7"));
        QVERIFY(box("cbDLDetect")->isChecked());
        QVERIFY(box("cbTBHelp")->isChecked());
        QVERIFY(radio("optModem")->isChecked());
        QVERIFY(!dialog_->toolbarChanged());
    }

    // Spin-box range 1 to 20, plus the exact notice items and captions.
    void downloadsSettingsShowAndAreStoredOnOkOnly() {
        auto* count = get<QSpinBox>("seSimultaneous");
        QCOMPARE(count->minimum(), 1);
        QCOMPARE(count->maximum(), 20);
        QCOMPARE(combo("cbCompletionNotice")->count(), 3);
        const char* notices[] = {"Show a message box", "Show a notification", "Both"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(combo("cbCompletionNotice")->itemText(i), QLatin1String(notices[i]));
        QCOMPARE(box("cbResumeAtStart")->text(),
                 QStringLiteral("Resume unfinished downloads at start"));
        QCOMPARE(box("cbNotifyFailures")->text(),
                 QStringLiteral("Notify me when a download fails"));

        // The spy is created before any showing, so loads and cancels would be counted too. It
        // must reach only 1, after the final OK.
        QSignalSpy changed(dialog_.get(), &TfrmPreferences::downloadSettingsChanged);
        // Absent and garbage read as the defaults.
        settings("[Downloads]\nSimultaneous=many\nCompletionNotice=7\n");
        show();
        // "many" is not a number and 7 is beyond the three notice items, so both read as their
        // defaults: 3 and index 0.
        QCOMPARE(count->value(), 3);
        QVERIFY(box("cbResumeAtStart")->isChecked());
        QCOMPARE(combo("cbCompletionNotice")->currentIndex(), 0);
        QVERIFY(box("cbNotifyFailures")->isChecked());
        QTest::mouseClick(get<QPushButton>("cmdCancel"), Qt::LeftButton);

        settings(
            "[Downloads]\nSimultaneous=7\nResumeAtStart=0\nCompletionNotice=1\n"
            "NotifyFailures=0\n");
        const std::string stored = settingsText();
        show();
        QCOMPARE(count->value(), 7);
        QVERIFY(!box("cbResumeAtStart")->isChecked());
        QCOMPARE(combo("cbCompletionNotice")->currentText(), QStringLiteral("Show a notification"));
        QVERIFY(!box("cbNotifyFailures")->isChecked());

        // Changed, then cancelled: the file and the list are untouched.
        count->setValue(12);
        box("cbResumeAtStart")->click();
        combo("cbCompletionNotice")->setCurrentIndex(2);
        box("cbNotifyFailures")->click();
        QTest::mouseClick(get<QPushButton>("cmdCancel"), Qt::LeftButton);
        QCOMPARE(settingsText(), stored);
        QCOMPARE(changed.count(), 0);

        // The next showing reloads the stored values; OK stores the changes
        // and tells the list once they are on disk.
        show();
        QCOMPARE(count->value(), 7);
        // The value is typed through the spin box's editor, so it passes the spin box's own
        // parsing. 15 lies inside 1 to 20.
        count->selectAll();
        QTest::keyClicks(count, QStringLiteral("15"));
        QCOMPARE(count->value(), 15);
        box("cbResumeAtStart")->click();
        combo("cbCompletionNotice")->setCurrentIndex(2);
        box("cbNotifyFailures")->click();
        // This slot, connected after the spy, reads the stored limit at the moment of emission.
        // Seeing 15 there proves the signal comes after the write.
        std::int64_t limitWhenTold = 0;
        connect(dialog_.get(), &TfrmPreferences::downloadSettingsChanged, this,
                [&] { limitWhenTold = dlmain::simultaneousDownloads(); });
        ok();
        QVERIFY(!dialog_->isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(limitWhenTold, std::int64_t(15));
        QVERIFY(dlmain::resumeUnfinishedAtStart());
        QCOMPARE(dlmain::completionNotice(), dlmain::CompletionNotice::Both);
        QVERIFY(dlmain::notifyFailures());
    }

    // Connections range from 1 to 16. The limit ranges from 0 to 1048576 KiB/s, where 0 means no
    // limit.
    void connectionsAndSpeedLimitShowAndAreStoredOnOk() {
        auto* connections = get<QSpinBox>("seConnections");
        auto* limit = get<QSpinBox>("seSpeedLimit");
        QCOMPARE(connections->minimum(), 1);
        QCOMPARE(connections->maximum(), 16);
        QCOMPARE(limit->minimum(), 0);
        QCOMPARE(limit->maximum(), 1048576);
        // Each caption's buddy is its spin box, so the label's mnemonic moves focus to that box.
        const struct {
            const char* label;
            QSpinBox* buddy;
            const char* text;
        } captions[] = {
            {"lblConnections", connections, "Connections per download:"},
            {"lblSpeedLimit", limit, "Speed limit for all downloads (KiB/s, 0 = none):"},
        };
        for (const auto& c : captions) {
            auto* caption = get<QLabel>(c.label);
            QCOMPARE(caption->text(), QLatin1String(c.text));
            QCOMPARE(caption->buddy(), c.buddy);
        }

        // What is stored shows, brought into range; absent keys show the defaults.
        const struct {
            const char* stored;
            int connections, limit;
        } shown[] = {
            {"", 4, 0},
            {"Connections=2\nSpeedLimit=300\n", 2, 300},
            {"Connections=99\nSpeedLimit=-5\n", 16, 0},
            {"Connections=x\nSpeedLimit=2000000\n", 4, 1048576},
        };
        for (const auto& c : shown) {
            // Each row replaces the file, shows it, then cancels, so no row writes anything.
            settings(std::string("[Downloads]\n") + c.stored);
            show();
            QCOMPARE(connections->value(), c.connections);
            QCOMPARE(limit->value(), c.limit);
            QTest::mouseClick(get<QPushButton>("cmdCancel"), Qt::LeftButton);
        }

        // Cancel keeps the file; OK stores both and tells the list once they are on disk.
        settings("[Downloads]\nConnections=2\nSpeedLimit=300\n");
        const std::string stored = settingsText();
        QSignalSpy changed(dialog_.get(), &TfrmPreferences::downloadSettingsChanged);
        show();
        connections->setValue(9);
        limit->setValue(50);
        QTest::mouseClick(get<QPushButton>("cmdCancel"), Qt::LeftButton);
        QCOMPARE(settingsText(), stored);
        QCOMPARE(changed.count(), 0);

        show();
        QCOMPARE(connections->value(), 2);
        connections->selectAll();
        QTest::keyClicks(connections, QStringLiteral("12"));
        limit->selectAll();
        QTest::keyClicks(limit, QStringLiteral("768"));
        // Filled at emission time. "12 768" shows that both values were stored before the signal.
        std::string whenTold;
        connect(dialog_.get(), &TfrmPreferences::downloadSettingsChanged, this, [&] {
            whenTold = std::to_string(dlmain::connectionsPerDownload()) + " " +
                       std::to_string(dlmain::globalSpeedLimit());
        });
        ok();
        QVERIFY(!dialog_->isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(whenTold, std::string("12 768"));
        // Also checks the raw strings in the file, not only the parsed getters.
        QCOMPARE(dlmain::file().readString("Downloads", "Connections", ""), std::string("12"));
        QCOMPARE(dlmain::file().readString("Downloads", "SpeedLimit", ""), std::string("768"));
    }

    // A real tray is wired to interceptionChanged. After showing with DownloadDetect=0, its
    // caption is expected to read disabled, and to become plain "FMR" once OK turns detection on.
    void okWritesTheStartupEntryAndTheTrayCaption() {
        test::ScriptedPrompter trayPrompter;
        TfrmTray tray(trayPrompter);
        // As the program wires it at start-up.
        QObject::connect(dialog_.get(), &TfrmPreferences::interceptionChanged, &tray,
                         &TfrmTray::setDetectionCaption);
        settings("[Download]\nDownloadDetect=0\n[General]\nAutoStart=0\n");
        show();
        QCOMPARE(tray.caption(), std::string("FMR - Download Detect Disabled"));
        QVERIFY(!box("cbAutoStart")->isChecked());
        box("cbAutoStart")->click();
        QVERIFY(!std::filesystem::exists(config_->entry()));  // only OK acts
        box("cbDLDetect")->click();
        ok();
        QCOMPARE(tray.caption(), std::string("FMR"));
        QVERIFY(dlmain::downloadDetect());
        // The entry must carry an Exec line built from the running executable and the Comment
        // line.
        const std::string entry = readText(config_->entry());
        QVERIFY(entry.find("Exec=" + autostart::execValue(autostart::runningExecutable()) + "\n") !=
                std::string::npos);
        QVERIFY(entry.find("Comment=Orvane Fetchmoor\n") != std::string::npos);

        // Unchecking the box and pressing OK deletes the entry and stores autoStart as off. A
        // further OK with the box still off must not show any message.
        show();
        box("cbAutoStart")->click();
        ok();
        QVERIFY(!std::filesystem::exists(config_->entry()));
        QVERIFY(!dlmain::autoStart());
        // Removing an entry that is not there says nothing.
        show();
        ok();
        QVERIFY(prompter_->messages.empty());
    }

    // Both choosers are replaced by lambdas that record each title and return answer. An empty
    // answer stands for a cancelled chooser.
    void browseButtonsAndCancelledChoosers() {
        QStringList titles;
        QString answer = QStringLiteral("/opt/new root");
        dialog_->setFolderChooser([&](QWidget*, const QString& title) {
            titles << title;
            return answer;
        });
        dialog_->setFileChooser([&](QWidget*, const QString& title, const QString&) {
            titles << title;
            return answer;
        });
        show();
        get<QPushButton>("cmdSectionBrowse")->click();
        // The chosen folder is expected back with a trailing slash added.
        QCOMPARE(field("edtSectionRoot")->text(), QStringLiteral("/opt/new root/"));
        answer = QStringLiteral("/usr/bin/clamscan");
        get<QPushButton>("cmdBrowse")->click();
        QCOMPARE(field("edtCommandLine")->text(), answer);
        QVERIFY(box("cbAutoScan")->isEnabled());
        // With an empty answer, the virus field stays empty and the section root keeps its earlier
        // value. Clicking cbTBVirus enables the virus browse button; the browser button stays
        // disabled and records no title. That gives four titles in all.
        answer.clear();  // cancelled
        box("cbTBVirus")->click();
        get<QPushButton>("cmdVirusBrowse")->click();
        get<QPushButton>("cmdBrowserBrowse")->click();  // disabled: no chooser
        get<QPushButton>("cmdSectionBrowse")->click();
        QCOMPARE(field("edtVirusCL")->text(), QString());
        QCOMPARE(field("edtSectionRoot")->text(), QStringLiteral("/opt/new root/"));
        QCOMPARE(titles, (QStringList{"Choose a section location below:", "Virus Scanner",
                                      "Virus Scanner", "Choose a section location below:"}));
        ok();
        QCOMPARE(dlmain::managementDefaultRoot(), std::string("/opt/new root/"));
    }

    // Putting a directory where dlmain.ini belongs makes the write fail. The dialog must stay open
    // and show one message starting "Unable to write to ".
    void refusedWriteKeepsTheDialogOpen() {
        show();
        std::filesystem::create_directory(profile_->path("dlmain.ini"));
        ok();
        QVERIFY(dialog_->isVisible());
        QCOMPARE(prompter_->messages.size(), size_t(1));
        QVERIFY(prompter_->messages[0].rfind("Unable to write to ", 0) == 0);
    }

    // showOnPage runs a modal loop. The zero-delay timer fires inside that loop, checks the page,
    // presses F1 on edtOther and cancels, so the call returns Rejected.
    void showOnPageOpensTheDownloadTabAndF1OpensTheHelp() {
        QTimer::singleShot(0, this, [this] {
            QCOMPARE(get<QTabWidget>("tabctrlOptions")->currentIndex(),
                     int(TfrmPreferences::Download));
            dialog_->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
            QTest::keyClick(field("edtOther"), Qt::Key_F1);
            QTest::mouseClick(get<QPushButton>("cmdCancel"), Qt::LeftButton);
        });
        // A failing QVERIFY or QCOMPARE inside the timer lambda only returns from the lambda. The
        // check on help_ below still runs.
        QCOMPARE(dialog_->showOnPage(TfrmPreferences::Download), int(QDialog::Rejected));
        // F1 is expected to ask for help exactly once, with an empty topic.
        QCOMPARE(help_->topics, std::vector<QString>{QString()});
    }
};

}  // namespace
}  // namespace fm

// QTEST_MAIN creates the application object and runs each slot. The moc include is required
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(fm::OptionsWindowTest)
#include "options_window_test.moc"
