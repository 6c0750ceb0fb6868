/*
 * Turns byte counts, byte rates and second counts into short display text, with "?" for negative
 * input. Sizes and speeds share one scaler. It divides by 1024 per unit up to PB, prints two, one
 * or no decimals for about three significant figures, and then trims trailing zeros. Durations
 * show their two largest units.
 */
#include "core/human_units.h"

#include <cmath>
#include <cstdio>

namespace fm {

namespace {

std::string scaled(double value, const char* suffix) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    // Below 1000 the count is shown whole and truncated, so 999.9 bytes per second reads "999
    // bytes/s".
    if (value < 1000.0)
        return std::to_string(static_cast<std::int64_t>(value)) + " bytes" + suffix;
    int unit = -1;
    do {
        value /= 1024.0;
        ++unit;
    } while (value >= 999.5 && unit < 4);
    char text[48];
    // Three significant figures: 1.50, 18.4, 200.
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    std::snprintf(text, sizeof text, "%.*f %s%s", decimals, value, kUnits[unit], suffix);
    std::string result = text;
    // "1.50 KB" reads better as "1.5 KB"; "2.00 MB" as "2 MB".
    if (decimals > 0) {
        const auto space = result.find(' ');
        auto end = space;
        // The number holds a '.' because decimals > 0, so this walk stops at the point or at a
        // nonzero digit. "2.00 MB" loses both zeros and then the point.
        while (result[end - 1] == '0')
            --end;
        if (result[end - 1] == '.')
            --end;
        result.erase(end, space - end);
    }
    return result;
}

}  // namespace

std::string humanSize(std::int64_t bytes) {
    if (bytes < 0)
        return "?";
    return scaled(static_cast<double>(bytes), "");
}

std::string humanSpeed(double bytesPerSecond) {
    // NaN compares false with 0, so it has to be tested on its own.
    if (bytesPerSecond < 0 || std::isnan(bytesPerSecond))
        return "?";
    return scaled(bytesPerSecond, "/s");
}

std::string humanDuration(std::int64_t seconds) {
    if (seconds < 0)
        return "?";
    char text[48];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else if (seconds < 86400)
        std::snprintf(text, sizeof text, "%lld h %02lld min",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds % 3600 / 60));
    else
        std::snprintf(text, sizeof text, "%lld d %lld h", static_cast<long long>(seconds / 86400),
                      static_cast<long long>(seconds % 86400 / 3600));
    return text;
}

}  // namespace fm
