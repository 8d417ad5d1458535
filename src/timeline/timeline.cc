#include "timeline/timeline.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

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
  if (from_ == From::kTotals) sum_totals();
  if (!t.dated) {
    day_ = nullptr;
    hour_ = nullptr;
    return;
  }
  const std::int64_t d = t.day.number();
  if (!dated_ || d < first_day_) first_day_ = d;
  if (!dated_ || d > last_day_) last_day_ = d;
  dated_ = true;
  day_ = keep_days_ ? &days_[d] : nullptr;
  hour_ = &hours_[t.hour >= 0 && t.hour < 24 ? t.hour : 0];
}

[[gnu::always_inline]] inline void TimeBuckets::add(TimeColumn column,
                                                    std::int64_t amount) {
  if (hour_ == nullptr) {
    add_count(undated_[column], amount);
    return;
  }
  if (day_ != nullptr) add_count((*day_)[column], amount);
  add_count((*hour_)[column], amount);
}

// count() without its call, for changes().
[[gnu::always_inline]] inline void TimeBuckets::add(Counter counter,
                                                    std::int64_t amount) {
  const TimeColumn column = layout_of(counter).time;
  if (column != TimeColumn::kNone) add(column, amount);
}

void TimeBuckets::count(Counter counter, int, std::int64_t amount) {
  if (from_ == From::kTotals) return;
  from_ = From::kCounts;
  add(counter, amount);
}

CounterTotals* TimeBuckets::take_totals() {
  // Counts heard before would be summed again.
  if (from_ == From::kCounts) return nullptr;
  from_ = From::kTotals;
  return &totals_;
}

void TimeBuckets::large_counts() {
  if (from_ != From::kTotals) return;
  sum_totals();
  from_ = From::kCounts;
}

void TimeBuckets::reading_end() {
  if (from_ == From::kTotals) sum_totals();
}

void TimeBuckets::sum_totals() {
  // Short of large counts, the sum of a stretch's counts of a counter lies
  // within +/-2^62, and so does each sum of a part of them. Added to a
  // count within +/-2^61, none of them saturates, and the count after them
  // is their exact sum: one addition gives what each count's would.
  constexpr auto kNear = static_cast<std::uint64_t>(1) << 61;
  const auto beyond = [](std::int64_t count) {
    return static_cast<std::uint64_t>(count) + kNear > 2 * kNear;
  };
  bool near = false;
  for (int i = 0; i < kTimeColumnCount; ++i) {
    const auto column = static_cast<TimeColumn>(i);
    const std::uint64_t now = totals_.of[static_cast<int>(counter_of(column))];
    const auto sum = static_cast<std::int64_t>(now - seen_[i]);
    seen_[i] = now;
    if (sum == 0) continue;
    add(column, sum);
    if (hour_ == nullptr) {
      near |= beyond(undated_[column]);
    } else {
      near |= beyond((*hour_)[column]);
      if (day_ != nullptr) near |= beyond((*day_)[column]);
    }
  }
  if (near) from_ = From::kCounts;
}

void TimeBuckets::changes(const ChangeBatch& batch) {
  if (from_ == From::kTotals) {
    for (const TimeChange& t : batch.times) TimeBuckets::time(t.time);
    return;
  }
  if (!batch.counts.empty()) from_ = From::kCounts;
  auto time = batch.times.begin();
  const auto times_end = batch.times.end();
  for (std::size_t i = 0; i < batch.counts.size(); ++i) {
    for (; time != times_end && time->first <= i; ++time) {
      TimeBuckets::time(time->time);
    }
    add(batch.counts[i].counter, batch.counts[i].amount);
  }
  for (; time != times_end; ++time) TimeBuckets::time(time->time);
}

namespace {

TimeRow row_of(std::string label, const TimeCounts& counts, int hour = 0) {
  TimeRow row;
  row.label = std::move(label);
  row.hour = hour;
  row.counts = counts;
  return row;
}

std::string month_label(const Day::Civil& c) {
  char label[48];
  std::snprintf(label, sizeof label, "%04" PRId64 "-%02d", c.year, c.month);
  return label;
}

// The day and month tables, made day after day.
class DayRows {
 public:
  explicit DayRows(TimeTables& tables) : tables_(tables) {}

  // A day of the span, with its counts.
  void day(std::int64_t d, const TimeCounts& counts) {
    const Day day(d);
    if (tables_.wanted.day) tables_.days.push_back(row_of(day.iso(), counts));
    if (tables_.wanted.month) {
      const Day::Civil c = day.civil();
      if (c.year != year_ || c.month != month_ || tables_.months.empty() ||
          tables_.months.back().quiet()) {
        tables_.months.push_back(row_of(month_label(c), {}));
        year_ = c.year;
        month_ = c.month;
      }
      tables_.months.back().counts.add(counts);
    }
  }

  // The days first to last, none with a stamped line: a row each, or one
  // row for them all when they are more than kQuietDays.
  void quiet(std::int64_t first, std::int64_t last) {
    const std::int64_t days = last - first + 1;
    if (days <= kQuietDays) {
      for (std::int64_t d = first; d <= last; ++d) day(d, {});
      return;
    }
    TimeRow row;
    row.quiet_days = days;
    row.first = Day(first).iso();
    row.last = Day(last).iso();
    row.label = row.first + " to " + row.last + ", " + std::to_string(days) +
                " days without traffic";
    if (tables_.wanted.day) tables_.days.push_back(row);
    // More than 31 days reach past the month of the day before them: the
    // months between it and the month of the day after them lie wholly
    // inside, when there are any.
    if (tables_.wanted.month) {
      const Day::Civil before = Day(first - 1).civil();
      const Day::Civil after = Day(last + 1).civil();
      const std::int64_t months = (after.year - before.year) * 12 +
                                  (after.month - before.month) - 1;
      if (months > 0) tables_.months.push_back(row);
    }
  }

 private:
  TimeTables& tables_;
  std::int64_t year_ = 0;
  int month_ = 0;
};

// Calls rows.day(d, counts) for each day met, in order, and
// rows.quiet(first, last) for each run of days without a stamped line
// between two of them (DayRows, RowCount).
template <class Rows>
void each_day(const TimeBuckets& buckets, Rows& rows) {
  bool first = true;
  std::int64_t previous = 0;
  for (const auto& [d, counts] : buckets.days()) {
    if (!first && d - previous > 1) rows.quiet(previous + 1, d - 1);
    rows.day(d, counts);
    first = false;
    previous = d;
  }
}

// The rows of the day table: a row a day from the first to the last met,
// but one for each stretch of more than kQuietDays days without one.
struct RowCount {
  std::size_t rows = 0;
  void day(std::int64_t, const TimeCounts&) { ++rows; }
  void quiet(std::int64_t first, std::int64_t last) {
    const std::int64_t days = last - first + 1;
    rows += static_cast<std::size_t>(days > kQuietDays ? 1 : days);
  }
};

}  // namespace

TimeTables make_time_tables(const TimeBuckets& buckets,
                            const TimeTablesWanted& wanted) {
  TimeTables tables;
  tables.wanted = wanted;
  tables.undated = buckets.undated();
  if (buckets.dated() && (wanted.day || wanted.month)) {
    // The day table of a long log is the largest block of a report: it
    // takes its room once, instead of growing to up to twice its rows and
    // holding both blocks while it moves.
    if (wanted.day) {
      RowCount count;
      each_day(buckets, count);
      tables.days.reserve(count.rows);
    }
    DayRows rows(tables);
    each_day(buckets, rows);
  }
  if (wanted.hour) {
    char label[48];
    for (int h = 0; h < 24; ++h) {
      std::snprintf(label, sizeof label, "%02d:00", h);
      tables.hours.push_back(row_of(label, buckets.hour(h), h));
    }
  }
  return tables;
}

}  // namespace vorlen
