/*
 * Converts between moments and the locale's short-date text, and does calendar-day arithmetic.
 * Formatting and parsing go through localtime_r, strftime and strptime with "%x", so results
 * follow the current LC_TIME locale. Midnights and added days are rebuilt with mktime and tm_isdst
 * -1, letting the library settle daylight saving. Day differences use a day number computed from
 * the local calendar date, not from seconds, so a short or long day does not shift the count.
 */
#include "library/short_date.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "core/clock.h"

namespace fm {

namespace {

// Unlike the name trimming elsewhere, date text also loses carriage returns and line feeds.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::tm localOf(std::time_t moment) {
    std::tm tm{};
    ::localtime_r(&moment, &tm);
    return tm;
}

// tm_isdst -1 lets mktime decide whether daylight saving applies at that midnight; mktime returns
// -1 when the time cannot be represented.
std::time_t midnightOf(std::tm tm) {
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long civilDayNumber(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

long dayNumberOf(std::time_t moment) {
    std::tm tm = localOf(moment);
    return civilDayNumber(tm.tm_year + 1900L, static_cast<unsigned>(tm.tm_mon + 1),
                          static_cast<unsigned>(tm.tm_mday));
}

}  // namespace

std::string formatShortDate(std::time_t moment) {
    std::tm tm = localOf(moment);
    char buf[128];
    // strftime returns 0 when the text does not fit, which yields an empty string.
    std::size_t n = std::strftime(buf, sizeof buf, "%x", &tm);
    return std::string(buf, n);
}

std::string formatShortDateTime(std::time_t moment) {
    std::tm tm = localOf(moment);
    char buf[160];
    std::size_t n = std::strftime(buf, sizeof buf, "%x %H:%M", &tm);
    return std::string(buf, n);
}

std::optional<std::time_t> parseShortDate(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    const std::string trimmed = text.substr(begin, end - begin);
    std::tm tm{};
    // Preset so that a locale format without a day field still gives a valid day of the month.
    tm.tm_mday = 1;
    // strptime returns a pointer to the first unparsed character, or null when the text does not
    // match.
    const char* rest = ::strptime(trimmed.c_str(), "%x", &tm);
    // Only the whole text counts: "03/15/24 garbage" is not a date.
    if (!rest || *rest != '\0')
        return std::nullopt;
    std::time_t t = midnightOf(tm);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return t;
}

// Format and parse back, so the result is whatever day the stored text would name; when that text
// does not parse, midnight of the local day is used directly.
std::time_t reduceToDay(std::time_t moment) {
    if (auto day = parseShortDate(formatShortDate(moment)))
        return *day;
    // A locale whose short date does not parse back: the day is still known.
    return midnightOf(localOf(moment));
}

std::string todayText(const Clock& clock) {
    return formatShortDate(clock.now());
}

std::time_t today(const Clock& clock) {
    return reduceToDay(clock.now());
}

// Counts calendar days, not elapsed time: 23:00 on the 1st to 01:00 on the 2nd is 1.
long daysBetween(std::time_t from, std::time_t to) {
    return dayNumberOf(to) - dayNumberOf(from);
}

// mktime normalises an overflowing tm_mday into later months and years, so January 31 plus 1 gives
// February 1; the clamp keeps the added days within about 1000 years either way.
std::time_t addDays(std::time_t moment, long days) {
    // Beyond some thousand years the day field of std::tm would overflow.
    constexpr long kLimit = 1000L * 366;
    days = std::clamp(days, -kLimit, kLimit);
    std::tm tm = localOf(moment);
    tm.tm_mday += static_cast<int>(days);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace fm
