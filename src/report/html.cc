// The report as one self-contained HTML page: inline CSS only, no script,
// no font and nothing fetched, readable on a phone and in print.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "report/render.h"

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

// A column of counts: its heading, the row's count it shows, and whether
// the count's share follows it.
struct Column {
  const char* heading;
  int count;
  bool share;
};

// A table of the report, as the text report lays out its section.
struct TableLayout {
  const char* title;
  const char* name_heading;
  std::initializer_list<Column> columns;
  bool bar;            // a bar for the share of the first count
  const char* counts;  // "areas" or "nodes" in the totals row; null: none
  int totals;          // the totals of the first `totals` counts
  bool netmail_rule;   // the NETMAIL row shows its tossed messages only
};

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

  void table(const TableLayout& layout, const ReportSection& section);
  void time_table(const char* title, const char* heading,
                  const std::vector<TimeRow>& rows, const TimeCounts& undated);
  void summary_item(const char* label, std::int64_t value) {
    raw("<div><span>");
    raw(label);
    raw("</span><strong>");
    number(value);
    raw("</strong></div>\n");
  }

  const std::string& html() const { return html_; }

 private:
  std::string html_;
};

void Page::table(const TableLayout& layout, const ReportSection& section) {
  raw("<section>\n<h2>");
  raw(layout.title);
  raw("</h2>\n<table>\n<thead><tr><th scope=\"col\" class=\"name\">");
  raw(layout.name_heading);
  raw("</th>");
  if (layout.bar) raw("<th scope=\"col\" class=\"bar\">Share</th>");
  for (const Column& column : layout.columns) {
    raw("<th scope=\"col\">");
    raw(column.heading);
    raw("</th>");
    if (column.share) raw("<th scope=\"col\">%</th>");
  }
  raw("</tr></thead>\n");
  double largest = 0;
  for (const ReportRow& row : section.rows) {
    largest = std::max(largest, std::clamp(row.share[0], 0.0, 100.0));
  }
  // A table without rows has no tbody: an empty one is allowed, but some
  // checkers warn of it.
  if (!section.rows.empty()) raw("<tbody>\n");
  for (const ReportRow& row : section.rows) {
    const bool netmail = layout.netmail_rule && row.name == "NETMAIL";
    raw("<tr><td class=\"name\">");
    text(row.name);
    raw("</td>");
    if (layout.bar) bar(row.share[0], largest);
    for (const Column& column : layout.columns) {
      raw("<td data-label=\"");
      raw(column.heading);
      raw("\">");
      if (netmail && column.count > 0) {
        raw("-</td>");
        if (column.share) raw("<td></td>");
        continue;
      }
      number(row.count[column.count]);
      raw("</td>");
      if (column.share) {
        raw("<td>");
        percentage(row.share[column.count]);
        raw("</td>");
      }
    }
    raw("</tr>\n");
  }
  if (!section.rows.empty()) raw("</tbody>\n");
  if (layout.counts != nullptr) {
    raw("<tfoot><tr><th scope=\"row\" class=\"name\">Total of ");
    number(section.counted);
    raw(" ");
    raw(layout.counts);
    raw("</th>");
    if (layout.bar) raw("<td></td>");
    for (const Column& column : layout.columns) {
      if (column.count < layout.totals) {
        raw("<td data-label=\"");
        raw(column.heading);
        raw("\">");
        number(section.total[column.count]);
        raw("</td>");
      } else {
        raw("<td></td>");
      }
      if (column.share) raw("<td></td>");
    }
    raw("</tr></tfoot>\n");
  }
  raw("</table>\n</section>\n");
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

// The box above the summary: how many problem lines, and the commonest.
void problems_box(Page& page, const ProblemsSection& problems) {
  page.raw("<section class=\"problems\">\n<h2>Problems</h2>\n<p><strong>");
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

// The full tables of problems and of insecure packets.
void problems_tables(Page& page, const ProblemsSection& problems) {
  page.raw("<section>\n<h2>Problems</h2>\n");
  problem_rows(page, problems.rows, problems.rows.size(), true);
  page.raw(
      "<tfoot><tr><th scope=\"row\" colspan=\"5\" class=\"name\">Total of ");
  page.number(problems.lines);
  page.raw(" problem lines</th></tr></tfoot>\n</table>\n</section>\n");
  if (problems.insecure.empty()) return;
  page.raw(
      "<section>\n<h2>Insecure packets</h2>\n<table>\n<thead><tr><th "
      "scope=\"col\" class=\"name\">Node number</th><th "
      "scope=\"col\">Packets</th></tr></thead>\n<tbody>\n");
  for (const InsecureRow& row : problems.insecure) {
    page.raw("<tr><td class=\"name\">");
    page.text(row.node);
    page.raw("</td><td data-label=\"Packets\">");
    page.number(row.packets);
    page.raw("</td></tr>\n");
  }
  page.raw("</tbody>\n<tfoot><tr><th scope=\"row\" class=\"name\">Total of ");
  page.number(problems.insecure_nodes);
  page.raw(" nodes</th><td data-label=\"Packets\">");
  page.number(problems.insecure_packets);
  page.raw("</td></tr></tfoot>\n</table>\n</section>\n");
}

// A column chart of the tossed and scanned messages of each row, drawn
// inline as SVG: a pair of columns a row, each with its label as its
// title, the row's label under it, and a legend. It is as wide as its rows
// need; the page scrolls it alone.
void chart(Page& page, const char* title, const std::vector<TimeRow>& rows,
           const TimeCounts& undated) {
  struct Column {
    std::string_view label;
    std::int64_t tossed;
    std::int64_t scanned;
  };
  std::vector<Column> columns;
  if (!undated.empty()) {
    columns.push_back({"undated", undated[TimeColumn::kTossed],
                       undated[TimeColumn::kScanned]});
  }
  for (const TimeRow& row : rows) {
    columns.push_back({row.label, row.counts[TimeColumn::kTossed],
                       row.counts[TimeColumn::kScanned]});
  }
  std::int64_t largest = 0;
  for (const Column& c : columns) {
    largest = std::max({largest, c.tossed, c.scanned});
  }
  constexpr int kLeft = 8;
  constexpr int kTop = 30;
  constexpr int kPlot = 150;    // height of the columns' area
  constexpr int kLabels = 70;   // room for the labels under it
  constexpr int kGroup = 16;    // a row's pair of columns and its gap
  constexpr int kColumn = 6;
  const int width =
      std::max(200, kLeft * 2 + static_cast<int>(columns.size()) * kGroup);
  const int height = kTop + kPlot + kLabels;
  char markup[256];
  std::snprintf(markup, sizeof markup,
                "<div class=\"chart\"><svg width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"",
                width, height, width, height);
  page.raw(markup);
  page.raw(title);
  page.raw(": messages tossed and scanned\">\n");
  // The legend, and the largest count as the scale.
  page.raw("<rect class=\"t\" x=\"8\" y=\"6\" width=\"10\" "
           "height=\"10\"/><text x=\"22\" y=\"15\">Tossed</text>"
           "<rect class=\"s\" x=\"70\" y=\"6\" width=\"10\" "
           "height=\"10\"/><text x=\"84\" y=\"15\">Scanned</text>");
  std::snprintf(markup, sizeof markup, "<text x=\"140\" y=\"15\">top: ");
  page.raw(markup);
  page.number(largest);
  page.raw("</text>\n");
  std::snprintf(markup, sizeof markup,
                "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" "
                "y2=\"%d\"/>\n",
                kLeft, kTop + kPlot, width - kLeft, kTop + kPlot);
  page.raw(markup);
  const auto column_height = [&](std::int64_t count) {
    if (largest <= 0 || count <= 0) return 0.0;
    return static_cast<double>(count) / static_cast<double>(largest) * kPlot;
  };
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const int x = kLeft + static_cast<int>(i) * kGroup + 1;
    const auto bar = [&](const char* kind, const char* what, int at,
                         std::int64_t count) {
      const double h = column_height(count);
      std::snprintf(markup, sizeof markup,
                    "<rect class=\"%s\" x=\"%d\" y=\"%.1f\" width=\"%d\" "
                    "height=\"%.1f\"><title>",
                    kind, at, kTop + kPlot - h, kColumn, h);
      page.raw(markup);
      page.text(c.label);
      page.raw(": ");
      page.number(count);
      page.raw(" ");
      page.raw(what);
      page.raw("</title></rect>");
    };
    bar("t", "tossed", x, c.tossed);
    bar("s", "scanned", x + kColumn, c.scanned);
    // The row's label, upright under its columns.
    std::snprintf(markup, sizeof markup,
                  "<text transform=\"translate(%d %d) rotate(-90)\" "
                  "text-anchor=\"end\">",
                  x + kColumn + 3, kTop + kPlot + 4);
    page.raw(markup);
    page.text(c.label);
    page.raw("</text>\n");
  }
  page.raw("</svg></div>\n");
}

void Page::time_table(const char* title, const char* heading,
                      const std::vector<TimeRow>& rows,
                      const TimeCounts& undated) {
  raw("<section>\n<h2>");
  raw(title);
  raw("</h2>\n");
  chart(*this, title, rows, undated);
  static const char* const kHeadings[] = {"Tossed", "Scanned", "Dupes",
                                          "Bytes sent", "Msgs received"};
  raw("<table>\n<thead><tr><th scope=\"col\" class=\"name\">");
  raw(heading);
  raw("</th>");
  for (const char* h : kHeadings) {
    raw("<th scope=\"col\">");
    raw(h);
    raw("</th>");
  }
  raw("</tr></thead>\n<tbody>\n");
  const auto counts_of = [&](const TimeCounts& c) {
    const std::int64_t* const counts = c.count;
    for (int k = 0; k < 5; ++k) {
      raw("<td data-label=\"");
      raw(kHeadings[k]);
      raw("\">");
      number(counts[k]);
      raw("</td>");
    }
  };
  TimeCounts total;
  const auto body_row = [&](std::string_view label, const TimeCounts& c) {
    raw("<tr><td class=\"name\">");
    text(label);
    raw("</td>");
    counts_of(c);
    raw("</tr>\n");
    total.add(c);
  };
  if (!undated.empty()) body_row("undated", undated);
  for (const TimeRow& r : rows) body_row(r.label, r.counts);
  raw("</tbody>\n<tfoot><tr><th scope=\"row\" class=\"name\">Total</th>");
  counts_of(total);
  raw("</tr></tfoot>\n</table>\n</section>\n");
}

}  // namespace

void write_html(const ReportModel& model, const ReportOptions& options,
                ReportOut& out) {
  Page page;
  std::string title = "Squish log report for ";
  title += model.firstdate;
  title += " through ";
  title += model.lastdate;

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
  page.raw("</header>\n<main>\n");
  if (model.problems.shown && model.problems.lines > 0) {
    problems_box(page, model.problems);
  }
  page.raw("<section>\n<h2>Summary</h2>\n<div class=\"summary\">\n");
  const auto idle = static_cast<std::int64_t>(model.idle_areas.size());
  page.summary_item("Messages tossed", model.areas.total[0]);
  page.summary_item("Messages scanned", model.areas.total[1]);
  page.summary_item("Dupes", model.dupes.total[0]);
  page.summary_item("Outbound bytes", model.outbound.total[0]);
  page.summary_item("Active areas", model.areas.counted - idle);
  page.summary_item("Idle areas", idle);
  page.raw("</div>\n</section>\n");

  page.table({"Area traffic",
              "Area tag",
              {{"Tossed Msgs", 0, true}, {"Scanned Msgs", 1, true}},
              true,
              "areas",
              2,
              true},
             model.areas);
  if (model.sqprv.shown) {
    page.table({"SqPrv report",
                "Area Tag",
                {{"Private", 0, false},
                 {"Scanned", 1, false},
                 {"Public", 2, false},
                 {"Scanned", 3, false}},
                false,
                nullptr,
                0,
                false},
               model.sqprv);
  }
  page.table({"Outbound packets (uncompressed)",
              "Node number",
              {{"Bytes sent", 0, true}},
              true,
              "nodes",
              1,
              false},
             model.outbound);
  page.table({"Inbound messages",
              "Node number",
              {{"Messages received", 0, true}},
              true,
              "nodes",
              1,
              false},
             model.inbound);
  if (model.dupes.shown) {
    page.table(
        {"Dupes", "Area tag", {{"Dupes", 0, true}}, true, nullptr, 0, false},
        model.dupes);
  }
  if (!model.idle_areas.empty()) {
    char heading[64];
    if (idle == 1) {
      std::snprintf(heading, sizeof heading,
                    "The following area had no traffic");
    } else {
      std::snprintf(heading, sizeof heading,
                    "The following %" PRId64 " areas had no traffic", idle);
    }
    page.raw("<section>\n<h2>");
    page.raw(heading);
    page.raw("</h2>\n<ul class=\"idle\">\n");
    for (std::string_view tag : model.idle_areas) {
      page.raw("<li>");
      page.text(tag);
      page.raw("</li>\n");
    }
    page.raw("</ul>\n</section>\n");
  }
  if (model.tick_areas.shown) {
    page.table({"Tick log report",
                "Area tag",
                {{"Tossed Files", 0, true}, {"Scanned Files", 1, true}},
                true,
                "areas",
                2,
                false},
               model.tick_areas);
    page.table({"Outbound files",
                "Node number",
                {{"Files sent", 0, true}},
                true,
                "nodes",
                1,
                false},
               model.tick_nodes);
  }
  if (model.nef_inbound.shown) {
    page.table({"NEF inbound report",
                "Area tag",
                {{"Tossed files", 0, true},
                 {"Tossed bytes", 1, true},
                 {"Aver. dim.", 2, false}},
                true,
                "areas",
                2,
                false},
               model.nef_inbound);
    page.table({"NEF outbound report",
                "Node number",
                {{"Files sent", 0, true}, {"Bytes sent", 1, true}},
                true,
                "nodes",
                2,
                false},
               model.nef_outbound);
  }
  const TimeTables& time = model.time;
  if (time.wanted.month) {
    page.time_table("Traffic by month", "Month", time.months, time.undated);
  }
  if (time.wanted.day) {
    page.time_table("Traffic by day", "Day", time.days, time.undated);
  }
  if (time.wanted.hour) {
    page.time_table("Traffic by hour of day, all days added", "Hour",
                    time.hours, time.undated);
  }
  if (model.problems.shown && model.problems.lines > 0) {
    problems_tables(page, model.problems);
  }
  page.raw("</main>\n</body>\n</html>\n");
  out.write(page.html());
}

}  // namespace vorlen
