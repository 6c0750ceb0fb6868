#include "settings/speed.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "support/temp_profile.h"

namespace fm {
namespace {

TEST(Speed, TypedNumbers) {
    test::TempProfile profile;
    struct Case {
        const char* text;
        char separator;  // the locale's decimal separator
        SpeedUnit unit;
        std::optional<std::int64_t> stored;
    };
    const auto K = SpeedUnit::Kbps, M = SpeedUnit::Mbps;
    const Case cases[] = {
        {"2", '.', M, 2000000},
        {"512", '.', K, 512000},
        {"fast", '.', K, std::nullopt},
        {"", '.', K, std::nullopt},
        {"   ", '.', M, std::nullopt},
        {" 1.5 ", '.', K, 1500},
        {"1,5", ',', K, 1500},
        {"1.5", ',', K, std::nullopt},  // the other separator is refused
        {"1,5", '.', K, std::nullopt},
        {"2,25", ',', M, 2250000},
        {"1,000", '.', K, std::nullopt},  // no digit grouping, and no guessing
        {"1,000", ',', K, 1000},          // one
        {".5", '.', K, 500},
        {",5", ',', K, 500},
        {" -0,0025 ", ',', K, -2},
        {"5.", '.', K, 5000},
        {"00012", '.', K, 12000},
        {"+3", '.', K, 3000},
        {"-1", '.', K, -1000},
        {"0", '.', M, 0},
        // rounding to the nearest, halves to even
        {"0.0004", '.', K, 0},
        {"0.0005", '.', K, 0},
        {"0.0015", '.', K, 2},
        {"0.0025", '.', K, 2},
        {"0.00250000000000000000001", '.', K, 3},
        {"0.0026", '.', K, 3},
        {"1.2345675", '.', M, 1234568},
        {"1.2345665", '.', M, 1234566},
        {"-0.0015", '.', K, -2},
        {"-0.0025", '.', K, -2},
        // not numbers
        {"1.2.3", '.', K, std::nullopt},
        {"1,2.3", '.', K, std::nullopt},
        {"1,2.3", ',', K, std::nullopt},
        {"1,2,3", ',', K, std::nullopt},
        {"1 000", '.', K, std::nullopt},
        {"2.5e3", '.', K, std::nullopt},
        {"0x10", '.', K, std::nullopt},
        {"+", '.', K, std::nullopt},
        {".", '.', K, std::nullopt},
        {"-.", '.', K, std::nullopt},
        {"--1", '.', K, std::nullopt},
        {"1kbps", '.', K, std::nullopt},
        {"\xD9\xA3", '.', K, std::nullopt},  // an Arabic-Indic digit
        // the 64-bit range, exactly
        {"9223372036854775.807", '.', K, INT64_MAX},
        {"9223372036854775.8074", '.', K, INT64_MAX},
        {"9223372036854775.8075", '.', K, std::nullopt},
        {"9223372036854775.808", '.', K, std::nullopt},
        {"-9223372036854775.808", '.', K, INT64_MIN},
        {"-9223372036854775,808", ',', K, INT64_MIN},
        {"-9223372036854775.809", '.', K, std::nullopt},
        {"9223372036854.775807", '.', M, INT64_MAX},
        {"99999999999999999999", '.', K, std::nullopt},
        {"0000000000000000000000000001", '.', K, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.unit == K ? " kbps, '" : " mbps, '") + c.separator +
                     "'");
        EXPECT_EQ(otherSpeedValue(c.text, c.unit, c.separator), c.stored);
    }
}

TEST(Speed, PresetsSelectTheirEntries) {
    test::TempProfile profile;
    const std::int64_t modem[] = {14400, 28800, 33600, 56600};
    // Today's speeds come after the original five, whose positions stay.
    const std::int64_t broadband[] = {128000,  256000,   384000,    768000,
                                      1500000, 10000000, 100000000, 1000000000};
    for (int i = 0; i < 4; ++i) {
        SpeedChoice c = speedChoice(modem[i]);
        EXPECT_EQ(c.kind, SpeedChoice::Kind::Modem);
        EXPECT_EQ(c.listIndex, i);
        EXPECT_EQ(kModemSpeeds[static_cast<std::size_t>(i)].value, modem[i]);
    }
    ASSERT_EQ(kBroadbandSpeeds.size(), std::size(broadband));
    for (int i = 0; i < 8; ++i) {
        SpeedChoice c = speedChoice(broadband[i]);
        EXPECT_EQ(c.kind, SpeedChoice::Kind::Broadband);
        EXPECT_EQ(c.listIndex, i);
        EXPECT_EQ(kBroadbandSpeeds[static_cast<std::size_t>(i)].value, broadband[i]);
    }
    EXPECT_STREQ(kModemSpeeds[3].entry, "56 kbps");
    EXPECT_STREQ(kBroadbandSpeeds[4].entry, "1.5 mbps");
    EXPECT_STREQ(kBroadbandSpeeds[5].entry, "10 mbps");
    EXPECT_STREQ(kBroadbandSpeeds[6].entry, "100 mbps");
    EXPECT_STREQ(kBroadbandSpeeds[7].entry, "1000 mbps");
    EXPECT_EQ(speedChoice(56000).kind, SpeedChoice::Kind::Other);  // 56 kbps is 56600
}

TEST(Speed, OtherShowsANumberAndUnit) {
    test::TempProfile profile;
    struct Case {
        std::int64_t value;
        const char* text;
        SpeedUnit unit;
    };
    const auto K = SpeedUnit::Kbps, M = SpeedUnit::Mbps;
    const Case cases[] = {
        {56000, "56", K},
        {2000000, "2", M},
        {2500000, "2.5", M},
        {1234000, "1.234", M},
        {1000001, "1000.001", K},
        {999000, "999", K},
        {1234, "1.234", K},
        {1, "0.001", K},
        {0, "0", K},
        {10, "0.01", K},
        {-5000, "-5", K},
        {-3000000, "-3", M},
        {10000000000, "10000", M},
        {INT64_MAX, "9223372036854775.807", K},
        {INT64_MIN, "-9223372036854775.808", K},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SpeedChoice choice = speedChoice(c.value);
        EXPECT_EQ(choice.kind, SpeedChoice::Kind::Other);
        EXPECT_EQ(choice.otherText, c.text);
        EXPECT_EQ(choice.unit, c.unit);
    }
    EXPECT_EQ(speedChoice(2500000, ',').otherText, "2,5");
}

// Pressing OK without a change must store the number that was shown.
void expectRoundTrip(std::int64_t value, char separator) {
    SpeedChoice choice = speedChoice(value, separator);
    std::int64_t stored;
    switch (choice.kind) {
        case SpeedChoice::Kind::Modem:
            stored = kModemSpeeds[static_cast<std::size_t>(choice.listIndex)].value;
            break;
        case SpeedChoice::Kind::Broadband:
            stored = kBroadbandSpeeds[static_cast<std::size_t>(choice.listIndex)].value;
            break;
        default:
            stored = otherSpeedValue(choice.otherText, choice.unit, separator).value_or(-42);
    }
    ASSERT_EQ(stored, value) << choice.otherText;
}

TEST(Speed, EveryStoredValueSurvivesOptionsOk) {
    test::TempProfile profile;
    for (std::int64_t v = -2000; v <= 3'000'000; ++v)
        expectRoundTrip(v, '.');
    std::mt19937_64 rng(7);  // fixed seed: the same values every run
    for (int i = 0; i < 200'000; ++i) {
        auto v = static_cast<std::int64_t>(rng());
        expectRoundTrip(v, i % 2 ? ',' : '.');
        expectRoundTrip(v / 1000 * 1000, '.');  // mbps texts with decimals
        expectRoundTrip(v >> (i % 60), ',');    // every magnitude
    }
    for (std::int64_t v : {INT64_MAX, INT64_MAX - 1, INT64_MIN, INT64_MIN + 1,
                           std::int64_t{1'000'000'000'000'000'000}, std::int64_t{999'999}}) {
        expectRoundTrip(v, '.');
    }
}

}  // namespace
}  // namespace fm
