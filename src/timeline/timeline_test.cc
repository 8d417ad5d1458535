#include "timeline/timeline.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

PieceTime at(int year, int month, int day, int hour) {
  return {true, Day::of(year, month, day), hour};
}

std::string row_text(const TimeRow& row) {
  const TimeCounts& c = row.counts;
  return row.label + " " + std::to_string(c[TimeColumn::kTossed]) + " " +
         std::to_string(c[TimeColumn::kScanned]) + " " + std::to_string(c[TimeColumn::kDupes]) + " " +
         std::to_string(c[TimeColumn::kBytes]) + " " + std::to_string(c[TimeColumn::kMessages]);
}

std::vector<std::string> texts(const std::vector<TimeRow>& rows) {
  std::vector<std::string> out;
  for (const TimeRow& row : rows) out.push_back(row_text(row));
  return out;
}

// Changes fed as a replay would feed them: counts before any time are
// undated; the five counters go to the day and hour of the time before
// them, the others nowhere; days and months run from the first to the last
// time met, over a new year and 29 Feb, with the empty ones (the 57 days
// from 3 Jan to 28 Feb one row); the hours add up all days; counts stay at
// the 64-bit limit.
TEST(TimeBucketsTest, CountsByDayMonthAndHour) {
  TimeBuckets b;
  b.count(Counter::kAreeToss, 0, 5);
  b.time(at(2027, 12, 30, 22));
  b.count(Counter::kAreeToss, 3, 3);
  b.count(Counter::kAreeScan, 3, 2);
  b.count(Counter::kDupeCount, 0, 1);
  b.count(Counter::kNodeMsgs, 1, 3);
  b.count(Counter::kPubToss, 3, 40);  // not one of the five
  b.time(at(2027, 12, 31, 1));
  b.count(Counter::kNodeBytes, 2, 1500);
  b.time(at(2028, 1, 2, 22));
  b.count(Counter::kAreeToss, 1, INT64_MAX);
  b.count(Counter::kAreeToss, 1, 1);
  b.time(at(2028, 2, 29, 12));
  b.count(Counter::kAreeScan, 1, 0);
  b.time(at(2028, 3, 1, 0));  // a stamped piece that changed nothing

  TimeTablesWanted all;
  all.month = all.day = all.hour = true;
  const TimeTables t = make_time_tables(b, all);
  EXPECT_EQ(t.undated[TimeColumn::kTossed], 5);
  EXPECT_EQ(t.undated[TimeColumn::kScanned], 0);
  const std::vector<std::string> months = {
      "2027-12 3 2 1 1500 3", "2028-01 9223372036854775807 0 0 0 0",
      "2028-02 0 0 0 0 0", "2028-03 0 0 0 0 0"};
  EXPECT_EQ(texts(t.months), months);
  ASSERT_EQ(t.days.size(), 7u);  // 30 Dec to 2 Jan, the stretch, 29 Feb, 1 Mar
  EXPECT_EQ(row_text(t.days[0]), "2027-12-30 3 2 1 0 3");
  EXPECT_EQ(row_text(t.days[1]), "2027-12-31 0 0 0 1500 0");
  EXPECT_EQ(row_text(t.days[2]), "2028-01-01 0 0 0 0 0");
  EXPECT_EQ(t.days[4].quiet_days, 57);
  EXPECT_EQ(t.days[5].label, "2028-02-29");
  EXPECT_EQ(t.days[6].label, "2028-03-01");
  ASSERT_EQ(t.hours.size(), 24u);
  EXPECT_EQ(row_text(t.hours[22]), "22:00 9223372036854775807 2 1 0 3");
  EXPECT_EQ(row_text(t.hours[1]), "01:00 0 0 0 1500 0");
  EXPECT_EQ(t.hours[7].hour, 7);

  // Only what is asked for; nothing dated: no days or months, 24 hours.
  TimeBuckets none;
  TimeTablesWanted days_and_hours;
  days_and_hours.day = days_and_hours.hour = true;
  const TimeTables empty = make_time_tables(none, days_and_hours);
  EXPECT_TRUE(empty.days.empty());
  EXPECT_TRUE(empty.months.empty());
  EXPECT_EQ(empty.hours.size(), 24u);
  EXPECT_TRUE(make_time_tables(b, days_and_hours).months.empty());
}

// The tables a reading sums from its totals equal those of each count: as
// a reading feeds them, with times set back to an hour met before, counts
// before any time, a large count (from which the counts serve), and
// stretches whose sums pass 2^61 (from which the counts serve too, and
// then saturate as each count's addition does).
TEST(TimeBucketsTest, SumsFromTotalsAsFromEachCount) {
  struct Change {
    int hour;  // -1: no time change
    Counter counter;
    std::int64_t amount;
    bool large = false;  // the reading tells large_counts() first
  };
  constexpr std::int64_t kBig = std::int64_t{1} << 60;
  const std::vector<std::vector<Change>> cases = {
      {{-1, Counter::kAreeToss, 4}, {3, Counter::kAreeToss, 5},
       {3, Counter::kNodeMsgs, 2}, {4, Counter::kAreeScan, -7},
       {3, Counter::kDupeCount, 1}, {5, Counter::kPrivToss, 9},
       {5, Counter::kNodeBytes, 0}, {3, Counter::kAreeToss, 6}},
      {{3, Counter::kAreeToss, 5}, {4, Counter::kAreeToss, INT64_MAX, true},
       {4, Counter::kAreeToss, 10}, {3, Counter::kAreeToss, -3}},
      {{3, Counter::kNodeBytes, kBig}, {3, Counter::kNodeBytes, kBig},
       {3, Counter::kNodeBytes, kBig}, {4, Counter::kNodeBytes, 1},
       {3, Counter::kNodeBytes, kBig}, {3, Counter::kNodeBytes, kBig},
       {3, Counter::kNodeBytes, kBig}, {3, Counter::kNodeBytes, kBig},
       {3, Counter::kNodeBytes, kBig}, {3, Counter::kNodeBytes, kBig},
       {3, Counter::kNodeBytes, -kBig}},
  };
  TimeTablesWanted all;
  all.month = all.day = all.hour = true;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    TimeBuckets each;
    TimeBuckets summed;
    CounterTotals* const totals = summed.take_totals();
    ASSERT_NE(totals, nullptr);
    EXPECT_FALSE(summed.needs_counts());
    bool hears = false;
    int hour = -1;
    for (const Change& c : cases[k]) {
      if (c.hour >= 0 && c.hour != hour) {
        hour = c.hour;
        each.time(at(2027, 5, c.hour < 4 ? 1 : 2, c.hour));
        summed.time(at(2027, 5, c.hour < 4 ? 1 : 2, c.hour));
        hears = summed.needs_counts();
      }
      if (c.large) {
        summed.large_counts();
        hears = summed.needs_counts();
      }
      each.count(c.counter, 0, c.amount);
      totals->add(c.counter, c.amount);
      if (hears) summed.count(c.counter, 0, c.amount);
    }
    summed.reading_end();
    const TimeTables a = make_time_tables(each, all);
    const TimeTables b = make_time_tables(summed, all);
    EXPECT_EQ(texts(b.days), texts(a.days));
    EXPECT_EQ(texts(b.months), texts(a.months));
    EXPECT_EQ(texts(b.hours), texts(a.hours));
    EXPECT_EQ(b.undated, a.undated);
    EXPECT_EQ(summed.needs_counts(), k > 0) << "the counts serve again";
  }
  // Once counts were heard, the totals are not taken.
  TimeBuckets heard;
  heard.count(Counter::kAreeToss, 0, 1);
  EXPECT_EQ(heard.take_totals(), nullptr);
  EXPECT_TRUE(heard.needs_counts());
}

// A row of the day table as the report's writers tell the kinds apart.
std::string day_text(const TimeRow& row) {
  if (!row.quiet()) return row_text(row);
  return row.first + ".." + row.last + " " + std::to_string(row.quiet_days) +
         " quiet";
}

// Stretches without a stamped line: 31 days keep their rows, 32 are one
// row in the day table; in the month table the months wholly inside a
// stretch are one row, and a stretch that holds no whole month none.
TEST(TimeBucketsTest, StretchesWithoutTrafficAreOneRow) {
  struct Case {
    const char* name;
    std::vector<PieceTime> times;  // each counts one tossed message
    std::vector<std::string> days;
    std::vector<std::string> months;
  };
  const Case cases[] = {
      {"31 days",
       {at(2026, 1, 1, 0), at(2026, 2, 2, 0)},
       {},  // 33 rows, checked by count below
       {"2026-01 1 0 0 0 0", "2026-02 1 0 0 0 0"}},
      {"32 days, no whole month",
       {at(2026, 1, 15, 0), at(2026, 2, 17, 0)},
       {"2026-01-15 1 0 0 0 0", "2026-01-16..2026-02-16 32 quiet",
        "2026-02-17 1 0 0 0 0"},
       {"2026-01 1 0 0 0 0", "2026-02 1 0 0 0 0"}},
      {"whole months inside, over a new year",
       {at(2025, 11, 30, 0), at(2026, 3, 1, 5), at(2026, 3, 1, 6)},
       {"2025-11-30 1 0 0 0 0", "2025-12-01..2026-02-28 90 quiet",
        "2026-03-01 2 0 0 0 0"},
       {"2025-11 1 0 0 0 0", "2025-12-01..2026-02-28 90 quiet",
        "2026-03 2 0 0 0 0"}},
      {"a stamp every 175 days for millennia",
       {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeBuckets b;
    std::vector<PieceTime> times = c.times;
    if (times.empty()) {
      for (int i = 0; i < 10000; ++i) {
        times.push_back({true, Day(Day::of(2026, 1, 1).number() - 175 * i), 0});
      }
    }
    for (const PieceTime& t : times) {
      b.time(t);
      b.count(Counter::kAreeToss, 0, 1);
    }
    TimeTablesWanted wanted;
    wanted.day = wanted.month = true;
    const TimeTables t = make_time_tables(b, wanted);
    if (c.times.empty()) {
      // A row a stamped day and a row a stretch between two of them.
      EXPECT_EQ(t.days.size(), 19999u);
      EXPECT_EQ(t.days[1].quiet_days, 174);
      EXPECT_EQ(t.months.size(), 19999u);
      continue;
    }
    std::vector<std::string> days;
    for (const TimeRow& row : t.days) days.push_back(day_text(row));
    std::vector<std::string> months;
    for (const TimeRow& row : t.months) months.push_back(day_text(row));
    if (c.days.empty()) {
      EXPECT_EQ(days.size(), 33u);
      EXPECT_EQ(days[1], "2026-01-02 0 0 0 0 0");
    } else {
      EXPECT_EQ(days, c.days);
    }
    EXPECT_EQ(months, c.months);
  }

  // The hour table alone keeps no day.
  TimeBuckets hours(false);
  hours.time(at(2026, 1, 1, 7));
  hours.count(Counter::kAreeToss, 0, 2);
  hours.time(at(2027, 1, 1, 7));
  hours.count(Counter::kAreeToss, 0, 3);
  EXPECT_TRUE(hours.days().empty());
  EXPECT_EQ(hours.hour(7)[TimeColumn::kTossed], 5);
  TimeTablesWanted hour_only;
  hour_only.hour = true;
  EXPECT_EQ(make_time_tables(hours, hour_only).hours[7].counts[TimeColumn::kTossed], 5);
}

}  // namespace
}  // namespace vorlen
