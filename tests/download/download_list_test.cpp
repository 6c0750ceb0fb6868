// The downloads list against a loopback server: the queue, pause and resume,
// cancel, the stored list after a restart, the record's Incomplete mark and
// what the record keeps of a checksum check.
#include "download/download_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/clock.h"
#include "core/ini_file.h"
#include "download/checksum.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/short_date.h"
#include "support/http_test_server.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

using test::HttpExchange;
using test::HttpRequestSeen;
using test::HttpTestServer;
using test::patternBytes;

class FixedClock : public Clock {
  public:
    std::time_t now() const override { return now_; }
    std::time_t now_ = std::time(nullptr);
};

// The list's thread: what the workers post runs when the test waits.
class PostedCalls {
  public:
    DownloadList::Post post() {
        return [this](std::function<void()> call) {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
            ready_.notify_all();
        };
    }
    // Runs posted calls until `done` holds; false after 30 s without it. The
    // figures of a running transfer change without a call, so `done` is also
    // looked at every few milliseconds.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::unique_lock lock(mutex_);
            if (!ready_.wait_for(lock, std::chrono::milliseconds(5),
                                 [this] { return !calls_.empty(); }))
                continue;
            auto call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            call();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> calls_;
};

constexpr std::int64_t kSize = 300000;
constexpr std::int64_t kFirstPart = 100000;

void serveFirstPartThenStall(const HttpRequestSeen& q, HttpExchange& x) {
    HttpTestServer::serveFirstPartThenStall(q, x, kSize, kFirstPart);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DownloadListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Catalogue catalogue;
        const int n = catalogue.appendSection("Programs", profile_.dir() + "Library/Programs/");
        catalogue.appendFolder(n, "Programs", "Utilities", 1);
        folder_ = profile_.dir() + "Library/Programs/Utilities/";
        std::filesystem::create_directories(folder_);
        infoFile_ = catalogue.folderInfoFile("Programs", "Utilities");
    }

    std::unique_ptr<DownloadList> makeList() {
        auto list = std::make_unique<DownloadList>(store(), calls_.post(), clock_);
        DownloadList::Events events;
        events.finished = [this](const DownloadItem& item, bool) { finished_.push_back(item); };
        list->setEvents(events);
        return list;
    }
    std::string store() const { return profile_.dir() + "downloads.ini"; }

    TransferRequest request(const HttpTestServer& server, const std::string& name,
                            const std::string& cookie = {}) const {
        TransferRequest r;
        r.url = server.url("/" + name);
        r.protocolTag = "http";
        r.folderDirectory = folder_;
        r.fileName = name;
        r.nameChosen = true;
        r.cookie = cookie;
        return r;
    }
    DownloadState state(const DownloadList& list, std::uint64_t id) {
        return list.item(id).value().state;
    }
    bool written(const DownloadList& list, std::uint64_t id, std::int64_t atLeast) {
        const auto item = list.item(id);
        return item && item->written >= atLeast;
    }

    test::TempProfile profile_;
    std::string folder_;
    std::string infoFile_;
    FixedClock clock_;
    PostedCalls calls_;
    std::vector<DownloadItem> finished_;
};

TEST_F(DownloadListTest, QueueRunsAtMostTheLimitInArrivalOrder) {
    HttpTestServer server(serveFirstPartThenStall);
    auto list = makeList();
    list->setMaxRunning(2);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(
            list->add(request(server, "f" + std::to_string(i) + ".bin"), "Programs", "Utilities"));
    const auto states = [&] {
        std::string s;
        for (std::uint64_t id : ids)
            s += downloadStateWords(state(*list, id))[0];
        return s;
    };
    EXPECT_EQ(states(), "DDQQQ");
    ASSERT_TRUE(calls_.runUntil([&] { return written(*list, ids[1], kFirstPart); }));

    // A slot that frees up goes to the first in line; the last one moved up goes before it.
    list->moveUp(ids[4]);
    list->moveUp(ids[4]);
    list->pause(ids[0]);
    EXPECT_EQ(states(), "PDQQD");
    // Start now runs a queued one at once, over the limit.
    list->startNow(ids[3]);
    EXPECT_EQ(states(), "PDQDD");
    EXPECT_EQ(list->runningCount(), 3);
    // A running one that ends lets nobody in while three run over a limit of two.
    list->pause(ids[1]);
    EXPECT_EQ(states(), "PPQDD");
    list->pause(ids[3]);
    EXPECT_EQ(states(), "PPDPD");

    // One file, one transfer: a second download into a listed running file is refused.
    EXPECT_EQ(list->add(request(server, "f2.bin"), "Programs", "Utilities"), 0u);
    const auto items = list->items();
    EXPECT_EQ(items.size(), 5u);
}

TEST_F(DownloadListTest, PauseAndResumeGiveTheServersBytesAndClearTheMark) {
    HttpTestServer server(serveFirstPartThenStall);
    auto list = makeList();
    const std::uint64_t id = list->add(request(server, "p.bin"), "Programs", "Utilities");
    ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
    list->pause(id);
    EXPECT_EQ(state(*list, id), DownloadState::Paused);
    EXPECT_EQ(readRecordKey(infoFile_, "p.bin", "Incomplete", ""), "100000/300000");
    EXPECT_EQ(std::filesystem::file_size(folder_ + "p.bin"), std::uintmax_t(kFirstPart));

    list->resume(id);
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, id) == DownloadState::Completed; }));
    EXPECT_TRUE(slurp(folder_ + "p.bin") == patternBytes(0, kSize));
    EXPECT_FALSE(hasRecordKey(infoFile_, "p.bin", "Incomplete"));
    ASSERT_EQ(finished_.size(), 1u);
    EXPECT_EQ(finished_[0].state, DownloadState::Completed);
    // The resume asked for the rest only.
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().header("Range"), "bytes=100000-");
}

TEST_F(DownloadListTest, CancelKeepsThePartOnlyWhenAsked) {
    HttpTestServer server(serveFirstPartThenStall);
    for (const bool keep : {true, false}) {
        auto list = makeList();
        const std::string name = keep ? "kept.bin" : "dropped.bin";
        const std::uint64_t id = list->add(request(server, name), "Programs", "Utilities");
        ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
        list->cancel(id, keep);
        EXPECT_FALSE(list->item(id).has_value());
        EXPECT_EQ(std::filesystem::exists(folder_ + name), keep) << name;
        EXPECT_EQ(hasRecordKey(infoFile_, name, "Incomplete"), keep) << name;
    }
    EXPECT_TRUE(finished_.empty());
}

TEST_F(DownloadListTest, TheStoredListComesBackAfterACrash) {
    HttpTestServer server(serveFirstPartThenStall);
    const std::string snapshot = profile_.dir() + "downloads-at-crash.ini";
    {
        auto list = makeList();
        const std::uint64_t id =
            list->add(request(server, "r.bin", "session=1"), "Programs", "Utilities");
        const std::uint64_t paused = list->add(request(server, "q.bin"), "Programs", "Utilities");
        ASSERT_TRUE(calls_.runUntil(
            [&] { return written(*list, id, kFirstPart) && written(*list, paused, kFirstPart); }));
        list->pause(paused);
        list->saveIfDue(std::chrono::milliseconds(0));
        // What a kill leaves on disk: the list as last written, mid-download.
        std::filesystem::copy_file(store(), snapshot);
    }
    EXPECT_EQ(slurp(snapshot).find("session=1"), std::string::npos) << "cookies are never stored";

    for (const bool resume : {false, true}) {
        std::filesystem::copy_file(snapshot, store(),
                                   std::filesystem::copy_options::overwrite_existing);
        IniFile::clearCache();
        auto list = makeList();
        list->load(resume);
        const auto items = list->items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].fileName, "r.bin");
        EXPECT_EQ(items[0].written, kFirstPart) << "the file says how far it got";
        EXPECT_TRUE(items[0].cookiesLost);
        EXPECT_EQ(items[1].state, DownloadState::Paused);
        if (!resume) {
            EXPECT_EQ(items[0].state, DownloadState::Incomplete);
            continue;
        }
        ASSERT_TRUE(
            calls_.runUntil([&] { return state(*list, items[0].id) == DownloadState::Completed; }));
        EXPECT_TRUE(slurp(folder_ + "r.bin") == patternBytes(0, kSize));
        EXPECT_EQ(state(*list, items[1].id), DownloadState::Paused);
    }
}

TEST_F(DownloadListTest, LostCookiesAndOldCompletedDownloads) {
    HttpTestServer server([](const HttpRequestSeen&, HttpExchange& x) {
        x.send(HttpTestServer::reply(403, "Forbidden", {"Content-Length: 0"}));
    });
    IniFile(store()).update([&](IniDocument& doc) {
        doc.set("Download7", "Url", server.url("/private.bin"));
        doc.set("Download7", "Protocol", "http");
        doc.set("Download7", "Directory", folder_);
        doc.set("Download7", "FileName", "private.bin");
        doc.set("Download7", "State", "Running");
        doc.set("Download7", "HadCookies", "1");
        doc.set("Download8", "Url", server.url("/old.bin"));
        doc.set("Download8", "Directory", folder_);
        doc.set("Download8", "FileName", "old.bin");
        doc.set("Download8", "State", "Completed");
        doc.set("Download8", "Finished", std::to_string(clock_.now_ - 3 * 86400));
    });
    auto list = makeList();
    list->load(true);
    ASSERT_EQ(list->items().size(), 1u) << "completed on an earlier day: dropped";
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, 7) == DownloadState::Failed; }));
    EXPECT_NE(list->item(7)->message.find("Start it again from the browser"), std::string::npos);
    // A new download never takes a stored one's number.
    EXPECT_GT(list->add(request(server, "n.bin"), "", ""), 7u);
}

// The file's record says what the file was checked against and when it matched; a file that
// differs stays marked incomplete with the engine's words in the list; the other keys of the
// record stay as they were.
TEST_F(DownloadListTest, TheRecordKeepsTheChecksumCheck) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); });
    const std::string reference = profile_.path("reference.bin");
    std::ofstream(reference, std::ios::binary) << patternBytes(0, kSize);
    const std::atomic<bool> running{false};
    const std::string sha256 = *fileDigestHex(reference, ChecksumAlgorithm::Sha256, running);
    const std::string md5 = *fileDigestHex(reference, ChecksumAlgorithm::Md5, running);
    const std::string otherMd5 = "0123456789abcdef0123456789abcdef";
    clock_.now_ = 1765620120;
    const std::string now = formatShortDateTime(clock_.now_);

    struct Case {
        std::string name;
        std::string checksum;  // as the user gave it
        DownloadState state;
        std::string storedChecksum;  // "" : no key
        bool verified;
        bool incomplete;
    };
    const Case cases[] = {
        {"right.bin", "SHA-256 " + sha256, DownloadState::Completed, "sha256:" + sha256, true,
         false},
        {"right-md5.bin", md5, DownloadState::Completed, "md5:" + md5, true, false},
        {"wrong.bin", "md5:" + otherMd5, DownloadState::Failed, "md5:" + otherMd5, false, true},
        // No check this time: the earlier verification no longer speaks for the file.
        {"unchecked.bin", "", DownloadState::Completed, "sha1:" + std::string(40, 'a'), false,
         false},
    };
    auto list = makeList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record the dialog wrote, from an earlier download that was verified.
        IniFile(infoFile_).update([&](IniDocument& doc) {
            doc.set(c.name, rec::kDesc, "Tool");
            doc.set(c.name, rec::kChecksum, "sha1:" + std::string(40, 'a'));
            doc.set(c.name, rec::kVerified, "earlier");
        });
        TransferRequest r = request(server, c.name);
        r.checksum = c.checksum;
        const std::uint64_t id = list->add(r, "Programs", "Utilities");
        ASSERT_TRUE(calls_.runUntil([&] {
            const DownloadState s = state(*list, id);
            return s != DownloadState::Running && s != DownloadState::Queued;
        }));
        const DownloadItem item = *list->item(id);
        EXPECT_EQ(item.state, c.state) << item.message;
        EXPECT_EQ(readRecordKey(infoFile_, c.name, rec::kChecksum, ""), c.storedChecksum);
        EXPECT_EQ(readRecordKey(infoFile_, c.name, rec::kVerified, ""), c.verified ? now : "");
        EXPECT_EQ(hasRecordKey(infoFile_, c.name, rec::kVerified), c.verified);
        EXPECT_EQ(readRecordKey(infoFile_, c.name, rec::kIncomplete, ""),
                  c.incomplete ? "300000/300000" : "");
        EXPECT_EQ(readRecordKey(infoFile_, c.name, rec::kDesc, ""), "Tool");
        // The file is kept either way, whole.
        EXPECT_TRUE(slurp(folder_ + c.name) == patternBytes(0, kSize));
        if (c.state == DownloadState::Failed) {
            EXPECT_NE(item.message.find("not the one expected"), std::string::npos) << item.message;
            EXPECT_NE(item.message.find(otherMd5), std::string::npos) << item.message;
        }
    }
    // The list keeps the checksum for a later run of the download.
    list->saveIfDue(std::chrono::milliseconds(0));
    EXPECT_NE(slurp(store()).find("Checksum=md5:" + otherMd5), std::string::npos);
}

// The record a download carries is written when the download starts writing its file: not when
// it is added or queued (a queued one keeps it in the stored list across a restart), and never
// for a download that fails before its first byte.
TEST_F(DownloadListTest, TheRecordIsWrittenWhenTheFileIsAndNotBefore) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target == "/gone.bin")
            x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
        else
            serveFirstPartThenStall(q, x);
    });
    const auto recordFor = [&](const std::string& name) {
        DownloadRecord r;
        r.desc = "About " + name;
        r.source = server.url("/" + name);
        r.openWhen = 1;
        r.prompt = true;
        r.promptDays = "10";
        r.deleteDays = "30";
        r.scanWhenDone = true;
        return r;
    };
    const auto expectRecordOf = [&](const std::string& name) {
        EXPECT_EQ(readRecordKey(infoFile_, name, rec::kDesc, ""), "About " + name);
        EXPECT_EQ(readRecordKey(infoFile_, name, rec::kSource, ""), server.url("/" + name));
        EXPECT_EQ(readRecordKey(infoFile_, name, rec::kOpenWhen, ""), "1");
        EXPECT_EQ(readRecordKey(infoFile_, name, rec::kScanWhenDone, ""), "1");
        EXPECT_FALSE(readRecordKey(infoFile_, name, rec::kDateDownloaded, "").empty());
    };
    {
        auto list = makeList();
        list->setMaxRunning(1);
        const std::uint64_t first = list->add(request(server, "first.bin"), "Programs", "Utilities",
                                              nullptr, recordFor("first.bin"));
        list->add(request(server, "queued.bin"), "Programs", "Utilities", nullptr,
                  recordFor("queued.bin"));
        EXPECT_TRUE(recordNames(infoFile_).empty()) << "nothing is written before the file";

        // The figures run ahead of the list's thread; the mark follows the record.
        ASSERT_TRUE(calls_.runUntil([&] {
            return written(*list, first, kFirstPart) &&
                   hasRecordKey(infoFile_, "first.bin", rec::kIncomplete);
        }));
        expectRecordOf("first.bin");
        EXPECT_FALSE(hasRecordKey(infoFile_, "queued.bin", rec::kDesc));
    }
    // The queued download writes the record it was given, after a restart.
    IniFile::clearCache();
    auto list = makeList();
    list->load(true);
    const auto queued = list->findByPath(folder_ + "queued.bin");
    ASSERT_TRUE(queued.has_value());
    ASSERT_TRUE(calls_.runUntil([&] {
        return written(*list, *queued, kFirstPart) &&
               hasRecordKey(infoFile_, "queued.bin", rec::kIncomplete);
    }));
    expectRecordOf("queued.bin");

    const std::uint64_t gone = list->add(request(server, "gone.bin"), "Programs", "Utilities",
                                         nullptr, recordFor("gone.bin"));
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, gone) == DownloadState::Failed; }));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "gone.bin"));
    const auto names = recordNames(infoFile_);
    EXPECT_EQ(std::count(names.begin(), names.end(), "gone.bin"), 0) << "no record of no file";
}

// A download that fails before its first byte leaves the record of a file already there as
// it was, Incomplete mark included.
TEST_F(DownloadListTest, AFailureBeforeTheFirstByteLeavesAnExistingRecordAlone) {
    HttpTestServer server([](const HttpRequestSeen&, HttpExchange& x) {
        x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
    });
    std::ofstream(folder_ + "mine.bin", std::ios::binary) << patternBytes(0, 1000);
    DownloadRecord mine;
    mine.desc = "Mine";
    mine.source = "http://example.org/mine.bin";
    saveDownloadRecord(infoFile_, "mine.bin", mine, clock_);
    const std::string before = slurp(infoFile_);

    auto list = makeList();
    const std::uint64_t id = list->add(request(server, "mine.bin"), "Programs", "Utilities");
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, id) == DownloadState::Failed; }));
    IniFile::clearCache();
    EXPECT_EQ(slurp(infoFile_), before);
    EXPECT_TRUE(slurp(folder_ + "mine.bin") == patternBytes(0, 1000));
}

}  // namespace
}  // namespace fm
