#include "download/http_transfer.h"

#include <curl/curl.h>
#include <sys/poll.h>
#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "download/ftp_transfer.h"
#include "download/http_reply_headers.h"

namespace fm::detail {

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// Resolves a Location value against the URL of the reply that carried it.
std::string resolveUrl(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    std::string result = location;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* full = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &full, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            result = full;
            curl_free(full);
        }
    }
    curl_url_cleanup(u);
    return result;
}

std::string lowerScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return "";
    std::string s = url.substr(0, colon);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "30 seconds", "1 second", "300 ms".
std::string durationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 != 0)
        return std::to_string(d.count()) + " ms";
    const long long seconds = d.count() / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// One HTTP request and what its replies said.
class HttpRequest {
  public:
    enum class Method { Head, Get };

    HttpRequest(Session& session, LocalFile* file) : session_(session), file_(file) {}

    // What stopped the request besides curl's own result.
    enum class Stop {
        None,
        Handover,
        RefusedRedirect,
        TooManyRedirects,
        WriteFailed,
        Range,
        ChangedRange,  // a 206 of another file than the one the copy came from
        TimedOut,      // nothing arrived for httpStallTimeout
    };

    // What the latest reply's header said, and how the request went.
    struct Result : HttpReplyHeaders {
        CURLcode code = CURLE_OK;
        long osErrno = 0;
        std::string error;        // curl's error text
        std::string redirectUrl;  // the Location made absolute; empty when none
        Stop stop = Stop::None;
        std::string stopText;
        TransferSize bodyBytes = 0;
    };

    // Called with the reply before its first body bytes are written; it may move the write
    // offset, or set stop to refuse the body.
    using BodyBegin = std::function<void(Result& reply, TransferSize& writeOffset)>;

    // The body of a successful GET reply goes into the file from writeOffset on. With a range
    // start, ifRange (when not empty) is sent as If-Range.
    Result perform(Method method, const std::string& url, TransferSize rangeStart,
                   TransferSize writeOffset, BodyBegin onBodyBegin,
                   const std::string& ifRange = {});

  private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    size_t header(const std::string& line);
    size_t body(const char* data, size_t length);

    Session& session_;
    LocalFile* file_;
    std::chrono::steady_clock::time_point lastArrival_{};
    std::string url_;
    Method method_ = Method::Head;
    Result r_;
    TransferSize writeOffset_ = 0;
    bool bodyStarted_ = false;
    BodyBegin onBodyBegin_;
    std::string writeError_;
};

size_t HttpRequest::onHeader(char* data, size_t size, size_t count, void* self) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return static_cast<HttpRequest*>(self)->header(line) ? size * count : 0;
}

size_t HttpRequest::header(const std::string& line) {
    lastArrival_ = std::chrono::steady_clock::now();
    if (session_.aborted())
        return 0;
    const HttpReplyHeaders::Line kind = r_.take(line);
    if (kind == HttpReplyHeaders::Line::End)
        return 1;  // end of one reply's header
    if (kind == HttpReplyHeaders::Line::Status)
        r_.redirectUrl.clear();
    session_.log(line);
    if (kind == HttpReplyHeaders::Line::Location) {
        r_.redirectUrl = resolveUrl(url_, r_.location);
        // Only the header written exactly "Location:" counts as a redirect the dialog sees;
        // other spellings are followed quietly.
        const std::string scheme = lowerScheme(r_.redirectUrl);
        if (scheme != "http" && scheme != "https" && scheme != "ftp") {
            r_.stop = Stop::RefusedRedirect;
            r_.stopText = "redirect to " + r_.redirectUrl +
                          " refused: only http, https and ftp addresses are followed";
            return 0;
        }
        if (++session_.redirects > session_.options.maxRedirects) {
            r_.stop = Stop::TooManyRedirects;
            r_.stopText = "more than " + std::to_string(session_.options.maxRedirects) +
                          " redirects, the last to " + r_.redirectUrl;
            return 0;
        }
        const bool toFtp = scheme == "ftp";
        if (r_.locationExactCase || toFtp) {
            session_.log("Fetchmoor is redirecting to: " + r_.redirectUrl);
            session_.observer().onRedirect(r_.redirectUrl, protocolTagOf(r_.redirectUrl));
        }
        if (toFtp) {
            r_.stop = Stop::Handover;
            return 0;
        }
    }
    return 1;
}

size_t HttpRequest::onBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpRequest*>(self)->body(data, size * count);
}

size_t HttpRequest::body(const char* data, size_t length) {
    lastArrival_ = std::chrono::steady_clock::now();
    if (session_.aborted())
        return 0;
    // Only the body of a successful reply belongs to the file; redirect and error pages
    // are dropped.
    if (method_ != Method::Get || r_.status < 200 || r_.status >= 300 || !file_)
        return length;
    if (!bodyStarted_) {
        bodyStarted_ = true;
        if (onBodyBegin_)
            onBodyBegin_(r_, writeOffset_);
        if (r_.stop != Stop::None)
            return 0;
    }
    try {
        file_->writeAt(writeOffset_ + r_.bodyBytes, data, length);
    } catch (const std::exception& e) {
        r_.stop = Stop::WriteFailed;
        r_.stopText = e.what();
        return 0;
    }
    r_.bodyBytes += static_cast<TransferSize>(length);
    session_.progress(writeOffset_ + r_.bodyBytes, static_cast<TransferSize>(length));
    return length;
}

HttpRequest::Result HttpRequest::perform(Method method, const std::string& url,
                                         TransferSize rangeStart, TransferSize writeOffset,
                                         BodyBegin onBodyBegin, const std::string& ifRange) {
    method_ = method;
    url_ = url;
    r_ = Result{};
    writeOffset_ = writeOffset;
    bodyStarted_ = false;
    onBodyBegin_ = std::move(onBodyBegin);

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi)
        throw std::runtime_error("Unable to start an HTTP request");
    char errorBuffer[CURL_ERROR_SIZE] = "";
    const std::string range = rangeStart > 0 ? std::to_string(rangeStart) + "-" : "";

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here
    curl_easy_setopt(easy, CURLOPT_PROXY, "");           // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, session_.options.receiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpRequest::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!session_.options.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, session_.options.caFile.c_str());
    if (method == Method::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_slist* headers = nullptr;
    if (!range.empty()) {
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        // A server whose file no longer matches the validator answers with the whole file.
        if (usableValidator(ifRange)) {
            headers = curl_slist_append(nullptr, ("If-Range: " + ifRange).c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        }
    }
    // No User-Agent (libcurl sends none unless asked) and no cache control.

    curl_multi_add_handle(multi, easy);
    curl_waitfd wake{session_.wakeFd(), CURL_WAIT_POLLIN, 0};
    // The stall limit is ours rather than CURLOPT_LOW_SPEED_TIME's, which counts whole seconds.
    const auto stallLimit = session_.options.httpStallTimeout;
    lastArrival_ = std::chrono::steady_clock::now();
    int running = 1;
    while (running && !session_.aborted()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (!running)
            break;
        long long pollMs =
            std::clamp<long long>(session_.options.progressInterval.count(), 10, 1000);
        if (stallLimit.count() > 0) {
            const auto left = stallLimit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - lastArrival_);
            if (left.count() <= 0) {
                // Removing the handle below closes the connection; the file keeps what came.
                r_.stop = Stop::TimedOut;
                r_.stopText = "timed out: the server sent nothing for " + durationText(stallLimit);
                break;
            }
            pollMs = std::min<long long>(pollMs, left.count());
        }
        curl_multi_poll(multi, &wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(pollMs), nullptr);
        session_.progressTick();
    }
    CURLcode code = session_.aborted() ? CURLE_ABORTED_BY_CALLBACK : CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && code == CURLE_OK)
            code = msg->data.result;
    r_.code = code;
    r_.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &r_.osErrno);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return r_;
}

// Status and reason of a request that did not get an HTTP reply: 404 and the reasons the
// dialog shows for failures below HTTP.
std::pair<int, std::string> failureOf(const HttpRequest::Result& r, bool aborted) {
    if (aborted || r.code == CURLE_ABORTED_BY_CALLBACK)
        return {404, kAbortedReason};
    switch (r.stop) {
        case HttpRequest::Stop::RefusedRedirect:
        case HttpRequest::Stop::TooManyRedirects:
        case HttpRequest::Stop::WriteFailed:
        case HttpRequest::Stop::Range:
        case HttpRequest::Stop::ChangedRange:
        case HttpRequest::Stop::TimedOut:
            return {404, r.stopText};
        default:
            break;
    }
    if (r.contentLengthInvalid)
        return {404, "invalid Content-Length in the reply"};
    switch (r.code) {
        case CURLE_OK:
            return {r.status, r.reason};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {404, "can't resolve hostname to IP address"};
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            if (r.osErrno != 0)
                return {404, "can't connect: " + std::string(std::strerror(r.osErrno)) +
                                 " (Error #" + std::to_string(r.osErrno) + ")"};
            return {404, "can't connect: " + r.error + " (Error #" + std::to_string(r.code) + ")"};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return {404, "can't connect: the server's certificate was not accepted: " + r.error +
                             " (Error #" + std::to_string(r.code) + ")"};
        default:
            return {404, r.error};
    }
}

// How a failed request ends the download.
TransferResult resultOf(const HttpRequest::Result& r, bool aborted) {
    if (aborted)
        return TransferResult::Aborted;
    return r.stop == HttpRequest::Stop::TimedOut ? TransferResult::TimedOut
                                                 : TransferResult::Failed;
}

bool failed(const HttpRequest::Result& r) {
    return r.code != CURLE_OK || r.stop != HttpRequest::Stop::None || r.status >= 400 ||
           r.contentLengthInvalid;
}

}  // namespace

void runHttpDownload(Session& session, const TransferRequest& request) {
    const std::string localPath = request.folderDirectory + request.fileName;
    std::string url = request.url;

    auto handOver = [&](const std::string& ftpUrl) {
        FtpHandover h;
        h.url = ftpUrl;
        h.targetFileName = fileNameOfUrl(ftpUrl);
        // The name is the end of the URL; an earlier occurrence (host, directory) is not it.
        const auto at =
            h.targetFileName.empty() ? std::string::npos : ftpUrl.rfind(h.targetFileName);
        h.urlBase = at == std::string::npos ? ftpUrl : ftpUrl.substr(0, at);
        session.observer().onFtpHandover(h);
        session.outcome.protocol = TransferProtocol::Ftp;
        runFtpDownload(session, {h.urlBase, h.targetFileName, localPath, true});
    };

    for (;;) {  // one attempt per pass; an attempt that met a redirect starts the next
        // HEAD, repeated at each new address within the same call.
        bool redirectSeen = false;
        HttpRequest::Result head;
        for (;;) {
            HttpRequest req(session, nullptr);
            head = req.perform(HttpRequest::Method::Head, url, 0, 0, nullptr);
            if (head.stop == HttpRequest::Stop::Handover && !session.aborted())
                return handOver(head.redirectUrl);
            if (failed(head) || session.aborted()) {
                const auto [status, reason] = failureOf(head, session.aborted());
                session.log(failedLine(status, reason));
                session.finish(resultOf(head, session.aborted()), status, reason,
                               downloadFailedBox(status, reason));
                return;
            }
            if (head.redirectUrl.empty())
                break;
            redirectSeen = redirectSeen || head.locationExactCase;
            url = head.redirectUrl;
        }
        if (redirectSeen)
            continue;  // a fresh attempt at the new address, HEAD included

        const TransferSize headLength = head.contentLength.value_or(0);
        if (headLength == 0) {
            session.finish(TransferResult::NoSize);
            return;
        }

        LocalFile file;
        if (auto problem = file.open(localPath)) {
            session.log(*problem);
            session.finish(TransferResult::Failed, 0, *problem, *problem);
            return;
        }
        TransferSize resumeOffset = file.size();
        // The validators of the server's file when the copy's bytes were written.
        PartialOrigin stored = resumeOffset > 0 ? file.origin() : PartialOrigin{};
        if (resumeOffset > 0 &&
            compareHttp(stored, head.etag, head.lastModified) == Sameness::Changed) {
            // The copy holds the start of another file: nothing of it can be kept.
            session.log(kServerFileChangedLine);
            file.truncate();
            resumeOffset = 0;
            stored = {};
        }
        if (resumeOffset != 0) {
            if (resumeOffset >= headLength) {
                if (!session.ask(TransferQuestion::Redownload)) {
                    session.finish(session.aborted() ? TransferResult::Aborted
                                                     : TransferResult::Declined);
                    return;
                }
                file.truncate();
                resumeOffset = 0;
            } else {
                session.log("Fetchmoor:  Starting download at byte " +
                            std::to_string(resumeOffset));
            }
        }

        session.observer().onTransferStart(TransferProtocol::Http, localPath);
        TransferSize writeOffset = resumeOffset;
        TransferSize maximum = 0;
        HttpRequest::Result get;
        for (;;) {
            HttpRequest req(session, &file);
            get = req.perform(
                HttpRequest::Method::Get, url, resumeOffset, resumeOffset,
                [&](HttpRequest::Result& reply, TransferSize& offset) {
                    if (resumeOffset > 0 && reply.status == 206 &&
                        compareHttp(stored, reply.etag, reply.lastModified) == Sameness::Changed) {
                        // A server that ignored If-Range (or got none) sent part of a file
                        // other than the copy's.
                        reply.stop = HttpRequest::Stop::ChangedRange;
                        reply.stopText = "the server sent part of a changed file";
                        return;
                    }
                    if (resumeOffset > 0 && reply.status == 200) {
                        // The server sent the whole file, not the range: start the file
                        // again instead of appending a second copy.
                        file.truncate();
                        session.log(
                            "Fetchmoor:  The server sent the whole file, starting "
                            "again at byte 0");
                        resumeOffset = 0;
                    } else if (resumeOffset > 0 && reply.status == 206 &&
                               (!reply.contentRange || reply.contentRange->first != resumeOffset)) {
                        reply.stop = HttpRequest::Stop::Range;
                        reply.stopText = "the server sent a range other than the one asked for";
                        return;
                    }
                    offset = writeOffset = resumeOffset;
                    // Kept before the first byte is written, so the file never holds bytes
                    // of a reply whose validators it does not name. A resumed copy keeps
                    // those of its first bytes.
                    if (writeOffset == 0 || stored.empty())
                        file.setOrigin(httpOrigin(reply.etag, reply.lastModified, reply.date));
                    // Without a Content-Length on the GET reply the HEAD reply's figure
                    // (the whole file) is the best expectation.
                    maximum = reply.contentLength ? *reply.contentLength + writeOffset : headLength;
                    session.observer().onDocumentBegin(maximum, writeOffset);
                },
                stored.ifRange);
            if (get.stop == HttpRequest::Stop::ChangedRange && !session.aborted()) {
                session.log(kServerFileChangedLine);
                file.truncate();
                resumeOffset = writeOffset = 0;
                stored = {};
                continue;  // the whole file, at the same address
            }
            if (get.stop == HttpRequest::Stop::Handover && !session.aborted()) {
                file.close();
                return handOver(get.redirectUrl);
            }
            if (failed(get) || session.aborted() || get.redirectUrl.empty())
                break;
            url = get.redirectUrl;
        }
        session.flushProgress();

        if (failed(get) || session.aborted()) {
            const auto [status, reason] = failureOf(get, session.aborted());
            session.log(failedLine(status, reason));
            session.finish(resultOf(get, session.aborted()), status, reason);
            return;
        }
        const TransferSize inFile = writeOffset + get.bodyBytes;
        if (get.bodyBytes == 0 && inFile < headLength) {
            const std::string reason = "the server sent no data";
            session.log(failedLine(404, reason));
            session.finish(TransferResult::Failed, 404, reason);
            return;
        }
        if (maximum > 0 && inFile < maximum) {
            // Only a reply without a Content-Length can end short without an error: the
            // connection closed before the size the HEAD reply announced.
            const std::string reason = "connection closed after " + std::to_string(inFile) +
                                       " of " + std::to_string(maximum) + " bytes";
            session.log(failedLine(404, reason));
            session.finish(TransferResult::Failed, 404, reason);
            return;
        }
        session.outcome.bytesInFile = inFile;
        file.clearOrigin();  // whole: nothing is left to resume
        session.observer().onCompleted(localPath, inFile);
        session.log(kEndDownloadLine);
        session.observer().onDocumentEnd();
        session.finish(TransferResult::Completed);
        return;
    }
}

}  // namespace fm::detail

namespace fm::detail {

namespace {

// Keeps the header lines of the latest reply only; nothing else of a download happens here.
class HeadLineCollector : public TransferObserver {
  public:
    std::vector<std::string> lines;
    void onLogLine(const std::string& line) override {
        if (startsWithNoCase(line, "HTTP/"))
            lines.clear();
        lines.push_back(line);
    }
    void onRedirect(const std::string&, const std::string&) override {}
    void onFtpHandover(const FtpHandover&) override {}
    void onTransferStart(TransferProtocol, const std::string&) override {}
    void onDocumentBegin(TransferSize, TransferSize) override {}
    void onProgress(TransferSize, TransferSize) override {}
    void onCompleted(const std::string&, TransferSize) override {}
    void onDocumentEnd() override {}
    void onQuestion(TransferQuestion) override {}
    void onFinished(const TransferOutcome&) override {}
};

}  // namespace

HeadProbe probeHttpHead(const std::string& url, const TransferOptions& options,
                        Transfer::Shared& shared) {
    ensureCurlInitialised();
    HeadLineCollector lines;
    // The binary check has no time limit of its own: the browser's question waits as long as
    // the server takes, and the caller can cancel it through shared.
    TransferOptions unlimited = options;
    unlimited.httpStallTimeout = std::chrono::milliseconds(0);
    Session session(shared, lines, unlimited);
    HeadProbe probe;
    std::string current = url;
    for (;;) {
        HttpRequest req(session, nullptr);
        const HttpRequest::Result head =
            req.perform(HttpRequest::Method::Head, current, 0, 0, nullptr);
        if (head.stop == HttpRequest::Stop::Handover && !session.aborted()) {
            probe.ftpLocation = head.redirectUrl;
            probe.status = head.status;
            probe.reason = head.reason;
            break;
        }
        const auto [status, reason] = failureOf(head, session.aborted());
        probe.status = status;
        probe.reason = reason;
        if (session.aborted() || head.code != CURLE_OK || head.stop != HttpRequest::Stop::None ||
            head.redirectUrl.empty())
            break;
        current = head.redirectUrl;
    }
    // Our own "redirecting to" lines are not part of any reply.
    std::erase_if(lines.lines, [](const std::string& l) { return l.rfind("Fetchmoor", 0) == 0; });
    probe.headerLines = std::move(lines.lines);
    return probe;
}

}  // namespace fm::detail
