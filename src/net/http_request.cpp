#include "net/http_request.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "net/url_parts.h"

namespace fm {

std::string fetchmoorUserAgent() {
    return "Fetchmoor/" FETCHMOOR_VERSION;
}

}  // namespace fm

namespace fm::detail {

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpConnection::HttpConnection() : easy(curl_easy_init()), multi(curl_multi_init()) {
    if (!easy || !multi) {
        cleanup();
        throw std::runtime_error("Unable to start an HTTP request: out of memory");
    }
}

namespace {

// Name lookups and TLS sessions shared by every request of the process, whichever thread
// makes it (libcurl calls the lock functions around each use).
class SharedCaches {
  public:
    SharedCaches() : share_(curl_share_init()) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // Never cleaned up: requests of other threads may use it until the process ends.
    CURLSH* handle() const { return share_; }

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedCaches*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedCaches*>(self)->mutexes_[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        return static_cast<std::size_t>(data) % kLocks;
    }
    static constexpr std::size_t kLocks = 8;
    CURLSH* share_;
    std::mutex mutexes_[kLocks];
};

CURLSH* sharedCaches() {
    static SharedCaches* caches = new SharedCaches;
    return caches->handle();
}

// Enough for a few downloads to one server each; more would only hold sockets open.
constexpr std::size_t kIdleConnections = 4;

}  // namespace

ConnectionPool& ConnectionPool::instance() {
    static ConnectionPool* pool = new ConnectionPool;
    return *pool;
}

std::unique_ptr<HttpConnection> ConnectionPool::take(const std::string& origin) {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            // The latest kept, or the latest that served origin.
            auto chosen = std::prev(idle_.end());
            for (auto it = idle_.begin(); it != idle_.end(); ++it)
                if ((*it)->lastOrigin == origin)
                    chosen = it;
            auto connection = std::move(*chosen);
            idle_.erase(chosen);
            return connection;
        }
    }
    return std::make_unique<HttpConnection>();
}

void ConnectionPool::give(std::unique_ptr<HttpConnection> connection) {
    if (!connection)
        return;
    std::unique_ptr<HttpConnection> closed;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
    if (idle_.size() > kIdleConnections) {
        closed = std::move(idle_.front());
        idle_.erase(idle_.begin());
    }
}

HttpConnection::HttpConnection(CURLM* sharedMulti)
    : easy(curl_easy_init()), multi(sharedMulti), ownsMulti_(false) {
    if (!easy)
        throw std::runtime_error("Unable to start an HTTP request: out of memory");
}

HttpConnection& HttpConnection::companion() {
    if (!companion_) {
        companion_ = std::make_unique<HttpConnection>(multi);
        companion_->done_ = done_;
    }
    return *companion_;
}

std::optional<CURLcode> HttpConnection::peekDone(CURL* handle) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE)
            done_->emplace_back(msg->easy_handle, msg->data.result);
    for (const auto& [easyHandle, code] : *done_)
        if (easyHandle == handle)
            return code;
    return std::nullopt;
}

std::optional<CURLcode> HttpConnection::takeDone(CURL* handle) {
    const auto code = peekDone(handle);
    if (code)
        forgetDone(handle);
    return code;
}

void HttpConnection::forgetDone(CURL* handle) {
    std::erase_if(*done_, [handle](const auto& d) { return d.first == handle; });
}

void HttpConnection::cleanup() {
    // The companion's handle goes before the multi handle it runs in.
    companion_.reset();
    if (easy)
        curl_easy_cleanup(easy);
    if (multi && ownsMulti_)
        curl_multi_cleanup(multi);
    easy = nullptr;
    multi = nullptr;
}

size_t HttpRequest::onHeader(char* data, size_t size, size_t count, void* self) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return static_cast<HttpRequest*>(self)->header(line) ? size * count : 0;
}

size_t HttpRequest::header(const std::string& line) {
    lastArrival_ = std::chrono::steady_clock::now();
    if (client_.aborted())
        return 0;
    const HttpReplyHeaders::Line kind = r_.take(line);
    if (kind == HttpReplyHeaders::Line::End)
        return 1;  // end of one reply's header
    if (kind == HttpReplyHeaders::Line::Status)
        r_.redirectUrl.clear();
    client_.log(line);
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
        if (++client_.redirectCount() > options_.maxRedirects) {
            r_.stop = Stop::TooManyRedirects;
            r_.stopText = "more than " + std::to_string(options_.maxRedirects) +
                          " redirects, the last to " + r_.redirectUrl;
            return 0;
        }
        const bool toFtp = scheme == "ftp";
        if (r_.locationExactCase || toFtp) {
            client_.log("Fetchmoor is redirecting to: " + r_.redirectUrl);
            client_.announceRedirect(r_.redirectUrl);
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
    if (client_.aborted())
        return 0;
    if (held_) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;  // handed over again once released
    }
    // Only the body of a successful reply belongs to the file; redirect and error pages
    // are dropped.
    if (method_ != Method::Get || r_.status < 200 || r_.status >= 300 || !sink_)
        return length;
    if (!bodyStarted_) {
        bodyStarted_ = true;
        if (onBodyBegin_)
            onBodyBegin_(r_, writeOffset_);
        if (r_.stop != Stop::None)
            return 0;
    }
    if (!client_.admit(length)) {
        // libcurl hands the same piece over again once the request is resumed.
        paused_ = true;
        resumeAt_ = std::chrono::steady_clock::now() + client_.retryAfter();
        return CURL_WRITEFUNC_PAUSE;
    }
    const TransferSize at = writeOffset_ + r_.bodyBytes;
    const std::size_t take = std::min(length, sink_->wanted(at, length));
    try {
        if (take > 0)
            sink_->write(at, data, take);
    } catch (const std::exception& e) {
        r_.stop = Stop::WriteFailed;
        r_.stopText = e.what();
        return 0;
    }
    r_.bodyBytes += static_cast<TransferSize>(take);
    if (take > 0)
        sink_->written(writeOffset_ + r_.bodyBytes, static_cast<TransferSize>(take));
    if (take < length) {
        r_.stop = Stop::Enough;
        return 0;
    }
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
    curl_easy_setopt(easy, CURLOPT_SHARE, sharedCaches());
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
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, options_.receiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpRequest::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Certificate authorities added the way curl's own tool takes them from the environment;
    // the system's store otherwise.
    const std::string bundle = !options_.caFile.empty() ? options_.caFile
                               : !environmentValue("CURL_CA_BUNDLE").empty()
                                   ? environmentValue("CURL_CA_BUNDLE")
                                   : environmentValue("SSL_CERT_FILE");
    if (!bundle.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
    const std::string caDirectory = environmentValue("SSL_CERT_DIR");
    if (options_.caFile.empty() && !caDirectory.empty())
        curl_easy_setopt(easy, CURLOPT_CAPATH, caDirectory.c_str());
    if (method == Method::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, context_.userAgent.c_str());
    if (!context_.referer.empty())
        curl_easy_setopt(easy, CURLOPT_REFERER, context_.referer.c_str());
    // The browser's cookies belong to the origin it gave them for, redirects notwithstanding.
    if (!context_.cookie.empty() && originOf(url) == context_.cookieOrigin) {
        curl_easy_setopt(easy, CURLOPT_COOKIE, context_.cookie.c_str());
        client_.log("Cookie: <hidden>");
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
    begin(method, url, rangeStart, -1, writeOffset, std::move(onBodyBegin), ifRange);
    return finish();
}

HttpRequest::Result HttpRequest::finish() {
    CURLM* multi = connection_.multi;
    curl_waitfd wake{client_.wakeFd(), CURL_WAIT_POLLIN, 0};
    std::optional<CURLcode> done;
    while (!client_.aborted()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        // Other requests may share the multi handle: this one is over when its report comes.
        if ((done = connection_.takeDone(connection_.easy)) || !running)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (!poll(now))
            break;
        const long long pollMs = std::clamp<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(nextPoll() - now).count(), 1, 1000);
        int ready = 0;
        curl_multi_poll(multi, &wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(pollMs), &ready);
        if (ready == 0 && sink_ && !held_) {
            try {
                sink_->quiet();
            } catch (const std::exception& e) {
                r_.stop = Stop::WriteFailed;
                r_.stopText = e.what();
                break;
            }
        }
        client_.idle();
    }
    if (!done)
        done = connection_.takeDone(connection_.easy);
    return end(done.value_or(CURLE_OK));
}

void HttpRequest::release(HttpBodySink* body, BodyBegin onBodyBegin) {
    sink_ = body;
    onBodyBegin_ = std::move(onBodyBegin);
    held_ = false;
    // The next poll() resumes a body libcurl keeps; the wait so far is no stall.
    resumeAt_ = std::chrono::steady_clock::now();
    lastArrival_ = resumeAt_;
}

void HttpRequest::begin(Method method, const std::string& url, TransferSize rangeStart,
                        TransferSize rangeEnd, TransferSize writeOffset, BodyBegin onBodyBegin,
                        const std::string& ifRange) {
    method_ = method;
    url_ = url;
    r_ = Result{};
    writeOffset_ = writeOffset;
    bodyStarted_ = false;
    paused_ = false;
    held_ = false;
    onBodyBegin_ = std::move(onBodyBegin);
    errorBuffer_[0] = 0;
    std::string range;
    if (rangeEnd >= 0)
        range = std::to_string(rangeStart) + "-" + std::to_string(rangeEnd);
    else if (rangeStart > 0)
        range = std::to_string(rangeStart) + "-";
    headers_ = nullptr;
    setOptions(method, url, range, headers_, ifRange, errorBuffer_);
    curl_multi_add_handle(connection_.multi, connection_.easy);
    running_ = true;
    lastArrival_ = std::chrono::steady_clock::now();
}

bool HttpRequest::poll(std::chrono::steady_clock::time_point now) {
    if (paused_) {
        // Waiting on the speed limit is no stall.
        lastArrival_ = now;
        if (now >= resumeAt_) {
            paused_ = false;
            curl_easy_pause(connection_.easy, CURLPAUSE_CONT);
        }
        return r_.stop == Stop::None || r_.stop == Stop::Enough;
    }
    // The stall limit is ours rather than CURLOPT_LOW_SPEED_TIME's, which counts whole seconds.
    const auto stallLimit = options_.stallTimeout;
    if (stallLimit.count() > 0 && now - lastArrival_ >= stallLimit) {
        // Removing the handle in end() closes the connection; the file keeps what came.
        r_.stop = Stop::TimedOut;
        r_.stopText = "timed out: the server sent nothing for " + durationText(stallLimit);
        return false;
    }
    return true;
}

std::chrono::steady_clock::time_point HttpRequest::nextPoll() const {
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::clamp<long long>(
                                                       options_.pollInterval.count(), 10, 1000));
    if (paused_)
        next = std::min(next, resumeAt_);
    else if (options_.stallTimeout.count() > 0)
        next = std::min(next, lastArrival_ + options_.stallTimeout);
    return next;
}

HttpRequest::Result HttpRequest::end(CURLcode code) {
    CURL* easy = connection_.easy;
    if (client_.aborted())
        code = CURLE_ABORTED_BY_CALLBACK;
    r_.code = code;
    r_.error = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &r_.osErrno);
    curl_multi_remove_handle(connection_.multi, easy);
    connection_.forgetDone(easy);
    // Nothing of this request may outlive it in the handle.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    running_ = false;
    paused_ = false;
    held_ = false;
    return r_;
}

}  // namespace fm::detail
