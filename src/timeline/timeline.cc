/*
 * Adds changes that have a time column to the day and hour picked by the latest time() call, so
 * time() must precede the counts it dates. make_time_tables() then walks the day range once,
 * building day and month rows together, and copies the hour totals. It only reads the buckets.
 */
#include "timeline/timeline.h"

#include <cinttypes>
#include <cstdio>

#include "store/store.h"

namespace vorlen {

bool TimeCounts::empty() const {
  for (const std::int64_t c : count) {
    if (c != 0) return false;
  }
  return true;
}

void TimeCounts::add(const TimeCounts& other) {
  for (int i = 0; i < kTimeColumnCount; ++i) add_count(count[i], other.count[i]);
}

void TimeBuckets::time(const PieceTime& t) {
  if (!t.dated) {
    day_ = nullptr;
    hour_ = nullptr;
    return;
  }
  const std::int64_t d = t.day.number();
  // Both bounds start at 0, so the first dated piece must set them before dated_ turns true.
  if (!dated_ || d < first_day_) first_day_ = d;
  if (!dated_ || d > last_day_) last_day_ = d;
  dated_ = true;
  // Map entries do not move, so day_ stays valid while later days are inserted.
  day_ = &days_[d];
  // An hour outside 0 to 23 counts under 00:00.
  hour_ = &hours_[t.hour >= 0 && t.hour < 24 ? t.hour : 0];
}

void TimeBuckets::count(Counter counter, int, std::int64_t amount) {
  const TimeColumn column = layout_of(counter).time;
  if (column == TimeColumn::kNone) return;
  if (day_ == nullptr) {
    add_count(undated_[column], amount);
    return;
  }
  add_count((*day_)[column], amount);
  add_count((*hour_)[column], amount);
}

TimeTables make_time_tables(const TimeBuckets& buckets,
                            const TimeTablesWanted& wanted) {
  TimeTables tables;
  tables.wanted = wanted;
  tables.undated = buckets.undated();
  char label[48];
  if (buckets.dated() && (wanted.day || wanted.month)) {
    const auto& days = buckets.days();
    auto next = days.begin();
    for (std::int64_t d = buckets.first_day(); d <= buckets.last_day(); ++d) {
      TimeCounts counts;
      // The map is in day order, so one iterator keeps pace; a gap leaves counts at zero.
      if (next != days.end() && next->first == d) {
        counts = next->second;
        ++next;
      }
      const Day day(d);
      if (wanted.day) tables.days.push_back({day.iso(), 0, counts});
      if (wanted.month) {
        const Day::Civil c = day.civil();
        std::snprintf(label, sizeof label, "%04" PRId64 "-%02d", c.year,
                      c.month);
        // Days ascend, so checking the last row is enough: 2028-01-01 after 2027-12-31 opens a new
        // month.
        if (tables.months.empty() || tables.months.back().label != label) {
          tables.months.push_back({label, 0, {}});
        }
        tables.months.back().counts.add(counts);
      }
    }
  }
  if (wanted.hour) {
    for (int h = 0; h < 24; ++h) {
      std::snprintf(label, sizeof label, "%02d:00", h);
      tables.hours.push_back({label, h, buckets.hour(h)});
    }
  }
  return tables;
}

}  // namespace vorlen
