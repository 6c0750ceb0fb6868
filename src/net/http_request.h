// One HTTP request on libcurl, as both a download and the binary-content check make it:
// the connection a whole download keeps, what a request carries, and what its replies said.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_reply_headers.h"
#include "net/transfer_size.h"

namespace fm {

// "Fetchmoor/<version>": the User-Agent of requests that carry none from the browser.
std::string fetchmoorUserAgent();

}  // namespace fm

namespace fm::detail {

// Calls curl_global_init once per process, before the first easy handle.
void ensureCurlInitialised();

// One easy handle and its multi handle for a whole download: HEAD and GET go over one
// connection (one TCP and TLS handshake) where the server keeps it open.
class HttpConnection {
  public:
    // Throws std::runtime_error when libcurl cannot make the handles.
    HttpConnection();
    // A further connection that runs in another one's multi handle (the segments of one
    // download); `multi` must outlive it.
    explicit HttpConnection(CURLM* sharedMulti);
    ~HttpConnection() { cleanup(); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // A second handle in this one's multi handle, made on first use: a request that runs
    // beside this one's over a second connection (and keeps it for the next download).
    HttpConnection& companion();
    // libcurl's result for `handle` once the multi handle has reported it done. Reports for
    // the other handles of the multi handle are kept for them.
    std::optional<CURLcode> takeDone(CURL* handle);
    // Drops a kept report (the handle leaves the multi handle).
    void forgetDone(CURL* handle);
    // libcurl's result for `handle` if it has been reported, without taking it.
    std::optional<CURLcode> peekDone(CURL* handle);

    CURL* easy;
    CURLM* multi;
    // The scheme, host and port (and proxy) of the download this connection last served.
    std::string lastOrigin;
    // The next download to that origin sends its GET only after its HEAD: the last one's GET
    // beside the HEAD failed, or that download went in segments (which drop such a GET). Set
    // by the download itself.
    bool getAfterHead = false;

  private:
    void cleanup();
    bool ownsMulti_ = true;
    std::unique_ptr<HttpConnection> companion_;
    std::vector<std::pair<CURL*, CURLcode>> ownDone_;
    // The reports of the multi handle this connection runs in: its owner's.
    std::vector<std::pair<CURL*, CURLcode>>* done_ = &ownDone_;
};

// Connections kept between downloads: a download takes one (with the live connections,
// name lookups and TLS sessions of earlier downloads) and gives it back at its end, so a
// queue of small files to one server pays for one handshake, not one per file. Thread-safe.
class ConnectionPool {
  public:
    static ConnectionPool& instance();
    // A kept connection, the one that last served `origin` where there is one, or a new one;
    // throws like HttpConnection().
    std::unique_ptr<HttpConnection> take(const std::string& origin = {});
    // Keeps it for a later download (a few are kept; the rest are closed).
    void give(std::unique_ptr<HttpConnection> connection);

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<HttpConnection>> idle_;
};

// A connection of the pool for as long as it lives.
class PooledConnection {
  public:
    explicit PooledConnection(const std::string& origin = {})
        : connection_(ConnectionPool::instance().take(origin)) {}
    ~PooledConnection() { ConnectionPool::instance().give(std::move(connection_)); }
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    HttpConnection& operator*() { return *connection_; }

  private:
    std::unique_ptr<HttpConnection> connection_;
};

// What a request carries besides its method and address.
struct RequestContext {
    // "scheme://host:port" (originOf) the browser gave the cookie for: it goes to no other
    // origin, so not over plain http when that was https, nor to another port or host.
    std::string cookieOrigin;
    std::string cookie;
    std::string referer;
    std::string userAgent;
    std::string proxy;
    // The HTTP proxy that fetches ftp:// addresses of this download; empty: none does.
    std::string ftpProxy;
};

// The limits a request works within (a download's defaults).
struct HttpRequestOptions {
    // Nothing received (no header line, no body byte) this long ends the request as
    // TimedOut. Zero or less: no limit.
    std::chrono::milliseconds stallTimeout{30000};
    // Longest wait for the sockets before the client's idle() is called again.
    std::chrono::milliseconds pollInterval{100};
    long receiveBufferSize = 512 * 1024;  // CURLOPT_BUFFERSIZE
    int maxRedirects = 20;                // over every request that counts into one client
    // A PEM file of certificate authorities trusted instead of the system's (tests).
    std::string caFile;
};

// What a request reports to, and asks of, the one it runs for. Called on the request's
// thread.
class HttpRequestClient {
  public:
    virtual ~HttpRequestClient() = default;
    virtual bool aborted() const = 0;
    // A descriptor that becomes readable on abort; -1 when there is none.
    virtual int wakeFd() const = 0;
    // Each header line received (the status line included) and the request's own lines.
    virtual void log(const std::string& line) = 0;
    // The redirects followed so far; the request counts each one it follows.
    virtual int& redirectCount() = 0;
    // A redirect the user sees (a Location header written exactly so, or one to ftp);
    // "Fetchmoor is redirecting to: <url>" has been logged.
    virtual void announceRedirect(const std::string& url) = 0;
    // Called after each wait for the sockets.
    virtual void idle() {}
    // Asks the speed limit for a received piece before it is handed on. False: the request
    // pauses and asks again after retryAfter().
    virtual bool admit(std::size_t bytes) {
        (void)bytes;
        return true;
    }
    virtual std::chrono::milliseconds retryAfter() const { return std::chrono::milliseconds(10); }
};

// Where the body of a successful GET goes.
class HttpBodySink {
  public:
    virtual ~HttpBodySink() = default;
    // Writes all bytes at the offset; throws std::exception with the user's message.
    virtual void write(TransferSize offset, const char* data, std::size_t length) = 0;
    // After a write: the body now reaches `end`, the latest piece was `length` bytes.
    virtual void written(TransferSize end, TransferSize length) = 0;
    // How many of `length` bytes at `offset` the sink wants; fewer ends the request there
    // (Stop::Enough) once those are written.
    virtual std::size_t wanted(TransferSize offset, std::size_t length) {
        (void)offset;
        return length;
    }
    // Nothing arrived for a poll interval: a sink that gathers writes what it holds, so the
    // file never lags a stalled transfer. Throws like write().
    virtual void quiet() {}
};

// One HTTP request and what its replies said.
class HttpRequest {
  public:
    enum class Method { Head, Get };

    // body may be null for a HEAD.
    HttpRequest(HttpRequestClient& client, HttpBodySink* body, HttpConnection& connection,
                const RequestContext& context, const HttpRequestOptions& options)
        : client_(client),
          sink_(body),
          connection_(connection),
          context_(context),
          options_(options) {}

    // What stopped the request besides curl's own result.
    enum class Stop {
        None,
        Handover,
        RefusedRedirect,
        TooManyRedirects,
        WriteFailed,
        Range,
        ChangedRange,  // a 206 of another file than the one the copy came from
        TimedOut,      // nothing arrived for stallTimeout
        NameChanged,   // the reply names the file otherwise: it goes under that name
        Enough,        // the sink wanted no more (a segment reached its end)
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

    // The body of a successful GET reply goes into the sink from writeOffset on. With a range
    // start, ifRange (when usableValidator accepts it) is sent as If-Range.
    Result perform(Method method, const std::string& url, TransferSize rangeStart,
                   TransferSize writeOffset, BodyBegin onBodyBegin,
                   const std::string& ifRange = {});

    // The same in steps, for requests that share one multi handle driven by the caller:
    // begin() adds the request (rangeEnd: the last byte asked for, -1 for the file's end),
    // the caller runs the multi handle, calling poll() after each wait, and end() with
    // libcurl's result once the multi handle reports the request done (or to stop it).
    void begin(Method method, const std::string& url, TransferSize rangeStart,
               TransferSize rangeEnd, TransferSize writeOffset, BodyBegin onBodyBegin,
               const std::string& ifRange = {});
    // Resumes a request the speed limit paused once its wait is over, and stops one that has
    // received nothing for the stall limit. False when it stopped (call end()).
    bool poll(std::chrono::steady_clock::time_point now);
    // The soonest time poll() has something to do for this request.
    std::chrono::steady_clock::time_point nextPoll() const;
    Result end(CURLcode code);
    // Runs the multi handle until this begun request is over, and ends it.
    Result finish();
    // After begin(): keeps the reply's body (error pages included) waiting in libcurl until
    // release().
    void hold() { held_ = true; }
    // Lets a held reply's body go on into `body`, announced to onBodyBegin first.
    void release(HttpBodySink* body, BodyBegin onBodyBegin);
    bool running() const { return running_; }
    // The reply's header as far as it has come (status 0: none yet).
    const Result& replySoFar() const { return r_; }
    CURL* easy() const { return connection_.easy; }

  private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    size_t header(const std::string& line);
    size_t body(const char* data, size_t length);
    void setOptions(Method method, const std::string& url, const std::string& range,
                    curl_slist*& headers, const std::string& ifRange, char* errorBuffer);

    HttpRequestClient& client_;
    HttpBodySink* sink_;
    HttpConnection& connection_;
    const RequestContext& context_;
    const HttpRequestOptions& options_;
    std::chrono::steady_clock::time_point lastArrival_{};
    std::string url_;
    Method method_ = Method::Head;
    Result r_;
    TransferSize writeOffset_ = 0;
    bool bodyStarted_ = false;
    BodyBegin onBodyBegin_;
    bool running_ = false;
    bool paused_ = false;
    bool held_ = false;
    std::chrono::steady_clock::time_point resumeAt_{};
    char errorBuffer_[CURL_ERROR_SIZE] = "";
    curl_slist* headers_ = nullptr;
};

}  // namespace fm::detail
