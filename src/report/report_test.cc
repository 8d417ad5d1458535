#include "report/report.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::report_of;

// What centerline writes, through a scratch file.
std::string centered(std::string_view text, Underline underline) {
  std::FILE* file = std::tmpfile();
  {
    ReportOut out(fileno(file));
    centerline(out, text, underline);
    out.flush();
  }
  std::rewind(file);
  std::string result;
  int ch;
  while ((ch = std::fgetc(file)) != EOF) result += static_cast<char>(ch);
  std::fclose(file);
  return result;
}

TEST(CenterlineTest, IndentIsHalfTheFreeColumns) {
  const std::string t80(80, 'a'), t79(79, 'a'), t78(78, 'a'), t81(81, 'a');
  EXPECT_EQ(centered(t80, Underline::kNo), t80 + "\n");
  EXPECT_EQ(centered(t79, Underline::kNo), t79 + "\n");
  EXPECT_EQ(centered(t78, Underline::kNo), " " + t78 + "\n");
  EXPECT_EQ(centered(t81, Underline::kNo), t81 + "\n") << "never negative";
  const std::string b37(37, ' '), b40(40, ' ');
  EXPECT_EQ(centered("Dupes", Underline::kYes),
            "\n" + b37 + "Dupes\n" + b37 + "-----\n\n");
  EXPECT_EQ(centered("", Underline::kYes), "\n" + b40 + "\n" + b40 + "\n\n");
  EXPECT_EQ(centered("100%s %d", Underline::kNo),
            std::string(36, ' ') + "100%s %d\n")
      << "a title is text, never a format";
}

TEST(SortFunctionTest, HighestCountFirst) {
  EXPECT_EQ(sort_function({1, 0}, {2, 1}), 1);
  EXPECT_EQ(sort_function({2, 0}, {2, 1}), 0);
  EXPECT_EQ(sort_function({3, 0}, {-3, 1}), -1);
  EXPECT_EQ(sort_function({INT64_MIN, 0}, {INT64_MAX, 1}), 1);
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_store();
    zero_counters(c);
  }
  void TearDown() override { reset_store(); }
  static inline StatCounters c;
};

TEST_F(ReportTest, EmptyRunIsTheMinimalReport) {
  EXPECT_EQ(report_of(c),
            "\n"
            "                        Squish log report for  through \n"
            "                        -------------------------------\n"
            "\n"
            "      Area tag                  Tossed Msgs     Scanned Msgs\n"
            "\n"
            "\n"
            "Total of   0 areas:               0                0\n"
            "\n"
            "\n"
            "                        Outbound packets (uncompressed)\n"
            "                        -------------------------------\n"
            "\n"
            "  Node number                         Bytes sent\n"
            "\n"
            "\n"
            "Total of   0 nodes:                    0 bytes\n"
            "\n"
            "\n"
            "                                Inbound messages\n"
            "                                ----------------\n"
            "\n"
            "  Node number                      Messages received\n"
            "\n"
            "\n"
            "Total of   0 nodes:                    0 messages\n"
            "\n");
}

// The report from the line "Dupes" on, for the areas-without-traffic list.
std::string from_dupes_on(const std::string& report) {
  const std::size_t at = report.find("messages\n\n");
  return at == std::string::npos ? report : report.substr(at + 10);
}

TEST_F(ReportTest, LongTagsInTheAreasWithoutTrafficList) {
  // A fourth tag of 20 or more characters keeps all its characters; the
  // line end is added after it.
  for (const char* tag : {"A", "B", "C", "TWENTY.CHARACTERS.XX", "E"}) {
    inserisci(tag);
  }
  EXPECT_EQ(from_dupes_on(report_of(c)),
            "\n"
            "                      The following 5 areas had no traffic\n"
            "                      ------------------------------------\n"
            "\n"
            "A                   B                   C                   "
            "TWENTY.CHARACTERS.XX\n"
            "E                   \n"
            "\n");
  // A short list longer than 80 characters is written with no indent.
  reset_store();
  for (const char* tag : {"FIRST.AREA.WITH.A.LONG.TAG.FOR.THE.TEST",
                          "SECOND.AREA.WITH.A.LONG.TAG.FOR.THE.TEST"}) {
    inserisci(tag);
  }
  EXPECT_EQ(from_dupes_on(report_of(c)),
            "\n"
            "                      The following 2 areas had no traffic\n"
            "                      ------------------------------------\n"
            "\n"
            "FIRST.AREA.WITH.A.LONG.TAG.FOR.THE.TESTSECOND.AREA.WITH.A.LONG."
            "TAG.FOR.THE.TEST\n"
            "\n");
}

TEST_F(ReportTest, NefAverageAndWideCounts) {
  nefflag = true;
  const int a = insnef("NODEDIFF");
  c.nefrcvfiles[a] = 7;
  c.nefrcvbytes[a] = 900;
  const int b = insnef("TINY");
  c.nefrcvfiles[b] = 4;
  c.nefrcvbytes[b] = 3;
  const int n = insn("1:1/1");
  c.nodebytes[n] = 12345678901234LL;
  const std::string report = report_of(c);
  EXPECT_NE(
      report.find("NODEDIFF                  ---          7  63.64%        "
                  "900  99.67%        128\n"),
      std::string::npos)
      << report;
  EXPECT_NE(
      report.find("TINY                      ---          4  36.36%          "
                  "3   0.33%          0\n"),
      std::string::npos);
  EXPECT_NE(
      report.find("1:1/1                     --- 12345678901234  100.00%\n"),
      std::string::npos);
  EXPECT_NE(report.find("Total of   1 nodes:           12345678901234 bytes\n"),
            std::string::npos);
}

TEST_F(ReportTest, UnwritableReportEndsTheRun) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(fatal_message_of([&] { writeoutput(c, fileno(full)); }),
            "unable to write report: No space left on device\n");
  std::fclose(full);
}

}  // namespace
}  // namespace vorlen
