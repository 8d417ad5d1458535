/*
 * Adds up messages, dupes and bytes for each name and day, and keeps the sums as one series a
 * name. A reading reaches the series through its slots: time() sets the day, then either count()
 * brings the changes or take_from_store() reads the differences from the counters, and a slot
 * holds one day's sum until another day takes its place. A history skips the slots and calls
 * add(), add_sums() and add_before(). The sums of a stretch belong to day_, so they must be taken
 * before day_ moves on; flush() brings in whatever is still held before anything is read.
 */
#include "report/activity.h"

#include <algorithm>

#include "store/store.h"

namespace vorlen {

// The match is exact, so other letter case or an empty text gives nullopt.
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

// 2:335/12.0 becomes 2:335/12, while 2:335/1.10 stays. The size check keeps a bare ".0" from
// becoming empty. The result points into the text passed in.
std::string_view link_name(std::string_view name) {
  if (name.size() > 2 && name.ends_with(".0")) name.remove_suffix(2);
  return name;
}

void ActivitySeries::add(std::optional<std::int64_t> day, std::int64_t amount) {
  if (!day) {
    add_count(undated, amount);
    return;
  }
  if (folds) {
    add_to_ring(*day, amount);
    return;
  }
  // A history's rows come by day; a reading's day may come back when its
  // clock was set back.
  if (days.empty() || days.back().day < *day) {
    days.push_back({*day, amount});
    return;
  }
  // Relies on days being sorted: with days 10 and 12 held, day 11 finds 12 and is inserted before
  // it.
  const auto found = std::lower_bound(
      days.begin(), days.end(), *day,
      [](const DayCount& d, std::int64_t value) { return d.day < value; });
  if (found != days.end() && found->day == *day) {
    add_count(found->count, amount);
  } else {
    days.insert(found, {*day, amount});
  }
}

void ActivitySeries::add_to_ring(std::int64_t day, std::int64_t amount) {
  if (held > 0) {
    DayCount& last = at(held - 1u);
    if (last.day == day) {
      add_count(last.count, amount);
      return;
    }
    if (last.day < day) {
      // The oldest day must be folded before first moves, as at() counts from first. With first 0
      // and seven days held, ring[0] is folded, first becomes 1 and the new day lands at (1 + 6) %
      // 7, the place just freed.
      if (held == kRecentDays) {
        fold(at(0));
        first = static_cast<std::uint8_t>((first + 1) % kRecentDays);
        --held;
      }
      at(held++) = {day, amount};
      return;
    }
  } else {
    at(held++) = {day, amount};
    return;
  }
  // An earlier day, after a clock set back: one of the ring's, a day
  // before all of a full ring's (folded as a day of its own: set back more
  // than a week), or a day between them.
  for (std::size_t i = 0; i < held; ++i) {
    if (at(i).day == day) {
      add_count(at(i).count, amount);
      return;
    }
  }
  if (held == kRecentDays && day < at(0).day) {
    fold({day, amount});
    return;
  }
  // Works on a copy, because the ring is written anew from index 0. If it held 1 and 3 to 8 and
  // day 2 comes, the copy has eight days: 1 is folded and 2 to 8 go back. One insertion makes at
  // most one day too many.
  std::vector<DayCount> in_order = kept();
  in_order.insert(std::lower_bound(in_order.begin(), in_order.end(), day,
                                   [](const DayCount& d, std::int64_t value) {
                                     return d.day < value;
                                   }),
                  {day, amount});
  first = 0;
  held = 0;
  std::size_t from = 0;
  if (in_order.size() > kRecentDays) {
    fold(in_order[0]);
    from = 1;
  }
  for (std::size_t i = from; i < in_order.size(); ++i) at(held++) = in_order[i];
}

std::vector<ActivitySeries::DayCount> ActivitySeries::kept() const {
  if (!folds) return days;
  std::vector<DayCount> in_order;
  for (std::size_t i = 0; i < held; ++i) {
    in_order.push_back(ring[(first + i) % kRecentDays]);
  }
  return in_order;
}

// A day whose count is not above 0 still enters the total, but neither the number of days nor the
// first and last.
void ActivitySeries::fold(const DayCount& d) {
  folded = true;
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
  // Pieces of the same day leave the stretch running. Otherwise the store is looked at first and
  // the waiting sums are placed next, both while day_ is still the old day.
  if (t.dated != day_.has_value() || (t.dated && t.day.number() != *day_)) {
    if (store_ != nullptr) take_from_store();
    end_stretch();
  }
  if (!t.dated) {
    day_.reset();
    return;
  }
  const std::int64_t d = t.day.number();
  // The span grows both ways, as a clock set back can bring a day before the first. dated_ is set
  // after these two tests, which use it to recognise the first day.
  if (!dated_ || d < span_first_) span_first_ = d;
  if (!dated_ || d > span_last_) span_last_ = d;
  known_first_ = span_first_;
  dated_ = true;
  day_ = d;
}

void ActivityDays::changes(const ChangeBatch& batch) { hand_on(batch, *this); }

void ActivityDays::large_counts() { leave_store(); }

ActivitySeries& ActivityDays::series_at(int kind, int slot) const {
  std::vector<SlotDay>& slots = slots_[kind];
  const auto at = static_cast<std::size_t>(slot);
  // Growing moves the slots, so callers take their SlotDay reference after this call and not
  // before.
  if (at >= slots.size()) slots.resize(at + 1);
  SlotDay& held = slots[at];
  if (held.series == nullptr) {
    const Counter counter = kActivityCounters[kind];
    held.series = &series(static_cast<ActivityKind>(kind),
                          name_in(table_of(counter), slot));
    held.series->folds = true;
  }
  return *held.series;
}

void ActivityDays::count(Counter counter, int slot, std::int64_t amount) {
  // While the store serves, its differences already contain this change, and counting it here
  // would double it.
  if (store_ != nullptr) return;
  int k = 0;
  while (k < kActivityKindCount && kActivityCounters[k] != counter) ++k;
  if (k == kActivityKindCount || amount == 0 || slot < 0) return;
  // Called before the slot is used, since it makes the slot and finds its series.
  ActivitySeries& series = series_at(k, slot);
  if (!day_) {
    series.add(std::nullopt, amount);
    return;
  }
  SlotDay& held = slots_[k][static_cast<std::size_t>(slot)];
  if (held.day == *day_) {
    add_count(held.count, amount);
    return;
  }
  // The flag puts a slot on the waiting list once a stretch, however many changes follow.
  if (!held.waits) {
    held.waits = true;
    held.waiting = 0;
    waiting_.push_back({k, slot});
  }
  add_count(held.waiting, amount);
}

void ActivityDays::hold(int kind, int slot, std::int64_t day,
                        std::int64_t sum) const {
  SlotDay& held = slots_[kind][static_cast<std::size_t>(slot)];
  if (held.day == day) {
    add_count(held.count, sum);
    return;
  }
  // A slot holding day 5 that gets +3 and -3 on day 6 keeps day 5. Otherwise the old day's sum
  // goes to the series before the slot is overwritten.
  if (sum == 0) return;
  if (held.day != kNoDay) held.series->add(held.day, held.count);
  held.day = day;
  held.count = sum;
  holding_ = true;
}

// Sums wait only while day_ is set, and time() calls this before changing it, so none is left
// without a day.
void ActivityDays::end_stretch() const {
  if (waiting_.empty() || !day_) return;
  for (const Waiting& w : waiting_) {
    SlotDay& held = slots_[w.kind][static_cast<std::size_t>(w.slot)];
    held.waits = false;
    hold(w.kind, w.slot, *day_, held.waiting);
  }
  waiting_.clear();
}

void ActivityDays::take_from_store(bool last) const {
  constexpr auto kMost = std::uint64_t{1} << 60;
  std::uint64_t too_large = 0;
  for (int k = 0; k < kActivityKindCount; ++k) {
    const Counter counter = kActivityCounters[k];
    const int used = used_slots(table_of(counter));
    const auto n = static_cast<std::size_t>(used);
    std::vector<std::int64_t>& seen = seen_[k];
    // A slot entered since the last look counted from 0.
    seen.resize(n, 0);
    looks_left_ -= used;
    // First the differences of every slot, without a branch, and the
    // slots whose count changed: about half of a hub's areas a day, which
    // a branch a slot guessed wrong half the time.
    changed_.resize(n);
    std::size_t changed = 0;
    // Slots below the capacity are read straight from the counter's array, the others through
    // count_at.
    const int capacity = layout_of(table_of(counter)).capacity;
    const std::int64_t* const below = counter_array(*store_, counter);
    for (std::size_t slot = 0; slot < n; ++slot) {
      const std::int64_t now = static_cast<int>(slot) < capacity
                                   ? below[slot]
                                   : count_at(*store_, counter,
                                              static_cast<int>(slot));
      // Both within +/-2^60 at the last look, and the stretch between
      // them short of large counts: the difference is the sum of the
      // stretch's counts, which no count of it saturated.
      const std::uint64_t difference = static_cast<std::uint64_t>(now) -
                                       static_cast<std::uint64_t>(seen[slot]);
      seen[slot] = now;
      // Gives 0 for values from -2^60 up to just below 2^60. 2^60 itself gives 1, and a value
      // below the range wraps round to a large number, so one test after the loop covers every
      // slot.
      too_large |= (static_cast<std::uint64_t>(now) + kMost) >> 61;
      // Written for every slot, but the index advances only on a difference: 0, 5, 0, 2 leaves {1,
      // 5} and {3, 2}. The index never passes the slot number, so n entries are enough.
      changed_[changed] = {slot, static_cast<std::int64_t>(difference)};
      changed += difference != 0;
    }
    for (std::size_t i = 0; i < changed; ++i) {
      const int slot = static_cast<int>(changed_[i].slot);
      const std::int64_t sum = changed_[i].sum;
      ActivitySeries& series = series_at(k, slot);
      if (!day_) {
        series.add(std::nullopt, sum);
        continue;
      }
      SlotDay& held = slots_[k][static_cast<std::size_t>(slot)];
      if (last && held.day != *day_) {
        // The counts of the rest of the stretch are added to its sum, as
        // they would have been to every count of it (and saturate so).
        held.waits = true;
        held.waiting = sum;
        waiting_.push_back({k, slot});
      } else {
        hold(k, slot, *day_, sum);
      }
    }
  }
  // leave_store() looks once more with last set, which ends the recursion. That look finds only
  // what changed since seen was updated here.
  if (!last && (too_large != 0 || looks_left_ < 0)) leave_store();
}

void ActivityDays::leave_store() const {
  if (store_ == nullptr) return;
  // The last look needs the store, so the pointer is cleared after it. From then on needs_counts()
  // is true.
  take_from_store(true);
  store_ = nullptr;
}

// Leaves the store, places the waiting sums, then empties the slots; each step can fill what the
// next one reads. Slots keep their series pointers, so a reading can go on, but by counts from
// then on.
void ActivityDays::flush() const {
  leave_store();
  end_stretch();
  // The report asks for the series of every row.
  if (!holding_) return;
  holding_ = false;
  for (std::vector<SlotDay>& slots : slots_) {
    for (SlotDay& held : slots) {
      if (held.day == kNoDay) continue;
      held.series->add(held.day, held.count);
      held.day = kNoDay;
      held.count = 0;
    }
  }
}

void ActivityDays::add(ActivityKind kind, std::string_view name,
                       std::optional<std::int64_t> day, std::int64_t amount) {
  // An amount of 0 does not even enter the name.
  if (amount != 0) series(kind, name).add(day, amount);
}

void ActivityDays::add_sums(ActivityKind kind, std::string_view name,
                            std::int64_t total, std::int64_t days,
                            std::optional<std::int64_t> first,
                            std::optional<std::int64_t> last) {
  // Enters the name even when all sums are 0. The days go into the folded fields and not into
  // days, so kept() does not return them.
  ActivitySeries& s = series(kind, name);
  add_count(s.folded_total, total);
  add_count(s.folded_days, days);
  if (first) s.fold_day(*first);
  if (last) s.fold_day(*last);
}

void ActivityDays::add_before(ActivityKind kind, std::string_view name,
                              std::optional<std::int64_t> first,
                              std::optional<std::int64_t> last) {
  // With a total and a number of days of 0, only the first and last day can widen, and the span's
  // sums stay as they are.
  add_sums(kind, name, 0, 0, first, last);
}

// Replaces the span instead of widening it as time() does.
void ActivityDays::set_span(std::int64_t first, std::int64_t last,
                            std::int64_t known) {
  dated_ = true;
  span_first_ = first;
  span_last_ = last;
  known_first_ = known;
}

ActivitySeries& ActivityDays::series(ActivityKind kind,
                                     std::string_view name) const {
  // Only the two node kinds are shortened; an area tag ending in ".0" keeps it.
  if (kind == ActivityKind::kReceived || kind == ActivityKind::kSent) {
    name = link_name(name);
  }
  Names& names = names_[static_cast<int>(kind)];
  const auto found = names.find(name);
  if (found != names.end()) return found->second;
  // A string is built only for a new name. The reference stays valid as the map grows, which the
  // slots depend on.
  return names.emplace(std::string(name), ActivitySeries{}).first->second;
}

}  // namespace vorlen
