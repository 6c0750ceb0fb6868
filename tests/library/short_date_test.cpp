#include "library/short_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library_fakes.h"

namespace fm {
namespace {

using ShortDateTest = test::LibraryTest;

TEST_F(ShortDateTest, FormatsTheLocalesShortDateAndParsesItBackToMidnight) {
    const std::time_t evening = test::FakeClock::local(2024, 3, 15, 23, 59);
    EXPECT_EQ(formatShortDate(evening), "03/15/24");
    EXPECT_EQ(parseShortDate("03/15/24"), test::FakeClock::local(2024, 3, 15, 0, 0));
    EXPECT_EQ(parseShortDate("  03/15/24 "), test::FakeClock::local(2024, 3, 15, 0, 0));
    EXPECT_EQ(reduceToDay(evening), test::FakeClock::local(2024, 3, 15, 0, 0));
    EXPECT_EQ(todayText(clock), "03/15/24");
    EXPECT_EQ(today(clock), test::FakeClock::local(2024, 3, 15, 0, 0));
    // Every day of a year survives the round trip, daylight-saving days included.
    for (int d = 0; d < 366; ++d) {
        const std::time_t day = addDays(test::FakeClock::local(2024, 1, 1, 0, 0), d);
        ASSERT_EQ(parseShortDate(formatShortDate(day)), day) << formatShortDate(day);
    }
}

TEST_F(ShortDateTest, TextThatIsNotOneShortDateIsAFailure) {
    for (std::string text : {"", "   ", "Never", "NODATA", "15.03.2024", "2024-03-15",
                             "03/15/24 garbage", "03/15", "13/45/24"}) {
        EXPECT_EQ(parseShortDate(text), std::nullopt) << text;
    }
}

TEST_F(ShortDateTest, DayCountsIgnoreDaylightSavingAndTimeOfDay) {
    struct Case {
        std::time_t from, to;
        long days;
    };
    using C = test::FakeClock;
    for (const Case& c : std::vector<Case>{
             {C::local(2024, 3, 30, 0, 0), C::local(2024, 4, 2, 0, 0), 3},       // spring forward
             {C::local(2024, 10, 26, 23, 0), C::local(2024, 10, 28, 0, 30), 2},  // fall back
             {C::local(2024, 3, 15, 0, 0), C::local(2024, 3, 15, 23, 59), 0},
             {C::local(2024, 3, 15), C::local(2024, 3, 10), -5},
             {C::local(2023, 12, 31), C::local(2024, 3, 1), 61},
         }) {
        EXPECT_EQ(daysBetween(c.from, c.to), c.days) << formatShortDate(c.from);
    }
    EXPECT_EQ(addDays(C::local(2024, 3, 30, 12), 2), C::local(2024, 4, 1, 12));
    EXPECT_EQ(addDays(C::local(2024, 3, 1, 12), -1), C::local(2024, 2, 29, 12));
}

}  // namespace
}  // namespace fm
