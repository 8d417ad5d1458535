/*
 * Writes configuration texts to a temporary directory and checks the areas, address and error
 * numbers that read_config gives back. Longer texts put a keyword or tag near the 254-character
 * cut of a piece, or lines around byte 65536 of the file, because areas are found piece by piece
 * while the address is found in the unbroken bytes.
 */
#include "config/config.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace vorlen {
namespace {

using testing::ScopedTempDir;

// The directory object ends with this call; the result stays usable because TosserConfig holds its
// strings by value.
TosserConfig read_text(const std::string& text) {
  ScopedTempDir dir;
  return read_config(dir.write("squish.cfg", text));
}

TEST(ConfigTest, AreasInFileOrder) {
  const TosserConfig config = read_text(
      "; Squish configuration\n"
      "Origin 2:331/1\n"
      "EchoArea  FIDONEWS  /var/spool/fido/fidonews  -$  1:123/99\n"
      "echoarea\tMixed.Case\t/msg/mixed 2:331/2\r\n"
      "ECHOAREA fidonews /msg/again\n"
      "  \tEchoArea    SPACED    /msg/spaced\n"
      "EchoArea ONE EchoArea TWO\n"
      "EchoArea LAST");
  EXPECT_EQ(config.open_error, 0);
  EXPECT_EQ(config.read_error, 0);
  // FIDONEWS stands twice because duplicates are kept, TWO is missing because only a line's first
  // word counts, and LAST is found without a line end.
  const std::vector<std::string> expected = {
      "FIDONEWS", "MIXED.CASE", "FIDONEWS", "SPACED", "ONE", "LAST"};
  EXPECT_EQ(config.areas, expected);
}

// The keyword is the first word of a line, followed by a blank or a tab;
// a line whose first character after blanks and tabs is ';' is a comment.
TEST(ConfigTest, OnlyTheFirstWordDeclaresAnArea) {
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
    const std::vector<std::string> expected =
        *row.area ? std::vector<std::string>{row.area}
                  : std::vector<std::string>{};
    EXPECT_EQ(read_text(row.line).areas, expected);
  }
}

TEST(ConfigTest, LongLinesAreExaminedInPiecesForAreas) {
  // The tag runs across the 254th character: its first part is entered, and
  // its second part begins the next piece, which is a line of its own.
  std::string line = "EchoArea" + std::string(236, ' ');  // 244 characters
  // The ten letters fill the piece to exactly 254 characters, so the second keyword opens the next
  // one. With one blank fewer the first tag would take in the E, and the rest, "choArea SECOND",
  // would declare nothing.
  line += "ABCDEFGHIJ" "EchoArea SECOND\n";
  EXPECT_EQ(read_text(line).areas,
            (std::vector<std::string>{"ABCDEFGHIJ", "SECOND"}));
}

TEST(ConfigTest, AddressOfTheFirstAddressLine) {
  struct Row {
    const char* name;
    std::string config;
    std::optional<std::string> address;
  };
  const std::string blanks(300, ' ');
  // In the row with "Address \t \r\n" the CR is first taken as a value, then stripped at the line
  // end; that leaves it empty, so the scan goes on to the next line. A CR followed by X is not at
  // the end and stays in the value.
  const Row rows[] = {
      {"first of several",
       "; Address 1:1/1\nEchoArea A\n"
       "  ADDRESS\t2:335/1.0@fidonet ; main\r\n"
       "Address 2:335/2\n",
       "2:335/1.0@fidonet"},
      {"keyword alone or inside a word",
       "Address\nAddresses 2:1/1\nNetArea x /address 1:1/1\n", std::nullopt},
      {"keyword and blanks alone, then one with a value",
       "Address \t \r\nAddress 2:335/3\n", "2:335/3"},
      {"no line end", "Address 2:335/9", "2:335/9"},
      {"CRs before the line end", "Address 2:335/4\r\r\n", "2:335/4"},
      {"a CR inside the value", "Address 2:335/4\rX\n", "2:335/4\rX"},
      {"empty file", "", std::nullopt},
      // Lines are taken whole for the address, unlike the areas' pieces.
      {"the value past 254 characters", "Address" + blanks + "2:335/5\n",
       "2:335/5"},
      {"the keyword past 254 characters inside a line",
       "Origin" + blanks + "Address 2:335/6\nAddress 2:335/7\n", "2:335/7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_text(row.config).address, row.address);
  }
}

// The file is read through a buffer of 64 KiB: lines across its refills
// are read as any other.
TEST(ConfigTest, LinesAcrossTheBufferAreReadWhole) {
  // The EchoArea line starts at byte `at` + 1. The first offset puts byte 65536 inside the word
  // Address, the second on the blank after EchoArea, the third two letters into EchoArea; the last
  // puts both lines wholly beyond it.
  for (const std::size_t at :
       {65536u - 45, 65536u - 9, 65536u - 3, 65536u + 250}) {
    SCOPED_TRACE(at);
    std::string text;
    while (text.size() + 20 < at) text += "; a remark line\n";
    // Each remark is 16 bytes and the loop stops 5 to 20 bytes short of `at`, so this subtraction
    // cannot wrap below zero.
    text += std::string(at - text.size(), ';') + "\n";
    text += "EchoArea ACROSS.THE.BUFFER /msg/across\n"
            "Address 2:335/1234.5678\n"
            "EchoArea LAST\n";
    const TosserConfig config = read_text(text);
    EXPECT_EQ(config.areas,
              (std::vector<std::string>{"ACROSS.THE.BUFFER", "LAST"}));
    EXPECT_EQ(config.address, "2:335/1234.5678");
  }
}

TEST(ConfigTest, FilesThatCannotBeReadAreTold) {
  ScopedTempDir dir;
  const TosserConfig missing = read_config(dir.path() + "/none.cfg");
  EXPECT_EQ(missing.path, dir.path() + "/none.cfg");
  EXPECT_EQ(missing.open_error, ENOENT);
  EXPECT_EQ(read_config("").open_error, ENOENT);
  // Opening a directory for reading succeeds and only the read fails, so the error must show in
  // read_error and not in open_error.
  const TosserConfig directory = read_config(dir.path());
  EXPECT_EQ(directory.open_error, 0);
  EXPECT_EQ(directory.read_error, EISDIR);
  EXPECT_TRUE(directory.areas.empty());
  EXPECT_FALSE(directory.address.has_value());
}

}  // namespace
}  // namespace vorlen
