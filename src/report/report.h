#ifndef VORLEN_REPORT_REPORT_H_
#define VORLEN_REPORT_REPORT_H_

// The report writer: ranks the counters and prints the report, as the
// 80-column text, as JSON or as an HTML page.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "timeline/timeline.h"

namespace vorlen {

// Buffered output to a file descriptor. A write that fails ends the run
// with "unable to write report: <system error text>".
class ReportOut {
 public:
  explicit ReportOut(int fd) : fd_(fd) {}
  ~ReportOut() = default;
  ReportOut(const ReportOut&) = delete;
  ReportOut& operator=(const ReportOut&) = delete;

  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes `text` character for character.
  void write(std::string_view text);
  void flush();

 private:
  void write_all(const char* data, std::size_t size);

  int fd_;
  std::size_t used_ = 0;
  char buffer_[64 * 1024];
};

// One entry of a ranking: the ranking counter at a slot, and the slot.
struct RankEntry {
  std::int64_t count;
  int index;
};

// The ranking's comparison: 1 when b's count is greater, 0 when equal,
// -1 when smaller, so that the highest count comes first.
int sort_function(const RankEntry& a, const RankEntry& b);

enum class Underline { kNo, kYes };

// Writes `text` centred in 80 columns: with an underline as an empty line,
// the title, its dashes and an empty line; without, the title line alone.
// A text longer than 80 characters is written with no indent.
void centerline(ReportOut& out, std::string_view text, Underline underline);

enum class ReportFormat { kText, kJson, kHtml };

struct ReportOptions {
  ReportFormat format = ReportFormat::kText;
  // 0: every row; N >= 1: the first N rows of each ranked section.
  std::int64_t top = 0;
  // The period asked for, when given: since inclusive, until exclusive.
  std::optional<std::time_t> since;
  std::optional<std::time_t> until;
  // The tables of traffic over time to add after the report (--by).
  TimeTablesWanted by;
};

// Writes the whole report for `counters`, the name tables and the tool
// flags to `fd` in the format of `options` and flushes it; the tables of
// options.by come from `buckets` (none met when it is null).
void writeoutput(const StatCounters& counters, int fd,
                 const ReportOptions& options = {},
                 const TimeBuckets* buckets = nullptr);

}  // namespace vorlen

#endif  // VORLEN_REPORT_REPORT_H_
