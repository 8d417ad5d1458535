#include "report/report.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/shown.h"
#include "problems/problems.h"
#include "report/activity.h"
#include "report/model.h"
#include "report/render.h"
#include "report/sections.h"
#include "store/store.h"
#include "test_util.h"
#include "timeline/timeline.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::report_of;
using testing::ScopedTz;

// What centerline writes, through a scratch file.
std::string centered(std::string_view text, Underline underline) {
  std::FILE* file = std::tmpfile();
  {
    ReportOut out(fileno(file));
    centerline(out, text, underline);
    // ReportOut's destructor writes nothing, so without this flush the scratch file would stay
    // empty.
    out.flush();
  }
  // The text went straight to the descriptor, past the stream, and left the shared file offset at
  // its end; rewinding lets fgetc read from the first byte.
  std::rewind(file);
  std::string result;
  int ch;
  while ((ch = std::fgetc(file)) != EOF) result += static_cast<char>(ch);
  std::fclose(file);
  return result;
}

TEST(CenterlineTest, IndentIsHalfTheFreeColumns) {
  // These lengths surround the limits of the halving: 79 leaves one free column, which rounds down
  // to no indent, 78 leaves two and gets one blank, and 81 would give a negative number if it were
  // not caught.
  const std::string t80(80, 'a'), t79(79, 'a'), t78(78, 'a'), t81(81, 'a');
  EXPECT_EQ(centered(t80, Underline::kNo), t80 + "\n");
  EXPECT_EQ(centered(t79, Underline::kNo), t79 + "\n");
  EXPECT_EQ(centered(t78, Underline::kNo), " " + t78 + "\n");
  EXPECT_EQ(centered(t81, Underline::kNo), t81 + "\n") << "never negative";
  // "Dupes" has 5 characters, so 75 free columns give 37 blanks; an empty title gives 40, and its
  // underline is the indent with no dashes.
  const std::string b37(37, ' '), b40(40, ' ');
  EXPECT_EQ(centered("Dupes", Underline::kYes),
            "\n" + b37 + "Dupes\n" + b37 + "-----\n\n");
  EXPECT_EQ(centered("", Underline::kYes), "\n" + b40 + "\n" + b40 + "\n\n");
  // The title has 8 characters, hence (80 - 8) / 2 = 36 blanks.
  EXPECT_EQ(centered("100%s %d", Underline::kNo),
            std::string(36, ' ') + "100%s %d\n")
      << "a title is text, never a format";
}

TEST(SortFunctionTest, HighestCountFirst) {
  EXPECT_EQ(sort_function({1, 0}, {2, 1}), 1);
  EXPECT_EQ(sort_function({2, 0}, {2, 1}), 0);
  EXPECT_EQ(sort_function({3, 0}, {-3, 1}), -1);
  // The difference of these two counts does not fit in 64 bits, so a comparison done by
  // subtracting would overflow here.
  EXPECT_EQ(sort_function({INT64_MIN, 0}, {INT64_MAX, 1}), 1);
}

// The base for tests that need the global name tables. The counters are one static object shared
// with derived fixtures, so values left by an earlier test persist until SetUp zeroes them.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_store();
    zero_counters(c);
  }
  // The name tables outlive the fixture, so they are emptied again for whatever test runs next in
  // the process.
  void TearDown() override { reset_store(); }
  static inline StatCounters c;
};

// Pins the whole text when nothing was counted: the three traffic sections appear with zero
// totals, and the others are left out. With both dates empty the title still has 31 characters,
// its trailing blank included, which gives 24 blanks of indent and 31 dashes.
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
  // The first match is the end of the inbound totals line, since the section title is followed by
  // dashes and the column heading has a capital M. The 10 is the length of the searched text.
  // Without a match the whole report comes back, so a failing comparison shows it.
  const std::size_t at = report.find("messages\n\n");
  return at == std::string::npos ? report : report.substr(at + 10);
}

TEST_F(ReportTest, LongTagsInTheAreasWithoutTrafficList) {
  // A fourth tag of 20 or more characters keeps all its characters; the
  // line end is added after it.
  for (const char* tag : {"A", "B", "C", "TWENTY.CHARACTERS.XX", "E"}) {
    inserisci(tag);
  }
  // Tags are padded to 20 columns and four of them fill a line, so "E" starts a second one and
  // keeps its 19 trailing blanks.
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
  // Tags of 39 and 40 characters overrun their 20 columns, so no blank is left between them.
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

// Covers the average's rounding and numbers wider than usual. The average drops its fraction: 900
// bytes over 7 files give 128, and 3 over 4 give 0. The shares are of 11 files and 903 bytes, so 7
// files are 63.64%.
TEST_F(ReportTest, NefAverageAndWideCounts) {
  nefflag = true;
  const int a = insnef("NODEDIFF");
  c.nefrcvfiles[a] = 7;
  c.nefrcvbytes[a] = 900;
  const int b = insnef("TINY");
  c.nefrcvfiles[b] = 4;
  c.nefrcvbytes[b] = 3;
  const int n = insn("1:1/1");
  // A count of 14 digits needs more than 32 bits; the row and the total must both print it whole.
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
  // Writes to this Linux device fail with "no space left". The empty report fits in ReportOut's
  // buffer, so the error surfaces at the final flush and not in the middle of the writer.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(fatal_message_of([&] { writeoutput(c, fileno(full)); }),
            "unable to write report: No space left on device\n");
  std::fclose(full);
}

// What writeoutput writes with `options`, through a scratch file.
std::string output_of(const StatCounters& counters,
                      const ReportOptions& options,
                      const ProblemLines* problems = nullptr,
                      const TimeBuckets* buckets = nullptr,
                      const TitleYears* years = nullptr,
                      const ActivityDays* activity = nullptr) {
  std::FILE* file = std::tmpfile();
  writeoutput(counters, fileno(file), options, buckets, problems, years,
              activity);
  std::rewind(file);
  std::string text;
  int ch;
  while ((ch = std::fgetc(file)) != EOF) text += static_cast<char>(ch);
  std::fclose(file);
  return text;
}

ReportOptions format(ReportFormat format, std::int64_t top = 0) {
  ReportOptions options;
  options.format = format;
  options.top = top;
  return options;
}

using Json = nlohmann::ordered_json;

// A run with a row or more in every section: ties in the area ranking, a
// NETMAIL row with scanned messages, an area with SqPrv traffic only, two
// idle areas, a node with bytes and no messages and one the other way
// round, a dupes row of 0.
class FormatsTest : public ReportTest {
 protected:
  // The page's sections and its table of contents agree.
  static void check_contents(const std::string& html);
  void SetUp() override {
    ReportTest::SetUp();
    std::strcpy(c.firstdate, "22 Nov 02:00:04");
    std::strcpy(c.lastdate, "23 Nov 02:00:09");
    const int fidonews = inserisci("FIDONEWS");
    c.areetoss[fidonews] = 30;
    c.areescan[fidonews] = 10;
    c.pubtoss[fidonews] = 4;
    c.pubscan[fidonews] = 3;
    const int netmail = inserisci("NETMAIL");
    c.areetoss[netmail] = 5;
    c.areescan[netmail] = 7;
    const int local = inserisci("LOCAL");
    c.privtoss[local] = 2;
    c.privscan[local] = 1;
    inserisci("IDLE.ONE");
    const int linux = inserisci("LINUX");
    c.areetoss[linux] = 30;
    c.areescan[linux] = 2;
    inserisci("IDLE.TWO");
    sqprivflag = true;

    c.nodebytes[insn("2:335/1")] = 1000;
    const int two = insn("2:335/2");
    c.nodebytes[two] = 3000;
    c.nodemsgs[two] = 35;
    c.nodemsgs[insn("2:335/3.0")] = 30;

    c.dupecount[insdupe("LINUX")] = 3;
    insdupe("FIDONEWS");

    tickflag = true;
    const int files = instick("FILES");
    c.ticktoss[files] = 2;
    c.tickscan[files] = 3;
    c.ticktoss[instick("NODEDIFF")] = 1;
    c.nodetickfiles[instick_s("2:335/1")] = 3;

    nefflag = true;
    const int winutil = insnef("WINUTIL");
    c.nefrcvfiles[winutil] = 3;
    c.nefrcvbytes[winutil] = 1000;
    const int os2 = insnef("OS2");
    c.nefrcvfiles[os2] = 4;
    c.nefrcvbytes[os2] = 10;
    const int node = insnef_s("2:335/2");
    c.nodeneffiles[node] = 1;
    c.nodenefbytes[node] = 500;
  }
};

TEST_F(FormatsTest, JsonHoldsEverySectionInOrder) {
  // The period is written in local time, so the zone is fixed to make the expected "since" hold on
  // any machine.
  ScopedTz tz("UTC");
  ReportOptions options = format(ReportFormat::kJson);
  options.since = 1793491200;  // 2026-11-01 00:00:00 UTC
  // Totals cover every registered name, not just the listed rows: tossed is 30 + 5 + 30 = 65 and
  // scanned 10 + 7 + 2 = 19.
  const Json expected = Json::parse(R"({
    "vorlen": "@VERSION@", "format": 1,
    "period": {"first": "22 Nov 02:00:04", "last": "23 Nov 02:00:09",
               "since": "2026-11-01T00:00:00", "until": null},
    "areas": {"rows": [{"tag": "FIDONEWS", "tossed": 30, "scanned": 10},
                       {"tag": "LINUX", "tossed": 30, "scanned": 2},
                       {"tag": "NETMAIL", "tossed": 5, "scanned": 7}],
              "known": 6, "tossed": 65, "scanned": 19},
    "sqprv": [{"tag": "FIDONEWS", "private": 0, "private_scanned": 0,
               "public": 4, "public_scanned": 3},
              {"tag": "LOCAL", "private": 2, "private_scanned": 1,
               "public": 0, "public_scanned": 0}],
    "outbound": {"rows": [{"node": "2:335/2", "bytes": 3000},
                          {"node": "2:335/1", "bytes": 1000}],
                 "nodes": 2, "bytes": 4000},
    "inbound": {"rows": [{"node": "2:335/2", "messages": 35},
                         {"node": "2:335/3.0", "messages": 30}],
                "nodes": 2, "messages": 65},
    "dupes": {"rows": [{"tag": "LINUX", "dupes": 3},
                       {"tag": "FIDONEWS", "dupes": 0}], "dupes": 3},
    "idle_areas": ["IDLE.ONE", "IDLE.TWO"],
    "tick": {"areas": {"rows": [{"area": "FILES", "tossed": 2, "scanned": 3},
                                {"area": "NODEDIFF", "tossed": 1,
                                 "scanned": 0}],
                       "areas": 2, "tossed": 3, "scanned": 3},
             "nodes": {"rows": [{"node": "2:335/1", "files": 3}],
                       "nodes": 1, "files": 3}},
    "nef": {"inbound": {"rows": [{"area": "OS2", "files": 4, "bytes": 10,
                                  "average": 2},
                                 {"area": "WINUTIL", "files": 3,
                                  "bytes": 1000, "average": 333}],
                        "areas": 2, "files": 7, "bytes": 1010},
            "outbound": {"rows": [{"node": "2:335/2", "files": 1,
                                   "bytes": 500}],
                         "nodes": 1, "files": 1, "bytes": 500}},
    "timeline": null,
    "problems": null
  })");
  Json actual = Json::parse(output_of(c, options));
  // The version is not known here, so it only has to be present; it is then overwritten to let the
  // rest be compared as one document.
  EXPECT_FALSE(actual["vorlen"].get<std::string>().empty());
  actual["vorlen"] = "@VERSION@";
  // ordered_json compares members in order, so this also checks the order.
  EXPECT_EQ(actual, expected) << actual.dump(1);
}

TEST_F(FormatsTest, AbsentSectionsAreNull) {
  // Drops the data that SetUp registered and, with the next call, must leave the tool flags off,
  // or the null members expected below would be objects.
  reset_store();
  zero_counters(c);
  const Json actual = Json::parse(output_of(c, format(ReportFormat::kJson)));
  const Json expected = Json::parse(R"({
    "period": {"first": "", "last": "", "since": null, "until": null},
    "areas": {"rows": [], "known": 0, "tossed": 0, "scanned": 0},
    "sqprv": null,
    "outbound": {"rows": [], "nodes": 0, "bytes": 0},
    "inbound": {"rows": [], "nodes": 0, "messages": 0},
    "dupes": null, "idle_areas": [], "tick": null, "nef": null})");
  // Goes over the expected members alone, so members not listed there, such as the version, are
  // not compared.
  for (const auto& [member, value] : expected.items()) {
    EXPECT_EQ(actual[member], value) << member;
  }
  // Flags set by lines that counted nothing: the sections, without rows.
  sqprivflag = tickflag = true;
  // The NEF flag was not set again, so its member stays null while the two flagged sections turn
  // into empty lists.
  const Json flagged = Json::parse(output_of(c, format(ReportFormat::kJson)));
  EXPECT_EQ(flagged["sqprv"], Json::array());
  EXPECT_EQ(flagged["tick"]["areas"]["rows"], Json::array());
  EXPECT_EQ(flagged["nef"], nullptr);
}

// Each section of the list, when shown, is in every format: its title
// centred in the text report (the untitled area traffic aside) and as a
// heading of the page, its member in the JSON document.
TEST_F(FormatsTest, EverySectionOfTheListInEveryFormat) {
  ProblemLines problems;
  problems.add("! 09 May 00:00:00 SQSH Insecure packet from 2:5020/1.0");
  ReportOptions options;
  options.by.month = options.by.day = options.by.hour = true;
  options.activity = ActivityOrder::kLast;
  const auto report = [&](ReportFormat format) {
    options.format = format;
    return output_of(c, options, &problems);
  };
  const std::string text = report(ReportFormat::kText);
  const std::string html = report(ReportFormat::kHtml);
  const std::string json_text = report(ReportFormat::kJson);
  const Json json = Json::parse(json_text);
  // Written a value at a time, the document is laid out as its whole
  // tree's dump, here with every section (and below with none).
  EXPECT_EQ(json_text, json.dump(2) + "\n");
  const ReportModel model = make_report_model(c, 0, &problems);
  for (const SectionLayout& entry : kSections) {
    SCOPED_TRACE(entry.title);
    const std::string title = title_of(entry, model.idle_areas.size());
    if (entry.id != SectionId::kAreas) {
      const std::string indent((80 - title.size()) / 2, ' ');
      EXPECT_NE(text.find("\n" + indent + title + "\n" + indent + "---"),
                std::string::npos);
    }
    EXPECT_NE(html.find(">" + title + "</a></h2>"), std::string::npos);
    const Json& group =
        entry.group == Group::kNone ? json : json.at(json_key(entry.group));
    if (entry.json != nullptr) {
      ASSERT_TRUE(group.contains(entry.json));
      EXPECT_FALSE(group[entry.json].is_null());
    } else {
      EXPECT_TRUE(group.contains("rows"));
    }
  }
  // With no section: nulls and empty rows.
  reset_store();
  zero_counters(c);
  const std::string bare = output_of(c, format(ReportFormat::kJson));
  EXPECT_EQ(bare, Json::parse(bare).dump(2) + "\n");
}

// The rows of each ranked section's JSON, in the order of the text report.
std::vector<Json> ranked_sections(const Json& report) {
  // Leaves out sqprv and dupes, whose rows --top does not cut. Both calls must return the same
  // order, since the results are compared by position.
  return {report["areas"],          report["outbound"],
          report["inbound"],        report["tick"]["areas"],
          report["tick"]["nodes"],  report["nef"]["inbound"],
          report["nef"]["outbound"]};
}

TEST_F(FormatsTest, TopCutsRankedRowsButNoTotals) {
  const Json all = Json::parse(output_of(c, format(ReportFormat::kJson)));
  const std::string all_text = output_of(c, format(ReportFormat::kText));
  for (const std::int64_t top : {1, 2, 3, 1000}) {
    SCOPED_TRACE(top);
    const Json cut =
        Json::parse(output_of(c, format(ReportFormat::kJson, top)));
    const std::vector<Json> before = ranked_sections(all);
    const std::vector<Json> after = ranked_sections(cut);
    for (std::size_t k = 0; k < before.size(); ++k) {
      Json expected = before[k];
      Json& rows = expected["rows"];
      while (static_cast<std::int64_t>(rows.size()) > top)
        rows.erase(rows.size() - 1);
      EXPECT_EQ(after[k], expected) << "ranked section " << k;
    }
    for (const char* whole : {"sqprv", "dupes", "idle_areas", "period"}) {
      EXPECT_EQ(cut[whole], all[whole]) << whole;
    }
  }
  // The text report: the first row of each ranked section only; the SqPrv,
  // dupes and idle-area rows and every totals line as without --top.
  const std::string text = output_of(c, format(ReportFormat::kText, 1));
  for (const char* line :
       {"FIDONEWS                  ---    30  46.15%  -    10  52.63% \n",
        "Total of   6 areas:              65               19\n",
        "LOCAL                     ---       2        1        0        0\n",
        "2:335/2                   ---       3000   75.00%\n",
        "Total of   2 nodes:                 4000 bytes\n",
        "Total of   2 nodes:                   65 messages\n",
        "FIDONEWS                  ---          0    0.00%\n",
        "IDLE.ONE            IDLE.TWO\n",
        "FILES                     ---          2  66.67%          3 100.00%\n",
        "Total of   2 areas:                    3                  3\n",
        "OS2                       ---          4  57.14%         10   0.99%"
        "          2\n",
        "Total of   2 areas:                    7               1010\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  for (const char* gone : {"LINUX                     ---    30",
                           "2:335/1                   ---       1000",
                           "2:335/3.0", "NODEDIFF", "WINUTIL"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << text;
  }
  // The page cuts the SqPrv rows too, and says where it cut what.
  const std::string html = output_of(c, format(ReportFormat::kHtml, 1));
  EXPECT_NE(html.find("Total of 6 areas"), std::string::npos);
  EXPECT_EQ(html.find(">WINUTIL<"), std::string::npos);
  EXPECT_NE(all_text.find("WINUTIL"), std::string::npos);
  EXPECT_EQ(html.find("<td class=\"name\">LOCAL</td>"), std::string::npos);
  EXPECT_NE(all_text.find("LOCAL  "), std::string::npos);
  const auto section_of = [&](const char* id) {
    const std::size_t at = html.find(std::string("<section id=\"") + id);
    return html.substr(at, html.find("</section>", at) - at);
  };
  for (const auto& [id, more] : {std::pair{"areas", "2 more"},
                                 {"sqprv", "1 more"},
                                 {"outbound", "1 more"},
                                 {"inbound", "1 more"},
                                 {"dupes", "1 more"},
                                 {"tick-areas", "1 more"},
                                 {"nef-inbound", "1 more"}}) {
    EXPECT_NE(section_of(id).find(std::string("<p class=\"more\">") + more +
                                  ", left out by --top=1</p>"),
              std::string::npos)
        << id << section_of(id);
  }
  // The dupes: the area of most dupes.
  EXPECT_NE(section_of("dupes").find(">LINUX</td>"), std::string::npos);
  EXPECT_EQ(section_of("dupes").find(">FIDONEWS</td>"), std::string::npos);
  for (const char* whole : {"tick-nodes", "nef-outbound"}) {
    EXPECT_EQ(section_of(whole).find("class=\"more\""), std::string::npos)
        << whole;
  }
  EXPECT_EQ(output_of(c, format(ReportFormat::kHtml)).find("class=\"more\""),
            std::string::npos);
}

// Every section of the page has an id, a heading that links to it and an
// entry in the table of contents under the title, in the order of the page:
// on a small page, and on one of many areas, which is written a block at a
// time after its contents were found.
TEST_F(FormatsTest, EverySectionLinkedFromTheContents) {
  ProblemLines problems;
  problems.add("! 09 May 00:00:00 SQSH Insecure packet from 2:5020/1.0");
  ReportOptions options = format(ReportFormat::kHtml);
  options.by.day = options.by.hour = true;
  check_contents(output_of(c, options, &problems));
  for (int i = 0; i < 1500; ++i) {
    c.areetoss[inserisci("MANY.AREA" + std::to_string(i))] = 1 + i;
  }
  const std::string large = output_of(c, options, &problems);
  ASSERT_GT(large.size(), 4u * 64 * 1024);
  EXPECT_TRUE(large.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(large.ends_with("</main>\n</body>\n</html>\n"));
  // Every area's row whole, once, wherever the blocks were cut.
  std::set<std::string> names;
  const std::string cell = "<td class=\"name\">";
  for (std::size_t at = large.find(cell); at != std::string::npos;
       at = large.find(cell, at + 1)) {
    const std::size_t from = at + cell.size();
    const std::string name = large.substr(from, large.find('<', from) - from);
    if (name.starts_with("MANY.")) {
      EXPECT_TRUE(names.insert(name).second) << name;
    }
  }
  for (int i = 0; i < 1500; ++i) {
    EXPECT_EQ(names.count("MANY.AREA" + std::to_string(i)), 1u) << i;
  }
  check_contents(large);
}

void FormatsTest::check_contents(const std::string& html) {
  const std::size_t nav = html.find("<nav class=\"toc\"");
  const std::size_t nav_end = html.find("</nav>");
  ASSERT_NE(nav, std::string::npos);
  std::vector<std::string> ids;
  for (std::size_t at = html.find("<section id=\""); at != std::string::npos;
       at = html.find("<section id=\"", at + 1)) {
    const std::size_t from = at + 13;
    ids.push_back(html.substr(from, html.find('"', from) - from));
  }
  // The problems box, the summary, the ten sections of the 1996 report,
  // two time tables and the two problem tables.
  EXPECT_EQ(ids.size(), 16u);
  std::size_t last = nav;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const std::string link = "<a href=\"#" + id + "\">";
    const std::size_t entry = html.find(link, last);
    EXPECT_LT(entry, nav_end);
    last = entry;
    EXPECT_NE(html.find("\">\n<h2>" + link), std::string::npos);
    EXPECT_EQ(
        html.find("id=\"" + id + "\"", html.find("id=\"" + id + "\"") + 1),
        std::string::npos);
  }
}

// The page's title gives the report's dates their years, as the reading
// noted them, and never shows an empty date.
TEST_F(ReportTest, PageTitleWithTheYears) {
  const auto dated = [](int year, int month, int mday, int hour) {
    PieceTime t;
    t.dated = true;
    t.day = Day::of(year, month, mday);
    t.hour = hour;
    return t;
  };
  struct Case {
    const char* first;
    const char* last;
    bool noted;  // the reading noted these stamps
    const char* title;
  };
  for (const Case& k : {
           Case{"22 Nov 02:00:04", "23 Nov 02:10:09", true,
                "Squish log report for 22 Nov 1996 02:00 \u2013 "
                "23 Nov 1997 02:10"},
           Case{"22 Nov 02:00:04", "23 Nov 02:10:09", false,
                "Squish log report for 22 Nov 02:00:04 \u2013 "
                "23 Nov 02:10:09"},
           Case{"", "", true, "Squish log report: no dated line"},
           Case{"22 Nov 02:00:04", "", true,
                "Squish log report from 22 Nov 1996 02:00"},
       }) {
    SCOPED_TRACE(k.title);
    std::strcpy(c.firstdate, k.first);
    std::strcpy(c.lastdate, k.last);
    TitleYears years;
    if (k.noted) {
      years.time(dated(1996, 11, 22, 2));
      years.date(DateKind::kFirst, "22 Nov 02:00:04");
      years.time(dated(1996, 12, 1, 2));
      years.date(DateKind::kFirst, "01 Dec 02:00:00");  // not the first
      years.time(dated(1997, 1, 2, 2));
      years.date(DateKind::kLast, "23 Nov 02:10:09");
    }
    const std::string html =
        output_of(c, format(ReportFormat::kHtml), nullptr, nullptr, &years);
    EXPECT_NE(html.find(std::string("<title>") + k.title + "</title>"),
              std::string::npos)
        << html.substr(0, 400);
    EXPECT_NE(html.find(std::string("<h1>") + k.title + "</h1>"),
              std::string::npos);
    // The text report keeps its dates as they are.
    const std::string text =
        output_of(c, format(ReportFormat::kText), nullptr, nullptr, &years);
    EXPECT_NE(text.find(std::string("for ") + k.first + " through " + k.last),
              std::string::npos);
  }
}

// The charts of the time tables: a y axis of round numbers, a bar with its
// hover text for each tossed and each scanned count, and more days than a
// chart draws one by one gathered seven to a bar.
TEST_F(ReportTest, ChartsOfTheTimeTables) {
  ScopedTz tz("UTC");
  struct Case {
    int days;
    std::int64_t each;  // messages tossed each day
    std::size_t bars;   // tossed bars
    const char* caption;
    std::vector<const char*> y_labels;
    const char* tip;
  };
  for (const Case& k : {
           Case{30,
                1234,
                30,
                "per day, 1 Mar 1996 \u2013 30 Mar 1996.",
                {">0<", ">250<", ">500<", ">750<", ">1,000<", ">1,250<"},
                "1 Mar 1996: 1,234 tossed"},
           Case{366,
                7,
                53,
                "per week: the 366 days from 1 Mar 1996 to "
                "1 Mar 1997 are too many for a bar each",
                {">0<", ">10<", ">20<", ">30<", ">40<", ">50<"},
                "week of 1 Mar 1996: 49 tossed"},
           Case{3,
                1,
                3,
                "per day",
                {">0<", ">1<", ">2<", ">3<"},
                "3 Mar 1996: 1 tossed"},
       }) {
    SCOPED_TRACE(k.days);
    TimeBuckets buckets;
    for (int d = 0; d < k.days; ++d) {
      PieceTime t;
      t.dated = true;
      t.day = Day::of(1996, 3, 1 + d);
      t.hour = 5;
      buckets.time(t);
      buckets.count(Counter::kAreeToss, 0, k.each);
    }
    ReportOptions options = format(ReportFormat::kHtml);
    options.by.day = true;
    const std::string html = output_of(c, options, nullptr, &buckets);
    const std::size_t at = html.find("<section id=\"by-day\"");
    ASSERT_NE(at, std::string::npos);
    const std::string chart = html.substr(at, html.find("</figure>", at) - at);
    EXPECT_NE(chart.find(k.caption), std::string::npos) << chart;
    const std::size_t axis = chart.find("<svg class=\"y\"");
    const std::string y = chart.substr(axis, chart.find("</svg>", axis) - axis);
    std::size_t labels = 0;
    for (std::size_t p = y.find("<text"); p != std::string::npos;
         p = y.find("<text", p + 1)) {
      ++labels;
    }
    EXPECT_EQ(labels, k.y_labels.size()) << y;
    for (const char* label : k.y_labels) {
      EXPECT_NE(y.find(label), std::string::npos) << label << y;
    }
    std::size_t tossed = 0, scanned = 0;
    for (std::size_t p = chart.find("<g class=\"b "); p != std::string::npos;
         p = chart.find("<g class=\"b ", p + 1)) {
      (chart[p + 12] == 't' ? tossed : scanned) += 1;
    }
    EXPECT_EQ(tossed, k.bars);
    EXPECT_EQ(scanned, k.bars);
    EXPECT_NE(chart.find(std::string(">") + k.tip + "</text>"),
              std::string::npos)
        << chart;
  }
}

// Names are bytes from the log: JSON and HTML write them as UTF-8, a byte
// that does not begin a valid UTF-8 sequence as its Latin-1 character, and
// the page escapes them and shows a character HTML forbids as U+FFFD. A
// control byte is '?' in both, as in the text.
TEST_F(FormatsTest, NamesAsUtf8AndEscaped) {
  struct Case {
    const char* what;
    const char* tag;
    const char* json;  // the tag in the JSON document, as UTF-8
    const char* html;  // the tag in the page's markup
  };
  const Case cases[] = {
      {"markup", "<b>&amp;", "<b>&amp;", "&lt;b&gt;&amp;amp;"},
      {"quotes", "O'\"Q", "O'\"Q", "O&#39;&quot;Q"},
      {"Latin-1 byte", "CAF\xC9", "CAF\xC3\x89", "CAF\xC3\x89"},
      {"valid UTF-8", "CAF\xC3\x89", "CAF\xC3\x89", "CAF\xC3\x89"},
      {"four-byte UTF-8", "\xF0\x9F\x93\xAC", "\xF0\x9F\x93\xAC",
       "\xF0\x9F\x93\xAC"},
      {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80",
       "\xC3\xAD\xC2\xA0\xEF\xBF\xBD"},
      {"cut short at the end", "A\xE2\x82", "A\xC3\xA2\xC2\x82",
       "A\xC3\xA2\xEF\xBF\xBD"},
      {"control",
       "A\x01\x1b\x7f"
       "B",
       "A???B", "A???B"},
      {"C1 byte", "A\x85", "A\xC2\x85", "A\xEF\xBF\xBD"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    reset_store();
    zero_counters(c);
    c.areetoss[inserisci(row.tag)] = 1;
    const std::string json = output_of(c, format(ReportFormat::kJson));
    // The parser rejects invalid UTF-8.
    const Json report = Json::parse(json);
    EXPECT_EQ(report["areas"]["rows"][0]["tag"], row.json);
    const std::string html = output_of(c, format(ReportFormat::kHtml));
    EXPECT_NE(html.find(std::string("<td class=\"name\">") + row.html + "<"),
              std::string::npos)
        << html;
  }
}

// Names as a remote system may send them, each in every table, in the
// problem lines and in the title's dates: every format of the report is
// the report of the same names with each control byte replaced by '?',
// byte for byte, and holds no control byte but the text's line ends.
TEST_F(ReportTest, HostileNamesShownInEveryFormat) {
  const std::string hostile[] = {
      "SEEN-BY:",
      "SEEN-BY: 5020/1 5020/2",
      "---",
      "--- GoldED+",
      "\x01PATH: 2:5020/1",
      "\x01MSGID: 2:5020/1 1234abcd",
      " * Origin: evil (2:5020/1)",
      "AREA:R50.SYSOP",
      "AREA: FOO",
      "CR\rIN",
      "LF\nIN",
      "TAB\tIN",
      "\x1a",
      "EOF\x1aTAIL",
      std::string("NUL\0IN", 6),
      "\x1b[2J\x1b[H",
      "\x1b]0;owned\x07",
      "DEL\x7fIN",
      "\x80\x9f\xa0\xff",
      "\x8f\xe0\xa8\xa2\xa5\xe2",  // CP866 text
      std::string(49, '\x1b'),
  };
  // The same report for the names of `names`.
  const auto outputs = [&](const auto& name_of) {
    reset_store();
    zero_counters(c);
    std::snprintf(c.firstdate, sizeof c.firstdate, "%s",
                  name_of(std::string("06 May\x1b[8m1:56")).c_str());
    std::snprintf(c.lastdate, sizeof c.lastdate, "%s",
                  name_of(std::string("07 May 1\r:00:00")).c_str());
    sqprivflag = tickflag = nefflag = true;
    ProblemLines problems;
    std::int64_t count = 1;
    for (const std::string& raw : hostile) {
      const std::string tag = name_of(raw);
      const std::string node = tag.substr(0, kNodeWidth - 1);
      ++count;  // so that the ranking is the same for both
      const int area = inserisci(tag);
      c.areetoss[area] = count;
      c.pubtoss[area] = count;
      c.dupecount[insdupe(tag)] = count;
      c.nodebytes[insn(node)] = count;
      c.ticktoss[instick(tag)] = count;
      c.nodetickfiles[instick_s(node)] = count;
      c.nefrcvfiles[insnef(tag)] = count;
      c.nodeneffiles[insnef_s(node)] = count;
      problems.add("! 06 May 11:56:57 SQSH Can't create area " + tag);
      problems.add("! 06 May 11:56:57 " + name_of(std::string("\x1bXY\x7f")) +
                   " Error " + tag);
      problems.add("! 06 May 11:56:57 SQSH Insecure packet from " + node);
    }
    inserisci(name_of(std::string("IDLE\x1b[5m")));
    // A line of 300 bytes, its message cut at the piece.
    problems.add("! 06 May 11:56:57 SQSH Can't open " +
                 name_of(std::string(300, '\x1b')));
    std::vector<std::string> out;
    for (const ReportFormat f :
         {ReportFormat::kText, ReportFormat::kJson, ReportFormat::kHtml}) {
      out.push_back(output_of(c, format(f), &problems));
    }
    return out;
  };
  const std::vector<std::string> raw =
      outputs([](const std::string& name) { return name; });
  const std::vector<std::string> as_shown =
      outputs([](const std::string& name) { return shown(name); });
  const char* const formats[] = {"text", "JSON", "HTML"};
  for (std::size_t f = 0; f < raw.size(); ++f) {
    SCOPED_TRACE(formats[f]);
    EXPECT_EQ(raw[f], as_shown[f]);
    for (const char ch : raw[f]) {
      if (ch != '\n') {
        ASSERT_FALSE(is_control_byte(static_cast<unsigned char>(ch)));
      }
    }
  }
  // The names are there, the bytes from 0x80 up as they were.
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    EXPECT_NE(raw[0].find(shown(name)), std::string::npos);
  }
  EXPECT_NE(raw[0].find("Squish log report for 06 May?[8m1:56 through "
                        "07 May 1?:00:00\n"),
            std::string::npos);
  EXPECT_NE(raw[0].find("\n\x80\x9f\xa0\xff    "), std::string::npos);
  const Json json = Json::parse(raw[1]);
  EXPECT_EQ(json["period"]["first"], "06 May?[8m1:56");
  bool found = false;
  for (const Json& row : json["areas"]["rows"]) {
    found |= row["tag"] == "?]0;owned?";
  }
  EXPECT_TRUE(found);
  EXPECT_NE(raw[2].find("<td class=\"name\">?[2J?[H</td>"), std::string::npos);
}

// The problem tables: the kinds and nodes past the limits in their last
// rows, a password never shown, a byte that is not UTF-8.
TEST_F(FormatsTest, ProblemsInEveryFormat) {
  ProblemLines problems;
  const std::string stamp = "! 06 May 11:56:57 ";
  problems.add(stamp + "SQSH Bad pwd in packet: got=`Sesame', expected=`'");
  problems.add(stamp + "SQSH Insecure packet from 2:335/12.0");
  problems.add("! 07 May 00:00:01 NEF  Error: caf\xe9 full");
  for (int i = 0; i < kProblemKinds; ++i) {
    std::string word;
    for (int n = i; n > 0 || word.empty(); n /= 26)
      word += static_cast<char>('a' + n % 26);
    problems.add("! 08 May 00:00:00 TICK Can't open " + word);
  }
  for (int i = 0; i <= kInsecureNodes; ++i) {
    problems.add("! 09 May 00:00:00 SQSH Insecure packet from 2:5020/" +
                 std::to_string(i) + ".0");
  }
  const std::string text = output_of(c, format(ReportFormat::kText), &problems);
  const std::size_t at =
      text.find("\n                                    Problems\n");
  ASSERT_NE(at, std::string::npos);
  // Every row fits in 79 columns, a longer message cut with "...".
  const std::string head =
      "\n                                    Problems\n"
      "                                    --------\n\n"
      "  Count  First            Last             Tool  Message\n\n"
      "      1  06 May 11:56:57  06 May 11:56:57  SQSH  "
      "Bad pwd in packet: got=`*',...\n"
      "      1  06 May 11:56:57  06 May 11:56:57  SQSH  "
      "Insecure packet from 2:335/...\n"
      "      1  07 May 00:00:01  07 May 00:00:01  NEF   Error: caf\xe9 full\n"
      "      1  08 May 00:00:00  08 May 00:00:00  TICK  Can't open a\n";
  EXPECT_EQ(text.substr(at, head.size()), head);
  // The last 3 of the TICK lines and every insecure packet are past the
  // limit of kinds.
  const std::string tail =
      "    304  08 May 00:00:00  09 May 00:00:00        (other problems)\n"
      "\nTotal of 1304 problem lines\n\n"
      "\n                                Insecure packets\n"
      "                                ----------------\n\n"
      "  Node number                         Packets\n\n"
      "  2:335/12.0                                1\n"
      "  2:5020/0.0                                1\n";
  EXPECT_NE(text.find(tail), std::string::npos)
      << text.substr(text.size() - 900);
  const std::string end =
      "  2:5020/298.0                              1\n"
      "  (other nodes)                             2\n"
      "\nTotal of 300 nodes:                   302 packets\n\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_EQ(text.find("Sesame"), std::string::npos);

  const std::string json_text =
      output_of(c, format(ReportFormat::kJson), &problems);
  EXPECT_EQ(json_text.find("Sesame"), std::string::npos);
  const Json json = Json::parse(json_text);
  const Json& section = json["problems"];
  EXPECT_EQ(json.back(), section) << "the last member";
  EXPECT_EQ(section["lines"], 1304);
  EXPECT_EQ(section["rows"].size(),
            static_cast<std::size_t>(kProblemKinds + 1));
  // The whole message, not cut.
  EXPECT_EQ(section["rows"][1]["message"], "Insecure packet from 2:335/12.0");
  EXPECT_EQ(section["rows"][2], Json::parse(R"({"tool": "NEF",
      "message": "Error: caf\u00e9 full", "count": 1,
      "first": "07 May 00:00:01", "last": "07 May 00:00:01"})"));
  EXPECT_EQ(section["rows"].back()["message"], "(other problems)");
  EXPECT_EQ(section["insecure"]["packets"], 302);
  EXPECT_EQ(section["insecure"]["rows"].back(),
            Json::parse(R"j({"node": "(other nodes)", "packets": 2})j"));

  const std::string page =
      output_of(c, format(ReportFormat::kHtml, 1), &problems);
  const std::size_t box =
      page.find("<section id=\"problems-box\" class=\"problems\">");
  ASSERT_NE(box, std::string::npos);
  EXPECT_LT(box, page.find(">Summary</a></h2>"));
  EXPECT_NE(page.find("<strong>1,304</strong> problem lines", box),
            std::string::npos);
  EXPECT_NE(page.find("(other problems)"), std::string::npos)
      << "--top cuts no problem row";
  EXPECT_NE(page.find("Total of 300 nodes"), std::string::npos);
  EXPECT_EQ(page.find("Sesame"), std::string::npos);
}

TEST_F(FormatsTest, NoProblemLine) {
  // An empty object is not the same as a null pointer: it asks for the section, which text and
  // JSON then show with zero totals.
  const ProblemLines none;
  EXPECT_NE(output_of(c, format(ReportFormat::kText), &none)
                .find("  Count  First            Last             Tool  "
                      "Message\n\n\nTotal of 0 problem lines\n\n"),
            std::string::npos);
  const Json json =
      Json::parse(output_of(c, format(ReportFormat::kJson), &none));
  // The insecure part keeps its object with an empty list, so a reader of the JSON finds the same
  // shape with or without such packets.
  EXPECT_EQ(json["problems"], Json::parse(R"({"rows": [], "lines": 0,
      "insecure": {"rows": [], "packets": 0}})"));
  // The page says nothing of problems it has none of.
  EXPECT_EQ(output_of(c, format(ReportFormat::kHtml), &none),
            output_of(c, format(ReportFormat::kHtml)));
}

// The activity sections, fed as a reading feeds them: the day of each
// piece, then its counts at the slots of the name tables.
class ActivityTest : public ReportTest {
 protected:
  void day(int year, int month, int mday) {
    days.time({true, Day::of(year, month, mday), 8});
  }
  void tossed(std::string_view tag, std::int64_t n) {
    days.count(Counter::kAreeToss, inserisci(tag), n);
  }
  void received(std::string_view node, std::int64_t n) {
    days.count(Counter::kNodeMsgs, insn(node), n);
  }
  void sent(std::string_view node, std::int64_t n) {
    days.count(Counter::kNodeBytes, insn(node), n);
  }
  ActivitySection section(ActivityOrder order = ActivityOrder::kLast,
                          std::int64_t top = 0) {
    return make_activity_section(days, order, top, texts);
  }
  static std::string iso(const std::optional<std::int64_t>& d) {
    return d ? Day(*d).iso() : "none";
  }
  std::string text_of(ActivityOrder order = ActivityOrder::kLast) {
    ReportOptions options;
    options.activity = order;
    return output_of(c, options, nullptr, nullptr, nullptr, &days);
  }

  ActivityDays days;
  ShownTexts texts;
};

TEST(ActivitySeriesTest, DaysInOrderWhateverOrderTheyCome) {
  ActivitySeries series;
  for (const auto& [day, n] : std::initializer_list<std::pair<int, int>>{
           {5, 1}, {7, 2}, {7, 3}, {3, 4}, {6, 5}, {3, 6}, {9, 7}}) {
    series.add(day, n);
  }
  series.add(std::nullopt, 8);
  std::string got;
  for (const auto& d : series.days) {
    got += std::to_string(d.day) + ":" + std::to_string(d.count) + " ";
  }
  EXPECT_EQ(got, "3:10 5:1 6:5 7:5 9:7 ");
  EXPECT_EQ(series.undated, 8);
}

TEST_F(ActivityTest, AreaRowsOverTheSpan) {
  inserisci("CONFIGURED.IDLE");
  days.count(Counter::kAreeToss, inserisci("UNDATED"), 4);  // before a stamp
  day(2026, 12, 28);
  tossed("OLD", 5);
  tossed("BUSY", 1);
  days.count(Counter::kDupeCount, insdupe("BUSY"), 2);
  day(2026, 12, 31);
  tossed("BUSY", 3);
  tossed("OLD", 0);  // a change of nothing: no traffic
  day(2027, 1, 3);
  tossed("BUSY", 6);
  tossed("BUSY", 3);
  day(2027, 1, 2);  // a clock set back
  tossed("NEW", 2);
  tossed("NEGATIVE", -3);

  const ActivitySection s = section();
  EXPECT_TRUE(s.dated);
  EXPECT_EQ(Day(s.first).iso(), "2026-12-28");
  EXPECT_EQ(Day(s.last).iso(), "2027-01-03");
  EXPECT_EQ(s.span_days, 7);
  struct Row {
    const char* tag;
    const char* first;
    const char* last;
    bool idle;
    std::int64_t days, tossed, dupes;
    double daily;
    std::int64_t week[kActivityWeek];
  } rows[] = {
      // Newest last day first; ties by messages tossed.
      {"BUSY",
       "2026-12-28",
       "2027-01-03",
       false,
       3,
       13,
       2,
       13.0 / 7,
       {1, 0, 0, 3, 0, 0, 9}},
      {"NEW",
       "2027-01-02",
       "2027-01-02",
       false,
       1,
       2,
       0,
       2.0 / 7,
       {0, 0, 0, 0, 0, 2, 0}},
      {"OLD",
       "2026-12-28",
       "2026-12-28",
       false,
       1,
       5,
       0,
       5.0 / 7,
       {5, 0, 0, 0, 0, 0, 0}},
      // Undated traffic is counted, on no day; the rest were idle.
      {"UNDATED", "none", "none", false, 0, 4, 0, 4.0 / 7, {}},
      {"CONFIGURED.IDLE", "none", "none", true, 0, 0, 0, 0.0, {}},
      {"NEGATIVE",
       "none",
       "none",
       true,
       0,
       -3,
       0,
       -3.0 / 7,
       {0, 0, 0, 0, 0, -3, 0}},
  };
  ASSERT_EQ(s.areas.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& want = rows[i];
    const AreaActivityRow& got = s.areas[i];
    SCOPED_TRACE(want.tag);
    EXPECT_EQ(got.tag, want.tag);
    EXPECT_EQ(iso(got.first), want.first);
    EXPECT_EQ(iso(got.last), want.last);
    EXPECT_EQ(got.idle, want.idle);
    EXPECT_EQ(got.days, want.days);
    EXPECT_EQ(got.tossed, want.tossed);
    EXPECT_EQ(got.dupes, want.dupes);
    EXPECT_DOUBLE_EQ(got.daily, want.daily);
    for (int k = 0; k < kActivityWeek; ++k) {
      EXPECT_TRUE(got.in_span[k]) << k;
      EXPECT_EQ(got.week[k], want.week[k]) << k;
    }
  }
  // The same counts as the report's own.
  EXPECT_EQ(s.areas[0].tossed, 13);
  const std::string text = text_of();
  EXPECT_NE(text.find("Span: 2026-12-28 to 2027-01-03, 7 days\n\n"
                      "Area tag                First      Last       Days  "
                      "Tossed Dupes  Daily Last 7\n\n"
                      "BUSY                    2026-12-28 2027-01-03    3  "
                      "    13     2    1.9 1..3..9\n"
                      "NEW                     2027-01-02 2027-01-02    1  "
                      "     2     0    0.3 .....9.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nUNDATED                 undated    undated       0  "
                      "     4     0    0.6 .......\n"
                      "CONFIGURED.IDLE         idle       never         0  "
                      "     0     0    0.0 .......\n"),
            std::string::npos)
      << text;
}

// A reading keeps a name's last days whole and folds the earlier ones into
// sums; its rows are those of the same counts kept day by day, as a
// history gives them, also when the clock was set back a day.
TEST_F(ActivityTest, FoldedDaysGiveTheRowsOfEveryDayKept) {
  ActivityDays kept;
  // Days of 2026 from 1 January, past the days a reading keeps whole.
  const auto both = [&](int yday, std::string_view tag, std::int64_t n) {
    day(2026, 1, yday);
    tossed(tag, n);
    kept.add(ActivityKind::kTossed, tag, Day::of(2026, 1, yday).number(), n);
  };
  for (int yday = 1; yday <= 150; ++yday) {
    if (yday % 3 != 0) both(yday, "EVERY.OTHER", yday);
    if (yday == 2) both(yday, "ONCE", 5);
    // The clock set back: to a day kept, and to a day between those kept.
    if (yday == 142) both(140, "EVERY.OTHER", 4);
    if (yday == 143) both(141, "EVERY.OTHER", 4);
    if (yday == 145) both(yday, "NEGATIVE.DAY", -2);
  }
  both(1, "EVERY.OTHER", 1);  // set back 150 days: folded as one more day
  kept.set_span(days.span_first(), days.span_last(), days.span_first());
  ShownTexts kept_texts;
  const ActivitySection want =
      make_activity_section(kept, ActivityOrder::kLast, 0, kept_texts);
  const ActivitySection got = section();
  ASSERT_EQ(got.areas.size(), want.areas.size());
  for (std::size_t i = 0; i < got.areas.size(); ++i) {
    const AreaActivityRow& g = got.areas[i];
    const AreaActivityRow& w = want.areas[i];
    SCOPED_TRACE(std::string(w.tag));
    EXPECT_EQ(g.tag, w.tag);
    EXPECT_EQ(g.first, w.first);
    EXPECT_EQ(g.last, w.last);
    EXPECT_EQ(g.tossed, w.tossed);
    EXPECT_EQ(g.idle, w.idle);
    for (int k = 0; k < kActivityWeek; ++k) EXPECT_EQ(g.week[k], w.week[k]);
    // A day set back past the week kept is folded as a day of its own.
    EXPECT_EQ(g.days, w.days + (w.tag == "EVERY.OTHER" ? 1 : 0));
  }
  EXPECT_EQ(want.areas[0].tag, "EVERY.OTHER");
  EXPECT_EQ(want.areas[0].days, 101);
}

TEST_F(ActivityTest, OrdersAndTop) {
  day(2026, 12, 1);
  tossed("A.FIRST", 10);
  days.count(Counter::kDupeCount, insdupe("C.DUPED"), 5);
  day(2026, 12, 2);
  tossed("B.LATER", 1);
  tossed("C.DUPED", 2);
  day(2026, 12, 3);
  tossed("D.LAST", 3);
  inserisci("E.IDLE");
  struct Row {
    ActivityOrder order;
    const char* tags;
  } rows[] = {
      {ActivityOrder::kLast, "D.LAST C.DUPED B.LATER A.FIRST E.IDLE "},
      // B.LATER and C.DUPED both begin on the 2nd: more tossed first.
      {ActivityOrder::kFirst, "D.LAST C.DUPED B.LATER A.FIRST E.IDLE "},
      {ActivityOrder::kName, "A.FIRST B.LATER C.DUPED D.LAST E.IDLE "},
      {ActivityOrder::kTotal, "A.FIRST D.LAST C.DUPED B.LATER E.IDLE "},
      {ActivityOrder::kDaily, "A.FIRST D.LAST C.DUPED B.LATER E.IDLE "},
      {ActivityOrder::kDupes, "C.DUPED A.FIRST D.LAST B.LATER E.IDLE "},
  };
  for (const Row& row : rows) {
    for (const std::int64_t top : {0, 2}) {
      SCOPED_TRACE(std::string(row.tags) + " top " + std::to_string(top));
      std::string got;
      for (const AreaActivityRow& r : section(row.order, top).areas) {
        got += std::string(r.tag) + " ";
      }
      std::string want = row.tags;
      if (top == 2)
        want = want.substr(0, want.find(' ', want.find(' ') + 1) + 1);
      EXPECT_EQ(got, want);
    }
  }
  for (const char* text :
       {"last", "name", "total", "daily", "first", "dupes"}) {
    EXPECT_TRUE(parse_activity_order(text).has_value()) << text;
  }
  EXPECT_FALSE(parse_activity_order("Last").has_value());
  EXPECT_FALSE(parse_activity_order("").has_value());
}

// A link that sent nothing in the seven days up to the span's end while
// mail was still packed for it is marked; a span too short to know those
// days marks none. Its packets' "Orig=" node and its mail's node meet in
// one row.
TEST_F(ActivityTest, LinksThatStoppedPickingUp) {
  struct Row {
    const char* name;
    int last_day;  // of December, the span's last day
    int last_in;   // the day the node last sent, 0: never
    int last_out;  // the day mail was last packed for it, 0: never
    bool stopped;
  } rows[] = {
      {"silent a week, mail packed", 10, 3, 10, true},
      {"silent a week, mail packed on its first day", 10, 3, 4, true},
      {"silent a week, no mail packed in it", 10, 3, 3, false},
      {"sent on the week's first day", 10, 4, 10, false},
      {"never sent, mail packed", 10, 0, 9, true},
      {"span of six days", 6, 0, 6, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset_store();
    days = ActivityDays();
    for (int d = 1; d <= row.last_day; ++d) {
      day(2026, 12, d);
      if (d == row.last_in) received("2:335/9.0", 4);
      if (d == row.last_out) sent("2:335/9", 100);
    }
    const ActivitySection s = section();
    ASSERT_EQ(s.links.size(), 1u);
    const LinkActivityRow& link = s.links[0];
    EXPECT_EQ(link.node, "2:335/9");
    EXPECT_EQ(link.stopped, row.stopped);
    EXPECT_EQ(link.received, row.last_in != 0 ? 4 : 0);
    EXPECT_EQ(link.sent, row.last_out != 0 ? 100 : 0);
    EXPECT_EQ(link.days_in, row.last_in != 0 ? 1 : 0);
    EXPECT_EQ(iso(link.last_out), Day::of(2026, 12, row.last_out).iso());
    const std::string text = text_of();
    EXPECT_EQ(text.find(" *\n") != std::string::npos, row.stopped) << text;
    EXPECT_EQ(text.find("it stopped picking up") != std::string::npos,
              row.stopped);
  }
}

// Rows stay within 79 columns for tags of up to 40 characters and more:
// a tag longer than its column is cut to end in "...". A span shorter
// than a week leaves the days before it blank.
TEST_F(ActivityTest, TextRowsWithin79Columns) {
  // Names longer than the 1996 tables hold, as the option form keeps them.
  set_table_policy(TablePolicy::kGrowing);
  day(2026, 12, 30);
  std::vector<std::string> tags;
  for (const std::size_t n : {1, 22, 23, 24, 40, 49}) {
    tags.push_back(std::string(n - 1, 'T') + std::to_string(n % 10));
    // Counts as wide as their columns.
    tossed(tags.back(), 9999);
    received(tags.back(), 99999999);
    sent(tags.back(), 999999999999);
  }
  day(2027, 1, 1);
  tossed(tags[0], 1);
  const std::string text = text_of(ActivityOrder::kName);
  const std::size_t from = text.find("Echo area activity");
  ASSERT_NE(from, std::string::npos);
  std::size_t at = from, lines = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    EXPECT_LE(end - at, 79u) << text.substr(at, end - at);
    at = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 30u);
  EXPECT_NE(text.find(std::string("\n").append(22, 'T') + "3 2026-12-30"),
            std::string::npos);
  EXPECT_NE(text.find(std::string("\n").append(20, 'T') + "... 2026-12-30"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(std::string(24, 'T'), from), std::string::npos);
  EXPECT_NE(text.find("\n1                       2026-12-30 2027-01-01    2 "
                      "  10000     0 3333.3     9.1\n"),
            std::string::npos)
      << text;
  set_table_policy(TablePolicy::kFixed);
}

}  // namespace
}  // namespace vorlen
