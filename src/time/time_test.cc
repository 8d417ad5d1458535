#include "time/time.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorlen
