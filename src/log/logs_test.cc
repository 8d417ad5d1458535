// Opening the logs: their order, the failures, and the stretch of a
// period, against the report of the stretch cut out as a file.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/cut.h"
#include "log/logs.h"
#include "log/period.h"
#include "log/pieces.h"
#include "log/readlog.h"
#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::gzip;
using testing::report_of;
using testing::ScopedTempDir;
using testing::ScopedTz;

std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

// The stretch of one file cut by the rule, reading forward: every piece,
// the years of its stamps from the last backward, then the first piece
// after the last one before `since`, up to the first one from there on at
// or after `until`.
std::string cut_forward(const std::string& log, std::time_t anchor,
                        std::optional<std::time_t> since,
                        std::optional<std::time_t> until) {
  struct Piece {
    std::size_t offset;
    std::optional<Stamp> stamp;
    std::time_t time = 0;
  };
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < log.size();) {
    PieceText text;
    const std::size_t taken = cut_piece(log.data() + at, log.size() - at, text);
    pieces.push_back({at, read_stamp(text.text)});
    at += taken;
  }
  std::optional<DatedStamp> after;
  for (std::size_t i = pieces.size(); i-- > 0;) {
    if (!pieces[i].stamp) continue;
    const std::int64_t year = stamp_year(*pieces[i].stamp, after, anchor);
    pieces[i].time = stamp_time(*pieces[i].stamp, year);
    after = DatedStamp{year, pieces[i].time};
  }
  std::size_t begin = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].stamp && since && pieces[i].time < *since) begin = i + 1;
  }
  while (begin < pieces.size() && since && !pieces[begin].stamp) ++begin;
  std::size_t end = begin;
  while (end < pieces.size() &&
         !(pieces[end].stamp && until && pieces[end].time >= *until)) {
    ++end;
  }
  const std::size_t from = begin < pieces.size() ? pieces[begin].offset : log.size();
  const std::size_t to = end < pieces.size() ? pieces[end].offset : log.size();
  return log.substr(from, to - from);
}

// The report of the logs at `paths` over `period`, what went to standard
// error into `warnings`.
std::string report_of_logs(const std::vector<std::string>& paths,
                           const Period& period, std::string* warnings = nullptr,
                           std::time_t now = 1800000000) {
  reset_store();
  StatCounters& counters = run_memory.counters;
  zero_counters(counters);
  ::testing::internal::CaptureStderr();
  std::string report;
  try {
    LogSource logs = open_logs(paths, period, now, PathInMessages::kYes);
    readlog(logs, counters);
    report = report_of(counters);
  } catch (...) {
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    if (warnings != nullptr) *warnings = stderr_text;
    reset_store();
    zero_counters(counters);
    throw;
  }
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  if (warnings != nullptr) *warnings = stderr_text;
  reset_store();
  zero_counters(counters);
  return report;
}

void set_mtime(const std::string& path, std::time_t t) {
  const utimbuf times{t, t};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(PeriodLogsTest, PeriodReportIsTheReportOfItsStretch) {
  const char* gen = std::getenv("VORLEN_GEN");
  if (gen == nullptr) GTEST_SKIP() << "VORLEN_GEN names no generator";
  ScopedTempDir dir;
  const std::string log = dir.path() + "/gen.log";
  const std::string cfg = dir.path() + "/gen.cfg";
  const std::string cut = dir.path() + "/cut.log";
  const std::string packed = dir.path() + "/gen.log.gz";
  int inner = 0;  // periods that cut out a part, neither none nor all
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string command =
        std::string(gen) + " --seed " + std::to_string(seed) +
        " --size 600K --areas 40 --days 1100 --log " + log + " --cfg " + cfg +
        " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = contents_of(log);
    const std::time_t anchor = parse_when("2027-03-01", 0).value();
    set_mtime(log, anchor);
    gzFile gz = gzopen(packed.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(gz);
    set_mtime(packed, anchor);

    // Periods before, inside and after the log, open on either side.
    const char* const periods[][2] = {
        {"2025-01", "2025-03"},       {"2025-02-10", "2025-02-24"},
        {"2025-06-30 12:00", nullptr}, {nullptr, "2025-01-01T06:30:00"},
        {"2025-12-24", "2026-01-08"}, {"2010-01", "2011-01"},
        {"2026-06", nullptr},         {"2030-01", nullptr},
    };
    for (const auto& period : periods) {
      SCOPED_TRACE(std::string(period[0] ? period[0] : "-") + " to " +
                   (period[1] ? period[1] : "-"));
      Period chosen;
      if (period[0]) chosen.since = parse_when(period[0], 0);
      if (period[1]) chosen.until = parse_when(period[1], 0);
      const std::string stretch =
          cut_forward(bytes, anchor, chosen.since, chosen.until);
      if (!stretch.empty() && stretch.size() < bytes.size()) ++inner;
      {
        std::ofstream file(cut, std::ios::binary);
        file << stretch;
      }
      const std::string expected = report_of_logs({cut}, Period{});
      EXPECT_EQ(report_of_logs({log}, chosen), expected);
      EXPECT_EQ(report_of_logs({packed}, chosen), expected);
    }
  }
  // Each log spans three years, from 2023 or 2024 to 2026 or 2027: six
  // of the periods cut a part of it.
  EXPECT_GE(inner, 15);
}

// ---------------------------------------------------------------------------
// Logs as sysops keep them

// A day of a tosser's log: a run with a packet from `node` that tosses
// `toss` messages into AREA<day>.
std::string day_of_log(int day, int toss) {
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d Dec", day);
  const std::string at = std::string("  ") + stamp + " 02:00:0";
  return "+" + at.substr(1) + "1 SQSH Begin, Squish/2 v1.11\n" +
         "#" + at.substr(1) + "2 SQSH  Orig=2:331/" + std::to_string(day) +
         ".0, Dest=2:331/0.0, Type=2+\n" + ":" + at.substr(1) +
         "3 SQSH    AREA" + std::to_string(day) + "          (Toss=" +
         std::to_string(toss) + "  Sent=1)\n" + "+" + at.substr(1) +
         "4 SQSH End.  Toss=" + std::to_string(toss) + "\n";
}

// A pipe holding `text`, named by its /dev/fd path, as a shell's
// <(zcat log.gz) names one.
class PipeLog {
 public:
  explicit PipeLog(const std::string& text) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_LT(text.size(), 60000u);  // fits the pipe: no reader needed
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    ::close(fds_[1]);
    path_ = "/dev/fd/" + std::to_string(fds_[0]);
  }
  ~PipeLog() { ::close(fds_[0]); }
  PipeLog(const PipeLog&) = delete;
  PipeLog& operator=(const PipeLog&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fds_[2];
  std::string path_;
};

// Eleven days in three rotated logs, a tosser run cut between the last
// two (its packet origin carries over): whatever order they are named in,
// and whether the newest comes as a pipe, the report is that of the days
// oldest first.
TEST(OpenLogsTest, RotatedLogsInAnyOrderGiveOneReport) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  std::string oldest, middle, newest;
  for (int day = 1; day <= 3; ++day) oldest += day_of_log(day, day);
  for (int day = 4; day <= 7; ++day) middle += day_of_log(day, day);
  const std::string split = day_of_log(8, 8);
  const std::size_t cut = split.find("\n", split.find("Orig=")) + 1;
  middle += split.substr(0, cut);
  newest = split.substr(cut);
  for (int day = 9; day <= 11; ++day) newest += day_of_log(day, day);
  const std::string log2 = dir.write("squish.log.2.gz", gzip(oldest));
  const std::string log1 = dir.write("squish.log.1", middle);
  const std::string log = dir.write("squish.log", newest);
  set_mtime(log2, parse_when("2026-12-03 23:00", 0).value());
  set_mtime(log1, parse_when("2026-12-08 02:00:02", 0).value());
  set_mtime(log, parse_when("2026-12-11 23:00", 0).value());
  const std::string all = dir.write("all.log", oldest + middle + newest);
  set_mtime(all, parse_when("2026-12-11 23:00", 0).value());

  const std::time_t now = parse_when("2026-12-12", 0).value();
  Period week;
  week.since = parse_when("2026-12-03", 0);
  week.until = parse_when("2026-12-10", 0);
  for (const Period& period : {Period{}, week}) {
    SCOPED_TRACE(period.whole() ? "whole" : "a week");
    const std::string expected = report_of_logs({all}, period, nullptr, now);
    // The packet origin of the split run is credited with day 8's toss.
    EXPECT_NE(expected.find("2:331/8.0"), std::string::npos) << expected;
    const std::vector<std::vector<std::string>> orders = {
        {log, log1, log2}, {log2, log1, log}, {log1, log, log2}};
    for (const auto& order : orders) {
      EXPECT_EQ(report_of_logs(order, period, nullptr, now), expected);
    }
    // The newest as a pipe, named first or last: streams are read last.
    for (const bool first : {true, false}) {
      PipeLog pipe(newest);
      const std::vector<std::string> order =
          first ? std::vector<std::string>{pipe.path(), log2, log1}
                : std::vector<std::string>{log1, log2, pipe.path()};
      EXPECT_EQ(report_of_logs(order, period, nullptr, now), expected);
    }
  }
}

// The order of several logs comes from their own stamps, each file's with
// the year it gives: a log copied, restored from a backup or touched keeps
// its place; only a file without a stamp is placed by its modification
// time. The logs span a new year, so the day and month alone would put
// them wrong.
TEST(OpenLogsTest, LogsAreOrderedByTheirOwnStamps) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  std::string december, january;
  for (int day = 30; day <= 31; ++day) december += day_of_log(day, day);
  january = day_of_log(1, 1);
  january.replace(january.find("Dec"), 3, "Jan");
  january.replace(january.find("Dec"), 3, "Jan");
  january.replace(january.find("Dec"), 3, "Jan");
  january.replace(january.find("Dec"), 3, "Jan");
  const std::string old = dir.write("squish.log.1.gz", gzip(december));
  const std::string log = dir.write("squish.log", january);
  const std::string note = dir.write("note", "no stamp here\n");
  const std::string expected =
      report_of_logs({dir.write("all.log", december + january)}, Period{},
                     nullptr, parse_when("2027-01-02", 0).value());
  ASSERT_NE(expected.find("30 Dec 02:00:01 through 01 Jan 02:00:04"),
            std::string::npos)
      << expected;
  struct Case {
    const char* name;
    const char* old_time;  // the modification times
    const char* log_time;
    const char* note_time;
    std::vector<std::string> order;  // as read
  };
  const Case cases[] = {
      {"as logrotate leaves them", "2026-12-31 23:00", "2027-01-01 23:00",
       "2026-12-01", {note, old, log}},
      {"the old log copied or touched last", "2027-01-02", "2027-01-01 23:00",
       "2027-01-03", {old, log, note}},
      {"both restored at one time", "2027-01-02", "2027-01-02",
       "2026-12-31", {old, note, log}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_mtime(old, parse_when(c.old_time, 0).value());
    set_mtime(log, parse_when(c.log_time, 0).value());
    set_mtime(note, parse_when(c.note_time, 0).value());
    for (const auto& given : {std::vector<std::string>{log, note, old},
                              std::vector<std::string>{old, log, note}}) {
      LogSource logs = open_logs(given, Period{}, parse_when("2027-01-05", 0).value(),
                                 PathInMessages::kYes);
      std::vector<std::string> names;
      for (const LogFacts& facts : logs.logs()) names.push_back(facts.path);
      EXPECT_EQ(names, c.order);
      EXPECT_EQ(report_of_logs(given, Period{}, nullptr,
                               parse_when("2027-01-05", 0).value()),
                expected);
      // The years found for the order are those a search of the logs
      // gives (here one from long before their first line).
      Period all;
      all.since = parse_when("1971-01", 0);
      LogSource whole = open_logs(given, Period{},
                                  parse_when("2027-01-05", 0).value(),
                                  PathInMessages::kYes, true);
      LogSource searched = open_logs(given, all,
                                     parse_when("2027-01-05", 0).value(),
                                     PathInMessages::kYes, true);
      ASSERT_EQ(whole.logs().size(), searched.logs().size());
      for (std::size_t i = 0; i < whole.logs().size(); ++i) {
        std::vector<std::pair<std::uint64_t, std::int64_t>> a, b;
        for (const YearMark& m : whole.years(i)) a.emplace_back(m.offset, m.year);
        for (const YearMark& m : searched.years(i)) {
          b.emplace_back(m.offset, m.year);
        }
        EXPECT_EQ(a, b) << whole.logs()[i].path;
        EXPECT_EQ(a.empty(), whole.logs()[i].path == note);
        EXPECT_EQ(whole.logs()[i].path, searched.logs()[i].path);
      }
    }
  }
}

// Logs that hold the same run of the tosser (a copy beside its original, an
// archive made by cat) draw one warning naming both, and a plain run
// counts what it is given; logs that only meet in time draw none.
TEST(OpenLogsTest, LogsWithTheSameRunDrawAWarning) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  const std::string two_days = day_of_log(1, 1) + day_of_log(2, 2);
  const std::string log = dir.write("squish.log", two_days);
  const std::string copy = dir.write("squish.copy", day_of_log(2, 2));
  const std::string other = dir.write("other.log", day_of_log(3, 3));
  for (const std::string& path : {log, copy, other}) {
    set_mtime(path, parse_when("2026-12-03 12:00", 0).value());
  }
  std::string warnings;
  const std::string report =
      report_of_logs({copy, other, log}, Period{}, &warnings);
  EXPECT_EQ(warnings, "vorlen: " + log + " and " + copy +
                          " hold the same lines\n");
  // Day 2's toss of 2 counts twice: 1 + 2 + 2 + 3.
  EXPECT_NE(report.find("Total of   3 areas:               8"),
            std::string::npos)
      << report;
  report_of_logs({log, other}, Period{}, &warnings);
  EXPECT_EQ(warnings, "");
}

// The run starts of a large text, scanned in parts on every processor,
// are those of one scan on one processor, in order: with parts cut in the
// middle of runs, of long lines and of CR LF lines.
TEST(RunStartsTest, PartsGiveWhatOneScanGives) {
  ScopedTempDir dir;
  std::string text;
  int begins = 0;
  for (int i = 0; text.size() < (40u << 20); ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d Dec %02d:%02d:%02d", 1 + i % 28,
                  i % 24, i % 60, (i / 60) % 60);
    if (i % 7 == 0) {
      text += "+ " + std::string(stamp) + " SQSH Begin, Squish/2 v1.11 run " +
              std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
      ++begins;
    }
    // Some lines longer than the probe that finds a part's first line.
    const std::size_t filler = i % 500 == 0 ? 9000 : 40 + i % 90;
    text += ": " + std::string(stamp) + " SQSH    AREA.A " +
            std::string(filler, 'x') + "\n";
    // A line of a run's start that is no run start: its stamp is wrong.
    if (i % 1000 == 1) text += "+ 32 Dec 00:00:00 SQSH Begin, Squish/2\n";
  }
  text += "+ 01 Jan 00:00:00 SQSH Begin, the last line, without its end";
  ++begins;
  const std::string path = dir.write("big.log", text);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const TextSpan span{fd, 0, text.size(), path};
  const std::vector<std::uint64_t> parts = run_starts(span);
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const cpu_set_t one = testing::first_processor_of(all);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::vector<std::uint64_t> whole = run_starts(span);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ::close(fd);
  EXPECT_EQ(whole.size(), static_cast<std::size_t>(begins));
  EXPECT_EQ(parts, whole);
}

// What reading a source gives: its text, or its failure after '#'.
std::string text_of(LogSource& logs) {
  std::string text;
  char buffer[1000];
  while (logs.next_log()) {
    std::ptrdiff_t n;
    while ((n = logs.read(buffer, sizeof buffer)) > 0) text.append(buffer, n);
    if (n < 0) break;
  }
  return logs.failed() ? text + "#" + logs.failure() : text;
}

// Equal times keep the order given; the facts of the logs say which order
// was taken.
TEST(OpenLogsTest, EqualTimesKeepTheOrderGiven) {
  ScopedTempDir dir;
  const std::string a = dir.write("a", "a\n");
  const std::string b = dir.write("b", "b\n");
  const std::string c = dir.write("c", "c\n");
  set_mtime(a, 2000);
  set_mtime(b, 1000);
  set_mtime(c, 2000);
  PipeLog pipe("p\n");
  LogSource logs = open_logs({pipe.path(), c, a, b}, Period{}, 5000,
                             PathInMessages::kYes);
  std::vector<std::string> names;
  for (const LogFacts& facts : logs.logs()) names.push_back(facts.path);
  EXPECT_EQ(names, (std::vector<std::string>{b, c, a, pipe.path()}));
  EXPECT_EQ(logs.logs()[3].anchor, 5000);
  EXPECT_TRUE(logs.logs()[3].stream);
  EXPECT_EQ(logs.current(), 4u);
  ASSERT_TRUE(logs.next_log());
  EXPECT_EQ(logs.current(), 0u);
  EXPECT_EQ(logs.logs()[0].size, 2u);
  char buffer[8];
  EXPECT_EQ(logs.read(buffer, sizeof buffer), 2);
  EXPECT_EQ(text_of(logs), "c\na\np\n");
  EXPECT_EQ(logs.current(), 4u);
}

// A stream is anchored at the time of the run: its last stamp is never
// dated after it, so last December's log read on 17 December is last
// year's.
TEST(OpenLogsTest, StandardInputNeverDatesAStampInTheFuture) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  std::string log;
  for (int day = 14; day <= 20; ++day) log += day_of_log(day, day);
  std::string inside;
  for (int day = 15; day <= 17; ++day) inside += day_of_log(day, day);
  const std::string expected =
      report_of_logs({dir.write("inside.log", inside)}, Period{});
  ASSERT_NE(expected.find("AREA16"), std::string::npos);
  Period period;
  period.since = parse_when("2025-12-15", 0);
  period.until = parse_when("2025-12-18", 0);
  PipeLog pipe(log);
  std::string warnings;
  EXPECT_EQ(report_of_logs({pipe.path()}, period, &warnings,
                           parse_when("2026-12-17 10:00", 0).value()),
            expected);
  EXPECT_EQ(warnings, "");
}

TEST(OpenLogsTest, AnEmptyPeriodSaysSo) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  const std::string log =
      dir.write("squish.log", day_of_log(1, 1) + day_of_log(2, 2));
  const std::string unstamped = dir.write("other.log", "no stamp here\n");
  set_mtime(log, parse_when("2026-12-02 12:00", 0).value());
  const std::string empty = report_of_logs({unstamped}, Period{});
  const char* kWarning = "vorlen: no line of the logs lies in the period\n";
  struct Row {
    const char* name;
    std::string path;
    const char* since;
    const char* until;  // nullptr: none
    bool empty;
    const char* warning;
  };
  const Row rows[] = {
      {"before the log", log, "2025-01", "2026-01", true, kWarning},
      {"after the log", log, "2026-12-03", nullptr, true, kWarning},
      {"between two runs", log, "2026-12-01 12:00", "2026-12-02", true,
       kWarning},
      {"around the log", log, "2026-12", nullptr, false, ""},
      {"no stamp in the logs", unstamped, "2026-12", nullptr, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Period period;
    period.since = parse_when(row.since, 0);
    if (row.until != nullptr) period.until = parse_when(row.until, 0);
    std::string warnings;
    const std::string report = report_of_logs({row.path}, period, &warnings);
    EXPECT_EQ(warnings, row.warning);
    EXPECT_EQ(report == empty, row.empty);
  }
}

// Standard input closed (<&-): the same failure with a period as without,
// before any file can take its descriptor.
TEST(OpenLogsTest, ClosedStandardInputFailsWithAndWithoutAPeriod) {
  ScopedTempDir dir;
  const std::string log = dir.write("squish.log", day_of_log(1, 1));
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ::close(STDIN_FILENO);
  Period period;
  period.since = 0;
  std::string messages[2];
  for (int i = 0; i < 2; ++i) {
    messages[i] = fatal_message_of([&] {
      LogSource logs = open_logs({log, "-"}, i == 0 ? Period{} : period, 0,
                                 PathInMessages::kYes);
      text_of(logs);
    });
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  for (const std::string& message : messages) {
    EXPECT_EQ(message,
              "unable to read file: standard input: Bad file descriptor\n");
  }
}

// A log cut shorter while it is read (logrotate's copytruncate) is a read
// failure, whole or under a period.
TEST(OpenLogsTest, ALogThatShrinksWhileReadFails) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  std::string text;
  for (int day = 1; day <= 9; ++day) text += day_of_log(day, day);
  Period period;
  period.since = parse_when("2026-12-02", 0);
  for (const Period& chosen : {Period{}, period}) {
    SCOPED_TRACE(chosen.whole() ? "whole" : "period");
    const std::string log = dir.write("squish.log", text);
    set_mtime(log, parse_when("2026-12-10", 0).value());
    LogSource logs = open_logs({log}, chosen, 0, PathInMessages::kYes);
    ASSERT_TRUE(logs.next_log());
    char buffer[100];
    ASSERT_EQ(logs.read(buffer, sizeof buffer), 100);
    ASSERT_EQ(::truncate(log.c_str(), 300), 0);
    std::ptrdiff_t n;
    while ((n = logs.read(buffer, sizeof buffer)) > 0) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(logs.failure(),
              "unable to read file: " + log + ": unexpected end of file\n");
  }
}

// Many logs under a period, with few descriptors to spare: the plain logs
// past those kept open are copied like the gzip ones, and the report is
// that of the logs read whole.
TEST(OpenLogsTest, ManyLogsUnderAPeriodWithFewDescriptors) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  std::vector<std::string> paths;
  std::string all;
  const std::time_t first = parse_when("2026-01-01", 0).value();
  for (int i = 0; i < 200; ++i) {
    const std::string text = day_of_log(1 + i % 28, i + 1);
    all += text;
    const std::string name = "squish.log." + std::to_string(i);
    const std::string path =
        i % 2 == 0 ? dir.write(name + ".gz", gzip(text)) : dir.write(name, text);
    // One log a day of December, 28 of them a year, each touched at the
    // end of its month; all before 2038, so that a 32-bit time_t holds
    // them.
    struct tm when{};
    when.tm_year = 2000 - 1900 + i / 28;
    when.tm_mon = 11;
    when.tm_mday = 28;
    when.tm_hour = 12;
    set_mtime(path, timegm(&when));
    paths.insert(paths.begin(), path);  // newest first, as a glob gives
  }
  Period period;
  period.since = parse_when("1999-01", 0);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string report;
  std::string failure;
  try {
    report = report_of_logs(paths, period, nullptr, first);
  } catch (const FatalError& e) {
    failure = e.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(report, report_of_logs({dir.write("all.log", all)}, Period{}));
}

// The search stops at the stretch's start: an older gzip log is never
// inflated, so a corrupt one does not stop the report of the last day.
TEST(OpenLogsTest, LogsBeforeTheStretchAreNotRead) {
  ScopedTz tz("UTC");
  ScopedTempDir dir;
  const std::string old = dir.write("squish.log.1.gz", "\x1f\x8b" "corrupt");
  const std::string log =
      dir.write("squish.log", day_of_log(9, 9) + day_of_log(10, 10));
  set_mtime(old, parse_when("2026-12-08", 0).value());
  set_mtime(log, parse_when("2026-12-10 12:00", 0).value());
  Period last_day;
  last_day.since = parse_when("2026-12-10", 0);
  const std::string report = report_of_logs({log, old}, last_day);
  EXPECT_NE(report.find("AREA10"), std::string::npos);
  EXPECT_EQ(report.find("AREA9 "), std::string::npos);
  EXPECT_EQ(fatal_message_of([&] { report_of_logs({log, old}, Period{}); }),
            "unable to read file: " + old + ": unknown compression method\n");
}

// The scratch file's failures name the directory tried.
TEST(OpenLogsTest, ScratchFileFailuresNameTheDirectory) {
  ScopedTempDir dir;
  const std::string log = dir.write("squish.log.gz", gzip(day_of_log(1, 1)));
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  const std::string missing = dir.path() + "/none";
  setenv("TMPDIR", missing.c_str(), 1);
  Period period;
  period.since = 0;
  const std::string message =
      fatal_message_of([&] { report_of_logs({log}, period); });
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(message, "unable to make a temporary file in " + missing +
                         ": No such file or directory\n");
}

}  // namespace
}  // namespace vorlen

namespace vorlen {
namespace {

TEST(TosserFormTest, MarkStampAndTag) {
  struct Row {
    const char* line;
    bool tosser;
  };
  const Row rows[] = {
      {"+ 22 Nov 02:00:04 SQSH Begin, Squish/2 v1.11", true},
      {":   FIDONEWS       (Toss=0012)", false},
      {": 22 Nov 02:00:05 SQSH    FIDONEWS       (Toss=0012)", true},
      {"  22 Nov 02:00:05 SQSH  ZIPing mail for 2:331/1 (1234 bytes)", true},
      {"! 22 Nov 02:00:05 SQSH Invalid packet: x.pkt", true},
      {"  22 Nov 02:00:05 NEF  RCV: AREA FILE 100", true},
      {"  22 Nov 02:00:05 TICK AREA: FILES", true},
      {"  22 Nov 02:00:05 SQSH", false},          // nothing after the tag
      {"  22 Nov 02:00:05 sqsh Begin", false},    // tag not in capitals
      {"  22 Nov 02:00:05 SQ Begin", false},      // two letters
      {"  22 Nov 02:00:05 SQSHX Begin", false},   // five letters
      {"  22 Nov 02:00:05  SQSH Begin", false},   // tag a column late
      {"  32 Nov 02:00:05 SQSH Begin", false},    // no such day
      {"  22 nov 02:00:05 SQSH Begin", false},    // month as never written
      {"  22 Nov 24:00:05 SQSH Begin", false},    // no such hour
      {"\t 22 Nov 02:00:05 SQSH Begin", false},   // a control byte as mark
      {"+22 Nov 02:00:05 SQSH Begin", false},     // no blank after the mark
      {"EchoArea FIDONEWS /fido/msg/fidonews -$ 2:335/1", false},
      {"2026-11-22 02:00:05 hpt toss started", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tosser_form(row.line), row.tosser) << row.line;
  }
}

// A watch that keeps what it was told.
class KeptWatch : public ReadingWatch {
 public:
  void chunk_read(const LogSource& source) override {
    reads.push_back({source.current(), source.stored_offset()});
  }
  void no_tosser_line(const LogFacts& log) override {
    unlike.push_back(log.name);
  }
  void done(bool) override { ++done_calls; }

  std::vector<std::pair<std::size_t, std::uint64_t>> reads;
  std::vector<std::string> unlike;
  int done_calls = 0;
};

// Reads `paths` (each a minute newer than the one before) with a watch;
// `read` gets the paths in the order they were read, which the watch's
// indices refer to, and `sizes` their sizes as the source tells them.
KeptWatch watch_of(const std::vector<std::string>& paths,
                   std::vector<std::string>& read,
                   std::vector<std::uint64_t>* sizes = nullptr) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::time_t t = 1700000000 + static_cast<std::time_t>(60 * i);
    const utimbuf times{t, t};
    ::utime(paths[i].c_str(), &times);
  }
  reset_store();
  StatCounters& counters = run_memory.counters;
  zero_counters(counters);
  KeptWatch watch;
  LogSource logs = open_logs(paths, Period{}, 1800000000, PathInMessages::kYes);
  read.clear();
  for (const LogFacts& facts : logs.logs()) {
    read.push_back(facts.path);
    if (sizes != nullptr) sizes->push_back(facts.size);
  }
  readlog(logs, counters, nullptr, nullptr, &watch);
  reset_store();
  zero_counters(counters);
  return watch;
}

TEST(ReadingWatchTest, NamesEachLogWithoutATosserLine) {
  ScopedTempDir dir;
  const std::string good =
      "\n+ 22 Nov 02:00:04 SQSH Begin, Squish/2 v1.11\n"
      ": 22 Nov 02:00:05 SQSH    FIDONEWS       (Toss=0012)\n";
  // 300 KiB of lines of no tosser's form: the watch looks at every chunk.
  std::string junk;
  while (junk.size() < 300 * 1024) junk += "EchoArea FIDONEWS /fido/msg -$\n";
  // A binary file: every byte value, NUL and line ends included.
  std::string binary;
  for (int i = 0; i < 200000; ++i) {
    binary += static_cast<char>((i * 7919) % 256);
  }
  const std::vector<std::string> paths = {
      dir.write("squish.log", good),
      dir.write("squish.cfg", junk),
      dir.write("empty.log", ""),
      dir.write("late.log", junk + good),  // found past many chunks
      dir.write("blob.bin", binary),
      dir.write("old.log.gz", gzip(junk)),
      dir.write("new.log.gz", gzip(good)),
  };
  std::vector<std::string> read;
  std::vector<std::uint64_t> sizes;
  const KeptWatch watch = watch_of(paths, read, &sizes);
  std::vector<std::string> unlike;
  for (const std::string& path : read) {
    if (path == paths[1] || path == paths[4] || path == paths[5]) {
      unlike.push_back(path);
    }
  }
  EXPECT_EQ(watch.unlike, unlike);
  EXPECT_EQ(watch.done_calls, 1);
  // Every log's chunks come in order, the offsets growing to the bytes
  // stored; a gzip log among others is read from the copy of its text
  // made for the order, and its offsets grow to the text's size.
  std::vector<std::uint64_t> last(paths.size(), 0);
  std::size_t log_before = 0;
  for (const auto& [log, offset] : watch.reads) {
    ASSERT_LT(log, paths.size());
    EXPECT_GE(log, log_before);
    EXPECT_GE(offset, last[log]);
    last[log] = offset;
    log_before = log;
  }
  for (std::size_t i = 0; i < read.size(); ++i) {
    const std::size_t stored =
        read[i] == paths[5]   ? junk.size()
        : read[i] == paths[6] ? good.size()
                              : contents_of(read[i]).size();
    EXPECT_EQ(last[i], stored) << read[i];
    EXPECT_EQ(sizes[i], stored) << read[i];
  }
}

}  // namespace
}  // namespace vorlen
