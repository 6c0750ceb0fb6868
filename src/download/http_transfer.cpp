#include "download/http_transfer.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "download/ftp_proxy.h"
#include "download/ftp_transfer.h"
#include "download/gather_writer.h"
#include "download/held_get.h"
#include "download/segmented_fetch.h"
#include "net/file_names.h"
#include "net/http_failure.h"
#include "net/http_request.h"
#include "net/url_parts.h"

namespace fm::detail {

namespace {

// The download's side of its requests: its session hears the lines, counts the redirects
// over all attempts and tells the dialog of the ones it sees.
class SessionRequestClient final : public HttpRequestClient {
  public:
    explicit SessionRequestClient(Session& session) : session_(session) {}
    bool aborted() const override { return session_.aborted(); }
    int wakeFd() const override { return session_.wakeFd(); }
    void log(const std::string& line) override { session_.log(line); }
    int& redirectCount() override { return session_.redirects; }
    void announceRedirect(const std::string& url) override {
        session_.observer().onRedirect(url, protocolTagOf(url));
    }
    void idle() override { session_.progressTick(); }
    bool admit(std::size_t bytes) override {
        auto* flow = session_.flow();
        return !flow || flow->admit(0, bytes);
    }
    std::chrono::milliseconds retryAfter() const override {
        auto* flow = session_.flow();
        return flow ? flow->retryAfter(0) : std::chrono::milliseconds(10);
    }

  private:
    Session& session_;
};

// The GET's body goes into the local file, gathered into large writes, each piece reported
// as progress.
class FileBodySink final : public HttpBodySink {
  public:
    FileBodySink(Session& session, LocalFile& file, std::size_t buffer)
        : session_(session), gather_(file, buffer) {}
    void write(TransferSize offset, const char* data, std::size_t length) override {
        gather_.write(offset, data, length);
    }
    void written(TransferSize end, TransferSize length) override { session_.progress(end, length); }
    void quiet() override { gather_.flush(); }
    // Writes what is gathered; called when the request is over, before the file is looked at.
    void flush() { gather_.flush(); }

  private:
    Session& session_;
    GatherWriter gather_;
};

// A file smaller than this goes over one connection: more would cost more round trips than
// they save.
constexpr TransferSize kMinSegmentedSize = 4 * 1024 * 1024;
// No segment is made smaller than this, first or when a free connection takes half of another's.
constexpr TransferSize kMinSegment = 1024 * 1024;

std::size_t gatherSize(const TransferOptions& options) {
    return static_cast<std::size_t>(std::max<long>(64 * 1024, options.receiveBufferSize));
}

// The connections a fresh download of this size is split over (1: not split).
int partsFor(const TransferRequest& request, const HttpRequest::Result& head, bool headUsable,
             bool throughFtpProxy) {
    if (request.connections <= 1 || !headUsable || throughFtpProxy || !head.acceptsByteRanges ||
        head.status < 200 || head.status >= 300 || !head.contentLength ||
        *head.contentLength < kMinSegmentedSize)
        return 1;
    return static_cast<int>(std::min<TransferSize>(std::min(request.connections, 16),
                                                   *head.contentLength / kMinSegment));
}

// The limits of a download's requests, from its options.
HttpRequestOptions requestOptionsOf(const TransferOptions& options) {
    HttpRequestOptions r;
    r.stallTimeout = options.httpStallTimeout;
    r.pollInterval = options.progressInterval;
    r.receiveBufferSize = options.receiveBufferSize;
    r.maxRedirects = options.maxRedirects;
    r.caFile = options.caFile;
    return r;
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

// Where a request goes as far as a kept connection is concerned: the server, and the proxy;
// empty when the address names no server.
std::string serverOf(const std::string& url, const std::string& proxy) {
    const std::string origin = originOf(url);
    return origin.empty() ? origin : origin + " " + proxy;
}

// How long a GET sent beside the HEAD may take to begin its reply once the HEAD's is in: it
// went out with the HEAD, perhaps over a new connection (a handshake or two more).
std::chrono::milliseconds patienceFor(std::chrono::milliseconds headTook) {
    return std::max(std::chrono::milliseconds(200), 3 * headTook);
}

// Nothing of the file is on disk yet: its download starts at byte 0 whatever the server says.
bool freshFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 ? errno == ENOENT : info.st_size == 0;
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

// What a failed attempt says of the next one.
struct RetryHint {
    bool transient = false;              // worth an automatic retry
    bool serverBusy = false;             // the server refused for now (429, 503)
    std::chrono::seconds serverWait{0};  // the wait it asked for (Retry-After)
};

// Ends the download after a failed request: the log line, the outcome, the message.
void reportFailure(Session& session, const HttpRequest::Result& r, const Failure& f,
                   const std::string& fileName, bool head, RetryHint& hint) {
    const bool aborted = session.aborted();
    hint = {f.transient && !aborted, f.serverBusy, f.serverWait};
    session.log(f.status != 0 ? failedLine(f.status, f.reason) : failedLine(f.reason));
    std::string box;
    if (!aborted)
        box = f.httpReply || (head && f.status == 404) ? downloadFailedBox(f.status, f.reason)
                                                       : failureBox(fileName, f.reason);
    session.finish(resultOf(r, aborted), f.status, f.reason, box);
}

// The file is whole: it is checked against the checksum when one was given, and only then
// kept as complete, so that neither a mismatch nor a kill while it is hashed leaves a file
// marked whole that was never found right. False when the download has been finished.
bool completeOnceChecked(Session& session, LocalFile& file, const PartialOrigin& origin,
                         TransferSize size) {
    PartialOrigin whole = origin;
    whole.segments.clear();
    whole.written = kWrittenComplete;
    session.outcome.bytesInFile = size;
    return session.complete(file.path(), size, [&] {
        file.setOrigin(whole);
        session.rememberOrigin(file.path(), whole);
    });
}

// The end of a download whose file is whole.
void finishCompleted(Session& session) {
    session.log(kEndDownloadLine);
    session.observer().onDocumentEnd();
    session.finish(TransferResult::Completed);
}

enum class SegmentsOutcome {
    Ended,  // the download ended (completed, failed or aborted)
    Again,  // segments cannot go on: the file is set for one connection
};

// The transfer of a file divided into segments, from its plan to its end.
SegmentsOutcome runSegments(Session& session, const TransferRequest& request,
                            HttpConnection& connection, const RequestContext& context,
                            const HttpDownloadState& st, LocalFile& file, PartialOrigin& stored,
                            SegmentPlan& plan, RetryHint& hint) {
    const std::string localPath = file.path();
    session.observer().onTransferStart(TransferProtocol::Http, localPath);
    file.reserve(plan.size());
    if (plan.stored() > 0)
        session.log("Fetchmoor:  Continuing the segments with " + std::to_string(plan.stored()) +
                    " of " + std::to_string(plan.size()) + " bytes in the file");
    const int connections = std::clamp(request.connections, 1, 16);
    session.log("Fetchmoor:  Downloading over up to " + std::to_string(connections) +
                " connections");
    session.observer().onDocumentBegin(plan.size(), plan.stored());
    SegmentedJob job;
    job.url = st.url;
    job.context = &context;
    job.requestOptions = requestOptionsOf(session.options);
    job.primary = &connection;
    job.file = &file;
    job.origin = stored;
    job.connections = connections;
    const SegmentedResult r = fetchSegments(session, job, plan);
    switch (r.end) {
        case SegmentedEnd::Completed: {
            if (file.size() != plan.size()) {
                const std::string reason = "the file has " + std::to_string(file.size()) +
                                           " bytes instead of " + std::to_string(plan.size());
                session.log(failedLine(reason));
                session.finish(TransferResult::Failed, 0, reason, failureBox(st.fileName, reason));
                return SegmentsOutcome::Ended;
            }
            // Every byte is there: no plan any more, but not complete until checked.
            PartialOrigin allThere = stored;
            allThere.segments.clear();
            file.setOrigin(allThere);
            session.rememberOrigin(localPath, allThere);
            if (completeOnceChecked(session, file, allThere, plan.size()))
                finishCompleted(session);
            return SegmentsOutcome::Ended;
        }
        case SegmentedEnd::Aborted:
            reportFailure(session, r.last, failureOf(r.last, true), st.fileName, false, hint);
            return SegmentsOutcome::Ended;
        case SegmentedEnd::Failed:
            reportFailure(session, r.last, r.failure, st.fileName, false, hint);
            return SegmentsOutcome::Ended;
        case SegmentedEnd::Changed:
            session.log(kServerFileChangedLine);
            file.truncate();
            file.clearOrigin();
            session.rememberOrigin(localPath, {});
            return SegmentsOutcome::Again;
        case SegmentedEnd::NoRanges: {
            const TransferSize prefix = plan.storedPrefix();
            file.truncateTo(prefix);
            stored.segments.clear();
            file.setOrigin(stored);
            session.rememberOrigin(localPath, stored);
            session.log(
                "Fetchmoor:  The server no longer sends parts of the file; one "
                "connection goes on from byte " +
                std::to_string(prefix));
            return SegmentsOutcome::Again;
        }
    }
    return SegmentsOutcome::Ended;
}

// One attempt: HEAD (repeated at each redirect), then GET into the file. With overlapGet the
// GET of a fresh file goes out beside the first HEAD, on the connection's companion. Fills
// hint with what a failure says of a retry.
void httpAttempt(Session& session, const TransferRequest& request, HttpConnection& connection,
                 RequestContext& context, HttpDownloadState& st, bool overlapGet, RetryHint& hint) {
    hint = {};
    SessionRequestClient client(session);
    const HttpRequestOptions requestOptions = requestOptionsOf(session.options);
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
    // The name the server proposes, fitted to the folder's file system; nothing when it
    // proposes none that can be used or one was chosen.
    auto serverName = [&](const std::string& disposition) -> std::optional<std::string> {
        if (st.nameFixed || disposition.empty())
            return std::nullopt;
        const auto name = contentDispositionFileName(disposition);
        if (!name)
            return std::nullopt;
        std::string fitted = fitFileName(*name, fileNameLimit(request.folderDirectory));
        if (fileNameProblem(fitted))
            return std::nullopt;
        return fitted;
    };
    // A name the server proposes, taken once unless one was chosen; another download of the
    // list holding it gives this one a numbered form of it.
    auto learnName = [&](const std::string& disposition) {
        const auto proposed = serverName(disposition);
        if (!proposed || *proposed == st.fileName)
            return;
        const std::string name = request.claimName ? request.claimName(*proposed) : *proposed;
        st.nameFixed = true;
        if (name == st.fileName)
            return;  // the numbered form this download already writes
        st.fileName = name;
        session.outcome.localPath = request.folderDirectory + st.fileName;
        session.observer().onFileName(name);
    };

    // The GET sent beside the HEAD; dropped unless it is the GET this attempt comes to make.
    std::optional<HeldGet> early;
    for (;;) {  // one pass per address; a redirect met by HEAD starts the next
        early.reset();
        const std::string scheme = lowerScheme(st.url);
        if (std::exchange(overlapGet, false) && (scheme == "http" || scheme == "https") &&
            freshFile(request.folderDirectory + st.fileName))
            early.emplace(client, connection.companion(), context, requestOptions, st.url);
        const auto headSent = std::chrono::steady_clock::now();
        bool redirectSeen = false;
        bool headUsable = true;
        HttpRequest::Result head;
        for (;;) {
            HttpRequest req(client, nullptr, connection, context, requestOptions);
            head = req.perform(HttpRequest::Method::Head, st.url, 0, 0, nullptr);
            if (head.stop == HttpRequest::Stop::Handover && !session.aborted()) {
                early.reset();  // closed now, not held open for the whole of the FTP download
                return handOver(head.redirectUrl);
            }
            if (!session.aborted() && headRefused(head)) {
                headUsable = false;  // the GET tells what HEAD would have told
                break;
            }
            if (failed(head) || session.aborted())
                return reportFailure(session, head, failureOf(head, session.aborted()), st.fileName,
                                     true, hint);
            if (head.redirectUrl.empty())
                break;
            redirectSeen = redirectSeen || head.locationExactCase;
            st.url = head.redirectUrl;
        }
        if (redirectSeen)
            continue;  // a fresh pass at the new address, HEAD included
        const auto headTook = std::chrono::ceil<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - headSent);

        const std::optional<TransferSize> headLength =
            headUsable ? head.contentLength : std::nullopt;
        if (headUsable)
            learnName(head.contentDisposition);

        // Set when segments met a server that no longer keeps to ranges: one connection from
        // then on in this attempt.
        bool oneConnection = false;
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
            if (resumeOffset > 0)
                early.reset();  // not held over a question or a resume: its GET is another
            // The validators of the server's file when the copy's bytes were written.
            PartialOrigin stored = resumeOffset > 0 ? file.origin() : PartialOrigin{};
            if (resumeOffset > 0 && stored.empty())
                stored = session.originWritten(localPath);
            const bool viaFtpProxy = lowerScheme(st.url) == "ftp";
            std::optional<SegmentPlan> plan;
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
            const ServerFile now{
                false,
                headUsable ? compareHttp(stored, head.etag, head.lastModified) : Sameness::Unknown,
                headLength};
            switch (continuationOf(resumeOffset, stored, now, !request.checksum.empty())) {
                case Continuation::FromStart:
                case Continuation::Append:
                    break;
                case Continuation::AskFirst:
                case Continuation::RestartAsked:
                    if (!askAgain())
                        return;
                    break;
                case Continuation::StartOver:
                    // The copy holds the start of another file: nothing of it can be kept.
                    session.log(kServerFileChangedLine);
                    file.truncate();
                    file.clearOrigin();
                    session.rememberOrigin(localPath, {});
                    resumeOffset = 0;
                    stored = {};
                    break;
                case Continuation::Check:
                    session.log("Fetchmoor:  All " + std::to_string(resumeOffset) +
                                " bytes are in the file; it has not been checked yet");
                    session.observer().onTransferStart(TransferProtocol::Http, localPath);
                    session.observer().onDocumentBegin(resumeOffset, resumeOffset);
                    if (completeOnceChecked(session, file, stored, resumeOffset))
                        finishCompleted(session);
                    return;
                case Continuation::Segments:
                    // A copy fetched in segments holds the ranges its plan does not name.
                    plan = SegmentPlan::decode(stored.segments, kMinSegment);
                    if (!plan || oneConnection || !headUsable || viaFtpProxy ||
                        !head.acceptsByteRanges || !headLength || *headLength != plan->size()) {
                        // Segments cannot go on here: one connection continues from the end
                        // of the copy's whole start.
                        const TransferSize prefix = plan ? plan->storedPrefix() : 0;
                        file.truncateTo(prefix);
                        stored.segments.clear();
                        file.setOrigin(stored);
                        resumeOffset = prefix;
                        plan.reset();
                    } else {
                        resumeOffset = 0;  // the plan, not the size, says what is there
                    }
                    break;
            }
            const int parts = oneConnection ? 1 : partsFor(request, head, headUsable, viaFtpProxy);
            if (!plan && resumeOffset == 0 && parts > 1) {
                PartialOrigin origin = httpOrigin(head.etag, head.lastModified, head.date);
                origin.written = kWrittenPartial;
                origin.size = std::to_string(*headLength);
                SegmentPlan fresh(*headLength, parts, kMinSegment);
                origin.segments = fresh.encode();
                // Only where the plan can be kept with the file: without it a later run could
                // not tell which parts are there.
                if (file.setOrigin(origin)) {
                    stored = origin;
                    session.rememberOrigin(localPath, origin);
                    plan = std::move(fresh);
                }
            }
            if (plan || parts > 1 || resumeOffset != 0 || (early && early->url() != st.url))
                early.reset();
            if (early && !early->refusedForAWhile(patienceFor(headTook)) &&
                (early->failedBeside() || !early->answered(patienceFor(headTook)))) {
                early.reset();
                connection.getAfterHead = true;
            }
            if (plan) {
                connection.getAfterHead = true;
                switch (runSegments(session, request, connection, context, st, file, stored, *plan,
                                    hint)) {
                    case SegmentsOutcome::Ended:
                        return;
                    case SegmentsOutcome::Again:
                        oneConnection = true;
                        continue;
                }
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
                FileBodySink sink(session, file, gatherSize(session.options));
                auto onBodyBegin = [&](HttpRequest::Result& reply, TransferSize& offset) {
                    if (const auto name = serverName(reply.contentDisposition);
                        name && *name != st.fileName) {
                        reply.stop = HttpRequest::Stop::NameChanged;
                        return;
                    }
                    const std::optional<TransferSize> total =
                        reply.contentRange ? reply.contentRange->complete : std::nullopt;
                    if (resumeOffset > 0 && reply.status == 206 &&
                        (compareHttp(stored, reply.etag, reply.lastModified) == Sameness::Changed ||
                         compareLength(stored, total) == Sameness::Changed)) {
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
                               (!reply.contentRange || reply.contentRange->first != resumeOffset)) {
                        reply.stop = HttpRequest::Stop::Range;
                        reply.stopText = "the server sent a range other than the one asked for";
                        return;
                    }
                    offset = writeOffset = resumeOffset;
                    // The size: the reply's length after the offset, else the complete
                    // size its range names, else the HEAD reply's figure, else unknown.
                    if (reply.contentLength)
                        maximum = *reply.contentLength + writeOffset;
                    else if (total)
                        maximum = *total;
                    else
                        maximum = headLength.value_or(-1);
                    // Kept before the first byte is written, so the file never holds
                    // bytes of a reply whose validators it does not name. A resumed copy
                    // keeps those of its first bytes.
                    if (writeOffset == 0 || stored.empty()) {
                        PartialOrigin origin =
                            httpOrigin(reply.etag, reply.lastModified, reply.date);
                        origin.written = kWrittenPartial;
                        if (writeOffset == 0 && maximum >= 0)
                            origin.size = std::to_string(maximum);
                        file.setOrigin(origin);
                        session.rememberOrigin(localPath, origin);
                        stored = origin;
                    }
                    file.reserve(maximum);
                    session.observer().onDocumentBegin(maximum, writeOffset);
                };
                if (early) {
                    get = early->take(&sink, onBodyBegin);
                    early.reset();
                } else {
                    HttpRequest req(client, &sink, connection, context, requestOptions);
                    get = req.perform(HttpRequest::Method::Get, st.url, resumeOffset, resumeOffset,
                                      onBodyBegin, stored.ifRange);
                }
                sink.flush();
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
                                     false, hint);
            }
            const TransferSize inFile = writeOffset + get.bodyBytes;
            const TransferSize expected = maximum >= 0 ? maximum : headLength.value_or(-1);
            if (get.bodyBytes == 0 && expected > inFile) {
                file.closeRemovingIfCreatedEmpty();
                return reportFailure(session, get, {0, "the server sent no data", false, true},
                                     st.fileName, false, hint);
            }
            if (expected >= 0 && inFile < expected) {
                // Only a reply without a Content-Length can end short without an error: the
                // connection closed before the size the HEAD reply announced.
                return reportFailure(session, get,
                                     {0,
                                      "the connection closed after " + std::to_string(inFile) +
                                          " of " + std::to_string(expected) + " bytes",
                                      false, true},
                                     st.fileName, false, hint);
            }
            // Whole: kept as such once checked, so a later download to the same name never
            // takes it for a partial copy of another file.
            if (completeOnceChecked(session, file, stored, inFile))
                finishCompleted(session);
            return;
        }
    }
}

// The wait before a retry: the fixed one, or the server's when it asked for longer.
std::chrono::milliseconds retryWait(Session& session, std::chrono::milliseconds fixed,
                                    std::chrono::seconds asked) {
    if (asked <= fixed)
        return fixed;
    session.log("Fetchmoor:  The server asked to wait " + durationText(asked) +
                " before the next request");
    return asked;
}

}  // namespace

std::string httpProxyForFtp(Session& session, const std::string& ftpUrl,
                            const std::string& optionsProxy) {
    const std::string proxy = ftpProxyFor(hostOf(ftpUrl), optionsProxy,
                                          [](const char* name) { return environmentValue(name); });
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
    const std::string server = serverOf(request.url, request.proxy);
    PooledConnection pooled(server);
    HttpConnection& connection = *pooled;
    RequestContext context;
    context.cookieOrigin = cookieOriginOf(request);
    context.cookie = request.cookie;
    context.referer = request.referer;
    context.userAgent = request.userAgent.empty() ? session.options.userAgent : request.userAgent;
    context.proxy = request.proxy;
    context.ftpProxy = ftpProxy;
    HttpDownloadState st{request.url, request.fileName, request.nameChosen};
    // A connection that served this server last has live connections to it: the GET need not
    // wait for the HEAD's reply to find one.
    const bool warm =
        !server.empty() && connection.lastOrigin == server && !connection.getAfterHead;
    connection.getAfterHead = false;  // until this download finds a reason
    const auto& waits = session.options.retryWaits;
    for (std::size_t retry = 0;; ++retry) {
        RetryHint hint;
        httpAttempt(session, request, connection, context, st, warm && retry == 0, hint);
        connection.lastOrigin = serverOf(st.url, request.proxy);
        // Two requests at once is what a busy server needs least.
        connection.getAfterHead = connection.getAfterHead || hint.serverBusy;
        if (std::exchange(st.ftpThroughProxyNext, false)) {
            --retry;  // the same download at its ftp:// address, now through the proxy
            continue;
        }
        if (!hint.transient || retry >= waits.size())
            return;
        const auto wait = retryWait(session, waits[retry], hint.serverWait);
        session.log("Fetchmoor:  Retrying in " + durationText(wait) + " (retry " +
                    std::to_string(retry + 1) + " of " + std::to_string(waits.size()) + ")");
        if (!session.pause(wait)) {
            session.finish(TransferResult::Aborted);
            return;
        }
    }
}

}  // namespace fm::detail
