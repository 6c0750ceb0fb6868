// The browser's native-messaging framing on a pipe: each message is a 32-bit
// length in the machine's byte order followed by that many bytes of UTF-8 JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fm {

// Messages from the browser larger than this are refused (its own limit for
// messages to the browser is the same).
constexpr std::size_t kMaxNativeMessage = 1024 * 1024;

struct NativeRead {
    enum class Status {
        Message,     // bytes holds one message
        EndOfInput,  // the browser closed the pipe between two messages
        Truncated,   // the pipe ended inside a length or a message
        TooLarge,    // the announced length is over the limit; nothing of it was read
        Failed,      // a read error
    };
    Status status = Status::Failed;
    std::string bytes;
    std::uint32_t announced = 0;
};

NativeRead readNativeMessage(int fd, std::size_t maxLength = kMaxNativeMessage);
// Writes one message; false when the pipe is gone or the message is too large.
bool writeNativeMessage(int fd, std::string_view message);

}  // namespace fm
