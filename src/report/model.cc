#include "report/model.h"

#include <algorithm>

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
    if (kind == DateKind::kFirst) noted.emplace();  // undated: no year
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
