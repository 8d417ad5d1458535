#include "time/time.h"

#include <cstdio>
#include <limits>

namespace vorlen {

namespace {

// Years are kept within these bounds, far beyond any log, so that no year
// arithmetic and no tm_year can overflow whatever the stamps and anchors.
constexpr std::int64_t kYearLowest = -1000000000;
constexpr std::int64_t kYearHighest = 1000000000;

std::int64_t clamp_year(std::int64_t year) {
  return year < kYearLowest    ? kYearLowest
         : year > kYearHighest ? kYearHighest
                               : year;
}

// mktime with tm_isdst = -1. glibc's mktime starts from the UTC offset of
// its previous call, which decides between the two readings of an
// ambiguous local time; a call for noon of the same day first makes that
// start, and so the choice, the same on every call.
std::time_t local_time(std::tm tm) {
  std::tm noon = tm;
  noon.tm_hour = 12;
  noon.tm_min = 0;
  noon.tm_sec = 0;
  noon.tm_isdst = -1;
  std::mktime(&noon);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The fields are passed on unnormalised, so 29 Feb of a common year stays so until mktime carries
// it over. The clamp is what makes the cast to int fit.
std::tm tm_of(const Stamp& stamp, std::int64_t year) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(clamp_year(year) - 1900);
  tm.tm_mon = stamp.month;
  tm.tm_mday = stamp.day;
  tm.tm_hour = stamp.hour;
  tm.tm_min = stamp.minute;
  tm.tm_sec = stamp.second;
  return tm;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both characters must already be known to be digits.
int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The month of the three letters at p, as the tosser writes them; -1 for
// anything else.
int month_at(const char* p) {
  static constexpr char kNames[12][4] = {"Jan", "Feb", "Mar", "Apr",
                                         "May", "Jun", "Jul", "Aug",
                                         "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    if (p[0] == kNames[m][0] && p[1] == kNames[m][1] && p[2] == kNames[m][2]) {
      return m;
    }
  }
  return -1;
}

int seconds_of_day(const Stamp& stamp) {
  return stamp.hour * 3600 + stamp.minute * 60 + stamp.second;
}

std::int64_t distance(std::time_t a, std::time_t b) {
  // Times stay within a few 10^16 seconds: no overflow.
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  return d < 0 ? -d : d;
}

// The year rule of stamp_year for a file's last stamp, with the local
// time of a stamp in a year given by `time_of`, for every time within
// `slack` seconds of the stamp's: nullopt where those times are given
// different years (never with no slack).
template <class TimeOf>
std::optional<std::int64_t> last_stamp_year(const Stamp& stamp,
                                            std::time_t anchor,
                                            TimeOf&& time_of,
                                            std::time_t slack) {
  const std::int64_t year = local_year(anchor);
  const std::time_t latest =
      anchor > std::numeric_limits<std::time_t>::max() - 86400
          ? std::numeric_limits<std::time_t>::max()
          : anchor + 86400;
  for (std::int64_t y = year + 1; y >= year - 1; --y) {
    const std::time_t t = time_of(stamp, clamp_year(y));
    if (t <= latest - slack) return clamp_year(y);
    if (t - slack <= latest) return std::nullopt;
  }
  return clamp_year(year - 1);
}

// The year rule of stamp_year, with the local time of a stamp in a year
// given by `time_of` (stamp_time, or a StampClock that keeps the days it
// met).
template <class TimeOf>
std::int64_t year_by_rule(const Stamp& stamp,
                          const std::optional<DatedStamp>& after,
                          std::time_t anchor, TimeOf&& time_of) {
  if (!after) return *last_stamp_year(stamp, anchor, time_of, 0);
  std::int64_t best = clamp_year(after->year - 1);
  std::int64_t best_distance = distance(time_of(stamp, best), after->time);
  for (std::int64_t y = after->year; y <= after->year + 1; ++y) {
    const std::int64_t d = distance(time_of(stamp, clamp_year(y)), after->time);
    if (d < best_distance) {
      best = clamp_year(y);
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

std::optional<Day> Day::local(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return Day::of(static_cast<std::int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1,
                 tm.tm_mday);
}

std::optional<Day> Day::parse(std::string_view text) {
  // The length is tested first, so the fixed columns read below exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  int fields[3] = {};
  const std::size_t at[3] = {0, 5, 8};
  const std::size_t width[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = at[f]; i < at[f] + width[f]; ++i) {
      if (!is_digit(text[i])) return std::nullopt;
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  // Day::of carries an overlong day into the next month, so the date is converted back and
  // compared: 2025-02-29 returns as 2025-03-01 and is refused.
  const Day day = Day::of(fields[0], fields[1], fields[2]);
  const Civil c = day.civil();
  if (fields[1] < 1 || fields[1] > 12 || c.year != fields[0] ||
      c.month != fields[1] || c.mday != fields[2]) {
    return std::nullopt;
  }
  return day;
}

std::string Day::iso() const {
  const Civil c = civil();
  char text[48];
  // The width of four counts a minus sign, so the year -4 is written "-004".
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d",
                static_cast<long long>(c.year), c.month, c.mday);
  return text;
}

// Reads up to six bytes at `p`, which the caller must provide. The day is not checked against the
// month: "31 Feb" passes and is carried into March when it is dated.
bool read_day_month(const char* p, Stamp& stamp) {
  if (!is_digit(p[0]) || !is_digit(p[1]) || p[2] != ' ') return false;
  const int day = two_digits(p);
  const int month = month_at(p + 3);
  if (day < 1 || day > 31 || month < 0) return false;
  stamp.day = day;
  stamp.month = month;
  return true;
}

// Reads up to nine bytes at `p`; `stamp` is set only once all three fields are in range.
bool read_clock(const char* p, Stamp& stamp) {
  if (p[0] != ' ' || p[3] != ':' || p[6] != ':') return false;
  if (!is_digit(p[1]) || !is_digit(p[2]) || !is_digit(p[4]) ||
      !is_digit(p[5]) || !is_digit(p[7]) || !is_digit(p[8])) {
    return false;
  }
  const int hour = two_digits(p + 1);
  const int minute = two_digits(p + 4);
  const int second = two_digits(p + 7);
  if (hour > 23 || minute > 59 || second > 59) return false;
  stamp.hour = hour;
  stamp.minute = minute;
  stamp.second = second;
  return true;
}


std::optional<Stamp> read_stamp(std::string_view text) {
  // 17 columns cover the 2 skipped, the 6 of the day and month and the 9 of the clock, so the two
  // readers below, which get bare pointers, stay inside the text.
  if (text.size() < kStampEnd) return std::nullopt;
  Stamp stamp;
  if (!read_day_month(text.data() + 2, stamp) ||
      !read_clock(text.data() + 2 + kDayMonthBytes, stamp)) {
    return std::nullopt;
  }
  return stamp;
}

std::time_t stamp_time(const Stamp& stamp, std::int64_t year) {
  return local_time(tm_of(stamp, year));
}

std::int64_t stamp_year(const Stamp& stamp,
                        const std::optional<DatedStamp>& after,
                        std::time_t anchor) {
  return year_by_rule(stamp, after, anchor, stamp_time);
}

std::int64_t stamp_year(const Stamp& stamp,
                        const std::optional<DatedStamp>& after,
                        std::time_t anchor, StampClock& clock) {
  // The clock is captured by reference, so days found for one stamp are still known for the next.
  return year_by_rule(
      stamp, after, anchor,
      [&clock](const Stamp& s, std::int64_t y) { return clock.at(s, y); });
}

std::int64_t local_year(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) {
    // localtime_r fails when the year does not fit tm_year; the sign of `t` tells which bound is
    // nearer.
    return t < 0 ? kYearLowest : kYearHighest;
  }
  return clamp_year(static_cast<std::int64_t>(tm.tm_year) + 1900);
}

std::optional<std::time_t> parse_when(std::string_view text, std::time_t now) {
  std::tm tm{};
  if (text == "today" || text == "yesterday") {
    if (localtime_r(&now, &tm) == nullptr) return std::nullopt;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // On the first of a month this gives day 0, which mktime turns into the last day of the month
    // before. Subtracting 86400 seconds instead would miss midnight after a day of 23 or 25 hours.
    if (text == "yesterday") --tm.tm_mday;
    return local_time(tm);
  }
  const std::size_t size = text.size();
  // These are the lengths of the four accepted forms; each later block reads only columns that its
  // length guarantees.
  if (size != 7 && size != 10 && size != 16 && size != 19) {
    return std::nullopt;
  }
  // The digits of each field at their columns; the separators between.
  const auto number = [&](std::size_t at, std::size_t width, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (!is_digit(text[i])) return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  // Fields the text leaves out keep these values, so "2026-03" means midnight on 1 March.
  int year = 0, month = 0, day = 1, hour = 0, minute = 0, second = 0;
  if (!number(0, 4, year) || text[4] != '-' || !number(5, 2, month)) {
    return std::nullopt;
  }
  if (size >= 10 && (text[7] != '-' || !number(8, 2, day))) {
    return std::nullopt;
  }
  if (size >= 16 &&
      ((text[10] != ' ' && text[10] != 'T') || !number(11, 2, hour) ||
       text[13] != ':' || !number(14, 2, minute))) {
    return std::nullopt;
  }
  if (size == 19 && (text[16] != ':' || !number(17, 2, second))) {
    return std::nullopt;
  }
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30,
                                       31, 31, 30, 31, 30, 31};
  // Must precede the table lookup below, which uses the month as an index.
  if (month < 1 || month > 12) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int month_days = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // mktime would accept 31 April and return 1 May, so fields out of range have to be refused
  // before local_time is called.
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return local_time(tm);
}

// Compares dates only, without local times, so TZ plays no part. After 31 Dec 2025, a stamp of 1
// Jan lies 730 days away in 2024, 364 in 2025 and 1 in 2026, so 2026 is chosen.
std::int64_t following_year(const Stamp& stamp, const Stamp& before,
                            std::int64_t before_year) {
  before_year = clamp_year(before_year);
  const std::int64_t from =
      days_from_civil(before_year, before.month + 1, before.day);
  std::int64_t best = before_year;
  // -1 means no candidate has been measured yet; the strict comparison below then leaves a tie
  // with the earlier year.
  std::int64_t best_distance = -1;
  for (std::int64_t year = before_year - 1; year <= before_year + 1; ++year) {
    const std::int64_t d =
        days_from_civil(clamp_year(year), stamp.month + 1, stamp.day) - from;
    const std::int64_t distance = d < 0 ? -d : d;
    if (best_distance < 0 || distance < best_distance) {
      best = clamp_year(year);
      best_distance = distance;
    }
  }
  return best;
}

std::time_t StampClock::at(const Stamp& stamp, std::int64_t year) {
  const KnownDay& day = day_of(stamp, year);
  // With one offset all day, 01:02:03 is simply midnight plus 3723 seconds.
  if (day.regular) return day.midnight + seconds_of_day(stamp);
  return stamp_time(stamp, year);
}

PieceTime StampClock::local(const Stamp& stamp, std::int64_t year) {
  const KnownDay& day = day_of(stamp, year);
  PieceTime t;
  t.dated = true;
  t.hour = stamp.hour;
  if (day.regular) {
    t.day = Day(day.days);
    return t;
  }
  // On a day with a change of offset the stamp's hour may not exist, so day and hour are read back
  // from the instant mktime chose.
  const std::time_t when = stamp_time(stamp, year);
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) {
    // Beyond what localtime covers: the stamp's own fields.
    t.day = Day::of(clamp_year(year), stamp.month + 1, stamp.day);
    return t;
  }
  t.day = Day::of(static_cast<std::int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
  t.hour = tm.tm_hour;
  return t;
}

// Finds a day in a small table with one slot per key, filling it on a miss. The reference is good
// until the next call, which may reuse the slot.
const StampClock::KnownDay& StampClock::day_of(const Stamp& stamp,
                                          std::int64_t year) {
  // 372 is 12 times 31, so different dates get different numbers, and neighbouring days of a month
  // fall in neighbouring slots: 18 Dec 2026 is 754031, slot 15, and the 19th is slot 0. Unsigned
  // arithmetic keeps negative years well defined.
  const std::size_t slot = static_cast<std::size_t>(
      (static_cast<std::uint64_t>(year) * 372u +
       static_cast<std::uint64_t>(stamp.month) * 31u +
       static_cast<std::uint64_t>(stamp.day)) %
      kDays);
  KnownDay& day = days_[slot];
  // Many dates share a slot, so the whole date is compared.
  if (day.year == year && day.month == stamp.month && day.mday == stamp.day) {
    return day;
  }
  day.year = year;
  day.month = stamp.month;
  day.mday = stamp.day;
  // Cleared before the search, so that if no midnight is found the callers take the mktime path
  // rather than use the slot's old midnight.
  day.regular = false;
  const std::int64_t days =
      days_from_civil(clamp_year(year), stamp.month + 1, stamp.day);
  day.days = days;
  // The instant whose local time is that midnight: the offset of the
  // last day met, else the one found at the first guess.
  std::int64_t offset = offset_;
  // Starting from offset 0 in a zone one hour east, the first guess lands on 01:00 local time and
  // reveals the offset 3600; the second, an hour earlier, lands on midnight.
  for (int guess = 0; guess < 2 && !day.regular; ++guess) {
    const std::time_t midnight = days * 86400 - offset;
    std::tm first{};
    if (localtime_r(&midnight, &first) == nullptr) break;
    // The date is checked as well as the clock, because midnight of a neighbouring day would pass
    // the clock test alone.
    if (first.tm_hour == 0 && first.tm_min == 0 && first.tm_sec == 0 &&
        days_from_civil(static_cast<std::int64_t>(first.tm_year) + 1900,
                        first.tm_mon + 1, first.tm_mday) == days) {
      // The last second of a 24-hour day. If its offset differs from midnight's, the clock changed
      // in between and adding seconds to midnight would give wrong times.
      const std::time_t before_next = midnight + 86399;
      std::tm last{};
      day.regular = localtime_r(&before_next, &last) != nullptr &&
                    last.tm_gmtoff == first.tm_gmtoff;
      day.midnight = midnight;
    }
    offset = first.tm_gmtoff;
  }
  // Kept as the first guess for the next new day, which then succeeds at once while the offset
  // holds.
  if (day.regular) offset_ = offset;
  return day;
}

namespace {

// Two stamped pieces of different days in a row at most this many days
// apart have the same years going forward and backward: the other years
// are then at least 185 days away, beyond what the hours of a day and the
// offsets of a clock can make up.
constexpr std::int64_t kConfirmedStep = 180;
// A year beyond these is never confirmed: mktime's range.
constexpr std::int64_t kConfirmedYear = 1000000;
// The stamped pieces after the last one a reading looked at have its day
// and hour: their times lie less than an hour from its time.
constexpr Moment kHour = 3600;

// The year the rule of stamp_year gives a file's last stamp, for every
// stamp of the day and hour of `stamp` whose time lies within an hour of
// it; nullopt where the hour holds times given different years.
std::optional<std::int64_t> last_year(const Stamp& stamp, Moment anchor,
                                      StampClock& clock) {
  return last_stamp_year(
      stamp, anchor,
      [&clock](const Stamp& s, std::int64_t y) { return clock.at(s, y); },
      kHour - 1);
}

}  // namespace

void PieceClock::start_file(const std::vector<YearMark>* marks,
                            std::optional<YearGuess> guess) {
  end_file();
  marks_ = marks;
  next_mark_ = 0;
  has_before_ = false;
  guess_ = guess;
  steps_confirmed_ = true;
  if (guess_) ++guessed_files_;
}

void PieceClock::step_unsure() {
  steps_confirmed_ = false;
  confirmed_ = false;
  shift_.reset();
}

void PieceClock::end_file() {
  if (guess_ && has_before_ && steps_confirmed_) {
    const std::optional<std::int64_t> year =
        last_year(before_, guess_->anchor, clock_);
    if (year != before_year_) {
      // Only the first year was wrong: the last one says by how much.
      if (confirmed_ && year && guessed_files_ == 1) {
        shift_ = *year - before_year_;
      } else {
        shift_.reset();
      }
      confirmed_ = false;
    }
  }
  if (guessed_files_ > 1) shift_.reset();
  guess_.reset();
}

PieceTime PieceClock::at(std::uint64_t offset, const Stamp& stamp) {
  std::int64_t year;
  if (marks_ != nullptr) {
    while (next_mark_ < marks_->size() &&
           (*marks_)[next_mark_].offset < offset) {
      ++next_mark_;
    }
  }
  if (marks_ != nullptr && next_mark_ < marks_->size() &&
      (*marks_)[next_mark_].offset == offset) {
    year = (*marks_)[next_mark_++].year;
  } else if (!has_before_) {
    year = guess_ ? guess_->first_year : fallback_year_;
  } else if (stamp.day == before_.day && stamp.month == before_.month) {
    year = before_year_;
  } else {
    year = following_year(stamp, before_, before_year_);
    if (guess_) {
      const std::int64_t step =
          days_from_civil(year, stamp.month + 1, stamp.day) -
          days_from_civil(before_year_, before_.month + 1, before_.day);
      if (step > kConfirmedStep || step < -kConfirmedStep) step_unsure();
    }
  }
  if (guess_ && (year > kConfirmedYear || year < -kConfirmedYear)) {
    step_unsure();
  }
  has_before_ = true;
  before_ = stamp;
  before_year_ = year;
  return clock_.local(stamp, year);
}

}  // namespace vorlen
