// The transfer engine behind a download dialog: one HTTP(S) or FTP download on
// a worker thread of its own, reporting to the dialog through an observer.
//
// How the dialog uses it
// ----------------------
//   fm::Transfer transfer;                 // one per dialog; reusable after it finished
//   transfer.start(request, observer);     // returns at once; the worker runs the download
//   transfer.abort();                      // the "&Abort" button; returns at once
//   transfer.answer(true / false);         // reply to TransferObserver::onQuestion
//   transfer.wait();                       // joins the worker (the destructor aborts and waits)
//
// Every TransferObserver method is called on the worker thread, one at a time, in the order
// the download produces them. A Qt dialog forwards each call to its UI thread with a queued
// call (QMetaObject::invokeMethod(dialog, ..., Qt::QueuedConnection)), which keeps the order.
// Observer methods must not block for long and must not call wait() (the worker would wait
// for itself); questions are answered later through answer(), never from inside onQuestion.
//
// Order of events of one download
// -------------------------------
// HTTP: onLogLine for each received header line (status line included) of HEAD, then
//   onRedirect / onFtpHandover where a redirect is met, "Fetchmoor:  Starting download at byte
//   <n>" when resuming, onTransferStart, the GET's header lines, onDocumentBegin with the first
//   body bytes, onProgress (coalesced, the latest value wins, the exact final value always
//   arrives), onCompleted when the file is whole, "Fetchmoor:  End Download", onDocumentEnd,
//   and onFinished last.
// FTP: onLogLine for each line of the control connection ("> " command, "< " reply),
//   onTransferStart, onDocumentBegin when a 150 reply names the byte count, onProgress,
//   onCompleted, the "< 226 ..." line, onDocumentEnd, the QUIT lines, onFinished.
// A partial copy is continued only while the server still has the file it came from: its
// validators (HTTP ETag / Last-Modified, FTP SIZE / MDTM) are kept with the file until it is
// whole, and when the server's differ, "Fetchmoor:  The file on the server has changed since
// the partial copy was written, starting again at byte 0" is logged and the file is fetched
// from byte 0. The same happens when the length the copy started with (kept beside them) is not
// the server's length now, whether HEAD or a 206 reply's total tells it. A copy fetched in
// segments is continued only by ranges over HTTP: over FTP, like a copy of an HTTP server's
// file, it is not appended to with REST but fetched again after the RestartFtp question. A file
// is kept as complete only once its checksum matched; a whole copy never checked is checked at
// the next start, nothing fetched. Where the file system keeps no extended attributes, the
// origin the caller kept (TransferRequest::origin, from onOriginKept) stands in for the file's
// own.
// onFinished is always the last call, exactly once per start().
//
// What the dialog does with onFinished (TransferOutcome::result):
//   Completed  the wrap-up: open the file when "Immediately after it is downloaded" is chosen,
//              close the dialog when "Auto-Exit when complete" is checked.
//   Declined   the user answered No to a question: AbortDownload, EndDownload.
//   Aborted    abort() was called (the dialog has already run AbortDownload).
//   Failed, TimedOut
//              AbortDownload; bring the dialog to the front and show messageBox, which says
//              in plain words why (every failure that remains after the automatic retries,
//              and every local one). The log lines saying why have already arrived.
// A HEAD reply without a size, or a refused HEAD (405, 403, 501), does not stop a download:
// the GET goes ahead and the size is whatever its reply says (onDocumentBegin with -1 when
// it says none). Transient failures are retried after the waits of retryWaits, each retry
// logged ("Fetchmoor:  Retrying in <n> seconds (retry <i> of <n>)") and resuming the copy.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/transfer_size.h"

namespace fm {

enum class TransferProtocol { Http, Ftp };

// What the dialog hands over when a download starts (its fields of the same meaning).
struct TransferRequest {
    std::string url;              // download URL: fetched as is by HTTP(S)
    std::string protocolTag;      // "http" selects HTTP (https URLs included); else FTP
    std::string targetFileName;   // FTP: the remote file name asked of the server
    std::string urlBase;          // FTP: host[:port] and directory are taken from it
    std::string folderDirectory;  // the folder directory, ending in '/'
    std::string fileName;         // the local file name (text of edtName)
    bool resume = true;           // FTP: continue a non-empty local copy with REST
    // The file name was typed by the user or decided by the browser: a name the server
    // proposes (Content-Disposition) does not replace it.
    bool nameChosen = false;
    // The browser's context, sent with every request (HEAD, GET, resumes); the cookie only to
    // its origin. Held in memory only: never logged or stored.
    std::string cookie;
    // The origin (originOf) of the address the browser handed over, which the cookie belongs
    // to; empty: that of url. Kept apart because url follows redirects.
    std::string cookieOrigin;
    std::string referer;
    std::string userAgent;  // empty: TransferOptions::userAgent
    // A proxy URL for HTTP(S) (the Options' "Proxy") that takes precedence over the
    // environment's http_proxy, https_proxy, all_proxy and no_proxy; empty: the environment
    // decides.
    std::string proxy;
    // The checksum the whole file must have ("sha256:<hex>", "sha1:<hex>", "md5:<hex>", or
    // hex alone, its length naming the algorithm); empty: none. Checked after the last byte;
    // a file that differs ends Failed and is never reported complete.
    std::string checksum;
    // Bytes per second this download may take over all its connections; 0: no limit of its
    // own (the global one of TransferOptions::limiter still applies).
    std::int64_t speedLimit = 0;
    // HTTP(S): the most connections one download opens when the server honours byte ranges
    // and the file is large enough to be worth splitting (1 to 16).
    int connections = 1;
    // The segments of an earlier run of this download as onSegments reported them, for a
    // file system that keeps nothing with the file itself; empty: none.
    std::string segments;
    // Makes a name the server proposed (already fitted to the folder) the download's own among
    // the names other downloads hold, and returns the name to write under. Called on the
    // worker. Empty: the proposed name is used as it is.
    std::function<std::string(const std::string& proposed)> claimName;
    // What the file at folderDirectory + fileName was fetched from, as onOriginKept last
    // reported it for that path. Used only where the file system keeps nothing with the file
    // itself; empty: none.
    std::string origin;
};

// The origin a cookie belongs to: cookieOrigin, else that of url.
std::string cookieOriginOf(const std::string& url, const std::string& cookieOrigin);
inline std::string cookieOriginOf(const TransferRequest& request) {
    return cookieOriginOf(request.url, request.cookieOrigin);
}

class SpeedLimiter;

struct TransferOptions {
    // FTP: an operation that has not finished this long after its start or after the
    // last progress of a data transfer is abandoned and recorded as "426 Timeout".
    std::chrono::milliseconds ftpTimeout{30000};
    // HTTP: a request that has received nothing (no header line, no body byte) this long
    // after its start or after the last bytes received ends as TimedOut; the partial file is
    // kept for a resume. Zero or less: no limit.
    std::chrono::milliseconds httpStallTimeout{30000};
    // Least time between two onProgress calls; the final value is always reported.
    std::chrono::milliseconds progressInterval{100};
    // libcurl's receive buffer (CURLOPT_BUFFERSIZE) and the FTP client's read size.
    long receiveBufferSize = 512 * 1024;
    // Redirects followed per download, over all attempts, before it fails.
    int maxRedirects = 20;
    // The password of the anonymous FTP login.
    std::string ftpPassword = "fetchmoor@localhost";
    // A PEM file of certificate authorities trusted instead of the system's (tests); empty:
    // the system's store. Certificates and host names are always verified.
    std::string caFile;
    // The User-Agent of requests that carry none from the browser.
    std::string userAgent = defaultUserAgent();
    // Waits before the automatic retries of a transient failure (a reset or closed
    // connection, a stall, a 5xx reply); one retry per entry, each resuming the partial copy.
    std::vector<std::chrono::milliseconds> retryWaits{
        std::chrono::seconds(2), std::chrono::seconds(8), std::chrono::seconds(30)};
    // Shares bandwidth between all transfers that hold it (the global limit); null: none.
    std::shared_ptr<SpeedLimiter> limiter;

    // "Fetchmoor/<version>".
    static std::string defaultUserAgent();
};

// Questions the worker asks mid-attempt. It waits until Transfer::answer() or abort().
enum class TransferQuestion {
    // HTTP, a local copy at least as large as the announced size. Yes: start again from
    // byte 0. No (default): leave the file untouched, result Declined.
    Redownload,
    // FTP, the server refused REST with 504, or the partial copy is none that REST may
    // continue (a segment plan, an HTTP server's file). Yes (default): truncate the local file
    // and fetch it from the beginning. No: result Declined.
    RestartFtp,
};
struct QuestionText {
    const char* caption;
    const char* text;
    bool defaultYes;  // Yes is the default button
};
// "File Exists" / "Complete file exists already, would you like to re-download?", and
// "Can't resume download" / "A partial copy of this file exists ...".
QuestionText questionText(TransferQuestion question);

enum class TransferResult { Completed, Declined, Aborted, Failed, TimedOut };

struct TransferOutcome {
    TransferResult result = TransferResult::Failed;
    TransferProtocol protocol = TransferProtocol::Http;  // the protocol that ended the download
    bool endedEarly = true;  // the dialog's "transfer ended early" flag after the download
    bool aborted = false;    // the dialog's "aborted" flag after the download
    std::string localPath;   // the file written (empty when none was chosen yet)
    TransferSize bytesInFile = 0;
    // Failure detail: HTTP status (404 for the three failures below HTTP the dialog has always
    // named so: "can't resolve hostname to IP address", "can't connect: ...", "Connection
    // aborted on request"; 0 for every other failure below HTTP and for local ones), FTP reply
    // code, or 426 for the FTP time-out; and the reason phrase.
    int status = 0;
    std::string reason;
    // Text of the message box the dialog shows for a failure ("Download Failed\r\rServer
    // Response : \"<status> <reason>\"" for an HTTP error reply; plain words for the rest).
    // Empty: none (completed, declined, aborted).
    std::string messageBox;
    // The file was checked against TransferRequest::checksum: the algorithm's name
    // ("SHA-256") and whether it matched. Empty algorithm: not checked.
    std::string checksumAlgorithm;
    bool checksumMatched = false;
};

// A redirect to an ftp URL: the download goes on over FTP inside the same Transfer.
struct FtpHandover {
    std::string url;             // the new download URL
    std::string urlBase;         // the URL up to its file name
    std::string targetFileName;  // the last component of the URL's path
};

class TransferObserver {
  public:
    virtual ~TransferObserver() = default;
    // One line for the log list (header lines, FTP control lines, the engine's own lines).
    virtual void onLogLine(const std::string& line) = 0;
    // A "Location:" header line (exact case) of a redirect reply: the download URL is now
    // newUrl and protocolTag its scheme. The dialog sets edtSource and saves the file record.
    // The "Fetchmoor is redirecting to: <url>" log line has already been sent.
    virtual void onRedirect(const std::string& newUrl, const std::string& protocolTag) = 0;
    // A redirect to ftp: the dialog stores target file name and URL base, sets edtSource to
    // urlBase + targetFileName and saves the file record; the FTP transfer follows at once.
    virtual void onFtpHandover(const FtpHandover& handover) = 0;
    // The server proposed a name (Content-Disposition) and the download writes it under that
    // name from now on; only sent when the request's name was not chosen.
    virtual void onFileName(const std::string& name) { (void)name; }
    // The body transfer (GET or RETR) starts: last gauge value := 0, start tick := now,
    // speed timer and activity indicator on; HTTP shows the "Packet Size:" row.
    virtual void onTransferStart(TransferProtocol protocol, const std::string& localPath) = 0;
    // The size is known (maximum < 0: the server gave none; the dialog shows "?" and an
    // activity bar): progress maximum := maximum, progress value := value (bytes already
    // in the file), lblFileSize := "<maximum> bytes", lbldlbytes := value. HTTP: with the
    // first body bytes (maximum = content length + resume offset); FTP: on a 150 reply with
    // a byte count.
    virtual void onDocumentBegin(TransferSize maximum, TransferSize value) = 0;
    // Bytes in the local file so far (resumed part included) and the size of the latest
    // piece received (lblPacketSize). Coalesced: at most one call per progressInterval.
    virtual void onProgress(TransferSize bytesInFile, TransferSize lastPacket) = 0;
    // The file is whole: the completion actions (HttpDone / FTPDone: "Received <fileSize>
    // bytes", the completion message, scan, opened-date). Progress maximum and value are
    // fileSize from here on (a server that gave no size gets its maximum now).
    virtual void onCompleted(const std::string& localPath, TransferSize fileSize) = 0;
    // The normal end of the document (HTTP end of body, FTP 226): EndDownload.
    virtual void onDocumentEnd() = 0;
    // A question; show questionText(question) and reply with Transfer::answer().
    virtual void onQuestion(TransferQuestion question) = 0;
    // The last call of a download.
    virtual void onFinished(const TransferOutcome& outcome) = 0;
    // A segmented download's progress by segment (TransferRequest::segments' form), at most
    // once a second and when the download stops; kept by the list for the next run.
    virtual void onSegments(const std::string& segments) { (void)segments; }
    // What the file at localPath is now known to be fetched from (PartialOrigin::encode(),
    // several lines; empty: nothing), whenever that changes. A caller that keeps it hands it
    // back in TransferRequest::origin, for a file system that keeps nothing with the file.
    virtual void onOriginKept(const std::string& localPath, const std::string& origin) {
        (void)localPath;
        (void)origin;
    }
};

// One download at a time; a Transfer can be started again once the previous one finished.
class Transfer {
  public:
    explicit Transfer(TransferOptions options = {});
    ~Transfer();  // aborts a running download and waits for the worker
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Starts the download on a worker thread. The observer must outlive the download.
    // Throws std::logic_error when a download of this Transfer is still running.
    void start(const TransferRequest& request, TransferObserver& observer);
    // Stops the running download at once (connections closed, the file released); an
    // unanswered question counts as answered No. Safe from any thread, any number of times.
    void abort();
    // Replies to the pending question; ignored when none is pending.
    void answer(bool yes);
    // Changes the running download's own limit (bytes per second, 0: none); it holds within
    // a second. Safe from any thread.
    void setSpeedLimit(std::int64_t bytesPerSecond);
    // True from start() until onFinished has returned: the client's "busy" state that the
    // dialog waits on.
    bool busy() const { return busy_.load(); }
    // Waits until the worker has ended. Never call it from inside an observer method.
    void wait();

    // Shared with the protocol implementations (not for the dialog).
    struct Shared;

  private:
    std::shared_ptr<Shared> current() const;

    TransferOptions options_;
    mutable std::mutex sharedMutex_;  // guards shared_ against abort() from another thread
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::atomic<bool> busy_{false};
};

}  // namespace fm
