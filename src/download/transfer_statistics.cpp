#include "download/transfer_statistics.h"

#include <cstdio>

namespace fm {

std::int64_t roundHalfEven(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    std::int64_t r = num % den;  // same sign as num
    if (r < 0) {
        r += den;
        --q;
    }
    // Now num = q * den + r with 0 <= r < den.
    const std::int64_t twice = 2 * r;
    if (twice > den || (twice == den && (q % 2 != 0)))
        ++q;
    return q;
}

std::string formatHashPattern(std::int64_t num, std::int64_t den) {
    const bool negative = (num < 0) != (den < 0);
    std::int64_t n = num < 0 ? -num : num;
    const std::int64_t d = den < 0 ? -den : den;
    if (d == 0)
        return "";
    const std::int64_t whole = (2 * n + d) / (2 * d);  // halves away from zero
    if (whole == 0)
        return "";
    return (negative ? "-" : "") + std::to_string(whole);
}

std::string formatTimeLeft(std::int64_t milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    const std::int64_t days = milliseconds / 1000 / 86400;
    const std::int64_t seconds = (milliseconds / 1000) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    if (days == 0)
        return text;
    return std::to_string(days) + (days == 1 ? " day " : " days ") + text;
}

SpeedGaugeMarks speedGaugeMarks(std::int64_t connectionSpeed) {
    // Exact integer arithmetic, so x 0.33 of 50 is 16.5 and goes to 16.
    return {connectionSpeed, roundHalfEven(connectionSpeed * 33, 100),
            roundHalfEven(connectionSpeed * 66, 100)};
}

SpeedTickFigures speedTick(const SpeedTickInput& in) {
    SpeedTickFigures out;
    const std::int64_t delta = in.progressValue - in.lastGaugeValue;
    const std::int64_t rate = roundHalfEven(delta, 5);  // delta x 0.2: bytes per second
    out.speed = std::to_string(rate * 10) + " bps";
    out.needle = rate * 10;
    // rate / speed x 1000; without a connection speed there is no share to show.
    out.percent = (in.connectionSpeed > 0 ? formatHashPattern(rate * 1000, in.connectionSpeed)
                                          : std::string()) +
                  kPotentialSpeedSuffix;
    out.lastGaugeValue = in.progressValue;
    out.hasEtaAndAverage = false;
    // Only what this run brought, over this run's time: bytes fetched earlier came at no cost.
    const std::int64_t runBytes = in.progressValue - in.runStartValue;
    if (runBytes > 0 && in.elapsedMs > 0) {
        const std::int64_t wholeRate = runBytes / in.elapsedMs;  // bytes per ms
        if (wholeRate != 0) {
            const std::int64_t left = (in.progressMaximum - in.progressValue) / wholeRate;
            out.eta = formatTimeLeft(left);
            out.average = std::to_string(roundHalfEven(runBytes, in.elapsedMs) * 10000) + " bps";
            out.hasEtaAndAverage = true;
        }
    }
    return out;
}

}  // namespace fm
