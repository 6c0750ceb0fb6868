// What the server says on an FTP control connection, as the FTP transfer reads it: the bytes
// cut into lines, the lines gathered into replies, and the values some replies carry (the
// passive port of 227 and 229, the file facts of 213, the byte count of 150). Only text in,
// values out; the client feeds it what arrives on the socket.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "download/transfer_engine.h"

namespace fm::detail {

// The longest reply line taken, its line end not counted. Real replies are far shorter; a
// server that sends more without a line end is broken or hostile, and is not buffered.
inline constexpr std::size_t kMaxFtpReplyLine = 8192;

// Cuts the bytes of the control connection into lines.
class FtpLineReader {
  public:
    enum class Next {
        Line,      // a whole line, its "\n" or "\r\n" taken off
        NeedMore,  // the bytes so far hold no whole line
        TooLong,   // the line at the front is longer than kMaxFtpReplyLine
    };
    void append(const char* data, std::size_t length) { inbox_.append(data, length); }
    Next next(std::string& line);
    std::size_t buffered() const { return inbox_.size(); }

  private:
    std::string inbox_;
};

// The text of a line-too-long failure, as the log shows it.
std::string tooLongReplyLineText();

// The lines of one reply: a single line "227 ...", or "220-..." up to the line that starts
// with the same three characters and a blank.
class FtpReply {
  public:
    // Takes the next line; true when it ended the reply. A line after the end starts a new one.
    bool take(const std::string& line);
    // The three digits that open the reply's first line, or 0 when it opens otherwise.
    int code() const { return code_; }

  private:
    std::string first_;
    int code_ = 0;
    bool open_ = false;  // inside a reply of several lines
};

// The port of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": six decimal numbers from 0 to
// 255, the port p1 * 256 + p2 from 1 to 65535; nothing for anything else.
std::optional<int> passivePortOf227(const std::string& reply);

// The port of "229 Entering Extended Passive Mode (|||<port>|)", any one printable character
// standing for '|' (RFC 2428); the port from 1 to 65535; nothing for anything else.
std::optional<int> passivePortOf229(const std::string& reply);

// The value of a "213 <value>" reply (SIZE, MDTM), trailing blanks taken off; empty for any
// other code, which is how a server without the command answers.
std::string valueOf213(int code, const std::string& lastLine);

// SIZE's value as a number of bytes; nothing when it is not a plain decimal number.
std::optional<TransferSize> sizeOf213Value(const std::string& value);

// The byte count of a displayed "< 150 ... (<n> bytes)" line; nothing when it names none.
std::optional<TransferSize> byteCountOf150(const std::string& displayLine);

}  // namespace fm::detail
