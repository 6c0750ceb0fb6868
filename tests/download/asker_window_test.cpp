// The download dialog, driven through its controls against the loopback HTTP
// and FTP servers. Message boxes are answered by a script.
#include <sys/xattr.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/clock.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/profile.h"
#include "core/shell.h"
#include "download/asker_intake.h"
#include "download/download_list.h"
#include "download/tfrm_asker.h"
#include "download/widgets/block_progress_bar.h"
#include "download/widgets/speed_gauge.h"
#include "intercept/tray_channel_client.h"
#include "intercept/tray_channel_server.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "open_dialogs.h"
#include "support/controls.h"
#include "support/fake_shell.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"
#include "ui/help_window.h"

namespace fm {
namespace {

using test::HttpExchange;
using test::HttpRequestSeen;
using test::HttpTestServer;
using test::patternBytes;

// Stands in for the desktop: it records what the dialog would start or open instead of doing it.
// Deletes and moves report success without touching the disk.
class FakeShell : public Shell {
  public:
    bool startProgram(const std::string& program, const std::vector<std::string>& args) override {
        // Only the program and its first argument are recorded.
        started.push_back(program + (args.empty() ? "" : " " + args.front()));
        return true;
    }
    bool openDocument(const std::string& path) override {
        opened.push_back(path);
        // openSucceeds lets a test make opening fail, as it would when no program handles the
        // file.
        return openSucceeds;
    }
    bool deletePath(const std::string&, bool) override { return true; }
    bool movePath(const std::string&, const std::string&) override { return true; }
    std::vector<std::string> started, opened;
    bool openSucceeds = true;  // false: the desktop has no program for it
};

// A constant now(), so dates written into records do not vary between runs.
class FixedClock : public Clock {
  public:
    std::time_t now() const override { return 1700000000; }
};

// Reads the whole file in binary mode, so comparisons see exactly the bytes on disk.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// A copy an earlier attempt of this program left unfinished (its kept origin says so).
void spitPartial(const std::string& path, const std::string& bytes) {
    // The extended attribute is what marks the copy as partial. spit writes the same bytes without
    // it, and the dialog then treats the file as complete and asks whether to fetch it again, as
    // completeFileQuestion shows.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::string origin = "written=partial\n";
    ::setxattr(path.c_str(), "user.fetchmoor.validator", origin.data(), origin.size(), 0);
}

// Writes or replaces a file with no origin attribute.
void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

template <class T>
T* child(QWidget* w, const char* name) {
    // Looks up a control by its object name through the shared test helper.
    return test::control<T>(w, name);
}
QString text(QWidget* w, const char* name) {
    return child<QLabel>(w, name)->text();
}
QStringList logLines(QWidget* w) {
    // Collects every row of the log list in display order.
    QStringList lines;
    auto* list = child<QListWidget>(w, "lstLog");
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// An HTTP file whose GET sends `first` bytes and then waits until the client
// goes away: a transfer that is surely still running when the test acts.
void serveStalling(const HttpRequestSeen& q, HttpExchange& x, std::int64_t size,
                   std::int64_t first) {
    // HEAD reports only the size, so the dialog learns the length before any body arrives.
    if (q.method == "HEAD") {
        x.send(HttpTestServer::reply(200, "OK", {"Content-Length: " + std::to_string(size)}));
        return;
    }
    // GET announces the full size but sends only the first bytes. It then holds the connection
    // open until the client closes it or a minute passes.
    x.send(HttpTestServer::reply(200, "OK", {"Content-Length: " + std::to_string(size)},
                                 patternBytes(0, first)));
    x.waitForPeerClose(std::chrono::seconds(60));
}

// Qt Test runs each private slot as a test and calls init before and cleanup after every one. Each
// test therefore gets a fresh profile, prompter, shell and intake.
class AskerTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<test::TempProfile> profile_;
    // Answers message boxes from its queued answers and records the messages and questions shown.
    // It is owned here and deleted in cleanup.
    test::ScriptedPrompter* prompter_ = nullptr;
    FakeShell* shell_ = nullptr;
    FixedClock clock_;
    // The Utilities folder of Programs, where a file lands while the first folder is selected.
    std::string folderDir_;
    // What each dialog opened by open() is given.
    AskerHooks hooks_;
    std::unique_ptr<AskerIntake> intake_;

    // Builds an intercept request: tag, address and description joined by carriage returns. The
    // channel test sends the same layout.
    std::string payload(const std::string& url, const std::string& tag = "IE",
                        const std::string& desc = "A file") {
        return tag + "\r" + url + "\r" + desc;
    }
    // Hands the current hooks_ to the intake before each open, so a change to hooks_ affects only
    // dialogs opened afterwards. Returns nullptr when the intake refuses the address.
    TfrmAsker* open(const std::string& p) {
        intake_->setHooks(hooks_);
        return intake_->openIntercepted(p);
    }
    // Runs a downloads list's calls on the application's thread, as the program does.
    static DownloadList::Post postToApp() {
        return [](std::function<void()> call) {
            // The queued invocation delays each call until the application's event loop runs it.
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        };
    }
    // The record file for the Programs/Utilities place.
    std::string infoFile() { return profile_->path("Programs-Utilities.ini"); }

  private slots:
    void init() {
        // A fresh profile each time, so no settings or records carry over between tests.
        profile_ = std::make_unique<test::TempProfile>();
        prompter_ = new test::ScriptedPrompter;
        shell_ = new FakeShell;
        Catalogue cat;
        const int n = cat.appendSection("Programs", profile_->dir() + "Library/Programs/");
        cat.appendFolder(n, "Programs", "Utilities", 1);
        cat.appendFolder(n, "Programs", "Games", 2);
        cat.appendSection("Empty", profile_->dir() + "Library/Empty/");
        folderDir_ = profile_->dir() + "Library/Programs/Utilities/";
        hooks_ = AskerHooks{};
        // By default no window titles exist, so an "IE" description finds no matching title.
        hooks_.windowTitles = [] { return std::vector<std::string>{}; };
        TransferOptions options;
        options.ftpTimeout = std::chrono::milliseconds(20000);
        options.retryWaits.clear();  // one attempt: the tests see what it does with a fault
        // The intake starts with empty hooks; open passes hooks_ to it for each dialog.
        intake_ = std::make_unique<AskerIntake>(*prompter_, *shell_, clock_, AskerHooks{}, options);
    }
    void cleanup() {
        // Dialogs go first, then the intake, and only then the prompter and shell whose references
        // the intake was given. The profile is removed last.
        test::deleteOpenDownloadDialogs();
        intake_.reset();
        delete prompter_;
        delete shell_;
        profile_.reset();
    }

    // Every setting written here differs from its default, and each control of the new dialog must
    // show it.
    void defaultsComeFromTheSettings() {
        auto ini = dlmain::file();
        ini.writeString("Management", "PromptIfNotOpened", "0");
        ini.writeString("Management", "PromptDays", "7");
        ini.writeString("Management", "AutoDelete", "1");
        ini.writeString("Management", "DeleteDays", "15");
        ini.writeString("Download", "OpenWhen", "1");
        ini.writeString("Download", "ShowDetails", "0");
        ini.writeString("Download", "AutoClose", "1");
        ini.writeString("Download", "AutoMinimize", "1");
        ini.writeString("Download", "AutoPaste", "0");
        ini.writeString("Download", "PromptDone", "0");
        ini.writeString("Download", "DownloadDetect", "0");
        // DefaultCat 1 selects the second folder, Games, which the checks below expect.
        ini.writeString("Download", "DefaultCat", "1");
        // With a scanner command line present, the auto-scan box is enabled and takes its state
        // from ScanWhenDone.
        ini.writeString("VirusScanner", "CommandLine", "/usr/bin/clamscan");
        ini.writeString("VirusScanner", "ScanWhenDone", "1");

        TfrmAsker* a = open(payload("http://h/pub/tool.zip", "IE", "Tool"));
        QCOMPARE(a->windowTitle(), QStringLiteral("Download a File"));
        // The design's width, or wider where its texts need more in this font.
        QVERIFY(a->width() >= 510);
        QCOMPARE(a->height(), 305);  // without the log list
        QVERIFY(!child<QCheckBox>(a, "cbPrompt")->isChecked());
        QCOMPARE(child<QLineEdit>(a, "meDays")->text(), QStringLiteral("7"));
        QVERIFY(child<QCheckBox>(a, "cbAutoDelete")->isChecked());
        QCOMPARE(child<QLineEdit>(a, "meDeleteDays")->text(), QStringLiteral("15"));
        QCOMPARE(child<QComboBox>(a, "cbOpenWhen")->currentIndex(), 1);
        QVERIFY(!child<QCheckBox>(a, "cbDetails")->isChecked());
        QVERIFY(child<QCheckBox>(a, "cbClose")->isChecked());
        QVERIFY(child<QCheckBox>(a, "cbMinimize")->isChecked());
        QVERIFY(!child<QCheckBox>(a, "cbPromptDone")->isChecked());
        QVERIFY(!child<QCheckBox>(a, "cbEnableDetect")->isChecked());
        QVERIFY(child<QCheckBox>(a, "cbAutoScan")->isEnabled());
        QVERIFY(child<QCheckBox>(a, "cbAutoScan")->isChecked());
        QCOMPARE(child<QComboBox>(a, "cbSection")->currentText(), QStringLiteral("Programs"));
        QCOMPARE(child<QComboBox>(a, "cbCategory")->currentText(), QStringLiteral("Games"));
        QCOMPARE(child<QLineEdit>(a, "edtName")->text(), QStringLiteral("tool.zip"));
        QCOMPARE(child<QComboBox>(a, "edtSource")->currentText(),
                 QStringLiteral("http://h/pub/tool.zip"));
        QCOMPARE(child<QLineEdit>(a, "edtDesc")->text(), QStringLiteral("Tool"));
        // The protocol comes from the address, not from the "IE" tag, so it is http here. urlBase
        // keeps everything up to and including the last slash.
        QCOMPARE(a->protocolTag(), std::string("http"));
        QCOMPARE(a->urlBase(), std::string("http://h/pub/"));

        // The details box sets the height at once; the statistics start blank.
        child<QCheckBox>(a, "cbDetails")->click();
        QCOMPARE(a->height(), 403);
        QCOMPARE(text(a, "lblSpeed"), QStringLiteral("?"));
        QCOMPARE(text(a, "lbldlbytes"), QStringLiteral("0"));
        QCOMPARE(text(a, "lblPercent"), QStringLiteral("% of Potential Speed"));
        // The packet size stays hidden until data arrives.
        QVERIFY(!child<QLabel>(a, "lblPacketSize")->isVisible());
        // The intake remembers the last dialog it opened.
        QCOMPARE(intake_->mostRecentOpen(), a);
    }

    // A description of exactly "IE" is replaced by the window title containing "Internet
    // Explorer", or by nothing when no such window exists. Untouched settings give the defaults:
    // no scanner, so auto-scan is disabled; 30 delete days; and the details shown at height 403.
    void ieDescriptionAndEmptyDefaults() {
        hooks_.windowTitles = [] {
            return std::vector<std::string>{"x", "Page - Microsoft Internet Explorer"};
        };
        TfrmAsker* a = open(payload("http://h/a.zip", "IE", "IE"));
        QCOMPARE(child<QLineEdit>(a, "edtDesc")->text(),
                 QStringLiteral("Page - Microsoft Internet Explorer"));
        QVERIFY(!child<QCheckBox>(a, "cbAutoScan")->isEnabled());
        QCOMPARE(child<QLineEdit>(a, "meDeleteDays")->text(), QStringLiteral("30"));
        QCOMPARE(a->height(), 403);
        hooks_.windowTitles = [] { return std::vector<std::string>{"Terminal"}; };
        TfrmAsker* b = open(payload("http://h/a.zip", "IE", "IE"));
        QCOMPARE(child<QLineEdit>(b, "edtDesc")->text(), QString());
    }

    // No folder to place the file in: "&Download" asks for one and writes nothing.
    void withoutAFolderDownloadAsksForOne_data() {
        QTest::addColumn<int>("defaultSection");
        QTest::addColumn<int>("sectionShown");
        // A stored section past the list selects none. Section 1 is Empty, which is selected but
        // has no folder to offer.
        QTest::newRow("section beyond the list") << 5 << -1;
        QTest::newRow("section without folders") << 1 << 1;
    }
    // The click must only warn. The dialog stays idle, neither infoFile nor "Empty-.ini" is
    // created, and the default place is not saved.
    void withoutAFolderDownloadAsksForOne() {
        QFETCH(int, defaultSection);
        QFETCH(int, sectionShown);
        dlmain::setDefaultSection(defaultSection);
        TfrmAsker* a = open(payload("http://127.0.0.1:1/a.zip"));
        QCOMPARE(child<QComboBox>(a, "cbSection")->currentIndex(), sectionShown);
        QCOMPARE(child<QComboBox>(a, "cbCategory")->count(), 0);
        child<QPushButton>(a, "cmdOK")->click();
        QCOMPARE(prompter_->messages,
                 std::vector<std::string>{"Please specify a folder to place this file in.  To "
                                          "create a new folder, type CTRL+N."});
        QCOMPARE(child<QPushButton>(a, "cmdOK")->text(), QStringLiteral("&Download"));
        QVERIFY(child<QPushButton>(a, "Button2")->isEnabled());
        QVERIFY(child<QLineEdit>(a, "edtName")->isEnabled());
        QVERIFY(!std::filesystem::exists(infoFile()));
        QVERIFY(!std::filesystem::exists(profile_->path("Empty-.ini")));
        QVERIFY(!dlmain::file().hasKey("Download", "DefaultCat"));
        QVERIFY(!a->transferBusy());
    }

    // The form sees keys first: Ctrl alone with N, S or B runs the action and takes the
    // key; F1 opens the help whatever the modifiers.
    void formKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("action");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << true << "new folder";
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << true << "new section";
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << ctrl << true << "bookmarks";
        QTest::newRow("Ctrl+Shift+N")
            << int(Qt::Key_N) << int(ctrl | Qt::ShiftModifier) << false << "";
        QTest::newRow("Ctrl+Alt+S") << int(Qt::Key_S) << int(ctrl | Qt::AltModifier) << false << "";
        QTest::newRow("N alone") << int(Qt::Key_N) << 0 << false << "";
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << true << "help";
        QTest::newRow("Ctrl+Shift+F1")
            << int(Qt::Key_F1) << int(ctrl | Qt::ShiftModifier) << true << "help";
        QTest::newRow("Alt+F1") << int(Qt::Key_F1) << int(Qt::AltModifier) << true << "help";
    }
    void formKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, consumed);
        QFETCH(QString, action);
        // The bookmarks come from the browsers of this home; it has none.
        const QByteArray home = qgetenv("HOME");
        const auto restoreHome = qScopeGuard([home] { qputenv("HOME", home); });
        qputenv("HOME", QByteArray::fromStdString(profile_->dir()));
        QStringList actions;
        // The folder, section and help hooks only record which action ran. The help hook is
        // cleared again when the test ends.
        hooks_.newFolder = [&actions](int) { actions << QStringLiteral("new folder"); };
        hooks_.newSection = [&actions] { actions << QStringLiteral("new section"); };
        help::setRequestHook([&actions](const QString&) { actions << QStringLiteral("help"); });
        const auto restoreHelp = qScopeGuard([] { help::setRequestHook({}); });
        TfrmAsker* a = open(payload("http://h/a.zip"));
        auto* menu = child<QMenu>(a, "pmBookMarks");
        // The bookmark action shows up as the pmBookMarks menu becoming visible. The menu is
        // hidden again so the next check starts from a closed menu.
        const auto noteMenu = [&] {
            if (menu->isVisible()) {
                actions << QStringLiteral("bookmarks");
                menu->hide();
            }
        };
        // A key that triggers nothing must record nothing; any other key must record exactly one
        // action.
        const QStringList once = action.isEmpty() ? QStringList{} : QStringList{action};

        // Called directly, FormKeyDown reports whether it took the key.
        QCOMPARE(a->FormKeyDown(key, Qt::KeyboardModifiers(modifiers)), consumed);
        noteMenu();
        QCOMPARE(actions, once);

        // The same key typed into a field reaches the form first.
        actions.clear();
        auto* desc = child<QLineEdit>(a, "edtDesc");
        desc->setText(QString());
        QTest::keyClick(desc, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        noteMenu();
        QCOMPARE(actions, once);
        // A consumed key must not have typed a letter into the field.
        if (consumed)
            QCOMPARE(desc->text(), QString());
    }

    // A blank name, ".", ".." and spaces only each produce exactly one message with some text and
    // leave nothing written. Each dialog is deleted so the next one starts fresh.
    void unusableFileNameIsRefusedBeforeAnythingIsWritten() {
        for (const char* name : {"", ".", "..", "   "}) {
            TfrmAsker* a = open(payload("http://127.0.0.1:1/a.zip"));
            child<QLineEdit>(a, "edtName")->setText(QString::fromLatin1(name));
            prompter_->messages.clear();
            child<QPushButton>(a, "cmdOK")->click();
            QCOMPARE(prompter_->messages.size(), std::size_t(1));
            QVERIFY(!prompter_->messages[0].empty());
            QCOMPARE(child<QPushButton>(a, "cmdOK")->text(), QStringLiteral("&Download"));
            QVERIFY(!std::filesystem::exists(infoFile()));
            QVERIFY(!dlmain::file().hasKey("Download", "DefaultSection"));
            delete a;
        }
    }

    // A complete HTTP transfer of 300000 bytes, with OpenWhen at index 1 so the file is opened as
    // soon as it arrives.
    void fullHttpDownloadWithRecordAndCompletion() {
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 300000);
        });
        TfrmAsker* a = open(payload(server.url("/pub/tool.zip"), "IE", "The tool"));
        QPointer<TfrmAsker> guard(a);
        child<QComboBox>(a, "cbOpenWhen")->setCurrentIndex(1);
        child<QPushButton>(a, "cmdOK")->click();
        // The defaults are written before the transfer starts; the record once the file is.
        QCOMPARE(dlmain::defaultCat(), 0);
        QCOMPARE(child<QPushButton>(a, "cmdOK")->text(), QStringLiteral("&Abort"));
        QVERIFY(!child<QPushButton>(a, "Button2")->isEnabled());

        // The caption returns to "&Download", the transfer stops, and the shell is asked once to
        // open the file, each within 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(a, "cmdOK")->text(),
                                  QStringLiteral("&Download"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shell_->opened.size(), std::size_t(1), 30000);
        const std::string info = infoFile();
        const std::string record = slurp(info);
        std::size_t at = record.find("[tool.zip]");
        QVERIFY2(at != std::string::npos, record.c_str());
        // Each key is sought after the previous key's line, so the record's keys must appear in
        // this order. ScanWhenDone is 0 because no scanner is set up.
        for (const char* key :
             {"Desc=The tool", "Source=", "OpenWhen=1", "Prompt=1", "PromptDays=10", "Delete=0",
              "DeleteDays=30", "DateDownloaded=", "ScanWhenDone=0"}) {
            const auto next = record.find(std::string("\n") + key, at);
            QVERIFY2(next != std::string::npos, key);
            at = next + 1;
        }
        QVERIFY(slurp(folderDir_ + "tool.zip") == patternBytes(0, 300000));
        QCOMPARE(shell_->opened[0], folderDir_ + "tool.zip");
        QCOMPARE(prompter_->messages,
                 std::vector<std::string>{
                     "Download Complete for tool.zip\r\rThis file has been placed in the "
                     "following area:\r\rSection: Programs\rFolder: Utilities"});
        // After completion the ETA label shows "Complete", the byte counts match the size, the
        // packet size is visible, and the block bar is full.
        QCOMPARE(text(a, "lblETA"), QStringLiteral("Complete"));
        QCOMPARE(text(a, "lbldlbytes"), QStringLiteral("300000"));
        QCOMPARE(text(a, "lblFileSize"), QStringLiteral("300000 bytes"));
        QVERIFY(child<QLabel>(a, "lblPacketSize")->isVisibleTo(a));
        auto* dg = child<BlockProgressBar>(a, "dg");
        QCOMPARE(dg->value(), dg->maximum());
        const QStringList log = logLines(a);
        QVERIFY(log.contains(QStringLiteral("Received 300000 bytes")));
        QVERIFY(log.contains(QStringLiteral("Fetchmoor:  End Download")));
        // The log keeps its last row selected.
        QCOMPARE(child<QListWidget>(a, "lstLog")->currentRow(),
                 child<QListWidget>(a, "lstLog")->count() - 1);
        // Opened immediately: the record says so.
        QVERIFY(!readRecordKey(info, "tool.zip", "LastOpened", "").empty());
        // cbClose is off by default, so the dialog is still alive.
        QVERIFY(guard);
    }

    // When the desktop cannot open the file, the failure is the only message because the
    // completion message is turned off. The record gets its download date but no LastOpened.
    void aDownloadTheDesktopCannotOpenIsSaidAndNotDated() {
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 3000);
        });
        shell_->openSucceeds = false;
        TfrmAsker* a = open(payload(server.url("/pub/data.xyz")));
        child<QComboBox>(a, "cbOpenWhen")->setCurrentIndex(1);
        child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_COMPARE_WITH_TIMEOUT(shell_->opened.size(), std::size_t(1), 30000);
        QCOMPARE(prompter_->messages,
                 std::vector<std::string>{openFailedText(folderDir_ + "data.xyz")});
        QVERIFY(hasRecordKey(infoFile(), "data.xyz", "DateDownloaded"));
        QVERIFY(!hasRecordKey(infoFile(), "data.xyz", "LastOpened"));
    }

    // A file already in the folder keeps its record unless a download writes the file: not
    // when the dialog is closed without downloading, nor when "File Exists" is answered No,
    // nor when the download fails before its first byte.
    void anExistingFilesRecordStaysUnlessItsFileIsWritten_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("closed without downloading") << QStringLiteral("close");
        QTest::newRow("File Exists answered No") << QStringLiteral("decline");
        QTest::newRow("the server has no such file") << QStringLiteral("404");
    }
    void anExistingFilesRecordStaysUnlessItsFileIsWritten() {
        QFETCH(QString, way);
        HttpTestServer server([way](const HttpRequestSeen& q, HttpExchange& x) {
            if (way == QStringLiteral("404"))
                x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
            else
                HttpTestServer::serveFile(q, x, 4000);
        });
        std::filesystem::create_directories(folderDir_);
        const std::string mine(4000, 'm');
        spit(folderDir_ + "kept.bin", mine);
        DownloadRecord record;
        record.desc = "My own copy";
        record.source = "http://example.org/kept.bin";
        record.promptDays = "10";
        record.deleteDays = "30";
        test::FakeClock earlier;
        earlier.set(test::FakeClock::local(2020, 3, 4));
        // The record is saved with a different clock, so its date would change if anything rewrote
        // it. before holds the exact text to compare at the end.
        saveDownloadRecord(infoFile(), "kept.bin", record, earlier);
        const std::string before = slurp(infoFile());

        // The single queued answer is No; it is used only where the File Exists question comes up.
        prompter_->answers = {PromptAnswer::No};
        TfrmAsker* a = open(payload(server.url("/kept.bin"), "IE", "Somebody else's page"));
        QPointer<TfrmAsker> guard(a);
        // The save-as-default box starts checked.
        QVERIFY(child<QCheckBox>(a, "cbDefault")->isChecked());
        if (way != QStringLiteral("close")) {
            child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
            child<QPushButton>(a, "cmdOK")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy() && child<QPushButton>(a, "cmdOK")->text() ==
                                                               QStringLiteral("&Download"),
                                     30000);
            // Only the decline case asks File Exists. The 404 case stops without a question, and
            // the close case never starts a transfer.
            QCOMPARE(prompter_->questions.size(), std::size_t(way == QStringLiteral("decline")));
        }
        // close succeeds because no transfer is running, and the dialog then deletes itself.
        QVERIFY(a->close());
        QTRY_VERIFY(guard.isNull());
        IniFile::clearCache();
        // Both the record text and the file's bytes are unchanged.
        QCOMPARE(slurp(infoFile()), before);
        QVERIFY(slurp(folderDir_ + "kept.bin") == mine);
    }

    // A download that writes no file leaves no record behind.
    void aFailedDownloadLeavesNoRecord() {
        HttpTestServer server([](const HttpRequestSeen&, HttpExchange& x) {
            x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
        });
        TfrmAsker* a = open(payload(server.url("/missing.bin")));
        child<QPushButton>(a, "cmdOK")->click();
        // A 404 gives exactly one message and no file on disk.
        QTRY_COMPARE_WITH_TIMEOUT(prompter_->messages.size(), std::size_t(1), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        QVERIFY(!std::filesystem::exists(folderDir_ + "missing.bin"));
        // Its list goes with it, after every write it was handed.
        test::deleteOpenDownloadDialogs();
        // The name is not among the records in the Utilities file.
        const auto names = recordNames(infoFile());
        QVERIFY(std::find(names.begin(), names.end(), "missing.bin") == names.end());
    }

    // While a download runs its place is fixed: the section and folder controls and their
    // keys do nothing, a folder made in the library window does not move the selection, and
    // the file's record goes where the file goes.
    void theRunningDownloadsPlaceIsFixed() {
        HttpTestServer server(
            [](const HttpRequestSeen& q, HttpExchange& x) { serveStalling(q, x, 1000000, 20000); });
        QStringList asked;
        TfrmAsker* a = nullptr;
        // newFolder adds Fresh to Programs and selects it. sectionIndex + 1 is the catalogue's
        // number for the combo's section, as the later appendFolder(1, ...) paired with
        // folderCreated(0) shows. a is captured by reference because it is assigned only after the
        // hook is defined.
        hooks_.newFolder = [&](int sectionIndex) {
            asked << QStringLiteral("new folder");
            Catalogue().appendFolder(sectionIndex + 1, "Programs", "Fresh", 3);
            a->selectNewFolder(sectionIndex);
        };
        hooks_.newSection = [&] {
            asked << QStringLiteral("new section");
            Catalogue().appendSection("Later", profile_->dir() + "Library/Later/");
        };
        a = open(payload(server.url("/placed.bin")));
        QCOMPARE(child<QComboBox>(a, "cbCategory")->currentText(), QStringLiteral("Utilities"));
        child<QPushButton>(a, "cmdOK")->click();
        // A non-zero byte count means the stalling GET has started.
        QTRY_VERIFY_WITH_TIMEOUT(text(a, "lbldlbytes") != QStringLiteral("0"), 30000);

        // All four place controls are disabled while the transfer runs.
        for (const char* name : {"cbSection", "cbCategory", "cmdSection", "cmdFolder"})
            QVERIFY2(!child<QWidget>(a, name)->isEnabled(), name);
        // The keys are still taken, but neither hook runs.
        QVERIFY(a->FormKeyDown(Qt::Key_N, Qt::ControlModifier));
        QVERIFY(a->FormKeyDown(Qt::Key_S, Qt::ControlModifier));
        QCOMPARE(asked, QStringList{});
        // A folder made elsewhere meanwhile.
        Catalogue().appendFolder(1, "Programs", "Elsewhere", 3);
        // Announcing a new folder in section 0 leaves the selection unchanged.
        intake_->folderCreated(0);
        QCOMPARE(child<QComboBox>(a, "cbSection")->currentText(), QStringLiteral("Programs"));
        QCOMPARE(child<QComboBox>(a, "cbCategory")->currentText(), QStringLiteral("Utilities"));

        // The record gets its download date while the server still holds back the rest of the
        // body. It lands in the Utilities file, not in the file of the folder created meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(hasRecordKey(infoFile(), "placed.bin", rec::kDateDownloaded),
                                 30000);
        QVERIFY(std::filesystem::exists(folderDir_ + "placed.bin"));
        QVERIFY(!std::filesystem::exists(profile_->path("Programs-Elsewhere.ini")));
        child<QPushButton>(a, "cmdOK")->click();  // "&Abort"
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        // Stopped, the place may change again.
        QVERIFY(child<QComboBox>(a, "cbCategory")->isEnabled());
    }

    // A 1000-byte copy marked partial is continued. The last request asks for bytes from 1000 on,
    // the log says where the download started, and the result is the whole 5000 bytes. No message
    // appears because the completion prompt is off.
    void resumeContinuesAPartialCopy() {
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 5000);
        });
        std::filesystem::create_directories(folderDir_);
        spitPartial(folderDir_ + "part.bin", patternBytes(0, 1000));
        TfrmAsker* a = open(payload(server.url("/part.bin")));
        child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_VERIFY_WITH_TIMEOUT(logLines(a).contains(QStringLiteral("Fetchmoor:  End Download")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        QVERIFY(slurp(folderDir_ + "part.bin") == patternBytes(0, 5000));
        QVERIFY(logLines(a).contains(QStringLiteral("Fetchmoor:  Starting download at byte 1000")));
        const auto reqs = server.requests();
        QCOMPARE(reqs.back().header("Range"), std::string("bytes=1000-"));
        QVERIFY(prompter_->messages.empty());
        QCOMPARE(text(a, "lblETA"), QStringLiteral("Complete"));
    }

    // A complete local copy: the question's default is No, so Enter keeps the file.
    void completeFileQuestion_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps the file") << false;
        QTest::newRow("Yes fetches it again") << true;
    }
    void completeFileQuestion() {
        QFETCH(bool, yes);
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 4000);
        });
        std::filesystem::create_directories(folderDir_);
        const std::string mine(4000, 'm');
        spit(folderDir_ + "done.bin", mine);
        prompter_->answers = {yes ? PromptAnswer::Yes : PromptAnswer::No};
        TfrmAsker* a = open(payload(server.url("/done.bin")));
        child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_COMPARE_WITH_TIMEOUT(prompter_->questions.size(), std::size_t(1), 30000);
        // asked joins each question's title and text with the given separator.
        QCOMPARE(prompter_->asked("|")[0],
                 std::string("File Exists|Complete file exists already, would you like to "
                             "re-download?"));
        QVERIFY(prompter_->questions[0].buttons == PromptButtons::YesNo);
        QVERIFY(prompter_->questions[0].defaultButton == PromptAnswer::No);
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(a, "cmdOK")->text(),
                                  QStringLiteral("&Download"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        QVERIFY(child<QPushButton>(a, "Button2")->isEnabled());
        const auto requests = server.requests();
        // Yes fetches the whole file again, with no Range header or one starting at 0. No leaves
        // the file as it was, and only HEAD requests reach the server.
        if (yes) {
            QVERIFY(slurp(folderDir_ + "done.bin") == patternBytes(0, 4000));
            QCOMPARE(requests.back().method, std::string("GET"));
            const std::string range = requests.back().header("Range");
            QVERIFY2(range.empty() || range == "bytes=0-", range.c_str());
        } else {
            QVERIFY(slurp(folderDir_ + "done.bin") == mine);
            for (const auto& q : requests)
                QCOMPARE(q.method, std::string("HEAD"));
        }
    }

    // The FTP server refuses to resume a partial copy: the dialog asks, Yes being the
    // default.
    void refusedResumeQuestion_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes starts again") << true;
        QTest::newRow("No keeps the partial copy") << false;
    }
    void refusedResumeQuestion() {
        QFETCH(bool, yes);
        // The script serves one 5000-byte file and refuses resuming, so the partial 1000-byte copy
        // leads to the restart question.
        test::FtpScript script;
        script.files["/pub/a.bin"] = 5000;
        script.restSupported = false;
        test::FtpTestServer server(script);
        std::filesystem::create_directories(folderDir_);
        const std::string partial(1000, 'x');
        spitPartial(folderDir_ + "a.bin", partial);
        prompter_->answers = {yes ? PromptAnswer::Yes : PromptAnswer::No};
        TfrmAsker* a = open(payload(server.urlBase("/pub/") + "a.bin"));
        child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_COMPARE_WITH_TIMEOUT(prompter_->questions.size(), std::size_t(1), 30000);
        QCOMPARE(prompter_->asked("|")[0],
                 std::string("Can't resume download|A partial copy of this file exists on your "
                             "system already, however this site does not permit download "
                             "resuming.  Would you like to restart the download from the "
                             "beginning?"));
        QVERIFY(prompter_->questions[0].buttons == PromptButtons::YesNo);
        QVERIFY(prompter_->questions[0].defaultButton == PromptAnswer::Yes);
        // The refusal is also written to the log.
        QVERIFY(logLines(a).contains(QStringLiteral("Site does not permit download resuming.")));
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy() && child<QPushButton>(a, "cmdOK")->text() ==
                                                           QStringLiteral("&Download"),
                                 30000);
        // Yes replaces the partial copy with the full file; No leaves the partial bytes untouched.
        // Either way, only one question is asked.
        if (yes)
            QVERIFY(slurp(folderDir_ + "a.bin") == patternBytes(0, 5000));
        else
            QVERIFY(slurp(folderDir_ + "a.bin") == partial);
        QCOMPARE(prompter_->questions.size(), std::size_t(1));
    }

    // A server that names no size and proposes a name: the dialog shows "?" for the size,
    // follows the server's name, moves the record to it, and completes as usual.
    void unknownSizeAndTheServersName() {
        // HEAD is refused, and GET sends no length, only a name in Content-Disposition.
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.method == "HEAD") {
                x.send(HttpTestServer::reply(405, "Method Not Allowed", {"Content-Length: 0"}));
                return;
            }
            x.send(HttpTestServer::reply(
                200, "OK", {"Content-Disposition: attachment; filename=\"report.pdf\""},
                patternBytes(0, 50000)));
        });
        TfrmAsker* a = open(payload(server.url("/dl/download.php?id=3"), "IE", "Report"));
        // Before the transfer, the name is the last part of the address's path, without its query.
        QCOMPARE(child<QLineEdit>(a, "edtName")->text(), QStringLiteral("download.php"));
        child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
        // The size is unknown once the body starts.
        a->DocBegin(-1, 0);
        QCOMPARE(text(a, "lblFileSize"), QStringLiteral("?"));
        QCOMPARE(text(a, "lblETA"), QStringLiteral("?"));
        QVERIFY(child<BlockProgressBar>(a, "dg")->activity());
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_VERIFY_WITH_TIMEOUT(logLines(a).contains(QStringLiteral("Fetchmoor:  End Download")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        // After completion the server's name replaces the one shown, and the file exists only
        // under that name. The size label shows the bytes received.
        QCOMPARE(child<QLineEdit>(a, "edtName")->text(), QStringLiteral("report.pdf"));
        QVERIFY(slurp(folderDir_ + "report.pdf") == patternBytes(0, 50000));
        QVERIFY(!std::filesystem::exists(folderDir_ + "download.php"));
        // The list writes the record off the window's thread.
        QTRY_VERIFY_WITH_TIMEOUT(slurp(infoFile()).find("[report.pdf]") != std::string::npos,
                                 10000);
        const std::string records = slurp(infoFile());
        // No record is left under the first name.
        QVERIFY2(records.find("[download.php]") == std::string::npos, records.c_str());
        QCOMPARE(text(a, "lblFileSize"), QStringLiteral("50000 bytes"));
        QCOMPARE(text(a, "lblETA"), QStringLiteral("Complete"));
        QVERIFY(!child<BlockProgressBar>(a, "dg")->activity());
        QVERIFY(prompter_->messages.empty());
    }

    // A name the user typed is kept whatever the server proposes.
    void typedNameIsKept() {
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            x.send(HttpTestServer::reply(
                200, "OK",
                {"Content-Length: 3000", "Content-Disposition: attachment; filename=\"srv.bin\""},
                q.method == "HEAD" ? "" : patternBytes(0, 3000)));
        });
        TfrmAsker* a = open(payload(server.url("/x.bin")));
        child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
        QLineEdit* name = child<QLineEdit>(a, "edtName");
        name->selectAll();
        QTest::keyClicks(name, "mine.bin");
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            !a->transferBusy() && logLines(a).contains(QStringLiteral("Fetchmoor:  End Download")),
            30000);
        QCOMPARE(name->text(), QStringLiteral("mine.bin"));
        QVERIFY(slurp(folderDir_ + "mine.bin") == patternBytes(0, 3000));
        QVERIFY(!std::filesystem::exists(folderDir_ + "srv.bin"));
    }

    // A typed name that another running download holds: this download takes the next free
    // name, and its dialog shows the name its file is written under.
    void aTypedNameAnotherDownloadHoldsGivesTheNextFreeName() {
        // release holds the first GET back until the second download has its name. The 20-second
        // limit keeps a failing test from hanging the server.
        std::atomic<bool> release{false};
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            // The first download runs until the second has its name.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (q.target == "/one.bin" && q.method == "GET" && !release &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            HttpTestServer::serveFile(q, x, 3000);
        });
        // The program's one list, which every dialog hands its download to.
        DownloadList list("", postToApp(), clock_);
        // Every dialog opened after this hands its download to the same list.
        intake_->setDownloadList(list);
        // start opens a dialog, types same.bin as the name and starts the download.
        auto start = [&](const std::string& target) {
            TfrmAsker* a = open(payload(server.url(target)));
            child<QCheckBox>(a, "cbPromptDone")->setChecked(false);
            QLineEdit* name = child<QLineEdit>(a, "edtName");
            name->selectAll();
            QTest::keyClicks(name, "same.bin");
            child<QPushButton>(a, "cmdOK")->click();
            return a;
        };
        TfrmAsker* one = start("/one.bin");
        // The first download is running as soon as its button is clicked.
        QVERIFY(one->transferBusy());
        TfrmAsker* two = start("/two.bin");
        // The second download takes "same (2).bin", the next free name, and its field shows it.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(two, "edtName")->text(),
                                  QStringLiteral("same (2).bin"), 10000);
        // Only after the rename is the first transfer let go.
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!one->transferBusy() && !two->transferBusy(), 30000);
        QCOMPARE(child<QLineEdit>(one, "edtName")->text(), QStringLiteral("same.bin"));
        QVERIFY(slurp(folderDir_ + "same.bin") == patternBytes(0, 3000));
        QVERIFY(slurp(folderDir_ + "same (2).bin") == patternBytes(0, 3000));
        // The second record sits under the new name and keeps its own address.
        QTRY_COMPARE_WITH_TIMEOUT(
            readRecordKey(profile_->path("Programs-Utilities.ini"), "same (2).bin", "Source", ""),
            server.url("/two.bin"), 10000);
        test::deleteOpenDownloadDialogs();
    }

    // A failure that remains is said in a message box, in plain words.
    void failureIsShownInAMessageBox() {
        // HEAD announces 5000 bytes; GET sends only 2000, with no length header.
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.method == "HEAD")
                return HttpTestServer::serveFile(q, x, 5000);
            x.send(HttpTestServer::reply(200, "OK", {}, patternBytes(0, 2000)));
        });
        TfrmAsker* a = open(payload(server.url("/cut.bin")));
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_COMPARE_WITH_TIMEOUT(prompter_->messages.size(), std::size_t(1), 30000);
        // The message names the file and both byte counts.
        QCOMPARE(prompter_->messages[0],
                 std::string("The download of cut.bin failed: the connection closed after "
                             "2000 of 5000 bytes."));
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(a, "cmdOK")->text(),
                                  QStringLiteral("&Download"), 30000);
    }

    // Addresses no transfer can fetch get a message at once and no dialog.
    void unfetchableAddressIsRefusedAtTheDoor() {
        // javascript:, file: and gopher: addresses are refused before any dialog exists. The
        // message repeats the address and lists http, https and ftp.
        for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "gopher://h/1"}) {
            prompter_->messages.clear();
            QVERIFY(open(payload(url)) == nullptr);
            QCOMPARE(prompter_->messages.size(), std::size_t(1));
            QCOMPARE(prompter_->messages[0],
                     "Fetchmoor cannot download \"" + std::string(url) +
                         "\": only http, https and ftp addresses can be fetched.");
        }
    }

    // The transfer stalls after 20000 of 1000000 bytes. Closing is refused, Esc does nothing, and
    // Abort stops it at once.
    void abortDuringGetThenClose() {
        HttpTestServer server(
            [](const HttpRequestSeen& q, HttpExchange& x) { serveStalling(q, x, 1000000, 20000); });
        TfrmAsker* a = open(payload(server.url("/big.bin")));
        QPointer<TfrmAsker> guard(a);
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_VERIFY_WITH_TIMEOUT(text(a, "lbldlbytes") != QStringLiteral("0"), 30000);
        // The size label already shows the size announced by the server.
        QVERIFY(child<QLabel>(a, "lblFileSize")->text() == QStringLiteral("1000000 bytes"));

        // Closing while it runs is refused with the busy message.
        QVERIFY(!a->close());
        QVERIFY(guard);
        QCOMPARE(prompter_->messages.back(),
                 std::string("Fetchmoor is currently busy downloading a file.\r\rIf you would "
                             "like to cancel the download and close this window you must first "
                             "select the button labeled \"Abort\"."));
        // Esc does nothing while "&Exit" is disabled.
        QTest::keyClick(a, Qt::Key_Escape);
        QVERIFY(guard && a->isVisible());

        child<QPushButton>(a, "cmdOK")->click();  // "&Abort"
        // The button and the busy flag change as soon as Abort is clicked, without waiting. The
        // failure line reaches the log later.
        QCOMPARE(child<QPushButton>(a, "cmdOK")->text(), QStringLiteral("&Download"));
        QVERIFY(!a->transferBusy());
        QTRY_VERIFY_WITH_TIMEOUT(
            logLines(a).contains(QStringLiteral("Failed : 404 Connection aborted on request")),
            30000);
        // The bytes received before the abort stay on disk.
        QVERIFY(std::filesystem::file_size(folderDir_ + "big.bin") == 20000u);
        // Nothing but the busy message was shown.
        QCOMPARE(prompter_->messages.size(), std::size_t(1));

        // Once stopped, the dialog closes and deletes itself, and the intake forgets it.
        a->close();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
        QVERIFY(intake_->mostRecentOpen() == nullptr);
    }

    // The Advanced page's own limit goes with the download it starts, and a change while it
    // runs reaches the running download; the list keeps it.
    void speedLimitGoesWithTheDownloadAndFollowsChanges() {
        HttpTestServer server(
            [](const HttpRequestSeen& q, HttpExchange& x) { serveStalling(q, x, 1000000, 20000); });
        DownloadList list("", postToApp(), clock_);
        intake_->setDownloadList(list);
        TfrmAsker* a = open(payload(server.url("/limited.bin")));
        // The limit box runs from 0 to 1048576 KiB/s and starts at 0, meaning no limit. Its
        // caption label has the box as its buddy.
        auto* limit = child<QSpinBox>(a, "seSpeedLimit");
        QCOMPARE(limit->minimum(), 0);
        QCOMPARE(limit->maximum(), 1048576);
        QCOMPARE(limit->value(), 0);
        auto* caption = child<QLabel>(a, "lblSpeedLimit");
        QCOMPARE(caption->text(), QStringLiteral("Speed limit (KiB/s, 0 = none):"));
        QCOMPARE(caption->buddy(), limit);

        // Set before the start, so the download begins with 64 KiB/s, stored in bytes per second
        // as 64 × 1024 = 65536.
        limit->setValue(64);
        child<QPushButton>(a, "cmdOK")->click();
        QTRY_VERIFY_WITH_TIMEOUT(text(a, "lbldlbytes") != QStringLiteral("0"), 30000);
        const std::uint64_t id = a->downloadId();
        QCOMPARE(list.item(id)->speedLimit, std::int64_t(64 * 1024));
        // Typed while it runs: each value reaches the download as the box shows it.
        limit->selectAll();
        QTest::keyClicks(limit, QStringLiteral("250"));
        // After typing 250 the item holds 250 × 1024 = 256000; setting 0 removes the limit.
        QCOMPARE(list.item(id)->speedLimit, std::int64_t(250 * 1024));
        limit->setValue(0);
        QCOMPARE(list.item(id)->speedLimit, std::int64_t(0));

        // Stopped, the download keeps what it had; a later change is the next download's.
        child<QPushButton>(a, "cmdOK")->click();  // "&Abort"
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        limit->setValue(32);
        // A value of 32 set after the stop does not reach the finished item, which keeps 0.
        QCOMPARE(list.item(id)->speedLimit, std::int64_t(0));
        // Gone before the list it watched.
        QPointer<TfrmAsker> guard(a);
        a->close();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    }

    // Two dialogs open at once, and the newer one counts as most recent. The second is moved to
    // Games, so each file and record lands in its own folder.
    void twoDialogsDownloadAtOnce() {
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, q.target == "/one.bin" ? 200000 : 150000);
        });
        TfrmAsker* one = open(payload(server.url("/one.bin")));
        TfrmAsker* two = open(payload(server.url("/two.bin")));
        QVERIFY(one != two);
        QCOMPARE(intake_->mostRecentOpen(), two);
        child<QComboBox>(two, "cbCategory")->setCurrentIndex(1);  // Games
        child<QPushButton>(one, "cmdOK")->click();
        child<QPushButton>(two, "cmdOK")->click();
        // Both completion messages must arrive before the files are compared.
        QTRY_VERIFY_WITH_TIMEOUT(
            !one->transferBusy() && !two->transferBusy() && prompter_->messages.size() == 2, 30000);
        QVERIFY(slurp(folderDir_ + "one.bin") == patternBytes(0, 200000));
        QVERIFY(slurp(profile_->dir() + "Library/Programs/Games/two.bin") ==
                patternBytes(0, 150000));
        QTRY_COMPARE_WITH_TIMEOUT(
            readRecordKey(profile_->path("Programs-Games.ini"), "two.bin", "Source", ""),
            server.url("/two.bin"), 10000);
    }

    // Twenty downloads at once, each through its own dialog: every file arrives whole with
    // its record, and the window thread keeps turning. The worst gap between ticks of a
    // 10 ms timer is printed as a figure; no assertion on time, which a loaded machine
    // would make flaky.
    void twentyDialogsDownloadAtOnceAndTheWindowKeepsResponding() {
        constexpr int kDialogs = 20;
        // 3 MiB for each of the twenty downloads.
        constexpr std::int64_t kSize = 3 * 1024 * 1024;
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, kSize);
        });
        std::vector<TfrmAsker*> dialogs;
        // Every dialog is opened before any starts, so all twenty transfers overlap.
        for (int i = 0; i < kDialogs; ++i)
            dialogs.push_back(open(payload(server.url("/load" + std::to_string(i) + ".bin"))));

        // The clicks themselves write each record and the defaults; the gaps measured are
        // those of the downloads running side by side.
        for (TfrmAsker* d : dialogs)
            child<QPushButton>(d, "cmdOK")->click();
        QElapsedTimer sinceTick;
        qint64 worstGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        // Each timer tick records the time since the previous tick; the largest value is the worst
        // stall of the window thread.
        connect(&ticker, &QTimer::timeout,
                [&] { worstGap = std::max(worstGap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        // Up to 120 s for all twenty to stop and post their completion messages.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(dialogs.begin(), dialogs.end(),
                                              [](TfrmAsker* d) { return d->transferBusy(); }) &&
                                     prompter_->messages.size() == std::size_t(kDialogs),
                                 120000);
        ticker.stop();
        qInfo("twenty downloads of %lld bytes: worst gap of the window thread %lld ms",
              static_cast<long long>(kSize), static_cast<long long>(worstGap));

        const std::string expected = patternBytes(0, kSize);
        for (int i = 0; i < kDialogs; ++i) {
            const std::string name = "load" + std::to_string(i) + ".bin";
            // Each file must arrive whole, byte for byte.
            QVERIFY2(slurp(folderDir_ + name) == expected, name.c_str());
            QTRY_COMPARE_WITH_TIMEOUT(readRecordKey(infoFile(), name, "Source", ""),
                                      server.url("/" + name), 10000);
        }
    }

    // An FTP transfer of 70000 bytes with Auto-Exit turned on.
    void ftpDownload() {
        test::FtpScript script;
        script.files["/pub/a.bin"] = 70000;
        test::FtpTestServer server(script);
        TfrmAsker* a = open(payload(server.urlBase("/pub/") + "a.bin"));
        QCOMPARE(a->protocolTag(), std::string("ftp"));
        child<QCheckBox>(a, "cbClose")->setChecked(true);
        QPointer<TfrmAsker> guard(a);
        child<QPushButton>(a, "cmdOK")->click();
        // Auto-Exit: the dialog closes itself after the completion message.
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000);
        QVERIFY(slurp(folderDir_ + "a.bin") == patternBytes(0, 70000));
        // The completion message is shown before the dialog closes itself.
        QCOMPARE(prompter_->messages,
                 std::vector<std::string>{
                     "Download Complete for a.bin\r\rThis file has been placed in the "
                     "following area:\r\rSection: Programs\rFolder: Utilities"});
        QVERIFY(!readRecordKey(infoFile(), "a.bin", "DateDownloaded", "").empty());
    }

    // Figures for one tick after the elapsed milliseconds; only bytes minus resumed count. Full
    // potential: 14400 bytes in 5000 ms is 28800 bps. (1000000 − 14400) / 2 bytes per ms = 492800
    // ms, shown as 00:08:12.
    void statisticsLabels_data() {
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("resumed");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("lblSpeed");
        QTest::addColumn<QString>("lblPercent");
        QTest::addColumn<QString>("lblETA");
        QTest::addColumn<QString>("lblAverage");
        // The needle is the shown bps figure. In the row beyond 4 GiB, 5000000 new bytes arrive in
        // 5000 ms, giving 10000000. The 6437450943 bytes left, at 1000 per ms, take 6437 s, shown
        // as 01:47:17.
        QTest::addColumn<qint64>("needle");
        QTest::newRow("full potential") << qint64(28800) << qint64(1000000) << qint64(0)
                                        << qint64(14400) << qint64(5000) << "28800 bps"
                                        << "100% of Potential Speed"
                                        << "00:08:12"
                                        << "30000 bps" << qint64(28800);
        // No bytes: the speed is 0, the percent has no number, and no time left or average is
        // shown.
        QTest::newRow("nothing in five seconds")
            << qint64(28800) << qint64(1000) << qint64(0) << qint64(0) << qint64(5000) << "0 bps"
            << "% of Potential Speed"
            << "?"
            << "?" << qint64(0);
        // 4000 bytes in 5000 ms is 8000 bps, and 8000 / 28800 rounds to 28%. At 0.8 bytes per ms
        // the whole part is 0, so no time left or average is shown.
        QTest::newRow("800 bytes a second: no time left")
            << qint64(28800) << qint64(100000) << qint64(0) << qint64(4000) << qint64(5000)
            << "8000 bps"
            << "28% of Potential Speed"
            << "?"
            << "?" << qint64(8000);
        // Bytes on disk from an earlier run count in neither the speed nor the average.
        QTest::newRow("resumed bytes left out")
            << qint64(28800) << qint64(200000000) << qint64(100000000) << qint64(100005000)
            << qint64(5000) << "10000 bps"
            << "35% of Potential Speed"
            << "1 day 03:46:35"
            << "10000 bps" << qint64(10000);
        // Resumed or not, 5000 new bytes in 5000 ms is 10000 bps, 35% of 28800. The 99995000 bytes
        // left, at 1 per ms, take 99995 s, which is 27 h 46 min 35 s, shown as "1 day 03:46:35".
        QTest::newRow("more than a day shows days")
            << qint64(28800) << qint64(100000000) << qint64(0) << qint64(5000) << qint64(5000)
            << "10000 bps"
            << "35% of Potential Speed"
            << "1 day 03:46:35"
            << "10000 bps" << qint64(10000);
        // Sizes and rates beyond 32 bits: 10 GiB, of which 4 GiB + 1 were on disk.
        QTest::newRow("beyond 4 GiB") << qint64(28800) << qint64(10737418240) << qint64(4294967297)
                                      << qint64(4299967297) << qint64(5000) << "10000000 bps"
                                      << "34722% of Potential Speed"
                                      << "01:47:17"
                                      << "10000000 bps" << qint64(10000000);
    }
    void statisticsLabels() {
        QFETCH(qint64, speed);
        QFETCH(qint64, maximum);
        QFETCH(qint64, resumed);
        QFETCH(qint64, bytes);
        QFETCH(qint64, elapsed);
        dlmain::setSpeed(speed);
        TfrmAsker* a = open(payload("http://h/a.zip"));
        std::int64_t now = 1000;
        // The tick source is replaced by a local counter starting at 1000, so the timer slot sees
        // exactly the elapsed milliseconds.
        a->setTickSource([&now] { return now; });
        a->TransferStart(TransferProtocol::Http, folderDir_ + "a.zip");
        // The first DocBegin shows its size argument as the file size. The second sets the full
        // size and the resumed part that the figures use.
        a->DocBegin(maximum - resumed, resumed);
        QCOMPARE(text(a, "lblFileSize"), QStringLiteral("%1 bytes").arg(maximum - resumed));
        a->DocBegin(maximum, resumed);
        // DocData sets the running byte count and the last packet size, here 1460.
        a->DocData(bytes, 1460);
        QCOMPARE(text(a, "lbldlbytes"), QString::number(bytes));
        QCOMPARE(text(a, "lblPacketSize"), QStringLiteral("1460"));
        now += elapsed;
        // The speed timer's slot is called directly instead of waiting for the timer.
        a->tmrDLSpeedTimer();
        QTEST(text(a, "lblSpeed"), "lblSpeed");
        QTEST(text(a, "lblPercent"), "lblPercent");
        QTEST(text(a, "lblETA"), "lblETA");
        QTEST(text(a, "lblAverage"), "lblAverage");
        QTEST(qint64(child<SpeedGauge>(a, "gSpeed")->value()), "needle");
        // The gauge's scale is the configured potential speed.
        QCOMPARE(child<SpeedGauge>(a, "gSpeed")->maximum(), speed);
        // The source captures the local now by reference, so it is detached before the test
        // returns.
        a->setTickSource(nullptr);
        delete a;
    }

    // Requests arrive over a local socket in the profile, and each one opens its own dialog.
    void interceptRequestsOverTheChannel() {
        TrayChannelServer channel;
        const std::string socket = profile_->dir() + "tray";
        QCOMPARE(channel.listen(socket), TrayChannelServer::ListenResult::Listening);
        intake_->listen(channel);
        // Two requests in quick succession: two dialogs side by side.
        for (const char* url : {"http://h/one.zip", "ftp://h/pub/two.zip"}) {
            std::string body = std::string("IE\r") + url + "\rdesc";
            // The body ends with a NUL byte.
            body.push_back('\0');
            // The client blocks until the dialog is shown; the dialog needs this
            // thread's loop, so the client runs beside it.
            auto reply = std::async(std::launch::async, [socket, body] {
                TrayChannelClient client;
                client.connect(socket);
                return client.request(TrayMessage::InterceptRequest, body,
                                      std::chrono::seconds(20));
            });
            QTRY_VERIFY_WITH_TIMEOUT(
                reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 20000);
            // An empty reply comes back for each request.
            QVERIFY(reply.get().empty());
        }
        std::vector<TfrmAsker*> askers;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<TfrmAsker*>(w); a && a->isVisible())
                askers.push_back(a);
        QCOMPARE(askers.size(), std::size_t(2));
        QStringList names;
        for (auto* a : askers)
            names << child<QLineEdit>(a, "edtName")->text();
        // Sorted so the check does not depend on the order in which topLevelWidgets lists the
        // dialogs.
        names.sort();
        QCOMPARE(names, (QStringList{"one.zip", "two.zip"}));
    }

    // One argument gives two messages: the argument, then an empty one.
    void commandLineShowsTwoMessages() {
        DoCommandLine(*prompter_, {"first"});
        QCOMPARE(prompter_->messages, (std::vector<std::string>{"first", ""}));
    }
};

}  // namespace
}  // namespace fm

// Creates the application and runs every test slot. The moc include follows because AskerTest
// declares Q_OBJECT inside this file.
QTEST_MAIN(fm::AskerTest)
#include "asker_window_test.moc"
