#include "net/head_probe.h"

#include <utility>

#include "net/http_failure.h"

namespace fm::detail {

namespace {

// Keeps the header lines of the latest reply only; nothing else of a download happens here.
class HeadLineCollector : public HttpRequestClient {
  public:
    explicit HeadLineCollector(AbortSignal& abort) : abort_(abort) {}

    std::vector<std::string> lines;

    bool aborted() const override { return abort_.raised(); }
    int wakeFd() const override { return abort_.wakeFd; }
    void log(const std::string& line) override {
        if (startsWithNoCase(line, "HTTP/"))
            lines.clear();
        lines.push_back(line);
    }
    int& redirectCount() override { return redirects_; }
    void announceRedirect(const std::string&) override {}

  private:
    AbortSignal& abort_;
    int redirects_ = 0;
};

}  // namespace

HeadProbe probeHttpHead(const std::string& url, const HttpRequestOptions& options,
                        const std::string& userAgent, AbortSignal& abort) {
    ensureCurlInitialised();
    HeadLineCollector lines(abort);
    // The binary check has no time limit of its own: the browser's question waits as long as
    // the server takes, and the caller can cancel it through abort.
    HttpRequestOptions unlimited = options;
    unlimited.stallTimeout = std::chrono::milliseconds(0);
    HttpConnection connection;
    RequestContext context;
    context.userAgent = userAgent;
    HeadProbe probe;
    std::string current = url;
    for (;;) {
        HttpRequest req(lines, nullptr, connection, context, unlimited);
        const HttpRequest::Result head =
            req.perform(HttpRequest::Method::Head, current, 0, 0, nullptr);
        if (head.stop == HttpRequest::Stop::Handover && !lines.aborted()) {
            probe.ftpLocation = head.redirectUrl;
            probe.status = head.status;
            probe.reason = head.reason;
            break;
        }
        // Every failure below HTTP is a 404 here, as the check has always counted them.
        const Failure f = failureOf(head, lines.aborted());
        probe.status = f.httpReply ? f.status : 404;
        probe.reason = f.reason;
        if (lines.aborted() || head.code != CURLE_OK || head.stop != HttpRequest::Stop::None ||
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
