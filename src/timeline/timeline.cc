#include "timeline/timeline.h"

#include <cinttypes>
#include <cstdio>

#include "log/calendar.h"
#include "store/store.h"

namespace vorlen {

void TimeCounts::add(const TimeCounts& other) {
  add_count(tossed, other.tossed);
  add_count(scanned, other.scanned);
  add_count(dupes, other.dupes);
  add_count(bytes, other.bytes);
  add_count(messages, other.messages);
}

void TimeBuckets::time(const PieceTime& t) {
  if (!t.dated) {
    day_ = nullptr;
    hour_ = nullptr;
    return;
  }
  const std::int64_t d = days_from_civil(t.year, t.month, t.day);
  if (!dated_ || d < first_day_) first_day_ = d;
  if (!dated_ || d > last_day_) last_day_ = d;
  dated_ = true;
  day_ = &days_[d];
  hour_ = &hours_[t.hour >= 0 && t.hour < 24 ? t.hour : 0];
}

void TimeBuckets::count(Counter counter, int, std::int64_t amount) {
  std::int64_t TimeCounts::*field;
  switch (counter) {
    case Counter::kAreeToss:
      field = &TimeCounts::tossed;
      break;
    case Counter::kAreeScan:
      field = &TimeCounts::scanned;
      break;
    case Counter::kDupeCount:
      field = &TimeCounts::dupes;
      break;
    case Counter::kNodeBytes:
      field = &TimeCounts::bytes;
      break;
    case Counter::kNodeMsgs:
      field = &TimeCounts::messages;
      break;
    default:
      return;
  }
  if (day_ == nullptr) {
    add_count(undated_.*field, amount);
    return;
  }
  add_count(day_->*field, amount);
  add_count(hour_->*field, amount);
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
      if (next != days.end() && next->first == d) {
        counts = next->second;
        ++next;
      }
      std::int64_t year;
      int month, day;
      civil_from_days(d, year, month, day);
      if (wanted.day) {
        std::snprintf(label, sizeof label, "%04" PRId64 "-%02d-%02d", year,
                      month, day);
        tables.days.push_back({label, 0, counts});
      }
      if (wanted.month) {
        std::snprintf(label, sizeof label, "%04" PRId64 "-%02d", year, month);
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
