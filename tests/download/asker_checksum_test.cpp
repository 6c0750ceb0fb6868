// The download dialog's checksum: offered from the browser's hand-over, refused before anything
// starts when it cannot be checked, and what the file's record keeps once the dialog's download
// has been checked against it, whatever the dialog writes at its end.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/clock.h"
#include "core/shell.h"
#include "download/asker_intake.h"
#include "download/checksum.h"
#include "download/download_list.h"
#include "download/tfrm_asker.h"
#include "intercept/intake.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/short_date.h"
#include "open_dialogs.h"
#include "support/controls.h"
#include "support/http_test_server.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

using test::HttpExchange;
using test::HttpRequestSeen;
using test::HttpTestServer;
using test::patternBytes;

constexpr std::int64_t kSize = 200000;

class InertShell : public Shell {
  public:
    bool startProgram(const std::string&, const std::vector<std::string>&) override { return true; }
    bool openDocument(const std::string&) override { return true; }
    bool deletePath(const std::string&, bool) override { return true; }
    bool movePath(const std::string&, const std::string&) override { return true; }
};

class FixedClock : public Clock {
  public:
    std::time_t now() const override { return 1765620120; }
};

// The SHA-256 of the file the server sends, as a publisher would list it.
std::string servedSha256(const std::string& scratch) {
    std::ofstream(scratch, std::ios::binary) << patternBytes(0, kSize);
    const std::atomic<bool> running{false};
    return *fileDigestHex(scratch, ChecksumAlgorithm::Sha256, running);
}

// An intercept request as a browser's extension sends it, with the page's checksum.
std::string payloadWithChecksum(const std::string& url, const std::string& checksum) {
    BrowserContext context;
    context.checksum = checksum;
    return "http\r" + url + "\rA file" + std::string(1, '\0') + encodeBrowserContext(context);
}

}  // namespace

class AskerChecksumTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempProfile> profile_;
    std::unique_ptr<test::ScriptedPrompter> prompter_;
    InertShell shell_;
    FixedClock clock_;
    std::unique_ptr<DownloadList> downloads_;
    std::unique_ptr<AskerIntake> intake_;
    std::string folderDir_;

    std::string infoFile() { return profile_->path("Programs-Utilities.ini"); }
    QLineEdit* checksumEdit(TfrmAsker* a) { return test::control<QLineEdit>(a, "edtChecksum"); }
    TfrmAsker* open(const std::string& payload) {
        TfrmAsker* a = intake_->openIntercepted(payload);
        // Only the message boxes the test is about.
        test::control<QCheckBox>(a, "cbPromptDone")->setChecked(false);
        return a;
    }

  private slots:
    void init() {
        profile_ = std::make_unique<test::TempProfile>();
        prompter_ = std::make_unique<test::ScriptedPrompter>();
        Catalogue cat;
        const int n = cat.appendSection("Programs", profile_->dir() + "Library/Programs/");
        cat.appendFolder(n, "Programs", "Utilities", 1);
        folderDir_ = profile_->dir() + "Library/Programs/Utilities/";
        AskerHooks hooks;
        hooks.windowTitles = [] { return std::vector<std::string>{}; };
        TransferOptions options;
        options.retryWaits.clear();
        // The program's list, as the Downloads window shows it.
        downloads_ = std::make_unique<DownloadList>(
            profile_->path("downloads.ini"),
            [](std::function<void()> call) {
                QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
            },
            clock_, options);
        intake_ = std::make_unique<AskerIntake>(*prompter_, shell_, clock_, hooks, options);
        intake_->setDownloadList(*downloads_);
    }
    void cleanup() {
        test::deleteOpenDownloadDialogs();
        intake_.reset();
        downloads_.reset();
        prompter_.reset();
        profile_.reset();
    }

    // What the browser found beside the link is offered in its stored form; what is no
    // checksum, and every sender that sends none, leaves the field empty.
    void theBrowsersChecksumIsOffered_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("offered");
        const QString hex =
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("named") << "SHA-256 " + hex.toUpper() << "sha256:" + hex;
        QTest::newRow("digits alone") << hex << "sha256:" + hex;
        QTest::newRow("md5") << "md5=900150983cd24fb0d6963f7d28e17f72"
                             << "md5:900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("no checksum") << "sha256:" + hex.left(10) << QString();
        QTest::newRow("none sent") << QString() << QString();
    }
    void theBrowsersChecksumIsOffered() {
        QFETCH(QString, sent);
        QFETCH(QString, offered);
        TfrmAsker* a = open(payloadWithChecksum("http://h/pub/tool.zip", sent.toStdString()));
        QCOMPARE(checksumEdit(a)->text(), offered);
        // An old sender's request: the text alone.
        TfrmAsker* old = open("http\rhttp://h/pub/tool.zip\rA file");
        QCOMPARE(checksumEdit(old)->text(), QString());
        QCOMPARE(test::control<QLineEdit>(old, "edtName")->text(), QStringLiteral("tool.zip"));
    }

    // A checksum that cannot be checked is refused before anything is written or fetched.
    void aChecksumThatCannotBeCheckedIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("too short") << QStringLiteral("sha256:ba7816bf");
        QTest::newRow("name and length differ")
            << QStringLiteral("md5:a9993e364706816aba3e25717850c26c9cd0d89d");
        QTest::newRow("unknown kind") << QStringLiteral("crc32:cbf43926");
        QTest::newRow("not hexadecimal")
            << QStringLiteral("zz7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
    void aChecksumThatCannotBeCheckedIsRefused() {
        QFETCH(QString, typed);
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, kSize);
        });
        TfrmAsker* a = open(payloadWithChecksum(server.url("/pub/tool.zip"), ""));
        checksumEdit(a)->setText(typed);
        test::control<QPushButton>(a, "cmdOK")->click();
        QCOMPARE(prompter_->messages.size(), std::size_t(1));
        QVERIFY2(prompter_->messages[0].starts_with("\"" + typed.toStdString() +
                                                    "\" is not a checksum Fetchmoor can check."),
                 prompter_->messages[0].c_str());
        QCOMPARE(test::control<QPushButton>(a, "cmdOK")->text(), QStringLiteral("&Download"));
        QVERIFY(checksumEdit(a)->isEnabled());
        // The field is shown, for the user to mend.
        QCOMPARE(test::control<QTabWidget>(a, "PageControl1")->currentWidget(),
                 checksumEdit(a)->parentWidget());
        QVERIFY(!a->transferBusy());
        QTest::qWait(50);
        QVERIFY(server.requests().empty());
        QVERIFY(!std::filesystem::exists(infoFile()));
        QVERIFY(!std::filesystem::exists(folderDir_ + "tool.zip"));
    }

    // The dialog's download is checked against the field's checksum. The record keeps it and,
    // when it matched, when; a file that differs is reported in the engine's words and stays
    // marked incomplete. Closing the dialog, which writes the record once more, keeps that.
    void theRecordKeepsTheDialogsCheck_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("matches") << true;
        QTest::newRow("differs") << false;
    }
    void theRecordKeepsTheDialogsCheck() {
        QFETCH(bool, right);
        HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
            HttpTestServer::serveFile(q, x, kSize);
        });
        const std::string sha256 = servedSha256(profile_->path("reference.bin"));
        const std::string given = right ? sha256 : "sha1:a9993e364706816aba3e25717850c26c9cd0d89d";
        const std::string stored = right ? "sha256:" + sha256 : given;
        TfrmAsker* a = open(payloadWithChecksum(server.url("/pub/tool.zip"), ""));
        QPointer<TfrmAsker> guard(a);
        checksumEdit(a)->setText(QString::fromStdString(given));
        test::control<QPushButton>(a, "cmdOK")->click();
        QVERIFY(!checksumEdit(a)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!a->transferBusy(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(test::control<QPushButton>(a, "cmdOK")->text(),
                                  QStringLiteral("&Download"), 30000);
        if (right) {
            QVERIFY(prompter_->messages.empty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(prompter_->messages.size(), std::size_t(1), 30000);
            const std::string& said = prompter_->messages[0];
            QVERIFY2(said.find("its SHA-1 checksum differs") != std::string::npos, said.c_str());
            QVERIFY2(said.find("a9993e364706816aba3e25717850c26c9cd0d89d") != std::string::npos,
                     said.c_str());
        }
        const auto check = [&] {
            const std::string info = infoFile();
            QCOMPARE(readRecordKey(info, "tool.zip", rec::kChecksum, ""), stored);
            QCOMPARE(readRecordKey(info, "tool.zip", rec::kVerified, ""),
                     right ? formatShortDateTime(clock_.now()) : std::string());
            QCOMPARE(hasRecordKey(info, "tool.zip", rec::kIncomplete), !right);
            QCOMPARE(readRecordKey(info, "tool.zip", rec::kDesc, ""), std::string("A file"));
        };
        downloads_->waitForWrites();
        check();
        // The downloads list tells the same end, in the engine's words.
        const std::optional<DownloadItem> item = downloads_->item(a->downloadId());
        QVERIFY(item.has_value());
        QCOMPARE(int(item->state), int(right ? DownloadState::Completed : DownloadState::Failed));
        QCOMPARE(item->message, right ? std::string() : prompter_->messages[0]);
        std::ifstream in(folderDir_ + "tool.zip", std::ios::binary);
        std::stringstream got;
        got << in.rdbuf();
        QVERIFY2(got.str() == patternBytes(0, kSize), "the file is kept whole either way");
        a->close();
        QTRY_VERIFY(guard.isNull());
        check();
    }
};

}  // namespace fm

QTEST_MAIN(fm::AskerChecksumTest)
#include "asker_checksum_test.moc"
