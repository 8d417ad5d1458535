#ifndef VORLEN_TIMELINE_TIMELINE_H_
#define VORLEN_TIMELINE_TIMELINE_H_

// Traffic over time: the report's five totals (messages tossed and
// scanned, dupes, bytes sent, messages received: the time columns of
// store/layout.h) split by the local day and hour of the pieces that made
// them. TimeBuckets listens to the reader's change stream, or to any other
// source of the same changes (a history's replay); the tables by month,
// day and hour of day are made from it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "changes/changes.h"

namespace vorlen {

// The five counts of a time (the time columns of store/layout.h), each
// kept at the limit of the signed 64-bit range as the report's counters
// are.
struct TimeCounts {
  std::int64_t count[kTimeColumnCount] = {};
  std::int64_t& operator[](TimeColumn c) { return count[static_cast<int>(c)]; }
  std::int64_t operator[](TimeColumn c) const {
    return count[static_cast<int>(c)];
  }
  bool empty() const;
  void add(const TimeCounts& other);
  bool operator==(const TimeCounts&) const = default;
};

// The counts of each local day and of each hour of the day, and those of
// changes made before any stamped piece. One entry a day met, whatever the
// size of the log; none at all without `keep_days` (the hour table alone).
class TimeBuckets final : public ChangeListener {
 public:
  explicit TimeBuckets(bool keep_days = true) : keep_days_(keep_days) {}
  void time(const PieceTime& t) override;
  void count(Counter counter, int slot, std::int64_t amount) override;
  void changes(const ChangeBatch& batch) override;
  bool needs_times() const override { return true; }
  // A reading's counts are summed from its totals at each time: five
  // looks an hour of the log instead of a look at every count. The counts
  // serve again from a large count on (large_counts()), or once a table
  // holds a count beyond +/-2^61, so that every sum stays what adding
  // each count would give, saturated as it would be.
  bool needs_counts() const override { return from_ != From::kTotals; }
  CounterTotals* take_totals() override;
  void large_counts() override;
  void reading_end() override;

  // Days are numbered from 1970-01-01.
  bool dated() const { return dated_; }
  std::int64_t first_day() const { return first_day_; }
  std::int64_t last_day() const { return last_day_; }
  const std::map<std::int64_t, TimeCounts>& days() const { return days_; }
  const TimeCounts& hour(int h) const { return hours_[h]; }
  const TimeCounts& undated() const { return undated_; }

 private:
  void add(Counter counter, std::int64_t amount);
  void add(TimeColumn column, std::int64_t amount);
  // Adds the sums of the counts since the last look at the totals.
  void sum_totals();

  // Where the counts come from: none yet, the reading's totals, each
  // count.
  enum class From : std::uint8_t { kNone, kTotals, kCounts };
  From from_ = From::kNone;
  CounterTotals totals_;
  std::uint64_t seen_[kTimeColumnCount] = {};  // of totals_, by column

  bool keep_days_ = true;
  bool dated_ = false;  // a stamped piece has been met
  std::int64_t first_day_ = 0;
  std::int64_t last_day_ = 0;
  // Where the counts of the current time go: null while undated (the day
  // also when days are not kept).
  TimeCounts* day_ = nullptr;
  TimeCounts* hour_ = nullptr;
  std::map<std::int64_t, TimeCounts> days_;
  TimeCounts hours_[24];
  TimeCounts undated_;
};

// Which tables a report shows (--by).
struct TimeTablesWanted {
  bool month = false;
  bool day = false;
  bool hour = false;
  bool any() const { return month || day || hour; }
};

// A row of a time table, or a stretch of days without traffic: more than
// kQuietDays days in a row without a stamped line are one row of the day
// table, and the months wholly inside them one row of the month table.
struct TimeRow {
  std::string label;  // "2026-11", "2026-11-30", "07:00"; a stretch's words
  int hour = 0;       // for the rows of the hour table
  TimeCounts counts;  // none in a stretch
  // A stretch: its number of days, and its first and last day.
  std::int64_t quiet_days = 0;
  std::string first;
  std::string last;
  bool quiet() const { return quiet_days > 0; }
};
inline constexpr std::int64_t kQuietDays = 31;

// The tables as the report shows them: every month and every day from the
// first to the last met (empty ones included, but for the stretches of
// more than kQuietDays days without a stamped line, one row each), every
// hour 00 to 23; the undated counts apart. They grow with the days that
// hold lines, not with the span between them.
struct TimeTables {
  TimeTablesWanted wanted;
  std::vector<TimeRow> months;
  std::vector<TimeRow> days;
  std::vector<TimeRow> hours;
  TimeCounts undated;
};

TimeTables make_time_tables(const TimeBuckets& buckets,
                            const TimeTablesWanted& wanted);

}  // namespace vorlen

#endif  // VORLEN_TIMELINE_TIMELINE_H_
