/*
 * Reads the header lines of HTTP replies into values, with parsers for decimal sizes, HTTP dates,
 * Content-Range, status lines and Retry-After waits. HttpReplyHeaders::take is fed one line at a
 * time; a status line resets every field, so only the last reply of a redirect or interim 1xx
 * counts, and the empty line sets ended. The parsers share isDigit, trim and case-blind
 * comparison, and each gives nothing for text it does not wholly accept. DateReader reads one date
 * format per instance, and a failed step stays failed.
 */
#include "net/http_reply_headers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace fm::detail {

bool startsWithNoCase(const std::string& s, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    // Casting to unsigned char before tolower keeps bytes above 0x7F valid arguments, since a
    // negative char other than EOF is undefined for tolower.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

namespace {

bool equalsNoCase(const std::string& s, const char* name) {
    // The length test turns the prefix match into a whole match: "content-length" equals
    // "Content-Length" but not "Content-Lengths".
    return s.size() == std::strlen(name) && startsWithNoCase(s, name);
}

// Only blanks and tabs are stripped, from both ends; a value of nothing but blanks gives the empty
// string.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<TransferSize> parseDecimalSize(const std::string& text) {
    // Leading zeros are taken ("007" is 7) and empty text gives nothing; 18 digits keep the value
    // below 10^18, which the header says fits a TransferSize.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    TransferSize v = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

namespace {

// Reads the fields of an HTTP date one at a time; any mismatch leaves it failed.
class DateReader {
  public:
    explicit DateReader(const std::string& text) : text_(text) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == text_.size(); }
    void literal(const char* expected) {
        const std::size_t n = std::strlen(expected);
        // Once a step fails, ok_ stays false and at_ stops moving, so every later step fails too;
        // at_ only advances over matched text, so compare stays in bounds.
        ok_ = ok_ && text_.compare(at_, n, expected) == 0;
        if (ok_)
            at_ += n;
    }
    // Exactly `width` digits.
    int number(std::size_t width) {
        int value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            ok_ = ok_ && at_ < text_.size() && isDigit(text_[at_]);
            if (!ok_)
                return 0;
            value = value * 10 + (text_[at_++] - '0');
        }
        return value;
    }
    // One of `names`, written exactly; its index.
    template <std::size_t N>
    int name(const char* const (&names)[N]) {
        // The index follows array order, so a month read this way is already a 0-based tm_mon:
        // "Nov" gives 10.
        for (std::size_t i = 0; ok_ && i < N; ++i)
            if (text_.compare(at_, std::strlen(names[i]), names[i]) == 0) {
                at_ += std::strlen(names[i]);
                return static_cast<int>(i);
            }
        ok_ = false;
        return 0;
    }
    // "hh:mm:ss"
    void timeOfDay(std::tm& tm) {
        tm.tm_hour = number(2);
        literal(":");
        tm.tm_min = number(2);
        literal(":");
        tm.tm_sec = number(2);
    }

  private:
    const std::string& text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};

}  // namespace

std::optional<std::time_t> parseHttpDate(const std::string& text) {
    std::tm tm{};
    // Each attempt gets a fresh reader and a cleared tm, so fields of a format that failed partway
    // cannot leak; the || chain stops at the first format that reads the whole text.
    auto readIn = [&](auto&& fields) -> bool {
        DateReader r(text);
        tm = std::tm{};
        fields(r);
        return r.ok() && r.atEnd();
    };
    const bool read = readIn([&](DateReader& r) {  // Sun, 06 Nov 1994 08:49:37 GMT
                          r.name(kShortDays);
                          r.literal(", ");
                          tm.tm_mday = r.number(2);
                          r.literal(" ");
                          tm.tm_mon = r.name(kMonths);
                          r.literal(" ");
                          // tm_year counts from 1900: 1994 becomes 94.
                          tm.tm_year = r.number(4) - 1900;
                          r.literal(" ");
                          r.timeOfDay(tm);
                          r.literal(" GMT");
                      }) ||
                      readIn([&](DateReader& r) {  // Sunday, 06-Nov-94 08:49:37 GMT
                          r.name(kLongDays);
                          r.literal(", ");
                          tm.tm_mday = r.number(2);
                          r.literal("-");
                          tm.tm_mon = r.name(kMonths);
                          r.literal("-");
                          // "06-Nov-94" gives 94, kept as 1994; "05" gives 105, that is 2005.
                          const int year = r.number(2);
                          // Two digits that look more than 50 years ahead are in the past (RFC
                          // 9110 5.6.7).
                          tm.tm_year = year < 70 ? year + 100 : year;
                          r.literal(" ");
                          r.timeOfDay(tm);
                          r.literal(" GMT");
                      }) ||
                      readIn([&](DateReader& r) {  // Sun Nov  6 08:49:37 1994
                          r.name(kShortDays);
                          r.literal(" ");
                          tm.tm_mon = r.name(kMonths);
                          r.literal(" ");
                          // asctime pads a one-digit day with a second blank at index 8: "Sun Nov
                          // 6" reads that blank and one digit, "Sun Nov 16" reads two digits.
                          if (text.size() > 8 && text[8] == ' ') {
                              r.literal(" ");
                              tm.tm_mday = r.number(1);
                          } else {
                              tm.tm_mday = r.number(2);
                          }
                          r.literal(" ");
                          r.timeOfDay(tm);
                          r.literal(" ");
                          tm.tm_year = r.number(4) - 1900;
                      });
    // The readers only count digits, so ranges are checked here: day 1 to 31, hour to 23, minute
    // to 59, second to 60 for a leap second.
    if (!read || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    // timegm reads the fields as UTC, matching the GMT every accepted format stands for.
    return ::timegm(&tm);
}

std::optional<std::chrono::seconds> retryAfterWait(const std::string& value,
                                                   const std::string& replyDate, std::time_t now) {
    const std::string v = trim(value);
    // An all-digit value is a delay in seconds: "120" waits 120 s, "3600" is cut to the 300 s cap.
    if (!v.empty() && std::all_of(v.begin(), v.end(), isDigit)) {
        // As many digits as anyone writes: past the cap the number no longer matters.
        const auto seconds = parseDecimalSize(v.size() > 9 ? std::string("999999999") : v);
        return std::min<std::chrono::seconds>(std::chrono::seconds(*seconds), kRetryAfterCap);
    }
    const auto until = parseHttpDate(v);
    if (!until)
        return std::nullopt;
    // Measuring from the server's own Date keeps a skewed local clock out of the wait: a date 120
    // seconds past the Date header waits 120 s, one before it waits 0.
    const std::time_t from = parseHttpDate(trim(replyDate)).value_or(now);
    const auto wait = std::chrono::seconds(std::max<std::time_t>(0, *until - from));
    return std::min<std::chrono::seconds>(wait, kRetryAfterCap);
}

std::optional<StatusLine> parseStatusLine(const std::string& line) {
    // "HTTP/1.1 404 Not Found" has its first blank at 8, giving 404 and reason "Not Found";
    // "HTTP/2 200" gives 200 with an empty reason.
    if (!startsWithNoCase(line, "HTTP/"))
        return std::nullopt;
    const auto sp = line.find(' ');
    if (sp == std::string::npos || line.size() < sp + 4 || !isDigit(line[sp + 1]) ||
        !isDigit(line[sp + 2]) || !isDigit(line[sp + 3]))
        return std::nullopt;
    const std::size_t after = sp + 4;
    if (after < line.size() && line[after] != ' ')
        return std::nullopt;  // more than three digits
    StatusLine s;
    s.status = (line[sp + 1] - '0') * 100 + (line[sp + 2] - '0') * 10 + (line[sp + 3] - '0');
    if (after < line.size())
        s.reason = line.substr(after + 1);
    return s;
}

std::optional<ContentRange> parseContentRange(const std::string& value) {
    const std::string v = trim(value);
    if (!startsWithNoCase(v, "bytes "))
        return std::nullopt;
    // Skipping the six characters of "bytes " and trimming allows extra blanks before the numbers,
    // but not inside them, since parseDecimalSize takes only digits.
    const std::string bounds = trim(v.substr(6));
    const auto dash = bounds.find('-');
    const auto slash = bounds.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash)
        return std::nullopt;
    const auto first = parseDecimalSize(bounds.substr(0, dash));
    const auto last = parseDecimalSize(bounds.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    const std::string complete = bounds.substr(slash + 1);
    if (complete != "*") {
        range.complete = parseDecimalSize(complete);
        if (!range.complete || range.last >= *range.complete)
            return std::nullopt;
    }
    return range;
}

HttpReplyHeaders::Line HttpReplyHeaders::take(const std::string& line) {
    // A later status line clears ended again, so it only tells that the current reply's header is
    // complete.
    if (line.empty()) {
        ended = true;
        return Line::End;
    }
    if (startsWithNoCase(line, "HTTP/")) {
        // A new reply (a redirect reply's successor, an interim 1xx): start afresh.
        *this = HttpReplyHeaders{};
        if (auto s = parseStatusLine(line)) {
            status = s->status;
            reason = std::move(s->reason);
        }
        return Line::Status;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos)
        return Line::Other;
    // The name is not trimmed, so a blank before the colon keeps it from matching any known
    // header.
    const std::string name = line.substr(0, colon);
    const std::string value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "content-length")) {
        const auto size = parseDecimalSize(value);
        // Two that disagree leave no way to tell where the body ends (RFC 9112 6.3).
        if (!size || (contentLength && *contentLength != *size) || contentLengthInvalid) {
            contentLength.reset();
            contentLengthInvalid = true;
        } else {
            contentLength = size;
        }
        return Line::ContentLength;
    }
    if (equalsNoCase(name, "content-range")) {
        contentRange = parseContentRange(value);
        return Line::ContentRange;
    }
    if (equalsNoCase(name, "location")) {
        // status is the current reply's, so a Location before any status line or in a 2xx reply is
        // ignored.
        if (status < 300 || status >= 400 || value.empty())
            return Line::Other;
        location = value;
        // Case-sensitive, unlike equalsNoCase: "location" still counts as a redirect but sets this
        // false.
        locationExactCase = name == "Location";
        return Line::Location;
    }
    if (equalsNoCase(name, "etag")) {
        etag = value;
        return Line::ETag;
    }
    if (equalsNoCase(name, "last-modified")) {
        lastModified = value;
        return Line::LastModified;
    }
    if (equalsNoCase(name, "date")) {
        date = value;
        return Line::Date;
    }
    // Content-Disposition and Retry-After are kept but reported as Other; a repeat overwrites the
    // earlier value.
    if (equalsNoCase(name, "content-disposition"))
        contentDisposition = value;
    if (equalsNoCase(name, "retry-after"))
        retryAfter = value;
    if (equalsNoCase(name, "accept-ranges")) {
        // A list of range units (RFC 9110 14.3); "none" or any other unit is no promise.
        std::string units = value;
        // Lowercasing lets "Bytes" count; splitting on commas makes "none, bytes" a promise, and
        // once true the flag stays true for the rest of the reply.
        for (char& c : units)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at = 0; at < units.size();) {
            const auto comma = units.find(',', at);
            const std::string unit =
                trim(units.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            acceptsByteRanges = acceptsByteRanges || unit == "bytes";
            at = comma == std::string::npos ? units.size() : comma + 1;
        }
    }
    return Line::Other;
}

bool usableValidator(const std::string& value) {
    // Rejecting every byte below 0x20 and DEL keeps CR and LF out, so the value cannot break the
    // request header line it goes into.
    if (value.empty() || value.size() > 512)
        return false;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

}  // namespace fm::detail
