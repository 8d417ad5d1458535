#ifndef VORLEN_REPORT_MODEL_H_
#define VORLEN_REPORT_MODEL_H_

// The report as plain data: every section with the rows it prints and its
// totals, worked out once from the counters and then written as text, JSON
// or HTML, so the three formats cannot disagree.

#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/changes.h"
#include "problems/problems.h"
#include "report/activity.h"
#include "store/layout.h"
#include "store/store.h"
#include "timeline/timeline.h"

namespace vorlen {

// One entry of a ranking: the ranking counter at a slot, and the slot.
struct RankEntry {
  std::int64_t count;
  int index;
};

// The ranking's comparison: 1 when b's count is greater, 0 when equal,
// -1 when smaller, so that the highest count comes first.
int sort_function(const RankEntry& a, const RankEntry& b);

// One row of a section: a used slot of a name table, with the count of
// each counter of that table and the count's share of its total.
struct ReportRow {
  std::string_view name;
  // By the counter's column among its table's (layout_of(c).column).
  std::int64_t counts[kMostCountersOfTable] = {};
  double shares[kMostCountersOfTable] = {};
  // NEF inbound: the average size of the area's files, bytes over files.
  std::int64_t average_size = 0;

  std::int64_t count(Counter c) const { return counts[layout_of(c).column]; }
  // The percentage of count(c) in the total of c over the used slots.
  double share(Counter c) const { return shares[layout_of(c).column]; }
};

struct ReportSection {
  bool shown = false;  // the tool and dupes sections print only when seen
  std::vector<ReportRow> rows;
  // The number of the totals line: the used slots of the table, or, in the
  // node sections, the rows the section lists before any --top cut.
  int counted = 0;
  // Each counter of the table added up over every used slot, whatever the
  // section lists.
  std::int64_t totals[kMostCountersOfTable] = {};
  // The rows that --top left out, for the page to say so.
  std::size_t cut_rows = 0;

  std::int64_t total(Counter c) const { return totals[layout_of(c).column]; }
};

// The problem lines of the log, when asked for: every kind and every node
// of insecure packets, never cut by --top.
struct ProblemsSection {
  bool shown = false;
  std::vector<ProblemRow> rows;
  std::int64_t lines = 0;
  std::vector<InsecureRow> insecure;  // shown when not empty
  int insecure_nodes = 0;             // the rows less any "(other nodes)"
  std::int64_t insecure_packets = 0;
};

// The texts of the model that came from the log as every writer shows
// them (base/shown.h): a text with a control byte is kept here as shown,
// and the model's view points to the copy. Most texts hold none and point
// where they are. Moving keeps the copies where they are; copying would
// leave the views pointing into the first model, so it is not allowed.
// The last days of the span an activity row shows, the last of them the
// span's last day.
constexpr int kActivityWeek = 7;

// A row of the echo area activity: an area of the report's table, or one
// with traffic in the span. Days are numbered from 1970-01-01.
struct AreaActivityRow {
  std::string_view tag;
  // The first and last day with tossed messages up to the span's end, as
  // far back as anything is known (with a history, before the span too).
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  bool idle = false;  // no message tossed in the span
  // Over the span: the days with tossed messages, the messages tossed and
  // the dupes (the undated ones included), messages a day of the span.
  std::int64_t days = 0;
  std::int64_t tossed = 0;
  std::int64_t dupes = 0;
  double daily = 0.0;
  // The messages tossed on each of the span's last seven days, oldest
  // first; a day before the span's first is not in it.
  std::int64_t week[kActivityWeek] = {};
  bool in_span[kActivityWeek] = {};
};

// A row of the link activity: a node of the report's table, or one with
// traffic in the span.
struct LinkActivityRow {
  std::string_view node;
  // The last day a packet came from the node (messages received) and the
  // last day mail was packed for it (bytes sent), up to the span's end.
  std::optional<std::int64_t> last_in;
  std::optional<std::int64_t> last_out;
  // Over the span: the days of each, and the messages and bytes.
  std::int64_t days_in = 0;
  std::int64_t days_out = 0;
  std::int64_t received = 0;
  std::int64_t sent = 0;
  // Nothing came from the node in the seven days up to the span's end, all
  // of them known (in the span, or recorded before it), while mail was
  // packed for it on one of them: it stopped picking up.
  bool stopped = false;
};

struct ActivitySection {
  bool shown = false;
  bool dated = false;  // the span has days
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t span_days = 0;
  std::vector<AreaActivityRow> areas;
  std::vector<LinkActivityRow> links;
};

class ShownTexts {
 public:
  ShownTexts() = default;
  ShownTexts(ShownTexts&&) = default;
  ShownTexts& operator=(ShownTexts&&) = default;
  ShownTexts(const ShownTexts&) = delete;
  ShownTexts& operator=(const ShownTexts&) = delete;

  // `text` as shown, valid as long as the texts it points into and this.
  std::string_view operator()(std::string_view text);

 private:
  std::forward_list<std::string> copies_;
};

// The years of the report's two dates, noted from the change stream for
// the page's title: the year of the time of the first run start and of the
// last run end, with the 15 characters of each stamp.
class TitleYears final : public ChangeListener {
 public:
  struct Dated {
    std::string text;
    std::int64_t year = 0;
  };
  void time(const PieceTime& t) override { now_ = t; }
  void date(DateKind kind, std::string_view text) override;
  bool needs_times() const override { return true; }
  // The years come from the times of the dates alone: a reading gathers
  // no count for the page (a call a count cost a fifth of its time).
  bool needs_counts() const override { return false; }

  // The year of `date` when it is the stamp noted for `kind`.
  std::optional<std::int64_t> year_of(DateKind kind,
                                      std::string_view date) const;

 private:
  PieceTime now_;
  std::optional<Dated> first_;
  std::optional<Dated> last_;
};

struct ReportModel {
  // Every name, date and problem text below as it is shown.
  ShownTexts shown_texts;
  std::string_view firstdate;
  std::string_view lastdate;
  // The text title leaves out an empty date (ReportOptions::undated_title).
  bool undated_title = false;
  // The years of the two dates, where the reading gave them (TitleYears).
  std::optional<std::int64_t> first_year;
  std::optional<std::int64_t> last_year;
  ReportSection areas;
  ReportSection sqprv;  // rows only: no totals
  ReportSection outbound;
  ReportSection inbound;
  ReportSection dupes;  // rows in table order
  // The areas without traffic, in the order of the area ranking.
  std::vector<std::string_view> idle_areas;
  ReportSection tick_areas;
  ReportSection tick_nodes;
  ReportSection nef_inbound;
  ReportSection nef_outbound;
  // Traffic over time: the tables of time.wanted (none wanted: none shown).
  TimeTables time;
  ProblemsSection problems;
  // Echo area and link activity (--activity).
  ActivitySection activity;
};

// The model of the report for `counters`, the name tables and the tool
// flags. With `top` of 1 or more each ranked section keeps only its first
// `top` rows; its totals stay those of every row. Names point into the
// name tables, or into the model's shown_texts for a name with a control
// byte. With `problems`, the problems section is shown, its texts pointing
// into `problems` in the same way.
ReportModel make_report_model(const StatCounters& counters, std::int64_t top,
                              const ProblemLines* problems = nullptr);

// The activity sections of `days` in `order`, each cut to its first `top`
// rows (0: every row): a row for each area and node of the report's
// name tables, then for each other name with traffic in the span; names
// shown through `shown_texts`.
ActivitySection make_activity_section(const ActivityDays& days,
                                      ActivityOrder order, std::int64_t top,
                                      ShownTexts& shown_texts);

// Percentage of `count` in `total`; 0 when the total is 0.
double percent(std::int64_t count, std::int64_t total);

}  // namespace vorlen

#endif  // VORLEN_REPORT_MODEL_H_
