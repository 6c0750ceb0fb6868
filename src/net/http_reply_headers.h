// What the header lines of an HTTP reply say, as the HTTP transfer reads them: the status
// line, the sizes and range, a redirect's Location and the validators. Only text in, values
// out; the transfer feeds it every line libcurl hands over.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "net/transfer_size.h"

namespace fm::detail {

// Whether a header line or name begins with `prefix`, letters compared without regard to case.
bool startsWithNoCase(const std::string& s, const char* prefix);

// A whole non-negative decimal number and nothing else, at most 18 digits so that it fits a
// TransferSize: no sign, blank, exponent or hex; nothing when the text is anything else.
std::optional<TransferSize> parseDecimalSize(const std::string& text);

// A header or reply value that may be kept and sent back to the server: not empty, at most
// 512 bytes, no control characters (it goes into a request header line of our own).
bool usableValidator(const std::string& value);

struct StatusLine {
    int status = 0;
    std::string reason;  // everything after the blank that follows the code; may be empty
};
// "HTTP/<version> <three digits>[ <reason>]"; nothing for any other line.
std::optional<StatusLine> parseStatusLine(const std::string& line);

// A Content-Range value "bytes <first>-<last>/<complete or *>" (RFC 9110 14.4), with
// first <= last < complete.
struct ContentRange {
    TransferSize first = 0;
    TransferSize last = 0;
    std::optional<TransferSize> complete;  // nothing for "*"
    friend bool operator==(const ContentRange&, const ContentRange&) = default;
};
std::optional<ContentRange> parseContentRange(const std::string& value);

// An HTTP date (RFC 9110 5.6.7) as seconds since the epoch: the preferred
// "Sun, 06 Nov 1994 08:49:37 GMT" and the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and
// "Sun Nov  6 08:49:37 1994". Nothing for any other text.
std::optional<std::time_t> parseHttpDate(const std::string& text);

// The longest wait a Retry-After may impose: a server's word is heard, but a download is not
// parked for an hour on it.
inline constexpr std::chrono::seconds kRetryAfterCap{300};

// The wait a Retry-After value asks for (RFC 9110 10.2.3): whole seconds, or a date measured
// from the reply's Date header when it has one (the server's own clock), else from `now`.
// A date already past waits 0; any wait is at most kRetryAfterCap. Nothing for other text.
std::optional<std::chrono::seconds> retryAfterWait(const std::string& value,
                                                   const std::string& replyDate, std::time_t now);

// The header lines of one reply, taken one at a time.
struct HttpReplyHeaders {
    int status = 0;  // 0 until a status line was taken, and for a status line not understood
    std::string reason;
    std::optional<TransferSize> contentLength;
    // A Content-Length that is not a size, or two that disagree: the reply cannot be trusted.
    bool contentLengthInvalid = false;
    std::optional<ContentRange> contentRange;
    // The value of a Location header of a 3xx reply, as written (relative ones included).
    std::string location;
    bool locationExactCase = false;  // that header was written exactly "Location"
    // The validators, as the server wrote them.
    std::string etag;
    std::string lastModified;
    std::string date;
    // The value of a Content-Disposition header, as written.
    std::string contentDisposition;
    // "Accept-Ranges" names the unit "bytes": the server takes byte ranges of the file.
    bool acceptsByteRanges = false;
    // The value of a Retry-After header, as written.
    std::string retryAfter;
    // The empty line that ends the header has come: every header line above is in.
    bool ended = false;

    enum class Line {
        End,     // the empty line that ends a reply's header
        Status,  // a status line: the start of a new reply, everything before is cleared
        ContentLength,
        ContentRange,
        Location,  // only a non-empty one in a 3xx reply
        ETag,
        LastModified,
        Date,
        Other,  // any other line, a Location outside a 3xx reply included
    };
    // Takes one line without its line end and tells what it was.
    Line take(const std::string& line);
};

}  // namespace fm::detail
