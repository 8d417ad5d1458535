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
// time met, over a new year and 29 Feb, with the empty ones; the hours add
// up all days; counts stay at the 64-bit limit.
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
  ASSERT_EQ(t.days.size(), 63u);  // 30 Dec to 1 Mar
  EXPECT_EQ(row_text(t.days[0]), "2027-12-30 3 2 1 0 3");
  EXPECT_EQ(row_text(t.days[1]), "2027-12-31 0 0 0 1500 0");
  EXPECT_EQ(row_text(t.days[2]), "2028-01-01 0 0 0 0 0");
  EXPECT_EQ(t.days[61].label, "2028-02-29");
  EXPECT_EQ(t.days[62].label, "2028-03-01");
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

}  // namespace
}  // namespace vorlen
