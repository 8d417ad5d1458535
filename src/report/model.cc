#include "report/model.h"

#include <algorithm>

#include "report/report.h"

namespace vorlen {

double percent(std::int64_t count, std::int64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

namespace {

std::int64_t sum(const std::int64_t* counter, int used) {
  std::int64_t total = 0;
  for (int i = 0; i < used; ++i) add_count(total, counter[i]);
  return total;
}

// The used slots of a table ranked by `counter`, highest first; equal
// counts keep slot order, so every report is determined by its input.
std::vector<RankEntry> rank(const std::int64_t* counter, int used) {
  std::vector<RankEntry> ranks(static_cast<std::size_t>(used));
  for (int i = 0; i < used; ++i)
    ranks[static_cast<std::size_t>(i)] = {counter[i], i};
  std::stable_sort(ranks.begin(), ranks.end(),
                   [](const RankEntry& a, const RankEntry& b) {
                     return sort_function(a, b) < 0;
                   });
  return ranks;
}

// Keeps the first `top` rows of a ranked section (every row when `top` is
// 0).
void cut(ReportSection& section, std::int64_t top) {
  if (top > 0 && static_cast<std::uint64_t>(top) < section.rows.size()) {
    section.rows.resize(static_cast<std::size_t>(top));
  }
}

// A section of two counts per slot, both with their shares, every used slot
// a row in rank order (tick areas, NEF areas, NEF nodes).
template <class Table>
ReportSection two_count_section(const Table& table, const std::int64_t* first,
                                const std::int64_t* second) {
  ReportSection section;
  section.shown = true;
  const int used = table.count();
  section.counted = used;
  section.total[0] = sum(first, used);
  section.total[1] = sum(second, used);
  for (const RankEntry& entry : rank(first, used)) {
    const int i = entry.index;
    ReportRow row{table.name(i), {first[i], second[i]}};
    row.share[0] = percent(first[i], section.total[0]);
    row.share[1] = percent(second[i], section.total[1]);
    section.rows.push_back(row);
  }
  return section;
}

// A node section of nodi: the rows whose percentage is not zero, counted
// by the totals line.
ReportSection node_section(const std::int64_t* counter) {
  ReportSection section;
  section.total[0] = sum(counter, nodi.count());
  for (const RankEntry& entry : rank(counter, nodi.count())) {
    const int i = entry.index;
    const double share = percent(counter[i], section.total[0]);
    if (share == 0.0) continue;
    section.rows.push_back({nodi.name(i), {counter[i]}, {share}});
  }
  section.shown = true;
  section.counted = static_cast<int>(section.rows.size());
  return section;
}

}  // namespace

ReportModel make_report_model(const StatCounters& c, std::int64_t top,
                              const ProblemLines* problems) {
  ReportModel model;
  model.firstdate = c.firstdate;
  model.lastdate = c.lastdate;

  // The area traffic section: rows with tossed or scanned messages. Its
  // ranking is walked again by the SqPrv section and the idle areas.
  const int areas = aree.count();
  const std::vector<RankEntry> area_ranks = rank(c.areetoss, areas);
  ReportSection& traffic = model.areas;
  traffic.shown = true;
  traffic.counted = areas;
  traffic.total[0] = sum(c.areetoss, areas);
  traffic.total[1] = sum(c.areescan, areas);
  for (const RankEntry& entry : area_ranks) {
    const int i = entry.index;
    if (c.areetoss[i] == 0 && c.areescan[i] == 0) continue;
    ReportRow row{aree.name(i), {c.areetoss[i], c.areescan[i]}};
    row.share[0] = percent(c.areetoss[i], traffic.total[0]);
    row.share[1] = percent(c.areescan[i], traffic.total[1]);
    traffic.rows.push_back(row);
  }

  model.sqprv.shown = sqprivflag;
  for (const RankEntry& entry : area_ranks) {
    const int i = entry.index;
    if (sqprivflag && (c.privtoss[i] != 0 || c.pubtoss[i] != 0)) {
      model.sqprv.rows.push_back(
          {aree.name(i),
           {c.privtoss[i], c.privscan[i], c.pubtoss[i], c.pubscan[i]}});
    }
    if (c.areetoss[i] == 0 && c.areescan[i] == 0 && c.pubtoss[i] == 0 &&
        c.pubscan[i] == 0 && c.privtoss[i] == 0 && c.privscan[i] == 0) {
      model.idle_areas.push_back(aree.name(i));
    }
  }

  model.outbound = node_section(c.nodebytes);
  model.inbound = node_section(c.nodemsgs);

  // Dupes: every used slot in table order, not ranked.
  ReportSection& dupes = model.dupes;
  dupes.shown = areedup.count() != 0;
  dupes.counted = areedup.count();
  dupes.total[0] = sum(c.dupecount, areedup.count());
  for (int i = 0; i < areedup.count(); ++i) {
    dupes.rows.push_back({areedup.name(i),
                          {c.dupecount[i]},
                          {percent(c.dupecount[i], dupes.total[0])}});
  }

  if (tickflag) {
    model.tick_areas = two_count_section(areetick, c.ticktoss, c.tickscan);
    ReportSection& nodes = model.tick_nodes;
    nodes.shown = true;
    nodes.counted = nodetick.count();
    nodes.total[0] = sum(c.nodetickfiles, nodetick.count());
    for (const RankEntry& entry : rank(c.nodetickfiles, nodetick.count())) {
      const int i = entry.index;
      nodes.rows.push_back({nodetick.name(i),
                            {c.nodetickfiles[i]},
                            {percent(c.nodetickfiles[i], nodes.total[0])}});
    }
  }

  if (nefflag) {
    model.nef_inbound =
        two_count_section(areenef, c.nefrcvfiles, c.nefrcvbytes);
    for (ReportRow& row : model.nef_inbound.rows) {
      // Every NEF area is entered with a received file, so the count of
      // files is at least 1.
      row.count[2] = row.count[0] > 0 ? row.count[1] / row.count[0] : 0;
    }
    model.nef_outbound =
        two_count_section(nodenef, c.nodeneffiles, c.nodenefbytes);
  }

  for (ReportSection* ranked :
       {&model.areas, &model.outbound, &model.inbound, &model.tick_areas,
        &model.tick_nodes, &model.nef_inbound, &model.nef_outbound}) {
    cut(*ranked, top);
  }

  if (problems != nullptr) {
    ProblemsSection& section = model.problems;
    section.shown = true;
    section.rows = problems->rows();
    section.lines = problems->lines();
    section.insecure = problems->insecure_rows();
    section.insecure_nodes = problems->insecure_nodes();
    section.insecure_packets = problems->insecure_packets();
  }
  return model;
}

}  // namespace vorlen
