// A GET sent beside the HEAD, over a second connection to the same server, so a download of
// a fresh file costs one round trip instead of two. Nothing of it shows until the HEAD's reply
// has been weighed: its log lines and redirects wait, and its body stays in libcurl. The
// download then takes it as its GET when that is the very request it would make, or drops it.
#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "net/http_request.h"

namespace fm::detail {

// Keeps what a request tells its client until the download takes the request over, then
// passes it on in the order it came.
class DeferringClient final : public HttpRequestClient {
  public:
    explicit DeferringClient(HttpRequestClient& target)
        : target_(target), redirects_(target.redirectCount()) {}
    bool aborted() const override { return target_.aborted(); }
    int wakeFd() const override { return target_.wakeFd(); }
    void log(const std::string& line) override;
    int& redirectCount() override { return deferring_ ? redirects_ : target_.redirectCount(); }
    void announceRedirect(const std::string& url) override;
    void idle() override { target_.idle(); }
    bool admit(std::size_t bytes) override { return target_.admit(bytes); }
    std::chrono::milliseconds retryAfter() const override { return target_.retryAfter(); }
    // Hands over what was kept and passes everything on from now on.
    void pass();

  private:
    struct Redirect {
        std::string url;
    };
    HttpRequestClient& target_;
    bool deferring_ = true;
    int redirects_;
    std::vector<std::variant<std::string, Redirect>> kept_;
};

class HeldGet {
  public:
    // Sends a GET of the whole of `url` on `connection`, which must run in the multi handle of
    // the connection the HEAD uses (that HEAD drives both).
    HeldGet(HttpRequestClient& client, HttpConnection& connection, const RequestContext& context,
            const HttpRequestOptions& options, std::string url);
    // Drops the request unless it was taken.
    ~HeldGet();
    HeldGet(const HeldGet&) = delete;
    HeldGet& operator=(const HeldGet&) = delete;

    const std::string& url() const { return url_; }
    // Whether the reply has already failed where the same GET after the HEAD might not: an
    // error status or a broken connection (a server that allows one connection per client,
    // say). Such a GET is dropped and made again on the HEAD's connection.
    bool failedBeside();
    // Waits up to `patience` for the reply to begin; false when it has not. A server that
    // serves one connection at a time holds this one until the HEAD's is closed.
    bool answered(std::chrono::milliseconds patience);
    // Whether the reply is a refusal for now (429, 503) that says how long to wait
    // (Retry-After), its header waited for up to `patience`. Such a refusal is the server's
    // answer to this download, not something a second request should try again at once.
    bool refusedForAWhile(std::chrono::milliseconds patience);
    // The GET the download would have made now, its reply so far told to the client: runs it
    // to its end with its body going into `body`.
    HttpRequest::Result take(HttpBodySink* body, HttpRequest::BodyBegin onBodyBegin);

  private:
    // Runs the requests of the multi handle until `done` says so (true) or `patience` is
    // over (false).
    template <typename Done>
    bool runUntil(std::chrono::milliseconds patience, Done done);

    std::string url_;
    HttpConnection& connection_;
    DeferringClient client_;
    HttpRequest request_;
};

}  // namespace fm::detail
