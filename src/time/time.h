#ifndef VORLEN_TIME_TIME_H_
#define VORLEN_TIME_TIME_H_

// Time as the house knows it: the local calendar day (Day), the local time
// of a piece of the log (PieceTime), the tosser's year-less stamps and the
// one rule that gives them years, and the times --since and --until name.
// Every room that speaks of days and stamps uses these; the calendar's
// arithmetic is in calendar.h.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "time/calendar.h"

namespace vorlen {

// A moment: an instant, in seconds since 1970-01-01 00:00 UTC. The period's
// bounds, a stamp's time in its year, a file's modification time and the
// time of the run are all moments; a moment's local day is Day::local.
using Moment = std::time_t;

// A local calendar day, numbered from 1970-01-01 in the proleptic
// Gregorian calendar.
class Day {
 public:
  constexpr Day() = default;
  constexpr explicit Day(std::int64_t number) : number_(number) {}
  // The day of a date; a day past the end of its month runs into the next,
  // as mktime has it.
  static constexpr Day of(std::int64_t year, int month, int mday) {
    return Day(days_from_civil(year, month, mday));
  }
  // The local day of `t`; nullopt where localtime has none.
  static std::optional<Day> local(Moment t);
  // "YYYY-MM-DD" of a real date; nullopt for any other text.
  static std::optional<Day> parse(std::string_view text);

  constexpr std::int64_t number() const { return number_; }
  struct Civil {
    std::int64_t year;
    int month;  // 1 to 12
    int mday;   // 1 to 31
  };
  constexpr Civil civil() const {
    Civil c{};
    civil_from_days(number_, c.year, c.month, c.mday);
    return c;
  }
  // "YYYY-MM-DD".
  std::string iso() const;

  constexpr auto operator<=>(const Day&) const = default;

 private:
  std::int64_t number_ = 0;
};

// The local time of a piece of the log: its stamp with the year the year
// rule gives, normalised as mktime does (29 Feb of a common year is 1 Mar,
// a time skipped by a change of the clock moves on), down to the hour; or
// undated, when no stamped piece came before it in its reading.
struct PieceTime {
  bool dated = false;
  Day day;
  int hour = 0;  // 0 to 23
  bool operator==(const PieceTime&) const = default;
};

// The time a WHEN names, in local time (TZ honoured): YYYY-MM,
// YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS (a 'T' may stand for
// the blank), or "today" or "yesterday" (local midnight of that day, taken
// from `now`). Fields out of their range (month 13, 31 April, hour 24) and
// every other text give nullopt.
std::optional<Moment> parse_when(std::string_view text, Moment now);

// Where the years of a file's stamps, read from its end backward, differ
// from what the stamps before them give: the stamped piece at byte
// `offset` of the file has the year `year` (see following_year).
struct YearMark {
  std::uint64_t offset;
  std::int64_t year;
};

// A time stamp without its year: "DD Mon HH:MM:SS".
struct Stamp {
  int day;     // 1 to 31
  int month;   // 0 (Jan) to 11 (Dec)
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 59
};

// Characters a piece's text needs for a stamp: columns 0 to 16. The stamp
// itself is columns 2 to 16: "DD Mon" (kDayMonthBytes), then " HH:MM:SS".
constexpr std::size_t kStampEnd = 17;
constexpr std::size_t kStampColumn = 2;
constexpr std::size_t kStampBytes = kStampEnd - kStampColumn;
constexpr std::size_t kDayMonthBytes = 6;

// The stamp of a piece, from its text (the bytes before any NUL, without
// the line end): columns 2 to 16 reading "DD Mon HH:MM:SS" with the day
// 01 to 31, the month Jan to Dec as the tosser writes it, the hour 00 to
// 23, minutes and seconds 00 to 59. nullopt when the text has none.
std::optional<Stamp> read_stamp(std::string_view text);
// The two halves of a stamp read on their own, for a reader that compares
// the day of a stamp with the one before it first: "DD Mon" at `p` (the
// day and month of `stamp`), and " HH:MM:SS" at `p` (its hour, minute and
// second). False, `stamp` unchanged or half set, when the bytes are not
// of that form.
bool read_day_month(const char* p, Stamp& stamp);
bool read_clock(const char* p, Stamp& stamp);

// The local time of a stamp in `year`, as mktime gives it with
// tm_isdst = -1 (so 29 Feb of a year without one is 1 Mar). Where a local
// time is ambiguous (the hour a clock is set back), mktime's choice is made
// the same on every call: that of the offset in force at noon that day.
Moment stamp_time(const Stamp& stamp, std::int64_t year);

// A stamp's year and its local time in that year.
struct DatedStamp {
  std::int64_t year;
  Moment time;
};

// The year of a stamp: the one rule that dates the year-less stamps of a
// log, each file's from its end backward. The last stamp of a file
// (`after` empty) takes the latest of the year of `anchor`, the year after
// and the year before that does not put it more than a day after `anchor`
// (the file's modification time; the time of the run for standard input),
// so a log never dates a stamp far in the future. Every earlier stamp
// takes, of the year of the stamp after it (`after`), the year before and
// the year after, the one that puts it nearest in time to that stamp, the
// earlier on a tie; so a log may span years, and a clock set back a little
// over a new year shifts nothing.
std::int64_t stamp_year(const Stamp& stamp,
                        const std::optional<DatedStamp>& after,
                        Moment anchor);
class StampClock;
// The same rule with the local times taken from `clock`.
std::int64_t stamp_year(const Stamp& stamp,
                        const std::optional<DatedStamp>& after,
                        Moment anchor, StampClock& clock);

// The local calendar year of `t`.
std::int64_t local_year(Moment t);

// The year a stamp most likely has, going forward from the stamp before it
// in its file (`before`, in `before_year`): of that year, the year before
// and the year after, the one that puts its date nearest in days to the
// date of `before` (the earlier on a tie). The stamps of one day share a
// year. It agrees with the years given from the file's end backward but
// for rare stamps (dates about half a year apart); those are the YearMarks.
std::int64_t following_year(const Stamp& stamp, const Stamp& before,
                            std::int64_t before_year);

// stamp_time and the local hour of a stamp, with the local midnights of
// the days met kept: the stamps of a log are met day after day, and on a
// day whose UTC offset is the same from midnight to midnight a stamp's
// time is its midnight plus its seconds, and its local hour its own. Days
// with a change of offset go to mktime for every stamp. The midnights are
// found with localtime_r alone: with TZ unset, glibc's mktime looks at
// /etc/localtime again on every call, which took a quarter of the period
// search's time on a log of many days.
class StampClock {
 public:
  Moment at(const Stamp& stamp, std::int64_t year);
  // The local year, month, day and hour of the stamp in `year`, as
  // localtime gives them for at(stamp, year).
  PieceTime local(const Stamp& stamp, std::int64_t year);

 private:
  struct KnownDay {
    std::int64_t year = INT64_MIN;  // no day
    int month = 0;
    int mday = 0;
    bool regular = false;
    Moment midnight = 0;
    std::int64_t days = 0;  // since 1970-01-01, normalised as mktime does
  };
  const KnownDay& day_of(const Stamp& stamp, std::int64_t year);

  static constexpr std::size_t kDays = 16;
  KnownDay days_[kDays];
  std::int64_t offset_ = 0;  // UTC offset of the last regular day met
};

// A guess of the years of a file's stamps, made without reading it
// backward: the year of its first stamped piece, and the file's anchor,
// which the reading confirms it by (PieceClock).
struct YearGuess {
  std::int64_t first_year;
  Moment anchor;
};

// The local times of the stamped pieces of a reading, going forward: the
// years from the YearMarks of each file and following_year between them.
//
// A file may come with a YearGuess instead: the clock then gives its
// first stamped piece the guessed year, and confirms, as it goes, that
// each year it gives is the one stamp_year gives from the file's end. It
// is so where every two stamped pieces of different days in a row lie at
// most 180 days apart (then the nearest year is the same going either
// way, whatever the leap days and offsets), and where the last stamp's
// year is the one the anchor gives it. Otherwise confirmed() turns false:
// the times given were not those of the marks found from the end, and the
// reading must be made again.
class PieceClock {
 public:
  // `fallback_year` is the year of a file's first stamp when its marks
  // lack it (a file given no marks).
  explicit PieceClock(std::int64_t fallback_year)
      : fallback_year_(fallback_year) {}
  // A new file begins, with the marks found for it (may be null), or the
  // guess of its years that the clock confirms.
  void start_file(const std::vector<YearMark>* marks,
                  std::optional<YearGuess> guess = std::nullopt);
  // The time of the stamped piece at `offset` of the current file. Called
  // for the stamped pieces in file order; a piece may be left out when the
  // one before it has the same day and hour.
  PieceTime at(std::uint64_t offset, const Stamp& stamp);
  // The current file is read to its end (start_file says so too).
  void end_file();
  // Whether every year guessed so far proved to be the one found from the
  // end; true when none was guessed.
  bool confirmed() const { return confirmed_; }
  // When the one file guessed proved wrong only by its last stamp's year:
  // the years to add to the guess of its first stamp, which a reading
  // from that guess then confirms unless a step of 180 days becomes one
  // of 181 with the leap days of other years.
  std::optional<std::int64_t> year_shift() const { return shift_; }

 private:
  // A step the guessed years cannot be sure of: the file's are wrong.
  void step_unsure();

  std::int64_t fallback_year_;
  const std::vector<YearMark>* marks_ = nullptr;
  std::size_t next_mark_ = 0;
  bool has_before_ = false;
  Stamp before_{};
  std::int64_t before_year_ = 0;
  StampClock clock_;
  std::optional<YearGuess> guess_;  // of the file being read
  int guessed_files_ = 0;
  bool steps_confirmed_ = true;  // of the file being read
  bool confirmed_ = true;
  std::optional<std::int64_t> shift_;
};

}  // namespace vorlen

#endif  // VORLEN_TIME_TIME_H_
