// Opening the logs: their order, the failures, and the stretch of a
// period, against the report of the stretch cut out as a file.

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

#include "log/logs.h"
#include "log/period.h"
#include "log/pieces.h"
#include "log/readlog.h"
#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::report_of;
using testing::ScopedTempDir;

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

}  // namespace
}  // namespace vorlen
