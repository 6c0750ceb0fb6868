// A small blocking client of the tray channel, for senders outside the
// program: the command-line sender, the native-messaging host and tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "intercept/tray_channel_protocol.h"

namespace fm {

// Every failure of the client; the text is the one a sender shows.
class TrayChannelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TrayChannelClient {
  public:
    // A negative timeout waits for ever: the program answers an intercept
    // request only once its dialog is shown, and sets no time limit of its own.
    static constexpr std::chrono::milliseconds kWaitForever{-1};

    TrayChannelClient() = default;
    ~TrayChannelClient();
    TrayChannelClient(const TrayChannelClient&) = delete;
    TrayChannelClient& operator=(const TrayChannelClient&) = delete;

    // Connects to the running program. Throws TrayChannelError
    // ("Fetchmoor is not running.") when nobody serves the socket.
    void connect(const std::string& socketPath = trayChannelSocketPath());
    bool connected() const { return fd_ >= 0; }
    void close();

    // One request and its reply frame (of the same number): the reply payload.
    std::string request(TrayMessage message, std::string_view payload,
                        std::chrono::milliseconds timeout);

    // The parts of request(), for callers that pipeline or test the server.
    void sendFrame(std::uint32_t message, std::string_view payload);
    void sendRaw(std::string_view bytes);
    TrayFrame receiveFrame(std::chrono::milliseconds timeout);
    // Waits until the program closes the connection; false on timeout or when
    // a frame arrives instead.
    bool waitForClose(std::chrono::milliseconds timeout);

  private:
    // Reads what is available into the decoder; false when the peer closed.
    bool readSome(std::chrono::milliseconds timeout, std::chrono::steady_clock::time_point start);

    int fd_ = -1;
    TrayFrameDecoder decoder_;
};

// A second start of the program: asks the running one to bring its library
// window to the front and to take these arguments as its command line, and
// waits for its answer. Throws TrayChannelError when it cannot be reached,
// does not answer in time, or the arguments are too long for one request.
void handOverToRunningProgram(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout,
                              const std::string& socketPath = trayChannelSocketPath());

}  // namespace fm
