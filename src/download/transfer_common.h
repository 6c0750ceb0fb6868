// Pieces shared by the HTTP and FTP transfers: the worker's session (events to the
// observer, coalesced progress, abort, questions), the local file, and URL helpers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "download/partial_origin.h"
#include "download/speed_limiter.h"
#include "download/transfer_engine.h"
#include "net/abort_signal.h"
#include "net/http_failure.h"

namespace fm {

// The abort flag and its wake descriptor (polled beside sockets), and the question's state.
struct Transfer::Shared : AbortSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool questionPending = false;
    bool answered = false;
    bool answerYes = false;
    // The download's share of the bandwidth; set before the worker starts.
    std::shared_ptr<SpeedLimiter::Flow> flow;
    // Also wakes a worker waiting for an answer or a retry.
    void abort();
};

namespace detail {

// The worker's side of one download.
class Session {
  public:
    Session(Transfer::Shared& shared, TransferObserver& observer, const TransferOptions& options)
        : options(options), shared_(shared), observer_(observer) {}

    const TransferOptions& options;
    TransferOutcome outcome;
    int redirects = 0;  // followed so far, over all attempts

    TransferObserver& observer() { return observer_; }
    void log(const std::string& line) { observer_.onLogLine(line); }
    bool aborted() const { return shared_.abortRequested.load(); }
    int wakeFd() const { return shared_.wakeFd; }

    // Bytes in the file; reported at most once per progressInterval, the latest value wins.
    void progress(TransferSize bytesInFile, TransferSize lastPacket);
    // Reports the latest value when it has not been reported yet.
    void flushProgress();
    // Called while waiting for data: reports a value held back by the interval once the
    // interval has passed, so a stalled server does not leave the dialog showing an old count.
    void progressTick();
    // Asks the dialog and waits for its answer; an abort answers No.
    bool ask(TransferQuestion question);

    // Waits before a retry; false when the download was aborted meanwhile.
    bool pause(std::chrono::milliseconds wait);
    // What the copy at a path was fetched from, for where the file system keeps nothing with
    // the file: what this download remembered of it, else what the caller kept of an earlier
    // run (TransferRequest::origin).
    PartialOrigin originWritten(const std::string& path) const;
    // Also reported to the observer (onOriginKept), for the caller to keep.
    void rememberOrigin(const std::string& path, const PartialOrigin& origin);
    // The origin the caller kept for the file at a path (TransferRequest::origin).
    void setKeptOrigin(const std::string& path, const std::string& encoded);

    // The file is whole: checks it against the request's checksum when one was given, runs
    // keepAsWhole once it passed (where the file is marked complete: never before its check),
    // then tells the observer (onCompleted). False when the file is not the one expected or
    // the check was aborted: the download has then been finished as Failed (or Aborted), and
    // the caller ends without its completion steps.
    bool complete(const std::string& localPath, TransferSize fileSize,
                  const std::function<void()>& keepAsWhole = {});
    void setChecksum(std::string checksum) { checksum_ = std::move(checksum); }
    SpeedLimiter::Flow* flow() const { return shared_.flow.get(); }

    // Ends the download with a result; the outcome's flags follow from it.
    void finish(TransferResult result, int status = 0, std::string reason = {},
                std::string messageBox = {});

  private:
    Transfer::Shared& shared_;
    TransferObserver& observer_;
    std::chrono::steady_clock::time_point lastReport_{};
    TransferSize pendingBytes_ = -1;
    TransferSize pendingPacket_ = 0;
    TransferSize reportedBytes_ = -1;
    std::string originPath_;
    PartialOrigin origin_;
    std::string keptOriginPath_;
    PartialOrigin keptOrigin_;
    std::string checksum_;
};

// The file being written. Opened without following a symbolic link at its path and only when
// it is a regular file; sizes and offsets are 64-bit.
class LocalFile {
  public:
    LocalFile() = default;
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // Opens or creates the file for reading and writing. Returns the message for the user
    // when that is refused.
    std::optional<std::string> open(const std::string& path);
    // Closes the file, and removes it when this open created it and it is still empty: a
    // download that failed before its first byte leaves nothing behind.
    void closeRemovingIfCreatedEmpty();
    bool isOpen() const { return fd_ >= 0; }
    TransferSize size() const;
    // Empties the file; throws std::runtime_error with the user's message on failure.
    void truncate();
    // Writes all bytes at the offset; throws std::runtime_error with the user's message.
    void writeAt(TransferSize offset, const char* data, std::size_t length);
    // What the copy was fetched from, kept with the file while it is incomplete; empty when
    // nothing is kept or the file system keeps no user extended attributes.
    PartialOrigin origin() const;
    // Keeps an origin with the file; an empty one removes what was kept. An origin vouches
    // for the bytes in the file (a plan, "complete", or a prefix to continue), so the bytes
    // written since the last sync are made durable first: after a power cut no kept origin
    // claims bytes that never reached the disk. False when the file system refused to keep
    // it (nothing is kept then). Throws std::runtime_error with the user's message when the
    // bytes could not be made durable; the origin kept before stays, as it claims only bytes
    // that were.
    bool setOrigin(const PartialOrigin& origin);
    // Reserves the blocks of a file of `size` bytes without changing its size, where the file
    // system and the free space allow.
    void reserve(TransferSize size);
    // Cuts the file to its first `size` bytes; throws like truncate().
    void truncateTo(TransferSize size);
    void clearOrigin() { setOrigin({}); }
    void close();
    const std::string& path() const { return path_; }

  private:
    // fdatasync when something was written since the last one; throws like writeAt.
    void makeWrittenBytesDurable();
    // Asks the disk to start writing out what was written, every few megabytes.
    void startWritebackEvery(std::size_t length);

    int fd_ = -1;
    bool created_ = false;
    bool unsynced_ = false;
    // Bytes written since the disk was last asked to start writing them out.
    std::size_t notHandedToDisk_ = 0;
    // A failed sync may have dropped written bytes, and a later sync would not say so: from
    // then on nothing is vouched for.
    std::optional<std::string> syncFailure_;
    std::string path_;
};

// Returns why a local file name cannot be used, or nothing when it can: empty, "." and "..",
// only blanks, and names holding '/' or a NUL would write somewhere else than into the folder
// or under a name nobody can see.
std::optional<std::string> fileNameProblem(const std::string& name);

// The scheme as the dialog's protocol tag: the URL up to, not including, the character
// before its first slash ("http" for http://...); empty when there is no slash.
std::string protocolTagOf(const std::string& url);
// The part of a URL after its last backslash or colon, then after its last slash.
std::string fileNameOfUrl(const std::string& url);

// The texts of log lines and reasons.
std::string failedLine(int status, const std::string& reason);  // "Failed : <s> <r>"
// "Failed : <reason>": a failure that is no HTTP reply.
std::string failedLine(const std::string& reason);
// The message box of a failure that is no HTTP error reply.
std::string failureBox(const std::string& fileName, const std::string& reason);
std::string downloadFailedBox(int status, const std::string& reason);
inline constexpr const char* kEndDownloadLine = "Fetchmoor:  End Download";
inline constexpr const char* kServerFileChangedLine =
    "Fetchmoor:  The file on the server has changed since the partial copy was written, "
    "starting again at byte 0";

}  // namespace detail
}  // namespace fm
