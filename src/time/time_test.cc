#include "time/time.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_util.h"

namespace vorlen {
namespace {

// Texts of days: a real date reads as its day and writes back the same;
// anything else is no day.
TEST(DayTest, ParseAndIsoText) {
  struct Case {
    const char* text;
    bool valid;
    std::int64_t number;  // for a valid one
  } const kCases[] = {
      {"1970-01-01", true, 0},
      {"1969-12-31", true, -1},
      {"2000-02-29", true, 11016},  // a leap year by 400
      {"2024-02-29", true, 19782},
      {"2026-12-18", true, 20805},
      {"1900-02-29", false, 0},  // no leap year by 100
      {"2025-02-29", false, 0},
      {"2026-04-31", false, 0},
      {"2026-13-01", false, 0},
      {"2026-00-10", false, 0},
      {"2026-01-00", false, 0},
      {"2026-1-01", false, 0},
      {"2026/01/01", false, 0},
      {"2026-01-0a", false, 0},
      {"", false, 0},
      {"2026-01-011", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<Day> day = Day::parse(c.text);
    ASSERT_EQ(day.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(day->number(), c.number);
    EXPECT_EQ(day->iso(), c.text);
  }
}

// A day past its month's end runs into the next, as mktime has it, and
// civil() gives the date it names.
TEST(DayTest, DatesAndTheirNumbers) {
  EXPECT_EQ(Day::of(2025, 2, 29), Day::of(2025, 3, 1));
  EXPECT_EQ(Day::of(2026, 12, 32), Day::of(2027, 1, 1));
  const Day::Civil c = Day::of(2024, 2, 29).civil();
  EXPECT_EQ(c.year, 2024);
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.mday, 29);
  EXPECT_LT(Day::of(2026, 12, 31), Day::of(2027, 1, 1));
  EXPECT_EQ(Day(Day::of(-4, 3, 1).number()).iso(), "-004-03-01");
}

// The local day of a moment follows TZ.
TEST(DayTest, LocalDayOfAMoment) {
  const char* const saved = std::getenv("TZ");
  const std::string old = saved != nullptr ? saved : "";
  setenv("TZ", "UTC-2", 1);
  tzset();
  // 2026-12-18 23:30 UTC is already the 19th two hours east.
  const Moment t = static_cast<Moment>(Day::of(2026, 12, 18).number()) * 86400 +
                   23 * 3600 + 30 * 60;
  EXPECT_EQ(Day::local(t), Day::of(2026, 12, 19));
  if (saved != nullptr) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A clock given a guessed year for a file's first stamp confirms it only
// where the years going forward are surely those found from the file's
// end: no two days in a row more than 180 days apart, and a last stamp
// whose year the anchor decides for every time within its hour.
TEST(PieceClockTest, GuessedYearsConfirmedOrNot) {
  testing::ScopedTz tz("UTC");
  // The file's modification time: stamps up to a day after it are of
  // its year.
  const Moment anchor = static_cast<Moment>(Day::of(2026, 12, 20).number()) *
                            86400 + 12 * 3600;
  const auto stamp = [](int day, int month, int hour, int minute) {
    return Stamp{day, month, hour, minute, 0};
  };
  struct Case {
    const char* what;
    std::int64_t first_year;
    std::vector<Stamp> stamps;
    bool confirmed;
    // When not: the years to add to the guess, where the last stamp tells.
    std::optional<std::int64_t> shift = std::nullopt;
  };
  const Case cases[] = {
      {"a year's log, guessed right", 2025,
       {stamp(15, 11, 10, 0), stamp(1, 5, 8, 0), stamp(1, 8, 8, 0),
        stamp(30, 10, 23, 0), stamp(19, 11, 9, 0)},
       true},
      {"the same log guessed a year early", 2024,
       {stamp(15, 11, 10, 0), stamp(1, 5, 8, 0), stamp(1, 8, 8, 0),
        stamp(30, 10, 23, 0), stamp(19, 11, 9, 0)},
       false, 1},
      {"the same log guessed three years late", 2028,
       {stamp(15, 11, 10, 0), stamp(1, 5, 8, 0), stamp(1, 8, 8, 0),
        stamp(30, 10, 23, 0), stamp(19, 11, 9, 0)},
       false, -3},
      {"two days 180 days apart", 2026,
       {stamp(23, 5, 10, 0), stamp(20, 11, 10, 0)},
       true},
      {"two days 181 days apart", 2026,
       {stamp(22, 5, 10, 0), stamp(20, 11, 10, 0)},
       false},
      {"a clock set back 181 days and forward again", 2026,
       {stamp(20, 11, 10, 0), stamp(22, 5, 10, 0), stamp(20, 11, 11, 0)},
       false},
      {"last stamp more than an hour before the anchor's day ends", 2026,
       {stamp(1, 11, 0, 0), stamp(21, 11, 10, 59)},
       true},
      {"last stamp within the hour before it", 2026,
       {stamp(1, 11, 0, 0), stamp(21, 11, 11, 30)},
       false},
      {"last stamp within the hour after it", 2025,
       {stamp(1, 11, 0, 0), stamp(21, 11, 12, 30)},
       false},
      {"last stamp an hour after it, of the year before", 2025,
       {stamp(1, 11, 0, 0), stamp(21, 11, 13, 0)},
       true},
      {"the same, guessed in the anchor's year", 2026,
       {stamp(1, 11, 0, 0), stamp(21, 11, 13, 0)},
       false, -1},
  };
  const auto read = [&](std::int64_t first_year,
                        const std::vector<Stamp>& stamps) {
    PieceClock clock(1900);
    clock.start_file(nullptr, YearGuess{first_year, anchor});
    std::uint64_t offset = 0;
    for (const Stamp& s : stamps) {
      clock.at(offset, s);
      offset += 60;
    }
    clock.end_file();
    return clock;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PieceClock clock = read(c.first_year, c.stamps);
    EXPECT_EQ(clock.confirmed(), c.confirmed);
    EXPECT_EQ(clock.year_shift(), c.shift);
    // The guess shifted as the last stamp asks is confirmed.
    if (c.shift) {
      EXPECT_TRUE(read(c.first_year + *c.shift, c.stamps).confirmed());
    }
  }
  // Marks found from the end are never in doubt.
  const std::vector<YearMark> found = {{0, 2026}};
  PieceClock clock(1900);
  clock.start_file(&found);
  clock.at(0, stamp(22, 5, 10, 0));
  clock.at(60, stamp(20, 11, 10, 0));
  clock.end_file();
  EXPECT_TRUE(clock.confirmed());
}

}  // namespace
}  // namespace vorlen
