// Figures of the download dialog's speed timer and speed gauge. Pure functions:
// the dialog passes in its progress values and tick counts and shows the texts.
#pragma once

#include <cstdint>
#include <string>

namespace fm {

// The text after the percentage, shown alone when the percentage rounds to 0.
inline constexpr const char* kPotentialSpeedSuffix = "% of Potential Speed";

// num / den rounded to the nearest whole number, halves to even; den must be > 0.
std::int64_t roundHalfEven(std::int64_t num, std::int64_t den);

// The number num / den with the pattern "###": a whole number (halves away from zero, as the
// pattern rounds), no leading zeros, and no digits at all when it rounds to 0.
std::string formatHashPattern(std::int64_t num, std::int64_t den);

// A time left in milliseconds as "hh:nn:ss", with the whole days in front from 24 hours on
// ("1 day 02:03:04", "3 days 00:00:10"); parts of a second are cut off. Negative durations
// show "00:00:00".
std::string formatTimeLeft(std::int64_t milliseconds);

// The speed gauge `gSpeed`: maximum = the connection speed (bits per second), indication
// points at maximum x 0.33 and x 0.66, rounded halves to even.
struct SpeedGaugeMarks {
    std::int64_t maximum;
    std::int64_t first;
    std::int64_t second;
};
SpeedGaugeMarks speedGaugeMarks(std::int64_t connectionSpeed);

struct SpeedTickInput {
    std::int64_t progressValue;    // bytes in the file now (resumed part included)
    std::int64_t lastGaugeValue;   // progressValue at the previous tick
    std::int64_t progressMaximum;  // expected final size
    std::int64_t connectionSpeed;  // "Speed" of the settings, bits per second
    std::int64_t elapsedMs;        // now - start tick
    // progressValue when this run's body began: the part fetched earlier, which this run's
    // average and time left leave out.
    std::int64_t runStartValue = 0;
};

struct SpeedTickFigures {
    std::string speed;    // lblSpeed: "<rate x 10> bps"
    std::int64_t needle;  // speed gauge position: rate x 10
    std::string percent;  // lblPercent: "<###>% of Potential Speed"
    // False when this run has brought nothing yet, no time has passed, or its average is
    // below 1000 bytes per second: lblETA and lblAverage then keep what they show.
    bool hasEtaAndAverage;
    std::string eta;              // lblETA: formatTimeLeft
    std::string average;          // lblAverage: "<average x 10000> bps"
    std::int64_t lastGaugeValue;  // the new last gauge value (= progressValue)
};

// One tick of the five-second speed timer.
SpeedTickFigures speedTick(const SpeedTickInput& in);

}  // namespace fm
