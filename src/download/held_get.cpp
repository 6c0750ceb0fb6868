/*
 * Holds back a GET sent beside the HEAD until the download decides whether to take it. While
 * deferring, DeferringClient stores log lines and redirect announcements in arrival order and
 * counts redirects in its own counter. pass() replays them to the real client and hands over that
 * count. HeldGet starts its request held on a companion connection, then drives the shared multi
 * handle in runUntil for answered() and refusedForAWhile(). failedBeside() inspects the reply so
 * far, and take() releases the body into a sink and runs the request to its end.
 */
#include "download/held_get.h"

#include <algorithm>
#include <utility>

namespace fm::detail {

void DeferringClient::log(const std::string& line) {
    if (deferring_)
        kept_.emplace_back(line);
    else
        target_.log(line);
}

void DeferringClient::announceRedirect(const std::string& url) {
    if (deferring_)
        kept_.emplace_back(Redirect{url});
    else
        target_.announceRedirect(url);
}

void DeferringClient::pass() {
    if (!deferring_)
        return;
    // Cleared first so that redirectCount() and later calls go straight to target_ from here on.
    deferring_ = false;
    // redirects_ began as the target's count, so copying it back keeps the total over HEAD and
    // held GET.
    target_.redirectCount() = redirects_;
    for (auto& k : kept_) {
        if (auto* line = std::get_if<std::string>(&k))
            target_.log(*line);
        else
            target_.announceRedirect(std::get<Redirect>(k).url);
    }
    kept_.clear();
}

HeldGet::HeldGet(HttpRequestClient& client, HttpConnection& connection,
                 const RequestContext& context, const HttpRequestOptions& options, std::string url)
    : url_(std::move(url)),
      connection_(connection),
      client_(client),
      request_(client_, nullptr, connection, context, options) {
    request_.begin(HttpRequest::Method::Get, url_, 0, -1, 0, nullptr);
    // Held at once, so no body reaches a sink before take() supplies one.
    request_.hold();
}

HeldGet::~HeldGet() {
    if (request_.running())
        request_.end(CURLE_OK);  // closes its connection if a reply was on its way
}

bool HeldGet::failedBeside() {
    if (request_.replySoFar().status >= 400)
        return true;
    const auto code = connection_.peekDone(connection_.easy);
    // A libcurl error counts only when the request did not stop itself (Stop::None), that is a
    // broken transfer.
    return code && *code != CURLE_OK && request_.replySoFar().stop == HttpRequest::Stop::None;
}

template <typename Done>
bool HeldGet::runUntil(std::chrono::milliseconds patience, Done done) {
    const auto until = std::chrono::steady_clock::now() + patience;
    curl_waitfd wake{client_.wakeFd(), CURL_WAIT_POLLIN, 0};
    for (;;) {
        int running = 0;
        curl_multi_perform(connection_.multi, &running);
        if (done())
            return true;
        // Rounded up so that 0.4 ms left still gives one more poll instead of ending the wait
        // early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Waits at most 100 ms per pass (350 ms left: 100). The wake descriptor is passed only
        // when valid, so an abort interrupts the poll.
        curl_multi_poll(connection_.multi, &wake, wake.fd >= 0 ? 1 : 0,
                        static_cast<int>(std::min<long long>(left.count(), 100)), nullptr);
    }
}

bool HeldGet::answered(std::chrono::milliseconds patience) {
    // An abort is for take() to report, like any other end of the request.
    return runUntil(patience, [this] {
        return request_.replySoFar().status != 0 || connection_.peekDone(connection_.easy) ||
               client_.aborted();
    });
}

bool HeldGet::refusedForAWhile(std::chrono::milliseconds patience) {
    const int status = request_.replySoFar().status;
    if (status != 429 && status != 503)
        return false;
    runUntil(patience, [this] {
        return request_.replySoFar().ended || connection_.peekDone(connection_.easy) ||
               client_.aborted();
    });
    // The wait's outcome is ignored: true only if Retry-After arrived within patience or before
    // the reply ended.
    return !request_.replySoFar().retryAfter.empty();
}

HttpRequest::Result HeldGet::take(HttpBodySink* body, HttpRequest::BodyBegin onBodyBegin) {
    // Kept lines and redirects go out before release, so the download hears them before anything
    // the body causes.
    client_.pass();
    request_.release(body, std::move(onBodyBegin));
    return request_.finish();
}

}  // namespace fm::detail
