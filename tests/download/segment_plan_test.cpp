// The division of a file between connections, and the plan kept with a partial copy.
#include <gtest/gtest.h>

#include "download/segment_plan.h"

namespace fm::detail {
namespace {

constexpr TransferSize kMiB = 1024 * 1024;

TEST(SegmentPlan, FreeConnectionsTakeFreeSegmentsThenHalfOfTheLargestLeft) {
    SegmentPlan plan(8 * kMiB + 5, 4, kMiB);
    ASSERT_EQ(plan.count(), 4);
    EXPECT_EQ(plan.segment(3).end, 8 * kMiB + 5) << "the last segment ends at the file's end";
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(plan.take(c), c);
    // Connection 0 is done; connection 1 is slow and has most left: half of it moves over.
    plan.segment(0).received = plan.segment(0).stored = plan.segment(0).end;
    plan.segment(0).owner = -1;
    plan.segment(2).received = plan.segment(2).stored = plan.segment(2).begin + kMiB + kMiB / 2;
    plan.segment(3).received = plan.segment(3).stored = plan.segment(3).begin + kMiB + kMiB / 2;
    const auto taken = plan.take(0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(plan.segment(*taken).begin, 3 * kMiB);
    EXPECT_EQ(plan.segment(*taken).end, 4 * kMiB);
    EXPECT_EQ(plan.segment(1).end, 3 * kMiB) << "the slow segment now ends where the new begins";
    // Too little left anywhere to be worth a request: nothing to take.
    EXPECT_FALSE(plan.take(0));
}

TEST(SegmentPlan, KeptAsTheStoredMissingRangesAndReadBack) {
    SegmentPlan plan(10 * kMiB, 2, kMiB);
    plan.take(0);
    plan.take(1);
    plan.segment(0).received = 3 * kMiB;  // received, but only 2 MiB on disk
    plan.segment(0).stored = 2 * kMiB;
    plan.segment(1).received = plan.segment(1).stored = 6 * kMiB;
    EXPECT_EQ(plan.encode(), "10485760:2097152-5242880,6291456-10485760");
    EXPECT_EQ(plan.storedPrefix(), 2 * kMiB);

    const auto back = SegmentPlan::decode(plan.encode(), kMiB);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 10 * kMiB);
    EXPECT_EQ(back->stored(), 10 * kMiB - 3 * kMiB - 4 * kMiB);
    EXPECT_EQ(back->received(), back->stored()) << "bytes not on disk are fetched again";
    EXPECT_EQ(back->encode(), plan.encode());
    EXPECT_TRUE(SegmentPlan::decode("10:", kMiB)->complete());
}

TEST(SegmentPlan, DamagedPlansAreRefused) {
    for (const char* text : {"", "10", "x:0-5", "0:", "10:5-3", "10:0-11", "10:4-8,2-6", "10:0-5,",
                             "10:-5", "10:0-5;6-8", "99999999999999999999:0-1"})
        EXPECT_FALSE(SegmentPlan::decode(text, kMiB)) << text;
}

}  // namespace
}  // namespace fm::detail
