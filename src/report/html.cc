// The report as one self-contained HTML page: inline CSS only, no script,
// no font and nothing fetched, readable on a phone and in print. Its
// sections follow kSections, after a box of the problems and a summary;
// each has an id, which its heading and the table of contents under the
// title link to.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <initializer_list>
#include <string>
#include <vector>

#include "report/render.h"
#include "report/sections.h"
#include "time/time.h"

namespace vorlen {

namespace {

// Below this width a table row becomes a block of labelled cells, so that
// no table is wider than a phone's screen; a table that is wider still
// scrolls in its own box. The charts' x labels come in three densities
// (classes m1 to m6, a bit for each), the one for the width at hand shown.
constexpr const char kStyle[] = R"(
:root{color-scheme:light}
*{box-sizing:border-box}
body{margin:0 auto;max-width:1232px;padding:.5rem 1rem 2rem;color:#1b1b1b;
background:#fff;font:15px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif}
h1{font-size:1.35rem;margin:.8rem 0 .2rem;overflow-wrap:anywhere}
h2{font-size:1.1rem;margin:1.8rem 0 .4rem;padding-bottom:.15rem;
border-bottom:2px solid #c9d3e0}
h2 a{color:inherit;text-decoration:none}
h2 a:hover,h2 a:focus{text-decoration:underline}
.period{margin:0;color:#444}
.toc ul{margin:.4rem 0 0;padding:0;list-style:none;display:flex;
flex-wrap:wrap;gap:.15rem 1rem;font-size:.9rem}
.toc a{color:#1f4e99}
.summary{display:grid;gap:.5rem;margin:.5rem 0;
grid-template-columns:repeat(auto-fill,minmax(12rem,1fr))}
.summary div{border:1px solid #d5dbe3;border-radius:4px;padding:.35rem .6rem}
.summary span{display:block;font-size:.8rem;color:#555}
.summary strong{font-size:1.15rem;white-space:nowrap}
.wide{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;width:100%}
.summary,table{font-variant-numeric:tabular-nums}
th,td{padding:.2rem .45rem;text-align:right;white-space:nowrap}
th{font-weight:600}
thead th{border-bottom:1px solid #8d99a8;vertical-align:bottom}
tbody tr:nth-child(even){background:#f3f6f9}
tfoot th,tfoot td{border-top:1px solid #8d99a8;font-weight:600}
.name{text-align:left;white-space:normal;overflow-wrap:anywhere}
.bar{width:28%;min-width:4rem;text-align:left}
.bar div{height:.7rem;background:#1f4e99;border-radius:2px}
.more{margin:.3rem 0;color:#444}
.idle{list-style:none;margin:0;padding:0;columns:9.5rem}
.idle li{overflow-wrap:anywhere}
.chart{margin:.3rem 0 .8rem}
.chart figcaption{color:#444;font-size:.9rem}
.key{margin:.2rem 0;display:flex;flex-wrap:wrap;gap:.2rem 1.2rem}
.key span::before{content:"";display:inline-block;width:.8em;height:.8em;
margin-right:.35em;vertical-align:-.05em;background:#1f4e99}
.key .ks::before{background:#f2a541}
.plot{display:flex}
.plot svg{display:block;flex:none;overflow:hidden}
.plot .p{flex:1 1 0;min-width:0;width:100%}
.chart text{font-size:11px;fill:#333}
.chart .y text{text-anchor:end}
.chart .x{text-anchor:middle}
.chart .g{stroke:#d5dbe3;stroke-width:1}
.chart .axis,.chart .tick{stroke:#8d99a8;stroke-width:1}
.b.t rect{fill:#1f4e99}
.b.s rect{fill:#f2a541}
.b:focus{outline:none}
.b:focus rect,.b:hover rect{stroke:#000;stroke-width:1}
.b text{display:none;font-weight:600;paint-order:stroke;stroke:#fff;
stroke-width:3px;fill:#000}
.b.c text{text-anchor:middle}
.b.e text{text-anchor:end}
.b:hover text,.b:focus text{display:inline}
.m2,.m4,.m6{display:none}
@media (min-width:640px){.m2,.m6{display:inline}.m1,.m5{display:none}}
@media (min-width:1220px){.m4,.m5,.m6{display:inline}.m1,.m2,.m3{display:none}}
.problems{border:2px solid #c62828;border-radius:4px;padding:0 .8rem .6rem;
margin:1rem 0}
.problems h2{color:#b71c1c;border-bottom-color:#f1c4c4}
.problems p{margin:.3rem 0}
@media (max-width:40rem){
.summary{grid-template-columns:minmax(0,1fr)}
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
tr,.summary div,.chart{break-inside:avoid}
h2{break-after:avoid}
.toc{display:none}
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
  // A page kept whole (html()). One given `out` is written there as it is
  // made, a block at a time, so that the page of a large report never lies
  // in memory whole; one made by contents_only() keeps nothing but its
  // table of contents.
  Page() = default;
  explicit Page(ReportOut& out) : out_(&out) {}
  static Page contents_only() {
    Page page;
    page.contents_only_ = true;
    return page;
  }

  // The characters of `bytes` as HTML text. A character that HTML does not
  // allow in a page (a control character or a noncharacter) shows as the
  // replacement character U+FFFD.
  void text(std::string_view bytes) {
    if (contents_only_) return;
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
    spill();
  }

  // Markup, written as it stands.
  void raw(std::string_view markup) {
    if (contents_only_) return;
    html_ += markup;
    spill();
  }

  // A count with thousands separators, as a reader of the page takes in
  // large numbers at a glance.
  void number(std::int64_t value) {
    if (contents_only_) return;
    html_ += grouped(value);
    spill();
  }

  // A share as the text report prints it, without its padding.
  void percentage(double share) {
    if (contents_only_) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", share);
    html_ += text;
    spill();
  }

  // A bar for a share, drawn to scale against the largest share of its
  // table, so that the rows of a table are told apart at a glance.
  void bar(double share, double largest) {
    if (contents_only_) return;
    share = largest > 0 ? share / largest * 100.0 : 0.0;
    char style[64];
    std::snprintf(style, sizeof style,
                  "<td class=\"bar\"><div style=\"width:%.2f%%\"></div></td>",
                  std::clamp(share, 0.0, 100.0));
    html_ += style;
    spill();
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

  // Opens a section with the id `anchor` and its heading, a link to the
  // section itself, and lists it in the table of contents (as `entry`,
  // or as its title).
  void open_section(const char* anchor, std::string_view title,
                    const char* css_class = nullptr,
                    const char* entry = nullptr) {
    raw("<section id=\"");
    raw(anchor);
    if (css_class != nullptr) {
      raw("\" class=\"");
      raw(css_class);
    }
    raw("\">\n<h2><a href=\"#");
    raw(anchor);
    raw("\">");
    text(title);
    raw("</a></h2>\n");
    contents_.push_back(
        {anchor, entry != nullptr ? std::string(entry) : std::string(title)});
  }
  void close_section() { raw("</section>\n"); }

  // The sections opened, in order: each one's id and its entry in the
  // table of contents.
  struct Entry {
    const char* anchor;
    std::string title;
  };
  const std::vector<Entry>& contents() const { return contents_; }

  const std::string& html() const { return html_; }

  // Writes what a page given `out` holds yet.
  void finish() {
    if (out_ != nullptr) out_->write(html_);
    html_.clear();
  }

 private:
  // A page given `out` hands on its text once it holds kSpill bytes.
  static constexpr std::size_t kSpill = 64 * 1024;
  void spill() {
    if (out_ != nullptr && html_.size() >= kSpill) {
      out_->write(html_);
      html_.clear();
    }
  }

  ReportOut* out_ = nullptr;
  bool contents_only_ = false;
  std::string html_;
  std::vector<Entry> contents_;
};

// The id of each section on the page. A section added to kSections gets
// its own here.
const char* anchor_of(SectionId id) {
  switch (id) {
    case SectionId::kAreas:
      return "areas";
    case SectionId::kSqprv:
      return "sqprv";
    case SectionId::kOutbound:
      return "outbound";
    case SectionId::kInbound:
      return "inbound";
    case SectionId::kDupes:
      return "dupes";
    case SectionId::kIdleAreas:
      return "idle-areas";
    case SectionId::kTickAreas:
      return "tick-areas";
    case SectionId::kTickNodes:
      return "tick-nodes";
    case SectionId::kNefInbound:
      return "nef-inbound";
    case SectionId::kNefOutbound:
      return "nef-outbound";
    case SectionId::kByMonth:
      return "by-month";
    case SectionId::kByDay:
      return "by-day";
    case SectionId::kByHour:
      return "by-hour";
    case SectionId::kProblems:
      return "problems";
    case SectionId::kInsecure:
      return "insecure";
    case SectionId::kAreaActivity:
      return "area-activity";
    case SectionId::kLinkActivity:
      return "link-activity";
  }
  return "section";
}

// Where --top cut a table: how many rows it left out.
void more_rows(Page& page, std::size_t more, std::int64_t top) {
  if (more == 0) return;
  page.raw("<p class=\"more\">");
  page.number(static_cast<std::int64_t>(more));
  char text[64];
  std::snprintf(text, sizeof text, " more, left out by --top=%" PRId64 "</p>\n",
                top);
  page.raw(text);
}

// The sections of rows with counts: a column for the name, a bar for the
// share of the first count where the section has one, then each count with
// its share, and the totals in the foot.
void table_head(Page& page, const SectionLayout& entry) {
  page.open_section(anchor_of(entry.id), entry.title);
  page.raw(
      "<div class=\"wide\"><table>\n<thead><tr><th scope=\"col\" "
      "class=\"name\">");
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

// The rows the page lists of a table section, and how many --top left
// out. The model has cut the ranked tables to `top` rows already; the page
// also cuts the SqPrv rows, which follow the area ranking, and the dupes,
// which the text lists in table order, to the `top` areas of most dupes
// (equal counts in table order), as the text report lists them all.
std::vector<const ReportRow*> listed_rows(const SectionLayout& entry,
                                          const ReportSection& section,
                                          std::int64_t top, std::size_t& more) {
  std::vector<const ReportRow*> rows;
  for (const ReportRow& row : section.rows) rows.push_back(&row);
  more = section.cut_rows;
  const bool cut_here =
      entry.kind == SectionKind::kRows || entry.id == SectionId::kDupes;
  if (!cut_here || top <= 0 || static_cast<std::uint64_t>(top) >= rows.size()) {
    return rows;
  }
  if (entry.id == SectionId::kDupes) {
    const Counter by = entry.column_list()[0].counter;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const ReportRow* a, const ReportRow* b) {
                       return a->count(by) > b->count(by);
                     });
  }
  more += rows.size() - static_cast<std::size_t>(top);
  rows.resize(static_cast<std::size_t>(top));
  return rows;
}

void table(Page& page, const SectionLayout& entry, const ReportSection& section,
           std::int64_t top) {
  std::size_t more = 0;
  const std::vector<const ReportRow*> rows =
      listed_rows(entry, section, top, more);
  table_head(page, entry);
  const Counter first = entry.column_list()[0].counter;
  double largest = 0;
  for (const ReportRow* row : rows) {
    largest = std::max(largest, std::clamp(row->share(first), 0.0, 100.0));
  }
  // A table without rows has no tbody: an empty one is allowed, but some
  // checkers warn of it.
  if (!rows.empty()) page.raw("<tbody>\n");
  for (const ReportRow* row : rows) table_row(page, entry, *row, largest);
  if (!rows.empty()) page.raw("</tbody>\n");
  if (entry.counted != nullptr) table_foot(page, entry, section);
  page.raw("</table></div>\n");
  more_rows(page, more, top);
  page.close_section();
}

void idle_areas(Page& page, const SectionLayout& entry,
                const std::vector<std::string_view>& tags) {
  if (tags.empty()) return;
  page.open_section(anchor_of(entry.id), title_of(entry, tags.size()));
  page.raw("<ul class=\"idle\">\n");
  for (std::string_view tag : tags) {
    page.raw("<li>");
    page.text(tag);
    page.raw("</li>\n");
  }
  page.raw("</ul>\n");
  page.close_section();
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
  page.raw(
      "<div class=\"wide\"><table>\n<thead><tr><th "
      "scope=\"col\">Count</th>");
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
  page.open_section("problems-box", section_layout(SectionId::kProblems).title,
                    "problems", "Problems at a glance");
  page.raw("<p><strong>");
  page.number(problems.lines);
  page.raw(problems.lines == 1 ? "</strong> problem line"
                               : "</strong> problem lines");
  page.raw(problems.rows.size() > kProblemsInBox
               ? "; the commonest are below, all of them at the end of the "
                 "page.</p>\n"
               : "; all of them at the end of the page.</p>\n");
  problem_rows(page, problems.rows,
               std::min(problems.rows.size(), kProblemsInBox), false);
  page.raw("</table></div>\n");
  page.close_section();
}

// The full table of problems.
void problems_table(Page& page, const SectionLayout& entry,
                    const ProblemsSection& problems) {
  page.open_section(anchor_of(entry.id), entry.title);
  problem_rows(page, problems.rows, problems.rows.size(), true);
  page.raw(
      "<tfoot><tr><th scope=\"row\" colspan=\"5\" class=\"name\">Total of ");
  page.number(problems.lines);
  page.raw(" problem lines</th></tr></tfoot>\n</table></div>\n");
  page.close_section();
}

void insecure_table(Page& page, const SectionLayout& entry,
                    const ProblemsSection& problems) {
  if (problems.insecure.empty()) return;
  page.open_section(anchor_of(entry.id), entry.title);
  page.raw(
      "<div class=\"wide\"><table>\n<thead><tr><th "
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
  page.raw("</tr></tfoot>\n</table></div>\n");
  page.close_section();
}

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr",
                                         "May", "Jun", "Jul", "Aug",
                                         "Sep", "Oct", "Nov", "Dec"};

// "22 Nov 1996".
std::string day_text(const Day::Civil& c) {
  char text[48];
  std::snprintf(text, sizeof text, "%d %s %" PRId64, c.mday,
                kMonthNames[c.month - 1], c.year);
  return text;
}

// "Nov 1996".
std::string month_text(std::int64_t year, int month) {
  char text[40];
  std::snprintf(text, sizeof text, "%s %" PRId64, kMonthNames[month - 1], year);
  return text;
}

// A column of a chart: the tossed and scanned messages of a time, and what
// its labels say of it.
struct ChartColumn {
  std::string tick;   // the x label: the day of the month, month or hour
  std::string group;  // the month (or year) a column begins, else empty
  std::string when;   // the time in full, for the hover text
  std::int64_t tossed = 0;
  std::int64_t scanned = 0;
};

// A chart's columns, with its caption and how its x labels may thin out:
// every step-th label, the step one of `steps` (each a multiple of the one
// before, so that the labels of a coarser step are among those of a finer).
struct ChartData {
  std::vector<ChartColumn> columns;
  std::string caption;
  std::vector<std::size_t> steps;
};

// The steps `first`, then `from` doubled and doubled again, up to more
// columns than a chart can have (a week a column over 2^30 weeks).
std::vector<std::size_t> steps_of(std::initializer_list<std::size_t> first,
                                  std::size_t from) {
  std::vector<std::size_t> steps(first);
  for (std::size_t s = from; s < (std::size_t{1} << 30); s *= 2) {
    steps.push_back(s);
  }
  return steps;
}

// The most days a chart draws one column each: two bars of at least 3 px
// each in the widest chart's plot. More days go by weeks.
constexpr std::size_t kMostDays = 1100 / 6;

ChartColumn column_of(std::string tick, std::string when, const TimeCounts& c) {
  ChartColumn column;
  column.tick = std::move(tick);
  column.when = std::move(when);
  column.tossed = c[TimeColumn::kTossed];
  column.scanned = c[TimeColumn::kScanned];
  return column;
}

// The column of a stretch without traffic (more than a month without a
// stamped line, one row of its table): no label of its own, its words on
// hover.
ChartColumn quiet_column(const TimeRow& row) {
  return column_of("", row.label, TimeCounts{});
}

// The civil day of an ISO day text; 1 Jan 1970 for another text.
Day::Civil civil_of(const std::string& iso) {
  const std::optional<Day> day = Day::parse(iso);
  return day ? day->civil() : Day::Civil{1970, 1, 1};
}

// The days of the day table, one a column, or seven a column when there
// are more than kMostDays (a stretch without traffic stands alone); each
// column of a new month carries its name, the first and those of January
// with the year.
void day_columns(const std::vector<TimeRow>& rows, ChartData& chart) {
  const std::size_t per = rows.size() > kMostDays ? 7 : 1;
  int month = 0;
  for (std::size_t i = 0; i < rows.size();) {
    if (rows[i].quiet()) {
      chart.columns.push_back(quiet_column(rows[i]));
      month = civil_of(rows[i].last).month;
      ++i;
      continue;
    }
    const Day::Civil c = civil_of(rows[i].label);
    TimeCounts counts;
    std::size_t k = i;
    for (; k < std::min(i + per, rows.size()) && !rows[k].quiet(); ++k) {
      counts.add(rows[k].counts);
    }
    ChartColumn column =
        column_of(std::to_string(c.mday),
                  per == 1 ? day_text(c) : "week of " + day_text(c), counts);
    if (c.month != month) {
      column.group = i == 0 || c.month == 1 ? month_text(c.year, c.month)
                                            : kMonthNames[c.month - 1];
      month = c.month;
    }
    chart.columns.push_back(std::move(column));
    i = k;
  }
  if (rows.empty()) return;
  // A table begins and ends with a day that holds lines, never a stretch.
  const std::string from = day_text(civil_of(rows.front().label));
  const std::string to = day_text(civil_of(rows.back().label));
  std::int64_t days = 0;
  for (const TimeRow& row : rows) days += row.quiet() ? row.quiet_days : 1;
  if (per == 1) {
    chart.caption =
        "Messages tossed and scanned per day, " + from + " \u2013 " + to + ".";
    chart.steps = steps_of({1}, 7);
  } else {
    chart.caption = "Messages tossed and scanned per week: the " +
                    std::to_string(days) + " days from " + from +
                    " to " + to +
                    " are too many for a bar each, so each bar adds up "
                    "seven days.";
    chart.steps = steps_of({1}, 2);
  }
}

// The months of the month table, each column of a new year with the year.
void month_columns(const std::vector<TimeRow>& rows, ChartData& chart) {
  std::int64_t year = INT64_MIN;
  for (const TimeRow& row : rows) {
    if (row.quiet()) {
      chart.columns.push_back(quiet_column(row));
      continue;
    }
    long long y = 1970;
    int m = 1;
    if (std::sscanf(row.label.c_str(), "%lld-%d", &y, &m) != 2 || m < 1 ||
        m > 12) {
      m = 1;
    }
    ChartColumn column =
        column_of(kMonthNames[m - 1], month_text(y, m), row.counts);
    if (y != year) {
      column.group = std::to_string(y);
      year = y;
    }
    chart.columns.push_back(std::move(column));
  }
  if (rows.empty()) return;
  chart.caption = "Messages tossed and scanned per month, " +
                  chart.columns.front().when + " \u2013 " +
                  chart.columns.back().when + ".";
  chart.steps = steps_of({1, 2}, 6);
}

void hour_columns(const std::vector<TimeRow>& rows, ChartData& chart) {
  for (const TimeRow& row : rows) {
    char tick[16], when[48];
    std::snprintf(tick, sizeof tick, "%02d", row.hour);
    std::snprintf(when, sizeof when, "%02d:00\u2013%02d:59", row.hour,
                  row.hour);
    chart.columns.push_back(column_of(tick, when, row.counts));
  }
  chart.caption =
      "Messages tossed and scanned per hour of the day, all days added.";
  chart.steps = steps_of({1, 2}, 6);
}

// The scale of a chart's y axis: `lines` gridlines above the baseline,
// `step` apart, the top one at or above the largest count. The step is a
// round number (1, 2, 2.5 or 5 times a power of ten) that gives 3 to 5
// gridlines.
struct Scale {
  std::int64_t step = 1;
  int lines = 3;
};

Scale scale_for(std::int64_t largest) {
  Scale scale;
  if (largest <= 0) return scale;
  for (std::int64_t magnitude = 1;; magnitude *= 10) {
    for (const std::int64_t tenths : {10, 20, 25, 50}) {
      if (magnitude == 1 && tenths == 25) continue;  // counts are whole
      const std::int64_t step = magnitude * tenths / 10;
      const std::int64_t lines = largest / step + (largest % step != 0);
      if (lines <= 5) {
        scale.step = step;
        scale.lines = static_cast<int>(std::max<std::int64_t>(lines, 3));
        return scale;
      }
    }
    if (magnitude > INT64_MAX / 100) break;
  }
  scale.step = INT64_MAX / 5;
  scale.lines = 5;
  return scale;
}

// The chart's geometry, in pixels: a band for the hover text, the plot,
// and two rows of labels under it.
constexpr int kTipLine = 13;
constexpr int kPlotTop = 20;
constexpr int kPlotHeight = 160;
constexpr int kBase = kPlotTop + kPlotHeight;
constexpr int kTickLine = kBase + 14;
constexpr int kGroupLine = kBase + 29;
constexpr int kChartHeight = kBase + 34;

// The widths of the plot at which the x labels thin out, narrowest first:
// the page's style shows the labels of classes m1 to m6 by these (a bit
// for each width), with room for the y axis beside the plot.
constexpr double kPlotWidths[3] = {250, 520, 1100};
// About how wide a character of a label is, in pixels, and the room left
// between two labels.
constexpr double kCharWidth = 6.8;
constexpr double kLabelGap = 6;

double label_width(std::string_view text) {
  std::size_t characters = 0;
  for_each_character(text, [&](char32_t) { ++characters; });
  return static_cast<double>(characters) * kCharWidth;
}

// For each column, the widths of kPlotWidths (a bit each) at which its
// tick is shown: every step-th, the first step at which the widest tick
// fits, and only where it lies whole within the plot.
std::vector<unsigned> tick_masks(const ChartData& chart) {
  const std::size_t n = chart.columns.size();
  double widest = 0;
  for (const ChartColumn& c : chart.columns) {
    widest = std::max(widest, label_width(c.tick));
  }
  std::vector<unsigned> masks(n, 0);
  for (int level = 0; level < 3; ++level) {
    const double width = kPlotWidths[level];
    const double pitch = width / static_cast<double>(n);
    std::size_t step = chart.steps.back();
    for (std::size_t s : chart.steps) {
      if (static_cast<double>(s) * pitch >= widest + kLabelGap) {
        step = s;
        break;
      }
    }
    for (std::size_t i = 0; i < n; i += step) {
      const double centre = (static_cast<double>(i) + 0.5) * pitch;
      const double half = label_width(chart.columns[i].tick) / 2;
      if (centre - half >= 0 && centre + half <= width) masks[i] |= 1u << level;
    }
  }
  return masks;
}

// The same for the names of months (years) under the ticks: each from the
// left edge of its column, shown where it keeps clear of the one before.
std::vector<unsigned> group_masks(const ChartData& chart) {
  const std::size_t n = chart.columns.size();
  std::vector<unsigned> masks(n, 0);
  for (int level = 0; level < 3; ++level) {
    const double width = kPlotWidths[level];
    const double pitch = width / static_cast<double>(n);
    double free_from = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& group = chart.columns[i].group;
      if (group.empty()) continue;
      const double left = static_cast<double>(i) * pitch;
      const double right = left + label_width(group);
      if (left >= free_from && right <= width) {
        masks[i] |= 1u << level;
        free_from = right + kLabelGap * 2;
      }
    }
  }
  return masks;
}

// `base` with the class that shows an element at the widths of `mask`
// (none when it shows at every width).
std::string classes_of(const char* base, unsigned mask) {
  std::string classes = base;
  if (mask != 7) {
    if (!classes.empty()) classes += ' ';
    classes += 'm';
    classes += static_cast<char>('0' + mask);
  }
  return classes;
}

// A label of the x axis at `x` percent of the plot, shown at the widths of
// `mask`.
void x_label(Page& page, const char* css_class, unsigned mask, double x, int y,
             std::string_view label) {
  const std::string classes = classes_of(css_class, mask);
  page.raw("<text");
  if (!classes.empty()) {
    page.raw(" class=\"");
    page.raw(classes);
    page.raw("\"");
  }
  char markup[64];
  std::snprintf(markup, sizeof markup, " x=\"%.3f%%\" y=\"%d\">", x, y);
  page.raw(markup);
  page.text(label);
  page.raw("</text>");
}

// A bar of column `i` of `n`: its count as the hover text, shown also on
// keyboard focus, in the band above the plot.
void chart_bar(Page& page, const char* kind, const ChartColumn& column,
               std::int64_t count, std::size_t i, std::size_t n, double top) {
  const double pitch = 100.0 / static_cast<double>(n);
  const double x =
      (static_cast<double>(i) + (kind[0] == 't' ? 0.12 : 0.52)) * pitch;
  const double width = 0.36 * pitch;
  const double h =
      count <= 0 || top <= 0
          ? 0.0
          : std::min(1.0, static_cast<double>(count) / top) * kPlotHeight;
  // The hover text reads from the bar rightward, around it, or leftward,
  // so that it stays within the plot.
  const double where = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
  const char* anchor = where < 1.0 / 3 ? "" : where > 2.0 / 3 ? " e" : " c";
  const double tip_x = where < 1.0 / 3   ? x
                       : where > 2.0 / 3 ? x + width
                                         : x + width / 2;
  char markup[256];
  std::snprintf(markup, sizeof markup,
                "<g class=\"b %s%s\" tabindex=\"0\"><rect x=\"%.3f%%\" "
                "y=\"%.1f\" width=\"%.3f%%\" height=\"%.1f\"/><text "
                "x=\"%.3f%%\" y=\"%d\">",
                kind, anchor, x, kBase - h, width, h, tip_x, kTipLine);
  page.raw(markup);
  page.text(column.when);
  page.raw(": ");
  page.number(count);
  page.raw(kind[0] == 't' ? " tossed</text></g>\n" : " scanned</text></g>\n");
}

// The chart of a time table: its caption and legend, the y axis with its
// gridlines, and a tossed and a scanned bar for each column, all drawn to
// the width of the page (x in percent), so that nothing scrolls sideways.
void chart(Page& page, const char* title, const ChartData& chart,
           const TimeCounts& undated) {
  page.raw("<figure class=\"chart\">\n<figcaption>");
  page.text(chart.columns.empty() ? std::string("No dated line: no chart.")
                                  : chart.caption);
  if (!undated.empty()) {
    page.raw(" Before the first dated line: ");
    page.number(undated[TimeColumn::kTossed]);
    page.raw(" tossed and ");
    page.number(undated[TimeColumn::kScanned]);
    page.raw(" scanned, in the table only.");
  }
  page.raw("</figcaption>\n");
  if (chart.columns.empty()) {
    page.raw("</figure>\n");
    return;
  }
  page.raw(
      "<p class=\"key\"><span class=\"kt\">Tossed</span><span "
      "class=\"ks\">Scanned</span></p>\n");
  std::int64_t largest = 0;
  for (const ChartColumn& c : chart.columns) {
    largest = std::max({largest, c.tossed, c.scanned});
  }
  const Scale scale = scale_for(largest);
  const double top =
      static_cast<double>(scale.step) * static_cast<double>(scale.lines);

  // The y axis: a gridline label for the baseline and each gridline.
  std::vector<std::string> labels;
  for (int k = 0; k <= scale.lines; ++k) {
    std::int64_t value = 0;
    if (__builtin_mul_overflow(scale.step, std::int64_t{k}, &value)) break;
    labels.push_back(grouped(value));
  }
  double axis = 24;
  for (const std::string& label : labels) {
    axis = std::max(axis, label_width(label) + 8);
  }
  const auto line_y = [&](int k) {
    return kBase - static_cast<double>(k) * kPlotHeight / scale.lines;
  };
  char markup[256];
  std::snprintf(markup, sizeof markup,
                "<div class=\"plot\"><svg class=\"y\" width=\"%.0f\" "
                "height=\"%d\" aria-hidden=\"true\">",
                axis, kChartHeight);
  page.raw(markup);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    std::snprintf(markup, sizeof markup, "<text x=\"%.0f\" y=\"%.1f\">",
                  axis - 6, line_y(static_cast<int>(k)) + 4);
    page.raw(markup);
    page.raw(labels[k]);
    page.raw("</text>");
  }
  std::snprintf(markup, sizeof markup,
                "</svg>\n<svg class=\"p\" height=\"%d\" role=\"group\" "
                "aria-label=\"",
                kChartHeight);
  page.raw(markup);
  page.raw(title);
  page.raw(": messages tossed and scanned\">\n");
  for (std::size_t k = 1; k < labels.size(); ++k) {
    std::snprintf(markup, sizeof markup,
                  "<line class=\"g\" x1=\"0\" x2=\"100%%\" y1=\"%.1f\" "
                  "y2=\"%.1f\"/>",
                  line_y(static_cast<int>(k)), line_y(static_cast<int>(k)));
    page.raw(markup);
  }
  std::snprintf(markup, sizeof markup,
                "<line class=\"axis\" x1=\"0\" x2=\"100%%\" y1=\"%d\" "
                "y2=\"%d\"/>\n",
                kBase, kBase);
  page.raw(markup);

  // The x axis: the ticks, thinned out to the width, and the months (years)
  // each marked by a line from the baseline down.
  const std::size_t n = chart.columns.size();
  const double pitch = 100.0 / static_cast<double>(n);
  const std::vector<unsigned> ticks = tick_masks(chart);
  const std::vector<unsigned> groups = group_masks(chart);
  for (std::size_t i = 0; i < n; ++i) {
    const ChartColumn& c = chart.columns[i];
    if (!c.group.empty() && i > 0) {
      // A short mark, down to the group's line where its name is shown.
      const double x = static_cast<double>(i) * pitch;
      std::snprintf(markup, sizeof markup,
                    "<line class=\"tick\" x1=\"%.3f%%\" x2=\"%.3f%%\" "
                    "y1=\"%d\" y2=\"%d\"/>",
                    x, x, kBase, kBase + 4);
      page.raw(markup);
      if (groups[i] != 0) {
        std::snprintf(markup, sizeof markup,
                      "<line class=\"%s\" x1=\"%.3f%%\" x2=\"%.3f%%\" "
                      "y1=\"%d\" y2=\"%d\"/>",
                      classes_of("tick", groups[i]).c_str(), x, x, kBase + 4,
                      kChartHeight);
        page.raw(markup);
      }
    }
    if (ticks[i] != 0) {
      x_label(page, "x", ticks[i], (static_cast<double>(i) + 0.5) * pitch,
              kTickLine, c.tick);
    }
    if (groups[i] != 0) {
      x_label(page, "", groups[i], static_cast<double>(i) * pitch + 0.2,
              kGroupLine, c.group);
    }
  }
  page.raw("\n");
  for (std::size_t i = 0; i < n; ++i) {
    chart_bar(page, "t", chart.columns[i], chart.columns[i].tossed, i, n, top);
    chart_bar(page, "s", chart.columns[i], chart.columns[i].scanned, i, n, top);
  }
  page.raw("</svg></div>\n</figure>\n");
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
  page.open_section(anchor_of(entry.id), entry.title);
  ChartData data;
  if (entry.id == SectionId::kByDay) {
    day_columns(rows, data);
  } else if (entry.id == SectionId::kByMonth) {
    month_columns(rows, data);
  } else {
    hour_columns(rows, data);
  }
  chart(page, entry.title, data, time.undated);
  page.raw(
      "<div class=\"wide\"><table>\n<thead><tr><th scope=\"col\" "
      "class=\"name\">");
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
  page.raw("</tr></tfoot>\n</table></div>\n");
  page.close_section();
}

// A date of the report as the page shows it: the stamp "22 Nov 02:00:04"
// of 1996 as "22 Nov 1996 02:00"; a stamp whose year is not known, or that
// is not a stamp, as it stands.
std::string page_date(std::string_view stamp,
                      const std::optional<std::int64_t>& year) {
  if (!year || stamp.size() != kStampBytes ||
      !read_stamp("  " + std::string(stamp))) {
    return std::string(stamp);
  }
  // The day without its leading zero, as the charts write it.
  const std::size_t day = stamp[0] == '0' ? 1 : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.*s %" PRId64 " %.5s",
                static_cast<int>(kDayMonthBytes - day), stamp.data() + day,
                *year, stamp.data() + kDayMonthBytes + 1);
  return text;
}

// The page's title: the report's first and last date with their years,
// and never an empty date.
std::string page_title(const ReportModel& model) {
  const std::string first = page_date(model.firstdate, model.first_year);
  const std::string last = page_date(model.lastdate, model.last_year);
  if (first.empty() && last.empty()) {
    return "Squish log report: no dated line";
  }
  if (last.empty()) return "Squish log report from " + first;
  if (first.empty()) return "Squish log report through " + last;
  return "Squish log report for " + first + " \u2013 " + last;
}

// A day of an activity row as ISO text, or `none`.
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
  page.open_section(anchor_of(entry.id), entry.title);
  page.raw("<p class=\"period\">");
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
  page.raw("</table>\n");
  page.close_section();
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
  page.raw("</table>\n");
  page.close_section();
}

// The document's head, the page's title with the period asked for, and the
// table of contents of the sections of `body`.
void page_head(Page& page, const ReportModel& model,
               const ReportOptions& options, const Page& body) {
  const std::string title = page_title(model);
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
  page.raw("<nav class=\"toc\" aria-label=\"Contents\"><ul>\n");
  for (const Page::Entry& entry : body.contents()) {
    page.raw("<li><a href=\"#");
    page.raw(entry.anchor);
    page.raw("\">");
    page.text(entry.title);
    page.raw("</a></li>\n");
  }
  page.raw("</ul></nav>\n</header>\n");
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
  page.open_section("summary", "Summary");
  page.raw("<div class=\"summary\">\n");
  const auto idle = static_cast<std::int64_t>(model.idle_areas.size());
  summary_item(page, "Messages tossed", model.areas.total(Counter::kAreeToss));
  summary_item(page, "Messages scanned", model.areas.total(Counter::kAreeScan));
  summary_item(page, "Dupes", model.dupes.total(Counter::kDupeCount));
  summary_item(page, "Outbound bytes",
               model.outbound.total(Counter::kNodeBytes));
  summary_item(page, "Active areas", model.areas.counted - idle);
  summary_item(page, "Idle areas", idle);
  page.raw("</div>\n");
  page.close_section();
}

void section(Page& page, const ReportModel& model, const SectionLayout& entry,
             std::int64_t top) {
  switch (entry.kind) {
    case SectionKind::kTable:
    case SectionKind::kRows:
      table(page, entry, model.*entry.rows, top);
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
  const auto make_body = [&](Page& body) {
    body.raw("<main>\n");
    if (has_problems(model)) problems_box(body, model.problems);
    summary(body, model);
    for (const SectionLayout& entry : kSections) {
      if (shown(entry, model)) section(body, model, entry, options.top);
    }
    body.raw("</main>\n</body>\n</html>\n");
  };
  // The head's table of contents lists the sections the body holds: the
  // body is first made for them alone, then written as it is made, instead
  // of being kept whole (a megabyte for a hub's year) before the head.
  Page contents = Page::contents_only();
  make_body(contents);
  Page head;
  page_head(head, model, options, contents);
  out.write(head.html());
  Page body(out);
  make_body(body);
  body.finish();
}

}  // namespace vorlen
