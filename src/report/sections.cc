/*
 * Answers the report writers' questions about the section list: which entry belongs to an id,
 * whether the model shows it, and what its titles, JSON keys and cell values are. A compile-time
 * check over the list comes first, and the functions below it rely on that check when they index
 * by id or follow an entry's member pointers without testing them.
 */
#include "report/sections.h"

#include <cstdio>
#include <iterator>

namespace vorlen {

namespace {

constexpr std::size_t kSectionCount = std::size(kSections);

// Each entry stands at the place of its id and holds what its kind needs.
constexpr bool sections_are_consistent() {
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    const SectionLayout& s = kSections[i];
    if (static_cast<std::size_t>(s.id) != i || s.title == nullptr) {
      return false;
    }
    switch (s.kind) {
      case SectionKind::kTable:
      case SectionKind::kRows:
        // The column list ends at the first null heading, so a first column without a heading
        // counts as no columns at all.
        if (s.rows == nullptr || s.column_list().empty() ||
            s.name_key == nullptr || s.name_heading == nullptr) {
          return false;
        }
        break;
      case SectionKind::kTime:
        if (s.wanted == nullptr || s.time_rows == nullptr ||
            s.name_key == nullptr || s.name_heading == nullptr) {
          return false;
        }
        break;
      case SectionKind::kIdleAreas:
        if (s.title_one == nullptr) return false;
        break;
      case SectionKind::kProblems:
      case SectionKind::kInsecure:
        break;
      case SectionKind::kAreaActivity:
      case SectionKind::kLinkActivity:
        if (s.json == nullptr || s.name_key == nullptr ||
            s.name_heading == nullptr) {
          return false;
        }
        break;
    }
    // A section without its own JSON key merges into a group.
    if (s.json == nullptr && s.group == Group::kNone) return false;
  }
  // The loop sees only entries that exist, so a missing last one would pass it. The last id is 16,
  // hence 17 entries; an id added after kLinkActivity has to take its place here.
  return static_cast<std::size_t>(SectionId::kLinkActivity) + 1 ==
         kSectionCount;
}
static_assert(sections_are_consistent(), "kSections matches SectionId");

}  // namespace

const SectionLayout& section_layout(SectionId id) {
  return kSections[static_cast<std::size_t>(id)];
}

bool shown(const SectionLayout& entry, const ReportModel& model) {
  switch (entry.kind) {
    case SectionKind::kTable:
    case SectionKind::kRows:
      // `rows` is null for the other kinds, so it may be followed only under these two.
      return (model.*entry.rows).shown;
    case SectionKind::kIdleAreas:
      return true;
    case SectionKind::kTime:
      return model.time.wanted.*entry.wanted;
    case SectionKind::kProblems:
    case SectionKind::kInsecure:
      return model.problems.shown;
    case SectionKind::kAreaActivity:
    case SectionKind::kLinkActivity:
      return model.activity.shown;
  }
  return false;
}

std::string title_of(const SectionLayout& entry, std::size_t rows) {
  // Without `title_one` the title is returned as it stands, never used as a format.
  if (entry.title_one == nullptr) return entry.title;
  if (rows == 1) return entry.title_one;
  char title[128];
  // Zero rows come here too: "The following 0 areas had no traffic". A title over 127 characters
  // would be cut off.
  std::snprintf(title, sizeof title, entry.title, rows);
  return title;
}

std::string report_title(const ReportModel& model) {
  std::string title = "Squish log report for ";
  title += model.firstdate;
  title += " through ";
  title += model.lastdate;
  return title;
}

const char* json_key(Group group) {
  switch (group) {
    case Group::kNone:
      return nullptr;
    case Group::kTick:
      return "tick";
    case Group::kNef:
      return "nef";
    case Group::kTimeline:
      return "timeline";
    case Group::kProblems:
      return "problems";
  }
  return nullptr;
}

const char* json_key(const SectionColumn& column) {
  switch (column.figure) {
    case Figure::kCount:
      return layout_of(column.counter).json;
    case Figure::kAverageSize:
      // The average column names the same counter as the bytes column beside it, so the counter's
      // key would appear twice in a row.
      return "average";
  }
  return nullptr;
}

bool first_column_only(const SectionLayout& entry, const ReportRow& row) {
  return entry.netmail_first_only && row.name == "NETMAIL";
}

std::int64_t value_of(const ReportRow& row, const SectionColumn& column) {
  switch (column.figure) {
    case Figure::kCount:
      return row.count(column.counter);
    case Figure::kAverageSize:
      return row.average_size;
  }
  return 0;
}

}  // namespace vorlen
