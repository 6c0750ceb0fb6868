// Every download of the program, whether a dialog shows it or not: the queue
// that decides which run, the transfers themselves, and the list kept in the
// profile (downloads.ini) so a restart or a crash loses none of them.
//
// The list lives on one thread (the UI thread in the program). Each transfer's
// worker reports through a relay that keeps the figures in atomics and hands
// every state change back to the list's thread through `Post`, in order. The
// list's durable writes (downloads.ini, the files' records and Incomplete
// marks) run in order on a writer thread of its own, never on the list's.
// A view (the download dialog) may watch one download: the relay forwards the
// worker's calls to it as well. A download nobody watches answers questions
// with their default button.
//
// States:
//   Queued      waiting for a free slot (at most maxRunning() run at once)
//   Running     its transfer is running
//   Paused      stopped by the user; the partial file stays
//   Incomplete  stopped some other way (aborted, declined, or left by a crash
//               with resume at start off); the partial file stays
//   Failed      the transfer failed; `message` says why
//   Completed   the file is whole
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/serial_worker.h"
#include "download/download_order.h"
#include "download/name_reservations.h"
#include "download/transfer_engine.h"
#include "library/records.h"

namespace fm {

class Clock;
class LibraryView;
class Prompter;
class SecretStore;
struct SecretLookup;
class Shell;

enum class DownloadState { Queued, Running, Paused, Incomplete, Failed, Completed };

// The words a list shows for a state: "Queued", "Downloading", "Paused",
// "Incomplete", "Failed", "Completed".
const char* downloadStateWords(DownloadState state);

struct DownloadItem {
    std::uint64_t id = 0;
    // How it is fetched (see TransferRequest).
    std::string url;
    std::string protocolTag;
    std::string urlBase;
    std::string targetFileName;
    std::string directory;  // the folder directory, ending in '/'
    std::string fileName;
    bool nameChosen = true;
    // Where it belongs in the library (names); empty for a download outside it.
    std::string section;
    std::string folder;
    DownloadState state = DownloadState::Queued;
    TransferSize size = -1;  // -1: not known
    TransferSize written = 0;
    double speed = 0;  // bytes per second over the last few seconds; 0 unless running
    std::string message;
    std::time_t added = 0;
    std::time_t finished = 0;
    // The browser sent cookies with it; they are kept in memory only.
    bool hadCookies = false;
    bool cookiesLost = false;
    // Its address held a password; the address is kept without it, the password in memory only.
    bool hadPassword = false;
    // The checksum the file must have (TransferRequest::checksum); empty: none.
    std::string checksum;
    // Bytes per second this download may take; 0: no limit of its own.
    std::int64_t speedLimit = 0;
    // A segmented download's progress by segment, from its last run (TransferRequest::segments).
    std::string segments;
    // This download wrote the file at path() (it began writing its bytes there): only then
    // may cancelling it remove the file or its record.
    bool wroteFile = false;
    // What the file was fetched from, as the transfer last kept it (TransferRequest::origin).
    std::string origin;
    // The record the file gets when this download starts writing it (its first body bytes),
    // so a download that writes nothing leaves an existing file's record as it was; none once
    // written, or for a download that keeps the file's record it has.
    std::optional<DownloadRecord> record;

    std::string path() const { return directory + fileName; }
    // Seconds to the end at the present speed; -1 when not known.
    std::int64_t secondsLeft() const;
    // 0..100; -1 when the size is not known.
    int percent() const;
};

// What a completed download's file record asks for at its end (the virus scan, the opening),
// for the handler of DownloadList::Events::finished; nothing for a download that did not
// complete or lies outside the library. Throws like finishDownloadedFile (library/scan_and_open.h).
void finishCompletedDownload(const DownloadItem& item, Shell& shell, Prompter& prompter,
                             const Clock& clock, LibraryView* view);

class DownloadList {
  public:
    // Runs a function later on the list's thread, in the order given.
    using Post = std::function<void(std::function<void()>)>;

    struct Events {
        // A download completed or failed (not paused, aborted or cancelled); `watched`: a
        // view (its dialog) was watching it at the end and has told the user itself. Heard
        // once the file's record is written, so a handler reads it as the download left it.
        std::function<void(const DownloadItem&, bool watched)> finished;
        // Rows were added, removed, moved, or changed state.
        std::function<void()> changed;
    };

    // An empty storeFile keeps the list in memory only.
    DownloadList(std::string storeFile, Post post, const Clock& clock,
                 TransferOptions options = {});
    // Stops every transfer (partial files stay) and writes the list.
    ~DownloadList();
    DownloadList(const DownloadList&) = delete;
    DownloadList& operator=(const DownloadList&) = delete;

    void setEvents(Events events) { events_ = std::move(events); }
    // Where passwords of addresses are kept between runs (the desktop's keyring); without one,
    // or for a list kept in memory only, a password lives as long as the list. Set before
    // load(); the store outlives the list.
    void setSecretStore(SecretStore* secrets) { secrets_ = secrets; }
    // How many run at once (at least 1); a raised limit starts queued downloads.
    void setMaxRunning(int count);
    int maxRunning() const { return maxRunning_; }
    // Connections per HTTP(S) download from the next start on (1 to 16).
    void setConnections(int count);
    int connections() const { return connections_; }
    // The Options' proxy for HTTP(S) from the next start on (TransferRequest::proxy); empty:
    // the environment decides.
    void setProxy(std::string url) { proxy_ = std::move(url); }
    const std::string& proxy() const { return proxy_; }

    // Reads the stored list: unfinished downloads come back Queued when
    // `resumeUnfinished`, else Incomplete; completed ones of earlier days are
    // dropped. Call once, before adding.
    void load(bool resumeUnfinished);
    // Hands the list as it stands to the writer (a write failure is kept in lastSaveProblem()
    // once the list's thread hears of it).
    void save();
    // Blocks until every write handed over so far is on disk (tests; the destructor).
    void waitForWrites() { writes_->waitIdle(); }
    // Writes it when something changed and the last write is `interval` old.
    void saveIfDue(std::chrono::milliseconds interval = std::chrono::seconds(3));
    const std::string& lastSaveProblem() const { return saveProblem_; }

    // A new download, queued behind the others; starts at once when a slot is
    // free. The order's cookies and password stay in memory. `view`, when given, watches it.
    // `record`, when given, is written into the file's record once the download starts writing the
    // file. The name is fitted to the file system; one that another queued or running download
    // holds gives the next free one ("report (2).bin"), which the view hears as onFileName.
    std::uint64_t add(const DownloadOrder& order, const std::string& section,
                      const std::string& folder, TransferObserver* view = nullptr,
                      std::optional<DownloadRecord> record = std::nullopt);
    // Watches a download from now on / stops watching it (only when `view` is the watcher).
    void attach(std::uint64_t id, TransferObserver* view);
    void detach(std::uint64_t id, TransferObserver* view);
    bool watched(std::uint64_t id) const;

    void pause(std::uint64_t id);   // Running or Queued -> Paused
    void resume(std::uint64_t id);  // Paused, Incomplete, Failed -> Queued
    // Stops a running download the way the dialog's Abort does: Incomplete.
    void abort(std::uint64_t id);
    // Stops it and forgets it; the partial file is deleted unless `keepPart`.
    void cancel(std::uint64_t id, bool keepPart);
    // Forgets a download that is not running; its file stays.
    void remove(std::uint64_t id);
    void startNow(std::uint64_t id);
    void moveUp(std::uint64_t id);
    void moveDown(std::uint64_t id);
    // Replies to a question of a watched download.
    void answer(std::uint64_t id, bool yes);
    // A download's own limit, bytes per second (0: none); a running one slows within a second.
    void setSpeedLimit(std::uint64_t id, std::int64_t bytesPerSecond);

    std::vector<DownloadItem> items() const;
    std::optional<DownloadItem> item(std::uint64_t id) const;
    // The download writing this file, if any is listed.
    std::optional<std::uint64_t> findByPath(const std::string& path) const;
    // True once nothing runs (for tests and shutdown).
    int runningCount() const;
    struct Totals {
        int running = 0;
        int queued = 0;
        TransferSize written = 0;  // of running downloads with a known size
        TransferSize size = 0;
        double speed = 0;
    };
    Totals totals() const;

  private:
    struct Entry;
    class Relay;

    Entry* find(std::uint64_t id) const;
    // The item as it stands now: a running one with its transfer's latest figures.
    static DownloadItem liveItem(const Entry& entry);
    void start(Entry& entry);
    // The transfer's request for a run of the download: what it keeps, what only memory holds
    // (the browser's context, a password) and the list's settings of the moment.
    TransferRequest requestFor(const Entry& entry) const;
    // A download whose password is not in memory asks the keyring for it: true while the
    // answer is awaited (the download stays queued).
    bool awaitingPassword(Entry& entry);
    void onPasswordLookedUp(std::uint64_t id, const std::string& origin,
                            const SecretLookup& answer);
    // Keeps the download's password in the keyring / forgets it there.
    void keepPassword(const Entry& entry);
    void forgetPassword(const DownloadItem& item);
    void stop(Entry& entry, DownloadState state);
    void pump();
    void onStarted(std::uint64_t id, std::uint64_t generation);
    void onFinished(std::uint64_t id, std::uint64_t generation, const TransferOutcome& outcome);
    // The file's Incomplete mark follows the item; a mark is made only for a file the download
    // has written (`fileWritten`), so one that failed before its first byte leaves the record
    // of a file already there as it was.
    void markRecord(const DownloadItem& item, bool fileWritten = false);
    // Writes the record a download carries into its file's record, once.
    void writePendingRecord(DownloadItem& item);
    // Takes the item's name among the list's while its state or its partial file holds one
    // (the item may get a numbered name); gives it up otherwise.
    void holdName(DownloadItem& item);
    void touch();
    // Writes the list once the changes of this moment are all made.
    void scheduleSave();
    // Runs a write on the writer, after those handed over before it.
    void writeLater(std::function<void()> write) { writes_->run(std::move(write)); }
    // Runs `then` on the list's thread once every write handed over so far is done, unless the
    // list is gone by then.
    void afterWrites(std::function<void()> then);
    void notifyChanged();

    std::string storeFile_;
    Post post_;
    const Clock& clock_;
    TransferOptions options_;
    SecretStore* secrets_ = nullptr;
    Events events_;
    int maxRunning_ = 3;
    int connections_ = 4;
    std::string proxy_;
    std::uint64_t nextId_ = 1;
    std::vector<std::unique_ptr<Entry>> entries_;  // in queue order
    // Shared with the workers, which take the names servers propose.
    std::shared_ptr<NameReservations> names_ = std::make_shared<NameReservations>();
    bool dirty_ = false;
    bool saveScheduled_ = false;
    std::chrono::steady_clock::time_point lastSave_{};
    std::string saveProblem_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last: its jobs hold copies only, and it is emptied in the destructor first.
    std::unique_ptr<SerialWorker> writes_ = std::make_unique<SerialWorker>();
};

}  // namespace fm
