#ifndef VORLEN_LOG_PERIOD_H_
#define VORLEN_LOG_PERIOD_H_

// Periods of the log: the times `--since` and `--until` name, the year-less
// time stamps of the log given years, and the stretch of the log that lies
// in a period, found by reading the log files backward from their end.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/changes.h"

namespace vorlen {

// Where the years of a file's stamps, read from its end backward, differ
// from what the stamps before them give: the stamped piece at byte
// `offset` of the file has the year `year` (see following_year).
struct YearMark {
  std::uint64_t offset;
  std::int64_t year;
};

// The time a WHEN names, in local time (TZ honoured): YYYY-MM,
// YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS (a 'T' may stand for
// the blank), or "today" or "yesterday" (local midnight of that day, taken
// from `now`). Fields out of their range (month 13, 31 April, hour 24) and
// every other text give nullopt.
std::optional<std::time_t> parse_when(std::string_view text, std::time_t now);

// A log file for the period search: bytes of a seekable file, read with
// pread (so the file position is left alone), and the time its last stamp
// is anchored at (its modification time; the time of the run for a log
// that came from standard input).
struct PeriodFile {
  int fd;
  std::uint64_t size;
  std::time_t anchor;
  std::string name;        // for the message of a failed read
  std::uint64_t base = 0;  // where its bytes begin in the file of `fd`
};

// The files of a search, asked for from the last to the first, each once,
// and only as far back as the search goes: the files before the stretch
// are never asked for.
class PeriodFiles {
 public:
  virtual std::size_t count() const = 0;
  virtual PeriodFile file(std::size_t index) = 0;

 protected:
  ~PeriodFiles() = default;
};

// A position in the concatenation of the files: a file and the byte offset
// of a piece start in it. A position at the end of a file that has files
// after it is always given as offset 0 of the next file, so two edges are
// the same position exactly when they are equal.
struct StretchEdge {
  std::size_t file;
  std::uint64_t offset;
  bool operator==(const StretchEdge&) const = default;
};

// The bytes [begin, end) of the concatenation; each file in it is still cut
// into pieces on its own, and both edges are piece starts, so the stretch
// holds exactly the pieces it holds in a read of the whole log.
struct Stretch {
  StretchEdge begin;
  StretchEdge end;
  bool stamped = false;      // a stamped piece lies in the stretch
  bool log_stamped = false;  // the files hold a stamped piece
  bool empty() const { return begin == end; }
};

// The stretch of the period from `since` (inclusive) to `until`
// (exclusive); either may be absent. It begins at the first stamped piece
// after the last stamped piece whose time is before `since` (at the log's
// start when there is none) and ends just before the first stamped piece,
// at or after its beginning, whose time is at or after `until` (at the
// log's end when there is none). Years are given to the stamps of each
// file from its end backward (stamp_year below).
//
// Each file is read backward from its end, only as far as the beginning of
// the stretch, through one fixed buffer of `buffer_size` bytes (at least
// 1024; tests make lines longer than the buffer cheaply). A failed read
// ends the run with "unable to read file: <name>: <reason>".
//
// With `years`, the files read are given their YearMarks too, one vector a
// file (empty for a file not read): the first stamped piece of the file
// within the stretch, then every stamped piece whose year is not the
// following_year of the stamped piece before it. A reader that goes
// forward through the stretch so has the year of every stamp exactly, from
// a few marks.
constexpr std::size_t kPeriodBuffer = 256 * 1024;
Stretch find_stretch(PeriodFiles& files, std::optional<std::time_t> since,
                     std::optional<std::time_t> until,
                     std::size_t buffer_size = kPeriodBuffer,
                     std::vector<std::vector<YearMark>>* years = nullptr);
// The same for files all at hand.
Stretch find_stretch(const std::vector<PeriodFile>& files,
                     std::optional<std::time_t> since,
                     std::optional<std::time_t> until,
                     std::size_t buffer_size = kPeriodBuffer,
                     std::vector<std::vector<YearMark>>* years = nullptr);

// ---------------------------------------------------------------------------
// Time stamps and their years

// A time stamp without its year: "DD Mon HH:MM:SS".
struct Stamp {
  int day;     // 1 to 31
  int month;   // 0 (Jan) to 11 (Dec)
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 59
};

// Characters a piece's text needs for a stamp: columns 0 to 16.
constexpr std::size_t kStampEnd = 17;

// The stamp of a piece, from its text (the bytes before any NUL, without
// the line end): columns 2 to 16 reading "DD Mon HH:MM:SS" with the day
// 01 to 31, the month Jan to Dec as the tosser writes it, the hour 00 to
// 23, minutes and seconds 00 to 59. nullopt when the text has none.
std::optional<Stamp> read_stamp(std::string_view text);

// The local time of a stamp in `year`, as mktime gives it with
// tm_isdst = -1 (so 29 Feb of a year without one is 1 Mar). Where a local
// time is ambiguous (the hour a clock is set back), mktime's choice is made
// the same on every call: that of the offset in force at noon that day.
std::time_t stamp_time(const Stamp& stamp, std::int64_t year);

// A stamp's year and its local time in that year.
struct DatedStamp {
  std::int64_t year;
  std::time_t time;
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
                        std::time_t anchor);

// The local calendar year of `t`.
std::int64_t local_year(std::time_t t);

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
  std::time_t at(const Stamp& stamp, std::int64_t year);
  // The local year, month, day and hour of the stamp in `year`, as
  // localtime gives them for at(stamp, year).
  PieceTime local(const Stamp& stamp, std::int64_t year);

 private:
  struct Day {
    std::int64_t year = INT64_MIN;  // no day
    int month = 0;
    int mday = 0;
    bool regular = false;
    std::time_t midnight = 0;
    std::int64_t days = 0;  // since 1970-01-01, normalised as mktime does
  };
  const Day& day_of(const Stamp& stamp, std::int64_t year);

  static constexpr std::size_t kDays = 16;
  Day days_[kDays];
  std::int64_t offset_ = 0;  // UTC offset of the last regular day met
};

// The local times of the stamped pieces of a reading, going forward: the
// years from the YearMarks of each file and following_year between them.
class PieceClock {
 public:
  // `fallback_year` is the year of a file's first stamp when its marks
  // lack it (a file given no marks).
  explicit PieceClock(std::int64_t fallback_year)
      : fallback_year_(fallback_year) {}
  // A new file begins, with the marks found for it (may be null).
  void start_file(const std::vector<YearMark>* marks);
  // The time of the stamped piece at `offset` of the current file. Called
  // for the stamped pieces in file order; a piece may be left out when the
  // one before it has the same day and hour.
  PieceTime at(std::uint64_t offset, const Stamp& stamp);

 private:
  std::int64_t fallback_year_;
  const std::vector<YearMark>* marks_ = nullptr;
  std::size_t next_mark_ = 0;
  bool has_before_ = false;
  Stamp before_{};
  std::int64_t before_year_ = 0;
  StampClock clock_;
};

}  // namespace vorlen

#endif  // VORLEN_LOG_PERIOD_H_
