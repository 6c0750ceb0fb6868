#include "download/download_list.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/dlmain.h"
#include "core/ini_file.h"
#include "library/catalogue.h"
#include "library/records.h"

namespace fm {

namespace {

constexpr const char* kSectionPrefix = "Download";
constexpr int kWorkerNice = 5;

const char* stateKey(DownloadState state) {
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

DownloadState stateFromKey(const std::string& key) {
    for (DownloadState s :
         {DownloadState::Queued, DownloadState::Running, DownloadState::Paused,
          DownloadState::Incomplete, DownloadState::Failed, DownloadState::Completed})
        if (key == stateKey(s))
            return s;
    return DownloadState::Incomplete;
}

TransferSize sizeOnDisk(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<TransferSize>(size);
}

bool sameDay(std::time_t a, std::time_t b) {
    std::tm ta{};
    std::tm tb{};
    localtime_r(&a, &ta);
    localtime_r(&b, &tb);
    return ta.tm_year == tb.tm_year && ta.tm_yday == tb.tm_yday;
}

std::int64_t toInteger(const std::string& text, std::int64_t fallback) {
    std::int64_t value = 0;
    return parseIniInteger(text, value) ? value : fallback;
}

}  // namespace

const char* downloadStateWords(DownloadState state) {
    return state == DownloadState::Running ? "Downloading" : stateKey(state);
}

std::int64_t DownloadItem::secondsLeft() const {
    if (size < 0 || speed <= 0 || written > size)
        return -1;
    return static_cast<std::int64_t>(static_cast<double>(size - written) / speed + 0.5);
}

int DownloadItem::percent() const {
    if (size <= 0)
        return size == 0 ? 100 : -1;
    return static_cast<int>(std::min<TransferSize>(100, written * 100 / size));
}

struct DownloadList::Entry {
    DownloadItem item;
    // Held in memory only.
    std::string cookie;
    std::string referer;
    std::string userAgent;
    bool watchedAtEnd = false;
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
            item.url = url;
            item.protocolTag = tag;
        });
    }
    void onFtpHandover(const FtpHandover& h) override {
        forward([&](TransferObserver& v) { v.onFtpHandover(h); });
        post([h](DownloadItem& item) {
            item.url = h.url;
            item.protocolTag = "ftp";
            item.urlBase = h.urlBase;
            item.targetFileName = h.targetFileName;
        });
    }
    void onFileName(const std::string& name) override {
        forward([&](TransferObserver& v) { v.onFileName(name); });
        post([name](DownloadItem& item) { item.fileName = name; });
    }
    void onTransferStart(TransferProtocol p, const std::string& path) override {
        lowerWorkerPriority();
        forward([&](TransferObserver& v) { v.onTransferStart(p, path); });
    }
    void onDocumentBegin(TransferSize maximum, TransferSize value) override {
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
        // Nobody to ask: the default button answers.
        const bool yes = questionText(q).defaultYes;
        postToList([yes](DownloadList& list, std::uint64_t id, std::uint64_t) {
            if (Entry* e = list.find(id); e && e->transfer)
                e->transfer->answer(yes);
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
    // The worker yields to the window's thread when the processor is busy:
    // twenty fast transfers must not make the window stutter.
    static void lowerWorkerPriority() {
        thread_local bool lowered = false;
        if (lowered)
            return;
        lowered = true;
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kWorkerNice);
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
    std::deque<std::pair<std::chrono::steady_clock::time_point, TransferSize>> samples_;
};

// --- the list ---

DownloadList::DownloadList(std::string storeFile, Post post, const Clock& clock,
                           TransferOptions options)
    : storeFile_(std::move(storeFile)),
      post_(std::move(post)),
      clock_(clock),
      options_(std::move(options)) {}

DownloadList::~DownloadList() {
    for (auto& entry : entries_)
        if (entry->transfer) {
            entry->transfer->abort();
            entry->transfer->wait();
            if (entry->item.state == DownloadState::Running) {
                // Back as it was: a restart resumes it.
                entry->item.state = DownloadState::Queued;
                entry->item.written = sizeOnDisk(entry->item.path());
                dirty_ = true;
            }
        }
    alive_.reset();
    if (dirty_)
        save();
}

DownloadList::Entry* DownloadList::find(std::uint64_t id) const {
    for (const auto& entry : entries_)
        if (entry->item.id == id)
            return entry.get();
    return nullptr;
}

void DownloadList::setMaxRunning(int count) {
    maxRunning_ = std::max(1, count);
    pump();
}

void DownloadList::touch() {
    dirty_ = true;
}

void DownloadList::notifyChanged() {
    touch();
    if (events_.changed)
        events_.changed();
}

std::uint64_t DownloadList::add(const TransferRequest& request, const std::string& section,
                                const std::string& folder, TransferObserver* view) {
    const std::string path = request.folderDirectory + request.fileName;
    Entry* entry = nullptr;
    if (const auto existing = findByPath(path)) {
        entry = find(*existing);
        // One transfer per file: a second would mix two downloads in one file.
        if (entry->item.state == DownloadState::Running ||
            entry->item.state == DownloadState::Queued)
            return 0;
    } else {
        auto created = std::make_unique<Entry>();
        created->item.id = nextId_++;
        created->item.added = clock_.now();
        created->relay = std::make_unique<Relay>(*this, created->item.id);
        entry = created.get();
        entries_.push_back(std::move(created));
    }
    DownloadItem& item = entry->item;
    item.url = request.url;
    item.protocolTag = request.protocolTag;
    item.urlBase = request.urlBase;
    item.targetFileName = request.targetFileName;
    item.directory = request.folderDirectory;
    item.fileName = request.fileName;
    item.nameChosen = request.nameChosen;
    item.section = section;
    item.folder = folder;
    item.hadCookies = !request.cookie.empty();
    item.cookiesLost = false;
    item.message.clear();
    item.state = DownloadState::Queued;
    item.written = sizeOnDisk(path);
    entry->cookie = request.cookie;
    entry->referer = request.referer;
    entry->userAgent = request.userAgent;
    entry->relay->setView(view);
    notifyChanged();
    pump();
    scheduleSave();
    return item.id;
}

void DownloadList::attach(std::uint64_t id, TransferObserver* view) {
    if (Entry* e = find(id))
        e->relay->setView(view);
}

void DownloadList::detach(std::uint64_t id, TransferObserver* view) {
    Entry* e = find(id);
    if (!e)
        return;
    if (e->relay->clearView(view) && e->transfer)
        e->transfer->answer(false);
}

bool DownloadList::watched(std::uint64_t id) const {
    const Entry* e = find(id);
    return e && e->relay->view() != nullptr;
}

void DownloadList::start(Entry& entry) {
    if (!entry.transfer)
        entry.transfer = std::make_unique<Transfer>(options_);
    entry.transfer->wait();
    TransferRequest request;
    const DownloadItem& item = entry.item;
    request.url = item.url;
    request.protocolTag = item.protocolTag;
    request.urlBase = item.urlBase;
    request.targetFileName = item.targetFileName;
    request.folderDirectory = item.directory;
    request.fileName = item.fileName;
    request.resume = true;
    request.nameChosen = item.nameChosen;
    request.cookie = entry.cookie;
    request.referer = entry.referer;
    request.userAgent = entry.userAgent;
    try {
        request.proxy = dlmain::proxy();
    } catch (const std::exception&) {
        // An unreadable settings file: the environment's proxy applies.
    }
    ++entry.relay->generation;
    entry.relay->resetSpeed();
    entry.relay->written = item.written;
    entry.relay->size = item.size;
    entry.item.state = DownloadState::Running;
    entry.item.message.clear();
    try {
        entry.transfer->start(request, *entry.relay);
    } catch (const std::exception& e) {
        entry.item.state = DownloadState::Failed;
        entry.item.message = e.what();
    }
}

void DownloadList::pump() {
    int running = runningCount();
    for (auto& entry : entries_) {
        if (running >= maxRunning_)
            break;
        if (entry->item.state == DownloadState::Queued) {
            start(*entry);
            ++running;
            notifyChanged();
        }
    }
}

void DownloadList::stop(Entry& entry, DownloadState state) {
    if (entry.transfer) {
        // Events of the stopped run are not the list's any more; the watcher still hears them.
        ++entry.relay->generation;
        entry.transfer->abort();
        entry.transfer->wait();
    }
    entry.item.state = state;
    entry.item.speed = 0;
    entry.item.written = sizeOnDisk(entry.item.path());
    if (entry.relay->size >= 0)
        entry.item.size = entry.relay->size;
    markRecord(entry.item);
    notifyChanged();
}

void DownloadList::pause(std::uint64_t id) {
    Entry* e = find(id);
    if (!e || (e->item.state != DownloadState::Running && e->item.state != DownloadState::Queued))
        return;
    stop(*e, DownloadState::Paused);
    pump();
    scheduleSave();
}

void DownloadList::resume(std::uint64_t id) {
    Entry* e = find(id);
    if (!e || e->item.state == DownloadState::Running || e->item.state == DownloadState::Queued)
        return;
    e->item.state = DownloadState::Queued;
    e->item.message.clear();
    notifyChanged();
    pump();
    scheduleSave();
}

void DownloadList::abort(std::uint64_t id) {
    Entry* e = find(id);
    if (!e || (e->item.state != DownloadState::Running && e->item.state != DownloadState::Queued))
        return;
    stop(*e, DownloadState::Incomplete);
    pump();
    scheduleSave();
}

void DownloadList::cancel(std::uint64_t id, bool keepPart) {
    Entry* e = find(id);
    if (!e)
        return;
    const bool wasDone = e->item.state == DownloadState::Completed;
    stop(*e, wasDone ? DownloadState::Completed : DownloadState::Incomplete);
    if (!keepPart && !wasDone) {
        const DownloadItem& item = e->item;
        std::error_code error;
        std::filesystem::remove(item.path(), error);
        if (!item.section.empty() && !item.folder.empty()) {
            try {
                eraseRecord(Catalogue().folderInfoFile(item.section, item.folder), item.fileName);
            } catch (const std::exception&) {
                // The record stays for a file that is gone; the library tolerates that.
            }
        }
    }
    std::erase_if(entries_, [id](const auto& entry) { return entry->item.id == id; });
    notifyChanged();
    pump();
    scheduleSave();
}

void DownloadList::remove(std::uint64_t id) {
    Entry* e = find(id);
    if (!e || e->item.state == DownloadState::Running)
        return;
    if (e->transfer)
        e->transfer->wait();
    std::erase_if(entries_, [id](const auto& entry) { return entry->item.id == id; });
    notifyChanged();
    pump();
    scheduleSave();
}

void DownloadList::startNow(std::uint64_t id) {
    Entry* e = find(id);
    if (!e || e->item.state == DownloadState::Running)
        return;
    start(*e);
    notifyChanged();
    scheduleSave();
}

void DownloadList::moveUp(std::uint64_t id) {
    for (std::size_t i = 1; i < entries_.size(); ++i)
        if (entries_[i]->item.id == id) {
            std::swap(entries_[i], entries_[i - 1]);
            notifyChanged();
            return;
        }
}

void DownloadList::moveDown(std::uint64_t id) {
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i)
        if (entries_[i]->item.id == id) {
            std::swap(entries_[i], entries_[i + 1]);
            notifyChanged();
            return;
        }
}

void DownloadList::answer(std::uint64_t id, bool yes) {
    if (Entry* e = find(id); e && e->transfer) {
        e->relay->questionAnswered();
        e->transfer->answer(yes);
    }
}

void DownloadList::onStarted(std::uint64_t id, std::uint64_t generation) {
    Entry* e = find(id);
    if (!e || e->relay->generation != generation)
        return;
    e->item.size = e->relay->size;
    e->item.written = e->relay->written;
    // Marked from the first byte, so a crash leaves the file marked.
    markRecord(e->item);
    touch();
}

void DownloadList::onFinished(std::uint64_t id, std::uint64_t generation,
                              const TransferOutcome& outcome) {
    Entry* e = find(id);
    if (!e || e->relay->generation != generation || e->item.state != DownloadState::Running)
        return;
    DownloadItem& item = e->item;
    item.speed = 0;
    item.finished = clock_.now();
    if (!outcome.localPath.empty()) {
        const auto slash = outcome.localPath.find_last_of('/');
        item.fileName = outcome.localPath.substr(slash + 1);
    }
    item.written = sizeOnDisk(item.path());
    if (e->relay->size >= 0)
        item.size = e->relay->size;
    bool report = false;
    switch (outcome.result) {
        case TransferResult::Completed:
            item.state = DownloadState::Completed;
            item.size = item.written;
            report = true;
            break;
        case TransferResult::Declined:
            item.state = item.size >= 0 && item.written >= item.size ? DownloadState::Completed
                                                                     : DownloadState::Incomplete;
            break;
        case TransferResult::Aborted:
            item.state = DownloadState::Incomplete;
            break;
        case TransferResult::Failed:
        case TransferResult::TimedOut:
            item.state = DownloadState::Failed;
            item.message = outcome.messageBox.empty() ? outcome.reason : outcome.messageBox;
            if (item.cookiesLost && (outcome.status == 401 || outcome.status == 403))
                item.message =
                    "This download needs the cookies your browser sent with it, and those are "
                    "not kept when Fetchmoor closes. Start it again from the browser.";
            report = true;
            break;
    }
    markRecord(item);
    notifyChanged();
    const DownloadItem copy = item;
    const bool watched = e->watchedAtEnd;
    pump();
    scheduleSave();
    if (report && events_.finished)
        events_.finished(copy, watched);
}

void DownloadList::markRecord(const DownloadItem& item) {
    if (item.section.empty() || item.folder.empty() || item.fileName.empty())
        return;
    try {
        const std::string infoFile = Catalogue().folderInfoFile(item.section, item.folder);
        if (item.state == DownloadState::Completed) {
            if (hasRecordKey(infoFile, item.fileName, rec::kIncomplete))
                clearIncomplete(infoFile, item.fileName);
        } else if (std::filesystem::exists(item.path())) {
            markIncomplete(infoFile, item.fileName, {item.written, item.size});
        }
    } catch (const std::exception&) {
        // The mark is a convenience; the download itself is unaffected.
    }
}

std::vector<DownloadItem> DownloadList::items() const {
    std::vector<DownloadItem> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        DownloadItem item = entry->item;
        if (item.state == DownloadState::Running) {
            item.written = entry->relay->written;
            if (entry->relay->size >= 0)
                item.size = entry->relay->size;
            item.speed = entry->relay->speed();
        }
        result.push_back(std::move(item));
    }
    return result;
}

std::optional<DownloadItem> DownloadList::item(std::uint64_t id) const {
    for (DownloadItem& item : items())
        if (item.id == id)
            return item;
    return std::nullopt;
}

std::optional<std::uint64_t> DownloadList::findByPath(const std::string& path) const {
    for (const auto& entry : entries_)
        if (entry->item.path() == path)
            return entry->item.id;
    return std::nullopt;
}

int DownloadList::runningCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
        return e->item.state == DownloadState::Running;
    }));
}

DownloadList::Totals DownloadList::totals() const {
    Totals totals;
    for (const DownloadItem& item : items()) {
        if (item.state == DownloadState::Queued)
            ++totals.queued;
        if (item.state != DownloadState::Running)
            continue;
        ++totals.running;
        totals.speed += item.speed;
        if (item.size > 0) {
            totals.written += item.written;
            totals.size += item.size;
        }
    }
    return totals;
}

// --- downloads.ini ---

void DownloadList::save() {
    if (storeFile_.empty()) {
        dirty_ = false;
        return;
    }
    const std::vector<DownloadItem> snapshot = items();
    try {
        IniFile(storeFile_).update([&](IniDocument& doc) {
            for (const std::string& name : doc.sectionNames())
                doc.removeSection(name);
            for (const DownloadItem& item : snapshot) {
                const std::string s = kSectionPrefix + std::to_string(item.id);
                doc.set(s, "Url", item.url);
                doc.set(s, "Protocol", item.protocolTag);
                doc.set(s, "UrlBase", item.urlBase);
                doc.set(s, "TargetFileName", item.targetFileName);
                doc.set(s, "Directory", item.directory);
                doc.set(s, "FileName", item.fileName);
                doc.set(s, "NameChosen", item.nameChosen ? "1" : "0");
                doc.set(s, "Section", item.section);
                doc.set(s, "Folder", item.folder);
                doc.set(s, "State", stateKey(item.state));
                doc.set(s, "Size", std::to_string(item.size));
                doc.set(s, "Written", std::to_string(item.written));
                doc.set(s, "Message", item.message);
                doc.set(s, "Added", std::to_string(static_cast<long long>(item.added)));
                doc.set(s, "Finished", std::to_string(static_cast<long long>(item.finished)));
                doc.set(s, "HadCookies", item.hadCookies ? "1" : "0");
            }
        });
        saveProblem_.clear();
        dirty_ = false;
    } catch (const std::exception& e) {
        // Kept dirty: the next save tries again.
        saveProblem_ = e.what();
    }
    lastSave_ = std::chrono::steady_clock::now();
}

void DownloadList::scheduleSave() {
    dirty_ = true;
    if (saveScheduled_)
        return;
    saveScheduled_ = true;
    // Changes that come together (twenty downloads ending at once) make one write.
    post_([weak = std::weak_ptr<bool>(alive_), this] {
        if (weak.expired())
            return;
        saveScheduled_ = false;
        if (dirty_)
            save();
    });
}

void DownloadList::saveIfDue(std::chrono::milliseconds interval) {
    const bool running = runningCount() > 0;
    if (!dirty_ && !running)
        return;
    if (std::chrono::steady_clock::now() - lastSave_ < interval)
        return;
    save();
}

void DownloadList::load(bool resumeUnfinished) {
    IniFile file(storeFile_);
    if (storeFile_.empty() || !file.exists())
        return;
    const IniDocument doc = file.snapshot();
    const std::time_t now = clock_.now();
    for (const std::string& name : doc.sectionNames()) {
        if (name.rfind(kSectionPrefix, 0) != 0)
            continue;
        auto read = [&](const char* key) { return doc.read(name, key).value_or(""); };
        auto entry = std::make_unique<Entry>();
        DownloadItem& item = entry->item;
        item.id = static_cast<std::uint64_t>(
            toInteger(name.substr(std::char_traits<char>::length(kSectionPrefix)), 0));
        if (item.id == 0 || find(item.id))
            item.id = nextId_;
        nextId_ = std::max(nextId_, item.id + 1);
        item.url = read("Url");
        item.protocolTag = read("Protocol");
        item.urlBase = read("UrlBase");
        item.targetFileName = read("TargetFileName");
        item.directory = read("Directory");
        item.fileName = read("FileName");
        item.nameChosen = read("NameChosen") != "0";
        item.section = read("Section");
        item.folder = read("Folder");
        item.state = stateFromKey(read("State"));
        item.size = toInteger(read("Size"), -1);
        item.message = read("Message");
        item.added = static_cast<std::time_t>(toInteger(read("Added"), 0));
        item.finished = static_cast<std::time_t>(toInteger(read("Finished"), 0));
        item.hadCookies = read("HadCookies") == "1";
        item.cookiesLost = item.hadCookies;
        if (item.url.empty() || item.fileName.empty() || item.directory.empty())
            continue;
        // The file tells how far it got, whatever the list last said.
        item.written = sizeOnDisk(item.path());
        if (item.state == DownloadState::Completed && !sameDay(item.finished, now))
            continue;
        if (item.state == DownloadState::Running || item.state == DownloadState::Queued)
            item.state = resumeUnfinished ? DownloadState::Queued : DownloadState::Incomplete;
        // After a crash the library's mark says how far the file really got.
        if (item.state != DownloadState::Completed)
            markRecord(item);
        entry->relay = std::make_unique<Relay>(*this, item.id);
        entries_.push_back(std::move(entry));
    }
    notifyChanged();
    pump();
}

}  // namespace fm
