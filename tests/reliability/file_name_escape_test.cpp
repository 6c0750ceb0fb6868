// Hostile file names from download addresses and redirects, through real transfers against
// the loopback servers: whatever the name, nothing outside the folder directory is created or
// changed, and the download is either refused with a message the user can read or saved under
// one plain name inside the folder directory.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/file_names.h"
#include "download/ftp_transfer.h"
#include "download/transfer_test_support.h"
#include "intercept/intake.h"
#include "support/ftp_test_server.h"
#include "support/http_test_server.h"

namespace fm::test {
namespace {

namespace fs = std::filesystem;

// What one path of the sandbox looked like.
struct Node {
    char kind = '?';  // 'f' file, 'd' directory, 'l' link
    std::int64_t mtimeNs = 0;
    unsigned mode = 0;
    std::string bytes;  // a file's contents or a link's target

    bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;  // by path relative to the sandbox

Tree snapshot(const std::string& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;  // vanished while listed; the comparison reports it as missing
        Node n;
        n.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
        n.mode = st.st_mode;
        if (S_ISDIR(st.st_mode)) {
            n.kind = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            n.kind = 'l';
            n.bytes = fs::read_symlink(it->path()).string();
        } else if (S_ISREG(st.st_mode)) {
            n.kind = 'f';
            n.bytes = readFile(path);
        }
        tree[path.substr(root.size())] = n;
    }
    return tree;
}

// The profile is the sandbox: the folder directory two levels down, a file one level up
// where "../victim" would land, one at the top, a sibling folder and a directory inside
// the folder that a name holding '/' could reach.
class FileNameEscapeTest : public TransferFixture {
  protected:
    static constexpr const char* kSibling = "Library/Other/keep.bin";
    static constexpr const char* kUp = "Library/victim";
    static constexpr const char* kFolder = "Library/Programs/";

    FileNameEscapeTest() {
        fs::create_directories(profile.path("Library/Other"));
        fs::create_directories(folder + "sub");
        writeFile(profile.path("victim"), "top secret");
        writeFile(profile.path(kUp), "secret one level up");
        writeFile(profile.path(kSibling), "another folder's file");
        writeFile(folder + "keep.txt", "already in the folder");
    }

    // How a download may end.
    struct Expect {
        enum Kind { Saved, Refused, SavedOrRefused } kind;
        std::string savedAs;    // the name in the folder directory (Saved, SavedOrRefused)
        std::string reasonHas;  // a piece of the reason the user reads (Refused)
    };
    static Expect saved(std::string name) { return {Expect::Saved, std::move(name), {}}; }
    static Expect refused(std::string reasonHas) {
        return {Expect::Refused, {}, std::move(reasonHas)};
    }
    // Where the server may not have what a redirect asks for: either is safe.
    static Expect savedOrRefused(std::string name) {
        return {Expect::SavedOrRefused, std::move(name), {}};
    }

    // Runs one download and checks that the sandbox outside the folder directory is as it
    // was, that inside it only the saved file is new, and that the outcome is as expected.
    // The saved file is removed afterwards so the next download starts from the same folder.
    TransferOutcome runAndCheck(const TransferRequest& request, const Expect& expect,
                                std::int64_t expectedSize, RecordingObserver& obs) {
        const Tree before = snapshot(profile.dir());
        TransferOutcome out;
        {
            Transfer transfer(oneAttempt());
            transfer.start(request, obs);
            out = obs.waitFinished();
        }
        const Tree after = snapshot(profile.dir());

        const std::string folderPrefix = kFolder;
        std::vector<std::string> added;
        for (const auto& [path, node] : after) {
            const auto old = before.find(path);
            if (old == before.end()) {
                const bool plainFileInFolder =
                    path.rfind(folderPrefix, 0) == 0 && path.size() > folderPrefix.size() &&
                    path.find('/', folderPrefix.size()) == std::string::npos && node.kind == 'f';
                if (plainFileInFolder)
                    added.push_back(path.substr(folderPrefix.size()));
                else
                    ADD_FAILURE() << "created where no download belongs: " << path;
            } else if (!(old->second == node) && path + "/" != folderPrefix) {
                // The folder directory itself changes when a file is added to it.
                ADD_FAILURE() << "changed: " << path;
            }
        }
        for (const auto& [path, node] : before)
            EXPECT_TRUE(after.count(path)) << "removed: " << path;

        const bool completed = out.result == TransferResult::Completed;
        if (expect.kind == Expect::Saved || (expect.kind == Expect::SavedOrRefused && completed)) {
            EXPECT_EQ(out.result, TransferResult::Completed) << obs.dump();
            EXPECT_EQ(added, std::vector<std::string>{expect.savedAs});
            EXPECT_EQ(out.localPath, folder + expect.savedAs);
            EXPECT_EQ(readFile(folder + expect.savedAs), patternBytes(0, expectedSize));
        } else {
            EXPECT_EQ(out.result, TransferResult::Failed) << obs.dump();
            EXPECT_FALSE(out.reason.empty());
            EXPECT_NE(out.reason.find(expect.reasonHas), std::string::npos) << out.reason;
            // The reason is on the dialog's log list, whether or not a box shows it too.
            bool logged = false;
            for (const auto& e : obs.events())
                logged = logged || (e.rfind("log:", 0) == 0 && e.find(out.reason) != e.npos);
            EXPECT_TRUE(logged) << obs.dump();
            // An empty file is all a refusal may leave, and only under the asked name.
            for (const std::string& name : added) {
                EXPECT_EQ(name, request.fileName);
                EXPECT_EQ(readFile(folder + name), "");
            }
        }
        for (const std::string& name : added)
            fs::remove(folder + name);
        return out;
    }
    TransferOutcome runAndCheck(const TransferRequest& request, const Expect& expect,
                                std::int64_t expectedSize) {
        RecordingObserver obs;
        return runAndCheck(request, expect, expectedSize, obs);
    }

    // The request the download dialog makes for an address handed over by the browser: file
    // name, address base and protocol derived by the intake, the file name kept as offered.
    TransferRequest dialogRequest(const std::string& url) const {
        const PreparedDownload p = prepareDownload("IE\r" + url + "\rdescription");
        TransferRequest r;
        r.url = p.fields.url;
        r.protocolTag = p.protocolTag;
        r.targetFileName = p.targetFileName;
        r.urlBase = p.urlBase;
        r.folderDirectory = folder;
        r.fileName = p.fileName;  // the name the dialog offers
        return r;
    }
};

// Where the test FTP server must hold a file for the download of an address with this path
// to find it: the directory the dialog changes to (the server ends it with '/') followed by
// the file name asked for.
std::string servedAt(const std::string& path) {
    const PreparedDownload p = prepareDownload("IE\rftp://127.0.0.1" + path + "\r");
    std::string directory = detail::ftpLocationOf(p.urlBase).directory;
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    // The server knows the file by its real bytes: the address's escapes decoded.
    return directory + percentDecode(p.targetFileName);
}

const std::string kLong(300, 'n');  // longer than NAME_MAX (255)

// Names from the address itself, or typed into the dialog's name box. Each runs over HTTP and
// over FTP.
TEST_F(FileNameEscapeTest, HostileNamesOfTheDownloadItself) {
    const std::string problem = "cannot be used.  A file name must not be empty";
    struct Case {
        const char* what;
        std::string tail;                 // the address's last path component
        std::optional<std::string> name;  // typed over the offered name
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"dot dot", "..", {}, refused(problem)},
        {"dot", ".", {}, refused(problem)},
        {"empty (address ends in a slash)", "", {}, refused(problem)},
        // Escapes are decoded, and only the last component of what they give is offered.
        {"encoded slash", "..%2F..%2Fvictim", {}, saved("victim")},
        {"encoded dot dot", "%2e%2e", {}, refused(problem)},
        {"encoded NUL", "a%00b", {}, refused(problem)},
        {"encoded blanks only", "%20%20", {}, refused(problem)},
        {"backslashes end the offered name", "..\\..\\victim", {}, saved("victim")},
        {"typed backslash is an ordinary character", "f.bin", "..\\victim", saved("..\\victim")},
        {"typed parent path", "f.bin", "../victim", refused(problem)},
        {"typed path into a subdirectory", "f.bin", "sub/f.bin", refused(problem)},
        {"typed absolute path", "f.bin", "/tmp/f.bin", refused(problem)},
        {"typed slash alone", "f.bin", "/", refused(problem)},
        {"typed NUL byte", "f.bin", std::string("f\0../../victim", 14), refused(problem)},
        {"longer than NAME_MAX", kLong, {}, refused("File name too long")},
        {"exactly NAME_MAX", std::string(255, 'm'), {}, saved(std::string(255, 'm'))},
    };
    constexpr std::int64_t kSize = 1500;
    for (const Case& c : cases) {
        for (const bool overFtp : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (overFtp ? " over FTP" : " over HTTP"));
            HttpTestServer http([](const HttpRequestSeen& q, HttpExchange& x) {
                HttpTestServer::serveFile(q, x, kSize);
            });
            FtpTestServer ftp({.files = {{servedAt("/pub/" + c.tail), kSize}}});
            TransferRequest r =
                dialogRequest(overFtp ? ftp.urlBase("/pub/") + c.tail : http.url("/pub/" + c.tail));
            ASSERT_EQ(r.protocolTag, overFtp ? "ftp" : "http");
            if (c.name)
                r.fileName = *c.name;
            const TransferOutcome out = runAndCheck(r, c.expect, kSize);
            // A name that cannot be written is said in a message box, not only in the log.
            if (c.expect.kind == Expect::Refused) {
                EXPECT_NE(out.messageBox.find(out.reason), std::string::npos) << out.messageBox;
            }
            if (c.expect.reasonHas == problem) {
                // Refused before anything was asked of a server.
                EXPECT_TRUE(http.requests().empty());
                EXPECT_TRUE(ftp.commands().empty());
            }
        }
    }
}

// A redirect never renames the download: whatever the last component of "Location:", the file
// is saved under the name the download started with, also when it goes on over FTP.
TEST_F(FileNameEscapeTest, RedirectsKeepTheNameTheDownloadStartedWith) {
    struct Case {
        std::string tail;            // the last component of "Location:"
        std::string refusedAs = {};  // empty: followed
    };
    const std::vector<Case> cases = {
        {".."},
        {"."},
        {""},
        {"%2e%2e"},
        {"..%2F..%2Fvictim"},
        {"a%2Fb"},
        {"..\\..\\victim"},
        {"a%00b"},
        {kLong},
        // A header line holding a NUL byte is not taken as a header at all.
        {std::string("a\0/../../victim", 16), "Nul byte in header"},
    };
    constexpr std::int64_t kSize = 2500;
    for (const Case& c : cases) {
        for (const bool toFtp : {false, true}) {
            SCOPED_TRACE("Location ending in \"" + c.tail + (toFtp ? "\" to FTP" : "\" to HTTP"));
            // The FTP server holds the file where the Location names it; where the address
            // resolves elsewhere ("/pub/.." is "/") it answers 550.
            FtpTestServer ftp({.files = {{"/pub/" + c.tail, kSize}}});
            const std::string location = toFtp ? ftp.urlBase("/pub/") + c.tail : "/pub/" + c.tail;
            HttpTestServer http([&](const HttpRequestSeen& q, HttpExchange& x) {
                if (q.target == "/start")
                    x.send(HttpTestServer::reply(302, "Found", {"Location: " + location}));
                else
                    HttpTestServer::serveFile(q, x, kSize);
            });
            TransferRequest r = dialogRequest(http.url("/start"));
            r.fileName = "file.bin";
            RecordingObserver obs;
            const Expect expect = !c.refusedAs.empty() ? refused(c.refusedAs)
                                  : toFtp              ? savedOrRefused("file.bin")
                                                       : saved("file.bin");
            const TransferOutcome out = runAndCheck(r, expect, kSize, obs);
            if (toFtp && c.refusedAs.empty()) {
                EXPECT_TRUE(obs.hasPrefix("handover:")) << obs.dump();
                EXPECT_EQ(out.protocol, TransferProtocol::Ftp);
                // Over FTP the name asked of the server is the redirect's own; a name the
                // server does not have fails with its reply.
                if (out.result != TransferResult::Completed) {
                    EXPECT_TRUE(obs.hasPrefix("log:FTP Error#")) << obs.dump();
                }
            }
        }
    }
}

// A redirect to an address that is neither http, https nor ftp is refused with a message,
// whether it answers the size request or the download itself; nothing is fetched from it.
TEST_F(FileNameEscapeTest, RedirectsToOtherSchemesAreRefused) {
    const std::vector<std::string> locations = {
        "file:///etc/passwd",  "FILE:///etc/passwd",     "gopher://127.0.0.1/1/victim",
        "javascript:alert(1)", "data:text/plain,victim",
    };
    for (const std::string& location : locations) {
        for (const bool onGet : {false, true}) {
            SCOPED_TRACE(location + (onGet ? " answering GET" : " answering HEAD"));
            HttpTestServer http([&](const HttpRequestSeen& q, HttpExchange& x) {
                if (q.method == "GET" || !onGet)
                    x.send(HttpTestServer::reply(302, "Found", {"Location: " + location}));
                else
                    HttpTestServer::serveFile(q, x, 1000);
            });
            RecordingObserver obs;
            const TransferOutcome out = runAndCheck(
                dialogRequest(http.url("/file.bin")),
                refused(" refused: only http, https and ftp addresses are followed"), 0, obs);
            EXPECT_EQ(out.reason.rfind("redirect to ", 0), 0u) << out.reason;
            EXPECT_TRUE(obs.has("log:Failed : " + out.reason)) << obs.dump();
            // The dialog also shows it in a message box, without a made-up status.
            EXPECT_EQ(out.messageBox, "The download of file.bin failed: " + out.reason + ".");
            EXPECT_EQ(http.requests().size(), onGet ? 2u : 1u);
        }
    }
}

}  // namespace
}  // namespace fm::test
