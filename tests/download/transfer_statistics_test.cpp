#include "download/transfer_statistics.h"

#include <gtest/gtest.h>

#include "support/temp_profile.h"

namespace fm {
namespace {

TEST(TransferStatistics, RoundsHalvesToEven) {
    test::TempProfile profile;
    struct Case {
        std::int64_t num, den, expected;
    } cases[] = {
        {5, 2, 2}, {7, 2, 4},  {-5, 2, -2}, {-7, 2, -4}, {3, 5, 1},
        {2, 5, 0}, {12, 5, 2}, {13, 5, 3},  {0, 7, 0},   {-3, 5, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfEven(c.num, c.den), c.expected) << c.num << "/" << c.den;
}

TEST(TransferStatistics, HashPatternAndTimeLeft) {
    test::TempProfile profile;
    EXPECT_EQ(formatHashPattern(0, 28800), "");
    EXPECT_EQ(formatHashPattern(14, 28800), "");  // 0.0005 rounds to 0: no digits
    EXPECT_EQ(formatHashPattern(2880000, 28800), "100");
    EXPECT_EQ(formatHashPattern(5, 2), "3");  // the pattern rounds halves up
    EXPECT_EQ(formatHashPattern(-5, 2), "-3");

    constexpr std::int64_t kDay = 86400000;
    struct Case {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {90000, "00:01:30"},
        {999, "00:00:00"},
        {kDay - 1, "23:59:59"},
        // From 24 hours on the days stand in front instead of wrapping round.
        {kDay, "1 day 00:00:00"},
        {kDay + 7384000, "1 day 02:03:04"},
        {2 * kDay + 10999, "2 days 00:00:10"},
        {400 * kDay + 3599000, "400 days 00:59:59"},
        {-5, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTimeLeft(c.ms), c.text) << c.ms;
}

TEST(TransferStatistics, GaugeMarks) {
    test::TempProfile profile;
    struct Case {
        std::int64_t speed, first, second;
    } cases[] = {
        {28800, 9504, 19008},  {50, 16, 33},  // 16.5 -> 16 (even), 33.0
        {150, 50, 99},                        // 49.5 -> 50 (even), 99.0
        {56000, 18480, 36960}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto m = speedGaugeMarks(c.speed);
        EXPECT_EQ(m.maximum, c.speed);
        EXPECT_EQ(m.first, c.first) << c.speed;
        EXPECT_EQ(m.second, c.second) << c.speed;
    }
}

TEST(TransferStatistics, SpeedTickTable) {
    test::TempProfile profile;
    struct Case {
        const char* name;
        SpeedTickInput in;
        const char* speed;
        const char* percent;
        bool hasEta;
        const char* eta;
        const char* average;
    } cases[] = {
        // 2880 bytes/s at the default speed: 28800 bps and 100 per cent.
        {"full speed",
         {14400, 0, 1000000, 28800, 5000},
         "28800 bps",
         "100% of Potential Speed",
         true,
         "00:08:12",
         "30000 bps"},
        // Nothing in five seconds: no number before the percent text.
        {"idle",
         {5000, 5000, 10000, 28800, 5000},
         "0 bps",
         "% of Potential Speed",
         true,
         "00:00:05",
         "10000 bps"},
        // 800 bytes per second on average: no time left and no average.
        {"slow",
         {4000, 0, 100000, 28800, 5000},
         "8000 bps",
         "28% of Potential Speed",
         false,
         "",
         ""},
        // 13 bytes x 0.2 = 2.6 -> 3; 3 / 28800 x 1000 rounds to 0: no digits.
        {"rounded rate", {13, 0, 100, 28800, 0}, "30 bps", "% of Potential Speed", false, "", ""},
        // Resumed at 900 000 bytes: only the 100 000 of this run count, over this run's
        // 1000 ms, so 100 bytes/ms and 90 000 000 bytes to go take 900 000 ms.
        {"resumed",
         {1000000, 990000, 91000000, 28800, 1000, 900000},
         "20000 bps",
         "69% of Potential Speed",
         true,
         "00:15:00",
         "1000000 bps"},
        // A resume whose run has brought nothing yet has no average to show.
        {"resumed, nothing yet",
         {900000, 900000, 91000000, 28800, 1000, 900000},
         "0 bps",
         "% of Potential Speed",
         false,
         "",
         ""},
        // 1 byte/ms with a huge remainder: more than a day shows the days.
        {"more than a day",
         {1000, 0, 1000 + 90000000, 28800, 1000},
         "2000 bps",
         "7% of Potential Speed",
         true,
         "1 day 01:00:00",
         "10000 bps"},
        // Average 1.5 bytes/ms -> 2 (halves to even), whole rate 1.
        {"average half",
         {3000, 3000, 5000, 28800, 2000},
         "0 bps",
         "% of Potential Speed",
         true,
         "00:00:02",
         "20000 bps"},
        {"no progress", {0, 0, 5000, 28800, 5000}, "0 bps", "% of Potential Speed", false, "", ""},
        {"no speed set", {5000, 0, 5000, 0, 0}, "10000 bps", "% of Potential Speed", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = speedTick(c.in);
        EXPECT_EQ(f.speed, c.speed);
        EXPECT_EQ(f.percent, c.percent);
        EXPECT_EQ(f.hasEtaAndAverage, c.hasEta);
        EXPECT_EQ(f.eta, c.eta);
        EXPECT_EQ(f.average, c.average);
        EXPECT_EQ(f.lastGaugeValue, c.in.progressValue);
        EXPECT_EQ(f.needle * 1, std::stoll(c.speed));
    }
}

}  // namespace
}  // namespace fm
