#ifndef VORLEN_REPORT_MODEL_H_
#define VORLEN_REPORT_MODEL_H_

// The report as plain data: every section with the rows it prints and its
// totals, worked out once from the counters and then written as text, JSON
// or HTML, so the three formats cannot disagree.

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "timeline/timeline.h"

namespace vorlen {

// One row as the report prints it. Which count stands where is the order of
// the text report's columns:
//   areas, tick areas         tossed, scanned
//   outbound, inbound, dupes  the count
//   tick nodes                files
//   NEF inbound               files, bytes, average file size
//   NEF outbound              files, bytes
//   SqPrv                     private, private scanned, public, public scanned
struct ReportRow {
  std::string_view name;
  std::int64_t count[4] = {};
  // The percentage of count[0] and count[1] in their column totals.
  double share[2] = {};
};

struct ReportSection {
  bool shown = false;  // the tool and dupes sections print only when seen
  std::vector<ReportRow> rows;
  // The number of the totals line: the used slots of the table, or, in the
  // node sections, the rows the section lists before any --top cut.
  int counted = 0;
  std::int64_t total[2] = {};
};

struct ReportModel {
  std::string_view firstdate;
  std::string_view lastdate;
  ReportSection areas;
  ReportSection sqprv;  // rows only: no totals
  ReportSection outbound;
  ReportSection inbound;
  ReportSection dupes;  // rows in table order; total[0] is all dupes
  // The areas without traffic, in the order of the area ranking.
  std::vector<std::string_view> idle_areas;
  ReportSection tick_areas;
  ReportSection tick_nodes;
  ReportSection nef_inbound;
  ReportSection nef_outbound;
  // Traffic over time: the tables of time.wanted (none wanted: none shown).
  TimeTables time;
};

// The model of the report for `counters`, the name tables and the tool
// flags. With `top` of 1 or more each ranked section keeps only its first
// `top` rows; its totals stay those of every row. Names point into the
// name tables.
ReportModel make_report_model(const StatCounters& counters, std::int64_t top);

// Percentage of `count` in `total`; 0 when the total is 0.
double percent(std::int64_t count, std::int64_t total);

}  // namespace vorlen

#endif  // VORLEN_REPORT_MODEL_H_
