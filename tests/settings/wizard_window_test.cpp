// The Configuration Wizard driven through its pages, searching fake
// installations in the temporary profile.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/tfrm_tray.h"
#include "core/dlmain.h"
#include "settings/detection.h"
#include "settings/tfrm_config.h"
#include "settings/tfrm_preferences.h"
#include "settings/tfrm_progress.h"
#include "setup_test_support.h"
#include "support/controls.h"
#include "support/help_window_finder.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

namespace fs = std::filesystem;
using test::readText;

// Counts the showings of a window.
class ShowCounter : public QObject {
  public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

class WizardWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempProfile> profile_;
    std::unique_ptr<test::ConfigHome> config_;
    std::unique_ptr<test::ScriptedPrompter> prompter_;
    std::unique_ptr<test::HelpRecorder> help_;
    std::unique_ptr<TfrmTray> tray_;
    TfrmPreferences* options_ = nullptr;
    TfrmProgress* progress_ = nullptr;
    QPointer<TfrmConfig> wizard_;
    ShowCounter progressShows_;

    std::string tree() const { return profile_->dir() + "tree/"; }
    std::string install(const std::string& rel) {
        const fs::path p = fs::path(tree()) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);  // only programs are found
        return p.string();
    }
    template <class T>
    T* get(const char* name) {
        return test::control<T>(wizard_.data(), name);
    }
    QComboBox* combo(const char* name) { return get<QComboBox>(name); }
    QCheckBox* box(const char* name) { return get<QCheckBox>(name); }
    QLineEdit* field(const char* name) { return get<QLineEdit>(name); }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    void next(int times = 1) {
        for (int i = 0; i < times; ++i)
            click("cmdNext");
    }
    // Picks an item as the user does (cbScannerChange runs on user choices only).
    void pickScanner(int index) {
        combo("cbScanner")->setCurrentIndex(index);
        emit combo("cbScanner")->activated(index);
    }
    void start() {
        wizard_ = new TfrmConfig(*prompter_);
        wizard_->setOptionsDialog(options_);
        wizard_->setProgressBox(progress_);
        // As the program wires it at start-up.
        QObject::connect(wizard_, &TfrmConfig::cancelled, tray_.get(), &TfrmTray::attachPopupMenu);
        wizard_->setSearchRoots({tree()});
        wizard_->show();
    }
    bool settingsExist() const { return fs::exists(profile_->path("dlmain.ini")); }

  private slots:
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        config_ = std::make_unique<test::ConfigHome>(profile_->dir());
        prompter_ = std::make_unique<test::ScriptedPrompter>();
        help_ = std::make_unique<test::HelpRecorder>();
        tray_ = std::make_unique<TfrmTray>(*prompter_);
        options_ = new TfrmPreferences(*prompter_, tray_.get());
        progress_ = new TfrmProgress(tray_.get());
        progressShows_.shows = 0;
        progress_->installEventFilter(&progressShows_);
        fs::create_directories(tree());
    }
    void cleanup() {
        delete wizard_;
        tray_.reset();
        help_.reset();
        prompter_.reset();
        config_.reset();
        profile_.reset();
    }

    void pagesInOrderAndTheSearchRunsOnce() {
        install("usr/bin/clamscan");
        start();
        QCOMPARE(wizard_->windowTitle(), QStringLiteral("Fetchmoor Configuration Wizard"));
        QCOMPARE(wizard_->currentPage(), 0);
        QVERIFY(!get<QPushButton>("cmdBack")->isEnabled());
        QVERIFY(!get<QPushButton>("cmdFinish")->isEnabled());
        QCOMPARE(combo("cbScanner")->count(), 0);
        QVERIFY(!wizard_->searched());

        next();
        QCOMPARE(wizard_->currentPage(), 1);
        QVERIFY(wizard_->searched());
        QCOMPARE(progressShows_.shows, 1);
        QVERIFY(!progress_->isVisible());
        QCOMPARE(progress_->windowTitle(), QStringLiteral("Scanning for Browsers..."));
        QVERIFY(!progress_->findChild<FindAnimation*>(QStringLiteral("aniFind"))->isRunning());
        QCOMPARE(combo("cbScanner")->count(), 3);

        // Going back to page 2 does not search again, whatever appeared since.
        install("usr/bin/clamdscan");
        click("cmdBack");
        next();
        next();
        click("cmdBack");
        QCOMPARE(wizard_->currentPage(), 1);
        QCOMPARE(progressShows_.shows, 1);
        QCOMPARE(combo("cbScanner")->count(), 3);

        next(3);
        QCOMPARE(wizard_->currentPage(), 4);
        QVERIFY(!get<QPushButton>("cmdNext")->isEnabled());
        QVERIFY(get<QPushButton>("cmdFinish")->isEnabled());
        const char* pages[] = {"EPWizardPage1", "EPWizardPage2", "EPWizardPage3", "EPWizardPage4",
                               "EPWizardPage5"};
        for (const char* p : pages)
            QVERIFY(wizard_->findChild<QWidget*>(QLatin1String(p)));
        // Page 5 proposes "I use a" with 100 mbps; the modem list shows 28.8 kbps.
        QVERIFY(get<QRadioButton>("optT1")->isChecked());
        QVERIFY(get<QComboBox>("cbT1")->isEnabled() && !get<QComboBox>("cbModem")->isEnabled());
        QCOMPARE(combo("cbModem")->currentText(), QStringLiteral("28.8 kbps"));
        QCOMPARE(combo("cbT1")->currentText(), QStringLiteral("100 mbps"));
        QCOMPARE(combo("cbOpenWhen")->currentText(), QStringLiteral("I'll open them manually"));
        QCOMPARE(box("cbAutoStart")->text(),
                 QStringLiteral("Start Fetchmoor when I log in (recommended)"));
    }

    void noScannerFoundAndFinishWithoutAutostart() {
        start();
        next();
        QCOMPARE(combo("cbScanner")->count(), 2);
        QCOMPARE(combo("cbScanner")->itemText(0),
                 QStringLiteral("Do not configure a scanner at this time."));
        QCOMPARE(combo("cbScanner")->currentText(),
                 QStringLiteral("I wish to specify my own scanner."));
        // The fixed items name no file: the path stays empty, and there is
        // nothing to scan with until a scanner is chosen.
        QCOMPARE(field("edtPath")->text(), QString());
        QVERIFY(!box("cbAutoScan")->isEnabled());
        QCOMPARE(field("edtNSLoc")->text(), QStringLiteral("Not Found"));
        QVERIFY(!box("optNetscape")->isEnabled() && !box("optIE")->isEnabled());

        next(2);
        box("cbAutoStart")->click();
        next();
        click("cmdFinish");
        QTRY_VERIFY(wizard_.isNull());  // closed and freed
        const IniFile ini = dlmain::file();
        QVERIFY(!ini.hasKey("VirusScanner", "CommandLine"));
        QVERIFY(!ini.hasKey("ToolBar", "Virus"));
        QVERIFY(!ini.hasKey("ToolBar", "BrowserCL"));
        QVERIFY(!dlmain::autoStart());
        QCOMPARE(dlmain::speed(), 100000000);  // the proposal, untouched
        QVERIFY(!fs::exists(config_->entry()));
        QCOMPARE(help_->topics, std::vector<QString>{"Getting_Started_For_The_First_Time"});
    }

    void bothBrowsersAndAFoundScanner() {
        const std::string ff = install("usr/bin/firefox");
        const std::string ch = install("usr/bin/chromium");
        const std::string first = install("a/clamscan");
        install("b/clamscan");
        start();
        next();
        QVERIFY(box("optIE")->isEnabled() && box("optIE")->isChecked());
        QVERIFY(box("optNetscape")->isChecked());
        QCOMPARE(field("edtIELoc")->text().toStdString(), ch);
        QCOMPARE(field("edtNSLoc")->text().toStdString(), ff);
        // The boxes name the browsers found.
        QCOMPARE(box("optNetscape")->text(), QStringLiteral("&Firefox"));
        QCOMPARE(box("optIE")->text(), QStringLiteral("C&hromium"));
        QCOMPARE(combo("cbScanner")->count(), 3);  // first installation only
        QCOMPARE(combo("cbScanner")->currentIndex(), 2);
        QCOMPARE(field("edtPath")->text().toStdString(), first);
        QVERIFY(box("cbAutoScan")->isEnabled());

        next();
        field("edtParameters")->setText(QStringLiteral("--infected"));
        box("cbAutoScan")->click();
        next();
        combo("cbOpenWhen")->setCurrentIndex(1);
        next();
        get<QRadioButton>("optT1")->click();
        combo("cbT1")->setCurrentIndex(4);
        click("cmdFinish");
        QTRY_VERIFY(wizard_.isNull());
        QCOMPARE(dlmain::browserCL(), ff);
        QVERIFY(dlmain::toolButtonShown(dlmain::ToolButton::Browser));
        const IniFile ini = dlmain::file();
        QVERIFY(ini.readBool("General", "DetectIE", false));
        QVERIFY(ini.readBool("General", "DetectNS", false));
        QCOMPARE(dlmain::commandLine(), first);
        QCOMPARE(dlmain::virusCL(), first);
        QCOMPARE(dlmain::parameters(), std::string("--infected"));
        QVERIFY(dlmain::scanWhenDone());
        QCOMPARE(dlmain::openWhen(), 1);
        QCOMPARE(dlmain::speed(), 1500000);
        // Autostart on: through the Options dialog's box and operation.
        QVERIFY(dlmain::autoStart());
        QVERIFY(options_->findChild<QCheckBox*>(QStringLiteral("cbAutoStart"))->isChecked());
        QVERIFY(fs::exists(config_->entry()));
    }

    void scannerChoicesOnPage3() {
        install("x/clamscan");
        QStringList titles;
        start();
        wizard_->setFileChooser([&](QWidget*, const QString& title, const QString&) {
            titles << title;
            return QStringLiteral("/home/me/bin/scanner");
        });
        next(2);
        pickScanner(1);  // own scanner
        QVERIFY(get<QPushButton>("cmdsBrowse")->isVisibleTo(wizard_));
        QVERIFY(field("edtScanLine")->isVisibleTo(wizard_));
        QVERIFY(!field("edtPath")->isVisibleTo(wizard_));
        QCOMPARE(field("edtPath")->text(), QString());
        QVERIFY(!box("cbAutoScan")->isEnabled());
        QCOMPARE(wizard_->focusWidget(), get<QPushButton>("cmdsBrowse"));
        click("cmdsBrowse");
        QCOMPARE(field("edtScanLine")->text(), QStringLiteral("/home/me/bin/scanner"));
        QVERIFY(box("cbAutoScan")->isEnabled());
        QCOMPARE(titles, QStringList{"Browse for Virus Scanner"});

        pickScanner(0);  // none
        QVERIFY(!get<QWidget>("pnlvOptions")->isVisibleTo(wizard_));
        QVERIFY(!field("edtPath")->isVisibleTo(wizard_));
        QCOMPARE(field("edtPath")->text(), QString());
        QVERIFY(!box("cbAutoScan")->isEnabled());

        pickScanner(2);  // found
        QVERIFY(get<QWidget>("pnlvOptions")->isVisibleTo(wizard_));
        QVERIFY(field("edtPath")->isVisibleTo(wizard_));
        QVERIFY(!get<QPushButton>("cmdsBrowse")->isVisibleTo(wizard_));
        QVERIFY(box("cbAutoScan")->isEnabled());
        QCOMPARE(field("edtPath")->text().toStdString(), tree() + "x/clamscan");

        pickScanner(1);
        next(2);
        click("cmdFinish");
        QTRY_VERIFY(wizard_.isNull());
        QCOMPARE(dlmain::commandLine(), std::string("/home/me/bin/scanner"));
    }

    void changeButtonsChooseABrowser() {
        start();
        QString answer;
        wizard_->setFileChooser([&](QWidget*, const QString&, const QString&) { return answer; });
        next();
        click("cmdChangeNS");  // cancelled
        QCOMPARE(field("edtNSLoc")->text(), QStringLiteral("Not Found"));
        QVERIFY(!box("optNetscape")->isEnabled());
        QCOMPARE(box("optNetscape")->text(), QStringLiteral("&Firefox"));
        QCOMPARE(box("optIE")->text(), QStringLiteral("C&hromium"));
        answer = QStringLiteral("/opt/google/chrome/google-chrome");
        click("cmdChangeIE");
        QCOMPARE(box("optIE")->text(), QStringLiteral("&Google Chrome"));
        answer = QStringLiteral("/opt/firefox/firefox");
        click("cmdChangeNS");
        QCOMPARE(field("edtNSLoc")->text(), answer);
        QVERIFY(box("optNetscape")->isEnabled() && box("optNetscape")->isChecked());
        box("optNetscape")->click();  // unchecked: still written as the browser
        next(3);
        click("cmdFinish");
        QTRY_VERIFY(wizard_.isNull());
        QCOMPARE(dlmain::browserCL(), std::string("/opt/firefox/firefox"));
        QVERIFY(!dlmain::file().readBool("General", "DetectNS", true));
    }

    void invalidOtherSpeedRefusesFinish() {
        start();
        next(4);
        get<QRadioButton>("optOther")->click();
        field("edtOther")->setText(QStringLiteral("fast"));
        click("cmdFinish");
        QCOMPARE(prompter_->messages,
                 std::vector<std::string>{"Please specify a valid numeric value."});
        QVERIFY(!wizard_.isNull() && wizard_->isVisible());
        QCOMPARE(wizard_->focusWidget(), field("edtOther"));
        QVERIFY(!settingsExist());
        QVERIFY(help_->topics.empty());
    }

    void helpTopicShowsTheManualAtItsAnchor() {
        help_.reset();  // the real help this time
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(profile_->dir() + "cache"));
        const QString path = help::documentPath();
        QVERIFY(path.startsWith(QString::fromStdString(profile_->dir() + "cache/fetchmoor/")));
        QVERIFY(readText(path.toStdString()).find("name=\"Getting_Started_For_The_First_Time\"") !=
                std::string::npos);
        help::showTopic(QLatin1String(help::kGettingStarted));
        help::HelpWindow* window = test::helpWindowOnScreen();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Fetchmoor Help"));
        // Scrolled past the contents to the topic.
        QTRY_VERIFY(window->verticalScrollBar()->value() > 0);
        const QTextCursor top = window->cursorForPosition(QPoint(5, 5));
        QVERIFY(top.block().text().contains(QStringLiteral("Getting started")) ||
                top.block().next().text().contains(QStringLiteral("Getting started")));
        window->close();
        qunsetenv("XDG_CACHE_HOME");
    }

    void cancelAsksAndWritesNothing() {
        start();
        next();
        prompter_->answers = {PromptAnswer::No, PromptAnswer::Yes};
        click("cmdCancel");
        QVERIFY(wizard_->isVisible());
        QVERIFY(!tray_->popupMenuAttached());
        QTest::keyClick(wizard_, Qt::Key_Escape);  // Escape asks the same
        QTRY_VERIFY(wizard_.isNull());
        QCOMPARE(prompter_->questions.size(), size_t(2));
        QCOMPARE(prompter_->asked(": ")[0],
                 std::string("Confirm Exit: The Configuration Wizard has not finshed setting up "
                             "Fetchmoor.  If you quit, some functions in Fetchmoor may not "
                             "operate correctly.  Are you sure you want to exit?"));
        QVERIFY(tray_->popupMenuAttached());
        QCOMPARE(help_->topics, std::vector<QString>{"Getting_Started_For_The_First_Time"});
        QVERIFY(!settingsExist());
        QVERIFY(!fs::exists(config_->entry()));
    }
};

}  // namespace
}  // namespace fm

QTEST_MAIN(fm::WizardWindowTest)
#include "wizard_window_test.moc"
