#ifndef VORLEN_REPORT_REPORT_H_
#define VORLEN_REPORT_REPORT_H_

// The report room: from the counters, the name tables and the tool flags
// of a run to the finished report, as the 80-column text of 1996, as JSON
// or as an HTML page, written to a file descriptor.

#include <cstdint>
#include <ctime>
#include <optional>

#include "report/activity.h"
#include "store/store.h"
#include "time/time.h"
#include "timeline/timeline.h"

namespace vorlen {

class ProblemLines;
class TitleYears;

enum class ReportFormat { kText, kJson, kHtml };

struct ReportOptions {
  ReportFormat format = ReportFormat::kText;
  // 0: every row; N >= 1: the first N rows of each ranked section.
  std::int64_t top = 0;
  // The period asked for, when given: since inclusive, until exclusive.
  std::optional<Moment> since;
  std::optional<Moment> until;
  // The tables of traffic over time to add after the report (--by).
  TimeTablesWanted by;
  // A title date the log did not give is left out, not shown empty (the
  // option form; the 1996 one keeps "for  through ").
  bool undated_title = false;
  // The echo area and link activity sections and their order (--activity).
  std::optional<ActivityOrder> activity;
};

// Writes the whole report for `counters`, the name tables and the tool
// flags to `fd` in the format of `options` and flushes it; the tables of
// options.by come from `buckets` (none met when it is null), and with
// `problems`, the problem lines too; the page's title gives its dates the
// years that `years` noted; with options.activity, the activity sections
// of `activity` (nothing met when it is null). A write that fails ends the
// run with "unable to write report: <system error text>".
void writeoutput(const StatCounters& counters, int fd,
                 const ReportOptions& options = {},
                 const TimeBuckets* buckets = nullptr,
                 const ProblemLines* problems = nullptr,
                 const TitleYears* years = nullptr,
                 const ActivityDays* activity = nullptr);

}  // namespace vorlen

#endif  // VORLEN_REPORT_REPORT_H_
