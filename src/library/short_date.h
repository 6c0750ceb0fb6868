// Days as the file records store them: the locale's short date (strftime and
// strptime "%x" of LC_TIME), no time of day. The program runs with the user's
// locale (Qt calls setlocale(LC_ALL, "") at start); tests select "C".
//
// A moment is "reduced to the day" by formatting it and parsing the text back,
// which gives local midnight of that day. Text that does not parse in the
// current locale (the user changed the format since it was written) is
// reported as std::nullopt, never as some guessed date.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace fm {

class Clock;

// The short date of the moment, in local time, e.g. "03/15/24" in the C locale.
std::string formatShortDate(std::time_t moment);

// The short date and the local time of day in hours and minutes, "12/13/26 10:02" in the C
// locale: for a moment a record keeps with its day, where the day alone says too little.
std::string formatShortDateTime(std::time_t moment);

// Local midnight of the day the text names; nullopt when the whole text
// (surrounding blanks aside) is not one short date of the current locale.
std::optional<std::time_t> parseShortDate(const std::string& text);

// Local midnight of the moment's day (format, then parse back).
std::time_t reduceToDay(std::time_t moment);

// Today's date as stored in records: formatShortDate(clock.now()).
std::string todayText(const Clock& clock);

// Local midnight of today.
std::time_t today(const Clock& clock);

// Whole calendar days from one day to another (negative when `to` is
// earlier); daylight-saving changes between them do not matter.
long daysBetween(std::time_t from, std::time_t to);

// The moment plus a number of calendar days, keeping the local time of day.
std::time_t addDays(std::time_t moment, long days);

}  // namespace fm
