#include "download/download_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/clock.h"
#include "core/secret_store.h"
#include "download/asker_state.h"
#include "download/checksum.h"
#include "download/download_list_parts.h"
#include "library/catalogue.h"
#include "library/records.h"
#include "library/scan_and_open.h"
#include "net/file_names.h"
#include "net/url_parts.h"

namespace fm {

using detail::sizeOnDisk;
using detail::stateKey;

namespace {

const char* const kPasswordNeededMessage =
    "This download needs the password that was in its address, and it is not kept when "
    "Fetchmoor closes. Start it again with the password in the address.";
const char* const kLookingUpPasswordMessage = "Looking up the saved password...";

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

namespace {

constexpr const char* kStoppedMessage = "Stopped before the end; Resume continues it.";

// What a run that was declined says: the file was left as it was, and why.
std::string declinedMessage(const DownloadItem& item, const std::string& before) {
    if (!item.wroteFile)
        return "\"" + item.fileName +
               "\" is already in the folder and was not written by this download; it was left "
               "as it was.";
    if (item.state == DownloadState::Completed)
        return {};
    return before.empty() ? "The file was not downloaded again; it was left as it was." : before;
}

// The file's record keeps what the file was checked against, and when it matched. A file that
// arrived again without a check loses an earlier verification, which no longer speaks for it.
void recordChecksumCheck(const DownloadItem& item, const TransferOutcome& outcome,
                         std::time_t now) {
    if (item.section.empty() || item.folder.empty() || item.fileName.empty())
        return;
    const bool checked = !outcome.checksumAlgorithm.empty();
    const bool completed = outcome.result == TransferResult::Completed;
    // Only a file that arrived whole, or that its check turned down, says anything new.
    if (!completed && !(checked && outcome.result == TransferResult::Failed))
        return;
    try {
        const std::string infoFile = Catalogue().folderInfoFile(item.section, item.folder);
        if (!checked) {
            forgetVerification(infoFile, item.fileName);
            return;
        }
        const auto expected = parseChecksum(item.checksum);
        if (!expected)
            return;
        const bool verified = completed && outcome.checksumMatched;
        saveChecksumCheck(infoFile, item.fileName, checksumText(*expected),
                          verified ? std::optional<std::time_t>(now) : std::nullopt);
    } catch (const std::exception&) {
        // Like the Incomplete mark, the record's note of the check is a convenience: the
        // download's own state and message already say how it ended.
    }
}

// The file's Incomplete mark as the item says: cleared once complete, made or updated for a
// file the download has written (or one marked already) that is still there.
void markRecordOf(const DownloadItem& item, bool fileWritten) {
    try {
        const std::string infoFile = Catalogue().folderInfoFile(item.section, item.folder);
        auto marked = [&] { return hasRecordKey(infoFile, item.fileName, rec::kIncomplete); };
        if (item.state == DownloadState::Completed) {
            if (marked())
                clearIncomplete(infoFile, item.fileName);
        } else if ((fileWritten || marked()) && std::filesystem::exists(item.path())) {
            markIncomplete(infoFile, item.fileName, {item.written, item.size});
        }
    } catch (const std::exception&) {
        // The mark is a convenience; the download itself is unaffected.
    }
}

}  // namespace

void finishCompletedDownload(const DownloadItem& item, Shell& shell, Prompter& prompter,
                             const Clock& clock, LibraryView* view) {
    if (item.state != DownloadState::Completed || item.section.empty() || item.folder.empty())
        return;
    finishDownloadedFile(shell, prompter, clock, item.path(), item.section, item.folder, view);
}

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
            entry->relay->applyFileFacts(entry->item);
            if (entry->item.state == DownloadState::Running) {
                // Back as it was: a restart resumes it.
                entry->item.state = DownloadState::Queued;
                entry->item.written = detail::writtenOf(entry->item, entry->relay->written);
                dirty_ = true;
            }
        }
    // An answer that will not come: the next run asks again.
    for (auto& entry : entries_)
        if (entry->passwordLookup == Entry::PasswordLookup::Pending &&
            entry->item.message == kLookingUpPasswordMessage) {
            entry->item.message.clear();
            dirty_ = true;
        }
    alive_.reset();
    if (dirty_)
        save();
    // Everything handed to the writer reaches the disk before the list goes.
    writes_.reset();
}

void DownloadList::afterWrites(std::function<void()> then) {
    writeLater([post = post_, weak = std::weak_ptr<bool>(alive_), then = std::move(then)] {
        post([weak, then] {
            if (!weak.expired())
                then();
        });
    });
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

void DownloadList::setConnections(int count) {
    connections_ = std::clamp(count, 1, 16);
}

void DownloadList::setSpeedLimit(std::uint64_t id, std::int64_t bytesPerSecond) {
    Entry* e = find(id);
    if (!e)
        return;
    e->item.speedLimit = std::max<std::int64_t>(0, bytesPerSecond);
    if (e->transfer)
        e->transfer->setSpeedLimit(e->item.speedLimit);
    notifyChanged();
    scheduleSave();
}

void DownloadList::touch() {
    dirty_ = true;
}

void DownloadList::notifyChanged() {
    touch();
    if (events_.changed)
        events_.changed();
}

std::uint64_t DownloadList::add(const DownloadOrder& request, const std::string& section,
                                const std::string& folder, TransferObserver* view,
                                std::optional<DownloadRecord> record) {
    // The name as the file system takes it, so a download re-added under it is found.
    const std::string path = request.folderDirectory +
                             fitFileName(request.fileName, fileNameLimit(request.folderDirectory));
    Entry* entry = nullptr;
    if (const auto existing = findByPath(path)) {
        entry = find(*existing);
        // One transfer per file: a second would mix two downloads in one file, so it is
        // another download, under a name of its own.
        if (entry->item.state == DownloadState::Running ||
            entry->item.state == DownloadState::Queued)
            entry = nullptr;
        else
            entry->keepStanding();
    }
    if (!entry) {
        auto created = std::make_unique<Entry>();
        created->item.id = nextId_++;
        created->item.added = clock_.now();
        created->relay = std::make_unique<Relay>(*this, created->item.id);
        entry = created.get();
        entries_.push_back(std::move(created));
    }
    DownloadItem& item = entry->item;
    // A password in the address stays in memory; the item's address, shown and stored, is
    // without it.
    const std::string url = detail::withoutPassword(request.url);
    // Another address for the same file: what was known of the old one's size goes.
    if (item.url != url)
        item.size = -1;
    item.url = url;
    item.protocolTag = transferProtocolTag(request.protocolTag);
    item.urlBase = detail::withoutPassword(request.urlBase);
    entry->keepPasswordOf(request.url, request.urlBase);
    // One kept for the address it had before goes with it (asked while the item still says
    // it had one).
    if (entry->password.empty())
        forgetPassword(item);
    item.hadPassword = !entry->password.empty();
    if (item.hadPassword)
        keepPassword(*entry);
    item.targetFileName = request.targetFileName;
    item.directory = request.folderDirectory;
    item.fileName = request.fileName;
    item.nameChosen = request.nameChosen;
    item.section = section;
    item.folder = folder;
    item.hadCookies = !request.cookie.empty();
    item.cookiesLost = false;
    item.checksum = request.checksum;
    item.speedLimit = request.speedLimit;
    if (record) {
        item.record = std::move(record);
        // Kept, stored and written into the file's record: never with the password.
        item.record->source = detail::withoutPassword(item.record->source);
    }
    item.message.clear();
    item.state = DownloadState::Queued;
    holdName(item);
    item.written = sizeOnDisk(item.path());
    entry->cookie = request.cookie;
    entry->cookieOrigin = cookieOriginOf(request.url, request.cookieOrigin);
    entry->referer = request.referer;
    entry->userAgent = request.userAgent;
    entry->relay->setView(view);
    if (view && item.fileName != request.fileName)
        view->onFileName(item.fileName);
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

TransferRequest DownloadList::requestFor(const Entry& entry) const {
    const DownloadItem& item = entry.item;
    TransferRequest request;
    request.url = item.url;
    request.protocolTag = item.protocolTag;
    request.urlBase = item.urlBase;
    request.targetFileName = item.targetFileName;
    request.folderDirectory = item.directory;
    request.fileName = item.fileName;
    request.resume = true;
    request.nameChosen = item.nameChosen;
    if (!entry.password.empty()) {
        if (detail::originOf(item.url) == entry.passwordOrigin)
            request.url = detail::withPassword(item.url, entry.password);
        if (detail::originOf(item.urlBase) == entry.passwordOrigin)
            request.urlBase = detail::withPassword(item.urlBase, entry.password);
    }
    request.cookie = entry.cookie;
    request.cookieOrigin = entry.cookieOrigin;
    request.referer = entry.referer;
    request.userAgent = entry.userAgent;
    request.checksum = item.checksum;
    request.speedLimit = item.speedLimit;
    request.connections = connections_;
    request.segments = item.segments;
    request.claimName = [names = names_, id = item.id,
                         directory = item.directory](const std::string& proposed) {
        return names->take(id, directory, proposed, false);
    };
    request.origin = item.origin;
    request.proxy = proxy_;
    return request;
}

void DownloadList::start(Entry& entry) {
    if (entry.item.hadPassword && entry.password.empty() && awaitingPassword(entry))
        return;
    if (!entry.transfer)
        entry.transfer = std::make_unique<Transfer>(options_);
    entry.transfer->wait();
    // A download started again (a finished one, or one that failed before its first byte)
    // takes its name anew: another may hold it by now.
    entry.item.fileName =
        names_->take(entry.item.id, entry.item.directory, entry.item.fileName, true);
    const DownloadItem& item = entry.item;
    const TransferRequest request = requestFor(entry);
    if (item.hadPassword && entry.password.empty()) {
        // Fetched without it, the server would refuse or serve another file.
        entry.item.state = DownloadState::Failed;
        entry.item.message = kPasswordNeededMessage;
        return;
    }
    ++entry.relay->generation;
    entry.relay->resetSpeed();
    entry.relay->resetFileFacts();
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

namespace {

// The download's own entry in the keyring: the list's file and its number. The password is
// found again only for the origin and user it was kept for.
std::string passwordOwner(const std::string& storeFile, std::uint64_t id) {
    return storeFile + "#" + std::to_string(id);
}

SecretKey passwordKey(const std::string& storeFile, const DownloadItem& item,
                      const std::string& origin) {
    std::string user = detail::userOf(item.url);
    if (user.empty())
        user = detail::userOf(item.urlBase);
    return {origin, user, passwordOwner(storeFile, item.id)};
}

}  // namespace

bool DownloadList::awaitingPassword(Entry& entry) {
    using Lookup = Entry::PasswordLookup;
    if (entry.passwordLookup == Lookup::Pending)
        return true;
    // A list in memory only has nothing kept from an earlier run.
    if (!secrets_ || storeFile_.empty() || entry.passwordLookup == Lookup::Failed)
        return false;
    entry.passwordLookup = Lookup::Pending;
    entry.item.state = DownloadState::Queued;
    entry.item.message = kLookingUpPasswordMessage;
    // Asked for the origin it will be sent to: a password kept for another is never found.
    const SecretKey key = passwordKey(storeFile_, entry.item, detail::originOf(entry.item.url));
    secrets_->lookUp(key, [post = post_, weak = std::weak_ptr<bool>(alive_), this,
                           id = entry.item.id, origin = key.origin](const SecretLookup& answer) {
        post([weak, this, id, origin, answer] {
            if (!weak.expired())
                onPasswordLookedUp(id, origin, answer);
        });
    });
    return true;
}

void DownloadList::onPasswordLookedUp(std::uint64_t id, const std::string& origin,
                                      const SecretLookup& answer) {
    Entry* e = find(id);
    if (!e || e->passwordLookup != Entry::PasswordLookup::Pending)
        return;
    if (answer.status == SecretLookup::Status::Found && !answer.secret.empty()) {
        e->password = answer.secret;
        e->passwordOrigin = origin;
        e->passwordLookup = Entry::PasswordLookup::None;
    } else {
        // Started, it fails with the message that asks for the password again.
        e->passwordLookup = Entry::PasswordLookup::Failed;
    }
    if (e->item.message == kLookingUpPasswordMessage)
        e->item.message.clear();
    notifyChanged();
    pump();
    scheduleSave();
}

void DownloadList::keepPassword(const Entry& entry) {
    if (secrets_ && !storeFile_.empty())
        secrets_->keep(passwordKey(storeFile_, entry.item, entry.passwordOrigin), entry.password);
}

void DownloadList::forgetPassword(const DownloadItem& item) {
    if (secrets_ && !storeFile_.empty() && item.hadPassword)
        secrets_->forget(passwordOwner(storeFile_, item.id));
}

void DownloadList::pump() {
    int running = runningCount();
    for (auto& entry : entries_) {
        if (running >= maxRunning_)
            break;
        if (entry->item.state == DownloadState::Queued) {
            start(*entry);
            if (entry->item.state == DownloadState::Running)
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
        entry.relay->applyFileFacts(entry.item);
    }
    entry.item.state = state;
    entry.item.speed = 0;
    if (state == DownloadState::Incomplete)
        entry.item.message = kStoppedMessage;
    entry.item.written = detail::writtenOf(entry.item, entry.relay->written);
    if (entry.relay->size >= 0)
        entry.item.size = entry.relay->size;
    // Stopped before the list heard of the first bytes: the file is written all the same.
    const bool fileWritten = entry.relay->begunWriting();
    if (fileWritten)
        writePendingRecord(entry.item);
    markRecord(entry.item, fileWritten);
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
    e->keepStanding();
    e->item.state = DownloadState::Queued;
    e->item.message.clear();
    // The keyring may have been locked or not running before.
    e->passwordLookup = Entry::PasswordLookup::None;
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
    // Only what this download wrote goes: a file it found at the path is the user's.
    if (!keepPart && !wasDone && e->item.wroteFile) {
        const DownloadItem& item = e->item;
        std::error_code error;
        std::filesystem::remove(item.path(), error);
        if (!item.section.empty() && !item.folder.empty())
            writeLater([section = item.section, folder = item.folder, name = item.fileName] {
                try {
                    eraseRecord(Catalogue().folderInfoFile(section, folder), name);
                } catch (const std::exception&) {
                    // The record stays for a file that is gone; the library tolerates that.
                }
            });
    }
    forgetPassword(e->item);
    names_->release(id);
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
    forgetPassword(e->item);
    names_->release(id);
    std::erase_if(entries_, [id](const auto& entry) { return entry->item.id == id; });
    notifyChanged();
    pump();
    scheduleSave();
}

void DownloadList::startNow(std::uint64_t id) {
    Entry* e = find(id);
    if (!e || e->item.state == DownloadState::Running)
        return;
    e->keepStanding();
    if (e->passwordLookup == Entry::PasswordLookup::Failed)
        e->passwordLookup = Entry::PasswordLookup::None;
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
    e->relay->applyFileFacts(e->item);
    writePendingRecord(e->item);
    // Marked from the first byte, so a crash leaves the file marked.
    markRecord(e->item, true);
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
    e->relay->applyFileFacts(item);
    item.written = detail::writtenOf(item, e->relay->written);
    if (e->relay->size >= 0)
        item.size = e->relay->size;
    bool report = false;
    switch (outcome.result) {
        case TransferResult::Completed:
            item.state = DownloadState::Completed;
            item.size = item.written;
            item.segments.clear();
            report = true;
            break;
        case TransferResult::Declined:
            // The file is as it was, and so is its standing: never taken for done by its size.
            item.state = e->stateBefore;
            item.message = declinedMessage(item, e->messageBefore);
            break;
        case TransferResult::Aborted:
            item.state = DownloadState::Incomplete;
            item.message = kStoppedMessage;
            break;
        case TransferResult::Failed:
        case TransferResult::TimedOut:
            item.state = DownloadState::Failed;
            item.message = outcome.messageBox.empty() ? outcome.reason : outcome.messageBox;
            if (item.cookiesLost && (outcome.status == 401 || outcome.status == 403))
                item.message =
                    "This download needs the cookies your browser sent with it, and those are "
                    "not kept when Fetchmoor closes. Start it again from the browser.";
            if (item.message.empty())
                item.message = "The download failed without a reason given.";
            report = true;
            break;
    }
    // A file that came whole without a first body byte (an empty one) was written too.
    const bool fileWritten =
        e->relay->begunWriting() || outcome.result == TransferResult::Completed;
    if (fileWritten)
        writePendingRecord(item);
    writeLater([item, outcome] { recordChecksumCheck(item, outcome, item.finished); });
    holdName(item);
    // A declined run leaves the record as it was.
    if (outcome.result != TransferResult::Declined)
        markRecord(item, fileWritten);
    notifyChanged();
    const DownloadItem copy = item;
    const bool watched = e->watchedAtEnd;
    pump();
    scheduleSave();
    if (report && events_.finished)
        afterWrites([this, copy, watched] { events_.finished(copy, watched); });
}

void DownloadList::holdName(DownloadItem& item) {
    const bool holds =
        item.state == DownloadState::Queued || item.state == DownloadState::Running ||
        item.state == DownloadState::Paused || item.state == DownloadState::Incomplete ||
        (item.state == DownloadState::Failed && std::filesystem::exists(item.path()));
    if (holds)
        item.fileName = names_->take(item.id, item.directory, item.fileName, true);
    else
        names_->release(item.id);
}

namespace {

// The moment a write was handed over, for the writer's thread to stamp it with.
class MomentClock : public Clock {
  public:
    explicit MomentClock(std::time_t moment) : moment_(moment) {}
    std::time_t now() const override { return moment_; }

  private:
    std::time_t moment_;
};

}  // namespace

void DownloadList::writePendingRecord(DownloadItem& item) {
    if (!item.record || item.section.empty() || item.folder.empty() || item.fileName.empty())
        return;
    DownloadRecord record = std::move(*item.record);
    item.record.reset();
    scheduleSave();
    writeLater([this, weak = std::weak_ptr<bool>(alive_), post = post_, id = item.id,
                section = item.section, folder = item.folder, name = item.fileName,
                record = std::move(record), moment = clock_.now()] {
        try {
            saveDownloadRecord(Catalogue().folderInfoFile(section, folder), name, record,
                               MomentClock(moment));
        } catch (const std::exception&) {
            // Given back to the download: its next start writes it.
            post([this, weak, id, name, record] {
                Entry* e = weak.expired() ? nullptr : find(id);
                if (!e || e->item.record || e->item.fileName != name)
                    return;
                e->item.record = record;
                scheduleSave();
            });
        }
    });
}

void DownloadList::markRecord(const DownloadItem& item, bool fileWritten) {
    if (item.section.empty() || item.folder.empty() || item.fileName.empty())
        return;
    // A file this download did not write is not its to mark.
    if (item.state != DownloadState::Completed && !item.wroteFile)
        return;
    writeLater([item, fileWritten] { markRecordOf(item, fileWritten); });
}

DownloadItem DownloadList::liveItem(const Entry& entry) {
    DownloadItem item = entry.item;
    if (item.state == DownloadState::Running) {
        item.written = entry.relay->written;
        if (entry.relay->size >= 0)
            item.size = entry.relay->size;
        item.speed = entry.relay->speed();
    }
    return item;
}

std::vector<DownloadItem> DownloadList::items() const {
    std::vector<DownloadItem> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_)
        result.push_back(liveItem(*entry));
    return result;
}

std::optional<DownloadItem> DownloadList::item(std::uint64_t id) const {
    if (const Entry* entry = find(id))
        return liveItem(*entry);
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

}  // namespace fm
