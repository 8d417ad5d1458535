// The report as one JSON document: the rows and totals of the text report,
// counts as integers, names as UTF-8. Its members follow kSections; the
// sections of a group (tick, nef, timeline, problems) sit in one member.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/render.h"
#include "report/sections.h"
#include "version.h"

namespace vorlen {

namespace {

using Json = nlohmann::ordered_json;

// Writes one JSON document as dump(2) of its whole tree shows it, a value
// at a time: a value dumped alone takes the two blanks of each open level
// after each of its line ends (no JSON string holds one). So a large
// report's document, and a large section, never lies in memory whole.
class Writer {
 public:
  explicit Writer(ReportOut& out) : out_(out) {}

  // '{' or '[': opens an object or an array as the next value.
  void open(char bracket) {
    start_value();
    out_.write(std::string_view(&bracket, 1));
    empty_.push_back(true);
  }

  // '}' or ']': closes the innermost one.
  void close(char bracket) {
    const bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) {
      out_.write("\n");
      indent();
    }
    out_.write(std::string_view(&bracket, 1));
  }

  // The key of the open object's next member; its value follows.
  void key(std::string_view name) {
    next_element();
    out_.write(Json(name).dump());
    out_.write(": ");
    keyed_ = true;
  }

  void value(const Json& value) {
    start_value();
    const std::string text = value.dump(2);
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos;
         from = at + 1) {
      out_.write(std::string_view(text).substr(from, at + 1 - from));
      indent();
    }
    out_.write(std::string_view(text).substr(from));
  }

  void member(std::string_view name, const Json& value) {
    key(name);
    this->value(value);
  }

  // An array of the value `value_of` makes of each of `rows`, one at a
  // time.
  template <class Rows, class ValueOf>
  void array(const Rows& rows, ValueOf&& value_of) {
    open('[');
    for (const auto& row : rows) value(value_of(row));
    close(']');
  }

 private:
  // A value follows its key, or is the open array's next element.
  void start_value() {
    if (keyed_) {
      keyed_ = false;
    } else if (!empty_.empty()) {
      next_element();
    }
  }

  void next_element() {
    out_.write(empty_.back() ? "\n" : ",\n");
    empty_.back() = false;
    indent();
  }

  void indent() {
    for (std::size_t i = 0; i < empty_.size(); ++i) out_.write("  ");
  }

  ReportOut& out_;
  std::vector<bool> empty_;  // of each open level: nothing in it yet
  bool keyed_ = false;
};

// The rows of a table section as objects, one at a time: the name under
// the section's name key, then the count of each column under the
// column's key.
void write_rows(Writer& out, const SectionLayout& entry,
                const ReportSection& section) {
  out.array(section.rows, [&](const ReportRow& row) {
    Json object;
    object[entry.name_key] = utf8_text(row.name);
    for (const SectionColumn& column : entry.column_list()) {
      object[json_key(column)] = value_of(row, column);
    }
    return object;
  });
}

// "rows": [...], then the totals line's number (when the section has a
// key for it) and the total of each column that has one.
void write_table(Writer& out, const SectionLayout& entry,
                 const ReportSection& section) {
  out.key("rows");
  write_rows(out, entry, section);
  if (entry.json_counted != nullptr) {
    out.member(entry.json_counted, section.counted);
  }
  for (const SectionColumn& column : entry.column_list()) {
    if (column.total == Total::kYes) {
      out.member(json_key(column), section.total(column.counter));
    }
  }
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

// "rows": [{<label key>: the label (an hour's number), the counts}, ...];
// a stretch without traffic is {"first", "last", "days_without_traffic"}.
void write_time_table(Writer& out, const SectionLayout& entry,
                      const TimeTables& time) {
  out.key("rows");
  out.array(time.*entry.time_rows, [&](const TimeRow& row) {
    Json object;
    if (row.quiet()) {
      object["first"] = row.first;
      object["last"] = row.last;
      object["days_without_traffic"] = row.quiet_days;
    } else {
      if (entry.hour_number) {
        object[entry.name_key] = row.hour;
      } else {
        object[entry.name_key] = row.label;
      }
      add_counts(object, row.counts);
    }
    return object;
  });
}

// The problem rows and the number of problem lines.
void write_problems(Writer& out, const ProblemsSection& problems) {
  out.key("rows");
  out.array(problems.rows, [](const ProblemRow& row) -> Json {
    return {{"tool", utf8_text(row.tool)},
            {"message", utf8_text(row.message)},
            {"count", row.count},
            {"first", utf8_text(row.first)},
            {"last", utf8_text(row.last)}};
  });
  out.member("lines", problems.lines);
}

void write_insecure(Writer& out, const ProblemsSection& problems) {
  out.key("rows");
  out.array(problems.insecure, [](const InsecureRow& row) -> Json {
    return {{"node", utf8_text(row.node)}, {"packets", row.packets}};
  });
  out.member("packets", problems.insecure_packets);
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

// "span": ..., "rows": [...]: of each area its first and last day with
// traffic, whether it was idle in the span, its counts over the span and
// the tossed messages of the span's last seven days (null before the
// span).
void write_area_activity(Writer& out, const SectionLayout& entry,
                         const ActivitySection& activity) {
  out.member("span", span_of(activity));
  out.key("rows");
  out.array(activity.areas, [&](const AreaActivityRow& row) {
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
    return object;
  });
}

void write_link_activity(Writer& out, const SectionLayout& entry,
                         const ActivitySection& activity) {
  out.member("span", span_of(activity));
  out.key("rows");
  out.array(activity.links, [&](const LinkActivityRow& row) {
    Json object;
    object[entry.name_key] = utf8_text(row.node);
    object["last_in"] = day_or_null(row.last_in);
    object["last_out"] = day_or_null(row.last_out);
    object["days_in"] = row.days_in;
    object["days_out"] = row.days_out;
    object["messages"] = row.received;
    object["bytes"] = row.sent;
    object["stopped"] = row.stopped;
    return object;
  });
}

// The value of a shown section; a section with no key of its own writes
// only its members, into the object open around it.
void write_section(Writer& out, const SectionLayout& entry,
                   const ReportModel& model) {
  if (entry.kind == SectionKind::kRows) {
    write_rows(out, entry, model.*entry.rows);
    return;
  }
  if (entry.kind == SectionKind::kIdleAreas) {
    out.array(model.idle_areas,
              [](std::string_view tag) { return Json(utf8_text(tag)); });
    return;
  }
  if (entry.json != nullptr) out.open('{');
  switch (entry.kind) {
    case SectionKind::kTable:
      write_table(out, entry, model.*entry.rows);
      break;
    case SectionKind::kTime:
      write_time_table(out, entry, model.time);
      break;
    case SectionKind::kProblems:
      write_problems(out, model.problems);
      break;
    case SectionKind::kInsecure:
      write_insecure(out, model.problems);
      break;
    case SectionKind::kAreaActivity:
      write_area_activity(out, entry, model.activity);
      break;
    case SectionKind::kLinkActivity:
      write_link_activity(out, entry, model.activity);
      break;
    case SectionKind::kRows:
    case SectionKind::kIdleAreas:
      break;
  }
  if (entry.json != nullptr) out.close('}');
}

// The section under its key in the open object, null when it is not
// shown.
void add_section(Writer& out, const SectionLayout& entry,
                 const ReportModel& model) {
  if (!shown(entry, model)) {
    if (entry.json != nullptr && !entry.json_when_shown) {
      out.member(entry.json, nullptr);
    }
    return;
  }
  if (entry.json != nullptr) out.key(entry.json);
  write_section(out, entry, model);
}

// The sections kSections[begin, end) of one group as its member: null
// when none of them is shown. The timeline ends with the counts met
// before any stamped line.
void add_group(Writer& out, Group group, std::size_t begin, std::size_t end,
               const ReportModel& model) {
  bool any = false;
  for (std::size_t i = begin; i < end; ++i) any |= shown(kSections[i], model);
  out.key(json_key(group));
  if (!any) {
    out.value(nullptr);
    return;
  }
  out.open('{');
  for (std::size_t i = begin; i < end; ++i) {
    add_section(out, kSections[i], model);
  }
  if (group == Group::kTimeline) {
    Json undated;
    if (!model.time.undated.empty()) add_counts(undated, model.time.undated);
    out.member("undated", undated);
  }
  out.close('}');
}

}  // namespace

void write_json(const ReportModel& model, const ReportOptions& options,
                ReportOut& out) {
  Writer report(out);
  report.open('{');
  report.member("vorlen", kVersion);
  report.member("format", 1);
  report.member("period", {{"first", utf8_text(model.firstdate)},
                           {"last", utf8_text(model.lastdate)},
                           {"since", time_or_null(options.since)},
                           {"until", time_or_null(options.until)}});
  // A run of sections of one group makes one member.
  const std::size_t count = std::size(kSections);
  for (std::size_t begin = 0, end; begin < count; begin = end) {
    const Group group = kSections[begin].group;
    end = begin + 1;
    while (end < count && kSections[end].group == group) ++end;
    if (group == Group::kNone) {
      for (std::size_t i = begin; i < end; ++i) {
        add_section(report, kSections[i], model);
      }
    } else {
      add_group(report, group, begin, end, model);
    }
  }
  report.close('}');
  out.write("\n");
}

}  // namespace vorlen
