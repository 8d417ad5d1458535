#include "report/activity.h"

#include <algorithm>

#include "store/store.h"

namespace vorlen {

std::optional<ActivityOrder> parse_activity_order(std::string_view text) {
  struct Named {
    std::string_view name;
    ActivityOrder order;
  };
  static constexpr Named kOrders[] = {
      {"last", ActivityOrder::kLast},   {"name", ActivityOrder::kName},
      {"total", ActivityOrder::kTotal}, {"daily", ActivityOrder::kDaily},
      {"first", ActivityOrder::kFirst}, {"dupes", ActivityOrder::kDupes},
  };
  for (const Named& named : kOrders) {
    if (named.name == text) return named.order;
  }
  return std::nullopt;
}

std::string_view link_name(std::string_view name) {
  if (name.size() > 2 && name.ends_with(".0")) name.remove_suffix(2);
  return name;
}

void ActivitySeries::add(std::optional<std::int64_t> day,
                         std::int64_t amount) {
  if (!day) {
    add_count(undated, amount);
    return;
  }
  // Days mostly come in order; a clock set back, or a history's rows,
  // may bring an earlier one.
  if (days.empty() || days.back().day < *day) {
    days.push_back({*day, amount});
    if (folds && days.size() > kRecentDays) {
      fold(days.front());
      days.erase(days.begin());
    }
    return;
  }
  if (folds && days.size() == kRecentDays && *day < days.front().day) {
    // Before every day kept: a clock set back more than a week, folded as
    // a day of its own.
    fold({*day, amount});
    return;
  }
  if (days.back().day == *day) {
    add_count(days.back().count, amount);
    return;
  }
  const auto at = std::lower_bound(
      days.begin(), days.end(), *day,
      [](const DayCount& d, std::int64_t value) { return d.day < value; });
  if (at != days.end() && at->day == *day) {
    add_count(at->count, amount);
  } else {
    days.insert(at, {*day, amount});
  }
}

void ActivitySeries::fold(const DayCount& d) {
  add_count(folded_total, d.count);
  if (d.count <= 0) return;
  ++folded_days;
  fold_day(d.day);
}

void ActivitySeries::fold_day(std::int64_t day) {
  if (!folded_first || day < *folded_first) folded_first = day;
  if (!folded_last || day > *folded_last) folded_last = day;
}

void ActivityDays::time(const PieceTime& t) {
  if (!t.dated) {
    day_.reset();
    return;
  }
  const std::int64_t d = t.day.number();
  if (!dated_ || d < span_first_) span_first_ = d;
  if (!dated_ || d > span_last_) span_last_ = d;
  known_first_ = span_first_;
  dated_ = true;
  day_ = d;
}

void ActivityDays::count(Counter counter, int slot, std::int64_t amount) {
  int k = 0;
  while (k < kActivityKindCount && kActivityCounters[k] != counter) ++k;
  if (k == kActivityKindCount || amount == 0 || slot < 0) return;
  std::vector<ActivitySeries*>& slots = slots_[k];
  const auto at = static_cast<std::size_t>(slot);
  if (at >= slots.size()) slots.resize(at + 1, nullptr);
  if (slots[at] == nullptr) {
    slots[at] = &series(static_cast<ActivityKind>(k),
                        name_in(table_of(counter), slot));
    slots[at]->folds = true;
    slots[at]->days.reserve(kRecentDays + 1);
  }
  slots[at]->add(day_, amount);
}

void ActivityDays::add(ActivityKind kind, std::string_view name,
                       std::optional<std::int64_t> day, std::int64_t amount) {
  if (amount != 0) series(kind, name).add(day, amount);
}

void ActivityDays::add_sums(ActivityKind kind, std::string_view name,
                            std::int64_t total, std::int64_t days,
                            std::optional<std::int64_t> first,
                            std::optional<std::int64_t> last) {
  ActivitySeries& s = series(kind, name);
  add_count(s.folded_total, total);
  add_count(s.folded_days, days);
  if (first) s.fold_day(*first);
  if (last) s.fold_day(*last);
}

void ActivityDays::add_before(ActivityKind kind, std::string_view name,
                              std::optional<std::int64_t> first,
                              std::optional<std::int64_t> last) {
  add_sums(kind, name, 0, 0, first, last);
}

void ActivityDays::set_span(std::int64_t first, std::int64_t last,
                            std::int64_t known) {
  dated_ = true;
  span_first_ = first;
  span_last_ = last;
  known_first_ = known;
}

ActivitySeries& ActivityDays::series(ActivityKind kind,
                                     std::string_view name) {
  if (kind == ActivityKind::kReceived || kind == ActivityKind::kSent) {
    name = link_name(name);
  }
  Names& names = names_[static_cast<int>(kind)];
  const auto found = names.find(name);
  if (found != names.end()) return found->second;
  return names.emplace(std::string(name), ActivitySeries{}).first->second;
}

}  // namespace vorlen
