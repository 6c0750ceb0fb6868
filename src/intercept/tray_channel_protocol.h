// The tray channel: how the interception component, the command-line sender
// and the native-messaging host reach the running program.
//
// A frame is a 4-byte little-endian message number, a 4-byte little-endian
// payload length, then the payload. Every request is answered by one frame of
// the same number. A frame with a payload over kMaxTrayPayload bytes, or one
// that is not a well-formed request, ends that connection and nothing else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

// The message numbers keep the values of the window messages they stand for.
enum class TrayMessage : std::uint32_t {
    CaptionQuery = 0x000D,      // empty request; reply: the tray window's caption
    InterceptRequest = 0x004A,  // request: the zero-terminated intercept text; empty reply
                                // once the download dialog is shown
    BinaryCheck = 0x07E8,       // empty request; empty reply once the answer byte is written
    ShowRequest = 0x0018,       // WM_SHOWWINDOW: a second start of the program; request: its
                                // arguments (encodeArgumentList); empty reply once the library
                                // window is brought to the front
};

constexpr std::size_t kTrayFrameHeaderSize = 8;
constexpr std::size_t kMaxTrayPayload = 1024 * 1024;

struct TrayFrame {
    std::uint32_t message = 0;
    std::string payload;

    bool operator==(const TrayFrame&) const = default;
};

// The bytes of one frame. Throws std::length_error for a payload over the limit,
// so a sender never produces a frame the program would refuse.
std::string encodeTrayFrame(std::uint32_t message, std::string_view payload);
inline std::string encodeTrayFrame(TrayMessage message, std::string_view payload) {
    return encodeTrayFrame(static_cast<std::uint32_t>(message), payload);
}

// Whether a decoded frame is a request the program understands: a known number,
// an empty payload for the caption query and the binary check, and an argument
// list for the show request. The intercept text is taken up to its first zero
// byte, so any payload is accepted there.
bool isWellFormedTrayRequest(const TrayFrame& frame);

// The payload of a show request: each argument followed by a zero byte (an
// argument of a command line never holds one), nothing for no arguments.
std::string encodeArgumentList(const std::vector<std::string>& arguments);
// The arguments back; nullopt when the payload does not end in a zero byte, or
// when it is larger than a command line a person gives (the bounds below): the
// running program shows the arguments, and a huge list would hold it up.
std::optional<std::vector<std::string>> decodeArgumentList(std::string_view payload);
constexpr std::size_t kMaxShowRequestPayload = 64 * 1024;
constexpr std::size_t kMaxShowRequestArguments = 256;
// Why these arguments cannot be handed to the running program, or nothing when
// they can: the sentence the second start shows.
std::optional<std::string> argumentListProblem(const std::vector<std::string>& arguments);

// Splits a byte stream into frames. Feed it whatever arrived; then call next()
// until it reports NeedMore. After Malformed the stream cannot be resynchronised
// and the decoder keeps reporting Malformed.
class TrayFrameDecoder {
  public:
    enum class Result { NeedMore, Frame, Malformed };

    explicit TrayFrameDecoder(std::size_t maxPayload = kMaxTrayPayload) : max_(maxPayload) {}

    void feed(std::string_view bytes);
    Result next(TrayFrame& out);
    // Bytes received but not yet returned as a frame.
    std::size_t buffered() const { return buffer_.size() - consumed_; }

  private:
    std::size_t max_;
    std::string buffer_;
    std::size_t consumed_ = 0;
    bool malformed_ = false;
};

// The private runtime directory of the tray channel and of the binary-check
// block: $XDG_RUNTIME_DIR/fetchmoor/, else /tmp/fetchmoor-<uid>/. Ends in '/'.
// Read afresh at every call so tests can point XDG_RUNTIME_DIR elsewhere.
std::string trayRuntimeDirectory();
// trayRuntimeDirectory() followed by "tray".
std::string trayChannelSocketPath();

// Creates the directory with mode 0700 when missing. An existing one must be a
// real directory (not a symbolic link) owned by this user; group and other
// permissions are removed from it. On failure returns false and sets *error to
// a message naming the directory.
bool ensurePrivateDirectory(const std::string& dir, std::string* error);

// The user id of the process at the other end of a connected Unix socket.
std::optional<uid_t> socketPeerUid(int fd);

}  // namespace fm
