#include "driver/driver.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "driver/areas.h"
#include "driver/options.h"
#include "log/logs.h"
#include "log/readlog.h"
#include "post/post.h"
#include "report/activity.h"
#include "report/report.h"
#include "store/store.h"
#include "test_util.h"
#include "timeline/timeline.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::ScopedTempDir;

// Lists the global table in slot order, so a comparison checks the order as well as the names.
std::vector<std::string> areas() {
  std::vector<std::string> names;
  for (int i = 0; i < aree.count(); ++i) names.emplace_back(aree.name(i));
  return names;
}

// A file that cannot be opened gives the empty text, not a failure, so callers must also check
// that something was written.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clears the tables on both sides of a test: before, against names left by other tests; after, so
// that none are passed on.
class EnterAreasTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_store(); }
  void TearDown() override { reset_store(); }

  ScopedTempDir dir_;
};

// The configured areas take the first slots in the order of the file, a
// tag declared twice in one slot.
TEST_F(EnterAreasTest, AreasTakeTheFirstSlotsOnce) {
  TosserConfig config;
  // FIDONEWS comes twice, so LAST is the fourth tag but takes the third slot.
  config.areas = {"FIDONEWS", "MIXED.CASE", "FIDONEWS", "LAST"};
  ::testing::internal::CaptureStderr();
  enter_areas(config, MissingConfig::kFails);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(areas(),
            (std::vector<std::string>{"FIDONEWS", "MIXED.CASE", "LAST"}));
}

TEST_F(EnterAreasTest, TagTooLongOrTooManyAreas) {
  TosserConfig long_tag;
  long_tag.areas = {"FIRST", std::string(50, 'A'), "NEVER"};
  EXPECT_EQ(fatal_message_of(
                [&] { enter_areas(long_tag, MissingConfig::kWarns); }),
            "Sorry, area tag too long. Ask K.V. for help...\n");
  // Starts the second half from an empty table, so that all 2000 slots go to its own tags.
  reset_store();
  TosserConfig many;
  // The tags must differ, as a repeated one takes no new slot. AREA0 to AREA1999 fill the table
  // and AREA2000 is the one refused.
  for (int i = 0; i < 2001; ++i) many.areas.push_back("AREA" + std::to_string(i));
  EXPECT_EQ(fatal_message_of([&] { enter_areas(many, MissingConfig::kWarns); }),
            "Sorry, too much areas. Ask K.V. for help...\n");
  EXPECT_EQ(aree.count(), 2000);
}

TEST_F(EnterAreasTest, FilesThatCannotBeReadAreWarnings) {
  const std::string missing = dir_.path() + "/none.cfg";
  ::testing::internal::CaptureStderr();
  enter_areas(read_config(missing), MissingConfig::kWarns);
  enter_areas(read_config(""), MissingConfig::kWarns);
  // A directory opens for reading but the read then fails, so this is a read error. The next call
  // shows that kFails ends the run for a failed open, not for a failed read.
  enter_areas(read_config(dir_.path()), MissingConfig::kWarns);
  enter_areas(read_config(dir_.path()), MissingConfig::kFails);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: cannot open " + missing +
                ": No such file or directory\n"
                "warning: cannot open : No such file or directory\n"
                "warning: cannot read " + dir_.path() +
                ": Is a directory\n"
                "warning: cannot read " + dir_.path() +
                ": Is a directory\n");
  EXPECT_EQ(aree.count(), 0);
}

// The areas read before a read error are entered, then the warning.
TEST_F(EnterAreasTest, AreasReadBeforeTheFailureCount) {
  TosserConfig config;
  config.path = "squish.cfg";
  config.areas = {"EARLY"};
  // Sets the error by hand, as a file that fails halfway through is hard to make on demand.
  config.read_error = EIO;
  ::testing::internal::CaptureStderr();
  enter_areas(config, MissingConfig::kWarns);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: cannot read squish.cfg: Input/output error\n");
  EXPECT_EQ(areas(), std::vector<std::string>{"EARLY"});
}

// A configuration named on the command line must open.
TEST_F(EnterAreasTest, NamedFileThatCannotBeOpenedEndsTheRun) {
  const std::string missing = dir_.path() + "/none.cfg";
  EXPECT_EQ(fatal_message_of([&] {
              enter_areas(read_config(missing), MissingConfig::kFails);
            }),
            "vorlen: cannot open " + missing +
                ": No such file or directory\n");
}

// A second run in the same process starts from empty tables and zero
// counts, as the first did.
TEST(RunReportTest, SecondRunReportsAsTheFirst) {
  ScopedTempDir dir;
  Options options;
  options.config = dir.write("squish.cfg",
                             "EchoArea BETA beta\nEchoArea ALPHA alpha\n");
  options.logs = {dir.write(
      "squish.log",
      "+ 01 Jan 10:00:00 SQSH Begin, Squish\n"
      "# 01 Jan 10:00:01 SQSH  Orig=2:5020/1.0, Dest=2:5020/9999.0\n"
      ": 01 Jan 10:00:02 SQSH    ALPHA          (Toss=0003  Dupe=0001)\n"
      ": 01 Jan 10:00:02 SQSH    GAMMA          (Toss=0002  Sent=0004)\n"
      "+ 01 Jan 10:00:03 SQSH End.\n")};
  // Changes nothing but the output path between runs, so any difference in the reports comes from
  // state kept in the process.
  const auto report = [&](const std::string& name) {
    options.output = dir.path() + "/" + name;
    run_report(options);
    return contents(options.output);
  };
  // Names left from other work in the tables are cleared too.
  inserisci("LEFT.OVER");
  insn("1:1/1");
  const std::string first = report("first.txt");
  // Shows that a report was really written; two empty files would also compare equal below.
  EXPECT_NE(first.find("GAMMA"), std::string::npos) << first;
  EXPECT_EQ(first.find("LEFT.OVER"), std::string::npos) << first;
  EXPECT_NE(first.find("    3 "), std::string::npos) << first;
  // Counts carried over would show here: ALPHA's 3 tossed messages would become 6.
  EXPECT_EQ(report("second.txt"), first);
  reset_store();
}

// Without --address, the configuration's Address is needed before
// anything else: the inbound and the log are not looked at.
TEST(RunReportTest, NoAddressToPostFrom) {
  // Each step gives the run one more thing it needs and expects the failure to move on to the
  // next. The log and the inbound are both missing, so looking at either too early would give
  // another message. At the end the directory may hold just the three configurations written here.
  ScopedTempDir dir;
  Options options;
  options.form = CommandForm::kOptions;
  options.logs = {dir.path() + "/missing.log"};
  options.post = PostOptions{};
  options.post->area = "STATS";
  options.post->inbound = dir.path() + "/missing-inbound";

  options.config = dir.write("none.cfg", "EchoArea A\n");
  EXPECT_EQ(fatal_message_of([&] { run_report(options); }),
            "vorlen: --post needs --address or an Address line in " +
                options.config + "\n");
  // The address lacks its node number, so the line is found but cannot be used.
  options.config = dir.write("bad.cfg", "Address 2:335\n");
  EXPECT_EQ(fatal_message_of([&] { run_report(options); }),
            "vorlen: bad address '2:335' in " + options.config + "\n");
  // config_named stays false, so it is the need for an address that makes the missing file fatal.
  options.config = dir.path() + "/missing.cfg";
  EXPECT_EQ(fatal_message_of([&] { run_report(options); }),
            "vorlen: --post needs --address: cannot open " + options.config +
                ": No such file or directory\n");
  // With an address, the inbound comes next, still before the log.
  options.config = dir.write("good.cfg", "Address 2:335/1\n");
  EXPECT_EQ(fatal_message_of([&] { run_report(options); }),
            "unable to write packet: " + options.post->inbound +
                ": No such file or directory\n");
  // Nothing was posted.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
  reset_store();
}

// A report without traffic is not posted, unless --post-empty asks for it;
// a count of any kind, or a tool's line, is traffic.
TEST(RunReportTest, NoTrafficNoPost) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() + "/inbound");
  Options options;
  options.form = CommandForm::kOptions;
  options.config = dir.write("squish.cfg", "EchoArea QUIET q\n");
  options.post = PostOptions{};
  options.post->area = "STATS";
  options.post->inbound = dir.path() + "/inbound";
  options.post->address = parse_address("2:335/1");
  options.post->quiet = true;
  const std::string stamp = " 01 Jan 10:00:00 ";
  struct Row {
    const char* name;
    std::string log;
    bool post_empty;
    bool posted;
  };
  const Row rows[] = {
      {"empty log", "", false, false},
      {"runs without mail",
       "+" + stamp + "SQSH Begin, Squish\n+" + stamp + "SQSH End.\n", false,
       false},
      {"a problem line only", "!" + stamp + "SQSH Disk full\n", false, false},
      {"empty log, --post-empty", "", true, true},
      {"a count of 1", ":" + stamp + "SQSH    QUIET   (Toss=0001)\n", false,
       true},
      {"a count of 0 is none", ":" + stamp + "SQSH    QUIET   (Toss=0000)\n",
       false, false},
      {"a tick line", " " + stamp + "TICK Begin\n", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    options.logs = {dir.write("squish.log", row.log)};
    options.post->post_empty = row.post_empty;
    ::testing::internal::CaptureStderr();
    run_report(options);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const auto packets = std::distance(
        std::filesystem::directory_iterator(options.post->inbound),
        std::filesystem::directory_iterator());
    EXPECT_EQ(packets, row.posted ? 1 : 0);
    EXPECT_EQ(said, row.posted ? "" : "vorlen: no traffic to post\n");
    std::filesystem::remove_all(options.post->inbound);
    std::filesystem::create_directory(options.post->inbound);
  }
  reset_store();
}

// A listener that hears every count, for whatever it hears: the time
// tables as they are summed when they take no totals.
class HearsCounts final : public ChangeListener {
 public:
  explicit HearsCounts(ChangeListener& listener) : listener_(listener) {}
  void time(const PieceTime& t) override { listener_.time(t); }
  void count(Counter counter, int slot, std::int64_t amount) override {
    listener_.count(counter, slot, amount);
  }
  void changes(const ChangeBatch& batch) override { listener_.changes(batch); }
  void large_counts() override { listener_.large_counts(); }
  void reading_end() override { listener_.reading_end(); }
  bool needs_times() const override { return listener_.needs_times(); }

 private:
  ChangeListener& listener_;
};

// A reading's activity taken from the store when the day changes equals
// the one summed from every count, and so do the time tables summed from
// the reading's totals, over days across a new year, a clock
// set back by days and by weeks, days whose traffic sums to 0, and tables
// grown past their 1996 size;
// the counts serve again from a large count on (where a count saturates,
// the store's difference over a day is no longer the day's sum), and once
// the looks at the store have taken their share.
TEST(ActivityFromTheStoreTest, SameSectionsAsFromTheCounts) {
  const auto stamp = [](int day_of_year_from_dec_1, int hour) {
    static const char* const kMonths[] = {"Dec", "Jan", "Feb"};
    int month = 0, day = day_of_year_from_dec_1;
    if (day > 31) {
      month = 1;
      day -= 31;
    }
    if (day > 31) {
      month = 2;
      day -= 31;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %02d:00:00", day, kMonths[month],
                  hour);
    return std::string(text);
  };
  struct Variant {
    const char* name;
    int areas;           // a day's areas at most
    const char* large;   // lines of the 21st and 22nd days, or none
    std::int64_t looks;  // at the store, or 0 for as many as the program
    bool from_store;     // still when the reading ends
  } variants[] = {
      {"days and clocks set back", 40, nullptr, 0, true},
      {"tables grown past their size", 2100, nullptr, 0, true},
      {"a large count",
       40,
       ": %1$s SQSH    AREA.3         (Toss=9223372036854775807)\n"
       ": %1$s SQSH    AREA.3         (Toss=-9223372036854775807)\n",
       0,
       false},
      {"a large packet", 40,
       "  %s SQSH ZIPing mail for 2:5020/7 (9000000000 bytes)\n", 0, false},
      {"a large negative dupe count", 40,
       ": %s SQSH    AREA.5         (Toss=0001  Dupe=-4000000000)\n", 0,
       false},
      {"few looks", 40, nullptr, 2000, false},
  };
  // The days of the runs: across a new year, back three days, back four
  // weeks, on a day and back to it again, and on.
  std::vector<int> days;
  for (int d = 10; d <= 36; ++d) days.push_back(d);
  for (int d : {33, 34, 12, 37, 12, 38, 39, 40, 41, 42, 43, 44, 45}) {
    days.push_back(d);
  }
  ScopedTempDir dir;
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    std::string log;
    for (std::size_t i = 0; i < days.size(); ++i) {
      const int d = days[i];
      for (int hour : {2, 23}) {
        const std::string at = stamp(d, hour);
        log += "+ " + at + " SQSH Begin, Squish/2 v1.11\n";
        log += "# " + at + " SQSH  Orig=2:5020/" +
               std::to_string(1 + (d + hour) % 5) +
               ".0, Dest=2:5020/9.0, Type=2+\n";
        const int areas = (d * 7 + hour) % 3 == 0 ? variant.areas : 30;
        for (int a = 0; a < areas; ++a) {
          if ((a + d) % 4 == 0) continue;
          char line[128];
          std::snprintf(line, sizeof line,
                        ": %s SQSH    AREA.%-10d (Toss=%04d  Sent=%04d%s)\n",
                        at.c_str(), a, (a * d + hour) % 13, a % 3,
                        a % 7 == 0 ? "  Dupe=0002" : "");
          log += line;
          // Traffic taken back the same day: a day whose sum is 0.
          if ((a + d) % 5 == 1 && hour == 23) {
            std::snprintf(line, sizeof line,
                          ": %s SQSH    AREA.%-10d (Toss=-%04d)\n", at.c_str(),
                          a, (a * d + hour) % 13);
            log += line;
          }
        }
        if ((i == 20 || i == 21) && hour == 23 && variant.large != nullptr) {
          char line[256];
          std::snprintf(line, sizeof line, variant.large, at.c_str());
          log += line;
        }
        log += "  " + at + " SQSH ZIPing mail for 2:5020/" +
               std::to_string(1 + d % 4) + " (" + std::to_string(100 * d) +
               " bytes)\n";
        log += "+ " + at + " SQSH End.  Toss=1 (1/s), sent=1 (1/s)\n";
      }
    }
    const std::string path = dir.write("squish.log", log);
    // From the store and the totals; from the counts; from the store
    // beside a listener that hears the counts (the time tables).
    std::string reports[3];
    for (const int reading : {0, 1, 2}) {
      const bool from_store = reading != 1;
      reset_store();
      set_table_policy(TablePolicy::kGrowing);
      StatCounters& counters = run_memory.counters;
      zero_counters(counters);
      ActivityDays activity;
      if (from_store) {
        if (variant.looks > 0) {
          activity.sum_from_store(counters, variant.looks);
        } else {
          activity.sum_from_store(counters);
        }
      }
      TimeBuckets buckets;
      HearsCounts buckets_hear(buckets);
      Listeners beside;
      if (reading == 0) {
        beside.add(buckets);
      } else {
        beside.add(buckets_hear);
      }
      beside.add(activity);
      LogSource source = open_logs({path}, Period{}, std::time(nullptr),
                                   PathInMessages::kYes, true);
      readlog(source, counters, beside.single());
      if (from_store) {
        EXPECT_EQ(!activity.needs_counts(), variant.from_store);
      }
      ReportOptions options;
      options.format = ReportFormat::kJson;
      options.activity = ActivityOrder::kLast;
      options.by.month = options.by.day = options.by.hour = true;
      std::FILE* file = std::tmpfile();
      writeoutput(counters, fileno(file), options, &buckets, nullptr, nullptr,
                  &activity);
      std::rewind(file);
      for (int ch; (ch = std::fgetc(file)) != EOF;) {
        reports[reading] += static_cast<char>(ch);
      }
      std::fclose(file);
    }
    EXPECT_NE(reports[1].find("\"AREA.3\""), std::string::npos)
        << reports[1].substr(0, 2000);
    // The day table, with traffic on 1 January.
    const std::size_t day = reports[1].find("\"day\": {");
    ASSERT_NE(day, std::string::npos);
    EXPECT_NE(reports[1].find("-01-01\",\n          \"tossed\": ", day),
              std::string::npos);
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(reports[2], reports[1]);
  }
  set_table_policy(TablePolicy::kFixed);
  reset_store();
}

}  // namespace
}  // namespace vorlen
