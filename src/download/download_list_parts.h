// What the downloads list's files share and nobody else sees: an entry of
// the list, and the relay between a transfer's worker and the list.
#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "download/download_list.h"
#include "download/partial_origin.h"
#include "net/url_parts.h"

namespace fm {
namespace detail {

inline constexpr int kWorkerNice = 5;

// The names of the states in downloads.ini.
inline const char* stateKey(DownloadState state) {
    switch (state) {
        case DownloadState::Queued:
            return "Queued";
        case DownloadState::Running:
            return "Running";
        case DownloadState::Paused:
            return "Paused";
        case DownloadState::Incomplete:
            return "Incomplete";
        case DownloadState::Failed:
            return "Failed";
        case DownloadState::Completed:
            return "Completed";
    }
    return "Incomplete";
}

inline TransferSize sizeOnDisk(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<TransferSize>(size);
}

// How much of a download is in its file: its size, unless it is fetched in segments and has
// holes, where the transfer's last report tells.
inline TransferSize writtenOf(const DownloadItem& item, TransferSize reported) {
    const TransferSize onDisk = sizeOnDisk(item.path());
    return item.segments.empty() || reported < 0 ? onDisk : std::min(onDisk, reported);
}

// A state to go back to when a run ends without changing the file (a declined "File Exists"):
// one that says where the download stands, never one of a run.
inline DownloadState settledState(DownloadState state) {
    return state == DownloadState::Completed || state == DownloadState::Failed
               ? state
               : DownloadState::Incomplete;
}

}  // namespace detail

struct DownloadList::Entry {
    DownloadItem item;
    // Held in memory only.
    std::string cookie;
    // The origin the browser gave the cookie for; the item's url may have been redirected.
    std::string cookieOrigin;
    // The password of the address it was added with, and that address's origin: it goes back
    // only into an address of that origin.
    std::string password;
    std::string passwordOrigin;
    // Takes the password of an address (url's, else urlBase's) into memory, with its origin.
    void keepPasswordOf(const std::string& url, const std::string& urlBase) {
        password = detail::passwordOf(url);
        if (password.empty())
            password = detail::passwordOf(urlBase);
        passwordOrigin = detail::originOf(url);
        passwordLookup = PasswordLookup::None;
    }
    // Whether the keyring was asked for the password after a restart: its answer is awaited,
    // or it had none to give (asked again on Resume).
    enum class PasswordLookup { None, Pending, Failed };
    PasswordLookup passwordLookup = PasswordLookup::None;
    std::string referer;
    std::string userAgent;
    bool watchedAtEnd = false;
    // Where the download stood before its present run, and what it said then.
    DownloadState stateBefore = DownloadState::Incomplete;
    std::string messageBefore;
    // Called before a new run is queued.
    void keepStanding() {
        if (item.state == DownloadState::Queued || item.state == DownloadState::Running)
            return;
        stateBefore = detail::settledState(item.state);
        messageBefore = item.message;
    }
    // Declared before the transfer: the transfer's end joins its worker first.
    std::unique_ptr<Relay> relay;
    std::unique_ptr<Transfer> transfer;
};

// --- the relay between a transfer's worker and the list ---

class DownloadList::Relay : public TransferObserver {
  public:
    Relay(DownloadList& list, std::uint64_t id) : list_(list), id_(id), alive_(list.alive_) {}

    std::atomic<std::uint64_t> generation{0};
    std::atomic<TransferSize> written{0};
    std::atomic<TransferSize> size{-1};

    void setView(TransferObserver* view) {
        std::lock_guard lock(mutex_);
        view_ = view;
    }
    TransferObserver* view() const {
        std::lock_guard lock(mutex_);
        return view_;
    }
    // Takes the view away; true when it owed the transfer an answer.
    bool clearView(TransferObserver* view) {
        std::lock_guard lock(mutex_);
        if (view_ != view)
            return false;
        view_ = nullptr;
        const bool owed = questionPending_;
        questionPending_ = false;
        return owed;
    }
    void questionAnswered() {
        std::lock_guard lock(mutex_);
        questionPending_ = false;
    }
    void resetSpeed() {
        std::lock_guard lock(mutex_);
        samples_.clear();
    }
    // Forgets what an earlier run told of its file.
    void resetFileFacts() {
        std::lock_guard lock(mutex_);
        facts_ = {};
    }
    // This run has begun writing its file (its first body bytes); known before the list hears
    // of them.
    bool begunWriting() const {
        std::lock_guard lock(mutex_);
        return facts_.begun;
    }
    // What this run told of the file at the item's path: whether it wrote there, and the
    // origin it kept. Read straight from the worker's reports, so a stop that drops the
    // posted events still has them.
    void applyFileFacts(DownloadItem& item) const {
        std::lock_guard lock(mutex_);
        if (facts_.path.empty() || facts_.path != item.path())
            return;
        if (facts_.originSeen)
            item.origin = facts_.origin;
        item.wroteFile = item.wroteFile || facts_.wrote;
    }
    double speed() const {
        std::lock_guard lock(mutex_);
        if (samples_.size() < 2)
            return 0;
        const auto& [t0, b0] = samples_.front();
        const auto& [t1, b1] = samples_.back();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        // A sample older than the window stands for no progress since.
        const double idle =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        if (seconds <= 0)
            return 0;
        return static_cast<double>(b1 - b0) / (seconds + std::max(0.0, idle - 1.0));
    }

    void onLogLine(const std::string& line) override {
        forward([&](TransferObserver& v) { v.onLogLine(line); });
    }
    void onRedirect(const std::string& url, const std::string& tag) override {
        forward([&](TransferObserver& v) { v.onRedirect(url, tag); });
        post([url, tag](DownloadItem& item) {
            item.url = detail::withoutPassword(url);
            item.protocolTag = tag;
            // The record names where the file really comes from.
            if (item.record)
                item.record->source = detail::withoutPassword(url);
        });
    }
    void onFtpHandover(const FtpHandover& h) override {
        forward([&](TransferObserver& v) { v.onFtpHandover(h); });
        post([h](DownloadItem& item) {
            item.url = detail::withoutPassword(h.url);
            item.protocolTag = "ftp";
            item.urlBase = detail::withoutPassword(h.urlBase);
            item.targetFileName = h.targetFileName;
            if (item.record)
                item.record->source = detail::withoutPassword(h.urlBase + h.targetFileName);
        });
    }
    void onFileName(const std::string& name) override {
        forward([&](TransferObserver& v) { v.onFileName(name); });
        post([name](DownloadItem& item) {
            // Nothing of the file under the new name is this download's yet.
            item.fileName = name;
            item.wroteFile = false;
            item.origin.clear();
        });
    }
    void onTransferStart(TransferProtocol p, const std::string& path) override {
        lowerWorkerPriority();
        {
            std::lock_guard lock(mutex_);
            factsFor(path);
        }
        forward([&](TransferObserver& v) { v.onTransferStart(p, path); });
    }
    void onOriginKept(const std::string& path, const std::string& origin) override {
        {
            std::lock_guard lock(mutex_);
            factsFor(path);
            facts_.origin = origin;
            facts_.originSeen = true;
            // An origin is kept just before the bytes it names are written.
            facts_.wrote = facts_.wrote || !origin.empty();
        }
        forward([&](TransferObserver& v) { v.onOriginKept(path, origin); });
        postToList([](DownloadList& list, std::uint64_t id, std::uint64_t gen) {
            Entry* e = list.find(id);
            if (!e || e->relay->generation != gen)
                return;
            e->relay->applyFileFacts(e->item);
            // Written soon: after a crash it is what says the file is this download's.
            list.scheduleSave();
        });
    }
    void onDocumentBegin(TransferSize maximum, TransferSize value) override {
        {
            std::lock_guard lock(mutex_);
            facts_.begun = true;
            if (!facts_.path.empty())
                facts_.wrote = true;
        }
        size = maximum;
        written = value;
        sample(value);
        forward([&](TransferObserver& v) { v.onDocumentBegin(maximum, value); });
        postToList([](DownloadList& list, std::uint64_t id, std::uint64_t gen) {
            list.onStarted(id, gen);
        });
    }
    void onProgress(TransferSize bytes, TransferSize packet) override {
        written = bytes;
        sample(bytes);
        forward([&](TransferObserver& v) { v.onProgress(bytes, packet); });
    }
    void onCompleted(const std::string& path, TransferSize fileSize) override {
        written = fileSize;
        size = fileSize;
        forward([&](TransferObserver& v) { v.onCompleted(path, fileSize); });
    }
    void onSegments(const std::string& segments) override {
        post([segments](DownloadItem& item) { item.segments = segments; });
    }
    void onDocumentEnd() override {
        forward([&](TransferObserver& v) { v.onDocumentEnd(); });
    }
    void onQuestion(TransferQuestion q) override {
        std::unique_lock lock(mutex_);
        if (view_) {
            questionPending_ = true;
            view_->onQuestion(q);
            return;
        }
        lock.unlock();
        postToList([q](DownloadList& list, std::uint64_t id, std::uint64_t) {
            if (Entry* e = list.find(id); e && e->transfer)
                e->transfer->answer(answerForNobody(*e, q));
        });
    }
    void onFinished(const TransferOutcome& outcome) override {
        bool watched = false;
        {
            std::lock_guard lock(mutex_);
            watched = view_ != nullptr;
            questionPending_ = false;
        }
        postToList([outcome, watched](DownloadList& list, std::uint64_t id, std::uint64_t gen) {
            if (Entry* e = list.find(id))
                e->watchedAtEnd = watched;
            list.onFinished(id, gen, outcome);
        });
        // The view hears the end after the list knows it, so it finds the list settled.
        forward([&](TransferObserver& v) { v.onFinished(outcome); });
    }

  private:
    // Nobody to ask: the default button answers, except for a copy this download wrote whose
    // origin is unknown (the file system kept none, and neither did the list): left as it
    // is, the download would never end, so it starts over. A file it did not write is never
    // touched.
    static bool answerForNobody(Entry& e, TransferQuestion q) {
        e.relay->applyFileFacts(e.item);
        if (q == TransferQuestion::Redownload && e.item.wroteFile &&
            e.stateBefore != DownloadState::Completed &&
            detail::PartialOrigin::decode(e.item.origin).written != detail::kWrittenComplete)
            return true;
        return questionText(q).defaultYes;
    }
    void factsFor(const std::string& path) {
        if (facts_.path != path)
            facts_ = {path, {}, false, false, facts_.begun};
    }
    // The worker thread's view of the current run's file.
    struct FileFacts {
        std::string path;
        std::string origin;
        bool originSeen = false;
        bool wrote = false;
        bool begun = false;  // the run's first body bytes have come, whatever its path
    };

    // The worker yields to the window's thread when the processor is busy:
    // twenty fast transfers must not make the window stutter.
    static void lowerWorkerPriority() {
        thread_local bool lowered = false;
        if (lowered)
            return;
        lowered = true;
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), detail::kWorkerNice);
    }
    template <typename F>
    void forward(F&& call) {
        std::lock_guard lock(mutex_);
        if (view_)
            call(*view_);
    }
    void sample(TransferSize bytes) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        samples_.emplace_back(now, bytes);
        while (samples_.size() > 2 && now - samples_.front().first > std::chrono::seconds(3))
            samples_.pop_front();
    }
    // A change to the item, applied on the list's thread unless a later start overtook it.
    void post(std::function<void(DownloadItem&)> change) {
        postToList(
            [change = std::move(change)](DownloadList& list, std::uint64_t id, std::uint64_t gen) {
                Entry* e = list.find(id);
                if (!e || e->relay->generation != gen)
                    return;
                change(e->item);
                list.touch();
            });
    }
    void postToList(std::function<void(DownloadList&, std::uint64_t, std::uint64_t)> call) {
        const std::uint64_t gen = generation;
        const std::uint64_t id = id_;
        DownloadList* list = &list_;
        list_.post_([weak = std::weak_ptr<bool>(alive_), list, id, gen, call = std::move(call)] {
            if (weak.expired())
                return;
            call(*list, id, gen);
        });
    }

    DownloadList& list_;
    const std::uint64_t id_;
    std::shared_ptr<bool> alive_;
    mutable std::mutex mutex_;
    TransferObserver* view_ = nullptr;
    bool questionPending_ = false;
    FileFacts facts_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, TransferSize>> samples_;
};

}  // namespace fm
