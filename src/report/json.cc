// The report as one JSON document: the rows and totals of the text report,
// counts as integers, names as UTF-8.

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "report/render.h"
#include "version.h"

namespace vorlen {

namespace {

using Json = nlohmann::ordered_json;
using Keys = std::initializer_list<const char*>;

// The rows of `section` as objects: the name under `name_key`, then the
// counts under `count_keys`, in the order of ReportRow's counts.
Json rows_of(const ReportSection& section, const char* name_key,
             Keys count_keys) {
  Json rows = Json::array();
  for (const ReportRow& row : section.rows) {
    Json object;
    object[name_key] = utf8_text(row.name);
    const std::int64_t* count = row.count;
    for (const char* key : count_keys) object[key] = *count++;
    rows.push_back(std::move(object));
  }
  return rows;
}

// {"rows": [...], <counted_key>: the totals line's number (unless null),
// then the totals under `total_keys`}.
Json section_of(const ReportSection& section, const char* name_key,
                Keys count_keys, const char* counted_key, Keys total_keys) {
  Json object;
  object["rows"] = rows_of(section, name_key, count_keys);
  if (counted_key != nullptr) object[counted_key] = section.counted;
  const std::int64_t* total = section.total;
  for (const char* key : total_keys) object[key] = *total++;
  return object;
}

Json time_or_null(const std::optional<std::time_t>& t) {
  return t ? Json(iso_local(*t)) : Json(nullptr);
}

void add_counts(Json& object, const TimeCounts& c) {
  for (int i = 0; i < kTimeColumnCount; ++i) {
    const auto column = static_cast<TimeColumn>(i);
    object[layout_of(counter_of(column)).json] = c[column];
  }
}

// {"rows": [{<key>: label, the counts}, ...]}, or null when not wanted.
Json time_rows(bool wanted, const std::vector<TimeRow>& rows, const char* key,
               bool hour_number) {
  if (!wanted) return nullptr;
  Json list = Json::array();
  for (const TimeRow& row : rows) {
    Json object;
    if (hour_number) {
      object[key] = row.hour;
    } else {
      object[key] = row.label;
    }
    add_counts(object, row.counts);
    list.push_back(std::move(object));
  }
  Json table;
  table["rows"] = std::move(list);
  return table;
}

Json timeline_of(const TimeTables& time) {
  if (!time.wanted.any()) return nullptr;
  Json object;
  object["month"] = time_rows(time.wanted.month, time.months, "month", false);
  object["day"] = time_rows(time.wanted.day, time.days, "day", false);
  object["hour"] = time_rows(time.wanted.hour, time.hours, "hour", true);
  object["undated"] = nullptr;
  if (!time.undated.empty()) add_counts(object["undated"], time.undated);
  return object;
}

}  // namespace

void write_json(const ReportModel& model, const ReportOptions& options,
                ReportOut& out) {
  Json report;
  report["vorlen"] = kVersion;
  report["format"] = 1;
  report["period"] = {{"first", utf8_text(model.firstdate)},
                      {"last", utf8_text(model.lastdate)},
                      {"since", time_or_null(options.since)},
                      {"until", time_or_null(options.until)}};
  report["areas"] = section_of(model.areas, "tag", {"tossed", "scanned"},
                               "known", {"tossed", "scanned"});
  report["sqprv"] =
      model.sqprv.shown
          ? rows_of(model.sqprv, "tag",
                    {"private", "private_scanned", "public", "public_scanned"})
          : Json(nullptr);
  report["outbound"] =
      section_of(model.outbound, "node", {"bytes"}, "nodes", {"bytes"});
  report["inbound"] =
      section_of(model.inbound, "node", {"messages"}, "nodes", {"messages"});
  report["dupes"] =
      model.dupes.shown
          ? section_of(model.dupes, "tag", {"dupes"}, nullptr, {"dupes"})
          : Json(nullptr);
  Json idle = Json::array();
  for (std::string_view tag : model.idle_areas) idle.push_back(utf8_text(tag));
  report["idle_areas"] = std::move(idle);
  if (model.tick_areas.shown) {
    report["tick"] = {
        {"areas", section_of(model.tick_areas, "area", {"tossed", "scanned"},
                             "areas", {"tossed", "scanned"})},
        {"nodes",
         section_of(model.tick_nodes, "node", {"files"}, "nodes", {"files"})}};
  } else {
    report["tick"] = nullptr;
  }
  if (model.nef_inbound.shown) {
    report["nef"] = {
        {"inbound",
         section_of(model.nef_inbound, "area", {"files", "bytes", "average"},
                    "areas", {"files", "bytes"})},
        {"outbound", section_of(model.nef_outbound, "node", {"files", "bytes"},
                                "nodes", {"files", "bytes"})}};
  } else {
    report["nef"] = nullptr;
  }
  report["timeline"] = timeline_of(model.time);
  if (model.problems.shown) {
    const ProblemsSection& problems = model.problems;
    Json rows = Json::array();
    for (const ProblemRow& row : problems.rows) {
      rows.push_back({{"tool", utf8_text(row.tool)},
                      {"message", utf8_text(row.message)},
                      {"count", row.count},
                      {"first", utf8_text(row.first)},
                      {"last", utf8_text(row.last)}});
    }
    Json nodes = Json::array();
    for (const InsecureRow& row : problems.insecure) {
      nodes.push_back(
          {{"node", utf8_text(row.node)}, {"packets", row.packets}});
    }
    report["problems"] = {
        {"rows", std::move(rows)},
        {"lines", problems.lines},
        {"insecure",
         {{"rows", std::move(nodes)}, {"packets", problems.insecure_packets}}}};
  } else {
    report["problems"] = nullptr;
  }
  out.write(report.dump(2));
  out.write("\n");
}

}  // namespace vorlen
