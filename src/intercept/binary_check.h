// The binary-content check: whether an address names a file worth downloading
// rather than a page to be shown.
//
// The interception component writes the address into the block file
// "ISBINARYMAP" in the tray channel's private directory and sends message
// 0x07E8; the program decides, writes the answer byte and only then replies,
// so the sender reads the answer once its request returns.
//
// Block layout (3076 bytes):
//   offset    0, 1025 bytes  URL, 8-bit text ending at the first zero byte or after 1025 bytes
//   offset 1025, 1025 bytes  second text field (not used by the program)
//   offset 2050, 1025 bytes  third text field (not used by the program)
//   offset 3075,    1 byte   answer: 1 = a download, 0 = not
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fm {

constexpr std::size_t kBinaryCheckFieldSize = 1025;
constexpr std::size_t kBinaryCheckBlockSize = 3076;
constexpr std::size_t kBinaryCheckAnswerOffset = 3075;
constexpr const char* kBinaryCheckBlockName = "ISBINARYMAP";

// trayRuntimeDirectory() followed by "ISBINARYMAP".
std::string binaryCheckBlockPath();

// The text of one field of a block: up to its first zero byte, at most 1025 bytes.
std::string binaryCheckField(const unsigned char* block, int index);

// A view of the block file, mapped shared so both sides see every byte.
class BinaryCheckBlock {
  public:
    enum class OpenResult {
        Opened,
        Missing,   // no block file (or it cannot be opened); error() holds the system's text
        Unusable,  // the file is not a 3076-byte regular file of this user; nothing is read
    };

    BinaryCheckBlock() = default;
    ~BinaryCheckBlock();
    BinaryCheckBlock(const BinaryCheckBlock&) = delete;
    BinaryCheckBlock& operator=(const BinaryCheckBlock&) = delete;

    // The program's side: opens the existing block; never creates one and never
    // follows a symbolic link at the path.
    OpenResult open(const std::string& path = binaryCheckBlockPath());
    // The component's side: creates the block when missing (mode 0600), sizes it
    // to 3076 bytes and maps it. Also takes an exclusive lock on it, so two
    // senders never write into the one block at the same time. Throws
    // std::runtime_error with the user's message on failure.
    void create(const std::string& path = binaryCheckBlockPath());

    bool isOpen() const { return data_ != nullptr; }
    const std::string& error() const { return error_; }

    std::string url() const { return binaryCheckField(data_, 0); }
    std::string field(int index) const { return binaryCheckField(data_, index); }
    // Writes a field: at most 1025 bytes, the rest of the field zeroed.
    void setField(int index, const std::string& text);
    bool answer() const;
    void setAnswer(bool yes);
    void close();

  private:
    int fd_ = -1;
    unsigned char* data_ = nullptr;
    std::string error_;
};

// What a HEAD request brought back: the status (404 for failures below HTTP,
// as the HTTP client reports them) and the header lines of the last reply.
struct HeadReply {
    int status = 0;
    std::vector<std::string> headerLines;
    // A redirect led to this ftp address.
    std::string ftpLocation;
};
using HeadRequester = std::function<HeadReply(const std::string& url)>;

// Cancels a running check's HEAD request from another thread.
class HeadCancel {
  public:
    HeadCancel();
    ~HeadCancel();
    void cancel();
    struct State;
    State& state() { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// A HEAD request through the download's HTTP client with its default settings.
// caFile: trusted authorities instead of the system's (tests); cancel: may be null.
HeadReply httpHead(const std::string& url, HeadCancel* cancel = nullptr,
                   const std::string& caFile = {});

// Whether the URL needs a HEAD request at all: not for an address starting
// with "ftp" in any case (always a download) nor for an empty one (never).
std::optional<bool> decideWithoutRequest(const std::string& url);

// The decision from a HEAD reply: no for 404 (which stands for every failure
// below HTTP too); otherwise the last "Content-Type" line decides, and the
// answer is yes unless it contains "TEXT/" (in any case). Other failure
// statuses do not change that. A reply without any Content-Type line (and a
// request that received no header line at all without failing) is taken as
// a download: nothing says it is a document, and the user asked for the link.
// A redirect to an ftp address is a download, as every ftp address is.
bool decideFromHead(const HeadReply& reply);

// The whole decision.
bool IsDownloadUrl(const std::string& url, const HeadRequester& head);
bool IsDownloadUrl(const std::string& url);

}  // namespace fm
