/*
 * Turns the raw bytes of an FTP control connection into reply lines and reply codes, and pulls out
 * the values that some replies carry. FtpLineReader buffers what arrives and hands back one whole
 * line per call. FtpReply takes those lines in order and reports when a reply, single or
 * multi-line, has ended. The free functions then parse the passive port, the 213 value and the 150
 * byte count from the reply text.
 */
#include "download/ftp_replies.h"

#include "net/http_reply_headers.h"

namespace fm::detail {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number of one to `maxDigits` digits at text[at], its value at most `maxValue`;
// `at` moves past it.
std::optional<int> numberAt(const std::string& text, std::size_t& at, std::size_t maxDigits,
                            int maxValue) {
    std::size_t digits = 0;
    int value = 0;
    while (at < text.size() && isDigit(text[at])) {
        // Capping the digit count keeps value within int range: at most five digits, so 99999. It
        // also rejects long forms such as "0255" when three digits are allowed.
        if (++digits > maxDigits)
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (digits == 0 || value > maxValue)
        return std::nullopt;
    return value;
}

}  // namespace

FtpLineReader::Next FtpLineReader::next(std::string& line) {
    const auto nl = inbox_.find('\n');
    const std::size_t length = nl == std::string::npos ? inbox_.size() : nl;
    // A '\r' that may still be followed by its '\n' does not count.
    const bool crAtEnd = length > 0 && inbox_[length - 1] == '\r';
    // The length limit is checked before the newline, so an unterminated buffer that is already
    // too long fails at once. On TooLong the buffer is left as it is, so later calls report
    // TooLong again.
    if (length - (crAtEnd ? 1 : 0) > kMaxFtpReplyLine)
        return Next::TooLong;
    if (nl == std::string::npos)
        return Next::NeedMore;
    line.assign(inbox_, 0, crAtEnd ? nl - 1 : nl);
    inbox_.erase(0, nl + 1);
    return Next::Line;
}

std::string tooLongReplyLineText() {
    return "the server sent a reply line longer than " + std::to_string(kMaxFtpReplyLine) +
           " bytes";
}

bool FtpReply::take(const std::string& line) {
    if (!open_) {
        first_ = line;
        code_ = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2])
                    ? (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0')
                    : 0;
        // Only "<code>-" opens a reply of several lines.
        open_ = line.size() >= 4 && line[3] == '-';
    } else if (line.size() >= 4 && line.compare(0, 3, first_, 0, 3) == 0 && line[3] == ' ') {
        open_ = false;
    }
    return !open_;
}

std::optional<int> passivePortOf227(const std::string& reply) {
    const auto open = reply.find('(');
    if (open == std::string::npos)
        return std::nullopt;
    std::size_t at = open + 1;
    int numbers[6];
    // Spaces are skipped only before each number. The four host numbers are checked but not used.
    // For example, "(10,0,0,1,4,1)" gives 4*256+1 = 1025.
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (at >= reply.size() || reply[at] != ',')
                return std::nullopt;
            ++at;
        }
        while (at < reply.size() && reply[at] == ' ')
            ++at;
        const auto n = numberAt(reply, at, 3, 255);
        if (!n)
            return std::nullopt;
        numbers[i] = *n;
    }
    const int port = numbers[4] * 256 + numbers[5];
    if (port == 0)
        return std::nullopt;
    return port;
}

std::optional<int> passivePortOf229(const std::string& reply) {
    const auto open = reply.find('(');
    // At least three characters must follow '(' so that open+1 to open+3 can be read. For example,
    // "(|||2121|)" gives 2121.
    if (open == std::string::npos || reply.size() < open + 4)
        return std::nullopt;
    const char delimiter = reply[open + 1];
    if (delimiter < 33 || delimiter > 126 || isDigit(delimiter) || reply[open + 2] != delimiter ||
        reply[open + 3] != delimiter)
        return std::nullopt;
    std::size_t at = open + 4;
    const auto port = numberAt(reply, at, 5, 65535);
    if (!port || *port == 0 || at >= reply.size() || reply[at] != delimiter)
        return std::nullopt;
    return port;
}

std::string valueOf213(int code, const std::string& lastLine) {
    if (code != 213 || lastLine.size() <= 4)
        return {};
    // This drops the "213 " prefix; "213 1024  " gives "1024".
    std::string value = lastLine.substr(4);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

std::optional<TransferSize> sizeOf213Value(const std::string& value) {
    return parseDecimalSize(value);
}

std::optional<TransferSize> byteCountOf150(const std::string& displayLine) {
    if (displayLine.find("< 150") == std::string::npos)
        return std::nullopt;
    // The count sits between the first '(' and " bytes"; "(1024 bytes)" gives 1024.
    const auto open = displayLine.find('(');
    if (open == std::string::npos)
        return std::nullopt;
    std::string text = displayLine.substr(open + 1);
    const auto bytes = text.find(" bytes");
    if (bytes == std::string::npos)
        return std::nullopt;
    text.erase(bytes);
    const auto b = text.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::nullopt;
    const auto e = text.find_last_not_of(' ');
    return parseDecimalSize(text.substr(b, e - b + 1));
}

}  // namespace fm::detail
