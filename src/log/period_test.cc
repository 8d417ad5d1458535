#include "log/period.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/pieces.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::ScopedTempDir;
using testing::ScopedTz;

// Central European time by its rule, so that no zone file is needed.
constexpr const char* kRome = "CET-1CEST,M3.5.0,M10.5.0/3";

// Log files held in memory files, with their anchors.
class Logs {
 public:
  // Needs an anchor for each content, since both are read with the same index. The writes leave
  // the file position at the end of the data, which does not matter to a search that reads with
  // pread.
  Logs(const std::vector<std::string>& contents,
       const std::vector<std::time_t>& anchors) {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const int fd = memfd_create("log", 0);
      EXPECT_GE(fd, 0);
      const std::string& bytes = contents[i];
      std::size_t done = 0;
      // A write may take fewer bytes than it was given, so the rest is offered again from `done`
      // until nothing is left. An empty content makes no write at all and gives a file of size 0.
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        EXPECT_GT(n, 0);
        // EXPECT_GT only records the failure and goes on, so without this break a write that keeps
        // failing would loop forever.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // `base` keeps its default of 0, as the bytes of a log begin at the start of its own memory
      // file.
      files_.push_back(
          PeriodFile{fd, bytes.size(), anchors[i], "log" + std::to_string(i)});
    }
  }
  // The object owns the descriptors in files_, and PeriodFile itself closes nothing, so a Logs
  // must outlive the searches that read from it.
  ~Logs() {
    for (const PeriodFile& file : files_) ::close(file.fd);
  }
  // A copy would hold the same descriptor numbers, and the two destructors would close them twice.
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;

  const std::vector<PeriodFile>& files() const { return files_; }

 private:
  std::vector<PeriodFile> files_;
};

// Reads the text in the zone in force at the call, so the ScopedTz must already stand. The `now`
// of 0 has no part in a written date but would put "today" in 1970, so only dates belong here.
// Text that does not parse fails the test and gives 0.
std::time_t when(const char* text) {
  const std::optional<std::time_t> t = parse_when(text, 0);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(0);
}

// nullptr stands for an absent edge of the period, so that a table row can leave out `since` or
// `until`.
std::optional<std::time_t> maybe_when(const char* text) {
  if (text == nullptr) return std::nullopt;
  return when(text);
}

// A tosser line with the stamp "DD Mon HH:MM:SS".
std::string line(const char* stamp) {
  // The two characters "+ " fill columns 0 and 1, which puts the stamp at columns 2 to 16, where
  // read_stamp looks for it.
  return std::string("+ ") + stamp + " SQSH Begin, Squish/2 v1.11\n";
}

// Gives "file:offset", so "1:25" is byte 25 of the second file. Comparing this text shows both
// edges in a failure message.
std::string edge_text(const StretchEdge& edge) {
  return std::to_string(edge.file) + ":" + std::to_string(edge.offset);
}

// ---------------------------------------------------------------------------
// The plain forward reading: every piece of each whole file cut with
// cut_piece, the years given with the simplest code, the stretch cut by
// the rule from the list of stamped pieces.

class ForwardReading {
 public:
  // Does the whole reading at once. Years are worked out file by file, from the last stamp of a
  // file to its first, and no year passes from one file to another. The contents are kept by
  // reference and must outlive the object.
  ForwardReading(const std::vector<std::string>& contents,
                 const std::vector<std::time_t>& anchors)
      : contents_(contents) {
    for (std::size_t f = 0; f < contents.size(); ++f) {
      const std::string& bytes = contents[f];
      std::vector<std::pair<std::uint64_t, Stamp>> stamps;
      // `at` moves by the bytes cut_piece took, so it stands at a piece start on each round, also
      // in the middle of a long line that makes several pieces.
      for (std::size_t at = 0; at < bytes.size();) {
        PieceText text;
        const std::size_t taken =
            cut_piece(bytes.data() + at, bytes.size() - at, text);
        // A piece without a stamp leaves no entry. It belongs to the stamped piece before it
        // simply because edges are taken from stamped pieces alone.
        if (const std::optional<Stamp> stamp = read_stamp(text.text)) {
          stamps.emplace_back(at, *stamp);
        }
        at += taken;
      }
      years_.assign(stamps.size(), 0);
      std::vector<std::time_t> times(stamps.size());
      // Goes backward because the year of a stamp depends on the one after it: times[i + 1] and
      // years_[i + 1] must be set before stamp i is dated. A file without stamps runs no round.
      for (std::size_t i = stamps.size(); i-- > 0;) {
        const Stamp& stamp = stamps[i].second;
        std::int64_t year;
        if (i + 1 == stamps.size()) {
          // The latest year that puts it at most a day after the anchor.
          year = local_year(anchors[f]) + 1;
          // Starts at the year after the anchor's and goes down to the year before it at the
          // furthest. For 20 Dec 10:00 and an anchor of 2026-12-17 09:00 the limit is 18 Dec
          // 09:00: 2027 and 2026 are both too late, so 2025 is left. That last year needs no
          // check, as a stamp in it lies before the anchor.
          while (year > local_year(anchors[f]) - 1 &&
                 stamp_time(stamp, year) > anchors[f] + 86400) {
            --year;
          }
        } else {
          // The year nearest to the stamp after it, the earlier on a tie.
          const std::time_t target = times[i + 1];
          year = years_[i + 1] - 1;
          // The choice starts at the year before and changes only for a strictly smaller distance,
          // which keeps the earlier year on a tie. In UTC, 31 Dec 00:00 before a stamp of
          // 2026-07-01 12:00 is 182.5 days away in 2025 and in 2026 alike, so it stays 2025.
          for (std::int64_t y = years_[i + 1]; y <= years_[i + 1] + 1; ++y) {
            if (std::llabs(stamp_time(stamp, y) - target) <
                std::llabs(stamp_time(stamp, year) - target)) {
              year = y;
            }
          }
        }
        years_[i] = year;
        times[i] = stamp_time(stamp, year);
      }
      // Appended forward, after the backward pass, so that stamped_ is in the order of the log
      // across files. The times in it may still go down where a clock was set back.
      for (std::size_t i = 0; i < stamps.size(); ++i) {
        stamped_.push_back({{f, stamps[i].first}, times[i]});
      }
    }
  }

  // The times of the stamped pieces, in the order of the log.
  std::vector<std::time_t> times() const {
    std::vector<std::time_t> t;
    for (const Stamped& s : stamped_) t.push_back(s.t);
    return t;
  }

  // Applies the rule of find_stretch to the list of stamped pieces. Needs at least one file, even
  // an empty one, because the end of the log is taken from the last content.
  Stretch stretch(std::optional<std::time_t> since,
                  std::optional<std::time_t> until) const {
    const StretchEdge log_end{contents_.size() - 1, contents_.back().size()};
    StretchEdge begin{0, 0};
    std::size_t first = 0;  // the first stamped piece in the stretch
    if (since) {
      // Looks from the end for the last piece before `since`, not from the start for the first one
      // at or after it; the two differ when the clock stepped back. With stamps at 10:00, 12:00,
      // 11:00 and 13:00 and since 11:30, the 11:00 piece is found and the stretch begins at 13:00,
      // leaving out 12:00.
      for (std::size_t i = stamped_.size(); i-- > 0;) {
        if (stamped_[i].t < *since) {
          first = i + 1;
          // When the last stamped piece is itself before `since`, nothing stamped is left and the
          // stretch begins at the end of the log. The search for `until` then has nothing to look
          // at, and the stretch is empty.
          begin = first < stamped_.size() ? stamped_[first].at : log_end;
          break;
        }
      }
    }
    StretchEdge end = log_end;
    if (until) {
      // Starting at `first` keeps the end from falling before the beginning. A piece that begins
      // the stretch and is already at or after `until` gives two equal edges.
      for (std::size_t j = first; j < stamped_.size(); ++j) {
        if (stamped_[j].t >= *until) {
          end = stamped_[j].at;
          break;
        }
      }
    }
    // Sets the edges alone; `stamped` and `log_stamped` keep their default of false, so a
    // reference stretch is to be compared by its edges and not by those two.
    return {normalize(begin), normalize(end)};
  }

  // The start of a stamped piece and its time with the year found for it. The offset is always
  // below the size of its file, so this edge needs no normalizing.
  struct Stamped {
    StretchEdge at;
    std::time_t t;
  };
  const std::vector<Stamped>& stamped() const { return stamped_; }

 private:
  // Gives a position at the end of a file as the start of the next one, in a loop because that
  // file may be empty too. With an empty file 2 between files 1 and 3, the end of file 1 becomes
  // 2:0 and then 3:0. The end of the last file stays as it is, having no file after it.
  StretchEdge normalize(StretchEdge edge) const {
    while (edge.file + 1 < contents_.size() &&
           edge.offset == contents_[edge.file].size()) {
      edge = {edge.file + 1, 0};
    }
    return edge;
  }

  const std::vector<std::string>& contents_;
  std::vector<Stamped> stamped_;
  std::vector<std::int64_t> years_;  // of the file being read
};

Stretch reference_stretch(const std::vector<std::string>& contents,
                          const std::vector<std::time_t>& anchors,
                          std::optional<std::time_t> since,
                          std::optional<std::time_t> until) {
  return ForwardReading(contents, anchors).stretch(since, until);
}

// ---------------------------------------------------------------------------
// WHEN

TEST(ParseWhenTest, FormsInUtc) {
  ScopedTz tz("UTC");
  // Matters only to the last two rows. It is 49507 seconds (13:45:07) past the midnight that
  // "today" gives, and "yesterday" is 86400 less. The forms that leave out the day or the time
  // stand for the first moment of what they name.
  const std::time_t now = 1793886307;  // 2026-11-05 13:45:07
  struct Row {
    const char* text;
    std::time_t expected;
  };
  const Row rows[] = {
      {"2026-11", 1793491200},
      {"2026-11-05", 1793836800},
      {"2026-11-05 13:45", 1793886300},
      {"2026-11-05T13:45", 1793886300},
      {"2026-11-05 13:45:07", 1793886307},
      {"2026-11-05T13:45:07", 1793886307},
      {"2024-02-29", 1709164800},
      {"today", 1793836800},
      {"yesterday", 1793750400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_when(row.text, now),
              std::optional<std::time_t>(row.expected));
  }
}

TEST(ParseWhenTest, LocalTimeWithItsOffsetChanges) {
  ScopedTz tz(kRome);
  // Midnight plus 13 hours is noon on this day, not one o'clock, because the hour from 02:00 to
  // 03:00 runs twice.
  const std::time_t noon_of_change = 1792879200 + 13 * 3600;  // 2026-10-25
  // An hour less than the same date in UTC, as November is in winter time; 1 July below is two
  // hours less, in summer time.
  EXPECT_EQ(parse_when("2026-11", 0), 1793487600);
  EXPECT_EQ(parse_when("2026-07-01", 0), 1782856800);
  EXPECT_EQ(parse_when("2026-07-01 12:30:05", 0), 1782901805);
  // The day the clock goes back from 03:00 to 02:00: midnight is before
  // the change, and yesterday is the day before.
  EXPECT_EQ(parse_when("today", noon_of_change), 1792879200);
  EXPECT_EQ(parse_when("yesterday", noon_of_change), 1792792800);
  // 02:30 that day comes twice: always the second time (the offset of
  // noon), whatever mktime was last asked.
  ASSERT_TRUE(parse_when("2026-07-01 02:30", 0).has_value());
  // The first 02:30, still in summer time, would be 1792888200, an hour less. The two calls made
  // before these checks ask for times in summer time, so an offset left over from them would show
  // here.
  EXPECT_EQ(parse_when("2026-10-25 02:30", 0), 1792891800);
  ASSERT_TRUE(parse_when("2026-10-24 02:30", 0).has_value());
  EXPECT_EQ(parse_when("2026-10-25 02:30", 0), 1792891800);
}

// Near misses of the accepted forms: fields out of range, days the month does not have, missing or
// extra digits, signs, stray spaces and other letter case. "+026-11" and "2026-+1" have the right
// length for their shape, but a sign is not a digit, although common number parsers take one.
TEST(ParseWhenTest, RejectsEverythingElse) {
  ScopedTz tz("UTC");
  const char* const bad[] = {
      "",
      "2026",
      "2026-13",
      "2026-00",
      "2026-04-31",
      "2025-02-29",
      "2026-11-00",
      "2026-11-05 24:00",
      "2026-11-05 12:60",
      "2026-11-05 12:00:60",
      "2026-1-05",
      "2026-11-5",
      "2026-11-05x",
      "2026/11/05",
      "2026-11-05  12:00",
      "2026-11-05t12:00",
      "2026-11-05 12",
      "2026-11-05 12:00:0",
      "2026-11-05 12:00:007",
      " 2026-11",
      "+026-11",
      "2026-+1",
      "Today",
      "yesterday ",
      "tomorrow",
      "2026-11-05 12:00Z",
      "2026-11-05 1a:00",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_when(text, 1793886307).has_value());
  }
}

// ---------------------------------------------------------------------------
// Stamps

TEST(ReadStampTest, ColumnsTwoToSixteen) {
  struct Row {
    const char* text;
    bool stamped;
  };
  const Row rows[] = {
      {"+ 06 May 11:56:56 SQSH Begin", true},
      {"  01 Jan 00:00:00", true},  // nothing after the stamp
      {"xy31 Dec 23:59:59", true},  // columns 0 and 1 are not looked at
      {"  29 Feb 12:00:00", true},
      {"  31 Apr 12:00:00", true},  // days 01 to 31 whatever the month
      {"  06 May 11:56:5", false},  // too short
      {"  00 May 11:56:56", false},
      {"  32 May 11:56:56", false},
      {"  6 May 11:56:56 ", false},
      {"  06 MAY 11:56:56", false},
      {"  06 may 11:56:56", false},
      {"  06 Mai 11:56:56", false},
      {"  06 May 24:00:00", false},
      {"  06 May 23:60:00", false},
      {"  06 May 23:00:60", false},
      {"  06 May 11-56-56", false},
      {"  06-May 11:56:56", false},
      {"  06 May  1:56:56", false},
      {" 06 May 11:56:56 ", false},  // one column early
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(read_stamp(row.text).has_value(), row.stamped);
  }
  const std::optional<Stamp> s = read_stamp("+ 06 Sep 11:56:57 SQSH");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->day, 6);
  // Months count from 0, as tm_mon does, so September is 8, while the day counts from 1.
  EXPECT_EQ(s->month, 8);
  EXPECT_EQ(s->hour, 11);
  EXPECT_EQ(s->minute, 56);
  EXPECT_EQ(s->second, 57);
}

TEST(StampTimeTest, TwentyNinthOfFebruary) {
  ScopedTz tz("UTC");
  // The fields are day, month from 0, hour, minute and second, so this is 29 Feb 10:00:00.
  const Stamp feb29{29, 1, 10, 0, 0};
  // A year is chosen by comparing the stamp's time in neighbouring years, so a 29 Feb needs a time
  // in common years as well: there it is the day after 28 Feb.
  EXPECT_EQ(stamp_time(feb29, 2025), when("2025-03-01 10:00"));
  EXPECT_EQ(stamp_time(feb29, 2024), when("2024-02-29 10:00"));
  EXPECT_EQ(local_year(when("2027-01-01")), 2027);
}

TEST(StampYearTest, LastStampsAndTheStampsBefore) {
  ScopedTz tz("UTC");
  struct Row {
    const char* name;
    const char* stamp;   // "DD Mon HH:MM:SS"
    const char* after;   // the stamp after it, dated; nullptr: the last
    const char* anchor;  // for the last stamp
    std::int64_t year;
  };
  // A row has either `after` or `anchor`, never both. In the rows with a clock set back, nearness
  // decides: 01 Jan 00:00:05 before a stamp of 2026-12-31 23:59:58 is seven seconds away in 2027
  // and almost a year away in 2026, so it gets 2027 although the stamp after it is in 2026.
  const Row rows[] = {
      {"last, three days after the run: the year before", "20 Dec 10:00:00",
       nullptr, "2026-12-17 09:00", 2025},
      {"last, within a day after the anchor: its year", "18 Dec 09:00:00",
       nullptr, "2026-12-17 09:00", 2026},
      {"last, a second past a day after the anchor", "18 Dec 09:00:01",
       nullptr, "2026-12-17 09:00", 2025},
      {"last on 1 Jan, file touched on 31 Dec: the next year",
       "01 Jan 00:30:00", nullptr, "2026-12-31 23:30", 2027},
      {"last on 31 Dec, file touched on 1 Jan: the old year",
       "31 Dec 23:59:59", nullptr, "2027-01-01 00:05", 2026},
      {"last, half a year before the anchor", "31 Dec 00:00:00", nullptr,
       "2026-07-01 12:00:01", 2025},
      {"half a year from the stamp after both ways: the earlier",
       "31 Dec 00:00:00", "2026-07-01 12:00:00", nullptr, 2025},
      {"a second nearer the later year", "31 Dec 00:00:00",
       "2026-07-01 12:00:01", nullptr, 2026},
      {"clock set back over a new year: before the new year",
       "31 Dec 23:59:58", "2027-01-01 00:10:00", nullptr, 2026},
      {"clock set back over a new year: the new year again",
       "01 Jan 00:00:05", "2026-12-31 23:59:58", nullptr, 2027},
      {"the year after the stamp after it", "02 Jan 10:00:00",
       "2026-12-30 10:00:00", nullptr, 2027},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<Stamp> stamp =
        read_stamp(std::string("  ") + row.stamp);
    ASSERT_TRUE(stamp.has_value());
    std::optional<DatedStamp> after;
    if (row.after != nullptr) {
      const std::time_t t = when(row.after);
      after = DatedStamp{local_year(t), t};
    }
    // Rows with a stamp after give an anchor of 0, in 1970. Their expected years near 2026 so also
    // show that the anchor has no say once there is a stamp after.
    const std::time_t anchor = row.anchor != nullptr ? when(row.anchor) : 0;
    EXPECT_EQ(stamp_year(*stamp, after, anchor), row.year);
  }
}

// ---------------------------------------------------------------------------
// The stretch of one log, edges given as line numbers

struct StretchRow {
  const char* name;
  std::vector<std::string> lines;
  const char* anchor;
  const char* since;  // nullptr: none
  const char* until;
  std::size_t begin_line;  // lines.size(): the end of the log
  std::size_t end_line;
};

// Joins the lines of a row into one log, turns the expected line numbers into byte offsets, and
// checks the search against them. The forward reading must give the same edges, which tests the
// reference that the random tests rely on. The zone must be set by the caller.
void check_rows(const std::vector<StretchRow>& rows) {
  for (const StretchRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::string content;
    std::vector<std::uint64_t> offsets;
    for (const std::string& l : row.lines) {
      offsets.push_back(content.size());
      content += l;
    }
    // One offset more than there are lines, so that lines.size() is a valid line number and means
    // the end of the log. With no lines this entry is the only one, 0.
    offsets.push_back(content.size());
    const std::time_t anchor = when(row.anchor);
    Logs logs({content}, {anchor});
    const Stretch got = find_stretch(logs.files(), maybe_when(row.since),
                                     maybe_when(row.until));
    EXPECT_EQ(edge_text(got.begin),
              "0:" + std::to_string(offsets[row.begin_line]));
    EXPECT_EQ(edge_text(got.end), "0:" + std::to_string(offsets[row.end_line]));
    const Stretch ref = reference_stretch(
        {content}, {anchor}, maybe_when(row.since), maybe_when(row.until));
    EXPECT_EQ(ref.begin, got.begin);
    EXPECT_EQ(ref.end, got.end);
  }
}

TEST(FindStretchTest, YearsFromTheEndBackward) {
  ScopedTz tz("UTC");
  // With the anchor 2027-01-03 the last two lines are in 2027 and, going backward from them, the
  // first two in 2026.
  const std::vector<std::string> new_year = {
      line("30 Dec 23:00:00"), line("31 Dec 12:00:00"), line("01 Jan 01:00:00"),
      line("02 Jan 05:00:00")};
  // From the anchor 2026-07-20 the years run backward as 2026 twice, 2025 three times and 2024
  // three times. The gaps are 110 to 128 days; a gap of more than half a year would be taken for a
  // shorter one to another year.
  const std::vector<std::string> three_years = {
      line("10 Mar 12:00:00"), line("15 Jul 08:00:00"), line("20 Nov 18:00:00"),
      line("10 Mar 12:00:00"), line("15 Jul 08:00:00"), line("20 Nov 18:00:00"),
      line("10 Mar 12:00:00"), line("15 Jul 08:00:00")};
  const std::vector<std::string> leap = {line("28 Feb 23:00:00"),
                                         line("29 Feb 10:00:00"),
                                         line("01 Mar 09:00:00")};
  check_rows({
      {"across a new year: the new year", new_year, "2027-01-03", "2027-01-01",
       "2027-01-02", 2, 3},
      {"across a new year: the last day of the old", new_year, "2027-01-03",
       "2026-12-31", "2027-01-01", 1, 2},
      {"three years: the middle 10 Mar", three_years, "2026-07-20",
       "2025-03-10", "2025-03-11", 3, 4},
      {"three years: the first 10 Mar", three_years, "2026-07-20", "2024-03-10",
       "2024-03-11", 0, 1},
      {"three years: after the last 10 Mar", three_years, "2026-07-20",
       "2026-03-10 12:00:01", nullptr, 7, 8},
      {"last stamp on 31 Dec, anchor on 1 Jan: the old year",
       {line("30 Dec 10:00:00"), line("31 Dec 23:59:59")},
       "2027-01-01 00:05",
       "2027-01-01",
       nullptr,
       2,
       2},
      {"last stamp on 31 Dec, anchor on 1 Jan: its day",
       {line("30 Dec 10:00:00"), line("31 Dec 23:59:59")},
       "2027-01-01 00:05",
       "2026-12-31",
       nullptr,
       1,
       2},
      {"last stamp half a year from the anchor both ways: the earlier",
       {line("31 Dec 00:00:00")},
       "2026-07-01 12:00:00",
       "2026-01-01",
       nullptr,
       1,
       1},
      {"last stamp within a day after the anchor: its year",
       {line("31 Dec 00:00:00")},
       "2026-12-30 00:00:01",
       "2026-01-01",
       nullptr,
       0,
       1},
      {"last stamp more than a day after the anchor: the year before",
       {line("31 Dec 00:00:00")},
       "2026-12-29 23:59:59",
       "2026-01-01",
       nullptr,
       1,
       1},
      {"an earlier stamp half a year from the next both ways: the earlier",
       {line("31 Dec 00:00:00"), line("01 Jul 12:00:00")},
       "2026-07-02",
       "2026-01-01",
       nullptr,
       1,
       2},
      {"clock set back over a month end",
       {line("01 Apr 00:10:00"), line("31 Mar 23:50:00"),
        line("01 Apr 00:30:00")},
       "2026-04-02",
       "2026-04-01",
       "2026-04-01 01:00",
       2,
       3},
      {"clock set back over a month end, until only",
       {line("01 Apr 00:10:00"), line("31 Mar 23:50:00"),
        line("01 Apr 00:30:00")},
       "2026-04-02",
       nullptr,
       "2026-04-01 00:20",
       0,
       2},
      {"clock set back over a year end",
       {line("01 Jan 00:05:00"), line("31 Dec 23:58:00"),
        line("01 Jan 00:10:00")},
       "2027-01-02",
       "2027-01-01",
       nullptr,
       2,
       3},
      // The stamp before 31 Dec takes the year nearest to it, the one
      // after: the clock set back shifts nothing.
      {"clock set back over a year end: the stamp before it in the new year",
       {line("01 Jan 00:05:00"), line("31 Dec 23:58:00"),
        line("01 Jan 00:10:00")},
       "2027-01-02",
       nullptr,
       "2027-01-01",
       0,
       0},
      {"29 Feb of a common year is 1 Mar", leap, "2025-03-02", "2025-03-01",
       "2025-03-01 09:30", 1, 1},
      {"29 Feb of a leap year", leap, "2024-03-02", "2024-03-01",
       "2024-03-01 09:30", 2, 3},
  });
}

TEST(FindStretchTest, EdgesOfThePeriod) {
  ScopedTz tz("UTC");
  const std::vector<std::string> two_days = {line("05 May 10:00:00"),
                                             line("06 May 10:00:00")};
  const std::vector<std::string> unstamped = {"\n",
                                              "junk line\n",
                                              line("05 May 10:00:00"),
                                              "unstamped\n",
                                              line("06 May 10:00:00"),
                                              "  more\n",
                                              line("07 May 10:00:00")};
  // The clock goes back once, from 12:00 to 11:00, so the last stamp before `since` may come after
  // one that is later than `since`.
  const std::vector<std::string> stepping = {
      line("05 May 10:00:00"), line("05 May 12:00:00"), line("05 May 11:00:00"),
      line("05 May 13:00:00")};
  check_rows({
      {"no period", two_days, "2026-05-07", nullptr, nullptr, 0, 2},
      {"a period before the log", two_days, "2026-05-07", "2026-01-01",
       "2026-02-01", 0, 0},
      {"a period after the log", two_days, "2026-05-07", "2026-06-01",
       "2026-07-01", 2, 2},
      {"since the first stamp exactly", two_days, "2026-05-07",
       "2026-05-05 10:00:00", nullptr, 0, 2},
      {"since a second after the first stamp", two_days, "2026-05-07",
       "2026-05-05 10:00:01", nullptr, 1, 2},
      {"until the last stamp exactly", two_days, "2026-05-07", nullptr,
       "2026-05-06 10:00:00", 0, 1},
      {"the lines before the first stamp are the log's start", unstamped,
       "2026-05-08", nullptr, "2026-05-06", 0, 4},
      {"unstamped lines go with the stamp before them", unstamped, "2026-05-08",
       "2026-05-06", "2026-05-07", 4, 6},
      {"a period between two stamps", unstamped, "2026-05-08",
       "2026-05-05 12:00", "2026-05-05 13:00", 4, 4},
      {"the last stamp before since comes after a later one", stepping,
       "2026-05-06", "2026-05-05 11:30", nullptr, 3, 4},
      {"a stamp at since exactly is not before it", stepping, "2026-05-06",
       "2026-05-05 11:00", nullptr, 1, 4},
      {"the end is at or after the beginning", stepping, "2026-05-06",
       "2026-05-05 11:30", "2026-05-05 11:45", 3, 3},
      {"a later stamp ends the stretch before an earlier one", stepping,
       "2026-05-06", "2026-05-05 10:30", "2026-05-05 11:30", 1, 1},
      {"lines that are not stamps",
       {line("05 May 10:00:00"), "+ 05 May 24:00:00 SQSH x\n",
        "+ 32 May 10:00:00 SQSH x\n", "+ 05 may 11:00:00 SQSH x\n",
        std::string("+ 05 May 11:00") + '\0' + ":00 SQSH x\n",
        line("06 May 10:00:00")},
       "2026-05-07",
       "2026-05-05 10:00:01",
       nullptr,
       5,
       6},
      {"a last line without its line end",
       {line("05 May 10:00:00"), "+ 06 May 10:00:00"},
       "2026-05-07",
       "2026-05-06",
       nullptr,
       1,
       2},
      {"an empty log", {}, "2026-05-07", "2026-05-06", "2026-05-07", 0, 0},
  });
}

// Pieces of a long line: the stamp at the start of a later piece is a
// stamp of its own, and the piece between goes with the one before it.
TEST(FindStretchTest, PiecesOfALongLineAtTheEdge) {
  ScopedTz tz("UTC");
  for (const std::size_t length :
       {3 * kMaxPiece + 20, 40 * kMaxPiece + 7, 3000 * kMaxPiece + 100}) {
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (crlf ? " CR LF" : " LF"));
      // Piece 0 at 10:00, piece 2 at 12:00; the rest of the line has no
      // stamp; then a line at 13:00.
      std::string long_line = "+ 05 May 10:00:00 SQSH Can't open ";
      // Fills the line with letters up to `length`, so that its later pieces have no stamp until
      // one is put in.
      long_line.resize(length, 'a');
      // The new text has 17 characters, two to fill columns 0 and 1 and 15 of stamp, the same
      // number it replaces, so the length of the line and its piece starts do not move.
      long_line.replace(2 * kMaxPiece, 17, "xx05 May 12:00:00");
      long_line += crlf ? "\r\n" : "\n";
      const std::string content = long_line + line("05 May 13:00:00");
      const std::time_t anchor = when("2026-05-06");
      Logs logs({content}, {anchor});
      const std::uint64_t piece2 = 2 * kMaxPiece;
      // 1024 is the smallest buffer find_stretch allows. The longest line does not fit in it, so
      // the search has to find the piece starts of a line whose beginning is not in the buffer.
      for (const std::size_t buffer : {std::size_t{1024}, kPeriodBuffer}) {
        // Since 11:00 the last stamp before is that of piece 0, so the stretch begins at piece 2;
        // piece 1 has no stamp and stays outside with piece 0. The search `b`, until 11:00, ends
        // at the same byte, so the two periods meet without a gap or an overlap.
        const Stretch a = find_stretch(logs.files(), when("2026-05-05 11:00"),
                                       std::nullopt, buffer);
        EXPECT_EQ(edge_text(a.begin), "0:" + std::to_string(piece2));
        EXPECT_EQ(edge_text(a.end), "0:" + std::to_string(content.size()));
        const Stretch b = find_stretch(logs.files(), std::nullopt,
                                       when("2026-05-05 11:00"), buffer);
        EXPECT_EQ(edge_text(b.begin), "0:0");
        EXPECT_EQ(edge_text(b.end), "0:" + std::to_string(piece2));
        // At 12:30 piece 2 is the last one before, and the unstamped rest of the long line goes
        // with it: the beginning is the next line.
        const Stretch c = find_stretch(logs.files(), when("2026-05-05 12:30"),
                                       std::nullopt, buffer);
        EXPECT_EQ(edge_text(c.begin), "0:" + std::to_string(long_line.size()));
      }
    }
  }
}

TEST(FindStretchTest, SeveralFiles) {
  ScopedTz tz("UTC");
  const std::string a0 = line("30 Dec 10:00:00");
  const std::string a1 = line("31 Dec 10:00:00");
  const std::string a = a0 + a1 + "tail junk\n";
  const std::string b0 = "junk\n";
  const std::string b1 = line("02 Jan 10:00:00");
  const std::string b = b0 + b1 + line("03 Jan 10:00:00");
  // Each file's years come from its own anchor: the same stamps a year
  // apart in the third file.
  const std::string c = line("30 Dec 10:00:00") + line("02 Jan 10:00:00");
  // Files 2 and 4 are empty, one between files with bytes and one at the end, so edges have to
  // pass over the first and the end of the log is given as 4:0.
  const std::vector<std::string> contents = {a, b, "", c, ""};
  // File 3 ends on 2 Jan 2028 by its anchor, and its 30 Dec is in 2027, a year after the one in
  // file 0. The anchor of the last file is far off but dates nothing, as that file holds no stamp.
  const std::vector<std::time_t> anchors = {
      when("2027-01-01"), when("2027-01-04"), when("2027-01-04"),
      when("2028-01-03"), when("2020-01-01")};
  Logs logs(contents, anchors);
  struct Row {
    const char* name;
    const char* since;
    const char* until;
    const char* begin;
    const char* end;
  };
  const std::string a_second = "0:" + std::to_string(a0.size());
  const std::string b_stamp = "1:" + std::to_string(b0.size());
  const std::string b_last = "1:" + std::to_string(b0.size() + b1.size());
  const std::string c_second =
      "3:" + std::to_string(line("30 Dec 10:00:00").size());
  // For since 2027-01-01 the last stamp before is 31 Dec in file 0. The beginning skips both the
  // unstamped tail of that file and the first line of file 1, and lands on the stamp of 2 Jan.
  const Row rows[] = {
      {"whole log", nullptr, nullptr, "0:0", "4:0"},
      {"the beginning in the next file, after its unstamped lines",
       "2027-01-01", nullptr, b_stamp.c_str(), "4:0"},
      {"an end in the next file", "2026-12-31", "2027-01-03", a_second.c_str(),
       b_last.c_str()},
      {"the next year's 30 Dec in the third file", "2027-12-30", "2027-12-31",
       "3:0", c_second.c_str()},
      {"after everything: the end of the log", "2029-01-01", nullptr, "4:0",
       "4:0"},
      {"an end at the start of a file", nullptr, "2027-12-01", "0:0", "3:0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Stretch got = find_stretch(logs.files(), maybe_when(row.since),
                                     maybe_when(row.until));
    const Stretch ref = reference_stretch(
        contents, anchors, maybe_when(row.since), maybe_when(row.until));
    EXPECT_EQ(edge_text(ref.begin), row.begin);
    EXPECT_EQ(edge_text(ref.end), row.end);
    EXPECT_EQ(edge_text(got.begin), row.begin);
    EXPECT_EQ(edge_text(got.end), row.end);
  }
  // Empty files around the log's start: the start is the first file with
  // bytes, so that an empty stretch has equal edges.
  Logs around({"", "", a}, {anchors[0], anchors[0], anchors[0]});
  // The period ends before the first stamp, which is at byte 0 of the third file. The beginning
  // has to be moved over the two empty files as well, or the same position would have two names
  // and empty() would be false.
  const Stretch before =
      find_stretch(around.files(), std::nullopt, when("2026-01-01"));
  EXPECT_EQ(edge_text(before.begin), "2:0");
  EXPECT_TRUE(before.empty());
  // With no files there is not even a last one to take the end from, so the forward reading cannot
  // be asked here.
  Logs none({}, {});
  EXPECT_TRUE(
      find_stretch(none.files(), when("2026-01-01"), std::nullopt).empty());
}

TEST(FindStretchTest, ReadErrorEndsTheRun) {
  ScopedTempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A directory can be opened for reading, but reading bytes from it fails. The size of 4096 is
  // made up so that the search has something to read, and the name is what the message must show.
  const std::vector<PeriodFile> files = {{fd, 4096, 0, "the/log"}};
  EXPECT_EQ(fatal_message_of(
                [&] { find_stretch(files, std::time_t{0}, std::nullopt); }),
            "unable to read file: the/log: Is a directory\n");
  ::close(fd);
}

// ---------------------------------------------------------------------------
// Random logs against the plain forward reading

// Writes random logs full of what makes cutting and years hard: clocks
// that jump forward and back by seconds, days and about half a year, long
// lines with stamps at piece starts, CR LF at the piece limit, NULs, stray
// bytes, stamps that are not stamps.
class RandomLog {
 public:
  // A `calm` clock only goes on by seconds, days and up to 100 days, and
  // back by up to three days: the years of its stamps can be guessed.
  explicit RandomLog(std::uint64_t seed, bool calm = false)
      : rng_(seed), calm_(calm) {
    clock_ = static_cast<std::time_t>(946684800 + below(30) * 31557600 +
                                      below(31557600));
  }

  // Appends `lines` random lines and reports in `last` where the clock stands after them. The
  // clock runs on from one call to the next, so the files of a log follow each other in time. With
  // 0 lines the text is empty and `last` is the clock unchanged.
  std::string file(std::size_t lines, std::time_t& last) {
    std::string out;
    crlf_file_ = chance(20);
    for (std::size_t i = 0; i < lines; ++i) one_line(out);
    // Lines of stray bytes may end in something else, so a line feed is looked for first. The CR
    // before it goes as well, so that CR LF is removed whole.
    if (chance(20) && !out.empty() && out.back() == '\n') {
      out.pop_back();  // a last line without its line end
      if (!out.empty() && out.back() == '\r') out.pop_back();
    }
    last = clock_;
    return out;
  }

  // Mostly up to three days after the last stamp, as for a file touched soon after its last line.
  // One time in ten it lies up to 365.25 days to either side; the years then differ from those the
  // clock had, but both readings must still agree on them.
  std::time_t anchor(std::time_t last) {
    if (chance(10))
      return last + static_cast<std::time_t>(below(2 * 31557600)) - 31557600;
    return last + static_cast<std::time_t>(below(3 * 86400));
  }

  // `n` must not be 0. The remainder favours small numbers very slightly, which does not matter
  // for test data.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  bool chance(int percent) {
    return below(100) < static_cast<std::uint64_t>(percent);
  }

 private:
  void step() {
    const std::uint64_t r = below(100);
    std::int64_t d;
    if (calm_) {
      d = r < 60   ? static_cast<std::int64_t>(below(120))
          : r < 90 ? static_cast<std::int64_t>(below(2 * 86400))
          : r < 97 ? static_cast<std::int64_t>(below(100 * 86400))
                   : -static_cast<std::int64_t>(below(3 * 86400));
      clock_ += d;
      return;
    }
    if (r < 60) {
      d = static_cast<std::int64_t>(below(120));
    } else if (r < 80) {
      d = static_cast<std::int64_t>(below(2 * 86400));
    } else if (r < 88) {
      d = static_cast<std::int64_t>(below(200 * 86400));
    } else if (r < 92) {
      // About half a year, where the nearest year is close to a tie.
      d = static_cast<std::int64_t>(182 * 86400 + below(2 * 86400));
    } else if (r < 97) {
      d = -static_cast<std::int64_t>(below(3 * 86400));
    } else {
      d = -static_cast<std::int64_t>(below(200 * 86400));
    }
    clock_ += d;
  }

  // Each call first moves the clock, so two stamps in one line have their own times. The text is
  // in local time of the zone in force, so hours that come twice or are skipped at a change of
  // offset turn up too. It has 15 characters in all cases.
  std::string stamp() {
    step();
    std::tm tm{};
    localtime_r(&clock_, &tm);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                          "May", "Jun", "Jul", "Aug",
                                          "Sep", "Oct", "Nov", "Dec"};
    int day = tm.tm_mday;
    int month = tm.tm_mon;
    if (chance(2)) {
      // A date that is not in every year, or in no year at all.
      day = chance(50) ? 29 : 31;
      month = chance(50) ? 1 : 3;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %02d:%02d:%02d", day,
                  kMonths[month], tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
  }

  // Even a file of LF lines gets a CR LF now and then, so the two line ends are mixed within one
  // file.
  std::string end() { return crlf_file_ || chance(5) ? "\r\n" : "\n"; }

  // Small letters only, so the filling adds no stamp and no line end by chance.
  std::string text(std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
      t += static_cast<char>('a' + below(26));
    }
    return t;
  }

  // Of a hundred lines about 60 are ordinary, 10 have up to three letters and no stamp, and six
  // each are long lines, lines near the piece limit, lines with a NUL, stray bytes and damaged
  // stamps.
  void one_line(std::string& out) {
    const std::uint64_t r = below(100);
    if (r < 60) {
      out += (chance(50) ? "+ " : ": ") + stamp() + " SQSH " + text(below(60)) +
             end();
    } else if (r < 70) {
      out += text(below(4)) + end();
    } else if (r < 76) {
      // A long line, with stamps at some of its piece starts.
      // Often a few characters past a multiple of the piece length, so
      // that the last piece is just long enough for a stamp, or not.
      std::string l = "! " + stamp() + " SQSH ";
      // In half of the cases the last piece has 15 to 18 characters beyond a multiple of
      // kMaxPiece; a stamp needs 17, so two of the four lengths are just too short. The start of
      // the line has 23 characters, and `n` must not be less, or the subtraction below would wrap
      // around.
      const std::size_t n =
          chance(50) ? kMaxPiece * (1 + below(8)) + 15 + below(4)
                     : (chance(20) ? below(5000) : below(1200)) + kMaxPiece;
      l += text(n - l.size());
      // The first piece already has its stamp, so this starts at the second. A stamp is put only
      // where 17 characters are left, and it replaces as many, so the length chosen above stays.
      for (std::size_t at = kMaxPiece; at + 17 <= l.size(); at += kMaxPiece) {
        if (chance(40)) l.replace(at, 17, "xx" + stamp());
      }
      out += l + end();
    } else if (r < 82) {
      // Around the piece limit, where CR LF folds.
      const std::size_t n = kMaxPiece - 2 + below(5);
      std::string l = "# " + stamp() + " ";
      l += text(n - l.size());
      out += l + (chance(50) ? "\r\n" : "\n");
    } else if (r < 88) {
      std::string l = "- " + stamp() + " SQSH " + text(below(30));
      // Falls anywhere in the line: within the stamp it spoils it, elsewhere the stamp is still to
      // be read.
      l[below(l.size())] = '\0';
      out += l + end();
    } else if (r < 94) {
      std::string l;
      const std::size_t n = below(40);
      for (std::size_t i = 0; i < n; ++i) {
        l += static_cast<char>(below(256));
      }
      // No line end is added, so the bytes run into the next line and may push its stamp out of
      // its columns, unless one of them happens to be a line feed.
      out += l;
    } else {
      std::string l = "+ " + stamp() + " SQSH x";
      // Hits one of the 15 columns of the stamp. The result may still be a stamp, for instance
      // with a 9 as the last digit of the seconds, so both kinds come up.
      l[2 + below(15)] = static_cast<char>(below(2) ? '9' : 'Q');
      out += l + end();
    }
  }

  std::mt19937_64 rng_;
  bool calm_;
  std::time_t clock_;
  bool crlf_file_ = false;
};

// The order of positions in the log: the file first, the offset only within the same file. Piece
// starts and normalized edges can be compared with it directly.
bool before(const StretchEdge& a, const StretchEdge& b) {
  return a.file < b.file || (a.file == b.file && a.offset < b.offset);
}

// Runs the reference's stamped pieces from `begin` to `end` (to the last
// one when none) through `clock`, as a reader does: each file started with
// `start_file(file)`, some pieces of the same day and hour as the one
// before left out. The first piece given another local day or hour than
// the reference's, told, or nothing; the clock has seen every piece.
template <class StartFile>
std::string first_wrong_hour(const std::vector<std::string>& contents,
                             const ForwardReading& reference, PieceClock& clock,
                             StretchEdge begin, std::optional<StretchEdge> end,
                             RandomLog& pick, StartFile&& start_file) {
  std::size_t file = contents.size();
  bool has_last = false;
  Stamp last{};
  std::string wrong;
  for (const ForwardReading::Stamped& s : reference.stamped()) {
    if (before(s.at, begin)) continue;
    if (end && !before(s.at, *end)) break;
    if (s.at.file != file) {
      file = s.at.file;
      start_file(file);
      has_last = false;
    }
    const std::string& bytes = contents[file];
    PieceText text;
    cut_piece(bytes.data() + s.at.offset, bytes.size() - s.at.offset, text);
    const Stamp stamp = *read_stamp(text.text);
    if (has_last && last.day == stamp.day && last.month == stamp.month &&
        last.hour == stamp.hour && pick.chance(50)) {
      continue;
    }
    has_last = true;
    last = stamp;
    const PieceTime got = clock.at(s.at.offset, stamp);
    std::tm tm{};
    localtime_r(&s.t, &tm);
    const PieceTime expected{
        true, Day::of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
        tm.tm_hour};
    if (wrong.empty() && !(got == expected)) {
      wrong = "piece " + edge_text(s.at) + ": got " + got.day.iso() + " " +
              std::to_string(got.hour) + ", expected " + expected.day.iso() +
              " " + std::to_string(expected.hour);
    }
  }
  return wrong;
}

// The local hours a reader going forward through the stretch gives its
// stamped pieces, from the YearMarks, against those of the reference
// years.
void compare_hours(const std::vector<std::string>& contents,
                   const ForwardReading& reference, const Logs& logs,
                   std::optional<std::time_t> since,
                   std::optional<std::time_t> until, RandomLog& pick) {
  std::vector<std::vector<YearMark>> years;
  const Stretch stretch =
      find_stretch(logs.files(), since, until, kPeriodBuffer, &years);
  ASSERT_EQ(years.size(), contents.size());
  PieceClock clock(1900);
  const std::string wrong = first_wrong_hour(
      contents, reference, clock, stretch.begin, stretch.end, pick,
      [&](std::size_t file) { clock.start_file(&years[file]); });
  if (!wrong.empty()) ADD_FAILURE() << wrong;
}

// The local hours a reader gives the stamped pieces of the whole logs
// from guessed years (guess_first_year, PieceClock confirming them by
// each file's anchor, `shift` years added to each guess). Whenever the
// clock confirms the years, every hour is the reference's; where it asks
// for a shift, the guess so shifted is compared too. Whether it confirmed
// the years of files that all had a guess.
bool compare_guessed_hours(const std::vector<std::string>& contents,
                           const ForwardReading& reference, const Logs& logs,
                           RandomLog& pick, std::int64_t shift = 0) {
  std::vector<std::optional<YearGuess>> guessed(contents.size());
  bool all_guessed = true;
  for (std::size_t f = 0; f < contents.size(); ++f) {
    const std::optional<YearMark> first = guess_first_year(logs.files()[f]);
    if (first) {
      guessed[f] = YearGuess{first->year + shift, logs.files()[f].anchor};
    }
    all_guessed = all_guessed && first.has_value();
  }
  PieceClock clock(1900);
  const std::string wrong = first_wrong_hour(
      contents, reference, clock, {0, 0}, std::nullopt, pick,
      [&](std::size_t file) { clock.start_file(nullptr, guessed[file]); });
  clock.end_file();
  if (!all_guessed) return false;
  if (clock.confirmed() && !wrong.empty()) {
    ADD_FAILURE() << "years confirmed, but " << wrong;
  }
  if (!clock.confirmed() && clock.year_shift() && shift == 0) {
    EXPECT_EQ(contents.size(), 1u);
    return compare_guessed_hours(contents, reference, logs, pick,
                                 *clock.year_shift());
  }
  return clock.confirmed();
}

// Compares find_stretch with the forward reading on the logs for random
// periods around their stamps, with buffers small enough that lines cross
// them. `confirmed`, when given, tells whether the years guessed for the
// whole logs were confirmed.
void compare_on(const std::vector<std::string>& contents,
                const std::vector<std::time_t>& anchors, RandomLog& pick,
                int periods, bool* confirmed = nullptr) {
  const ForwardReading reference(contents, anchors);
  const std::vector<std::time_t> times = reference.times();
  Logs logs(contents, anchors);
  const auto some_time = [&]() -> std::optional<std::time_t> {
    if (pick.chance(15)) return std::nullopt;
    if (times.empty() || pick.chance(15)) {
      return static_cast<std::time_t>(946684800 + pick.below(40ull * 31557600));
    }
    const std::time_t t = times[pick.below(times.size())];
    return t + static_cast<std::time_t>(pick.below(3)) - 1;
  };
  compare_hours(contents, reference, logs, std::nullopt, std::nullopt, pick);
  const bool guessed = compare_guessed_hours(contents, reference, logs, pick);
  if (confirmed != nullptr) *confirmed = guessed;
  // Every file read in parts at once for its years gives the marks
  // and the stretch of one reading from the end.
  std::vector<std::vector<YearMark>> whole;
  const Stretch ref_whole =
      find_stretch(logs.files(), std::nullopt, std::nullopt, kPeriodBuffer,
                   &whole, UINT64_MAX);
  for (const std::size_t buffer : {std::size_t{1024}, kPeriodBuffer}) {
    std::vector<std::vector<YearMark>> parts;
    const Stretch got = find_stretch(logs.files(), std::nullopt, std::nullopt,
                                     buffer, &parts, 0);
    EXPECT_EQ(got.begin, ref_whole.begin);
    EXPECT_EQ(got.end, ref_whole.end);
    EXPECT_EQ(got.stamped, ref_whole.stamped);
    EXPECT_EQ(got.log_stamped, ref_whole.log_stamped);
    ASSERT_EQ(parts.size(), whole.size());
    for (std::size_t f = 0; f < whole.size(); ++f) {
      ASSERT_EQ(parts[f].size(), whole[f].size()) << "file " << f;
      for (std::size_t m = 0; m < whole[f].size(); ++m) {
        EXPECT_EQ(parts[f][m].offset, whole[f][m].offset);
        EXPECT_EQ(parts[f][m].year, whole[f][m].year);
      }
    }
  }
  for (int p = 0; p < periods; ++p) {
    const std::optional<std::time_t> since = some_time();
    const std::optional<std::time_t> until = some_time();
    if (p % 8 == 0) compare_hours(contents, reference, logs, since, until, pick);
    const Stretch ref = reference.stretch(since, until);
    for (const std::size_t buffer :
         {std::size_t{1024}, std::size_t{1777}, kPeriodBuffer}) {
      const Stretch got = find_stretch(logs.files(), since, until, buffer);
      if (got.begin != ref.begin || got.end != ref.end) {
        ADD_FAILURE() << "since " << (since ? *since : -1) << " until "
                      << (until ? *until : -1) << " buffer " << buffer
                      << ": got " << edge_text(got.begin) << " to "
                      << edge_text(got.end) << ", expected "
                      << edge_text(ref.begin) << " to " << edge_text(ref.end);
        return;
      }
    }
  }
}

TEST(FindStretchTest, RandomLogsAsTheForwardReading) {
  // Zones written as rules, so no zone file is needed. The last lies west of UTC and changes its
  // offset on other days than the second.
  for (const char* zone : {"UTC", kRome, "EST5EDT,M3.2.0,M11.1.0"}) {
    ScopedTz tz(zone);
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE(std::string(zone) + " seed " + std::to_string(seed));
      RandomLog log(seed);
      // One to three files; the forward reading needs at least one.
      const std::size_t files = 1 + log.below(3);
      std::vector<std::string> contents;
      std::vector<std::time_t> anchors;
      for (std::size_t f = 0; f < files; ++f) {
        std::time_t last = 0;
        // `last` is filled by this call and used for the anchor in the next statement, so the two
        // must stay in this order.
        contents.push_back(log.file(log.chance(10) ? 0 : log.below(400), last));
        anchors.push_back(log.anchor(last));
      }
      compare_on(contents, anchors, log, 40);
    }
  }
}

// Years guessed for calm logs, whose stamps years can be guessed for: one
// or two files, anchored near their last stamp or a year or more away
// (the guess then asks for a shift). Whenever the years are confirmed,
// they are right; most are confirmed.
TEST(FindStretchTest, GuessedYearsOfCalmLogs) {
  for (const char* zone : {"UTC", kRome}) {
    ScopedTz tz(zone);
    int confirmed = 0;
    int logs = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(std::string(zone) + " seed " + std::to_string(seed));
      RandomLog log(seed, true);
      const std::size_t files = 1 + log.below(2);
      std::vector<std::string> contents;
      std::vector<std::time_t> anchors;
      for (std::size_t f = 0; f < files; ++f) {
        std::time_t last = 0;
        contents.push_back(log.file(20 + log.below(400), last));
        anchors.push_back(log.anchor(last));
      }
      const ForwardReading reference(contents, anchors);
      const Logs at_hand(contents, anchors);
      confirmed += compare_guessed_hours(contents, reference, at_hand, log);
      ++logs;
    }
    EXPECT_GT(confirmed, logs / 2);
  }
}

// Random bytes, most of them in the shape of a line: nothing is read past
// a file, and the backward reading still finds what the forward one does.
TEST(FindStretchTest, RandomBytesAsTheForwardReading) {
  ScopedTz tz("UTC");
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomLog pick(seed);
    std::string bytes;
    const std::size_t n = pick.below(3000);
    // The NUL before the 'x' is one of the characters to draw from; the one that ends the literal
    // is left out by the `- 1` below.
    static const char kAlphabet[] = "0123 :JanFebDec\n\r\0x";
    for (std::size_t i = 0; i < n; ++i) {
      // The stamp with its two leading blanks has 17 characters. The check makes sure they fit,
      // and the 16 added here with the loop's own step count them, so exactly `n` bytes are made.
      if (pick.chance(3) && i + 17 < n) {
        bytes += "  01 Jan 00:00:0";
        bytes += static_cast<char>('0' + pick.below(10));
        i += 16;
      } else if (pick.chance(50)) {
        bytes += kAlphabet[pick.below(sizeof kAlphabet - 1)];
      } else {
        bytes += static_cast<char>(pick.below(256));
      }
    }
    // The anchor is drawn without regard to the content, as the bytes have no true time; only the
    // agreement of the two readings is asked for.
    compare_on({bytes}, {static_cast<std::time_t>(pick.below(2000000000))},
               pick, 10);
  }
}

// ---------------------------------------------------------------------------
// Logs of the generator over several years (when the test is given it)

TEST(PeriodGeneratedTest, MultiYearLogsAsTheForwardReading) {
  // The generator is a program of its own, named by this variable, so the test is skipped rather
  // than failed when the variable is not set.
  const char* gen = std::getenv("VORLEN_GEN");
  if (gen == nullptr) GTEST_SKIP() << "VORLEN_GEN names no generator";
  ScopedTempDir dir;
  for (const char* zone : {"UTC", kRome}) {
    ScopedTz tz(zone);
    for (int seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(zone) + " seed " + std::to_string(seed));
      const std::string path = dir.path() + "/gen.log";
      const std::string command = "'" + std::string(gen) + "' --seed " +
                                  std::to_string(seed) +
                                  " --size 1M --days 1500 --log '" + path + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      // Opened as binary so that the bytes, line ends included, reach the test as they are in the
      // file.
      std::ifstream in(path, std::ios::binary);
      std::stringstream whole;
      whole << in.rdbuf();
      const std::string log = whole.str();
      // Shows that the generator wrote a log of full size before it is cut up, so a short or empty
      // file does not pass as a good comparison.
      ASSERT_GT(log.size(), 1000000u);
      // Whole, and cut in three files at line starts, each anchored on
      // its own.
      RandomLog pick(static_cast<std::uint64_t>(seed));
      const std::time_t anchor =
          when("2020-01-01") +
          static_cast<std::time_t>(pick.below(86400 * 400));
      compare_on({log}, {anchor}, pick, 60);
      // One past the line feed, so the cut falls at the start of a line and no line is split
      // between two files. The second search starts further on in the log, so cut2 is not before
      // cut1.
      const std::size_t cut1 = log.find('\n', log.size() / 3) + 1;
      const std::size_t cut2 = log.find('\n', 2 * log.size() / 3) + 1;
      // The three anchors are 200 days apart, so a part may get other years than it had in the
      // whole log. That is no failure, since the forward reading uses the same anchors.
      compare_on({log.substr(0, cut1), log.substr(cut1, cut2 - cut1),
                  log.substr(cut2)},
                 {anchor - 86400 * 400, anchor - 86400 * 200, anchor}, pick,
                 60);
    }
  }
}

}  // namespace
}  // namespace vorlen
