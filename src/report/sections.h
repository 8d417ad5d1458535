#ifndef VORLEN_REPORT_SECTIONS_H_
#define VORLEN_REPORT_SECTIONS_H_

// The report's sections as one list, in the order every format writes
// them: each one's title, its key in the JSON document, its columns and
// where the model keeps its rows. The text, JSON and HTML writers walk
// this list, so a section added here appears in every format.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "report/model.h"
#include "store/layout.h"
#include "timeline/timeline.h"

namespace vorlen {

enum class SectionId : std::uint8_t {
  kAreas,
  kSqprv,
  kOutbound,
  kInbound,
  kDupes,
  kIdleAreas,
  kTickAreas,
  kTickNodes,
  kNefInbound,
  kNefOutbound,
  kByMonth,
  kByDay,
  kByHour,
  kProblems,
  kInsecure,
  kAreaActivity,
  kLinkActivity,
};

// The shape of a section's data, which decides how the JSON and HTML
// writers lay it out.
enum class SectionKind : std::uint8_t {
  kTable,      // rows of a name table, with their totals
  kRows,       // rows of a name table alone, without totals (SqPrv)
  kIdleAreas,  // the tags of the areas without traffic
  kTime,       // a table of traffic over time
  kProblems,   // the problem lines, by kind
  kInsecure,   // the insecure packets, by node
  // The echo areas' and the links' traffic by day (--activity).
  kAreaActivity,
  kLinkActivity,
};

// The member of the JSON document that gathers sections; it is null when
// none of its sections is shown.
enum class Group : std::uint8_t { kNone, kTick, kNef, kTimeline, kProblems };

enum class Share : bool { kNo, kYes };
enum class Total : bool { kNo, kYes };

// What a column shows of a row.
enum class Figure : std::uint8_t {
  kCount,        // the count of the column's counter
  kAverageSize,  // the row's average file size (ReportRow::average_size)
};

// A column of counts of a table section.
struct SectionColumn {
  // Whose count the column shows; its JSON key is the counter's own
  // (kCounters[..].json), but for a figure worked out from counts.
  Counter counter = Counter::kAreeToss;
  const char* heading = nullptr;  // the page's heading of the column
  Share share = Share::kNo;       // the count's share follows it on the page
  Total total = Total::kNo;       // the totals add it up
  Figure figure = Figure::kCount;
};

// The most columns of counts a section has (SqPrv: four).
constexpr int kMostColumns = 4;

struct SectionLayout {
  SectionId id;
  SectionKind kind;
  // The text report's centred title and the page's heading. With
  // `title_one`, it holds "%zu" for the number of rows, and `title_one` is
  // the title of a single row.
  const char* title;
  const char* title_one = nullptr;
  // Where the JSON document holds the section: the key in its group. With
  // no key (problems), the section's members go straight into the group.
  Group group = Group::kNone;
  const char* json = nullptr;
  // The JSON document holds the key only when the section is shown, so
  // that a report without the option is the one it always was.
  bool json_when_shown = false;

  // Rows (tables, time tables): the heading of the name column on the page
  // (and of the label column of a time table), and the JSON key of a row's
  // name or label.
  const char* name_heading = nullptr;
  const char* name_key = nullptr;

  // Table sections: where the model keeps the rows, the columns of counts
  // in their order, what the totals line counts ("areas", "nodes"; none:
  // the page has no totals row) and the JSON key of that number (none:
  // not written).
  ReportSection ReportModel::*rows = nullptr;
  SectionColumn columns[kMostColumns] = {};
  const char* counted = nullptr;
  const char* json_counted = nullptr;
  bool bar = false;  // the page draws the share of the first column
  // The row of the area tagged exactly "NETMAIL" shows its first column
  // only, as the 1996 report prints it (first_column_only).
  bool netmail_first_only = false;

  // Time tables: whether the report asks for the table, and its rows. The
  // JSON label of an hour's row is the hour's number.
  bool TimeTablesWanted::*wanted = nullptr;
  std::vector<TimeRow> TimeTables::*time_rows = nullptr;
  bool hour_number = false;

  // The columns in use.
  constexpr std::span<const SectionColumn> column_list() const {
    std::size_t n = 0;
    while (n < kMostColumns && columns[n].heading != nullptr) ++n;
    return {columns, n};
  }
};

// clang-format off
inline constexpr SectionLayout kSections[] = {
    {.id = SectionId::kAreas, .kind = SectionKind::kTable,
     // The text report prints it under the report's title, untitled.
     .title = "Area traffic",
     .json = "areas", .name_heading = "Area tag", .name_key = "tag",
     .rows = &ReportModel::areas,
     .columns = {
         {Counter::kAreeToss, "Tossed Msgs", Share::kYes, Total::kYes},
         {Counter::kAreeScan, "Scanned Msgs", Share::kYes, Total::kYes}},
     .counted = "areas", .json_counted = "known", .bar = true,
     .netmail_first_only = true},
    {.id = SectionId::kSqprv, .kind = SectionKind::kRows,
     .title = "SqPrv report",
     .json = "sqprv", .name_heading = "Area Tag", .name_key = "tag",
     .rows = &ReportModel::sqprv,
     .columns = {{Counter::kPrivToss, "Private"},
                 {Counter::kPrivScan, "Scanned"},
                 {Counter::kPubToss, "Public"},
                 {Counter::kPubScan, "Scanned"}}},
    {.id = SectionId::kOutbound, .kind = SectionKind::kTable,
     .title = "Outbound packets (uncompressed)",
     .json = "outbound", .name_heading = "Node number", .name_key = "node",
     .rows = &ReportModel::outbound,
     .columns = {{Counter::kNodeBytes, "Bytes sent", Share::kYes, Total::kYes}},
     .counted = "nodes", .json_counted = "nodes", .bar = true},
    {.id = SectionId::kInbound, .kind = SectionKind::kTable,
     .title = "Inbound messages",
     .json = "inbound", .name_heading = "Node number", .name_key = "node",
     .rows = &ReportModel::inbound,
     .columns = {{Counter::kNodeMsgs, "Messages received", Share::kYes,
                  Total::kYes}},
     .counted = "nodes", .json_counted = "nodes", .bar = true},
    {.id = SectionId::kDupes, .kind = SectionKind::kTable,
     .title = "Dupes",
     .json = "dupes", .name_heading = "Area tag", .name_key = "tag",
     .rows = &ReportModel::dupes,
     .columns = {{Counter::kDupeCount, "Dupes", Share::kYes, Total::kYes}},
     .bar = true},
    {.id = SectionId::kIdleAreas, .kind = SectionKind::kIdleAreas,
     .title = "The following %zu areas had no traffic",
     .title_one = "The following area had no traffic",
     .json = "idle_areas"},
    {.id = SectionId::kTickAreas, .kind = SectionKind::kTable,
     .title = "Tick log report",
     .group = Group::kTick, .json = "areas",
     .name_heading = "Area tag", .name_key = "area",
     .rows = &ReportModel::tick_areas,
     .columns = {{Counter::kTickToss, "Tossed Files", Share::kYes, Total::kYes},
                 {Counter::kTickScan, "Scanned Files", Share::kYes,
                  Total::kYes}},
     .counted = "areas", .json_counted = "areas", .bar = true},
    {.id = SectionId::kTickNodes, .kind = SectionKind::kTable,
     .title = "Outbound files",
     .group = Group::kTick, .json = "nodes",
     .name_heading = "Node number", .name_key = "node",
     .rows = &ReportModel::tick_nodes,
     .columns = {{Counter::kNodeTickFiles, "Files sent", Share::kYes,
                  Total::kYes}},
     .counted = "nodes", .json_counted = "nodes", .bar = true},
    {.id = SectionId::kNefInbound, .kind = SectionKind::kTable,
     .title = "NEF inbound report",
     .group = Group::kNef, .json = "inbound",
     .name_heading = "Area tag", .name_key = "area",
     .rows = &ReportModel::nef_inbound,
     .columns = {{Counter::kNefRcvFiles, "Tossed files", Share::kYes,
                  Total::kYes},
                 {Counter::kNefRcvBytes, "Tossed bytes", Share::kYes,
                  Total::kYes},
                 {Counter::kNefRcvBytes, "Aver. dim.", Share::kNo, Total::kNo,
                  Figure::kAverageSize}},
     .counted = "areas", .json_counted = "areas", .bar = true},
    {.id = SectionId::kNefOutbound, .kind = SectionKind::kTable,
     .title = "NEF outbound report",
     .group = Group::kNef, .json = "outbound",
     .name_heading = "Node number", .name_key = "node",
     .rows = &ReportModel::nef_outbound,
     .columns = {{Counter::kNodeNefFiles, "Files sent", Share::kYes,
                  Total::kYes},
                 {Counter::kNodeNefBytes, "Bytes sent", Share::kYes,
                  Total::kYes}},
     .counted = "nodes", .json_counted = "nodes", .bar = true},
    {.id = SectionId::kByMonth, .kind = SectionKind::kTime,
     .title = "Traffic by month",
     .group = Group::kTimeline, .json = "month",
     .name_heading = "Month", .name_key = "month",
     .wanted = &TimeTablesWanted::month, .time_rows = &TimeTables::months},
    {.id = SectionId::kByDay, .kind = SectionKind::kTime,
     .title = "Traffic by day",
     .group = Group::kTimeline, .json = "day",
     .name_heading = "Day", .name_key = "day",
     .wanted = &TimeTablesWanted::day, .time_rows = &TimeTables::days},
    {.id = SectionId::kByHour, .kind = SectionKind::kTime,
     .title = "Traffic by hour of day, all days added",
     .group = Group::kTimeline, .json = "hour",
     .name_heading = "Hour", .name_key = "hour",
     .wanted = &TimeTablesWanted::hour, .time_rows = &TimeTables::hours,
     .hour_number = true},
    {.id = SectionId::kProblems, .kind = SectionKind::kProblems,
     .title = "Problems", .group = Group::kProblems},
    {.id = SectionId::kInsecure, .kind = SectionKind::kInsecure,
     .title = "Insecure packets", .group = Group::kProblems,
     .json = "insecure"},
    {.id = SectionId::kAreaActivity, .kind = SectionKind::kAreaActivity,
     .title = "Echo area activity",
     .json = "area_activity", .json_when_shown = true,
     .name_heading = "Area tag", .name_key = "tag"},
    {.id = SectionId::kLinkActivity, .kind = SectionKind::kLinkActivity,
     .title = "Link activity",
     .json = "link_activity", .json_when_shown = true,
     .name_heading = "Node number", .name_key = "node"},
};
// clang-format on

// The headings of the time tables' columns, by TimeColumn; their JSON
// keys are those of the time columns' counters.
inline constexpr const char* kTimeHeadings[kTimeColumnCount] = {
    "Tossed", "Scanned", "Dupes", "Bytes sent", "Msgs received"};

// The entry of `id` in kSections.
const SectionLayout& section_layout(SectionId id);

// Whether the report shows the section. The idle areas are always shown,
// a list of none included; the writers leave out what an empty list or
// table of theirs would print.
bool shown(const SectionLayout& entry, const ReportModel& model);

// The section's title for a section of `rows` rows.
std::string title_of(const SectionLayout& entry, std::size_t rows);

// The title of the whole report: "Squish log report for <first> through
// <last>".
std::string report_title(const ReportModel& model);

// The JSON key of the group; null for Group::kNone.
const char* json_key(Group group);

// The JSON key of a column's counts and totals.
const char* json_key(const SectionColumn& column);

// Whether `row` shows the first of the section's columns only.
bool first_column_only(const SectionLayout& entry, const ReportRow& row);

// What the column shows of `row`.
std::int64_t value_of(const ReportRow& row, const SectionColumn& column);

}  // namespace vorlen

#endif  // VORLEN_REPORT_SECTIONS_H_
