#include "download/segmented_fetch.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "download/gather_writer.h"

namespace fm::detail {

namespace {

using Clock = std::chrono::steady_clock;

// A connection that failed this many times in a row without a byte gives up; its work goes to
// the others.
constexpr int kFailuresPerConnection = 3;

class Fetch;

// One connection of the download: its request, its writes and its share of the limit.
struct Connection final : HttpRequestClient, HttpBodySink {
    Connection(Fetch& fetch, int index, HttpConnection& handles, std::size_t buffer);

    // HttpRequestClient
    bool aborted() const override;
    int wakeFd() const override;
    void log(const std::string& line) override;
    int& redirectCount() override { return redirects; }
    void announceRedirect(const std::string&) override {}
    bool admit(std::size_t bytes) override;
    std::chrono::milliseconds retryAfter() const override;
    // HttpBodySink
    void write(TransferSize offset, const char* data, std::size_t length) override;
    void written(TransferSize end, TransferSize length) override;
    std::size_t wanted(TransferSize offset, std::size_t length) override;

    // Writes what is gathered and records it in the plan.
    void store();

    Fetch& fetch;
    const int index;
    HttpConnection& handles;
    std::unique_ptr<HttpConnection> own;
    GatherWriter gather;
    std::unique_ptr<HttpRequest> request;
    int segment = -1;
    int failures = 0;
    bool retired = false;
    bool logHeaders = true;
    int redirects = 0;
    Clock::time_point notBefore{};
};

class Fetch {
  public:
    Fetch(Session& session, const SegmentedJob& job, SegmentPlan& plan)
        : session(session), job(job), plan(plan) {}

    SegmentedResult run();

    Session& session;
    const SegmentedJob& job;
    SegmentPlan& plan;
    TransferSize lastPacket = 0;

    // Keeps the plan with the file (after a sync of the bytes it names, see setOrigin). Throws
    // like LocalFile::writeAt.
    void keepPlan() {
        PartialOrigin origin = job.origin;
        origin.segments = plan.encode();
        job.file->setOrigin(origin);
        planKept_ = Clock::now();
    }
    // Keeps the plan when the last kept one is older than kPlanInterval.
    void keepPlanWhenDue() {
        if (Clock::now() - planKept_ >= kPlanInterval)
            keepPlan();
    }

  private:
    bool startNext(Connection& c);
    // The request of `c` ended with libcurl's `code`; false when the whole fetch must end.
    bool finished(Connection& c, CURLcode code);
    void reportSegments(bool now);
    // Nothing arrived for a while: what each connection gathered goes to the file and the plan,
    // so neither lags a stalled transfer. False when a write failed (the fetch ends).
    bool storeWhileQuiet();
    // Storing gathered bytes failed with `why` during `reply`: the fetch ends. Always false.
    bool writeFailed(HttpRequest::Result reply, const std::string& why);

    // The others wait until the first connection's reply shows the server keeps to ranges
    // (or the first connection ends): a server that only says so would otherwise send the
    // whole file down every connection.
    void letOthersStart() {
        wakeNow_ = wakeNow_ || !othersMayStart_;
        othersMayStart_ = true;
    }

    std::vector<std::unique_ptr<Connection>> connections_;
    bool othersMayStart_ = false;
    // Something changed that an idle connection may act on: no waiting before the next round.
    bool wakeNow_ = false;
    SegmentedResult result_;
    SegmentedResult lastFailure_{
        SegmentedEnd::Failed, {}, {0, "no connection could fetch the file", false, true}};
    Clock::time_point lastSegmentsReport_{};
    std::string lastSegments_;
    Clock::time_point planKept_ = Clock::now();
};

Connection::Connection(Fetch& f, int i, HttpConnection& h, std::size_t buffer)
    : fetch(f), index(i), handles(h), gather(*f.job.file, buffer) {}

bool Connection::aborted() const {
    return fetch.session.aborted();
}
int Connection::wakeFd() const {
    return fetch.session.wakeFd();
}
void Connection::log(const std::string& line) {
    // One connection's header lines tell what the server says; the others' would repeat it.
    if (logHeaders)
        fetch.session.log(line);
}
bool Connection::admit(std::size_t bytes) {
    auto* flow = fetch.session.flow();
    return !flow || flow->admit(index, bytes);
}
std::chrono::milliseconds Connection::retryAfter() const {
    auto* flow = fetch.session.flow();
    return flow ? flow->retryAfter(index) : std::chrono::milliseconds(10);
}

std::size_t Connection::wanted(TransferSize offset, std::size_t length) {
    const Segment& s = fetch.plan.segment(segment);
    // Another connection may have taken the back of this segment meanwhile.
    return static_cast<std::size_t>(
        std::clamp<TransferSize>(s.end - offset, 0, static_cast<TransferSize>(length)));
}

void Connection::write(TransferSize offset, const char* data, std::size_t length) {
    gather.write(offset, data, length);
    if (gather.full())
        store();
}

void Connection::written(TransferSize end, TransferSize length) {
    fetch.plan.segment(segment).received = end;
    fetch.lastPacket = length;
    fetch.session.progress(fetch.plan.received(), length);
}

void Connection::store() {
    if (segment < 0 || !gather.flush())
        return;
    Segment& s = fetch.plan.segment(segment);
    s.stored = s.received;
    fetch.keepPlanWhenDue();
}

bool Fetch::startNext(Connection& c) {
    const auto taken = plan.take(c.index);
    if (!taken)
        return false;
    c.segment = *taken;
    const Segment& s = plan.segment(c.segment);
    session.log("Fetchmoor:  Connection " + std::to_string(c.index + 1) + " fetches bytes " +
                std::to_string(s.received) + " to " + std::to_string(s.end - 1));
    c.request = std::make_unique<HttpRequest>(c, &c, c.handles, *job.context, job.requestOptions);
    const TransferSize from = s.received;
    c.request->begin(
        HttpRequest::Method::Get, job.url, from, s.end - 1, from,
        [this, from](HttpRequest::Result& reply, TransferSize&) {
            if (reply.status == 200) {
                // The whole file instead of the range: a file that no longer matches If-Range,
                // or a server that stopped taking ranges.
                reply.stop = HttpRequest::Stop::Range;
                reply.stopText = "the server sent the whole file instead of a range";
                return;
            }
            if (reply.status != 206 || !reply.contentRange || reply.contentRange->first != from ||
                (reply.contentRange->complete && *reply.contentRange->complete != plan.size())) {
                reply.stop = HttpRequest::Stop::Range;
                reply.stopText = "the server sent a range other than the one asked for";
                return;
            }
            if (compareHttp(job.origin, reply.etag, reply.lastModified) == Sameness::Changed) {
                reply.stop = HttpRequest::Stop::ChangedRange;
                reply.stopText = "the server sent part of a changed file";
                return;
            }
            letOthersStart();
        },
        job.origin.ifRange);
    return true;
}

bool Fetch::finished(Connection& c, CURLcode code) {
    const HttpRequest::Result r = c.request->end(code);
    c.request.reset();
    wakeNow_ = true;  // a free connection looks for work at once
    if (c.index == 0)
        letOthersStart();
    try {
        c.store();
    } catch (const std::exception& e) {
        plan.release(c.segment);
        c.segment = -1;
        return writeFailed(r, e.what());
    }
    c.logHeaders = false;
    Segment& s = plan.segment(c.segment);
    const bool done = s.received >= s.end;
    if (done) {
        s.stored = s.end;
        s.owner = -1;
        c.segment = -1;
        c.failures = 0;
        try {
            keepPlanWhenDue();
        } catch (const std::exception& e) {
            return writeFailed(r, e.what());
        }
        return true;
    }
    plan.release(c.segment);
    c.segment = -1;
    if (session.aborted()) {
        result_.end = SegmentedEnd::Aborted;
        return false;
    }
    if (r.stop == HttpRequest::Stop::ChangedRange ||
        (r.stop == HttpRequest::Stop::Range && r.status == 200 && !job.origin.ifRange.empty())) {
        result_.end = SegmentedEnd::Changed;
        return false;
    }
    if (r.stop == HttpRequest::Stop::Range) {
        result_.end = SegmentedEnd::NoRanges;
        return false;
    }
    if (r.stop == HttpRequest::Stop::WriteFailed) {
        // The disk, not the network: no other connection would do better.
        result_ = {SegmentedEnd::Failed, r, failureOf(r, false)};
        result_.failure.transient = false;
        return false;
    }
    Failure f = failureOf(r, false);
    if (f.reason.empty() ||
        (r.code == CURLE_OK && r.stop == HttpRequest::Stop::None && r.status < 400))
        f = {0,
             "the connection closed after " + std::to_string(s.received) + " of " +
                 std::to_string(plan.size()) + " bytes",
             false, true};
    lastFailure_ = {SegmentedEnd::Failed, r, f};
    ++c.failures;
    if (c.failures >= kFailuresPerConnection) {
        c.retired = true;
        session.log("Fetchmoor:  Connection " + std::to_string(c.index + 1) + " gave up (" +
                    f.reason + "); its bytes go to the other connections");
    } else {
        session.log("Fetchmoor:  Connection " + std::to_string(c.index + 1) + " failed (" +
                    f.reason + "); its bytes go to the next free connection");
        c.notBefore = Clock::now() + std::chrono::milliseconds(500 * c.failures);
    }
    return true;
}

bool Fetch::storeWhileQuiet() {
    try {
        for (auto& c : connections_)
            c->store();
    } catch (const std::exception& e) {
        return writeFailed({}, e.what());
    }
    return true;
}

bool Fetch::writeFailed(HttpRequest::Result reply, const std::string& why) {
    // The disk, not the network: no other connection would do better.
    reply.stop = HttpRequest::Stop::WriteFailed;
    reply.stopText = why;
    result_ = {SegmentedEnd::Failed, reply, {0, why, false, false}};
    return false;
}

void Fetch::reportSegments(bool now) {
    const auto t = Clock::now();
    if (!now && t - lastSegmentsReport_ < std::chrono::seconds(1))
        return;
    lastSegmentsReport_ = t;
    const std::string text = plan.encode();
    if (text == lastSegments_)
        return;
    lastSegments_ = text;
    session.observer().onSegments(text);
}

SegmentedResult Fetch::run() {
    const int count = std::max(1, job.connections);
    const std::size_t buffer =
        static_cast<std::size_t>(std::max<long>(64 * 1024, job.requestOptions.receiveBufferSize));
    if (auto* flow = session.flow())
        flow->setConnections(count);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<HttpConnection> own;
        HttpConnection* handles = job.primary;
        if (i > 0) {
            own = std::make_unique<HttpConnection>(job.primary->multi);
            handles = own.get();
        }
        auto c = std::make_unique<Connection>(*this, i, *handles, buffer);
        c->own = std::move(own);
        c->logHeaders = i == 0;
        connections_.push_back(std::move(c));
    }
    CURLM* multi = job.primary->multi;
    curl_waitfd wake{session.wakeFd(), CURL_WAIT_POLLIN, 0};
    result_.end = SegmentedEnd::Completed;
    bool going = true;
    while (going && !plan.complete()) {
        if (session.aborted()) {
            result_.end = SegmentedEnd::Aborted;
            break;
        }
        auto now = Clock::now();
        int active = 0;
        bool waiting = false;
        for (auto& c : connections_) {
            if (c->index > 0 && !othersMayStart_ && connections_.front()->request)
                continue;
            if (!c->request && !c->retired && now >= c->notBefore)
                startNext(*c);
            if (c->request)
                ++active;
            else if (!c->retired && now < c->notBefore)
                waiting = true;
        }
        if (active == 0 && !waiting) {
            // Nobody holds work and nobody can take any: every connection gave up.
            result_ = lastFailure_;
            break;
        }
        int runningHandles = 0;
        curl_multi_perform(multi, &runningHandles);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            for (auto& c : connections_)
                if (c->request && c->request->easy() == msg->easy_handle) {
                    going = finished(*c, msg->data.result) && going;
                    break;
                }
        }
        if (!going)
            break;
        now = Clock::now();
        auto next = now + std::chrono::milliseconds(200);
        for (auto& c : connections_) {
            if (c->request && !c->request->poll(now)) {
                going = finished(*c, CURLE_OK) && going;
                continue;
            }
            if (c->request)
                next = std::min(next, c->request->nextPoll());
            else if (!c->retired && now < c->notBefore)
                next = std::min(next, c->notBefore);
            // An idle connection with nothing to take waits for wakeNow_: remaining segments
            // only shrink, so only a released one gives it work.
        }
        if (std::exchange(wakeNow_, false))
            next = now;
        if (!going)
            break;
        reportSegments(false);
        session.progressTick();
        const long long ms = std::clamp<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(next - now).count(), 0, 1000);
        int ready = 0;
        curl_multi_poll(multi, &wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(ms), &ready);
        if (ready == 0 && !storeWhileQuiet())
            break;
    }
    // Whatever arrived stays in the file and in its plan.
    for (auto& c : connections_) {
        if (c->request) {
            c->request->end(CURLE_ABORTED_BY_CALLBACK);
            c->request.reset();
        }
        try {
            c->store();
        } catch (const std::exception&) {
            // The first write failure already ends the download with its message.
        }
        if (c->segment >= 0)
            plan.release(c->segment);
    }
    bool durable = true;
    try {
        keepPlan();
    } catch (const std::exception& e) {
        // The bytes are not durable: the plan kept before stays, and the download ends with
        // the sync's message unless a write failure already ended it.
        durable = false;
        if (result_.end != SegmentedEnd::Failed)
            writeFailed({}, e.what());
    }
    reportSegments(true);
    session.flushProgress();
    if (plan.complete() && durable)
        result_.end = SegmentedEnd::Completed;
    else if (session.aborted())
        result_.end = SegmentedEnd::Aborted;
    return result_;
}

}  // namespace

SegmentedResult fetchSegments(Session& session, const SegmentedJob& job, SegmentPlan& plan) {
    return Fetch(session, job, plan).run();
}

}  // namespace fm::detail
