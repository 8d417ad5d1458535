#ifndef VORLEN_TIME_CALENDAR_H_
#define VORLEN_TIME_CALENDAR_H_

// Day numbers of the proleptic Gregorian calendar, counted from 1970-01-01,
// for the years given to the log's stamps and the days of the time tables.

#include <cstdint>

namespace vorlen {

// The number of the day of a date; a day past the end of its month runs
// into the next, as mktime has it (29 Feb of a common year is 1 Mar).
constexpr std::int64_t days_from_civil(std::int64_t year, int month,
                                       int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The date of a day number (the inverse of days_from_civil).
constexpr void civil_from_days(std::int64_t days, std::int64_t& year,
                               int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
       day_of_era / 146096) /
      365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace vorlen

#endif  // VORLEN_TIME_CALENDAR_H_
