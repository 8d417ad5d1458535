// The report as one self-contained HTML page: inline CSS only, no script,
// no font and nothing fetched, readable on a phone and in print. Its
// sections follow kSections, after a box of the problems and a summary.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "report/render.h"
#include "report/sections.h"

namespace vorlen {

namespace {

// Below this width a table row becomes a block of labelled cells, so that
// no table is wider than a phone's screen.
constexpr const char kStyle[] = R"(
:root{color-scheme:light}
*{box-sizing:border-box}
body{margin:0 auto;max-width:62rem;padding:.5rem 1rem 2rem;color:#1b1b1b;
background:#fff;font:15px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif}
h1{font-size:1.35rem;margin:.8rem 0 .2rem;overflow-wrap:anywhere}
h2{font-size:1.1rem;margin:1.8rem 0 .4rem;padding-bottom:.15rem;
border-bottom:2px solid #c9d3e0}
.period{margin:0;color:#444}
.summary{display:grid;gap:.5rem;margin:.5rem 0;
grid-template-columns:repeat(auto-fill,minmax(8.5rem,1fr))}
.summary div{border:1px solid #d5dbe3;border-radius:4px;padding:.35rem .6rem}
.summary span{display:block;font-size:.8rem;color:#555}
.summary strong{font-size:1.15rem;overflow-wrap:anywhere}
table{border-collapse:collapse;width:100%}
.summary,table{font-variant-numeric:tabular-nums}
th,td{padding:.2rem .45rem;text-align:right;white-space:nowrap}
th{font-weight:600}
thead th{border-bottom:1px solid #8d99a8;vertical-align:bottom}
tbody tr:nth-child(even){background:#f3f6f9}
tfoot th,tfoot td{border-top:1px solid #8d99a8;font-weight:600}
.name{text-align:left;white-space:normal;overflow-wrap:anywhere}
.bar{width:28%;min-width:4rem;text-align:left}
.bar div{height:.7rem;background:#3f78c0;border-radius:2px}
.idle{list-style:none;margin:0;padding:0;columns:9.5rem}
.chart{overflow-x:auto;max-width:100%;margin:.3rem 0 .6rem}
.chart svg{display:block}
.chart text{font-size:10px;fill:#333}
.chart .t{fill:#3f78c0}
.chart .s{fill:#e0913a}
.chart .axis{stroke:#8d99a8;stroke-width:1}
.idle li{overflow-wrap:anywhere}
.problems{border:2px solid #c62828;border-radius:4px;padding:0 .8rem .6rem;
margin:1rem 0}
.problems h2{color:#b71c1c;border-bottom-color:#f1c4c4}
.problems p{margin:.3rem 0}
@media (max-width:40rem){
thead{display:none}
table,tbody,tfoot{display:block}
tr{display:grid;grid-template-columns:minmax(0,1fr) auto;column-gap:.8rem;
padding:.3rem 0;border-bottom:1px solid #d5dbe3}
tbody tr:nth-child(even){background:none}
th,td{padding:.05rem 0;text-align:left;white-space:normal;
overflow-wrap:anywhere}
td+td:not([data-label]){text-align:right}
.name,.bar{grid-column:1/-1;width:auto;min-width:0}
.bar{margin:.1rem 0 .15rem}
td[data-label]::before{content:attr(data-label) ": ";color:#555;
font-weight:normal}
td:empty{display:none}
tfoot th,tfoot td{border-top:0}
}
@media print{
body{max-width:none;padding:0;font-size:9.5pt}
*{print-color-adjust:exact;-webkit-print-color-adjust:exact}
tr,.summary div{break-inside:avoid}
h2{break-after:avoid}
}
)";

// `value` in decimal with a comma between each group of three digits.
std::string grouped(std::int64_t value) {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%" PRId64, value);
  std::string out;
  const int sign = value < 0 ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    if (i > sign && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

class Page {
 public:
  // The characters of `bytes` as HTML text. A character that HTML does not
  // allow in a page (a control character or a noncharacter) shows as the
  // replacement character U+FFFD.
  void text(std::string_view bytes) {
    for_each_character(bytes, [&](char32_t c) {
      switch (c) {
        case '&':
          html_ += "&amp;";
          return;
        case '<':
          html_ += "&lt;";
          return;
        case '>':
          html_ += "&gt;";
          return;
        case '"':
          html_ += "&quot;";
          return;
        case '\'':
          html_ += "&#39;";
          return;
        default:
          break;
      }
      const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
                           (c >= 0x7F && c <= 0x9F);
      const bool noncharacter =
          (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
      append_utf8(html_, control || noncharacter ? U'\uFFFD' : c);
    });
  }

  // Markup, written as it stands.
  void raw(std::string_view markup) { html_ += markup; }

  // A count with thousands separators, as a reader of the page takes in
  // large numbers at a glance.
  void number(std::int64_t value) { html_ += grouped(value); }

  // A share as the text report prints it, without its padding.
  void percentage(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", share);
    html_ += text;
  }

  // A bar for a share, drawn to scale against the largest share of its
  // table, so that the rows of a table are told apart at a glance.
  void bar(double share, double largest) {
    share = largest > 0 ? share / largest * 100.0 : 0.0;
    char style[64];
    std::snprintf(style, sizeof style,
                  "<td class=\"bar\"><div style=\"width:%.2f%%\"></div></td>",
                  std::clamp(share, 0.0, 100.0));
    html_ += style;
  }

  // A cell of a count under a column's heading, which a narrow screen
  // shows beside it.
  void count_cell(const char* heading, std::int64_t value) {
    raw("<td data-label=\"");
    raw(heading);
    raw("\">");
    number(value);
    raw("</td>");
  }

  const std::string& html() const { return html_; }

 private:
  std::string html_;
};

// The sections of rows with counts: a column for the name, a bar for the
// share of the first count where the section has one, then each count with
// its share, and the totals in the foot.
void table_head(Page& page, const SectionLayout& entry) {
  page.raw("<section>\n<h2>");
  page.raw(entry.title);
  page.raw("</h2>\n<table>\n<thead><tr><th scope=\"col\" class=\"name\">");
  page.raw(entry.name_heading);
  page.raw("</th>");
  if (entry.bar) page.raw("<th scope=\"col\" class=\"bar\">Share</th>");
  for (const SectionColumn& column : entry.column_list()) {
    page.raw("<th scope=\"col\">");
    page.raw(column.heading);
    page.raw("</th>");
    if (column.share == Share::kYes) page.raw("<th scope=\"col\">%</th>");
  }
  page.raw("</tr></thead>\n");
}

void table_row(Page& page, const SectionLayout& entry, const ReportRow& row,
               double largest_share) {
  const std::span<const SectionColumn> columns = entry.column_list();
  const bool first_only = first_column_only(entry, row);
  page.raw("<tr><td class=\"name\">");
  page.text(row.name);
  page.raw("</td>");
  if (entry.bar) page.bar(row.share(columns[0].counter), largest_share);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const SectionColumn& column = columns[k];
    const bool share = column.share == Share::kYes;
    if (first_only && k > 0) {
      page.raw("<td data-label=\"");
      page.raw(column.heading);
      page.raw("\">-</td>");
      if (share) page.raw("<td></td>");
      continue;
    }
    page.count_cell(column.heading, value_of(row, column));
    if (share) {
      page.raw("<td>");
      page.percentage(row.share(column.counter));
      page.raw("</td>");
    }
  }
  page.raw("</tr>\n");
}

void table_foot(Page& page, const SectionLayout& entry,
                const ReportSection& section) {
  page.raw("<tfoot><tr><th scope=\"row\" class=\"name\">Total of ");
  page.number(section.counted);
  page.raw(" ");
  page.raw(entry.counted);
  page.raw("</th>");
  if (entry.bar) page.raw("<td></td>");
  for (const SectionColumn& column : entry.column_list()) {
    if (column.total == Total::kYes) {
      page.count_cell(column.heading, section.total(column.counter));
    } else {
      page.raw("<td></td>");
    }
    if (column.share == Share::kYes) page.raw("<td></td>");
  }
  page.raw("</tr></tfoot>\n");
}

void table(Page& page, const SectionLayout& entry,
           const ReportSection& section) {
  table_head(page, entry);
  const Counter first = entry.column_list()[0].counter;
  double largest = 0;
  for (const ReportRow& row : section.rows) {
    largest = std::max(largest, std::clamp(row.share(first), 0.0, 100.0));
  }
  // A table without rows has no tbody: an empty one is allowed, but some
  // checkers warn of it.
  if (!section.rows.empty()) page.raw("<tbody>\n");
  for (const ReportRow& row : section.rows) {
    table_row(page, entry, row, largest);
  }
  if (!section.rows.empty()) page.raw("</tbody>\n");
  if (entry.counted != nullptr) table_foot(page, entry, section);
  page.raw("</table>\n</section>\n");
}

void idle_areas(Page& page, const SectionLayout& entry,
                const std::vector<std::string_view>& tags) {
  if (tags.empty()) return;
  page.raw("<section>\n<h2>");
  page.raw(title_of(entry, tags.size()));
  page.raw("</h2>\n<ul class=\"idle\">\n");
  for (std::string_view tag : tags) {
    page.raw("<li>");
    page.text(tag);
    page.raw("</li>\n");
  }
  page.raw("</ul>\n</section>\n");
}

// The problems kept to the box at the top of the page.
constexpr std::size_t kProblemsInBox = 5;

// A row of the problems table: the count, the stamps of the first and the
// last line when `stamps`, the tool and the masked message.
void problem_row(Page& page, const ProblemRow& row, bool stamps) {
  page.raw("<tr><td data-label=\"Count\">");
  page.number(row.count);
  page.raw("</td>");
  if (stamps) {
    page.raw("<td data-label=\"First\">");
    page.text(row.first);
    page.raw("</td><td data-label=\"Last\">");
    page.text(row.last);
    page.raw("</td>");
  }
  page.raw("<td data-label=\"Tool\">");
  page.text(row.tool);
  page.raw("</td><td class=\"name\">");
  page.text(row.message);
  page.raw("</td></tr>\n");
}

void problem_rows(Page& page, const std::vector<ProblemRow>& rows,
                  std::size_t count, bool stamps) {
  page.raw("<table>\n<thead><tr><th scope=\"col\">Count</th>");
  if (stamps) {
    page.raw("<th scope=\"col\">First</th><th scope=\"col\">Last</th>");
  }
  page.raw(
      "<th scope=\"col\">Tool</th><th scope=\"col\" "
      "class=\"name\">Message</th></tr></thead>\n");
  if (count > 0) page.raw("<tbody>\n");
  for (std::size_t i = 0; i < count; ++i) problem_row(page, rows[i], stamps);
  if (count > 0) page.raw("</tbody>\n");
}

// Whether the page speaks of problems: only of problem lines it has.
bool has_problems(const ReportModel& model) {
  return model.problems.shown && model.problems.lines > 0;
}

// The box above the summary: how many problem lines, and the commonest.
void problems_box(Page& page, const ProblemsSection& problems) {
  page.raw("<section class=\"problems\">\n<h2>");
  page.raw(section_layout(SectionId::kProblems).title);
  page.raw("</h2>\n<p><strong>");
  page.number(problems.lines);
  page.raw(problems.lines == 1 ? "</strong> problem line"
                               : "</strong> problem lines");
  page.raw(problems.rows.size() > kProblemsInBox
               ? "; the commonest are below, all of them at the end of the "
                 "page.</p>\n"
               : "; all of them at the end of the page.</p>\n");
  problem_rows(page, problems.rows,
               std::min(problems.rows.size(), kProblemsInBox), false);
  page.raw("</table>\n</section>\n");
}

// The full table of problems.
void problems_table(Page& page, const SectionLayout& entry,
                    const ProblemsSection& problems) {
  page.raw("<section>\n<h2>");
  page.raw(entry.title);
  page.raw("</h2>\n");
  problem_rows(page, problems.rows, problems.rows.size(), true);
  page.raw(
      "<tfoot><tr><th scope=\"row\" colspan=\"5\" class=\"name\">Total of ");
  page.number(problems.lines);
  page.raw(" problem lines</th></tr></tfoot>\n</table>\n</section>\n");
}

void insecure_table(Page& page, const SectionLayout& entry,
                    const ProblemsSection& problems) {
  if (problems.insecure.empty()) return;
  page.raw("<section>\n<h2>");
  page.raw(entry.title);
  page.raw(
      "</h2>\n<table>\n<thead><tr><th "
      "scope=\"col\" class=\"name\">Node number</th><th "
      "scope=\"col\">Packets</th></tr></thead>\n<tbody>\n");
  for (const InsecureRow& row : problems.insecure) {
    page.raw("<tr><td class=\"name\">");
    page.text(row.node);
    page.raw("</td>");
    page.count_cell("Packets", row.packets);
    page.raw("</tr>\n");
  }
  page.raw("</tbody>\n<tfoot><tr><th scope=\"row\" class=\"name\">Total of ");
  page.number(problems.insecure_nodes);
  page.raw(" nodes</th>");
  page.count_cell("Packets", problems.insecure_packets);
  page.raw("</tr></tfoot>\n</table>\n</section>\n");
}

// The tossed and scanned messages of a row of a time table, as the chart
// draws them.
struct ChartColumn {
  std::string_view label;
  std::int64_t tossed;
  std::int64_t scanned;
};

// The chart's geometry, in pixels.
constexpr int kChartLeft = 8;
constexpr int kChartTop = 30;
constexpr int kChartPlot = 150;   // height of the columns' area
constexpr int kChartLabels = 70;  // room for the labels under it
constexpr int kChartGroup = 16;   // a row's pair of columns and its gap
constexpr int kChartColumn = 6;

// The opening of the chart's SVG, its legend, the largest count as the
// scale, and the axis.
void chart_frame(Page& page, const char* title, int width,
                 std::int64_t largest) {
  const int height = kChartTop + kChartPlot + kChartLabels;
  char markup[256];
  std::snprintf(markup, sizeof markup,
                "<div class=\"chart\"><svg width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"",
                width, height, width, height);
  page.raw(markup);
  page.raw(title);
  page.raw(": messages tossed and scanned\">\n");
  page.raw(
      "<rect class=\"t\" x=\"8\" y=\"6\" width=\"10\" "
      "height=\"10\"/><text x=\"22\" y=\"15\">Tossed</text>"
      "<rect class=\"s\" x=\"70\" y=\"6\" width=\"10\" "
      "height=\"10\"/><text x=\"84\" y=\"15\">Scanned</text>");
  page.raw("<text x=\"140\" y=\"15\">top: ");
  page.number(largest);
  page.raw("</text>\n");
  std::snprintf(markup, sizeof markup,
                "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" "
                "y2=\"%d\"/>\n",
                kChartLeft, kChartTop + kChartPlot, width - kChartLeft,
                kChartTop + kChartPlot);
  page.raw(markup);
}

// A row's pair of columns at `x`, each with its label and count as its
// title, and the row's label upright under them.
void chart_pair(Page& page, const ChartColumn& c, int x, std::int64_t largest) {
  char markup[256];
  const auto bar = [&](const char* kind, const char* what, int at,
                       std::int64_t count) {
    const double h = largest <= 0 || count <= 0
                         ? 0.0
                         : static_cast<double>(count) /
                               static_cast<double>(largest) * kChartPlot;
    std::snprintf(markup, sizeof markup,
                  "<rect class=\"%s\" x=\"%d\" y=\"%.1f\" width=\"%d\" "
                  "height=\"%.1f\"><title>",
                  kind, at, kChartTop + kChartPlot - h, kChartColumn, h);
    page.raw(markup);
    page.text(c.label);
    page.raw(": ");
    page.number(count);
    page.raw(" ");
    page.raw(what);
    page.raw("</title></rect>");
  };
  bar("t", "tossed", x, c.tossed);
  bar("s", "scanned", x + kChartColumn, c.scanned);
  std::snprintf(markup, sizeof markup,
                "<text transform=\"translate(%d %d) rotate(-90)\" "
                "text-anchor=\"end\">",
                x + kChartColumn + 3, kChartTop + kChartPlot + 4);
  page.raw(markup);
  page.text(c.label);
  page.raw("</text>\n");
}

// A column chart of the tossed and scanned messages of each row, drawn
// inline as SVG, the undated counts first. It is as wide as its rows need;
// the page scrolls it alone.
void chart(Page& page, const char* title, const std::vector<TimeRow>& rows,
           const TimeCounts& undated) {
  std::vector<ChartColumn> columns;
  if (!undated.empty()) {
    columns.push_back({"undated", undated[TimeColumn::kTossed],
                       undated[TimeColumn::kScanned]});
  }
  for (const TimeRow& row : rows) {
    columns.push_back({row.label, row.counts[TimeColumn::kTossed],
                       row.counts[TimeColumn::kScanned]});
  }
  std::int64_t largest = 0;
  for (const ChartColumn& c : columns) {
    largest = std::max({largest, c.tossed, c.scanned});
  }
  const int width = std::max(
      200, kChartLeft * 2 + static_cast<int>(columns.size()) * kChartGroup);
  chart_frame(page, title, width, largest);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    chart_pair(page, columns[i],
               kChartLeft + static_cast<int>(i) * kChartGroup + 1, largest);
  }
  page.raw("</svg></div>\n");
}

// The five counts of a time, each under its heading.
void time_counts(Page& page, const TimeCounts& c) {
  for (int k = 0; k < kTimeColumnCount; ++k) {
    page.count_cell(kTimeHeadings[k], c[static_cast<TimeColumn>(k)]);
  }
}

void time_table(Page& page, const SectionLayout& entry,
                const TimeTables& time) {
  const std::vector<TimeRow>& rows = time.*entry.time_rows;
  page.raw("<section>\n<h2>");
  page.raw(entry.title);
  page.raw("</h2>\n");
  chart(page, entry.title, rows, time.undated);
  page.raw("<table>\n<thead><tr><th scope=\"col\" class=\"name\">");
  page.raw(entry.name_heading);
  page.raw("</th>");
  for (const char* heading : kTimeHeadings) {
    page.raw("<th scope=\"col\">");
    page.raw(heading);
    page.raw("</th>");
  }
  page.raw("</tr></thead>\n<tbody>\n");
  TimeCounts total;
  const auto body_row = [&](std::string_view label, const TimeCounts& c) {
    page.raw("<tr><td class=\"name\">");
    page.text(label);
    page.raw("</td>");
    time_counts(page, c);
    page.raw("</tr>\n");
    total.add(c);
  };
  if (!time.undated.empty()) body_row("undated", time.undated);
  for (const TimeRow& r : rows) body_row(r.label, r.counts);
  page.raw("</tbody>\n<tfoot><tr><th scope=\"row\" class=\"name\">Total</th>");
  time_counts(page, total);
  page.raw("</tr></tfoot>\n</table>\n</section>\n");
}

std::string day_cell_text(const std::optional<std::int64_t>& day,
                          const char* none) {
  return day ? Day(*day).iso() : std::string(none);
}

// A cell of text under a column's heading.
void text_cell(Page& page, const char* heading, std::string_view text) {
  page.raw("<td data-label=\"");
  page.raw(heading);
  page.raw("\">");
  page.text(text);
  page.raw("</td>");
}

// The section's opening, with the JSON key as its id, its span, and the
// head of its table.
void activity_head(Page& page, const SectionLayout& entry,
                   const ActivitySection& activity,
                   std::initializer_list<const char*> headings) {
  page.raw("<section id=\"");
  page.raw(entry.json);
  page.raw("\">\n<h2>");
  page.raw(entry.title);
  page.raw("</h2>\n<p class=\"period\">");
  if (activity.dated) {
    page.raw("Span: ");
    page.text(Day(activity.first).iso());
    page.raw(" to ");
    page.text(Day(activity.last).iso());
    page.raw(", ");
    page.number(activity.span_days);
    page.raw(" days");
  } else {
    page.raw("Span: no dated line");
  }
  page.raw("</p>\n<table>\n<thead><tr><th scope=\"col\" class=\"name\">");
  page.raw(entry.name_heading);
  page.raw("</th>");
  for (const char* heading : headings) {
    page.raw("<th scope=\"col\">");
    page.raw(heading);
    page.raw("</th>");
  }
  page.raw("</tr></thead>\n");
}

void area_activity(Page& page, const SectionLayout& entry,
                   const ActivitySection& activity) {
  activity_head(
      page, entry, activity,
      {"First", "Last", "Days", "Tossed", "Dupes", "Daily", "Last 7 days"});
  if (!activity.areas.empty()) page.raw("<tbody>\n");
  for (const AreaActivityRow& row : activity.areas) {
    page.raw("<tr><td class=\"name\">");
    page.text(row.tag);
    page.raw("</td>");
    text_cell(
        page, "First",
        row.idle ? std::string("idle") : day_cell_text(row.first, "undated"));
    text_cell(page, "Last",
              day_cell_text(row.last, row.idle ? "never" : "undated"));
    page.count_cell("Days", row.days);
    page.count_cell("Tossed", row.tossed);
    page.count_cell("Dupes", row.dupes);
    char daily[32];
    std::snprintf(daily, sizeof daily, "%.1f", row.daily);
    text_cell(page, "Daily", daily);
    std::string week;
    for (int i = 0; i < kActivityWeek; ++i) {
      if (!row.in_span[i]) continue;
      if (!week.empty()) week += ' ';
      week += grouped(row.week[i]);
    }
    text_cell(page, "Last 7 days", week);
    page.raw("</tr>\n");
  }
  if (!activity.areas.empty()) page.raw("</tbody>\n");
  page.raw("</table>\n</section>\n");
}

void link_activity(Page& page, const SectionLayout& entry,
                   const ActivitySection& activity) {
  activity_head(page, entry, activity,
                {"Last in", "Last out", "Days in", "Days out",
                 "Messages received", "Bytes sent", "Stopped picking up"});
  if (!activity.links.empty()) page.raw("<tbody>\n");
  for (const LinkActivityRow& row : activity.links) {
    page.raw("<tr><td class=\"name\">");
    page.text(row.node);
    page.raw("</td>");
    text_cell(page, "Last in", day_cell_text(row.last_in, "never"));
    text_cell(page, "Last out", day_cell_text(row.last_out, "never"));
    page.count_cell("Days in", row.days_in);
    page.count_cell("Days out", row.days_out);
    page.count_cell("Messages received", row.received);
    page.count_cell("Bytes sent", row.sent);
    text_cell(page, "Stopped picking up", row.stopped ? "yes" : "");
    page.raw("</tr>\n");
  }
  if (!activity.links.empty()) page.raw("</tbody>\n");
  page.raw("</table>\n</section>\n");
}

// The document's head, and the page's title with the period asked for.
void page_head(Page& page, const ReportModel& model,
               const ReportOptions& options) {
  const std::string title = report_title(model);
  page.raw(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>");
  page.text(title);
  page.raw("</title>\n<style>");
  page.raw(kStyle);
  page.raw("</style>\n</head>\n<body>\n<header>\n<h1>");
  page.text(title);
  page.raw("</h1>\n");
  if (options.since || options.until) {
    page.raw("<p class=\"period\">Period asked for:");
    if (options.since) {
      page.raw(" since ");
      page.text(iso_local(*options.since));
    }
    if (options.until) {
      page.raw(" until ");
      page.text(iso_local(*options.until));
    }
    page.raw("</p>\n");
  }
  page.raw("</header>\n");
}

void summary_item(Page& page, const char* label, std::int64_t value) {
  page.raw("<div><span>");
  page.raw(label);
  page.raw("</span><strong>");
  page.number(value);
  page.raw("</strong></div>\n");
}

// The report's main figures at a glance.
void summary(Page& page, const ReportModel& model) {
  page.raw("<section>\n<h2>Summary</h2>\n<div class=\"summary\">\n");
  const auto idle = static_cast<std::int64_t>(model.idle_areas.size());
  summary_item(page, "Messages tossed", model.areas.total(Counter::kAreeToss));
  summary_item(page, "Messages scanned", model.areas.total(Counter::kAreeScan));
  summary_item(page, "Dupes", model.dupes.total(Counter::kDupeCount));
  summary_item(page, "Outbound bytes",
               model.outbound.total(Counter::kNodeBytes));
  summary_item(page, "Active areas", model.areas.counted - idle);
  summary_item(page, "Idle areas", idle);
  page.raw("</div>\n</section>\n");
}

void section(Page& page, const ReportModel& model, const SectionLayout& entry) {
  switch (entry.kind) {
    case SectionKind::kTable:
    case SectionKind::kRows:
      table(page, entry, model.*entry.rows);
      break;
    case SectionKind::kIdleAreas:
      idle_areas(page, entry, model.idle_areas);
      break;
    case SectionKind::kTime:
      time_table(page, entry, model.time);
      break;
    case SectionKind::kProblems:
      if (has_problems(model)) problems_table(page, entry, model.problems);
      break;
    case SectionKind::kInsecure:
      if (has_problems(model)) insecure_table(page, entry, model.problems);
      break;
    case SectionKind::kAreaActivity:
      area_activity(page, entry, model.activity);
      break;
    case SectionKind::kLinkActivity:
      link_activity(page, entry, model.activity);
      break;
  }
}

}  // namespace

void write_html(const ReportModel& model, const ReportOptions& options,
                ReportOut& out) {
  Page page;
  page_head(page, model, options);
  page.raw("<main>\n");
  if (has_problems(model)) problems_box(page, model.problems);
  summary(page, model);
  for (const SectionLayout& entry : kSections) {
    if (shown(entry, model)) section(page, model, entry);
  }
  page.raw("</main>\n</body>\n</html>\n");
  out.write(page.html());
}

}  // namespace vorlen
