// Whether an HTTP download is split over connections, from what its HEAD told.
#include <gtest/gtest.h>

#include "download/http_segments_choice.h"

namespace fm::detail {
namespace {

constexpr TransferSize kMiB = 1024 * 1024;

struct Head {
    bool usable = true;  // false: the server refused HEAD
    bool viaFtpProxy = false;
    bool ranges = true;
    int status = 200;
    std::optional<TransferSize> length;
};

HttpRequest::Result replyOf(const Head& h) {
    HttpRequest::Result r;
    r.status = h.status;
    r.acceptsByteRanges = h.ranges;
    r.contentLength = h.length;
    return r;
}

TEST(HttpSegmentsChoice, FreshFileIsSplitOnlyWhereRangesPayOff) {
    struct Case {
        const char* name;
        int connections;
        Head head;
        int expected;
    } cases[] = {
        {"one part per connection", 4, {.length = 6 * kMiB}, 4},
        {"at least 4 MiB to be split", 4, {.length = 4 * kMiB}, 4},
        {"a byte less: one connection", 4, {.length = 4 * kMiB - 1}, 1},
        {"no part under 1 MiB", 8, {.length = 5 * kMiB + 7}, 5},
        {"never over 16 connections", 32, {.length = 64 * kMiB}, 16},
        {"one connection chosen", 1, {.length = 64 * kMiB}, 1},
        {"HEAD refused: nothing known", 4, {.usable = false, .length = 64 * kMiB}, 1},
        {"ftp:// through an HTTP proxy", 4, {.viaFtpProxy = true, .length = 64 * kMiB}, 1},
        {"no Accept-Ranges", 4, {.ranges = false, .length = 64 * kMiB}, 1},
        {"a reply other than 2xx", 4, {.status = 300, .length = 64 * kMiB}, 1},
        {"length unknown", 4, {}, 1},
    };
    for (const Case& c : cases) {
        TransferRequest request;
        request.connections = c.connections;
        EXPECT_EQ(partsFor(request, replyOf(c.head), c.head.usable, c.head.viaFtpProxy), c.expected)
            << c.name;
    }
}

TEST(HttpSegmentsChoice, KeptPlanGoesOnOnlyForTheSameFileByRanges) {
    const SegmentPlan plan(6 * kMiB, 4, kMiB);
    struct Case {
        const char* name;
        Head head;
        bool expected;
    } cases[] = {
        {"same length, ranges offered", {.length = 6 * kMiB}, true},
        {"the length changed", {.length = 6 * kMiB + 1}, false},
        {"length unknown", {}, false},
        {"ranges no longer offered", {.ranges = false, .length = 6 * kMiB}, false},
        {"HEAD refused", {.usable = false, .length = 6 * kMiB}, false},
        {"ftp:// through an HTTP proxy", {.viaFtpProxy = true, .length = 6 * kMiB}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planGoesOn(plan, replyOf(c.head), c.head.usable, c.head.viaFtpProxy), c.expected)
            << c.name;
}

}  // namespace
}  // namespace fm::detail
