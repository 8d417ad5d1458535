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
      ";EchoArea COMMENTED /msg/commented\n"
      " ;EchoArea NOTACOMMENT /msg/x\n"
      "ECHOAREA fidonews /msg/again\n"
      "EchoArea    SPACED    /msg/spaced\n"
      "NetArea NETMAIL /msg/netmail\n"
      "EchoAreaX FOO\n"
      "DupeArea DUPES /msg/echoarea.dir/dupes\n"
      "EchoArea ONE EchoArea TWO\n"
      "EchoArea\n"
      "EchoArea   \n"
      "EchoArea LAST");
  EXPECT_EQ(warnings, "");
  const std::vector<std::string> expected = {
      "FIDONEWS", "MIXED.CASE", "NOTACOMMENT", "SPACED",
      "X",        ".DIR/DUPES", "ONE",         "LAST"};
  EXPECT_EQ(areas(), expected);
}

TEST_F(GetareasTest, LongLinesAreExaminedInPieces) {
  // The tag runs across the 254th character: its first part is entered, and
  // its second part begins the next piece, where a keyword is found too.
  std::string line = std::string(230, 'x') + " EchoArea ";  // 240 characters
  line += "ABCDEFGHIJKLMNOPQRST EchoArea SECOND\n";
  getareas_on(line);
  EXPECT_EQ(areas(), (std::vector<std::string>{"ABCDEFGHIJKLMN", "SECOND"}));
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
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: cannot open " + missing +
                ": No such file or directory\n"
                "warning: cannot open : No such file or directory\n"
                "warning: cannot read " + dir_.path() +
                ": Is a directory\n");
  EXPECT_EQ(aree.count(), 0);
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
