// The report as one JSON document: the rows and totals of the text report,
// counts as integers, names as UTF-8. Its members follow kSections; the
// sections of a group (tick, nef, timeline, problems) sit in one member.

#include <cstddef>
#include <iterator>

#include <nlohmann/json.hpp>

#include "report/render.h"
#include "report/sections.h"
#include "version.h"

namespace vorlen {

namespace {

using Json = nlohmann::ordered_json;

// The rows of a table section as objects: the name under the section's
// name key, then the count of each column under the column's key.
Json rows_of(const SectionLayout& entry, const ReportSection& section) {
  Json rows = Json::array();
  for (const ReportRow& row : section.rows) {
    Json object;
    object[entry.name_key] = utf8_text(row.name);
    for (const SectionColumn& column : entry.column_list()) {
      object[json_key(column)] = value_of(row, column);
    }
    rows.push_back(std::move(object));
  }
  return rows;
}

// {"rows": [...], then the totals line's number (when the section has a
// key for it) and the total of each column that has one}.
Json table_of(const SectionLayout& entry, const ReportSection& section) {
  Json object;
  object["rows"] = rows_of(entry, section);
  if (entry.json_counted != nullptr)
    object[entry.json_counted] = section.counted;
  for (const SectionColumn& column : entry.column_list()) {
    if (column.total == Total::kYes) {
      object[json_key(column)] = section.total(column.counter);
    }
  }
  return object;
}

Json time_or_null(const std::optional<std::time_t>& t) {
  return t ? Json(iso_local(*t)) : Json(nullptr);
}

// The five counts of a time under their counters' keys.
void add_counts(Json& object, const TimeCounts& c) {
  for (int i = 0; i < kTimeColumnCount; ++i) {
    const auto column = static_cast<TimeColumn>(i);
    object[layout_of(counter_of(column)).json] = c[column];
  }
}

// {"rows": [{<label key>: the label (an hour's number), the counts}, ...]};
// a stretch without traffic is {"first", "last", "days_without_traffic"}.
Json time_table_of(const SectionLayout& entry, const TimeTables& time) {
  Json list = Json::array();
  for (const TimeRow& row : time.*entry.time_rows) {
    Json object;
    if (row.quiet()) {
      object["first"] = row.first;
      object["last"] = row.last;
      object["days_without_traffic"] = row.quiet_days;
      list.push_back(std::move(object));
      continue;
    }
    if (entry.hour_number) {
      object[entry.name_key] = row.hour;
    } else {
      object[entry.name_key] = row.label;
    }
    add_counts(object, row.counts);
    list.push_back(std::move(object));
  }
  Json table;
  table["rows"] = std::move(list);
  return table;
}

// The problem rows and the number of problem lines.
Json problems_of(const ProblemsSection& problems) {
  Json rows = Json::array();
  for (const ProblemRow& row : problems.rows) {
    rows.push_back({{"tool", utf8_text(row.tool)},
                    {"message", utf8_text(row.message)},
                    {"count", row.count},
                    {"first", utf8_text(row.first)},
                    {"last", utf8_text(row.last)}});
  }
  return {{"rows", std::move(rows)}, {"lines", problems.lines}};
}

Json insecure_of(const ProblemsSection& problems) {
  Json nodes = Json::array();
  for (const InsecureRow& row : problems.insecure) {
    nodes.push_back({{"node", utf8_text(row.node)}, {"packets", row.packets}});
  }
  return {{"rows", std::move(nodes)}, {"packets", problems.insecure_packets}};
}

Json day_or_null(const std::optional<std::int64_t>& day) {
  return day ? Json(Day(*day).iso()) : Json(nullptr);
}

// {"first": day, "last": day, "days": n}, or null when no line was dated.
Json span_of(const ActivitySection& activity) {
  if (!activity.dated) return nullptr;
  return {{"first", Day(activity.first).iso()},
          {"last", Day(activity.last).iso()},
          {"days", activity.span_days}};
}

// {"span": ..., "rows": [...]}: of each area its first and last day with
// traffic, whether it was idle in the span, its counts over the span and
// the tossed messages of the span's last seven days (null before the
// span).
Json area_activity_of(const SectionLayout& entry,
                      const ActivitySection& activity) {
  Json rows = Json::array();
  for (const AreaActivityRow& row : activity.areas) {
    Json week = Json::array();
    for (int i = 0; i < kActivityWeek; ++i) {
      week.push_back(row.in_span[i] ? Json(row.week[i]) : Json(nullptr));
    }
    Json object;
    object[entry.name_key] = utf8_text(row.tag);
    object["first"] = day_or_null(row.first);
    object["last"] = day_or_null(row.last);
    object["idle"] = row.idle;
    object["days"] = row.days;
    object["tossed"] = row.tossed;
    object["dupes"] = row.dupes;
    object["daily"] = row.daily;
    object["last_days"] = std::move(week);
    rows.push_back(std::move(object));
  }
  return {{"span", span_of(activity)}, {"rows", std::move(rows)}};
}

Json link_activity_of(const SectionLayout& entry,
                      const ActivitySection& activity) {
  Json rows = Json::array();
  for (const LinkActivityRow& row : activity.links) {
    Json object;
    object[entry.name_key] = utf8_text(row.node);
    object["last_in"] = day_or_null(row.last_in);
    object["last_out"] = day_or_null(row.last_out);
    object["days_in"] = row.days_in;
    object["days_out"] = row.days_out;
    object["messages"] = row.received;
    object["bytes"] = row.sent;
    object["stopped"] = row.stopped;
    rows.push_back(std::move(object));
  }
  return {{"span", span_of(activity)}, {"rows", std::move(rows)}};
}

// The value of a shown section.
Json section_of(const SectionLayout& entry, const ReportModel& model) {
  switch (entry.kind) {
    case SectionKind::kTable:
      return table_of(entry, model.*entry.rows);
    case SectionKind::kRows:
      return rows_of(entry, model.*entry.rows);
    case SectionKind::kIdleAreas: {
      Json idle = Json::array();
      for (std::string_view tag : model.idle_areas) {
        idle.push_back(utf8_text(tag));
      }
      return idle;
    }
    case SectionKind::kTime:
      return time_table_of(entry, model.time);
    case SectionKind::kProblems:
      return problems_of(model.problems);
    case SectionKind::kInsecure:
      return insecure_of(model.problems);
    case SectionKind::kAreaActivity:
      return area_activity_of(entry, model.activity);
    case SectionKind::kLinkActivity:
      return link_activity_of(entry, model.activity);
  }
  return nullptr;
}

// The section under its key in `object`, null when it is not shown; a
// section with no key of its own puts its members in `object`.
void add_section(Json& object, const SectionLayout& entry,
                 const ReportModel& model) {
  if (!shown(entry, model)) {
    if (entry.json != nullptr && !entry.json_when_shown) {
      object[entry.json] = nullptr;
    }
  } else if (entry.json != nullptr) {
    object[entry.json] = section_of(entry, model);
  } else {
    object.update(section_of(entry, model));
  }
}

// The sections kSections[begin, end) of one group as its member of
// `report`: null when none of them is shown. The timeline ends with the
// counts met before any stamped line.
void add_group(Json& report, Group group, std::size_t begin, std::size_t end,
               const ReportModel& model) {
  bool any = false;
  for (std::size_t i = begin; i < end; ++i) any |= shown(kSections[i], model);
  Json& member = report[json_key(group)];
  if (!any) {
    member = nullptr;
    return;
  }
  for (std::size_t i = begin; i < end; ++i) {
    add_section(member, kSections[i], model);
  }
  if (group == Group::kTimeline) {
    member["undated"] = nullptr;
    if (!model.time.undated.empty()) {
      add_counts(member["undated"], model.time.undated);
    }
  }
}

// The members of the report's document, written one part at a time as
// dump(2) of the whole document shows them: a member's value dumped alone
// takes the two blanks of its depth after each line end (no JSON string
// holds one). So a large report's document never lies in memory whole.
class Members {
 public:
  explicit Members(ReportOut& out) : out_(out) {}

  // Writes each member of `part`, in its order.
  void add(const Json& part) {
    for (const auto& member : part.items()) {
      out_.write(first_ ? "{\n  " : ",\n  ");
      first_ = false;
      out_.write(Json(member.key()).dump());
      out_.write(": ");
      const std::string value = member.value().dump(2);
      std::size_t from = 0;
      for (std::size_t at; (at = value.find('\n', from)) != std::string::npos;
           from = at + 1) {
        out_.write(std::string_view(value).substr(from, at + 1 - from));
        out_.write("  ");
      }
      out_.write(std::string_view(value).substr(from));
    }
  }

  void close() { out_.write(first_ ? "{}" : "\n}"); }

 private:
  ReportOut& out_;
  bool first_ = true;
};

}  // namespace

void write_json(const ReportModel& model, const ReportOptions& options,
                ReportOut& out) {
  Members report(out);
  Json head;
  head["vorlen"] = kVersion;
  head["format"] = 1;
  head["period"] = {{"first", utf8_text(model.firstdate)},
                    {"last", utf8_text(model.lastdate)},
                    {"since", time_or_null(options.since)},
                    {"until", time_or_null(options.until)}};
  report.add(head);
  // A run of sections of one group makes one member; the members of each
  // run are written before the next is made.
  const std::size_t count = std::size(kSections);
  for (std::size_t begin = 0, end; begin < count; begin = end) {
    const Group group = kSections[begin].group;
    end = begin + 1;
    while (end < count && kSections[end].group == group) ++end;
    Json part = Json::object();
    if (group == Group::kNone) {
      for (std::size_t i = begin; i < end; ++i) {
        add_section(part, kSections[i], model);
      }
    } else {
      add_group(part, group, begin, end, model);
    }
    report.add(part);
  }
  report.close();
  out.write("\n");
}

}  // namespace vorlen
