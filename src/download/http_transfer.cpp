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
#include "download/http_segments_choice.h"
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

std::size_t gatherSize(const TransferOptions& options) {
    return static_cast<std::size_t>(std::max<long>(64 * 1024, options.receiveBufferSize));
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

// What the steps of one attempt hand on to one another: probe, decide how to continue, fetch
// (over one connection or in segments), verify, finish.
struct HttpAttemptState {
    HttpAttemptState(Session& session, const TransferRequest& request, HttpConnection& connection,
                     RequestContext& context, HttpDownloadState& st, RetryHint& hint)
        : session(session),
          request(request),
          connection(connection),
          context(context),
          st(st),
          hint(hint),
          client(session),
          requestOptions(requestOptionsOf(session.options)) {}

    Session& session;
    const TransferRequest& request;
    HttpConnection& connection;
    RequestContext& context;
    HttpDownloadState& st;  // what the next attempt takes over
    RetryHint& hint;        // what a failure says of a retry
    SessionRequestClient client;
    const HttpRequestOptions requestOptions;
    // The GET sent beside the HEAD; dropped unless it is the GET this attempt comes to make.
    // Declared before the file, which members' reverse order thus closes first.
    std::optional<HeldGet> early;

    // What the HEAD told.
    HttpRequest::Result head;
    bool headUsable = true;  // false: HEAD was refused, the GET tells what it would have told
    std::optional<TransferSize> headLength;
    std::chrono::milliseconds headTook{0};
    // Set when segments met a server that no longer keeps to ranges: one connection from
    // then on in this attempt.
    bool oneConnection = false;

    // The file, opened afresh for each name and each restart, and how it is continued.
    std::string localPath;
    LocalFile file;
    TransferSize resumeOffset = 0;
    // The validators of the server's file when the copy's bytes were written.
    PartialOrigin stored;
    bool viaFtpProxy = false;
    std::optional<SegmentPlan> plan;

    // The GET over one connection.
    HttpRequest::Result get;
    TransferSize writeOffset = 0;
    TransferSize maximum = -1;  // the file's size as the reply tells it; -1: unknown
    // The bytes in the file once it is fetched, for the check.
    TransferSize inFile = 0;
};

// How a step ends.
enum class Step {
    Next,   // the attempt goes on to the next step
    Again,  // the file starts over (another name, a changed file, one connection after segments)
    Ended,  // the download ended (completed, failed, declined, aborted or handed over)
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

// A redirect to an ftp:// address: fetched through the HTTP proxy for FTP by the next
// attempt, else by our own FTP client now.
void handOver(HttpAttemptState& a, const std::string& ftpUrl) {
    const std::string proxy = httpProxyForFtp(a.session, ftpUrl, a.request.proxy);
    FtpHandover h;
    h.url = ftpUrl;
    h.targetFileName = fileNameOfUrl(ftpUrl);
    // The name is the end of the URL; an earlier occurrence (host, directory) is not it.
    const auto at = h.targetFileName.empty() ? std::string::npos : ftpUrl.rfind(h.targetFileName);
    h.urlBase = at == std::string::npos ? ftpUrl : ftpUrl.substr(0, at);
    a.session.observer().onFtpHandover(h);
    if (!proxy.empty()) {
        a.context.ftpProxy = proxy;
        a.st.url = ftpUrl;
        a.st.ftpThroughProxyNext = true;
        return;
    }
    a.session.outcome.protocol = TransferProtocol::Ftp;
    runFtpDownload(a.session,
                   {h.urlBase, h.targetFileName, a.request.folderDirectory + a.st.fileName, true});
}

// The name the server proposes, fitted to the folder's file system; nothing when it
// proposes none that can be used or one was chosen.
std::optional<std::string> serverName(const HttpAttemptState& a, const std::string& disposition) {
    if (a.st.nameFixed || disposition.empty())
        return std::nullopt;
    const auto name = contentDispositionFileName(disposition);
    if (!name)
        return std::nullopt;
    std::string fitted = fitFileName(*name, fileNameLimit(a.request.folderDirectory));
    if (fileNameProblem(fitted))
        return std::nullopt;
    return fitted;
}

// A name the server proposes, taken once unless one was chosen; another download of the
// list holding it gives this one a numbered form of it.
void learnName(HttpAttemptState& a, const std::string& disposition) {
    const auto proposed = serverName(a, disposition);
    if (!proposed || *proposed == a.st.fileName)
        return;
    const std::string name = a.request.claimName ? a.request.claimName(*proposed) : *proposed;
    a.st.nameFixed = true;
    if (name == a.st.fileName)
        return;  // the numbered form this download already writes
    a.st.fileName = name;
    a.session.outcome.localPath = a.request.folderDirectory + a.st.fileName;
    a.session.observer().onFileName(name);
}

// The restart question. True: the file starts again from byte 0 (it is emptied); false: the
// download ended, declined or aborted.
bool askToStartAgain(HttpAttemptState& a) {
    if (!a.session.ask(TransferQuestion::Redownload)) {
        a.file.close();
        a.session.finish(a.session.aborted() ? TransferResult::Aborted : TransferResult::Declined);
        return false;
    }
    a.file.truncate();
    a.resumeOffset = 0;
    a.stored = {};
    return true;
}

// The copy holds the start of another file: nothing of it can be kept.
void dropChangedCopy(HttpAttemptState& a) {
    a.session.log(kServerFileChangedLine);
    a.file.truncate();
    a.file.clearOrigin();
    a.session.rememberOrigin(a.localPath, {});
    a.resumeOffset = 0;
    a.stored = {};
}

// Sends HEAD at the attempt's address and at each redirect it meets. Again: a redirect's
// Location was taken as written, so the probe starts afresh at the address it ended at.
Step sendHeads(HttpAttemptState& a) {
    bool redirectSeen = false;
    for (;;) {
        HttpRequest req(a.client, nullptr, a.connection, a.context, a.requestOptions);
        a.head = req.perform(HttpRequest::Method::Head, a.st.url, 0, 0, nullptr);
        if (a.head.stop == HttpRequest::Stop::Handover && !a.session.aborted()) {
            a.early.reset();  // closed now, not held open for the whole of the FTP download
            handOver(a, a.head.redirectUrl);
            return Step::Ended;
        }
        if (!a.session.aborted() && headRefused(a.head)) {
            a.headUsable = false;  // the GET tells what HEAD would have told
            break;
        }
        if (failed(a.head) || a.session.aborted()) {
            reportFailure(a.session, a.head, failureOf(a.head, a.session.aborted()), a.st.fileName,
                          true, a.hint);
            return Step::Ended;
        }
        if (a.head.redirectUrl.empty())
            break;
        redirectSeen = redirectSeen || a.head.locationExactCase;
        a.st.url = a.head.redirectUrl;
    }
    return redirectSeen ? Step::Again : Step::Next;
}

// Probe: HEAD, repeated at each redirect. With overlapGet the GET of a fresh file goes out
// beside the first HEAD, on the connection's companion.
Step probe(HttpAttemptState& a, bool overlapGet) {
    for (;;) {  // one pass per address; a redirect met by HEAD starts the next
        a.early.reset();
        const std::string scheme = lowerScheme(a.st.url);
        if (std::exchange(overlapGet, false) && (scheme == "http" || scheme == "https") &&
            freshFile(a.request.folderDirectory + a.st.fileName))
            a.early.emplace(a.client, a.connection.companion(), a.context, a.requestOptions,
                            a.st.url);
        const auto headSent = std::chrono::steady_clock::now();
        a.headUsable = true;
        const Step heads = sendHeads(a);
        if (heads == Step::Again)
            continue;  // a fresh pass at the new address, HEAD included
        if (heads == Step::Ended)
            return heads;
        a.headTook = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  headSent);
        a.headLength = a.headUsable ? a.head.contentLength : std::nullopt;
        if (a.headUsable)
            learnName(a, a.head.contentDisposition);
        return Step::Next;
    }
}

// Opens the file under its present name and reads what a copy in it was fetched from.
Step openFile(HttpAttemptState& a) {
    a.localPath = a.request.folderDirectory + a.st.fileName;
    a.session.outcome.localPath = a.localPath;
    if (auto problem = a.file.open(a.localPath)) {
        a.session.log(*problem);
        a.session.finish(TransferResult::Failed, 0, *problem, failureBox(a.st.fileName, *problem));
        return Step::Ended;
    }
    a.resumeOffset = a.file.size();
    if (a.resumeOffset > 0)
        a.early.reset();  // not held over a question or a resume: its GET is another
    a.stored = a.resumeOffset > 0 ? a.file.origin() : PartialOrigin{};
    if (a.resumeOffset > 0 && a.stored.empty())
        a.stored = a.session.originWritten(a.localPath);
    a.viaFtpProxy = lowerScheme(a.st.url) == "ftp";
    a.plan.reset();
    return Step::Next;
}

// Every byte of the copy is there, but it was never checked: checked, nothing fetched.
void checkWholeCopy(HttpAttemptState& a) {
    a.session.log("Fetchmoor:  All " + std::to_string(a.resumeOffset) +
                  " bytes are in the file; it has not been checked yet");
    a.session.observer().onTransferStart(TransferProtocol::Http, a.localPath);
    a.session.observer().onDocumentBegin(a.resumeOffset, a.resumeOffset);
    if (completeOnceChecked(a.session, a.file, a.stored, a.resumeOffset))
        finishCompleted(a.session);
}

// A copy fetched in segments holds the ranges its plan does not name. Its plan goes on where
// the server still serves the same file by ranges; otherwise one connection continues from
// the end of the copy's whole start.
void continueSegmentsOrPrefix(HttpAttemptState& a) {
    a.plan = SegmentPlan::decode(a.stored.segments, kMinSegment);
    if (!a.plan || a.oneConnection || !planGoesOn(*a.plan, a.head, a.headUsable, a.viaFtpProxy)) {
        const TransferSize prefix = a.plan ? a.plan->storedPrefix() : 0;
        a.file.truncateTo(prefix);
        a.stored.segments.clear();
        a.file.setOrigin(a.stored);
        a.resumeOffset = prefix;
        a.plan.reset();
    } else {
        a.resumeOffset = 0;  // the plan, not the size, says what is there
    }
}

// Decides how the copy is continued, by the rules every protocol shares. Ended: the user
// declined a restart, or a copy found whole has been checked and the download finished.
Step decideContinuation(HttpAttemptState& a) {
    const ServerFile now{
        false,
        a.headUsable ? compareHttp(a.stored, a.head.etag, a.head.lastModified) : Sameness::Unknown,
        a.headLength};
    switch (continuationOf(a.resumeOffset, a.stored, now, !a.request.checksum.empty())) {
        case Continuation::FromStart:
        case Continuation::Append:
            return Step::Next;
        case Continuation::AskFirst:
        case Continuation::RestartAsked:
            return askToStartAgain(a) ? Step::Next : Step::Ended;
        case Continuation::StartOver:
            dropChangedCopy(a);
            return Step::Next;
        case Continuation::Check:
            checkWholeCopy(a);
            return Step::Ended;
        case Continuation::Segments:
            continueSegmentsOrPrefix(a);
            return Step::Next;
    }
    return Step::Next;
}

// A fresh file large enough is split over several connections, its plan kept with the file
// before any byte is fetched. Returns the connections the file is meant for.
int planFreshSegments(HttpAttemptState& a) {
    const int parts =
        a.oneConnection ? 1 : partsFor(a.request, a.head, a.headUsable, a.viaFtpProxy);
    if (a.plan || a.resumeOffset != 0 || parts <= 1)
        return parts;
    PartialOrigin origin = httpOrigin(a.head.etag, a.head.lastModified, a.head.date);
    origin.written = kWrittenPartial;
    origin.size = std::to_string(*a.headLength);
    SegmentPlan fresh(*a.headLength, parts, kMinSegment);
    origin.segments = fresh.encode();
    // Only where the plan can be kept with the file: without it a later run could not tell
    // which parts are there.
    if (a.file.setOrigin(origin)) {
        a.stored = origin;
        a.session.rememberOrigin(a.localPath, origin);
        a.plan = std::move(fresh);
    }
    return parts;
}

// The GET sent beside the HEAD is kept only when it is the very GET this attempt makes next.
// One that failed beside the HEAD, or is slow to answer, is made again after the HEAD.
void settleHeldGet(HttpAttemptState& a, int parts) {
    if (a.plan || parts > 1 || a.resumeOffset != 0 || (a.early && a.early->url() != a.st.url))
        a.early.reset();
    const auto patience = patienceFor(a.headTook);
    if (a.early && !a.early->refusedForAWhile(patience) &&
        (a.early->failedBeside() || !a.early->answered(patience))) {
        a.early.reset();
        a.connection.getAfterHead = true;
    }
}

// How the segments ended. Next: every byte is there, for the check.
Step endOfSegments(HttpAttemptState& a, const SegmentedResult& r) {
    switch (r.end) {
        case SegmentedEnd::Completed: {
            if (a.file.size() != a.plan->size()) {
                const std::string reason = "the file has " + std::to_string(a.file.size()) +
                                           " bytes instead of " + std::to_string(a.plan->size());
                a.session.log(failedLine(reason));
                a.session.finish(TransferResult::Failed, 0, reason,
                                 failureBox(a.st.fileName, reason));
                return Step::Ended;
            }
            // Every byte is there: no plan any more, but not complete until checked.
            a.stored.segments.clear();
            a.file.setOrigin(a.stored);
            a.session.rememberOrigin(a.localPath, a.stored);
            a.inFile = a.plan->size();
            return Step::Next;
        }
        case SegmentedEnd::Aborted:
            reportFailure(a.session, r.last, failureOf(r.last, true), a.st.fileName, false, a.hint);
            return Step::Ended;
        case SegmentedEnd::Failed:
            reportFailure(a.session, r.last, r.failure, a.st.fileName, false, a.hint);
            return Step::Ended;
        case SegmentedEnd::Changed:
            dropChangedCopy(a);
            return Step::Again;
        case SegmentedEnd::NoRanges: {
            const TransferSize prefix = a.plan->storedPrefix();
            a.file.truncateTo(prefix);
            a.stored.segments.clear();
            a.file.setOrigin(a.stored);
            a.session.rememberOrigin(a.localPath, a.stored);
            a.session.log(
                "Fetchmoor:  The server no longer sends parts of the file; one "
                "connection goes on from byte " +
                std::to_string(prefix));
            return Step::Again;
        }
    }
    return Step::Ended;
}

// Fetch by segments: the transfer of a file divided into segments, from its plan to its end.
// Again: segments cannot go on, the file is set for one connection.
Step fetchBySegments(HttpAttemptState& a) {
    a.connection.getAfterHead = true;
    SegmentPlan& plan = *a.plan;
    a.session.observer().onTransferStart(TransferProtocol::Http, a.localPath);
    a.file.reserve(plan.size());
    if (plan.stored() > 0)
        a.session.log("Fetchmoor:  Continuing the segments with " + std::to_string(plan.stored()) +
                      " of " + std::to_string(plan.size()) + " bytes in the file");
    const int connections = std::clamp(a.request.connections, 1, 16);
    a.session.log("Fetchmoor:  Downloading over up to " + std::to_string(connections) +
                  " connections");
    a.session.observer().onDocumentBegin(plan.size(), plan.stored());
    SegmentedJob job;
    job.url = a.st.url;
    job.context = &a.context;
    job.requestOptions = a.requestOptions;
    job.primary = &a.connection;
    job.file = &a.file;
    job.origin = a.stored;
    job.connections = connections;
    const Step end = endOfSegments(a, fetchSegments(a.session, job, plan));
    if (end == Step::Again)
        a.oneConnection = true;
    return end;
}

// A reply whose body must not go into this file is stopped: the server names the file
// otherwise, or the part it sends is not the continuation of the copy.
bool stoppedBeforeBody(HttpAttemptState& a, HttpRequest::Result& reply,
                       std::optional<TransferSize> total) {
    if (const auto name = serverName(a, reply.contentDisposition); name && *name != a.st.fileName) {
        reply.stop = HttpRequest::Stop::NameChanged;
        return true;
    }
    if (a.resumeOffset <= 0 || reply.status != 206)
        return false;
    if (compareHttp(a.stored, reply.etag, reply.lastModified) == Sameness::Changed ||
        compareLength(a.stored, total) == Sameness::Changed) {
        // A server that ignored If-Range (or got none) sent part of a file other than the
        // copy's.
        reply.stop = HttpRequest::Stop::ChangedRange;
        reply.stopText = "the server sent part of a changed file";
        return true;
    }
    if (!reply.contentRange || reply.contentRange->first != a.resumeOffset) {
        reply.stop = HttpRequest::Stop::Range;
        reply.stopText = "the server sent a range other than the one asked for";
        return true;
    }
    return false;
}

// The GET's body is about to be written: where it goes, the size it makes, and the validators
// kept for it.
void beginBody(HttpAttemptState& a, HttpRequest::Result& reply, TransferSize& offset) {
    const std::optional<TransferSize> total =
        reply.contentRange ? reply.contentRange->complete : std::nullopt;
    if (stoppedBeforeBody(a, reply, total))
        return;
    if (a.resumeOffset > 0 && reply.status == 200) {
        // The server sent the whole file, not the range: start the file again instead of
        // appending a second copy.
        a.file.truncate();
        a.session.log("Fetchmoor:  The server sent the whole file, starting again at byte 0");
        a.resumeOffset = 0;
    }
    offset = a.writeOffset = a.resumeOffset;
    // The size: the reply's length after the offset, else the complete size its range names,
    // else the HEAD reply's figure, else unknown.
    if (reply.contentLength)
        a.maximum = *reply.contentLength + a.writeOffset;
    else if (total)
        a.maximum = *total;
    else
        a.maximum = a.headLength.value_or(-1);
    // Kept before the first byte is written, so the file never holds bytes of a reply whose
    // validators it does not name. A resumed copy keeps those of its first bytes.
    if (a.writeOffset == 0 || a.stored.empty()) {
        PartialOrigin origin = httpOrigin(reply.etag, reply.lastModified, reply.date);
        origin.written = kWrittenPartial;
        if (a.writeOffset == 0 && a.maximum >= 0)
            origin.size = std::to_string(a.maximum);
        a.file.setOrigin(origin);
        a.session.rememberOrigin(a.localPath, origin);
        a.stored = origin;
    }
    a.file.reserve(a.maximum);
    a.session.observer().onDocumentBegin(a.maximum, a.writeOffset);
}

// A GET stopped for the file's sake: another name, a changed file, an FTP address, or
// nothing after the copy's end. Next: none of these.
Step settleStoppedGet(HttpAttemptState& a) {
    const HttpRequest::Result& get = a.get;
    if (get.stop == HttpRequest::Stop::NameChanged) {
        // Nothing stays under the old name before the dialog hears of the new one.
        a.file.closeRemovingIfCreatedEmpty();
        learnName(a, get.contentDisposition);
        return Step::Again;
    }
    if (get.stop == HttpRequest::Stop::ChangedRange) {
        dropChangedCopy(a);
        return Step::Again;
    }
    if (get.stop == HttpRequest::Stop::Handover) {
        a.file.closeRemovingIfCreatedEmpty();
        handOver(a, get.redirectUrl);
        return Step::Ended;
    }
    if (a.resumeOffset > 0 && get.code == CURLE_OK && get.status == 416 &&
        get.stop == HttpRequest::Stop::None) {
        // Nothing after the copy's end: it is at least as large as the file.
        return askToStartAgain(a) ? Step::Again : Step::Ended;
    }
    return Step::Next;
}

// Whether the GET brought the whole file. Next: it did, for the check.
Step checkArrived(HttpAttemptState& a) {
    const HttpRequest::Result& get = a.get;
    if (failed(get) || a.session.aborted()) {
        a.file.closeRemovingIfCreatedEmpty();
        reportFailure(a.session, get, failureOf(get, a.session.aborted()), a.st.fileName, false,
                      a.hint);
        return Step::Ended;
    }
    a.inFile = a.writeOffset + get.bodyBytes;
    const TransferSize expected = a.maximum >= 0 ? a.maximum : a.headLength.value_or(-1);
    if (get.bodyBytes == 0 && expected > a.inFile) {
        a.file.closeRemovingIfCreatedEmpty();
        reportFailure(a.session, get, {0, "the server sent no data", false, true}, a.st.fileName,
                      false, a.hint);
        return Step::Ended;
    }
    if (expected >= 0 && a.inFile < expected) {
        // Only a reply without a Content-Length can end short without an error: the
        // connection closed before the size the HEAD reply announced.
        reportFailure(a.session, get,
                      {0,
                       "the connection closed after " + std::to_string(a.inFile) + " of " +
                           std::to_string(expected) + " bytes",
                       false, true},
                      a.st.fileName, false, a.hint);
        return Step::Ended;
    }
    return Step::Next;
}

// A copy at least as long as the server's file is fetched again only when the user says so.
Step confirmResume(HttpAttemptState& a) {
    if (a.resumeOffset == 0)
        return Step::Next;
    if (a.headLength && a.resumeOffset >= *a.headLength)
        return askToStartAgain(a) ? Step::Next : Step::Ended;
    a.session.log("Fetchmoor:  Starting download at byte " + std::to_string(a.resumeOffset));
    return Step::Next;
}

// Fetch over one connection: a GET from the copy's end (or byte 0), following redirects.
Step fetchOverOneConnection(HttpAttemptState& a) {
    if (confirmResume(a) == Step::Ended)
        return Step::Ended;
    a.session.observer().onTransferStart(TransferProtocol::Http, a.localPath);
    a.writeOffset = a.resumeOffset;
    a.maximum = -1;
    const auto onBodyBegin = [&a](HttpRequest::Result& reply, TransferSize& offset) {
        beginBody(a, reply, offset);
    };
    for (;;) {
        FileBodySink sink(a.session, a.file, gatherSize(a.session.options));
        if (a.early) {
            a.get = a.early->take(&sink, onBodyBegin);
            a.early.reset();
        } else {
            HttpRequest req(a.client, &sink, a.connection, a.context, a.requestOptions);
            a.get = req.perform(HttpRequest::Method::Get, a.st.url, a.resumeOffset, a.resumeOffset,
                                onBodyBegin, a.stored.ifRange);
        }
        sink.flush();
        if (a.session.aborted())
            break;
        if (const Step stopped = settleStoppedGet(a); stopped != Step::Next)
            return stopped;
        if (failed(a.get) || a.get.redirectUrl.empty())
            break;
        a.st.url = a.get.redirectUrl;
    }
    a.session.flushProgress();
    return checkArrived(a);
}

// One attempt: probe, decide how to continue the file, fetch it (over one connection or in
// segments), verify it, finish. With overlapGet the GET of a fresh file goes out beside the
// first HEAD. Fills hint with what a failure says of a retry.
void httpAttempt(Session& session, const TransferRequest& request, HttpConnection& connection,
                 RequestContext& context, HttpDownloadState& st, bool overlapGet, RetryHint& hint) {
    hint = {};
    HttpAttemptState a(session, request, connection, context, st, hint);
    if (probe(a, overlapGet) == Step::Ended)
        return;
    for (;;) {  // one pass per name and per restart of the file
        if (openFile(a) == Step::Ended || decideContinuation(a) == Step::Ended)
            return;
        settleHeldGet(a, planFreshSegments(a));
        const Step fetched = a.plan ? fetchBySegments(a) : fetchOverOneConnection(a);
        if (fetched == Step::Again)
            continue;
        // Whole: kept as such once checked, so a later download to the same name never
        // takes it for a partial copy of another file.
        if (fetched == Step::Next && completeOnceChecked(session, a.file, a.stored, a.inFile))
            finishCompleted(session);
        return;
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
