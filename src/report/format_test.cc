/*
 * Holds the report's formatter to the C library by formatting the same arguments through both and
 * comparing the texts. In these helpers fast calls format_report_text and turns a refusal into a
 * marker text, library calls vsnprintf, and expect_as_library compares the two, so that an
 * unexpected refusal fails as a mismatch. Expected texts are written out for a few exact halves,
 * for what is declined, and for the cutting and return value of format_report.
 */
#include "report/format.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// What format_report_text makes of the arguments, or "(left to the C
// library)" when it declines them.
std::string fast(std::size_t room, const char* format, ...) {
  // Exactly `room` bytes, with none set aside for a NUL, as format_report_text adds none. The
  // returned length then cuts off the unused '#'.
  std::string out(room, '#');
  std::va_list args;
  va_start(args, format);
  const int n = format_report_text(out.data(), room, format, args);
  va_end(args);
  if (n < 0) return "(left to the C library)";
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string library(const char* format, ...) {
  // Long enough for the tests' texts: DBL_MAX by "%.17f" takes 309 digits, the point and 17
  // decimals, 327 characters.
  char out[512];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(out, sizeof out, format, args);
  va_end(args);
  return out;
}

// The arguments pass through C varargs, which convert nothing to suit the format: a caller must
// give a long for %ld, hence the casts in the tests.
template <class... Args>
void expect_as_library(const char* format, Args... args) {
  EXPECT_EQ(fast(512, format, args...), library(format, args...))
      << "format \"" << format << "\"";
}

// The rows of the report, whose shares are count / total * 100.
const char* const kShareFormats[] = {
    "%-25s --- %5ld %6.2f%%  -\n",
    "%-25s --- %5ld %6.2f%%  - %5ld %6.2f%% \n",
    "%-25s --- %10ld  %6.2f%%\n",
    "%-25s --- %10ld %6.2f%% %10ld %6.2f%% %10ld\n",
};

TEST(FormatTest, ReportRowsAsTheLibraryWritesThem) {
  // At two decimals 0.125 and 0.375 are exact halves and give 0.12 and 0.38, while 2.675 is stored
  // slightly below its half and gives 2.67. The smallest double, 5e-324, must round to 0. The last
  // value is still below the 1e9 limit of the fast path but carries to 1000000000.00.
  const double hard[] = {0.0,
                         0.005,
                         0.015,
                         0.125,
                         0.375,
                         2.675,
                         12.345,
                         99.995,
                         99.994,
                         100.0,
                         999.995,
                         1000.0,
                         1e-300,
                         5e-324,
                         1e8,
                         999999999.995,
                         999999999.9949999,
                         1e9 - 1e-7};
  // 99999 just fills a width of 5 and 100000 exceeds it. INT64_MIN has no positive counterpart in
  // its type, so its magnitude must be taken unsigned.
  const std::int64_t counts[] = {0,     1,         99999,      100000,
                                 -1,    -99999,    INT64_MAX,  INT64_MIN,
                                 12345, 999999999, 10000000000};
  // A width is a minimum: the name longer than 25 columns is printed whole and moves the rest of
  // the row.
  const char* const names[] = {"", "NETMAIL", "R50.SYSOP",
                               "A.TAG.OF.TWENTY-FIVE.CHR",
                               "A.TAG.THAT.IS.LONGER.THAN.TWENTY-FIVE.COLUMNS"};
  for (const char* format : kShareFormats) {
    for (const double share : hard) {
      for (const std::int64_t count : counts) {
        for (const char* name : names) {
          // The last format reads all six arguments; the shorter ones read the first three or
          // five, and the rest are ignored.
          expect_as_library(format, name, static_cast<long>(count), share,
                            static_cast<long>(count), share,
                            static_cast<long>(count));
        }
      }
    }
  }
}

TEST(FormatTest, SharesOfRandomCountsRoundAsTheLibraryRoundsThem) {
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 200000; ++i) {
    // Totals from tiny to huge, so that every share from 0 to 100 and the
    // halves between two printed digits come up.
    const std::int64_t total =
        static_cast<std::int64_t>(random() >> (random() % 64)) + 1;
    const std::int64_t count =
        static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(total));
    const double share =
        static_cast<double>(count) / static_cast<double>(total) * 100.0;
    const std::string ours = fast(512, "%6.2f%%", share);
    const std::string theirs = library("%6.2f%%", share);
    // Ends the test at the first mismatch, with the two counts that reproduce it.
    ASSERT_EQ(ours, theirs) << count << " / " << total;
  }
}

TEST(FormatTest, ExactHalvesGoToTheEvenDigit) {
  // Values that are exact binary fractions: the decimal digit after the
  // last one printed is exactly 5.
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    // An eighth has at most three decimals, so it can be an exact half at none, one or two (0.5,
    // 0.25, 0.125), while "%-9.3f" prints it without rounding.
    const int eighths = static_cast<int>(random() % 800000);
    const double value = eighths / 8.0;
    for (const char* format : {"%.0f", "%.1f", "%.2f", "%6.2f", "%-9.3f"}) {
      ASSERT_EQ(fast(512, format, value), library(format, value))
          << format << " of " << value;
    }
  }
  // Scaled by ten, 0.25 is 2.5 and goes down to the even 2, while 0.75 is 7.5 and goes up to 8.
  EXPECT_EQ(fast(512, "%.1f", 0.25), "0.2");
  EXPECT_EQ(fast(512, "%.1f", 0.75), "0.8");
  EXPECT_EQ(fast(512, "%.0f", 2.5), "2");
}

// Negative values, those from 1e9 up, infinities and NAN are handed to snprintf inside the
// formatter, so they give a text and no refusal. -0.0 is among them because its sign must be
// printed. 0.1 and 1.0 / 3.0 leave the fast path only with more than nine decimals.
TEST(FormatTest, ValuesOutsideTheFastRangeMatchTooStill) {
  const double values[] = {-0.0,    -0.005,   -1.5,      1e9, 1e15, 1e300,
                           DBL_MAX, INFINITY, -INFINITY, NAN, 0.1,  1.0 / 3.0};
  for (const double value : values) {
    for (const char* format :
         {"%6.2f", "%-12.1f", "%f", "%.9f", "%.10f", "%.17f", "%3.0f"}) {
      expect_as_library(format, value);
    }
  }
}

TEST(FormatTest, IntegersStringsAndWidths) {
  expect_as_library("%d|%5d|%-5d|%ld|%10ld|%-10ld|", 0, -42, 42, INT64_MIN,
                    static_cast<long>(-1), INT64_MAX);
  // A negative '*' width means left alignment in its magnitude: -5 with "ab" gives "ab" and three
  // blanks.
  expect_as_library("%*s|%-*s|%*s|", 5, "ab", 5, "ab", -5, "ab");
  // A width of 0 with an empty text adds nothing.
  expect_as_library("%s%*s", "\n", 0, "");
  expect_as_library("Total of %3d areas:         %7ld          %7ld\n\n", 2000,
                    static_cast<long>(123456789), static_cast<long>(0));
  expect_as_library("%-20s|%-20s|", "A.TAG.OF.TWENTY.CHRS", "SHORTER");
  expect_as_library("100%% of %s", "it");
  expect_as_library("no conversion at all");
  expect_as_library("");
}

TEST(FormatTest, DeclinesWhatItDoesNotKnowOrWhatDoesNotFit) {
  // Each of these goes to the C library instead.
  EXPECT_EQ(fast(512, "%x", 255u), "(left to the C library)");
  EXPECT_EQ(fast(512, "%.2s", "abc"), "(left to the C library)");
  EXPECT_EQ(fast(512, "%05d", 7), "(left to the C library)");
  EXPECT_EQ(fast(512, "%c", 'a'), "(left to the C library)");
  // The format ends where a conversion letter is due.
  EXPECT_EQ(fast(512, "trailing %"), "(left to the C library)");
  EXPECT_EQ(fast(5, "%s", "123456"), "(left to the C library)");
  // The digits "1.00" alone would fit; the two blanks of padding bring the text to 6.
  EXPECT_EQ(fast(5, "%6.2f", 1.0), "(left to the C library)");
  // A text may fill the room to its last byte.
  EXPECT_EQ(fast(5, "12345"), "12345");
  EXPECT_EQ(fast(4, "12345"), "(left to the C library)");
}

TEST(FormatTest, FormatReportIsSnprintf) {
  char out[8];
  EXPECT_EQ(format_report(out, sizeof out, "%-5s|", "ab"), 6);
  // The length, 6, leaves out the NUL that format_report adds.
  EXPECT_STREQ(out, "ab   |");
  // Too long: cut as snprintf cuts, with the length it would have had.
  EXPECT_EQ(format_report(out, sizeof out, "%-10s|", "ab"), 11);
  // Seven characters and the NUL fill the 8 bytes.
  EXPECT_STREQ(out, "ab     ");
  // A conversion the formatter declines still comes out right, formatted by vsnprintf from a
  // second copy of the arguments.
  EXPECT_EQ(format_report(out, sizeof out, "%x", 255u), 2);
  EXPECT_STREQ(out, "ff");
}

}  // namespace
}  // namespace vorlen
