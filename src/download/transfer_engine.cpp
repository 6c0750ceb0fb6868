/*
 * Runs each download on a worker thread of its own. start() makes a fresh Shared state (abort
 * flag, question state, the bandwidth flow joined from the limiter), publishes it under
 * sharedMutex_, and starts a worker. The worker builds a Session, runs HTTP, HTTP through a proxy,
 * or FTP, then always flushes progress, calls onFinished and clears busy_. abort() and answer()
 * reach the worker only through that Shared state, and the destructor aborts before joining, so a
 * worker waiting on a question or retry wakes.
 */
#include "download/transfer_engine.h"

#include <exception>
#include <stdexcept>

#include "download/ftp_transfer.h"
#include "download/http_transfer.h"
#include "download/transfer_common.h"
#include "net/http_request.h"
#include "net/url_parts.h"

namespace fm {

QuestionText questionText(TransferQuestion question) {
    switch (question) {
        case TransferQuestion::Redownload:
            return {"File Exists", "Complete file exists already, would you like to re-download?",
                    false};
        case TransferQuestion::RestartFtp:
            return {"Can't resume download",
                    "A partial copy of this file exists on your system already, however this "
                    "site does not permit download resuming.  Would you like to restart the "
                    "download from the beginning?",
                    true};
    }
    // Reached only for a value outside the enum's cases; empty texts and No as the default.
    return {"", "", false};
}

std::string cookieOriginOf(const std::string& url, const std::string& cookieOrigin) {
    return cookieOrigin.empty() ? detail::originOf(url) : cookieOrigin;
}

std::string TransferOptions::defaultUserAgent() {
    return fetchmoorUserAgent();
}

Transfer::Transfer(TransferOptions options) : options_(std::move(options)) {
    detail::ensureCurlInitialised();
}

Transfer::~Transfer() {
    abort();
    wait();
}

void Transfer::start(const TransferRequest& request, TransferObserver& observer) {
    // Checked before wait() so a running download is refused rather than joined. A finished worker
    // is still joinable, and wait() joins it before worker_ is reassigned, since assigning to a
    // joinable std::thread terminates.
    if (busy_.load())
        throw std::logic_error("a download of this transfer is still running");
    wait();
    // A new Shared for each start, so an earlier abort or answer never carries over into this
    // download.
    auto fresh = std::make_shared<Shared>();
    // Without the program's limiter a download still keeps a limit of its own.
    if (!options_.limiter)
        options_.limiter = std::make_shared<SpeedLimiter>();
    fresh->flow = options_.limiter->join(request.speedLimit);
    {
        std::lock_guard lock(sharedMutex_);
        shared_ = fresh;
    }
    busy_.store(true);
    // The request is copied into the worker, so the caller's may go away. The shared_ptr keeps
    // this download's Shared alive even after a later start replaces shared_.
    worker_ = std::thread([this, request, &observer, shared = fresh] {
        detail::Session session(*shared, observer, options_);
        session.setChecksum(request.checksum);
        session.outcome.localPath = request.folderDirectory + request.fileName;
        // Set before any run, so originWritten can fall back on the caller's kept origin for this
        // path.
        session.setKeptOrigin(session.outcome.localPath, request.origin);
        try {
            if (auto problem = detail::fileNameProblem(request.fileName)) {
                // Refused before anything is sent or written.
                session.log(*problem);
                session.finish(TransferResult::Failed, 0, *problem, *problem);
            } else if (request.protocolTag == "http") {
                session.outcome.protocol = TransferProtocol::Http;
                detail::runHttpDownload(session, request);
            } else if (const std::string proxy =
                           detail::httpProxyForFtp(session, request.url, request.proxy);
                       !proxy.empty()) {
                // An HTTP proxy fetches the ftp:// address for us; the download then runs as
                // one over HTTP (statistics, resume by Range, retries).
                session.outcome.protocol = TransferProtocol::Http;
                detail::runHttpDownload(session, request, proxy);
            } else {
                session.outcome.protocol = TransferProtocol::Ftp;
                detail::runFtpDownload(session, {request.urlBase, request.targetFileName,
                                                 session.outcome.localPath, request.resume});
            }
        } catch (const std::exception& e) {
            // A local failure (the disk refused a write): reported, never swallowed.
            session.log(e.what());
            // A local failure during an abort counts as Aborted with no message box. Otherwise it
            // is Failed and gets failureBox.
            session.finish(
                shared->abortRequested ? TransferResult::Aborted : TransferResult::Failed, 0,
                e.what(),
                shared->abortRequested ? "" : detail::failureBox(request.fileName, e.what()));
        }
        // Sends any held-back count first, so the exact final value arrives before onFinished.
        session.flushProgress();
        observer.onFinished(session.outcome);
        // Cleared only after onFinished has returned, as busy() promises.
        busy_.store(false);
    });
}

void Transfer::abort() {
    // Before the first start there is nothing to abort. Otherwise it sets the flag and wakes a
    // worker waiting in ask() or pause().
    if (shared_)
        shared_->abort();
}

std::shared_ptr<Transfer::Shared> Transfer::current() const {
    std::lock_guard lock(sharedMutex_);
    return shared_;
}

void Transfer::setSpeedLimit(std::int64_t bytesPerSecond) {
    if (auto shared = current(); shared && shared->flow)
        shared->flow->setLimit(bytesPerSecond);
}

void Transfer::answer(bool yes) {
    if (!shared_)
        return;
    std::lock_guard lock(shared_->mutex);
    // questionPending is set and cleared by Session::ask under this mutex, so a reply when no
    // question is open is dropped.
    if (!shared_->questionPending)
        return;
    shared_->answered = true;
    shared_->answerYes = yes;
    shared_->changed.notify_all();
}

void Transfer::wait() {
    if (worker_.joinable())
        worker_.join();
}

}  // namespace fm
