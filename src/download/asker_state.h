// The rules of the download dialog that do not need a window: its two states
// and their flags, the progress figures behind the statistics labels, the
// checks made before a download starts, the texts it shows, and the search of
// window titles for the "IE" description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/transfer_statistics.h"

namespace fm {

// Form sizes. The form heights include a 27-pixel caption bar, so the client
// area is 403 pixels high while the log list shows and 305 pixels otherwise.
inline constexpr int kAskerClientWidth = 510;
inline constexpr int kAskerFormHeightWithDetails = 430;
inline constexpr int kAskerFormHeightWithoutDetails = 332;
inline constexpr int kAskerCaptionBarHeight = 27;
inline int askerClientHeight(bool showDetails) {
    return (showDetails ? kAskerFormHeightWithDetails : kAskerFormHeightWithoutDetails) -
           kAskerCaptionBarHeight;
}

inline constexpr const char* kDownloadCaption = "&Download";
inline constexpr const char* kAbortCaption = "&Abort";
inline constexpr const char* kNoFolderMessage =
    "Please specify a folder to place this file in.  To create a new folder, type CTRL+N.";
inline constexpr const char* kBusyMessage =
    "Fetchmoor is currently busy downloading a file.\r\rIf you would like to cancel the download "
    "and close this window you must first select the button labeled \"Abort\".";
inline constexpr const char* kQueuedLogLine =
    "Fetchmoor:  Queued; the download starts when one of the others ends";
inline constexpr const char* kEmptyFileNameMessage = "Please specify a filename for this download.";

// Idle ("&Download", "&Exit" enabled, details enabled) or Transferring
// ("&Abort", "&Exit" disabled, details disabled), with the flags the
// handlers share.
class AskerMachine {
  public:
    enum class Phase { Idle, Transferring };

    Phase phase() const { return phase_; }
    bool transferring() const { return phase_ == Phase::Transferring; }
    const char* buttonCaption() const { return transferring() ? kAbortCaption : kDownloadCaption; }
    bool exitEnabled() const { return !transferring(); }
    bool detailsEnabled() const { return !transferring(); }

    // cmdOKClick and the restarts: the "&Abort" state.
    void begin() { phase_ = Phase::Transferring; }
    // AbortDownload: aborted and ended early, back to Idle.
    void abortDownload() {
        aborted = true;
        endedEarly = true;
        redirectSeen = false;
        phase_ = Phase::Idle;
    }
    // EndDownload: the normal end, back to Idle.
    void endDownload() {
        redirectSeen = false;
        phase_ = Phase::Idle;
    }
    // FormCloseQuery: closing is refused while a transfer runs.
    bool mayClose() const { return !transferring(); }

    bool aborted = false;
    bool endedEarly = false;
    bool redirectSeen = false;
    bool ftpCompletionShown = false;

  private:
    Phase phase_ = Phase::Idle;
};

// The progress bar's figures and the speed timer's inputs, 64-bit.
class AskerProgress {
  public:
    std::int64_t maximum() const { return maximum_; }
    std::int64_t value() const { return value_; }
    bool atMaximum() const { return sizeKnown_ && value_ >= maximum_ && maximum_ > 0; }
    // False while a transfer runs whose server named no size.
    bool sizeKnown() const { return sizeKnown_; }

    // FormShow and cmdOKClick: the bar back to 0 (its range stays).
    void reset() {
        value_ = 0;
        sizeKnown_ = true;
    }
    // A transfer's body starts: last gauge value := 0, start tick := now.
    void transferStart(std::int64_t nowMs) {
        lastGaugeValue_ = 0;
        runStartValue_ = 0;
        startTick_ = nowMs;
    }
    // The body starts: maximum (negative when the server named no size) and the bytes
    // already in the file, which the speed and the average of this run leave out.
    void documentBegin(std::int64_t maximum, std::int64_t value) {
        sizeKnown_ = maximum >= 0;
        maximum_ = sizeKnown_ ? maximum : value;
        value_ = value;
        runStartValue_ = value;
        lastGaugeValue_ = value;
    }
    // Bytes in the file now. Data beyond the announced size raise the
    // maximum with them, so the bar never stands past its end.
    void progress(std::int64_t bytesInFile) {
        value_ = bytesInFile;
        if (value_ > maximum_)
            maximum_ = value_;
    }
    // The file is whole: value and maximum are its size.
    void completed(std::int64_t size) {
        sizeKnown_ = true;
        maximum_ = size;
        value_ = size;
    }
    // One tick of the speed timer; remembers the new last gauge value.
    SpeedTickFigures tick(std::int64_t nowMs, std::int64_t connectionSpeed);

  private:
    std::int64_t maximum_ = 100;
    std::int64_t value_ = 0;
    std::int64_t lastGaugeValue_ = 0;
    std::int64_t startTick_ = 0;
    std::int64_t runStartValue_ = 0;
    bool sizeKnown_ = true;
};

// "<n> bytes" (lblFileSize).
std::string bytesText(std::int64_t n);
// "Received <n> bytes" (the completion's log line).
std::string receivedLine(std::int64_t n);
// The completion message: "Download Complete for <file>\r\rThis file has been
// placed in the following area:\r\rSection: <section>\rFolder: <folder>".
std::string completionMessage(const std::string& fileName, const std::string& section,
                              const std::string& folder);
// The last component of a path.
std::string lastPathComponent(const std::string& path);

// Why "&Download" cannot start: the folder message when no folder is chosen,
// else a refusal of a file name that would not name one file in the folder
// (empty, ".", "..", holding '/'). Empty when the download may start.
std::string startProblem(const std::string& folderText, const std::string& fileName);

// The protocol handed to the transfer: "https" goes the HTTP way over TLS,
// never the FTP way; every other tag is passed on as it is.
std::string transferProtocolTag(const std::string& protocolTag);

// FindPartialWindow: the index of the first title (in top-to-bottom order)
// whose first 255 characters contain `text`, compared without regard to
// ASCII case; nothing when none does.
std::optional<std::size_t> findPartialWindow(const std::vector<std::string>& titles,
                                             const std::string& text);
// FormShow's rule for a description of exactly "IE": the title of the first
// window whose title contains "Internet Explorer", or the empty text.
// Any other description is returned unchanged.
std::string descriptionForShow(const std::string& description,
                               const std::vector<std::string>& windowTitles);

}  // namespace fm
