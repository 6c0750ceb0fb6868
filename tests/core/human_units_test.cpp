/*
 * Checks the helpers that turn byte counts, byte rates and second counts into short readable text;
 * a negative input is shown as "?".
 */
#include "core/human_units.h"

#include <gtest/gtest.h>

namespace fm {
namespace {

// Units step by 1024, so 1000 bytes is about 0.977 KB and prints as "0.98 KB" once cut to three
// figures.
TEST(HumanUnits, SizesKeepThreeFiguresAndDropTrailingZeros) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {-1, "?"},
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "0.98 KB"},
        {1536, "1.5 KB"},
        {2048, "2 KB"},
        {19293798, "18.4 MB"},
        {200LL * 1024 * 1024, "200 MB"},
        {1023LL * 1024 * 1024, "1 GB"},  // four figures go up a unit
        {1024LL * 1024 * 1024 + 20LL * 1024 * 1024, "1.02 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(humanSize(c.bytes), c.text) << c.bytes;
}

TEST(HumanUnits, SpeedsAndDurations) {
    EXPECT_EQ(humanSpeed(512 * 1024), "512 KB/s");
    EXPECT_EQ(humanSpeed(-1), "?");
    EXPECT_EQ(humanDuration(45), "45 s");
    EXPECT_EQ(humanDuration(200), "3 min 20 s");
    // 7500 s is 2 h with 300 s over, so 5 min, printed with two digits as "05".
    EXPECT_EQ(humanDuration(7500), "2 h 05 min");
    EXPECT_EQ(humanDuration(3 * 86400 + 4 * 3600 + 5), "3 d 4 h");
    EXPECT_EQ(humanDuration(-1), "?");
}

}  // namespace
}  // namespace fm
