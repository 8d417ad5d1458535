#include "report/model.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <unordered_set>

#include "base/shown.h"

namespace vorlen {

int sort_function(const RankEntry& a, const RankEntry& b) {
  if (b.count > a.count) return 1;
  if (b.count < a.count) return -1;
  return 0;
}

double percent(std::int64_t count, std::int64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

std::string_view ShownTexts::operator()(std::string_view text) {
  if (!needs_showing(text)) return text;
  copies_.push_front(shown(text));
  return copies_.front();
}

void TitleYears::date(DateKind kind, std::string_view text) {
  // Only the first run start of a reading is the report's first date.
  if (kind == DateKind::kFirst && first_) return;
  std::optional<Dated>& noted = kind == DateKind::kFirst ? first_ : last_;
  if (!now_.dated) {
    noted.reset();
    if (kind == DateKind::kFirst) noted = Dated{};  // undated: no year
    return;
  }
  noted = Dated{std::string(text), now_.day.civil().year};
}

std::optional<std::int64_t> TitleYears::year_of(DateKind kind,
                                                std::string_view date) const {
  const std::optional<Dated>& noted = kind == DateKind::kFirst ? first_ : last_;
  if (!noted || noted->text.empty() || noted->text != date) {
    return std::nullopt;
  }
  return noted->year;
}

namespace {

std::int64_t sum(const StatCounters& c, Counter counter, int used) {
  std::int64_t total = 0;
  for (int i = 0; i < used; ++i) add_count(total, count_at(c, counter, i));
  return total;
}

// Every used slot of `table` as a row, in slot order, with the totals of
// each of the table's counters and each count's share of its total; the
// used slots are the totals line's number.
ReportSection table_rows(const StatCounters& c, Table table,
                         ShownTexts& shown_texts) {
  ReportSection section;
  section.shown = true;
  const int used = used_slots(table);
  section.counted = used;
  Counter counters[kMostCountersOfTable];
  const int columns = counters_of(table, counters);
  for (int k = 0; k < columns; ++k) {
    section.totals[k] = sum(c, counters[k], used);
  }
  section.rows.resize(static_cast<std::size_t>(used));
  for (int i = 0; i < used; ++i) {
    ReportRow& row = section.rows[static_cast<std::size_t>(i)];
    row.name = shown_texts(name_in(table, i));
    for (int k = 0; k < columns; ++k) {
      row.counts[k] = count_at(c, counters[k], i);
      row.shares[k] = percent(row.counts[k], section.totals[k]);
    }
  }
  return section;
}

// The rows of a section fresh from table_rows ranked by `by`, highest
// first; equal counts keep slot order, so every report is determined by
// its input.
ReportSection ranked(ReportSection section, Counter by) {
  std::vector<RankEntry> ranks(section.rows.size());
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    ranks[i] = {section.rows[i].count(by), static_cast<int>(i)};
  }
  std::stable_sort(ranks.begin(), ranks.end(),
                   [](const RankEntry& a, const RankEntry& b) {
                     return sort_function(a, b) < 0;
                   });
  std::vector<ReportRow> rows;
  rows.reserve(ranks.size());
  for (const RankEntry& entry : ranks) {
    rows.push_back(section.rows[static_cast<std::size_t>(entry.index)]);
  }
  section.rows = std::move(rows);
  return section;
}

// `section` with only the rows for which `keep` holds, in their order.
template <class Keep>
ReportSection kept(ReportSection section, Keep keep) {
  std::erase_if(section.rows, [&](const ReportRow& row) { return !keep(row); });
  return section;
}

// A node section of nodi ranked by `by`: the rows whose percentage is not
// zero, counted by the totals line.
ReportSection node_section(const ReportSection& nodes, Counter by) {
  ReportSection section = kept(ranked(nodes, by), [&](const ReportRow& row) {
    return row.share(by) != 0.0;
  });
  section.counted = static_cast<int>(section.rows.size());
  return section;
}

// Keeps the first `top` rows of a ranked section (every row when `top` is
// 0).
void cut(ReportSection& section, std::int64_t top) {
  if (top > 0 && static_cast<std::uint64_t>(top) < section.rows.size()) {
    section.cut_rows = section.rows.size() - static_cast<std::size_t>(top);
    section.rows.resize(static_cast<std::size_t>(top));
  }
}

// The area traffic, SqPrv and idle areas sections, all in the order of the
// area ranking.
void area_sections(const StatCounters& c, ReportModel& model) {
  const ReportSection areas = ranked(
      table_rows(c, Table::kAree, model.shown_texts), Counter::kAreeToss);
  model.areas = kept(areas, [](const ReportRow& row) {
    return row.count(Counter::kAreeToss) != 0 ||
           row.count(Counter::kAreeScan) != 0;
  });
  if (flag_raised(Flag::kSqprv)) {
    model.sqprv = kept(areas, [](const ReportRow& row) {
      return row.count(Counter::kPrivToss) != 0 ||
             row.count(Counter::kPubToss) != 0;
    });
  }
  // Idle: not one message of any of the area's six counters.
  for (const ReportRow& row : areas.rows) {
    if (std::all_of(std::begin(row.counts), std::end(row.counts),
                    [](std::int64_t count) { return count == 0; })) {
      model.idle_areas.push_back(row.name);
    }
  }
}

}  // namespace

ReportModel make_report_model(const StatCounters& c, std::int64_t top,
                              const ProblemLines* problems) {
  ReportModel model;
  model.firstdate = model.shown_texts(c.firstdate);
  model.lastdate = model.shown_texts(c.lastdate);

  area_sections(c, model);

  const ReportSection nodes = table_rows(c, Table::kNodi, model.shown_texts);
  model.outbound = node_section(nodes, Counter::kNodeBytes);
  model.inbound = node_section(nodes, Counter::kNodeMsgs);

  // Dupes: every used slot in table order, not ranked.
  model.dupes = table_rows(c, Table::kAreeDup, model.shown_texts);
  model.dupes.shown = used_slots(Table::kAreeDup) != 0;

  if (flag_raised(Flag::kTick)) {
    model.tick_areas = ranked(
        table_rows(c, Table::kAreeTick, model.shown_texts), Counter::kTickToss);
    model.tick_nodes =
        ranked(table_rows(c, Table::kNodeTick, model.shown_texts),
               Counter::kNodeTickFiles);
  }

  if (flag_raised(Flag::kNef)) {
    model.nef_inbound =
        ranked(table_rows(c, Table::kAreeNef, model.shown_texts),
               Counter::kNefRcvFiles);
    for (ReportRow& row : model.nef_inbound.rows) {
      // Every NEF area is entered with a received file, so the count of
      // files is at least 1.
      const std::int64_t files = row.count(Counter::kNefRcvFiles);
      row.average_size =
          files > 0 ? row.count(Counter::kNefRcvBytes) / files : 0;
    }
    model.nef_outbound =
        ranked(table_rows(c, Table::kNodeNef, model.shown_texts),
               Counter::kNodeNefFiles);
  }

  for (ReportSection* ranked_section :
       {&model.areas, &model.outbound, &model.inbound, &model.tick_areas,
        &model.tick_nodes, &model.nef_inbound, &model.nef_outbound}) {
    cut(*ranked_section, top);
  }

  if (problems != nullptr) {
    ProblemsSection& section = model.problems;
    section.shown = true;
    section.rows = problems->rows();
    for (ProblemRow& row : section.rows) {
      for (std::string_view* text :
           {&row.first, &row.last, &row.tool, &row.message}) {
        *text = model.shown_texts(*text);
      }
    }
    section.lines = problems->lines();
    section.insecure = problems->insecure_rows();
    for (InsecureRow& row : section.insecure) {
      row.node = model.shown_texts(row.node);
    }
    section.insecure_nodes = problems->insecure_nodes();
    section.insecure_packets = problems->insecure_packets();
  }
  return model;
}

}  // namespace vorlen

namespace vorlen {

namespace {

// A name's counts of one kind as the activity rows show them.
struct SeriesSummary {
  std::optional<std::int64_t> first;  // with a count above 0, to the end
  std::optional<std::int64_t> last;
  std::int64_t days = 0;   // in the span, with a count above 0
  std::int64_t total = 0;  // in the span, the undated included
};

const ActivitySeries* series_of(const ActivityDays& days, ActivityKind kind,
                                std::string_view name) {
  const ActivityDays::Names& names = days.of(kind);
  const auto found = names.find(name);
  return found != names.end() ? &found->second : nullptr;
}

SeriesSummary summary_of(const ActivitySeries* series,
                         const ActivityDays& days) {
  SeriesSummary summary;
  if (series == nullptr) return summary;
  summary.total = series->undated;
  // Folded days are a reading's, all in its span.
  summary.first = series->folded_first;
  summary.last = series->folded_last;
  summary.days = series->folded_days;
  add_count(summary.total, series->folded_total);
  for (const ActivitySeries::DayCount& d : series->kept()) {
    if (d.day > days.span_last()) break;
    if (d.count > 0) {
      if (!summary.first || d.day < *summary.first) summary.first = d.day;
      if (!summary.last || d.day > *summary.last) summary.last = d.day;
    }
    if (d.day < days.span_first()) continue;
    add_count(summary.total, d.count);
    if (d.count > 0) ++summary.days;
  }
  return summary;
}

std::int64_t count_on(const std::vector<ActivitySeries::DayCount>& kept,
                      std::int64_t day) {
  const auto at =
      std::lower_bound(kept.begin(), kept.end(), day,
                       [](const ActivitySeries::DayCount& d,
                          std::int64_t value) { return d.day < value; });
  return at != kept.end() && at->day == day ? at->count : 0;
}

// The names of `table`'s used slots (nodes by link_name, each once), then
// those of `kinds` with traffic in the span that the table does not hold,
// in byte order.
std::vector<std::string_view> activity_names(
    const ActivityDays& days, Table table,
    std::initializer_list<ActivityKind> kinds) {
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> in_table;
  for (int i = 0; i < used_slots(table); ++i) {
    std::string_view name = name_in(table, i);
    if (table == Table::kNodi) name = link_name(name);
    if (in_table.insert(name).second) names.push_back(name);
  }
  std::vector<std::string_view> more;
  for (const ActivityKind kind : kinds) {
    for (const auto& [name, series] : days.of(kind)) {
      if (in_table.count(name) != 0) continue;
      const SeriesSummary s = summary_of(&series, days);
      if (s.days > 0 || s.total != 0) {
        in_table.insert(name);
        more.push_back(name);
      }
    }
  }
  std::sort(more.begin(), more.end());
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// Newest first; a day never met last.
bool newer(const std::optional<std::int64_t>& a,
           const std::optional<std::int64_t>& b) {
  return a.value_or(INT64_MIN) > b.value_or(INT64_MIN);
}

void sort_areas(std::vector<AreaActivityRow>& rows, ActivityOrder order) {
  const auto before = [order](const AreaActivityRow& a,
                              const AreaActivityRow& b) {
    switch (order) {
      case ActivityOrder::kName:
        return a.tag < b.tag;
      case ActivityOrder::kLast:
        if (a.last != b.last) return newer(a.last, b.last);
        break;
      case ActivityOrder::kFirst:
        if (a.first != b.first) return newer(a.first, b.first);
        break;
      case ActivityOrder::kDaily:
        if (a.daily != b.daily) return a.daily > b.daily;
        break;
      case ActivityOrder::kDupes:
        if (a.dupes != b.dupes) return a.dupes > b.dupes;
        break;
      case ActivityOrder::kTotal:
        break;
    }
    return a.tossed > b.tossed;
  };
  std::stable_sort(rows.begin(), rows.end(), before);
}

void sort_links(std::vector<LinkActivityRow>& rows, ActivityOrder order) {
  const auto before = [order](const LinkActivityRow& a,
                              const LinkActivityRow& b) {
    if (order == ActivityOrder::kName) return a.node < b.node;
    if (a.last_in != b.last_in) return newer(a.last_in, b.last_in);
    if (a.received != b.received) return a.received > b.received;
    return a.sent > b.sent;
  };
  std::stable_sort(rows.begin(), rows.end(), before);
}

template <class Row>
void cut_rows(std::vector<Row>& rows, std::int64_t top) {
  if (top > 0 && static_cast<std::uint64_t>(top) < rows.size()) {
    rows.resize(static_cast<std::size_t>(top));
  }
}

}  // namespace

ActivitySection make_activity_section(const ActivityDays& days,
                                      ActivityOrder order, std::int64_t top,
                                      ShownTexts& shown_texts) {
  ActivitySection section;
  section.shown = true;
  section.dated = days.dated();
  section.first = days.span_first();
  section.last = days.span_last();
  section.span_days =
      days.dated() ? days.span_last() - days.span_first() + 1 : 0;
  // The span's last seven days, oldest first.
  const std::int64_t week_first = days.span_last() - (kActivityWeek - 1);

  for (const std::string_view tag :
       activity_names(days, Table::kAree, {ActivityKind::kTossed})) {
    const ActivitySeries* tossed = series_of(days, ActivityKind::kTossed, tag);
    const SeriesSummary s = summary_of(tossed, days);
    AreaActivityRow row;
    row.tag = shown_texts(tag);
    row.first = s.first;
    row.last = s.last;
    row.days = s.days;
    row.tossed = s.total;
    row.idle = s.days == 0 && s.total <= 0;
    row.dupes =
        summary_of(series_of(days, ActivityKind::kDupes, tag), days).total;
    row.daily = section.span_days > 0
                    ? static_cast<double>(row.tossed) /
                          static_cast<double>(section.span_days)
                    : 0.0;
    const std::vector<ActivitySeries::DayCount> kept =
        tossed != nullptr ? tossed->kept()
                          : std::vector<ActivitySeries::DayCount>();
    for (int i = 0; i < kActivityWeek && section.dated; ++i) {
      const std::int64_t day = week_first + i;
      row.in_span[i] = day >= days.span_first();
      if (row.in_span[i]) row.week[i] = count_on(kept, day);
    }
    section.areas.push_back(row);
  }

  // The span's last seven days are all known: a node that sent nothing on
  // them has been silent for a week.
  const bool week_known = days.dated() && week_first >= days.known_first();
  for (const std::string_view node :
       activity_names(days, Table::kNodi,
                      {ActivityKind::kReceived, ActivityKind::kSent})) {
    const ActivitySeries* in = series_of(days, ActivityKind::kReceived, node);
    const ActivitySeries* out = series_of(days, ActivityKind::kSent, node);
    const SeriesSummary r = summary_of(in, days);
    const SeriesSummary b = summary_of(out, days);
    LinkActivityRow row;
    row.node = shown_texts(node);
    row.last_in = r.last;
    row.last_out = b.last;
    row.days_in = r.days;
    row.days_out = b.days;
    row.received = r.total;
    row.sent = b.total;
    row.stopped = week_known && !(r.last && *r.last >= week_first) && b.last &&
                  *b.last >= week_first;
    section.links.push_back(row);
  }

  sort_areas(section.areas, order);
  sort_links(section.links, order);
  cut_rows(section.areas, top);
  cut_rows(section.links, top);
  return section;
}

}  // namespace vorlen
