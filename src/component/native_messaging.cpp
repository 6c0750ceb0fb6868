/*
 * Moves native-messaging frames over file descriptors. readFully and writeFully loop over partial
 * transfers and retry EINTR; readNativeMessage reads the 4-byte header, checks the announced
 * length against a limit and then reads the body, mapping each outcome to a status;
 * writeNativeMessage writes the header and the body back to back.
 */
#include "component/native_messaging.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fm {

namespace {

// Reads exactly n bytes; returns how many arrived before the end of input, or -1.
long readFully(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A zero-byte read is end of input; the partial count is returned so callers can tell a
        // clean end from truncation.
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

// Continues after short writes from where the last one stopped; true only once all n bytes are
// written.
bool writeFully(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

// status starts as Failed, so each early return after a read error reports Failed.
NativeRead readNativeMessage(int fd, std::size_t maxLength) {
    NativeRead r;
    char header[4];
    const long h = readFully(fd, header, sizeof header);
    if (h < 0)
        return r;
    // No header bytes at all means the pipe closed between messages.
    if (h == 0) {
        r.status = NativeRead::Status::EndOfInput;
        return r;
    }
    if (h < 4) {
        r.status = NativeRead::Status::Truncated;
        return r;
    }
    // On a little-endian machine the header bytes 05 00 00 00 announce 5.
    std::memcpy(&r.announced, header, sizeof r.announced);  // native byte order
    // Checked before resize, so an oversized announced length never allocates; its body bytes stay
    // unread in the pipe.
    if (r.announced > maxLength) {
        r.status = NativeRead::Status::TooLarge;
        return r;
    }
    r.bytes.resize(r.announced);
    const long b = readFully(fd, r.bytes.data(), r.announced);
    if (b < 0) {
        r.bytes.clear();
        return r;
    }
    // A shorter count arises only when input ended inside the body.
    if (static_cast<std::uint32_t>(b) != r.announced) {
        r.bytes.clear();
        r.status = NativeRead::Status::Truncated;
        return r;
    }
    r.status = NativeRead::Status::Message;
    return r;
}

bool writeNativeMessage(int fd, std::string_view message) {
    // This limit also keeps the length within the 32-bit header.
    if (message.size() > kMaxNativeMessage)
        return false;
    const auto length = static_cast<std::uint32_t>(message.size());
    char header[4];
    std::memcpy(header, &length, sizeof length);
    // Short-circuit: the body is not written when the header write fails.
    return writeFully(fd, header, sizeof header) && writeFully(fd, message.data(), message.size());
}

}  // namespace fm
