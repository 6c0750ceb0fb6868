// The downloads list against a loopback server: the queue, pause and resume,
// cancel, the stored list after a restart, the record's Incomplete mark, what
// the record keeps of a checksum check, and the browser's cookies and an
// address's password, which stay in memory and with their origin.
#include "download/download_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/clock.h"
#include "core/ini_file.h"
#include "download/asker_settings.h"
#include "download/checksum.h"
#include "download/transfer_test_support.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/short_date.h"
#include "net/file_names.h"
#include "support/fake_secret_store.h"
#include "support/http_test_server.h"
#include "support/private_mount.h"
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

    // Runs the calls posted so far.
    void runPosted() {
        std::deque<std::function<void()>> posted;
        {
            std::lock_guard lock(mutex_);
            posted.swap(calls_);
        }
        for (auto& call : posted)
            call();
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

// A file behind Basic authentication as user "user", password "s3cret".
HttpTestServer::Handler behindPassword(HttpTestServer::Handler serve) {
    return [serve](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.header("Authorization") != "Basic dXNlcjpzM2NyZXQ=") {
            x.send(HttpTestServer::reply(
                401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"t\"", "Content-Length: 0"}));
            return;
        }
        serve(q, x);
    };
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

    std::unique_ptr<DownloadList> makeList(const std::string& storeFile = {}) {
        auto list = std::make_unique<DownloadList>(storeFile.empty() ? store() : storeFile,
                                                   calls_.post(), clock_);
        DownloadList::Events events;
        events.finished = [this](const DownloadItem& item, bool) { finished_.push_back(item); };
        list->setEvents(events);
        return list;
    }
    std::string store() const { return profile_.dir() + "downloads.ini"; }

    DownloadOrder request(const HttpTestServer& server, const std::string& name,
                          const std::string& cookie = {}) const {
        DownloadOrder r;
        r.url = server.url("/" + name);
        r.protocolTag = "http";
        r.folderDirectory = folder_;
        r.fileName = name;
        r.nameChosen = true;
        r.cookie = cookie;
        return r;
    }
    // What the list handed its writer is on disk, and what the writer said back is heard.
    void settle(DownloadList& list) {
        list.waitForWrites();
        calls_.runPosted();
    }
    DownloadState state(const DownloadList& list, std::uint64_t id) {
        return list.item(id).value().state;
    }
    bool ended(const DownloadList& list, std::uint64_t id) {
        const DownloadState s = state(list, id);
        return s != DownloadState::Running && s != DownloadState::Queued;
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

    // One file, one transfer: a second download into a listed running file gets a name of
    // its own.
    const std::uint64_t second = list->add(request(server, "f2.bin"), "Programs", "Utilities");
    ASSERT_NE(second, 0u);
    EXPECT_EQ(list->item(second)->fileName, "f2 (2).bin");
    EXPECT_EQ(list->item(ids[2])->fileName, "f2.bin");
    EXPECT_EQ(list->items().size(), 6u);
}

TEST_F(DownloadListTest, PauseAndResumeGiveTheServersBytesAndClearTheMark) {
    HttpTestServer server(serveFirstPartThenStall);
    auto list = makeList();
    const std::uint64_t id = list->add(request(server, "p.bin"), "Programs", "Utilities");
    ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
    list->pause(id);
    EXPECT_EQ(state(*list, id), DownloadState::Paused);
    settle(*list);
    EXPECT_EQ(readRecordKey(infoFile_, "p.bin", "Incomplete", ""), "100000/300000");
    EXPECT_EQ(std::filesystem::file_size(folder_ + "p.bin"), std::uintmax_t(kFirstPart));

    list->resume(id);
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, id) == DownloadState::Completed; }));
    EXPECT_TRUE(slurp(folder_ + "p.bin") == patternBytes(0, kSize));
    ASSERT_TRUE(calls_.runUntil([&] { return !finished_.empty(); }));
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
        settle(*list);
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
        list->waitForWrites();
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

// The browser's cookies belong to the origin of the address it handed over. A redirect to
// another origin (another port of the same host) takes none along: not on the first run, and
// not after a Resume, which starts at the redirected address.
TEST_F(DownloadListTest, CookiesStayWithTheirOriginAfterARedirectAndResume) {
    HttpTestServer other(serveFirstPartThenStall);
    HttpTestServer origin([&](const HttpRequestSeen& q, HttpExchange& x) {
        x.send(HttpTestServer::reply(302, "Found",
                                     {"Location: " + other.url(q.target), "Content-Length: 0"}));
    });
    auto list = makeList();
    const std::uint64_t id =
        list->add(request(origin, "c.bin", "session=1"), "Programs", "Utilities");
    ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
    list->pause(id);
    EXPECT_EQ(list->item(id)->url, other.url("/c.bin"));
    list->resume(id);
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, id) == DownloadState::Completed; }));
    EXPECT_TRUE(slurp(folder_ + "c.bin") == patternBytes(0, kSize));

    ASSERT_FALSE(origin.requests().empty());
    for (const auto& q : origin.requests())
        EXPECT_EQ(q.header("Cookie"), "session=1") << q.head;
    const auto redirected = other.requests();
    ASSERT_FALSE(redirected.empty());
    EXPECT_EQ(redirected.back().header("Range"), "bytes=100000-") << "the resume went there";
    for (const auto& q : redirected)
        EXPECT_FALSE(q.hasHeader("Cookie")) << q.head;
}

// A password in the address reaches the server, and no file: downloads.ini and the file's
// record keep the address with the user name only, the resume still has the password.
TEST_F(DownloadListTest, APasswordInTheAddressIsNeverWritten) {
    HttpTestServer server(behindPassword(serveFirstPartThenStall));
    const std::string at = "127.0.0.1:" + std::to_string(server.port()) + "/pw.bin";
    const std::string withUser = "http://user@" + at;
    DownloadOrder r = request(server, "pw.bin");
    r.url = "http://user:s3cret@" + at;
    auto list = makeList();
    const std::uint64_t id = list->add(r, "Programs", "Utilities");
    ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
    // The dialog writes the file's record with the address it was given.
    DownloadRecord record;
    record.desc = "Tool";
    record.source = r.url;
    saveDownloadInfo("Programs", "Utilities", "pw.bin", record, false, AskerSettings{}, clock_);
    list->pause(id);
    list->saveIfDue(std::chrono::milliseconds(0));
    settle(*list);
    EXPECT_EQ(slurp(store()).find("s3cret"), std::string::npos);
    EXPECT_EQ(list->item(id)->url, withUser);
    EXPECT_EQ(readRecordKey(infoFile_, "pw.bin", rec::kSource, ""), withUser);

    list->resume(id);
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, id) == DownloadState::Completed; }))
        << list->item(id)->message;
    EXPECT_TRUE(slurp(folder_ + "pw.bin") == patternBytes(0, kSize));
    list->save();
    settle(*list);
    for (const std::string& file : {store(), infoFile_})
        EXPECT_EQ(slurp(file).find("s3cret"), std::string::npos) << file;
    EXPECT_NE(slurp(store()).find("Url=" + withUser), std::string::npos);
}

// After a restart the password is gone: a download that needs one says so instead of
// fetching without it, on Resume too. A list written while passwords were still stored
// resumes with the one it holds, and is written again without it.
TEST_F(DownloadListTest, AfterARestartAPasswordNotKeptIsAskedForAgain) {
    HttpTestServer server(behindPassword(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); }));
    const std::string host = "127.0.0.1:" + std::to_string(server.port()) + "/";
    struct Case {
        std::string name;
        std::string storedUrl;
        bool hadPasswordKey;
        DownloadState end;
    };
    const Case cases[] = {
        {"needed.bin", "http://user@" + host + "needed.bin", true, DownloadState::Failed},
        {"older.bin", "http://user:s3cret@" + host + "older.bin", false, DownloadState::Completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile(store()).update([&](IniDocument& doc) {
            for (const std::string& section : doc.sectionNames())
                doc.removeSection(section);
            doc.set("Download3", "Url", c.storedUrl);
            doc.set("Download3", "Protocol", "http");
            doc.set("Download3", "Directory", folder_);
            doc.set("Download3", "FileName", c.name);
            doc.set("Download3", "State", "Running");
            if (c.hadPasswordKey)
                doc.set("Download3", "HadPassword", "1");
        });
        const std::size_t requestsBefore = server.requests().size();
        auto list = makeList();
        list->load(true);
        ASSERT_TRUE(calls_.runUntil([&] { return state(*list, 3) == c.end; }))
            << list->item(3)->message;
        EXPECT_EQ(list->item(3)->url, "http://user@" + host + c.name);
        if (c.end == DownloadState::Failed) {
            list->resume(3);
            EXPECT_EQ(state(*list, 3), DownloadState::Failed);
            EXPECT_NE(list->item(3)->message.find("needs the password"), std::string::npos)
                << list->item(3)->message;
            EXPECT_EQ(server.requests().size(), requestsBefore) << "nothing fetched without it";
            EXPECT_FALSE(std::filesystem::exists(folder_ + c.name));
        } else {
            EXPECT_TRUE(slurp(folder_ + c.name) == patternBytes(0, kSize));
        }
        list->save();
        settle(*list);
        EXPECT_EQ(slurp(store()).find("s3cret"), std::string::npos);
        EXPECT_NE(slurp(store()).find("HadPassword=1"), std::string::npos);
    }
}

// With a keyring, a password survives a restart, but only for the server it was given for:
// the list closed mid-download comes back and finishes with it. With no keyring running at
// the restart, or an address now at another server, it is asked for again as without one,
// and nothing is fetched without it.
TEST_F(DownloadListTest, AfterARestartThePasswordComesFromTheKeyring) {
    std::atomic<bool> stall{true};
    HttpTestServer server(behindPassword([&stall](const HttpRequestSeen& q, HttpExchange& x) {
        if (stall)
            serveFirstPartThenStall(q, x);
        else
            HttpTestServer::serveFile(q, x, kSize);
    }));
    HttpTestServer elsewhere(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    enum class Restart { SameKeyring, NoKeyring, AddressAtAnotherServer };
    const struct {
        const char* name;
        Restart restart;
        DownloadState end;
    } cases[] = {
        {"kept.bin", Restart::SameKeyring, DownloadState::Completed},
        {"nokeyring.bin", Restart::NoKeyring, DownloadState::Failed},
        {"moved.bin", Restart::AddressAtAnotherServer, DownloadState::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSecretStore keyring;
        stall = true;
        std::uint64_t id = 0;
        {
            auto list = makeList();
            list->setSecretStore(&keyring);
            DownloadOrder r = request(server, c.name);
            r.url = "http://user:s3cret@" + host + "/" + c.name;
            id = list->add(r, "Programs", "Utilities");
            ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
        }
        EXPECT_EQ(slurp(store()).find("s3cret"), std::string::npos);
        const auto kept = keyring.kept();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.begin()->second.secret, "s3cret");
        EXPECT_EQ(kept.begin()->second.key.origin, "http://" + host);
        EXPECT_EQ(kept.begin()->second.key.user, "user");

        stall = false;
        if (c.restart == Restart::NoKeyring)
            keyring.setAvailable(false);
        if (c.restart == Restart::AddressAtAnotherServer)
            IniFile(store()).update([&](IniDocument& doc) {
                doc.set("Download" + std::to_string(id), "Url",
                        "http://user@127.0.0.1:" + std::to_string(elsewhere.port()) + "/" + c.name);
            });
        const std::size_t requestsBefore = server.requests().size() + elsewhere.requests().size();
        auto list = makeList();
        list->setSecretStore(&keyring);
        list->load(true);
        ASSERT_TRUE(calls_.runUntil([&] { return state(*list, id) == c.end; }))
            << list->item(id)->message;
        EXPECT_EQ(keyring.lookups(), 1);
        if (c.end == DownloadState::Completed) {
            EXPECT_TRUE(slurp(folder_ + c.name) == patternBytes(0, kSize));
        } else {
            EXPECT_NE(list->item(id)->message.find("needs the password"), std::string::npos)
                << list->item(id)->message;
            EXPECT_EQ(server.requests().size() + elsewhere.requests().size(), requestsBefore)
                << "nothing fetched without it";
        }
        list->save();
        settle(*list);
        EXPECT_EQ(slurp(store()).find("s3cret"), std::string::npos);
    }
}

// A list written while passwords were still stored in it hands its password to the keyring,
// so the download still has it after the next restart, when the list holds it no more.
TEST_F(DownloadListTest, APasswordOfAnOlderListMovesToTheKeyring) {
    HttpTestServer server(behindPassword(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); }));
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    IniFile(store()).update([&](IniDocument& doc) {
        doc.set("Download3", "Url", "http://user:s3cret@" + host + "/older.bin");
        doc.set("Download3", "Protocol", "http");
        doc.set("Download3", "Directory", folder_);
        doc.set("Download3", "FileName", "older.bin");
        doc.set("Download3", "State", "Paused");
    });
    test::FakeSecretStore keyring;
    {
        auto list = makeList();
        list->setSecretStore(&keyring);
        list->load(true);
        list->save();
        settle(*list);
    }
    EXPECT_EQ(slurp(store()).find("s3cret"), std::string::npos);
    ASSERT_EQ(keyring.kept().size(), 1u);
    EXPECT_EQ(keyring.kept().begin()->second.key.origin, "http://" + host);

    auto list = makeList();
    list->setSecretStore(&keyring);
    list->load(true);
    list->resume(3);
    ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, 3); })) << list->item(3)->message;
    EXPECT_EQ(state(*list, 3), DownloadState::Completed) << list->item(3)->message;
    EXPECT_TRUE(slurp(folder_ + "older.bin") == patternBytes(0, kSize));
}

// While the keyring has not answered (it may take seconds to start), the download waits
// queued and says why, fetching nothing; closed meanwhile, the list keeps no such message.
// Its answer starts it.
TEST_F(DownloadListTest, ADownloadWaitsQueuedForTheKeyringsAnswer) {
    HttpTestServer server(behindPassword(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); }));
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    IniFile(store()).update([&](IniDocument& doc) {
        doc.set("Download1", "Url", "http://user@" + host + "/slow.bin");
        doc.set("Download1", "Protocol", "http");
        doc.set("Download1", "Directory", folder_);
        doc.set("Download1", "FileName", "slow.bin");
        doc.set("Download1", "State", "Queued");
        doc.set("Download1", "HadPassword", "1");
    });
    test::FakeSecretStore keyring;
    keyring.keep({"http://" + host, "user", store() + "#1"}, "s3cret");
    keyring.holdLookups();
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            EXPECT_EQ(slurp(store()).find("Looking up"), std::string::npos)
                << "written by the list closed while waiting";
        }
        auto list = makeList();
        list->setSecretStore(&keyring);
        list->load(true);
        EXPECT_EQ(state(*list, 1), DownloadState::Queued);
        EXPECT_EQ(list->item(1)->message, "Looking up the saved password...");
        if (run == 0)
            continue;
        EXPECT_TRUE(server.requests().empty());
        keyring.answerHeldLookups();
        ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, 1); })) << list->item(1)->message;
        EXPECT_EQ(state(*list, 1), DownloadState::Completed) << list->item(1)->message;
    }
}

// A download taken off the list, removed or cancelled, takes its password out of the keyring;
// another download's stays.
TEST_F(DownloadListTest, ADownloadTakenOffTheListForgetsItsPassword) {
    HttpTestServer server(behindPassword(serveFirstPartThenStall));
    const std::string host = "http://user:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/";
    // Taken off the list, or given again for the same file with an address without one.
    enum class Way { Removed, Cancelled, AddedAgainWithoutIt };
    for (const Way way : {Way::Removed, Way::Cancelled, Way::AddedAgainWithoutIt}) {
        SCOPED_TRACE(static_cast<int>(way));
        test::FakeSecretStore keyring;
        auto list = makeList();
        list->setSecretStore(&keyring);
        DownloadOrder r = request(server, "gone.bin");
        r.url = host + "gone.bin";
        const std::uint64_t gone = list->add(r, "Programs", "Utilities");
        r = request(server, "stays.bin");
        r.url = host + "stays.bin";
        const std::uint64_t stays = list->add(r, "Programs", "Utilities");
        ASSERT_EQ(keyring.kept().size(), 2u);
        list->pause(gone);
        if (way == Way::Cancelled)
            list->cancel(gone, false);
        else if (way == Way::Removed)
            list->remove(gone);
        else
            EXPECT_EQ(list->add(request(server, "gone.bin"), "Programs", "Utilities"), gone);
        const auto kept = keyring.kept();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_NE(kept.begin()->first, store() + "#" + std::to_string(gone));
        list->cancel(stays, false);
        EXPECT_TRUE(keyring.kept().empty());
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
        DownloadOrder r = request(server, c.name);
        r.checksum = c.checksum;
        const std::uint64_t id = list->add(r, "Programs", "Utilities");
        ASSERT_TRUE(calls_.runUntil([&] {
            const DownloadState s = state(*list, id);
            return s != DownloadState::Running && s != DownloadState::Queued;
        }));
        const DownloadItem item = *list->item(id);
        EXPECT_EQ(item.state, c.state) << item.message;
        settle(*list);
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
    settle(*list);
    EXPECT_NE(slurp(store()).find("Checksum=md5:" + otherMd5), std::string::npos);
}

// Two addresses whose server names the file alike ("report.bin"), downloaded at once: the
// second gets the next free name, and each file holds one whole copy.
TEST_F(DownloadListTest, ServersNamesAlikeGiveTheSecondDownloadTheNextFreeName) {
    constexpr std::int64_t kBytes = 50000;
    std::mutex mutex;
    std::condition_variable arrived;
    int gets = 0;
    HttpTestServer server([&](const HttpRequestSeen& q, HttpExchange& x) {
        const std::vector<std::string> headers = {
            "Content-Length: " + std::to_string(kBytes),
            "Content-Disposition: attachment; filename=\"report.bin\""};
        if (q.method == "GET") {
            // Neither download gets its bytes before both are running.
            std::unique_lock lock(mutex);
            ++gets;
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return gets >= 2; });
        }
        x.send(HttpTestServer::reply(200, "OK", headers,
                                     q.method == "GET" ? patternBytes(0, kBytes) : ""));
    });
    auto list = makeList();
    std::vector<std::uint64_t> ids;
    for (const std::string name : {"one.php", "two.php"}) {
        DownloadOrder r = request(server, name);
        r.nameChosen = false;
        ids.push_back(list->add(r, "Programs", "Utilities"));
    }
    EXPECT_EQ(list->runningCount(), 2);
    ASSERT_TRUE(calls_.runUntil([&] {
        return state(*list, ids[0]) == DownloadState::Completed &&
               state(*list, ids[1]) == DownloadState::Completed;
    })) << list->item(ids[0])->message
        << list->item(ids[1])->message;
    std::set<std::string> names;
    for (const std::uint64_t id : ids)
        names.insert(list->item(id)->fileName);
    EXPECT_EQ(names, (std::set<std::string>{"report.bin", "report (2).bin"}));
    for (const std::string& name : names)
        EXPECT_TRUE(slurp(folder_ + name) == patternBytes(0, kBytes)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder_ + "one.php"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "two.php"));
}

// A name typed or given by the browser that is longer than the file system takes is shortened
// when the download is added, keeping its extension, and the download completes.
TEST_F(DownloadListTest, AChosenNameTooLongForTheFileSystemIsShortened) {
    if (fileNameLimit(folder_) != 255)
        GTEST_SKIP() << "the folder's file system does not take 255-byte names";
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); });
    auto list = makeList();
    DownloadOrder r = request(server, "long.bin");
    r.fileName = std::string(300, 'n') + ".tar.gz";
    const std::uint64_t id = list->add(r, "Programs", "Utilities");
    const std::string shortened = std::string(248, 'n') + ".tar.gz";
    EXPECT_EQ(list->item(id)->fileName, shortened);
    ASSERT_TRUE(calls_.runUntil([&] { return state(*list, id) != DownloadState::Running; }));
    EXPECT_EQ(state(*list, id), DownloadState::Completed) << list->item(id)->message;
    EXPECT_TRUE(slurp(folder_ + shortened) == patternBytes(0, kSize));
}

// A file at the target path that this download never wrote is the user's: cancelling without
// keeping the part leaves it and its record alone. What the download wrote goes, also when it
// was written before a restart.
TEST_F(DownloadListTest, CancelRemovesOnlyAFileThisDownloadWrote) {
    HttpTestServer server([](const HttpRequestSeen& q, HttpExchange& x) {
        if (q.target == "/missing.bin")
            x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
        else if (q.target == "/ours.bin")
            serveFirstPartThenStall(q, x);
        else
            HttpTestServer::serveFile(q, x, kSize);
    });
    struct Case {
        std::string name;
        std::string before;  // the file at the path before the download; empty: none
        bool restart;        // the list is closed and read again before the cancel
        bool removed;
    };
    const Case cases[] = {
        // Failed with 404 before its first byte.
        {"missing.bin", "the user's own file", false, false},
        // "File Exists", declined: nobody watches, so the default No answers.
        {"complete.bin", patternBytes(0, kSize), false, false},
        {"ours.bin", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty())
            std::ofstream(folder_ + c.name, std::ios::binary) << c.before;
        writeRecordKey(infoFile_, c.name, rec::kDesc, "Kept by the user");
        auto list = makeList();
        std::uint64_t id = list->add(request(server, c.name), "Programs", "Utilities");
        ASSERT_TRUE(calls_.runUntil(
            [&] { return c.restart ? written(*list, id, kFirstPart) : ended(*list, id); }));
        if (c.restart) {
            list.reset();
            IniFile::clearCache();
            list = makeList();
            list->load(false);
            ASSERT_EQ(list->items().size(), 1u);
            id = list->items()[0].id;
        }
        list->cancel(id, false);
        settle(*list);
        EXPECT_EQ(std::filesystem::exists(folder_ + c.name), !c.removed);
        if (!c.removed) {
            EXPECT_TRUE(slurp(folder_ + c.name) == c.before);
        }
        EXPECT_EQ(readRecordKey(infoFile_, c.name, rec::kDesc, ""),
                  c.removed ? "" : "Kept by the user");
    }
}

// "File Exists" answered No leaves the file's state as it was before the run: a file whose
// checksum failed stays Failed after Resume, and a complete file is not marked incomplete.
TEST_F(DownloadListTest, ADeclinedFileExistsLeavesTheStateAsItWas) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); });
    auto list = makeList();

    DownloadOrder checked = request(server, "checked.bin");
    checked.checksum = "md5:0123456789abcdef0123456789abcdef";
    const std::uint64_t failed = list->add(checked, "Programs", "Utilities");
    ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, failed); }));
    ASSERT_EQ(state(*list, failed), DownloadState::Failed);
    settle(*list);
    const std::string failedMark = readRecordKey(infoFile_, "checked.bin", rec::kIncomplete, "");
    list->resume(failed);
    ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, failed); }));
    EXPECT_EQ(state(*list, failed), DownloadState::Failed) << "never complete unverified";
    EXPECT_NE(list->item(failed)->message.find("not the one expected"), std::string::npos)
        << list->item(failed)->message;
    settle(*list);
    EXPECT_EQ(readRecordKey(infoFile_, "checked.bin", rec::kIncomplete, ""), failedMark);

    // The user's complete file, with its record.
    std::ofstream(folder_ + "whole.bin", std::ios::binary) << patternBytes(0, kSize);
    writeRecordKey(infoFile_, "whole.bin", rec::kDesc, "Kept by the user");
    const std::uint64_t declined = list->add(request(server, "whole.bin"), "Programs", "Utilities");
    ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, declined); }));
    const DownloadItem item = *list->item(declined);
    EXPECT_EQ(item.state, DownloadState::Incomplete);
    EXPECT_NE(item.message.find("whole.bin"), std::string::npos) << item.message;
    settle(*list);
    EXPECT_FALSE(hasRecordKey(infoFile_, "whole.bin", rec::kIncomplete));
    EXPECT_EQ(readRecordKey(infoFile_, "whole.bin", rec::kDesc, ""), "Kept by the user");
    EXPECT_TRUE(slurp(folder_ + "whole.bin") == patternBytes(0, kSize));
}

// A copy whose origin nobody kept, in a download nobody watches: fetched again from byte 0
// when this download wrote it, left untouched with a message saying why when it did not.
TEST_F(DownloadListTest, AnUnknownCopyStartsOverOnlyWhenThisDownloadWroteIt) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); });
    struct Case {
        std::string name;
        const char* wrote;  // the stored key; nullptr: none (a list of an older version)
        std::string expected;
        DownloadState state;
    };
    const std::string theirs = "not from this download";
    const Case cases[] = {
        {"ours.bin", "1", patternBytes(0, kSize), DownloadState::Completed},
        {"older.bin", nullptr, theirs, DownloadState::Incomplete},
        {"theirs.bin", "0", theirs, DownloadState::Incomplete},
    };
    IniFile(store()).update([&](IniDocument& doc) {
        int n = 1;
        for (const Case& c : cases) {
            const std::string s = "Download" + std::to_string(n++);
            doc.set(s, "Url", server.url("/" + c.name));
            doc.set(s, "Protocol", "http");
            doc.set(s, "Directory", folder_);
            doc.set(s, "FileName", c.name);
            doc.set(s, "State", "Queued");
            if (c.wrote)
                doc.set(s, "Wrote", c.wrote);
            // Another version of the file: continuing it would mix two files.
            std::ofstream(folder_ + c.name, std::ios::binary)
                << (c.state == DownloadState::Completed ? patternBytes(0, kFirstPart, 1) : theirs);
        }
    });
    auto list = makeList();
    list->load(true);
    const auto items = list->items();
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, items[i].id); }));
        const DownloadItem item = *list->item(items[i].id);
        EXPECT_EQ(item.state, c.state) << item.message;
        EXPECT_TRUE(slurp(folder_ + c.name) == c.expected);
        if (c.state != DownloadState::Completed) {
            EXPECT_NE(item.message.find(c.name), std::string::npos) << item.message;
        }
    }
    for (const auto& q : server.requests())
        EXPECT_FALSE(q.hasHeader("Range")) << q.head;
}

// Stopped mid-way on a file system that keeps no extended attributes, a download resumes
// after a restart from what the list kept: the rest only, into a byte-identical file.
TEST_F(DownloadListTest, ADownloadResumesFromTheListWhereFilesKeepNoAttributes) {
    const std::string root = profile_.dir() + "ramfs/";
    test::PrivateMount ramfs("ramfs", root);
    if (!ramfs.mounted())
        GTEST_SKIP() << ramfs.why();
    const std::string directory = root + "Downloads/";
    std::filesystem::create_directories(directory);
    if (test::keepsUserAttributes(directory))
        GTEST_SKIP() << "this kernel's ramfs keeps user extended attributes";
    const std::string storeFile = root + "downloads.ini";
    HttpTestServer server(serveFirstPartThenStall);

    enum class Stop { Closed, Paused, Killed };
    const std::pair<Stop, std::string> cases[] = {
        {Stop::Closed, "closed.bin"}, {Stop::Paused, "paused.bin"}, {Stop::Killed, "killed.bin"}};
    for (const auto& [how, name] : cases) {
        SCOPED_TRACE(name);
        const std::string snapshot = profile_.dir() + "downloads-at-kill.ini";
        {
            auto list = makeList(storeFile);
            DownloadOrder r = request(server, name);
            r.folderDirectory = directory;
            const std::uint64_t id = list->add(r, "", "");
            // A kill leaves the list as last written: it must already say whose file it is.
            ASSERT_TRUE(calls_.runUntil([&] {
                return written(*list, id, kFirstPart) &&
                       (how != Stop::Killed ||
                        slurp(storeFile).find("Wrote=1") != std::string::npos);
            }));
            if (how == Stop::Paused)
                list->pause(id);
            if (how == Stop::Killed)
                std::filesystem::copy_file(storeFile, snapshot,
                                           std::filesystem::copy_options::overwrite_existing);
        }
        if (how == Stop::Killed)
            std::filesystem::copy_file(snapshot, storeFile,
                                       std::filesystem::copy_options::overwrite_existing);
        IniFile::clearCache();
        auto list = makeList(storeFile);
        list->load(true);
        const auto items = list->items();
        ASSERT_EQ(items.size(), 1u);
        const std::uint64_t id = items[0].id;
        list->resume(id);
        ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, id); }));
        EXPECT_EQ(state(*list, id), DownloadState::Completed) << list->item(id)->message;
        EXPECT_TRUE(slurp(directory + name) == patternBytes(0, kSize));
        EXPECT_EQ(server.requests().back().header("Range"), "bytes=100000-");
        list->remove(id);
    }
}

// downloads.ini is the program's own file: a signed address longer than the design's INI
// values comes back whole, and the resume goes to it.
TEST_F(DownloadListTest, ALongAddressSurvivesARestart) {
    HttpTestServer server(serveFirstPartThenStall);
    DownloadOrder r = request(server, "signed.bin");
    r.url += "?signature=";
    r.url += std::string(1500 - r.url.size(), 'x');
    ASSERT_EQ(r.url.size(), 1500u);
    {
        auto list = makeList();
        const std::uint64_t id = list->add(r, "Programs", "Utilities");
        ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
    }
    IniFile::clearCache();
    auto list = makeList();
    list->load(true);
    const auto items = list->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.size(), r.url.size());
    EXPECT_TRUE(items[0].url == r.url);
    ASSERT_TRUE(calls_.runUntil([&] { return ended(*list, items[0].id); }));
    EXPECT_EQ(state(*list, items[0].id), DownloadState::Completed);
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().header("Range"), "bytes=100000-");
    EXPECT_TRUE(server.url(requests.back().target) == r.url);
}

// Whatever stops a download short, the list says why.
TEST_F(DownloadListTest, EveryIncompleteEndSaysWhy) {
    HttpTestServer server(serveFirstPartThenStall);
    {
        auto list = makeList();
        const std::uint64_t id = list->add(request(server, "a.bin"), "Programs", "Utilities");
        ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
        list->abort(id);
        EXPECT_EQ(state(*list, id), DownloadState::Incomplete);
        EXPECT_FALSE(list->item(id)->message.empty());
        list->resume(id);
        ASSERT_TRUE(calls_.runUntil([&] { return written(*list, id, kFirstPart); }));
    }
    IniFile::clearCache();
    auto list = makeList();
    list->load(false);
    ASSERT_EQ(list->items().size(), 1u);
    EXPECT_EQ(list->items()[0].state, DownloadState::Incomplete);
    EXPECT_FALSE(list->items()[0].message.empty());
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
        settle(*list);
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
    settle(*list);
    const auto names = recordNames(infoFile_);
    EXPECT_EQ(std::count(names.begin(), names.end(), "gone.bin"), 0) << "no record of no file";
}

// The list's thread never waits for the disk. While another writer holds the program's INI
// files (a write of another file that does not end), a download is added, writes its file to
// the end and is saved, and the list's thread goes on all along; the record, the marks and the
// list reach the disk once the other writer lets go, in the order they were made.
TEST_F(DownloadListTest, TheListsThreadNeverWaitsForItsWrites) {
    HttpTestServer server(
        [](const HttpRequestSeen& q, HttpExchange& x) { HttpTestServer::serveFile(q, x, kSize); });
    auto list = makeList();
    std::promise<void> holding;
    std::promise<void> release;
    bool heldTooLong = false;
    std::thread otherWriter([&] {
        IniFile(profile_.path("other.ini")).update([&](IniDocument&) {
            holding.set_value();
            // Let go at the latest here, so a list that does wait is reported, not hung.
            heldTooLong = release.get_future().wait_for(std::chrono::seconds(20)) ==
                          std::future_status::timeout;
        });
    });
    holding.get_future().wait();
    DownloadRecord record;
    record.desc = "Written later";
    const std::uint64_t id =
        list->add(request(server, "held.bin"), "Programs", "Utilities", nullptr, record);
    const bool completed =
        calls_.runUntil([&] { return state(*list, id) == DownloadState::Completed; });
    list->save();
    release.set_value();
    otherWriter.join();
    EXPECT_FALSE(heldTooLong) << "the list's thread waited for a write";
    ASSERT_TRUE(completed) << list->item(id)->message;

    ASSERT_TRUE(calls_.runUntil([&] { return !finished_.empty(); }));
    settle(*list);
    EXPECT_EQ(readRecordKey(infoFile_, "held.bin", rec::kDesc, ""), "Written later");
    EXPECT_FALSE(hasRecordKey(infoFile_, "held.bin", rec::kIncomplete));
    EXPECT_NE(slurp(store()).find("FileName=held.bin"), std::string::npos);
    EXPECT_NE(slurp(store()).find("State=Completed"), std::string::npos);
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
    settle(*list);
    IniFile::clearCache();
    EXPECT_EQ(slurp(infoFile_), before);
    EXPECT_TRUE(slurp(folder_ + "mine.bin") == patternBytes(0, 1000));
}

}  // namespace
}  // namespace fm
