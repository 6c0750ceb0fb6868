// An observer that records a transfer's events as text, and a fixture folder.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/partial_origin.h"
#include "download/transfer_engine.h"
#include "support/temp_profile.h"

namespace fm::test {

// The SHA-256 of some bytes, in lower-case hex: the form a checksum is given in.
inline std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}


class RecordingObserver : public TransferObserver {
  public:
    void onLogLine(const std::string& line) override { add("log:" + line); }
    void onRedirect(const std::string& url, const std::string& tag) override {
        add("redirect:" + url + " tag=" + tag);
    }
    void onFileName(const std::string& name) override { add("name:" + name); }
    void onFtpHandover(const FtpHandover& h) override {
        add("handover:" + h.urlBase + "|" + h.targetFileName);
    }
    void onTransferStart(TransferProtocol p, const std::string&) override {
        add(p == TransferProtocol::Http ? "start:http" : "start:ftp");
    }
    void onDocumentBegin(TransferSize maximum, TransferSize value) override {
        add("begin:" + std::to_string(maximum) + "/" + std::to_string(value));
    }
    void onProgress(TransferSize bytes, TransferSize) override {
        std::lock_guard lock(mutex_);
        lastProgress_ = bytes;
        ++progressCalls_;
        changed_.notify_all();
    }
    void onCompleted(const std::string&, TransferSize size) override {
        add("completed:" + std::to_string(size));
    }
    void onDocumentEnd() override { add("docend"); }
    void onQuestion(TransferQuestion q) override {
        add(q == TransferQuestion::Redownload ? "question:redownload" : "question:restart");
    }
    void onFinished(const TransferOutcome& outcome) override {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
        finished_ = true;
        events_.push_back("finished");
        changed_.notify_all();
    }

    // Waits (generously) until an event equal to `event` has been recorded.
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }
    bool waitForProgress(TransferSize atLeast) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return lastProgress_ >= atLeast; });
    }
    TransferOutcome waitFinished() {
        std::unique_lock lock(mutex_);
        const bool ok =
            changed_.wait_for(lock, std::chrono::seconds(60), [&] { return finished_; });
        EXPECT_TRUE(ok) << "the transfer did not finish";
        return outcome_;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool has(const std::string& event) const {
        const auto e = events();
        return std::find(e.begin(), e.end(), event) != e.end();
    }
    // Position of an event, or -1.
    long indexOf(const std::string& event) const {
        const auto e = events();
        const auto it = std::find(e.begin(), e.end(), event);
        return it == e.end() ? -1 : static_cast<long>(it - e.begin());
    }
    bool hasPrefix(const std::string& prefix) const {
        for (const auto& e : events())
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    TransferSize lastProgress() const {
        std::lock_guard lock(mutex_);
        return lastProgress_;
    }
    std::string dump() const {
        std::string s;
        for (const auto& e : events())
            s += "  " + e + "\n";
        return s;
    }

  private:
    void add(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    TransferSize lastProgress_ = -1;
    int progressCalls_ = 0;
    bool finished_ = false;
    TransferOutcome outcome_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a partial copy keeps of its origin (the extended attribute's text); nothing when the
// file keeps none.
inline std::optional<std::string> keptOrigin(const std::string& path) {
    char buffer[4096];
    const ssize_t n =
        ::getxattr(path.c_str(), detail::kPartialOriginAttribute, buffer, sizeof buffer);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Whether files in the directory can keep user extended attributes.
inline bool keepsUserAttributes(const std::string& directory) {
    const std::string probe = directory + ".attribute-probe";
    std::ofstream(probe).put('x');
    const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return kept;
}

// Options of a download that gets one attempt only: no automatic retries, so a test sees what
// a single attempt does with a fault.
inline TransferOptions oneAttempt(TransferOptions options = {}) {
    options.retryWaits.clear();
    return options;
}

// A copy this program left unfinished, as an earlier attempt leaves it (where the file system
// keeps user extended attributes; elsewhere the file has no origin and is never continued).
inline void writePartial(const std::string& path, const std::string& bytes,
                         const std::string& origin = "written=partial\n") {
    writeFile(path, bytes);
    ::setxattr(path.c_str(), detail::kPartialOriginAttribute, origin.data(), origin.size(), 0);
}

// Leaves a partial copy behind: starts the download, waits until `bytes` are in the file,
// aborts it there and waits for its end. Empty when it went so; otherwise what happened.
inline std::string abortAfter(const TransferRequest& request, TransferSize bytes) {
    RecordingObserver obs;
    Transfer t(oneAttempt());
    t.start(request, obs);
    if (!obs.waitForProgress(bytes)) {
        t.abort();
        obs.waitFinished();
        return "fewer than " + std::to_string(bytes) + " bytes arrived:\n" + obs.dump();
    }
    t.abort();
    if (obs.waitFinished().result != TransferResult::Aborted)
        return "the download did not end as aborted:\n" + obs.dump();
    return {};
}

// A fresh profile with one folder directory in it.
class TransferFixture : public ::testing::Test {
  protected:
    TransferFixture() : folder(profile.dir() + "Library/Programs/") {
        std::filesystem::create_directories(folder);
    }
    // An HTTP download of `url` into the folder as `name`.
    TransferRequest request(const std::string& url, const std::string& name = "file.bin") {
        TransferRequest r;
        r.url = url;
        r.protocolTag = "http";
        r.targetFileName = name;
        r.folderDirectory = folder;
        r.fileName = name;
        return r;
    }
    TempProfile profile;
    std::string folder;
};

}  // namespace fm::test
