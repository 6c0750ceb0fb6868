// FTP control connection replies: whatever a server sends, in whatever pieces, reading it
// never crashes or buffers without bound, the lines read are exactly the bytes sent, and the
// values taken from the replies keep their promises: reply codes of three digits, passive
// ports a connection can use, sizes and byte counts that fit and are not negative.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/ftp_replies.h"
#include "download/partial_origin.h"

namespace {

using fm::detail::FtpLineReader;
using fm::detail::kMaxFtpReplyLine;

void require(bool condition) {
    if (!condition)
        std::abort();
}

void checkPort(const std::optional<int>& port) {
    if (port)
        require(*port >= 1 && *port <= 65535);
}

// Every value the transfer takes from one line of a reply.
void checkLine(const std::string& line, int code) {
    require(code >= 0 && code <= 999);
    checkPort(fm::detail::passivePortOf227(line));
    checkPort(fm::detail::passivePortOf229(line));
    if (const auto p = fm::detail::passivePortOf229(line))
        require(line.find(std::to_string(*p)) != std::string::npos);

    const std::string value = fm::detail::valueOf213(code, line);
    require(value.empty() || (code == 213 && value.back() != ' ' && value.size() < line.size()));
    if (const auto size = fm::detail::sizeOf213Value(value)) {
        require(*size >= 0);
        const auto digits = value.find_first_not_of('0');
        require(std::to_string(*size) ==
                (digits == std::string::npos ? "0" : value.substr(digits)));
    }
    // What a partial copy keeps of these values reads back as it was written.
    fm::detail::PartialOrigin origin;
    origin.ftpSize = value;
    origin.ftpModified = line;
    const auto read = fm::detail::PartialOrigin::decode(origin.encode());
    require(read == fm::detail::PartialOrigin::decode(read.encode()));
    require(read.ftpSize.empty() || read.ftpSize == value);

    if (const auto count = fm::detail::byteCountOf150("< " + line))
        require(*count >= 0 && line.find("150") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte sets how many bytes each read from the socket brings.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);

    FtpLineReader reader;
    fm::detail::FtpReply reply;
    std::size_t fed = 0;
    std::size_t consumed = 0;  // bytes of the stream the lines so far came from
    bool tooLong = false;
    while (!tooLong && (fed < stream.size() || reader.buffered() > 0)) {
        if (fed < stream.size()) {
            const std::size_t n = std::min(piece, stream.size() - fed);
            reader.append(stream.data() + fed, n);
            fed += n;
        }
        std::string line;
        for (;;) {
            const FtpLineReader::Next next = reader.next(line);
            if (next == FtpLineReader::Next::TooLong) {
                require(reader.buffered() > kMaxFtpReplyLine);
                tooLong = true;
                break;
            }
            if (next == FtpLineReader::Next::NeedMore) {
                // What waits for its line end holds none, and is never more than one line.
                require(reader.buffered() == fed - consumed);
                require(reader.buffered() <= kMaxFtpReplyLine + 1);
                break;
            }
            require(line.size() <= kMaxFtpReplyLine);
            require(stream.compare(consumed, line.size(), line) == 0);
            consumed += line.size();
            if (stream.compare(consumed, 2, "\r\n") == 0)
                consumed += 2;
            else
                require(stream[consumed++] == '\n');
            reply.take(line);
            checkLine(line, reply.code());
        }
        if (fed == stream.size() && !tooLong && reader.buffered() > 0)
            break;  // an unended last line stays unread, as it would on the socket
    }

    // The whole input as one reply line.
    fm::detail::FtpReply whole;
    whole.take(stream);
    checkLine(stream, whole.code());
    return 0;
}
