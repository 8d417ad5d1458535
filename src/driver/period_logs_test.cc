// The report of a period against the report of its stretch cut out as a
// file: on multi-year logs of the generator, the period read through the
// backward search equals the plain log that a forward reading cuts.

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

#include "driver/driver.h"
#include "driver/options.h"
#include "log/period.h"
#include "log/pieces.h"
#include "test_util.h"

namespace vorlen {
namespace {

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
  std::optional<std::int64_t> year;
  std::time_t after = anchor;
  for (std::size_t i = pieces.size(); i-- > 0;) {
    if (!pieces[i].stamp) continue;
    const std::int64_t from = year ? *year : local_year(anchor);
    year = nearest_year(*pieces[i].stamp, from, after);
    pieces[i].time = after = stamp_time(*pieces[i].stamp, *year);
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

std::string report_of_run(const Options& options, const std::string& out) {
  std::FILE* file = std::fopen(out.c_str(), "w+");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  ::testing::internal::CaptureStderr();
  run_stages(options, fileno(file));
  ::testing::internal::GetCapturedStderr();
  std::fclose(file);
  return contents_of(out);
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
  const std::string out = dir.path() + "/report.txt";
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
      Options options;
      options.form = CommandForm::kOptions;
      options.config = cfg;
      if (period[0]) options.since = parse_when(period[0], 0);
      if (period[1]) options.until = parse_when(period[1], 0);
      const std::string stretch =
          cut_forward(bytes, anchor, options.since, options.until);
      if (!stretch.empty() && stretch.size() < bytes.size()) ++inner;
      {
        std::ofstream file(cut, std::ios::binary);
        file << stretch;
      }
      Options whole;
      whole.config = cfg;
      whole.logs = {cut};
      const std::string expected = report_of_run(whole, out);
      options.logs = {log};
      EXPECT_EQ(report_of_run(options, out), expected);
      options.logs = {packed};
      EXPECT_EQ(report_of_run(options, out), expected);
    }
  }
  // Each log spans three years, from 2023 or 2024 to 2026 or 2027: six
  // of the periods cut a part of it.
  EXPECT_GE(inner, 15);
}

}  // namespace
}  // namespace vorlen
