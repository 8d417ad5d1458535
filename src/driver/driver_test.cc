#include "driver/driver.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "driver/areas.h"
#include "driver/options.h"
#include "post/post.h"
#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::ScopedTempDir;

std::vector<std::string> areas() {
  std::vector<std::string> names;
  for (int i = 0; i < aree.count(); ++i) names.emplace_back(aree.name(i));
  return names;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  reset_store();
  TosserConfig many;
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
  const auto report = [&](const std::string& name) {
    options.output = dir.path() + "/" + name;
    run_report(options);
    return contents(options.output);
  };
  // Names left from other work in the tables are cleared too.
  inserisci("LEFT.OVER");
  insn("1:1/1");
  const std::string first = report("first.txt");
  EXPECT_NE(first.find("GAMMA"), std::string::npos) << first;
  EXPECT_EQ(first.find("LEFT.OVER"), std::string::npos) << first;
  EXPECT_NE(first.find("    3 "), std::string::npos) << first;
  EXPECT_EQ(report("second.txt"), first);
  reset_store();
}

// Without --address, the configuration's Address is needed before
// anything else: the inbound and the log are not looked at.
TEST(RunReportTest, NoAddressToPostFrom) {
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
  options.config = dir.write("bad.cfg", "Address 2:335\n");
  EXPECT_EQ(fatal_message_of([&] { run_report(options); }),
            "vorlen: bad address '2:335' in " + options.config + "\n");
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

}  // namespace
}  // namespace vorlen
