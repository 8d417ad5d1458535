// The 80-column text report: the 1996 layout, section by section in the
// order of kSections, each section's body with its own printf formats.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "report/render.h"
#include "report/sections.h"

namespace vorlen {

// Names are printed by "%-25.*s" with their length: a name never holds a
// NUL, so this is the "%-25s" of the 1996 layout.

namespace {

// The rows of a section with one count and its share (node rows, dupes).
void one_count_rows(ReportOut& out, const ReportSection& section,
                    Counter counter) {
  for (const ReportRow& row : section.rows) {
    // The 25 is a minimum width and the precision is the full length, so a long name is never cut:
    // a tag of 30 bytes moves the figures of its row five columns to the right.
    out.printf("%-25.*s --- %10" PRId64 "  %6.2f%%\n",
               static_cast<int>(row.name.size()), row.name.data(),
               row.count(counter), row.share(counter));
  }
}

// Rows of two counts with their shares: tick areas and NEF nodes.
void two_count_rows(ReportOut& out, const ReportSection& section, Counter first,
                    Counter second) {
  for (const ReportRow& row : section.rows) {
    // One blank stands before each percentage here, where one_count_rows has two. Sharing one
    // format between them would shift the columns under their headings.
    out.printf("%-25.*s --- %10" PRId64 " %6.2f%% %10" PRId64 " %6.2f%%\n",
               static_cast<int>(row.name.size()), row.name.data(),
               row.count(first), row.share(first), row.count(second),
               row.share(second));
  }
}

// Under the report's title, with no title of its own.
void area_traffic(ReportOut& out, const SectionLayout& entry,
                  const ReportSection& areas) {
  constexpr Counter kTossed = Counter::kAreeToss;
  constexpr Counter kScanned = Counter::kAreeScan;
  out.printf(
      "      Area tag                  Tossed Msgs     Scanned Msgs\n\n");
  for (const ReportRow& row : areas.rows) {
    const int n = static_cast<int>(row.name.size());
    if (first_column_only(entry, row)) {
      // The line stops at the dash. The totals below come from the model and are not added up in
      // this loop, so leaving out the scanned count changes no sum.
      out.printf("%-25.*s --- %5" PRId64 " %6.2f%%  -\n", n, row.name.data(),
                 row.count(kTossed), row.share(kTossed));
    } else {
      out.printf("%-25.*s --- %5" PRId64 " %6.2f%%  - %5" PRId64 " %6.2f%% \n",
                 n, row.name.data(), row.count(kTossed), row.share(kTossed),
                 row.count(kScanned), row.share(kScanned));
    }
  }
  // The widths are minimums here too: a count of 1000 areas or more takes a fourth digit and moves
  // the rest of the line one column.
  out.printf("\nTotal of %3d areas:         %7" PRId64 "          %7" PRId64
             "\n\n",
             areas.counted, areas.total(kTossed), areas.total(kScanned));
}

void sqprv(ReportOut& out, const SectionLayout& entry,
           const ReportSection& section) {
  centerline(out, entry.title, Underline::kYes);
  out.printf(
      "      Area Tag                Private  Scanned   Public  Scanned\n\n");
  for (const ReportRow& row : section.rows) {
    // Two columns are headed "Scanned", so only the order tells them apart: the first belongs to
    // the private messages and the second to the public ones. The arguments must keep that order.
    out.printf("%-25.*s ---   %5" PRId64 "    %5" PRId64 "    %5" PRId64
               "    %5" PRId64 "\n",
               static_cast<int>(row.name.size()), row.name.data(),
               row.count(Counter::kPrivToss), row.count(Counter::kPrivScan),
               row.count(Counter::kPubToss), row.count(Counter::kPubScan));
  }
  out.printf("\n");
}

// Outbound packets and inbound messages: the rows of `counter`.
void node_section(ReportOut& out, const SectionLayout& entry,
                  const ReportSection& section, Counter counter,
                  const char* header, const char* totals_format) {
  centerline(out, entry.title, Underline::kYes);
  out.printf("%s", header);
  one_count_rows(out, section, counter);
  // The format comes from the caller, so its text must hold a conversion for an int and then one
  // for a 64-bit number, matching these two arguments. The header goes through "%s" instead and
  // needs no such care.
  out.printf(totals_format, section.counted, section.total(counter));
}

void dupes(ReportOut& out, const SectionLayout& entry,
           const ReportSection& section) {
  centerline(out, entry.title, Underline::kYes);
  // The rows follow the title directly. The text report prints neither column headings nor a
  // totals line for this section, although its column in kSections is marked for a total.
  one_count_rows(out, section, Counter::kDupeCount);
  out.printf("\n");
}

// Four tags a line in cells of 20 columns; a list of up to three is one
// centred line.
void areas_without_traffic(ReportOut& out, const SectionLayout& entry,
                           const std::vector<std::string_view>& tags) {
  const std::size_t m = tags.size();
  if (m == 0) return;
  centerline(out, title_of(entry, m), Underline::kYes);

  // Four cells and a line end; a tag of 20 or more characters fills its
  // cell whole, as "%-20s" does, whatever its length.
  std::string line;
  for (std::size_t k = 0; k < m; ++k) {
    line += tags[k];
    if (tags[k].size() < 20) line.append(20 - tags[k].size(), ' ');
    if (k % 4 == 3) {
      // The line end takes the place of the fourth cell's trailing blank;
      // after a tag of 20 or more characters it is added.
      if (line.back() == ' ') {
        line.back() = '\n';
      } else {
        line += '\n';
      }
      out.write(line);
      line.clear();
    }
  }
  if (m <= 3) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    centerline(out, line, Underline::kNo);
  } else {
    out.write(line);
    out.write("\n");
  }
  out.write("\n");
}

void tick_areas(ReportOut& out, const SectionLayout& entry,
                const ReportSection& areas) {
  centerline(out, entry.title, Underline::kYes);
  out.printf(
      "      Area tag                      Tossed Files      Scanned "
      "Files\n\n");
  // The order of the two counters has to match the headings just printed, tossed before scanned,
  // because the rows carry no labels.
  two_count_rows(out, areas, Counter::kTickToss, Counter::kTickScan);
  out.printf("\nTotal of %3d areas:                %5" PRId64
             "              %5" PRId64 "\n\n",
             areas.counted, areas.total(Counter::kTickToss),
             areas.total(Counter::kTickScan));
}

void tick_nodes(ReportOut& out, const SectionLayout& entry,
                const ReportSection& nodes) {
  centerline(out, entry.title, Underline::kYes);
  out.printf("  Node number                         Files sent\n\n");
  one_count_rows(out, nodes, Counter::kNodeTickFiles);
  out.printf("\nTotal of %3d nodes:                %5" PRId64 "\n\n",
             nodes.counted, nodes.total(Counter::kNodeTickFiles));
}

void nef_inbound(ReportOut& out, const SectionLayout& entry,
                 const ReportSection& areas) {
  constexpr Counter kFiles = Counter::kNefRcvFiles;
  constexpr Counter kBytes = Counter::kNefRcvBytes;
  centerline(out, entry.title, Underline::kYes);
  out.printf(
      "      Area tag                      Tossed files       Tossed bytes  "
      "Aver. dim.\n\n");
  // These rows have their own loop because the fifth figure, the average size, is a field of the
  // row and not a counter, so two_count_rows has no place for it.
  for (const ReportRow& row : areas.rows) {
    out.printf("%-25.*s --- %10" PRId64 " %6.2f%% %10" PRId64
               " %6.2f%% %10" PRId64 "\n",
               static_cast<int>(row.name.size()), row.name.data(),
               row.count(kFiles), row.share(kFiles), row.count(kBytes),
               row.share(kBytes), row.average_size);
  }
  // The average has no total, since averages of single areas do not add up to a meaningful sum.
  out.printf("\nTotal of %3d areas:                %5" PRId64
             "         %10" PRId64 "\n\n",
             areas.counted, areas.total(kFiles), areas.total(kBytes));
}

void nef_outbound(ReportOut& out, const SectionLayout& entry,
                  const ReportSection& nodes) {
  centerline(out, entry.title, Underline::kYes);
  out.printf(
      "  Node number                         Files sent         Bytes "
      "sent\n\n");
  two_count_rows(out, nodes, Counter::kNodeNefFiles, Counter::kNodeNefBytes);
  out.printf("\nTotal of %3d nodes:                %5" PRId64
             "         %10" PRId64 "\n\n",
             nodes.counted, nodes.total(Counter::kNodeNefFiles),
             nodes.total(Counter::kNodeNefBytes));
}

// One table of traffic over time: the undated counts first, then a row a
// month, day or hour, and their total.
void time_table(ReportOut& out, const SectionLayout& entry,
                const TimeTables& time) {
  centerline(out, entry.title, Underline::kYes);
  const char* const* h = kTimeHeadings;
  out.printf("  %-12s%10s %10s %8s %16s %16s\n\n", entry.name_heading, h[0],
             h[1], h[2], h[3], h[4]);
  const auto row = [&](const char* label, const TimeCounts& c) {
    out.printf("  %-12s%10" PRId64 " %10" PRId64 " %8" PRId64 " %16" PRId64
               " %16" PRId64 "\n",
               label, c[TimeColumn::kTossed], c[TimeColumn::kScanned],
               c[TimeColumn::kDupes], c[TimeColumn::kBytes],
               c[TimeColumn::kMessages]);
  };
  TimeCounts total;
  if (!time.undated.empty()) {
    row("undated", time.undated);
    total.add(time.undated);
  }
  for (const TimeRow& r : time.*entry.time_rows) {
    if (r.quiet()) {
      // A stretch without traffic: its first day under the labels.
      out.printf("  %-12sto %s, %" PRId64 " days without traffic\n",
                 r.first.c_str(), r.last.c_str(), r.quiet_days);
      continue;
    }
    row(r.label.c_str(), r.counts);
    total.add(r.counts);
  }
  out.write("\n");
  row("Total", total);
  out.write("\n");
}

// The widest row of the problems table; a longer message is cut to end in
// "..." at that width (the JSON and the page show it whole).
constexpr std::size_t kProblemRowWidth = 79;
constexpr std::string_view kCut = "...";

void problems(ReportOut& out, const SectionLayout& entry,
              const ProblemsSection& section) {
  centerline(out, entry.title, Underline::kYes);
  out.printf("  Count  First            Last             Tool  Message\n\n");
  for (const ProblemRow& row : section.rows) {
    char head[128];
    const int n = std::snprintf(
        head, sizeof head, "  %5" PRId64 "  %-15.*s  %-15.*s  %-4.*s  ",
        row.count, static_cast<int>(row.first.size()), row.first.data(),
        static_cast<int>(row.last.size()), row.last.data(),
        static_cast<int>(row.tool.size()), row.tool.data());
    const std::string_view head_text(head, static_cast<std::size_t>(n));
    // The stamps and the tool are 15 and 4 characters at most and the
    // count 20, so the message always has room for the cut and more.
    const std::size_t room = kProblemRowWidth - head_text.size();
    out.write(head_text);
    if (row.message.size() <= room) {
      out.write(row.message);
    } else {
      out.write(row.message.substr(0, room - kCut.size()));
      out.write(kCut);
    }
    out.write("\n");
  }
  out.printf("\nTotal of %" PRId64 " problem lines\n\n", section.lines);
}

// Printed only when there is an insecure packet.
void insecure(ReportOut& out, const SectionLayout& entry,
              const ProblemsSection& section) {
  // shown() gives this section the same answer as the problems, so it is also reached when there
  // are problems but no insecure packets.
  if (section.insecure.empty()) return;
  centerline(out, entry.title, Underline::kYes);
  out.printf("  Node number                         Packets\n\n");
  for (const InsecureRow& row : section.insecure) {
    // A node number of up to 23 bytes, the longest a node table's slot holds, leaves the packet
    // count in its column.
    out.printf("  %-23.*s %19" PRId64 "\n", static_cast<int>(row.node.size()),
               row.node.data(), row.packets);
  }
  out.printf("\nTotal of %3d nodes:            %10" PRId64 " packets\n\n",
             section.insecure_nodes, section.insecure_packets);
}

// The activity sections' lines, each as one printf format: an area row
// is 79 columns with a tag of up to kActivityTagWidth characters and
// counts of the columns' widths; a longer tag is cut to end in "...".
constexpr int kActivityTagWidth = 23;
constexpr char kActivitySpan[] = "Span: %s to %s, %" PRId64 " days\n\n";
constexpr char kActivityNoSpan[] = "Span: no dated line\n\n";
constexpr char kAreaActivityHeader[] =
    "Area tag                First      Last       Days  Tossed Dupes  Daily "
    "Last 7\n\n";
constexpr char kAreaActivityRow[] =
    "%-23s %-10s %-10s %4" PRId64 " %7" PRId64 " %5" PRId64 " %6.1f %s\n";
constexpr char kLinkActivityHeader[] =
    "                        Last       Last       Days Days     Msgs        "
    "Bytes\n"
    "Node number             in         out          in  out received         "
    "sent\n\n";
constexpr char kLinkActivityRow[] = "%-23s %-10s %-10s %4" PRId64 " %4" PRId64
                                    " %8" PRId64 " %12" PRId64 "%s\n";
constexpr char kLinkStoppedMark[] = " *";
constexpr char kLinkStoppedNote[] =
    "\n* nothing came from the node in the 7 days up to the span's end, "
    "while mail\n  was packed for it: it stopped picking up\n";
// A day of the last seven: before the span, no message, then 1 to 9 for
// a day's share of the row's busiest day of the seven, rounded up.
constexpr char kWeekOutside = ' ';
constexpr char kWeekScale[] = ".123456789";

std::string day_text(const std::optional<std::int64_t>& day, const char* none) {
  return day ? Day(*day).iso() : std::string(none);
}

// `name` as kActivityTagWidth columns at most.
std::string activity_name(std::string_view name) {
  constexpr std::size_t width = kActivityTagWidth;
  if (name.size() <= width) return std::string(name);
  return std::string(name.substr(0, width - kCut.size())) + std::string(kCut);
}

void activity_span(ReportOut& out, const ActivitySection& activity) {
  if (!activity.dated) {
    out.printf(kActivityNoSpan);
    return;
  }
  out.printf(kActivitySpan, Day(activity.first).iso().c_str(),
             Day(activity.last).iso().c_str(), activity.span_days);
}

std::string week_text(const AreaActivityRow& row) {
  std::int64_t busiest = 0;
  for (int i = 0; i < kActivityWeek; ++i) {
    if (row.in_span[i]) busiest = std::max(busiest, row.week[i]);
  }
  std::string text(kActivityWeek, kWeekOutside);
  for (int i = 0; i < kActivityWeek; ++i) {
    if (!row.in_span[i]) continue;
    int level = 0;
    if (row.week[i] > 0 && busiest > 0) {
      const double share =
          static_cast<double>(row.week[i]) / static_cast<double>(busiest) * 9.0;
      level = std::clamp(static_cast<int>(std::ceil(share)), 1, 9);
    }
    text[static_cast<std::size_t>(i)] = kWeekScale[level];
  }
  return text;
}

void area_activity(ReportOut& out, const SectionLayout& entry,
                   const ActivitySection& activity) {
  centerline(out, entry.title, Underline::kYes);
  activity_span(out, activity);
  out.printf(kAreaActivityHeader);
  for (const AreaActivityRow& row : activity.areas) {
    const std::string first =
        row.idle ? std::string("idle") : day_text(row.first, "undated");
    const std::string last = day_text(row.last, row.idle ? "never" : "undated");
    out.printf(kAreaActivityRow, activity_name(row.tag).c_str(), first.c_str(),
               last.c_str(), row.days, row.tossed, row.dupes, row.daily,
               week_text(row).c_str());
  }
  out.write("\n");
}

void link_activity(ReportOut& out, const SectionLayout& entry,
                   const ActivitySection& activity) {
  centerline(out, entry.title, Underline::kYes);
  activity_span(out, activity);
  out.printf(kLinkActivityHeader);
  bool stopped = false;
  for (const LinkActivityRow& row : activity.links) {
    out.printf(kLinkActivityRow, activity_name(row.node).c_str(),
               day_text(row.last_in, "never").c_str(),
               day_text(row.last_out, "never").c_str(), row.days_in,
               row.days_out, row.received, row.sent,
               row.stopped ? kLinkStoppedMark : "");
    stopped |= row.stopped;
  }
  if (stopped) out.write(kLinkStoppedNote);
  out.write("\n");
}

void section(ReportOut& out, const ReportModel& model,
             const SectionLayout& entry) {
  static const ReportSection kNoRows;  // of the sections that are no table
  const ReportSection& rows =
      entry.rows != nullptr ? model.*entry.rows : kNoRows;
  switch (entry.id) {
    case SectionId::kAreas:
      area_traffic(out, entry, rows);
      break;
    case SectionId::kSqprv:
      sqprv(out, entry, rows);
      break;
    case SectionId::kOutbound:
      node_section(out, entry, rows, Counter::kNodeBytes,
                   "  Node number                         Bytes sent\n\n",
                   "\nTotal of %3d nodes:           %10" PRId64 " bytes\n\n");
      break;
    case SectionId::kInbound:
      node_section(out, entry, rows, Counter::kNodeMsgs,
                   "  Node number                      Messages received\n\n",
                   "\nTotal of %3d nodes:             %8" PRId64
                   " messages\n\n");
      break;
    case SectionId::kDupes:
      dupes(out, entry, rows);
      break;
    case SectionId::kIdleAreas:
      areas_without_traffic(out, entry, model.idle_areas);
      break;
    case SectionId::kTickAreas:
      tick_areas(out, entry, rows);
      break;
    case SectionId::kTickNodes:
      tick_nodes(out, entry, rows);
      break;
    case SectionId::kNefInbound:
      nef_inbound(out, entry, rows);
      break;
    case SectionId::kNefOutbound:
      nef_outbound(out, entry, rows);
      break;
    case SectionId::kByMonth:
    case SectionId::kByDay:
    case SectionId::kByHour:
      time_table(out, entry, model.time);
      break;
    case SectionId::kProblems:
      problems(out, entry, model.problems);
      break;
    case SectionId::kInsecure:
      insecure(out, entry, model.problems);
      break;
    case SectionId::kAreaActivity:
      area_activity(out, entry, model.activity);
      break;
    case SectionId::kLinkActivity:
      link_activity(out, entry, model.activity);
      break;
  }
}

// The report's title. With undated_title, a date the log did not give is
// left out: "no dated line" when it gave neither.
std::string text_title(const ReportModel& model) {
  if (!model.undated_title ||
      (!model.firstdate.empty() && !model.lastdate.empty())) {
    return report_title(model);
  }
  std::string title = "Squish log report";
  if (!model.firstdate.empty()) {
    title += " from ";
    title += model.firstdate;
  } else if (!model.lastdate.empty()) {
    title += " through ";
    title += model.lastdate;
  } else {
    title += ": no dated line";
  }
  return title;
}

}  // namespace

void write_text(const ReportModel& model, ReportOut& out) {
  centerline(out, text_title(model), Underline::kYes);
  for (const SectionLayout& entry : kSections) {
    if (shown(entry, model)) section(out, model, entry);
  }
}

}  // namespace vorlen
