#include "download/ftp_transfer.h"

#include "download/ftp_replies.h"
#include "net/file_names.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fm::detail {

FtpLocation ftpLocationOf(const std::string& urlBase) {
    FtpLocation loc;
    std::string text = urlBase;
    if (const auto at = text.find("ftp://"); at != std::string::npos)
        text.erase(at, 6);
    const auto slash = text.find('/');
    const std::string hostPart = slash == std::string::npos ? text : text.substr(0, slash);
    std::string directory = text;
    if (!hostPart.empty())
        directory.erase(directory.find(hostPart), hostPart.size());
    loc.directory = directory;
    loc.host = hostPart;
    // "host:port"; a bracketed IPv6 address keeps its colons.
    const auto colon = hostPart.rfind(':');
    const auto bracket = hostPart.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        loc.host = hostPart.substr(0, colon);
        loc.port = hostPart.substr(colon + 1);
    }
    if (loc.host.size() > 2 && loc.host.front() == '[' && loc.host.back() == ']')
        loc.host = loc.host.substr(1, loc.host.size() - 2);
    return loc;
}

namespace {

using Clock = std::chrono::steady_clock;

class FtpClient {
  public:
    enum class Status { Ok, Failed, TimedOut, Aborted };

    explicit FtpClient(Session& session) : s_(session) {}
    ~FtpClient() { closeAll(); }

    int errorCode = 0;      // reply code (or local error number) of the failed step
    std::string lastReply;  // the last reply line from the server
    // The failed step never reached a server: its name did not resolve, or nothing took the
    // connection. lastReply then says so in plain words.
    bool localFailure = false;

    void startOperation() { deadline_ = Clock::now() + s_.options.ftpTimeout; }

    Status connectControl(const FtpLocation& loc) {
        startOperation();
        Status st = connectTo(loc.host, loc.port, ctrl_);
        if (st != Status::Ok)
            return st;
        int code = 0;
        st = readReply(code);
        if (st == Status::Ok && code >= 400)
            return fail(code);
        return st;
    }

    // Sends a command and reads its reply; a reply of 400 or more is a failure.
    Status command(const std::string& line, int& code, bool failOnError = true) {
        startOperation();
        if (line.find_first_of("\r\n") != std::string::npos) {
            lastReply = "a command argument holds a line break";
            return fail(501);
        }
        s_.log(line.rfind("PASS ", 0) == 0 ? std::string("> PASS ******") : "> " + line);
        if (Status st = sendAll(ctrl_, line + "\r\n"); st != Status::Ok)
            return st;
        Status st = readReply(code);
        if (st == Status::Ok && failOnError && code >= 400)
            return fail(code);
        return st;
    }

    // Sends a command whose "213 <value>" reply tells something of a file (SIZE, MDTM); the
    // value stays empty on any other reply, which is how a server without the command answers.
    Status fileFact(const std::string& line, std::string& value) {
        int code = 0;
        const Status st = command(line, code, false);
        value = st == Status::Ok ? valueOf213(code, lastReply) : std::string();
        return st;
    }

    // Opens the passive data connection.
    Status openPassive() {
        int code = 0;
        const bool v6 = peer_.ss_family == AF_INET6;
        if (Status st = command(v6 ? "EPSV" : "PASV", code); st != Status::Ok)
            return st;
        const std::optional<int> port =
            v6 ? passivePortOf229(lastReply) : passivePortOf227(lastReply);
        if (!port)
            return fail(code);
        // The data connection goes to the control connection's server, whatever address the
        // reply names: a server cannot point the client at a third host.
        sockaddr_storage addr = peer_;
        if (addr.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = htons(*port);
        else
            reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(*port);
        startOperation();
        return connectAddress(addr, peerLen_, data_);
    }

    // Reads the data connection to its end into the file from offset on. The file never grows
    // past `whole` bytes: when more arrive, the connection is closed and `overran` set.
    Status receive(LocalFile& file, TransferSize offset, std::optional<TransferSize> whole,
                   TransferSize& received, bool& overran) {
        std::vector<char> buffer(
            static_cast<std::size_t>(std::max(65536L, s_.options.receiveBufferSize)));
        startOperation();
        for (;;) {
            if (Status st = waitFor(data_, POLLIN); st != Status::Ok)
                return st;
            const ssize_t n = ::read(data_, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                lastReply = std::string("data connection failed: ") + std::strerror(errno);
                return fail(426);
            }
            if (n == 0)
                break;
            // The speed limit holds the bytes back; the server waits on a full window meanwhile.
            if (auto* flow = s_.flow())
                while (!flow->admit(0, static_cast<std::size_t>(n)))
                    if (!s_.pause(flow->retryAfter(0)))
                        return Status::Aborted;
            TransferSize take = n;
            if (whole && offset + received + n > *whole) {
                take = std::max<TransferSize>(0, *whole - offset - received);
                overran = true;
            }
            if (take > 0) {
                file.writeAt(offset + received, buffer.data(), static_cast<std::size_t>(take));
                received += take;
                s_.progress(offset + received, take);
            }
            if (overran)
                break;
            startOperation();  // the time-out counts from the last progress
        }
        ::close(data_);
        data_ = -1;
        return Status::Ok;
    }

    Status readReply(int& code) {
        FtpReply reply;
        for (;;) {
            std::string line;
            if (Status st = readLine(line); st != Status::Ok)
                return st;
            display("< " + line);
            lastReply = line;
            if (reply.take(line))
                break;
        }
        code = reply.code();
        return Status::Ok;
    }

    void closeAll() {
        if (data_ >= 0)
            ::close(data_);
        if (ctrl_ >= 0)
            ::close(ctrl_);
        data_ = ctrl_ = -1;
    }

    // Sends QUIT and reads the reply; errors do not matter any more.
    void quit() {
        if (ctrl_ < 0 || s_.aborted())
            return;
        int code = 0;
        command("QUIT", code, false);
    }

    // The byte count a 150 reply named (RETR's), once one did.
    std::optional<TransferSize> announced;

  private:
    void display(const std::string& line) {
        s_.log(line);
        if (auto count = byteCountOf150(line))
            announced = count;
    }

    Status fail(int code) {
        errorCode = code;
        localFailure = false;
        return Status::Failed;
    }
    Status failLocally(int code) {
        fail(code);
        localFailure = true;
        return Status::Failed;
    }

    Status waitFor(int fd, short events) {
        for (;;) {
            if (s_.aborted())
                return Status::Aborted;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0)
                return Status::TimedOut;
            pollfd fds[2] = {{fd, events, 0}, {s_.wakeFd(), POLLIN, 0}};
            // Wake at the progress interval too, so a stalled data connection still
            // reports the bytes that arrived before it stalled.
            const long long slice = std::min<long long>(
                left.count() + 1, std::max<long long>(s_.options.progressInterval.count(), 10));
            const int n = ::poll(fds, s_.wakeFd() >= 0 ? 2 : 1, static_cast<int>(slice));
            s_.progressTick();
            if (n < 0 && errno != EINTR) {
                lastReply = std::strerror(errno);
                return fail(errno);
            }
            if (s_.aborted())
                return Status::Aborted;
            if (n > 0 && fds[0].revents)
                return Status::Ok;
        }
    }

    Status sendAll(int fd, const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            if (Status st = waitFor(fd, POLLOUT); st != Status::Ok)
                return st;
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                lastReply = std::string("control connection failed: ") + std::strerror(errno);
                return fail(421);
            }
            done += static_cast<std::size_t>(n);
        }
        return Status::Ok;
    }

    Status readLine(std::string& line) {
        for (;;) {
            switch (inbox_.next(line)) {
                case FtpLineReader::Next::Line:
                    return Status::Ok;
                case FtpLineReader::Next::TooLong:
                    lastReply = tooLongReplyLineText();
                    return fail(421);
                case FtpLineReader::Next::NeedMore:
                    break;
            }
            if (Status st = waitFor(ctrl_, POLLIN); st != Status::Ok)
                return st;
            char buf[4096];
            const ssize_t n = ::read(ctrl_, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                lastReply = "the server closed the control connection";
                return fail(421);
            }
            inbox_.append(buf, static_cast<std::size_t>(n));
        }
    }

    Status connectTo(const std::string& host, const std::string& port, int& fd) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
            lastReply = "can't resolve hostname to IP address";
            return failLocally(0);
        }
        Status st = Status::Failed;
        for (addrinfo* a = list; a; a = a->ai_next) {
            sockaddr_storage addr{};
            std::memcpy(&addr, a->ai_addr, a->ai_addrlen);
            st = connectAddress(addr, a->ai_addrlen, fd);
            if (st == Status::Ok) {
                peer_ = addr;
                peerLen_ = a->ai_addrlen;
                localFailure = false;  // an earlier address's refusal is no longer the story
                break;
            }
            if (st != Status::Failed)
                break;
        }
        ::freeaddrinfo(list);
        return st;
    }

    Status connectAddress(const sockaddr_storage& addr, socklen_t len, int& fd) {
        fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            lastReply = std::strerror(errno);
            return failLocally(errno);
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 &&
            errno != EINPROGRESS) {
            return connectFailed(fd, errno);
        }
        if (Status st = waitFor(fd, POLLOUT); st != Status::Ok)
            return st;
        int err = 0;
        socklen_t errLen = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen);
        if (err != 0)
            return connectFailed(fd, err);
        return Status::Ok;
    }

    Status connectFailed(int& fd, int err) {
        ::close(fd);
        fd = -1;
        lastReply = "can't connect: " + std::string(std::strerror(err)) + " (Error #" +
                    std::to_string(err) + ")";
        return failLocally(err);
    }

    Session& s_;
    int ctrl_ = -1;
    int data_ = -1;
    sockaddr_storage peer_{};
    socklen_t peerLen_ = 0;
    FtpLineReader inbox_;
    Clock::time_point deadline_{};
};

std::string lastPathComponentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reply codes of a failure that may pass: 4xx replies (RFC 959's transient negative
// completion), the time-out, a control or data connection that broke (421, 426).
bool transientFtpFailure(int code) {
    return code >= 400 && code < 500;
}

// How an attempt ended, for the retries: Transient when its failure may pass (a time-out, a
// 4xx reply, a file that came short), so the download is tried again after the next wait.
enum class AttemptEnd { Final, Transient };

AttemptEnd ftpAttempt(Session& session, const FtpJob& job);

}  // namespace

void runFtpDownload(Session& session, const FtpJob& job) {
    const auto& waits = session.options.retryWaits;
    for (std::size_t retry = 0;; ++retry) {
        const AttemptEnd end = ftpAttempt(session, job);
        if (end != AttemptEnd::Transient || session.aborted() || retry >= waits.size())
            return;
        const long long ms = waits[retry].count();
        session.log(
            "Fetchmoor:  Retrying in " +
            (ms % 1000 == 0 ? std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds")
                            : std::to_string(ms) + " ms") +
            " (retry " + std::to_string(retry + 1) + " of " + std::to_string(waits.size()) + ")");
        if (!session.pause(waits[retry])) {
            session.finish(TransferResult::Aborted);
            return;
        }
    }
}

namespace {

using Status = FtpClient::Status;

// What one attempt knows, handed from step to step.
struct FtpAttempt {
    FtpAttempt(Session& session, const FtpJob& job);

    Session& session;
    const FtpJob& job;
    FtpLocation location;
    std::string remoteName;  // the name the server knows the file by
    std::string fileName;    // the local file's name, for messages
    FtpClient client;
    LocalFile file;
    // What the server says of the file now (SIZE, MDTM); empty where it said nothing.
    std::string remoteSize;
    std::string remoteModified;
    std::optional<TransferSize> sizeNow;  // SIZE's value as a number of bytes
    // The copy on disk when the attempt began, and what it was fetched from.
    TransferSize localSize = 0;
    PartialOrigin stored;
    bool resume = false;           // the copy is continued from its end with REST
    TransferSize offset = 0;       // where the bytes received go
    int retrCode = 0;              // RETR's first reply; below 200 a final reply follows the data
    TransferSize inFile = 0;       // bytes in the file once the data connection ended
    bool completionShown = false;  // checked and reported complete before the final reply
};

FtpAttempt::FtpAttempt(Session& session, const FtpJob& job)
    : session(session),
      job(job),
      location(ftpLocationOf(job.urlBase)),
      remoteName(percentDecode(job.remoteFileName)),
      fileName(lastPathComponentOf(job.localPath)),
      client(session) {
    // The address carries the path percent-encoded; the server knows it by its real bytes.
    location.directory = percentDecode(location.directory);
}

// An attempt's step answers nothing when the attempt goes on with its next step.
using StepEnd = std::optional<AttemptEnd>;

AttemptEnd endOnTimeOut(FtpAttempt& a) {
    // Recorded as the code 426 and the text "426 Timeout".
    a.session.log("FTP Error#426 - last Response was: '426 Timeout'");
    a.session.finish(
        TransferResult::TimedOut, 426, "426 Timeout",
        failureBox(a.fileName, "the server sent nothing for " +
                                   std::to_string(a.session.options.ftpTimeout.count() / 1000) +
                                   " seconds"));
    return AttemptEnd::Transient;
}

// No server answered: the reason in plain words, and no retry, which would only meet the same
// name or the same closed port.
AttemptEnd endOnLocalFailure(FtpAttempt& a) {
    const std::string& reason = a.client.lastReply;
    a.session.log(failedLine(reason));
    a.session.finish(TransferResult::Failed, 0, reason, failureBox(a.fileName, reason));
    return AttemptEnd::Final;
}

AttemptEnd endOnServerReply(FtpAttempt& a) {
    const FtpClient& client = a.client;
    a.session.log("FTP Error#" + std::to_string(static_cast<unsigned>(client.errorCode)) +
                  " - last Response was: '" + client.lastReply + "'");
    a.session.finish(TransferResult::Failed, client.errorCode, client.lastReply,
                     failureBox(a.fileName, "the server answered \"" + client.lastReply + "\""));
    return transientFtpFailure(client.errorCode) ? AttemptEnd::Transient : AttemptEnd::Final;
}

// Ends the attempt at a step of the client that did not succeed.
AttemptEnd endOnFailure(FtpAttempt& a, Status st) {
    a.client.closeAll();
    // A download that failed before its first byte leaves no empty file behind.
    a.file.closeRemovingIfCreatedEmpty();
    if (st == Status::Aborted) {
        a.session.finish(TransferResult::Aborted);
        return AttemptEnd::Final;
    }
    if (st == Status::TimedOut)
        return endOnTimeOut(a);
    if (a.client.localFailure)
        return endOnLocalFailure(a);
    return endOnServerReply(a);
}

StepEnd endIfFailed(FtpAttempt& a, Status st) {
    if (st == Status::Ok)
        return std::nullopt;
    return endOnFailure(a, st);
}

// A new attempt that fetches the file from byte 0, once this one's file is closed.
AttemptEnd attemptFromStart(FtpAttempt& a) {
    a.file.close();
    FtpJob again = a.job;
    again.resume = false;
    return ftpAttempt(a.session, again);
}

// The question's answer decides: Yes fetches the file again from byte 0.
AttemptEnd restartAfter(FtpAttempt& a, TransferQuestion question) {
    a.client.closeAll();
    if (!a.session.ask(question)) {
        a.session.finish(a.session.aborted() ? TransferResult::Aborted : TransferResult::Declined);
        return AttemptEnd::Final;
    }
    return attemptFromStart(a);
}

// Connects, logs in, and asks what the server says of the file now, to compare with what a
// partial copy came from (SIZE counts bytes in the binary type, so it follows TYPE I).
StepEnd probe(FtpAttempt& a) {
    FtpClient& client = a.client;
    int code = 0;
    Status st = client.connectControl(a.location);
    if (st == Status::Ok) {
        st = client.command("USER anonymous", code);
        if (st == Status::Ok && code == 331)
            st = client.command("PASS " + a.session.options.ftpPassword, code);
    }
    if (st == Status::Ok)
        st = client.command("CWD " + a.location.directory, code);
    if (st == Status::Ok)
        st = client.command("TYPE I", code);
    if (st == Status::Ok)
        st = client.fileFact("SIZE " + a.remoteName, a.remoteSize);
    if (st == Status::Ok)
        st = client.fileFact("MDTM " + a.remoteName, a.remoteModified);
    a.sizeNow = sizeOf213Value(a.remoteSize);
    return endIfFailed(a, st);
}

StepEnd openLocalFile(FtpAttempt& a) {
    if (auto problem = a.file.open(a.job.localPath)) {
        a.client.quit();
        a.session.log(*problem);
        a.session.finish(TransferResult::Failed, 0, *problem, failureBox(a.fileName, *problem));
        return AttemptEnd::Final;
    }
    a.session.observer().onTransferStart(TransferProtocol::Ftp, a.job.localPath);
    return std::nullopt;
}

StepEnd openDataConnection(FtpAttempt& a) {
    return endIfFailed(a, a.client.openPassive());
}

// Whether the copy on disk is continued from its end or fetched again from byte 0.
StepEnd decideContinuation(FtpAttempt& a) {
    a.localSize = a.file.size();
    a.stored = a.localSize > 0 ? a.file.origin() : PartialOrigin{};
    if (a.localSize > 0 && a.stored.empty())
        a.stored = a.session.originWritten(a.job.localPath);
    const ServerFile now{true, compareFtp(a.stored, a.remoteSize, a.remoteModified), a.sizeNow};
    switch (a.job.resume ? continuationOf(a.localSize, a.stored, now, false)
                         : Continuation::FromStart) {
        case Continuation::FromStart:
            return std::nullopt;
        case Continuation::AskFirst:
            // A file this program did not leave unfinished: a complete earlier download, or a
            // file of unknown origin. It is never continued: fetched again only when the user
            // says so.
            return restartAfter(a, TransferQuestion::Redownload);
        case Continuation::RestartAsked:
        case Continuation::Segments:
            // REST appends at the copy's size: right only for a start of this very file, which
            // neither a segment plan (holes between its parts) nor an HTTP server's copy is.
            a.session.log(
                "Fetchmoor:  The partial copy was not fetched from this FTP file and cannot be "
                "continued with REST");
            return restartAfter(a, TransferQuestion::RestartFtp);
        case Continuation::StartOver:
            // The copy holds the start of another file (or more than the whole file now is):
            // nothing of it can be kept.
            a.session.log(kServerFileChangedLine);
            return std::nullopt;
        case Continuation::Check:
        case Continuation::Append:
            a.resume = true;
            return std::nullopt;
    }
    return std::nullopt;
}

// Asks the server to start after the copy's bytes, or empties the copy for a fetch from byte 0.
StepEnd placeStart(FtpAttempt& a) {
    if (!a.resume) {
        a.file.truncate();  // a plain Get fills the file from byte 0
        return std::nullopt;
    }
    int code = 0;
    if (Status st = a.client.command("REST " + std::to_string(a.localSize), code, false);
        st != Status::Ok)
        return endOnFailure(a, st);
    if (code == 504) {
        a.session.log("Site does not permit download resuming.");
        return restartAfter(a, TransferQuestion::RestartFtp);
    }
    if (code != 350) {
        a.client.errorCode = code;
        return endOnFailure(a, Status::Failed);
    }
    a.offset = a.localSize;
    return std::nullopt;
}

void keepPartialOrigin(FtpAttempt& a) {
    PartialOrigin origin;
    origin.ftpSize = a.remoteSize;
    origin.ftpModified = a.remoteModified;
    origin.written = kWrittenPartial;
    if (const auto length = a.sizeNow ? a.sizeNow : a.client.announced)
        origin.size = std::to_string(*length);
    a.file.setOrigin(origin);
    a.session.rememberOrigin(a.job.localPath, origin);
    a.stored = origin;
}

StepEnd requestFile(FtpAttempt& a) {
    if (Status st = a.client.command("RETR " + a.remoteName, a.retrCode); st != Status::Ok)
        return endOnFailure(a, st);
    // Kept before the first byte is written; a resumed copy keeps the origin of its first bytes.
    if (a.offset == 0 || a.stored.empty())
        keepPartialOrigin(a);
    // The size for the progress: the 150 reply's count, else what SIZE said.
    if (a.client.announced)
        a.session.observer().onDocumentBegin(*a.client.announced, a.offset);
    else if (a.sizeNow)
        a.session.observer().onDocumentBegin(*a.sizeNow, a.offset);
    return std::nullopt;
}

// The server sent more than `whole`, the most the file holds.
AttemptEnd endOverrun(FtpAttempt& a, TransferSize whole) {
    a.client.closeAll();
    if (a.offset > 0) {
        // More than the file holds after the offset: the server ignored the restart position
        // and sent the file from its start, or worse. What it wrote after the offset is not the
        // file's; start again rather than keep it.
        a.session.log("Fetchmoor:  The server sent more than the rest of the file after byte " +
                      std::to_string(a.offset) + ", starting again at byte 0");
        a.file.truncate();
        return attemptFromStart(a);
    }
    // The copy stops at the file's size and keeps its origin, so a later attempt can continue
    // it once the server agrees with itself.
    const std::string reason =
        "the server sent more than the " + std::to_string(whole) + " bytes of the file";
    a.session.log("Fetchmoor:  Download stopped: " + reason);
    a.file.close();
    a.session.finish(TransferResult::Failed, 426, reason, failureBox(a.fileName, reason));
    return AttemptEnd::Final;
}

StepEnd receiveFile(FtpAttempt& a) {
    // The most the file can hold: what SIZE said, else the 150 reply's count. A server that
    // sends more is not trusted with the rest.
    const std::optional<TransferSize> whole = a.sizeNow ? a.sizeNow : a.client.announced;
    TransferSize received = 0;
    bool overran = false;
    if (Status st = a.client.receive(a.file, a.offset, whole, received, overran); st != Status::Ok)
        return endOnFailure(a, st);
    a.session.flushProgress();
    if (overran)
        return endOverrun(a, *whole);
    a.inFile = a.offset + received;
    return std::nullopt;
}

StepEnd fetch(FtpAttempt& a) {
    if (auto end = placeStart(a))
        return end;
    if (auto end = requestFile(a))
        return end;
    return receiveFile(a);
}

// Whole: kept as such once checked, so a later download to the same name never takes it for a
// partial copy of another file.
void keepComplete(FtpAttempt& a) {
    PartialOrigin complete = a.stored;
    complete.written = kWrittenComplete;
    a.file.setOrigin(complete);
    a.session.rememberOrigin(a.job.localPath, complete);
}

// The file was not the one expected, or its check was aborted: the session has finished the
// download already.
AttemptEnd endUnverified(FtpAttempt& a) {
    a.file.close();
    a.client.quit();
    a.client.closeAll();
    return AttemptEnd::Final;
}

// Every byte the 150 reply announced is there: the file is checked and shown complete before
// the final reply.
StepEnd verifyAnnouncedWhole(FtpAttempt& a) {
    if (!a.client.announced || a.inFile < *a.client.announced)
        return std::nullopt;
    a.session.outcome.bytesInFile = a.inFile;
    if (!a.session.complete(a.job.localPath, a.inFile))
        return endUnverified(a);
    a.completionShown = true;
    return std::nullopt;
}

StepEnd readFinalReply(FtpAttempt& a) {
    if (a.retrCode >= 200)  // the final reply came before the data
        return std::nullopt;
    a.client.startOperation();
    int code = 0;
    Status st = a.client.readReply(code);
    if (st == Status::Ok && code >= 400) {
        a.client.errorCode = code;
        st = Status::Failed;
    }
    return endIfFailed(a, st);
}

// Without a byte count the size SIZE gave is the measure, and without either the 226 reply
// says the file is whole. A copy that came short keeps its partial origin for a resume.
StepEnd endIfCameShort(FtpAttempt& a) {
    const std::optional<TransferSize> expected =
        a.client.announced ? a.client.announced : a.sizeNow;
    if (!expected || a.inFile >= *expected)
        return std::nullopt;
    a.file.close();
    const std::string reason =
        "only " + std::to_string(a.inFile) + " of " + std::to_string(*expected) + " bytes arrived";
    a.session.log("Fetchmoor:  Download incomplete: " + std::to_string(a.inFile) + " of " +
                  std::to_string(*expected) + " bytes arrived");
    a.client.quit();
    a.client.closeAll();
    a.session.finish(TransferResult::Failed, 426, "incomplete", failureBox(a.fileName, reason));
    return AttemptEnd::Transient;
}

StepEnd verify(FtpAttempt& a) {
    if (auto end = verifyAnnouncedWhole(a))
        return end;
    if (auto end = readFinalReply(a))
        return end;
    if (auto end = endIfCameShort(a))
        return end;
    // Kept as whole only once the server confirmed the end: a copy whose final reply never
    // came stays one that a resume may continue.
    if (a.completionShown) {
        keepComplete(a);
        return std::nullopt;
    }
    // No byte count was announced: the final reply marks the end.
    a.session.outcome.bytesInFile = a.inFile;
    if (!a.session.complete(a.job.localPath, a.inFile, [&a] { keepComplete(a); }))
        return endUnverified(a);
    return std::nullopt;
}

AttemptEnd finish(FtpAttempt& a) {
    a.file.close();
    a.session.observer().onDocumentEnd();
    a.client.quit();
    a.client.closeAll();
    a.session.finish(TransferResult::Completed);
    return AttemptEnd::Final;
}

AttemptEnd ftpAttempt(Session& session, const FtpJob& job) {
    FtpAttempt a(session, job);
    if (auto end = probe(a))
        return *end;
    if (auto end = openLocalFile(a))
        return *end;
    if (auto end = openDataConnection(a))
        return *end;
    if (auto end = decideContinuation(a))
        return *end;
    if (auto end = fetch(a))
        return *end;
    if (auto end = verify(a))
        return *end;
    return finish(a);
}

}  // namespace
}  // namespace fm::detail
