// The Downloads window driven by objectName against a loopback server: pause
// and resume to the server's bytes, cancel with and without the part, the
// queue, Start Now; New Download from the clipboard and a dropped link; and a
// download dialog closed mid-way whose transfer goes on in the list.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/downloads_hub.h"
#include "app/downloads_model.h"
#include "app/tfrm_downloads.h"
#include "app/tfrm_new_download.h"
#include "app/tfrm_tray.h"
#include "core/clock.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "core/notifier.h"
#include "download/asker_intake.h"
#include "download/download_list.h"
#include "download/open_dialogs.h"
#include "download/tfrm_asker.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "support/fake_shell.h"
#include "support/http_test_server.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm {

using test::HttpExchange;
using test::HttpRequestSeen;
using test::HttpTestServer;
using test::patternBytes;

namespace {

// Notifications as the desktop would take them; the test plays the user.
class FakeNotifier : public Notifier {
  public:
    // Keeps each notification and its action callback at the same index, so calling actions[i]
    // plays the user pressing a button on shown[i]. The return value tells the caller whether a
    // notification service took it.
    bool notify(const Notification& n, std::function<void(const std::string&)> onAction) override {
        shown.push_back(n);
        actions.push_back(std::move(onAction));
        return available;
    }
    bool available = true;
    std::vector<Notification> shown;
    std::vector<std::function<void(const std::string&)>> actions;
};

// The real wall clock, so the times the list and records store are current.
class NowClock : public Clock {
  public:
    std::time_t now() const override { return std::time(nullptr); }
};

// The body the stalling server announces, and how much of it it sends before it stops.
constexpr std::int64_t kSize = 400000;
constexpr std::int64_t kFirstPart = 150000;

// Fixes the sizes above, so the server's helper can be passed as a plain handler.
void serveFirstPartThenStall(const HttpRequestSeen& q, HttpExchange& x) {
    HttpTestServer::serveFirstPartThenStall(q, x, kSize, kFirstPart);
}

// Reads a whole file as bytes. A missing file gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Each private slot is one test. Qt Test runs init() before it and cleanup() after it, so every
// test starts from an empty profile, list and window.
class DownloadsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempProfile> profile_;
    std::unique_ptr<test::ScriptedPrompter> prompter_;
    std::unique_ptr<test::FakeShell> shell_;
    NowClock clock_;
    std::unique_ptr<DownloadList> list_;
    std::unique_ptr<TfrmDownloads> window_;
    // The library folder that downloads go to. It ends in a slash, so file names are simply
    // appended.
    std::string folder_;

    // Finds the action by objectName and requires it to be enabled. A failing check returns from
    // this helper, so a disabled action is never triggered.
    void trigger(const char* action) {
        QAction* a = window_->findChild<QAction*>(QLatin1String(action));
        QVERIFY2(a, action);
        QVERIFY2(a->isEnabled(), action);
        a->trigger();
    }
    // Queues a download of /name from the test server into folder_, placed in Programs /
    // Utilities. The list's id is returned.
    std::uint64_t add(const HttpTestServer& server, const std::string& name) {
        DownloadOrder r;
        r.url = server.url("/" + name);
        r.protocolTag = "http";
        r.folderDirectory = folder_;
        r.fileName = name;
        return list_->add(r, "Programs", "Utilities");
    }
    // value() throws if the id is no longer listed, so this is used only for downloads still in
    // the list.
    DownloadState state(std::uint64_t id) { return list_->item(id).value().state; }
    // Is false for an id that is not listed. It is used inside QTRY loops that wait for the
    // transfer to reach a byte count.
    bool hasWritten(std::uint64_t id, std::int64_t bytes) {
        const auto item = list_->item(id);
        return item && item->written >= bytes;
    }
    // Refreshes first, so the model shows the list's current state and not what it held at the
    // last refresh.
    QString cell(std::uint64_t id, int column) {
        window_->refresh();
        const int row = window_->model().rowOf(id);
        return window_->model().index(row, column).data().toString();
    }

  private slots:
    // Registers the Programs section and its Utilities folder, so downloads have a place to show.
    // The poster queues the list's callbacks onto the event loop, so they run only while a test
    // spins events.
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        prompter_ = std::make_unique<test::ScriptedPrompter>();
        shell_ = std::make_unique<test::FakeShell>();
        Catalogue catalogue;
        const int n = catalogue.appendSection("Programs", profile_->dir() + "Library/Programs/");
        catalogue.appendFolder(n, "Programs", "Utilities", 1);
        folder_ = profile_->dir() + "Library/Programs/Utilities/";
        std::filesystem::create_directories(folder_);
        list_ = std::make_unique<DownloadList>(
            profile_->dir() + "downloads.ini",
            [](std::function<void()> call) {
                QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
            },
            clock_);
        window_ = std::make_unique<TfrmDownloads>(*list_, *prompter_, *shell_);
        window_->show();
    }
    // Tears down in the reverse of init's order. Dialogs go first, then the window before the list
    // it was built on, and the profile last, after everything that writes into it.
    void cleanup() {
        test::deleteOpenDownloadDialogs();
        window_.reset();
        list_.reset();
        prompter_.reset();
        shell_.reset();
        profile_.reset();
    }

    void pauseAndResumeGiveTheServersBytes() {
        HttpTestServer server(serveFirstPartThenStall);
        const std::uint64_t id = add(server, "p.bin");
        // Waits until the stalled server has delivered its first part.
        QTRY_VERIFY_WITH_TIMEOUT(hasWritten(id, kFirstPart), 30000);
        QCOMPARE(cell(id, DownloadsModel::Status), QStringLiteral("Downloading"));
        QCOMPARE(cell(id, DownloadsModel::Place), QStringLiteral("Programs / Utilities"));
        // 150000 of 400000 bytes is 37.5%, shown as 37%.
        QCOMPARE(cell(id, DownloadsModel::Progress), QStringLiteral("37%"));
        // 150000 / 1024 = 146.5 is shown as 146 KB, and 400000 / 1024 = 390.6 as 391 KB.
        QCOMPARE(cell(id, DownloadsModel::Size), QStringLiteral("146 KB of 391 KB"));

        window_->select(id);
        // A running download can be paused but not resumed.
        QVERIFY(!window_->findChild<QAction*>("actResume")->isEnabled());
        trigger("actPause");
        QCOMPARE(state(id), DownloadState::Paused);
        QCOMPARE(cell(id, DownloadsModel::Status), QStringLiteral("Paused"));
        QVERIFY(!window_->findChild<QAction*>("actPause")->isEnabled());
        trigger("actResume");
        QTRY_COMPARE_WITH_TIMEOUT(state(id), DownloadState::Completed, 30000);
        // Compared byte for byte over the whole size: the resumed part must join onto the first
        // part exactly.
        QVERIFY(slurp(folder_ + "p.bin") == patternBytes(0, kSize));

        // Open runs the desktop's program for a completed download.
        window_->refresh();
        window_->select(id);
        trigger("actOpen");
        QCOMPARE(shell_->opened.size(), std::size_t(1));
        QCOMPARE(shell_->opened[0], folder_ + "p.bin");
    }

    // Cancel answered with Cancel leaves the download listed and running. Yes drops it from the
    // list but keeps the part. No drops it and deletes the file.
    void cancelAsksWhetherToKeepThePart() {
        HttpTestServer server(serveFirstPartThenStall);
        const struct {
            const char* name;
            PromptAnswer answer;
            bool listed, fileKept;
        } cases[] = {
            {"a.bin", PromptAnswer::Cancel, true, true},  // nothing happens
            {"b.bin", PromptAnswer::Yes, false, true},
            {"c.bin", PromptAnswer::No, false, false},
        };
        for (const auto& c : cases) {
            const std::uint64_t id = add(server, c.name);
            QTRY_VERIFY_WITH_TIMEOUT(hasWritten(id, kFirstPart), 30000);
            window_->refresh();
            window_->select(id);
            // The scripted prompter gives out its answers in order, so each answer is queued
            // before the question is asked.
            prompter_->answers.push_back(c.answer);
            trigger("actCancel");
            QCOMPARE(list_->item(id).has_value(), c.listed);
            QCOMPARE(std::filesystem::exists(folder_ + c.name), c.fileKept);
            if (c.listed)
                QCOMPARE(state(id), DownloadState::Running);
        }
        // One question per case. Index 1 is the question asked for b.bin.
        QCOMPARE(prompter_->questions.size(), std::size_t(3));
        QCOMPARE(prompter_->questions[1].title, std::string("Cancel Download"));
    }

    void queueOfTwoWithFiveDownloads() {
        HttpTestServer server(serveFirstPartThenStall);
        list_->setMaxRunning(2);
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < 5; ++i)
            ids.push_back(add(server, "q" + std::to_string(i) + ".bin"));
        window_->refresh();
        QCOMPARE(window_->model().rowCount(), 5);
        // With a limit of two, the first two run and the third waits.
        QCOMPARE(cell(ids[2], DownloadsModel::Status), QStringLiteral("Queued"));

        // The last one moves up twice from the window; Start Now runs it over the limit.
        window_->select(ids[4]);
        trigger("actMoveUp");
        trigger("actMoveUp");
        // Two moves up take the last row from index 4 to index 2, and the selection follows it.
        QCOMPARE(window_->model().rowOf(ids[4]), 2);
        QCOMPARE(window_->selectedIds(), std::vector<std::uint64_t>{ids[4]});
        trigger("actStartNow");
        QCOMPARE(state(ids[4]), DownloadState::Running);
        // Start Now runs past the limit: three downloads run while the limit is two.
        QCOMPARE(list_->runningCount(), 3);

        // Pausing two running ones lets exactly one queued in, the first in line.
        window_->select(ids[0]);
        trigger("actPause");
        window_->select(ids[4]);
        trigger("actPause");
        // Pausing ids[0] leaves ids[1] and ids[4] running, which is at the limit, so nothing
        // starts. Pausing ids[4] leaves one running. The next in line is ids[2], because the order
        // is now 0, 1, 4, 2, 3. ids[3] keeps waiting.
        QCOMPARE(state(ids[2]), DownloadState::Running);
        QCOMPARE(state(ids[3]), DownloadState::Queued);
        QCOMPARE(list_->runningCount(), 2);
    }

    void speedLimitActionSetsTheSelectedDownloadsLimits() {
        HttpTestServer server(serveFirstPartThenStall);
        list_->setMaxRunning(1);
        const std::uint64_t running = add(server, "r.bin");
        const std::uint64_t queued = add(server, "w.bin");
        QTRY_VERIFY_WITH_TIMEOUT(hasWritten(running, kFirstPart), 30000);
        QCOMPARE(state(queued), DownloadState::Queued);
        std::vector<int> shown;  // what the question showed each time
        std::optional<int> answer;
        // Stands in for the question box. It records the value offered, and an empty answer plays
        // a cancelled question.
        window_->setSpeedLimitAsker([&](int current) {
            shown.push_back(current);
            return answer;
        });
        auto* action = window_->findChild<QAction*>(QStringLiteral("actSpeedLimit"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Speed &Limit…"));
        QCOMPARE(
            window_->model().headerData(DownloadsModel::Limit, Qt::Horizontal, Qt::DisplayRole),
            QVariant(QStringLiteral("Limit")));
        window_->refresh();
        // With nothing selected the action is disabled, and an unlimited download shows an empty
        // Limit cell.
        QVERIFY(!action->isEnabled());  // nothing selected
        QCOMPARE(cell(running, DownloadsModel::Limit), QString());

        // Both selected: one answer for both, shown in the column and kept in the list.
        window_->findChild<QTreeView*>(QStringLiteral("lvDownloads"))->selectAll();
        // The answer is in KB/s and is stored in bytes per second: 300 becomes 307200.
        answer = 300;
        trigger("actSpeedLimit");
        for (std::uint64_t id : {running, queued}) {
            QCOMPARE(list_->item(id)->speedLimit, std::int64_t(300 * 1024));
            QCOMPARE(cell(id, DownloadsModel::Limit), QStringLiteral("300 KB/s"));
        }
        // Cancelled: nothing changes.
        answer.reset();
        trigger("actSpeedLimit");
        QCOMPARE(list_->item(queued)->speedLimit, std::int64_t(300 * 1024));

        // One alone back to none; the other keeps its limit, also in downloads.ini.
        window_->select(queued);
        answer = 0;
        trigger("actSpeedLimit");
        // First both unlimited downloads were selected, offering 0. Then both were at 300. Then
        // the queued one alone was still at 300.
        QCOMPARE(shown, (std::vector<int>{0, 300, 300}));
        QCOMPARE(list_->item(queued)->speedLimit, std::int64_t(0));
        QCOMPARE(cell(queued, DownloadsModel::Limit), QString());
        QCOMPARE(list_->item(running)->speedLimit, std::int64_t(300 * 1024));
        // The list writes asynchronously, so the test waits for the writes before reading
        // downloads.ini. 307200 is the running download's 300 KB/s.
        list_->save();
        list_->waitForWrites();
        const std::string stored = slurp(profile_->dir() + "downloads.ini");
        QVERIFY2(stored.find("SpeedLimit=307200") != std::string::npos, stored.c_str());
    }

    void newDownloadTakesTheClipboardAndDropsStartDownloads() {
        // A web address on the clipboard fills the address field of a new box.
        QApplication::clipboard()->setText(QStringLiteral("https://example.org/tool.tar.gz"));
        {
            TfrmNewDownload box(*prompter_);
            QCOMPARE(box.findChild<QLineEdit*>("edtAddress")->text(),
                     QStringLiteral("https://example.org/tool.tar.gz"));
        }
        // Text that is not an address is not taken.
        QApplication::clipboard()->setText(QStringLiteral("just some words"));
        {
            TfrmNewDownload box(*prompter_);
            auto* edit = box.findChild<QLineEdit*>("edtAddress");
            QVERIFY(edit->text().isEmpty());
            // A file address is refused: OK shows one message and does not accept the box.
            edit->setText(QStringLiteral("file:///etc/passwd"));
            box.findChild<QPushButton*>("cmdOK")->click();
            QCOMPARE(box.result(), int(QDialog::Rejected));  // still open
            QCOMPARE(prompter_->messages.size(), std::size_t(1));
        }

        // A link dragged from a browser onto the window.
        QSignalSpy dropped(window_.get(), &TfrmDownloads::addressDropped);
        QMimeData data;
        data.setUrls({QUrl(QStringLiteral("http://example.org/a.iso")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &drop);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped[0][0].toString(), QStringLiteral("http://example.org/a.iso"));
    }

    // The end of a download nobody watches is told by a notification whose
    // actions work, or by a message box when the user chose that.
    void notificationsTellTheEndAndTheirActionsWork() {
        // /gone.bin always fails with 404. Any other path gets a 5000-byte file.
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.target == "/gone.bin")
                x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
            else
                HttpTestServer::serveFile(q, x, 5000);
        });
        TfrmTray tray(*prompter_);
        AskerIntake intake(*prompter_, *shell_, clock_);
        FakeNotifier notifier;
        // Created with new and deleted at the end, while the tray, the intake and the notifier
        // whose addresses it holds are still alive.
        auto* hub = new DownloadsHub(tray, intake, *list_, *prompter_, *shell_, &notifier);
        DownloadNoticeChoice choice;
        choice.messageBoxOnCompletion = false;
        choice.notificationOnCompletion = true;
        // Read through a lambda each time, so the hub sees the choice as it is when a download
        // ends.
        hub->setNoticeChoice([&] { return choice; });

        const std::uint64_t done = add(server, "done.bin");
        QTRY_COMPARE_WITH_TIMEOUT(notifier.shown.size(), std::size_t(1), 30000);
        QCOMPARE(notifier.shown[0].summary, std::string("Download complete"));
        QCOMPARE(notifier.shown[0].body, std::string("done.bin\nin Programs / Utilities"));
        QCOMPARE(notifier.shown[0].actions.size(), std::size_t(2));
        QCOMPARE(notifier.shown[0].actions[0].key, std::string("open"));
        QVERIFY(prompter_->messages.empty());
        // Plays the user pressing the first action. Its key is "open", and the file goes to the
        // shell.
        notifier.actions[0]("open");
        QCOMPARE(shell_->opened, std::vector<std::string>{folder_ + "done.bin"});
        QCOMPARE(state(done), DownloadState::Completed);

        // A failure: its reason and Retry, which queues it again.
        const std::uint64_t gone = add(server, "gone.bin");
        QTRY_COMPARE_WITH_TIMEOUT(notifier.shown.size(), std::size_t(2), 30000);
        QVERIFY(notifier.shown[1].failure);
        QCOMPARE(notifier.shown[1].summary, std::string("Download failed"));
        QVERIFY(notifier.shown[1].body.find("404") != std::string::npos);
        // Retry queues it again. The server still answers 404, so a third notification follows.
        notifier.actions[1]("retry");
        QVERIFY(list_->item(gone)->state != DownloadState::Failed);
        QTRY_COMPARE_WITH_TIMEOUT(notifier.shown.size(), std::size_t(3), 30000);

        // No notification service: the message box says it instead.
        notifier.available = false;
        add(server, "boxed.bin");
        QTRY_COMPARE_WITH_TIMEOUT(prompter_->messages.size(), std::size_t(1), 30000);
        QVERIFY(prompter_->messages[0].find("boxed.bin") != std::string::npos);
        delete hub;
    }

    // The library's Resume on a partial file nobody lists any more: the
    // download goes on from the address its record keeps, from where it stopped.
    void libraryResumeCompletesAPartialFile() {
        HttpTestServer server(serveFirstPartThenStall);
        // Paused, then taken off the list: the file and its mark stay in the library.
        const std::uint64_t first = add(server, "left.bin");
        QTRY_VERIFY_WITH_TIMEOUT(hasWritten(first, kFirstPart), 30000);
        // Paused and then removed: the part stays on disk, and the folder's record keeps its
        // incomplete mark.
        list_->pause(first);
        list_->remove(first);
        QVERIFY(!list_->findByPath(folder_ + "left.bin"));
        list_->waitForWrites();
        const std::string infoFile = Catalogue().folderInfoFile("Programs", "Utilities");
        // Gives the record an address, which resuming needs.
        writeRecordKey(infoFile, "left.bin", rec::kSource, server.url("/left.bin"));
        // The mark reads "150000/400000": bytes present and full size.
        QCOMPARE(readRecordKey(infoFile, "left.bin", rec::kIncomplete, ""),
                 std::to_string(kFirstPart) + "/" + std::to_string(kSize));

        TfrmTray tray(*prompter_);
        AskerIntake intake(*prompter_, *shell_, clock_);
        DownloadsHub hub(tray, intake, *list_, *prompter_, *shell_, nullptr);
        // All completion notices are off, so no message box can reach the prompter.
        hub.setNoticeChoice([] { return DownloadNoticeChoice{false, false, false}; });
        hub.resumeIncomplete(QStringLiteral("Programs"), QStringLiteral("Utilities"),
                             QStringLiteral("left.bin"));
        const auto id = list_->findByPath(folder_ + "left.bin");
        QVERIFY(id.has_value());
        QTRY_COMPARE_WITH_TIMEOUT(state(*id), DownloadState::Completed, 30000);
        QVERIFY(slurp(folder_ + "left.bin") == patternBytes(0, kSize));
        list_->waitForWrites();
        QVERIFY(!hasRecordKey(infoFile, "left.bin", rec::kIncomplete));
        // The last request asked for bytes=150000- and not for the whole file.
        QCOMPARE(server.requests().back().header("Range"),
                 "bytes=" + std::to_string(kFirstPart) + "-");

        // A record that does not say where its file came from cannot be resumed.
        std::ofstream(folder_ + "orphan.bin") << "x";
        hub.resumeIncomplete(QStringLiteral("Programs"), QStringLiteral("Utilities"),
                             QStringLiteral("orphan.bin"));
        QCOMPARE(prompter_->messages.size(), std::size_t(1));
        QVERIFY(prompter_->messages[0].find("does not say where it came from") !=
                std::string::npos);
    }

    // What the file's record asks for at the end, the scan and the opening, runs once for
    // every download: one without a dialog as much as one its dialog watches.
    void theRecordsScanAndOpeningRunOnceForEveryDownload_data() {
        // The test runs twice: once with a dialog watching the download and once without one.
        QTest::addColumn<bool>("watched");
        QTest::newRow("no dialog") << false;
        QTest::newRow("its dialog watches it") << true;
    }
    void theRecordsScanAndOpeningRunOnceForEveryDownload() {
        QFETCH(bool, watched);
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, 5000);
        });
        // A scanner command is set, so a scan at the end starts this program through the shell.
        dlmain::file().writeString("VirusScanner", "CommandLine", "/opt/scanner/scan");
        TfrmTray tray(*prompter_);
        AskerIntake intake(*prompter_, *shell_, clock_);
        DownloadsHub hub(tray, intake, *list_, *prompter_, *shell_, nullptr);
        hub.setNoticeChoice([] { return DownloadNoticeChoice{false, false, false}; });
        const std::string path = folder_ + "scanned.bin";
        QPointer<TfrmAsker> dialog;
        std::uint64_t id = 0;
        if (watched) {
            // The dialog's options ask for a scan at the end and an opening, and no completion
            // prompt. OK then starts the download.
            dialog = intake.openAddress(server.url("/scanned.bin"));
            QVERIFY(dialog);
            dialog->findChild<QCheckBox*>("cbAutoScan")->setChecked(true);
            dialog->findChild<QComboBox*>("cbOpenWhen")->setCurrentIndex(1);
            dialog->findChild<QCheckBox*>("cbPromptDone")->setChecked(false);
            dialog->findChild<QPushButton*>("cmdOK")->click();
            id = dialog->downloadId();
        } else {
            // The library's Resume of a file whose record asks for both.
            DownloadRecord record;
            record.source = server.url("/scanned.bin");
            record.openWhen = 1;
            record.scanWhenDone = true;
            saveDownloadRecord(Catalogue().folderInfoFile("Programs", "Utilities"), "scanned.bin",
                               record, clock_);
            hub.resumeIncomplete(QStringLiteral("Programs"), QStringLiteral("Utilities"),
                                 QStringLiteral("scanned.bin"));
            // A missing id becomes 0, which fails the check below instead of throwing.
            id = list_->findByPath(path).value_or(0);
        }
        QVERIFY(id != 0);
        QTRY_COMPARE_WITH_TIMEOUT(state(id), DownloadState::Completed, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shell_->opened.size(), std::size_t(1), 30000);
        // Waits until the dialog has finished its own handling. A second scan or opening by the
        // dialog would then already be counted.
        if (dialog)
            QTRY_VERIFY_WITH_TIMEOUT(
                !dialog->transferBusy() &&
                    dialog->findChild<QPushButton*>("cmdOK")->text() == QStringLiteral("&Download"),
                30000);
        // Runs calls still queued, so the counts below include anything late.
        QCoreApplication::processEvents();
        QCOMPARE(shell_->started.size(), std::size_t(1));
        QCOMPARE(shell_->started[0].program, std::string("/opt/scanner/scan"));
        QCOMPARE(shell_->started[0].args, std::vector<std::string>{path});
        QCOMPARE(shell_->opened, std::vector<std::string>{path});
        const std::string info = Catalogue().folderInfoFile("Programs", "Utilities");
        QVERIFY(!readRecordKey(info, "scanned.bin", rec::kLastScanned, "").empty());
        QVERIFY(!readRecordKey(info, "scanned.bin", rec::kLastOpened, "").empty());
        QVERIFY(prompter_->messages.empty());
    }

    // A server's words in a tool tip are shown as the text they are, never as markup.
    void toolTipsShowOutsideTextAsPlainText() {
        // The reason phrase holds markup, and it reaches the status tool tip.
        HttpTestServer server([](const HttpRequestSeen&, HttpExchange& x) {
            x.send(HttpTestServer::reply(404, "<b>x</b>", {"Content-Length: 0"}));
        });
        const std::uint64_t id = add(server, "gone.bin");
        QTRY_COMPARE_WITH_TIMEOUT(state(id), DownloadState::Failed, 30000);
        window_->refresh();
        const int row = window_->model().rowOf(id);
        const QString tip =
            window_->model().index(row, DownloadsModel::Status).data(Qt::ToolTipRole).toString();
        // The tags appear escaped, so the tip shows them as text.
        QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")), qPrintable(tip));
    }

    // A dialog closed mid-way leaves its download running in the list, and the
    // list's Show Dialog brings up a dialog that follows it.
    void closingTheDialogLeavesTheDownloadRunning() {
        // Shared between the test and the server's handler. The handler keeps the response open
        // until the test sets it.
        std::atomic<bool> release{false};
        HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
            if (q.method == "GET" && !q.hasHeader("Range")) {
                x.send(HttpTestServer::reply(200, "OK",
                                             {"Content-Length: " + std::to_string(kSize)},
                                             patternBytes(0, kFirstPart)));
                // Sends empty writes while it waits. The loop ends on release or when a write
                // fails because the client went away.
                while (!release && x.send(std::string()))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                x.send(patternBytes(kFirstPart, kSize - kFirstPart));
                return;
            }
            // Requests with a Range header, and those that are not GET, get the whole file served
            // normally.
            HttpTestServer::serveFile(q, x, kSize);
        });
        AskerIntake intake(*prompter_, *shell_, clock_);
        intake.setDownloadList(*list_);
        TfrmAsker* dialog = intake.openAddress(server.url("/kept.bin"));
        QVERIFY(dialog);
        QPointer<TfrmAsker> guard(dialog);
        dialog->findChild<QPushButton*>("cmdOK")->click();
        const std::uint64_t id = dialog->downloadId();
        QTRY_VERIFY_WITH_TIMEOUT(hasWritten(id, kFirstPart), 30000);
        QVERIFY(dialog->close());
        // Closing deletes the dialog, which the QPointer shows by becoming null.
        QTRY_VERIFY(guard.isNull());
        // The list keeps running the transfer without its dialog.
        QCOMPARE(state(id), DownloadState::Running);

        TfrmAsker* shown = intake.showDownload(id);
        QVERIFY(shown);
        // The new dialog follows the running transfer, so its button offers Abort.
        QCOMPARE(shown->findChild<QPushButton*>("cmdOK")->text(), QStringLiteral("&Abort"));
        release = true;
        QTRY_COMPARE_WITH_TIMEOUT(state(id), DownloadState::Completed, 30000);
        QVERIFY(slurp(folder_ + "kept.bin") == patternBytes(0, kSize));
        QTRY_COMPARE_WITH_TIMEOUT(shown->findChild<QPushButton*>("cmdOK")->text(),
                                  QStringLiteral("&Download"), 30000);
    }
};

}  // namespace fm

// Creates the application and runs every private slot as a test.
QTEST_MAIN(fm::DownloadsWindowTest)
#include "downloads_window_test.moc"
