// Header lines of HTTP replies as the transfer reads them, above all the ones a careless
// reading gets wrong: sizes that do not fit or are not numbers, ranges that contradict
// themselves, status lines without a reason, and lines that merely resemble a header.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "net/http_reply_headers.h"
#include "support/temp_profile.h"

namespace fm::detail {
namespace {

using Line = HttpReplyHeaders::Line;

HttpReplyHeaders take(const std::vector<std::string>& lines) {
    HttpReplyHeaders reply;
    for (const auto& l : lines)
        reply.take(l);
    return reply;
}

TEST(HttpReplyHeaders, ContentLength) {
    test::TempProfile profile;
    struct Case {
        std::vector<std::string> lines;
        std::optional<TransferSize> length;
        bool invalid;
    } cases[] = {
        {{"Content-Length: 5000"}, 5000, false},
        {{"content-length:5000"}, 5000, false},
        {{"CONTENT-LENGTH: \t42 \t"}, 42, false},
        {{"Content-Length: 0"}, 0, false},
        {{"Content-Length: 00012"}, 12, false},
        {{"Content-Length: 999999999999999999"}, 999999999999999999, false},
        {{"Content-Length: 4294972296"}, 4294972296, false},
        // More than a 64-bit size holds.
        {{"Content-Length: 1000000000000000000"}, std::nullopt, true},
        {{"Content-Length: 99999999999999999999999999"}, std::nullopt, true},
        {{"Content-Length: -1"}, std::nullopt, true},
        {{"Content-Length: +5"}, std::nullopt, true},
        {{"Content-Length: 12abc"}, std::nullopt, true},
        {{"Content-Length: 0x10"}, std::nullopt, true},
        {{"Content-Length: 1e3"}, std::nullopt, true},
        {{"Content-Length: 5 5"}, std::nullopt, true},
        {{"Content-Length: 5, 5"}, std::nullopt, true},
        {{"Content-Length:"}, std::nullopt, true},
        {{"Content-Length: 5", "Content-Length: 5"}, 5, false},
        {{"Content-Length: 5", "Content-Length: 6"}, std::nullopt, true},
        {{"Content-Length: x", "Content-Length: 5"}, std::nullopt, true},
        // Not the header.
        {{"X-Content-Length: 5"}, std::nullopt, false},
        {{"Content-Length : 5"}, std::nullopt, false},
        {{"Content-Length 5"}, std::nullopt, false},
        // A new reply starts afresh.
        {{"Content-Length: x", "HTTP/1.0 200 OK", "Content-Length: 7"}, 7, false},
        {{"Content-Length: 7", "HTTP/1.0 200 OK"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const HttpReplyHeaders r = take(c.lines);
        EXPECT_EQ(r.contentLength, c.length) << c.lines.front();
        EXPECT_EQ(r.contentLengthInvalid, c.invalid) << c.lines.front();
    }
}

TEST(HttpReplyHeaders, ContentRange) {
    test::TempProfile profile;
    struct Case {
        std::string value;
        std::optional<ContentRange> range;
    } cases[] = {
        {"bytes 1000-4999/5000", ContentRange{1000, 4999, 5000}},
        {"BYTES 0-0/1", ContentRange{0, 0, 1}},
        {"  bytes   1000-4999/5000 ", ContentRange{1000, 4999, 5000}},
        {"bytes 1000-4999/*", ContentRange{1000, 4999, std::nullopt}},
        {"bytes 4294968296-4294972295/4294972296",
         ContentRange{4294968296, 4294972295, 4294972296}},
        {"bytes */5000", std::nullopt},  // the form of a 416 reply
        {"bytes 5000-4999/5000", std::nullopt},
        {"bytes 0-5000/5000", std::nullopt},
        {"bytes -1-5/9", std::nullopt},
        {"bytes 1-2", std::nullopt},
        {"bytes 1/2-3", std::nullopt},
        {"bytes=0-1/2", std::nullopt},
        {"bytes 0-1/2/3", std::nullopt},
        {"bytes 0-99999999999999999999/*", std::nullopt},
        {"items 0-1/2", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseContentRange(c.value), c.range) << c.value;
        EXPECT_EQ(take({"HTTP/1.1 206 Partial Content", "Content-Range: " + c.value}).contentRange,
                  c.range)
            << c.value;
    }
}

TEST(HttpReplyHeaders, StatusLine) {
    test::TempProfile profile;
    struct Case {
        std::string line;
        int status;  // 0: not understood
        std::string reason;
    } cases[] = {
        {"HTTP/1.0 200 OK", 200, "OK"},
        {"HTTP/1.1 404 Not Found", 404, "Not Found"},
        {"HTTP/1.1 200", 200, ""},
        {"HTTP/1.1 200 ", 200, ""},
        {"HTTP/1.0 200  two blanks", 200, " two blanks"},
        {"http/1.0 302 Found", 302, "Found"},
        {"HTTP/2 206 Partial Content", 206, "Partial Content"},
        {"HTTP/1.1 2000 OK", 0, ""},
        {"HTTP/1.1 20 OK", 0, ""},
        {"HTTP/1.1 abc", 0, ""},
        {"HTTP/1.1", 0, ""},
        {"HTTP/1.1  200 OK", 0, ""},
        {"HTTP/1.1 -20 OK", 0, ""},
        {"HTTP/1.1 99999999999999999999 Big", 0, ""},
    };
    for (const Case& c : cases) {
        HttpReplyHeaders r = take({"HTTP/1.1 302 Found", "Location: /old", "ETag: \"x\""});
        EXPECT_EQ(r.take(c.line), Line::Status) << c.line;
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.reason, c.reason) << c.line;
        // What the previous reply said is gone.
        EXPECT_EQ(r.location, "") << c.line;
        EXPECT_EQ(r.etag, "") << c.line;
    }
    EXPECT_EQ(parseStatusLine("ICY 200 OK"), std::nullopt);
    EXPECT_EQ(take({"ICY 200 OK"}).status, 0);
}

TEST(HttpReplyHeaders, LocationOnlyInRedirectsAndValidators) {
    test::TempProfile profile;
    struct Case {
        std::vector<std::string> lines;
        Line last;  // what the last line was taken for
        std::string location;
        bool exactCase;
    } cases[] = {
        {{"HTTP/1.0 302 Found", "Location: /new"}, Line::Location, "/new", true},
        {{"HTTP/1.0 301 Moved", "location:http://h/x"}, Line::Location, "http://h/x", false},
        {{"HTTP/1.0 307 Temporary", "LOCATION: ftp://h/a b "},
         Line::Location,
         "ftp://h/a b",
         false},
        {{"HTTP/1.0 200 OK", "Location: /new"}, Line::Other, "", false},
        {{"HTTP/1.0 404 Not Found", "Location: /new"}, Line::Other, "", false},
        {{"HTTP/1.0 302 Found", "Location:   "}, Line::Other, "", false},
        {{"HTTP/1.0 302 Found", "Content-Location: /x"}, Line::Other, "", false},
        {{"HTTP/1.0 302 Found", "X-Note: see Location: /x"}, Line::Other, "", false},
        {{"Location: /before-any-status"}, Line::Other, "", false},
    };
    for (const Case& c : cases) {
        HttpReplyHeaders r;
        Line last = Line::Other;
        for (const auto& l : c.lines)
            last = r.take(l);
        EXPECT_EQ(last, c.last) << c.lines.back();
        EXPECT_EQ(r.location, c.location) << c.lines.back();
        EXPECT_EQ(r.locationExactCase, c.exactCase) << c.lines.back();
    }

    const HttpReplyHeaders r = take({"HTTP/1.1 200 OK", "ETag:  W/\"abc\" ",
                                     "last-modified: Sun, 06 Nov 1994 08:49:37 GMT",
                                     "Date: Mon, 07 Nov 1994 08:49:37 GMT", "X-ETag: \"other\""});
    EXPECT_EQ(r.etag, "W/\"abc\"");
    EXPECT_EQ(r.lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(r.date, "Mon, 07 Nov 1994 08:49:37 GMT");
    HttpReplyHeaders end;
    EXPECT_EQ(end.take(""), Line::End);
}

// The three forms a date may take, and near misses of each.
TEST(HttpReplyHeaders, HttpDates) {
    test::TempProfile profile;
    constexpr std::time_t k1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* text;
        std::optional<std::time_t> when;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
        {"Sun Nov  6 08:49:37 1994", k1994},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Mon, 29 Feb 2044 23:59:59 GMT", 2340403199},    // past 2038
        {"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},  // two digits: 2069, not 1969
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"Sun Nov 06 08:49:37 1994 ", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseHttpDate(c.text), c.when) << c.text;
}

// The wait a refusal asks for: seconds or a date (against the reply's own Date where it
// has one), never more than the cap, nothing for text that is neither.
TEST(HttpReplyHeaders, RetryAfterWait) {
    test::TempProfile profile;
    constexpr std::time_t kNow = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    using std::chrono::seconds;
    struct Case {
        std::vector<std::string> lines;
        std::optional<seconds> wait;
    } cases[] = {
        {{"HTTP/1.1 503 Busy", "Retry-After: 120"}, seconds(120)},
        {{"HTTP/1.1 429 Slow Down", "retry-after:0"}, seconds(0)},
        {{"HTTP/1.1 503 Busy", "Retry-After: \t7 "}, seconds(7)},
        {{"HTTP/1.1 503 Busy", "Retry-After: 300"}, seconds(300)},
        {{"HTTP/1.1 503 Busy", "Retry-After: 301"}, kRetryAfterCap},
        {{"HTTP/1.1 503 Busy", "Retry-After: 86400"}, kRetryAfterCap},
        {{"HTTP/1.1 503 Busy", "Retry-After: 99999999999999999999999"}, kRetryAfterCap},
        // A date, from the reply's Date: the server's clock, whatever ours says.
        {{"HTTP/1.1 503 Busy", "Date: Sun, 06 Nov 1994 08:00:00 GMT",
          "Retry-After: Sun, 06 Nov 1994 08:00:45 GMT"},
         seconds(45)},
        {{"HTTP/1.1 503 Busy", "Retry-After: Sunday, 06-Nov-94 08:50:07 GMT"}, seconds(30)},
        {{"HTTP/1.1 503 Busy", "Retry-After: Sun Nov  6 08:51:37 1994"}, seconds(120)},
        // Without a Date that can be read, from our clock.
        {{"HTTP/1.1 503 Busy", "Date: yesterday", "Retry-After: Sun, 06 Nov 1994 08:50:37 GMT"},
         seconds(60)},
        {{"HTTP/1.1 503 Busy", "Retry-After: Sun, 06 Nov 1994 08:49:00 GMT"}, seconds(0)},
        {{"HTTP/1.1 503 Busy", "Retry-After: Mon, 07 Nov 1994 08:49:37 GMT"}, kRetryAfterCap},
        // Neither seconds nor a date.
        {{"HTTP/1.1 503 Busy", "Retry-After: soon"}, std::nullopt},
        {{"HTTP/1.1 503 Busy", "Retry-After: -5"}, std::nullopt},
        {{"HTTP/1.1 503 Busy", "Retry-After: 1.5"}, std::nullopt},
        {{"HTTP/1.1 503 Busy", "Retry-After: 5 seconds"}, std::nullopt},
        {{"HTTP/1.1 503 Busy", "Retry-After: 0x10"}, std::nullopt},
        {{"HTTP/1.1 503 Busy", "Retry-After:"}, std::nullopt},
        {{"HTTP/1.1 503 Busy", "X-Retry-After: 5"}, std::nullopt},
        // A new reply starts afresh.
        {{"HTTP/1.1 503 Busy", "Retry-After: 5", "HTTP/1.1 200 OK"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const HttpReplyHeaders r = take(c.lines);
        EXPECT_EQ(retryAfterWait(r.retryAfter, r.date, kNow), c.wait) << c.lines.back();
    }
}

}  // namespace
}  // namespace fm::detail
