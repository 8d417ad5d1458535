#include "driver/driver.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::ScopedTempDir;

class GetareasTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_store(); }
  void TearDown() override { reset_store(); }

  static std::vector<std::string> areas() {
    std::vector<std::string> names;
    for (int i = 0; i < aree.count(); ++i) names.emplace_back(aree.name(i));
    return names;
  }

  // Runs getareas on `content` and returns what it wrote to standard error.
  std::string getareas_on(const std::string& content) {
    const std::string path = dir_.write("squish.cfg", content);
    ::testing::internal::CaptureStderr();
    getareas(path.c_str());
    return ::testing::internal::GetCapturedStderr();
  }

  ScopedTempDir dir_;
};

TEST_F(GetareasTest, DeclaredAreasTakeTheFirstSlotsInFileOrder) {
  const std::string warnings = getareas_on(
      "; Squish configuration\n"
      "Origin 2:331/1\n"
      "EchoArea  FIDONEWS  /var/spool/fido/fidonews  -$  1:123/99\n"
      "echoarea\tMixed.Case\t/msg/mixed 2:331/2\r\n"
      "ECHOAREA fidonews /msg/again\n"
      "  \tEchoArea    SPACED    /msg/spaced\n"
      "EchoArea ONE EchoArea TWO\n"
      "EchoArea LAST");
  EXPECT_EQ(warnings, "");
  const std::vector<std::string> expected = {"FIDONEWS", "MIXED.CASE",
                                             "SPACED", "ONE", "LAST"};
  EXPECT_EQ(areas(), expected);
}

// The keyword is the first word of a line, followed by a blank or a tab;
// a line whose first character after blanks and tabs is ';' is a comment.
TEST_F(GetareasTest, OnlyTheFirstWordDeclaresAnArea) {
  struct Row {
    const char* name;
    const char* line;
    const char* area;  // "": none
  };
  const Row rows[] = {
      {"keyword first", "EchoArea AREA /msg/area\n", "AREA"},
      {"behind blanks and tabs", " \t EchoArea AREA\n", "AREA"},
      {"tab after the keyword", "EchoArea\tAREA\n", "AREA"},
      {"a comment", ";EchoArea AREA /msg/area\n", ""},
      {"an indented comment", "  ;EchoArea AREA /msg/area\n", ""},
      {"a tab before the comment", "\t; EchoArea AREA\n", ""},
      {"a path holding echoareas",
       "NetArea NETMAIL /var/spool/ftn/echoareas/netmail\n", ""},
      {"an origin holding the word",
       "Origin The EchoArea BBS, Somewhere 2:331/1\n", ""},
      {"a longer word", "EchoAreaX AREA\n", ""},
      {"a word ending in it", "NoEchoArea AREA\n", ""},
      {"nothing after the keyword", "EchoArea\n", ""},
      {"blanks alone after the keyword", "EchoArea   \n", ""},
      {"a CR after the keyword", "EchoArea\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset_store();
    getareas_on(row.line);
    const std::vector<std::string> expected =
        *row.area ? std::vector<std::string>{row.area}
                  : std::vector<std::string>{};
    EXPECT_EQ(areas(), expected);
  }
}

TEST_F(GetareasTest, LongLinesAreExaminedInPieces) {
  // The tag runs across the 254th character: its first part is entered, and
  // its second part begins the next piece, which is a line of its own.
  std::string line = "EchoArea" + std::string(236, ' ');  // 244 characters
  line += "ABCDEFGHIJ" "EchoArea SECOND\n";
  getareas_on(line);
  EXPECT_EQ(areas(), (std::vector<std::string>{"ABCDEFGHIJ", "SECOND"}));
}

TEST_F(GetareasTest, TagTooLongOrTooManyAreas) {
  // Fatal ends are caught here without capturing standard error.
  const std::string long_tag =
      dir_.write("long.cfg", "EchoArea " + std::string(50, 'A') + "\n");
  EXPECT_EQ(fatal_message_of([&] { getareas(long_tag.c_str()); }),
            "Sorry, area tag too long. Ask K.V. for help...\n");
  reset_store();
  std::string config;
  for (int i = 0; i < 2001; ++i) config += "EchoArea AREA" + std::to_string(i) + "\n";
  const std::string many = dir_.write("many.cfg", config);
  EXPECT_EQ(fatal_message_of([&] { getareas(many.c_str()); }),
            "Sorry, too much areas. Ask K.V. for help...\n");
  EXPECT_EQ(aree.count(), 2000);
}

TEST_F(GetareasTest, FilesThatCannotBeReadAreWarnings) {
  const std::string missing = dir_.path() + "/none.cfg";
  ::testing::internal::CaptureStderr();
  getareas(missing.c_str());
  getareas("");
  getareas(dir_.path().c_str());
  getareas(dir_.path().c_str(), MissingConfig::kFails);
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

// A configuration named on the command line must open.
TEST_F(GetareasTest, NamedFileThatCannotBeOpenedEndsTheRun) {
  const std::string missing = dir_.path() + "/none.cfg";
  EXPECT_EQ(fatal_message_of(
                [&] { getareas(missing.c_str(), MissingConfig::kFails); }),
            "vorlen: cannot open " + missing +
                ": No such file or directory\n");
}

// A second run in the same process starts from empty tables and zero
// counts, as the first did.
TEST(RunStagesTest, SecondRunReportsAsTheFirst) {
  ScopedTempDir dir;
  const std::string config = dir.write(
      "squish.cfg", "EchoArea BETA beta\nEchoArea ALPHA alpha\n");
  const std::string log = dir.write(
      "squish.log",
      "+ 01 Jan 10:00:00 SQSH Begin, Squish\n"
      "# 01 Jan 10:00:01 SQSH  Orig=2:5020/1.0, Dest=2:5020/9999.0\n"
      ": 01 Jan 10:00:02 SQSH    ALPHA          (Toss=0003  Dupe=0001)\n"
      ": 01 Jan 10:00:02 SQSH    GAMMA          (Toss=0002  Sent=0004)\n"
      "+ 01 Jan 10:00:03 SQSH End.\n");
  const std::string first_path = dir.path() + "/first.txt";
  const std::string second_path = dir.path() + "/second.txt";
  const auto report_to = [&](const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return;
    ::testing::internal::CaptureStderr();
    run_stages(config.c_str(), log.c_str(), fileno(file));
    ::testing::internal::GetCapturedStderr();
    std::fclose(file);
  };
  const auto contents = [](const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
      int ch;
      while ((ch = std::fgetc(file)) != EOF) text += static_cast<char>(ch);
      std::fclose(file);
    }
    return text;
  };
  // Names left from other work in the tables are cleared too.
  inserisci("LEFT.OVER");
  insn("1:1/1");
  report_to(first_path);
  report_to(second_path);
  const std::string first = contents(first_path);
  EXPECT_NE(first.find("GAMMA"), std::string::npos) << first;
  EXPECT_EQ(first.find("LEFT.OVER"), std::string::npos) << first;
  EXPECT_NE(first.find("    3 "), std::string::npos) << first;
  EXPECT_EQ(contents(second_path), first);
  reset_store();
}

}  // namespace
}  // namespace vorlen
