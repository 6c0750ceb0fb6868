#include "download/http_transfer.h"

#include <curl/curl.h>
#include <sys/poll.h>
#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "net/file_names.h"
#include "download/ftp_proxy.h"
#include "download/ftp_transfer.h"
#include "net/http_reply_headers.h"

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

// The host of an address in lower case; empty when it has none.
std::string hostOf(const std::string& url) {
    CURLU* u = curl_url();
    std::string host;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
            host = h;
            curl_free(h);
        }
    }
    curl_url_cleanup(u);
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// One easy handle and its multi handle for a whole download: HEAD and GET go over one
// connection (one TCP and TLS handshake) where the server keeps it open.
class HttpConnection {
  public:
    HttpConnection() : easy(curl_easy_init()), multi(curl_multi_init()) {
        if (!easy || !multi) {
            cleanup();
            throw std::runtime_error("Unable to start an HTTP request: out of memory");
        }
    }
    ~HttpConnection() { cleanup(); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    CURL* easy;
    CURLM* multi;

  private:
    void cleanup() {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }
};

// What a request carries besides its method and address.
struct RequestContext {
    std::string site;  // the host the browser's cookies belong to
    std::string cookie;
    std::string referer;
    std::string userAgent;
    std::string proxy;
    // The HTTP proxy that fetches ftp:// addresses of this download; empty: none does.
    std::string ftpProxy;
};

// One HTTP request and what its replies said.
class HttpRequest {
  public:
    enum class Method { Head, Get };

    HttpRequest(Session& session, LocalFile* file, HttpConnection& connection,
                const RequestContext& context)
        : session_(session), file_(file), connection_(connection), context_(context) {}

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
        NameChanged,   // the reply names the file otherwise: it goes under that name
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
    void setOptions(Method method, const std::string& url, const std::string& range,
                    curl_slist*& headers, const std::string& ifRange, char* errorBuffer);

    Session& session_;
    LocalFile* file_;
    HttpConnection& connection_;
    const RequestContext& context_;
    std::chrono::steady_clock::time_point lastArrival_{};
    std::string url_;
    Method method_ = Method::Head;
    Result r_;
    TransferSize writeOffset_ = 0;
    bool bodyStarted_ = false;
    BodyBegin onBodyBegin_;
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

void HttpRequest::setOptions(Method method, const std::string& url, const std::string& range,
                             curl_slist*& headers, const std::string& ifRange, char* errorBuffer) {
    CURL* easy = connection_.easy;
    // A reset keeps the handle's live connection for the next request.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // An ftp:// address only ever goes to an HTTP proxy chosen for it, with no_proxy already
    // applied; libcurl's own FTP is never used.
    const bool ftpThroughProxy = !context_.ftpProxy.empty() && lowerScheme(url) == "ftp";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, ftpThroughProxy ? "ftp" : "http,https");
    // HTTP/1.1: ranges work on every server, and the connection stays open for the GET.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here
    // No CURLOPT_ACCEPT_ENCODING: the file is stored as the server sends it.
    // A proxy of the Options; without one libcurl takes http_proxy, https_proxy, all_proxy
    // and no_proxy from the environment by itself.
    if (ftpThroughProxy) {
        curl_easy_setopt(easy, CURLOPT_PROXY, context_.ftpProxy.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 0L);
    } else if (!context_.proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, context_.proxy.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, session_.options.receiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpRequest::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Certificate authorities added the way curl's own tool takes them from the environment;
    // the system's store otherwise.
    const std::string bundle = !session_.options.caFile.empty() ? session_.options.caFile
                               : !environment("CURL_CA_BUNDLE").empty()
                                   ? environment("CURL_CA_BUNDLE")
                                   : environment("SSL_CERT_FILE");
    if (!bundle.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
    const std::string caDirectory = environment("SSL_CERT_DIR");
    if (session_.options.caFile.empty() && !caDirectory.empty())
        curl_easy_setopt(easy, CURLOPT_CAPATH, caDirectory.c_str());
    if (method == Method::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, context_.userAgent.c_str());
    if (!context_.referer.empty())
        curl_easy_setopt(easy, CURLOPT_REFERER, context_.referer.c_str());
    // The browser's cookies belong to the download's site: never sent to another host.
    if (!context_.cookie.empty() && hostOf(url) == context_.site) {
        curl_easy_setopt(easy, CURLOPT_COOKIE, context_.cookie.c_str());
        session_.log("Cookie: <hidden>");
    }
    if (!range.empty()) {
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        // A server whose file no longer matches the validator answers with the whole file.
        if (usableValidator(ifRange)) {
            headers = curl_slist_append(nullptr, ("If-Range: " + ifRange).c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        }
    }
    // No cache control.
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

    CURL* easy = connection_.easy;
    CURLM* multi = connection_.multi;
    char errorBuffer[CURL_ERROR_SIZE] = "";
    const std::string range = rangeStart > 0 ? std::to_string(rangeStart) + "-" : "";
    curl_slist* headers = nullptr;
    setOptions(method, url, range, headers, ifRange, errorBuffer);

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
    // Nothing of this request may outlive it in the handle.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return r_;
}

// Why a request failed. Status 404 stays with the three failures below HTTP the dialog has
// always shown so; every other failure below HTTP has status 0.
struct Failure {
    int status = 0;
    std::string reason;
    bool httpReply = false;  // an error reply of the server (status 400 or more)
    bool transient = false;  // worth an automatic retry
};

Failure failureOf(const HttpRequest::Result& r, bool aborted) {
    if (aborted || r.code == CURLE_ABORTED_BY_CALLBACK)
        return {404, kAbortedReason};
    switch (r.stop) {
        case HttpRequest::Stop::TimedOut:
            return {0, r.stopText, false, true};
        case HttpRequest::Stop::RefusedRedirect:
        case HttpRequest::Stop::TooManyRedirects:
        case HttpRequest::Stop::WriteFailed:
        case HttpRequest::Stop::Range:
        case HttpRequest::Stop::ChangedRange:
            return {0, r.stopText};
        default:
            break;
    }
    if (r.contentLengthInvalid)
        return {0, "invalid Content-Length in the reply"};
    switch (r.code) {
        case CURLE_OK:
            return {r.status, r.reason, true, r.status >= 500};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {404, "can't resolve hostname to IP address"};
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {0, "can't resolve the proxy's hostname to IP address"};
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
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return {0, "the connection broke: " + r.error, false, true};
        case CURLE_OUT_OF_MEMORY:
            return {0, "out of memory"};
        case CURLE_URL_MALFORMAT:
            return {0, "the address is not valid: " + r.error};
        default:
            return {0, r.error};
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

// A refused HEAD that says nothing of the GET: the GET goes ahead without what HEAD tells.
bool headRefused(const HttpRequest::Result& r) {
    return r.code == CURLE_OK && r.stop == HttpRequest::Stop::None && !r.contentLengthInvalid &&
           (r.status == 405 || r.status == 403 || r.status == 501);
}

// What carries over from one attempt of a download to the next.
struct HttpDownloadState {
    std::string url;
    std::string fileName;
    bool nameFixed = false;  // chosen by the user or the browser, or learnt from the server
    // A redirect led to an ftp:// address that goes through a proxy: the next attempt
    // fetches url from it (no retry counted).
    bool ftpThroughProxyNext = false;
};

// Ends the download after a failed request: the log line, the outcome, the message.
void reportFailure(Session& session, const HttpRequest::Result& r, const Failure& f,
                   const std::string& fileName, bool head, bool& transient) {
    const bool aborted = session.aborted();
    transient = f.transient && !aborted;
    session.log(f.status != 0 ? failedLine(f.status, f.reason) : failedLine(f.reason));
    std::string box;
    if (!aborted)
        box = f.httpReply || (head && f.status == 404) ? downloadFailedBox(f.status, f.reason)
                                                       : failureBox(fileName, f.reason);
    session.finish(resultOf(r, aborted), f.status, f.reason, box);
}

// One attempt: HEAD (repeated at each redirect), then GET into the file. Sets transient when
// it failed in a way worth a retry.
void httpAttempt(Session& session, const TransferRequest& request, HttpConnection& connection,
                 RequestContext& context, HttpDownloadState& st, bool& transient) {
    transient = false;
    auto handOver = [&](const std::string& ftpUrl) {
        const std::string proxy = httpProxyForFtp(session, ftpUrl, request.proxy);
        FtpHandover h;
        h.url = ftpUrl;
        h.targetFileName = fileNameOfUrl(ftpUrl);
        // The name is the end of the URL; an earlier occurrence (host, directory) is not it.
        const auto at =
            h.targetFileName.empty() ? std::string::npos : ftpUrl.rfind(h.targetFileName);
        h.urlBase = at == std::string::npos ? ftpUrl : ftpUrl.substr(0, at);
        session.observer().onFtpHandover(h);
        if (!proxy.empty()) {
            context.ftpProxy = proxy;
            st.url = ftpUrl;
            st.ftpThroughProxyNext = true;
            return;
        }
        session.outcome.protocol = TransferProtocol::Ftp;
        runFtpDownload(session,
                       {h.urlBase, h.targetFileName, request.folderDirectory + st.fileName, true});
    };
    // A name the server proposes, taken once unless one was chosen.
    auto learnName = [&](const std::string& disposition) {
        if (st.nameFixed || disposition.empty())
            return;
        const auto name = contentDispositionFileName(disposition);
        if (!name || *name == st.fileName || fileNameProblem(*name))
            return;
        st.fileName = *name;
        st.nameFixed = true;
        session.outcome.localPath = request.folderDirectory + st.fileName;
        session.observer().onFileName(*name);
    };

    for (;;) {  // one pass per address; a redirect met by HEAD starts the next
        bool redirectSeen = false;
        bool headUsable = true;
        HttpRequest::Result head;
        for (;;) {
            HttpRequest req(session, nullptr, connection, context);
            head = req.perform(HttpRequest::Method::Head, st.url, 0, 0, nullptr);
            if (head.stop == HttpRequest::Stop::Handover && !session.aborted())
                return handOver(head.redirectUrl);
            if (!session.aborted() && headRefused(head)) {
                headUsable = false;  // the GET tells what HEAD would have told
                break;
            }
            if (failed(head) || session.aborted())
                return reportFailure(session, head, failureOf(head, session.aborted()), st.fileName,
                                     true, transient);
            if (head.redirectUrl.empty())
                break;
            redirectSeen = redirectSeen || head.locationExactCase;
            st.url = head.redirectUrl;
        }
        if (redirectSeen)
            continue;  // a fresh pass at the new address, HEAD included

        const std::optional<TransferSize> headLength =
            headUsable ? head.contentLength : std::nullopt;
        if (headUsable)
            learnName(head.contentDisposition);

        for (;;) {  // one pass per name and per restart of the file
            const std::string localPath = request.folderDirectory + st.fileName;
            session.outcome.localPath = localPath;
            LocalFile file;
            if (auto problem = file.open(localPath)) {
                session.log(*problem);
                session.finish(TransferResult::Failed, 0, *problem,
                               failureBox(st.fileName, *problem));
                return;
            }
            TransferSize resumeOffset = file.size();
            // The validators of the server's file when the copy's bytes were written.
            PartialOrigin stored = resumeOffset > 0 ? file.origin() : PartialOrigin{};
            if (resumeOffset > 0 && stored.empty())
                stored = session.originWritten(localPath);
            auto askAgain = [&]() -> bool {
                if (!session.ask(TransferQuestion::Redownload)) {
                    file.close();
                    session.finish(session.aborted() ? TransferResult::Aborted
                                                     : TransferResult::Declined);
                    return false;
                }
                file.truncate();
                resumeOffset = 0;
                stored = {};
                return true;
            };
            if (resumeOffset > 0 && (stored.empty() || stored.written == kWrittenComplete)) {
                // A file this program did not leave unfinished: a complete earlier download,
                // or a file of unknown origin. It is never continued.
                if (!askAgain())
                    return;
            } else if (resumeOffset > 0 && headUsable &&
                       compareHttp(stored, head.etag, head.lastModified) == Sameness::Changed) {
                // The copy holds the start of another file: nothing of it can be kept.
                session.log(kServerFileChangedLine);
                file.truncate();
                resumeOffset = 0;
                stored = {};
            }
            if (resumeOffset != 0) {
                if (headLength && resumeOffset >= *headLength) {
                    if (!askAgain())
                        return;
                } else {
                    session.log("Fetchmoor:  Starting download at byte " +
                                std::to_string(resumeOffset));
                }
            }

            session.observer().onTransferStart(TransferProtocol::Http, localPath);
            TransferSize writeOffset = resumeOffset;
            TransferSize maximum = -1;
            HttpRequest::Result get;
            bool again = false;  // the file starts over (another name, a changed file)
            for (;;) {
                HttpRequest req(session, &file, connection, context);
                get = req.perform(
                    HttpRequest::Method::Get, st.url, resumeOffset, resumeOffset,
                    [&](HttpRequest::Result& reply, TransferSize& offset) {
                        if (!st.nameFixed && !reply.contentDisposition.empty()) {
                            const auto name = contentDispositionFileName(reply.contentDisposition);
                            if (name && *name != st.fileName && !fileNameProblem(*name)) {
                                reply.stop = HttpRequest::Stop::NameChanged;
                                return;
                            }
                        }
                        if (resumeOffset > 0 && reply.status == 206 &&
                            compareHttp(stored, reply.etag, reply.lastModified) ==
                                Sameness::Changed) {
                            // A server that ignored If-Range (or got none) sent part of a
                            // file other than the copy's.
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
                                   (!reply.contentRange ||
                                    reply.contentRange->first != resumeOffset)) {
                            reply.stop = HttpRequest::Stop::Range;
                            reply.stopText = "the server sent a range other than the one asked for";
                            return;
                        }
                        offset = writeOffset = resumeOffset;
                        // Kept before the first byte is written, so the file never holds
                        // bytes of a reply whose validators it does not name. A resumed copy
                        // keeps those of its first bytes.
                        if (writeOffset == 0 || stored.empty()) {
                            PartialOrigin origin =
                                httpOrigin(reply.etag, reply.lastModified, reply.date);
                            origin.written = kWrittenPartial;
                            file.setOrigin(origin);
                            session.rememberOrigin(localPath, origin);
                            stored = origin;
                        }
                        // The size: the reply's length after the offset, else the complete
                        // size its range names, else the HEAD reply's figure, else unknown.
                        if (reply.contentLength)
                            maximum = *reply.contentLength + writeOffset;
                        else if (reply.contentRange && reply.contentRange->complete)
                            maximum = *reply.contentRange->complete;
                        else
                            maximum = headLength.value_or(-1);
                        session.observer().onDocumentBegin(maximum, writeOffset);
                    },
                    stored.ifRange);
                if (session.aborted())
                    break;
                if (get.stop == HttpRequest::Stop::NameChanged) {
                    // Nothing stays under the old name before the dialog hears of the new one.
                    file.closeRemovingIfCreatedEmpty();
                    learnName(get.contentDisposition);
                    again = true;
                    break;
                }
                if (get.stop == HttpRequest::Stop::ChangedRange) {
                    session.log(kServerFileChangedLine);
                    file.truncate();
                    file.clearOrigin();
                    session.rememberOrigin(localPath, {});
                    again = true;
                    break;
                }
                if (get.stop == HttpRequest::Stop::Handover) {
                    file.closeRemovingIfCreatedEmpty();
                    return handOver(get.redirectUrl);
                }
                if (resumeOffset > 0 && get.code == CURLE_OK && get.status == 416 &&
                    get.stop == HttpRequest::Stop::None) {
                    // Nothing after the copy's end: it is at least as large as the file.
                    if (!askAgain())
                        return;
                    again = true;
                    break;
                }
                if (failed(get) || get.redirectUrl.empty())
                    break;
                st.url = get.redirectUrl;
            }
            if (again)
                continue;
            session.flushProgress();

            if (failed(get) || session.aborted()) {
                file.closeRemovingIfCreatedEmpty();
                return reportFailure(session, get, failureOf(get, session.aborted()), st.fileName,
                                     false, transient);
            }
            const TransferSize inFile = writeOffset + get.bodyBytes;
            const TransferSize expected = maximum >= 0 ? maximum : headLength.value_or(-1);
            if (get.bodyBytes == 0 && expected > inFile) {
                file.closeRemovingIfCreatedEmpty();
                return reportFailure(session, get, {0, "the server sent no data", false, true},
                                     st.fileName, false, transient);
            }
            if (expected >= 0 && inFile < expected) {
                // Only a reply without a Content-Length can end short without an error: the
                // connection closed before the size the HEAD reply announced.
                return reportFailure(session, get,
                                     {0,
                                      "the connection closed after " + std::to_string(inFile) +
                                          " of " + std::to_string(expected) + " bytes",
                                      false, true},
                                     st.fileName, false, transient);
            }
            session.outcome.bytesInFile = inFile;
            // Whole: kept as such, so a later download to the same name never takes it for a
            // partial copy of another file.
            PartialOrigin whole = stored;
            whole.written = kWrittenComplete;
            file.setOrigin(whole);
            session.rememberOrigin(localPath, whole);
            session.observer().onCompleted(localPath, inFile);
            session.log(kEndDownloadLine);
            session.observer().onDocumentEnd();
            session.finish(TransferResult::Completed);
            return;
        }
    }
}

}  // namespace

std::string httpProxyForFtp(Session& session, const std::string& ftpUrl,
                            const std::string& optionsProxy) {
    const std::string proxy = ftpProxyFor(hostOf(ftpUrl), optionsProxy,
                                          [](const char* name) { return environment(name); });
    if (proxy.empty())
        return proxy;
    if (!isHttpProxy(proxy)) {
        session.log("Fetchmoor:  The proxy " + proxyWithoutCredentials(proxy) +
                    " is no HTTP proxy; this FTP address is fetched directly");
        return {};
    }
    session.log("Fetchmoor:  Using the proxy " + proxyWithoutCredentials(proxy) +
                " for this FTP address");
    return proxy;
}

void runHttpDownload(Session& session, const TransferRequest& request,
                     const std::string& ftpProxy) {
    HttpConnection connection;
    RequestContext context;
    context.site = hostOf(request.url);
    context.cookie = request.cookie;
    context.referer = request.referer;
    context.userAgent = request.userAgent.empty() ? session.options.userAgent : request.userAgent;
    context.proxy = request.proxy;
    context.ftpProxy = ftpProxy;
    HttpDownloadState st{request.url, request.fileName, request.nameChosen};
    const auto& waits = session.options.retryWaits;
    for (std::size_t retry = 0;; ++retry) {
        bool transient = false;
        httpAttempt(session, request, connection, context, st, transient);
        if (std::exchange(st.ftpThroughProxyNext, false)) {
            --retry;  // the same download at its ftp:// address, now through the proxy
            continue;
        }
        if (!transient || retry >= waits.size())
            return;
        session.log("Fetchmoor:  Retrying in " + durationText(waits[retry]) + " (retry " +
                    std::to_string(retry + 1) + " of " + std::to_string(waits.size()) + ")");
        if (!session.pause(waits[retry])) {
            session.finish(TransferResult::Aborted);
            return;
        }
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
    HttpConnection connection;
    RequestContext context;
    context.userAgent = options.userAgent;
    HeadProbe probe;
    std::string current = url;
    for (;;) {
        HttpRequest req(session, nullptr, connection, context);
        const HttpRequest::Result head =
            req.perform(HttpRequest::Method::Head, current, 0, 0, nullptr);
        if (head.stop == HttpRequest::Stop::Handover && !session.aborted()) {
            probe.ftpLocation = head.redirectUrl;
            probe.status = head.status;
            probe.reason = head.reason;
            break;
        }
        // Every failure below HTTP is a 404 here, as the check has always counted them.
        const Failure f = failureOf(head, session.aborted());
        probe.status = f.httpReply ? f.status : 404;
        probe.reason = f.reason;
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
