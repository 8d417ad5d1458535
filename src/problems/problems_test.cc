/*
 * Checks the masking of messages and the counting of problem lines into kinds and insecure nodes,
 * through the public functions alone. The masking tests hand a bare message to mask_message; the
 * others build whole lines, feed them to a new ProblemLines with add, and then read its ranked
 * rows and its totals. The rows hold views into the ProblemLines they came from, so that object
 * must outlive them. Where a test loops over cases, each case gets a ProblemLines of its own, so
 * that no count carries over.
 */
#include "problems/problems.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

std::string masked(std::string_view message) {
  // Big enough only for messages of at most kMessageLongest characters. The returned length ends
  // the text, so no NUL is needed.
  char out[kMaskedLongest];
  return std::string(out, mask_message(message, out));
}

// Quotes are masked before digits: "hunter2" in its quotes gives "*", not "#". The unclosed
// backquote of "Bad cmd `send 2:5020/1" quotes nothing, so the numbers after it fall to the digit
// rule.
TEST(MaskMessageTest, QuotesAndWordsWithDigits) {
  struct Row {
    const char* name;
    std::string message;
    std::string kind;
  } rows[] = {
      {"node number", "Insecure packet from 2:335/12.0",
       "Insecure packet from #:#/#.#"},
      {"digits inside words", "Bad packet:  renamed to 0A1B2C3D.BAD",
       "Bad packet:  renamed to #.BAD"},
      {"words without digits stay", "Squish exiting abnormally",
       "Squish exiting abnormally"},
      {"passwords", "Bad pwd in packet: got=`SECRET', expected=`hunter2'",
       "Bad pwd in packet: got=`*', expected=`*'"},
      {"empty quote", "File attach `' does not exist!",
       "File attach `*' does not exist!"},
      {"quote never closed", "Bad cmd `send 2:5020/1", "Bad cmd `send #:#/#"},
      {"backquote inside a quote", "Can't open `a`b1' now",
       "Can't open `*' now"},
      {"quote closes at the next quote", "`a'b' c3", "`*'b' #"},
      {"number at the ends", "42 of 7", "# of #"},
      {"hex offset", "Grunged: X.PKT, offset=1f2a hex",
       "Grunged: X.PKT, offset=# hex"},
      {"other bytes separate words",
       "Can't create area R\xe9"
       "5x9",
       "Can't create area R\xe9#"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    // A failed EXPECT_EQ lets the loop go on, so the trace has to tell which row it was.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(masked(row.message), row.kind);
  }
}

// An empty quote is what grows most, from two characters to three. 127 of them fill the 254
// characters of the longest message and give 381, one less than kMaskedLongest.
TEST(MaskMessageTest, LongestResultFits) {
  std::string quotes;
  while (quotes.size() + 2 <= kMessageLongest) quotes += "`'";
  EXPECT_EQ(masked(quotes).size(), quotes.size() / 2 * 3);
  EXPECT_LE(masked(quotes).size(), kMaskedLongest);
}

// A problem line of `tool` (four columns) and `message` at `stamp`.
std::string line(const std::string& tool, const std::string& message,
                 const std::string& stamp = "06 May 11:56:57") {
  // Counted from 0, the 15 characters of the stamp fill columns 2 to 16, the tool 18 to 21, and
  // the message starts at 23. A tool of three letters needs its blank ("NEF "), or the message
  // would start a column early.
  return "! " + stamp + " " + tool + " " + message;
}

// A ProblemRow with texts of its own and an equality, so that whole tables can be compared at once
// and stay valid without their ProblemLines.
struct Counted {
  std::int64_t count;
  std::string first, last, tool, message;
  bool operator==(const Counted&) const = default;
};

// Keeps the order of rows(), so that comparing the result checks the ranking too.
std::vector<Counted> rows_of(const ProblemLines& problems) {
  std::vector<Counted> rows;
  for (const ProblemRow& r : problems.rows()) {
    rows.push_back({r.count, std::string(r.first), std::string(r.last),
                    std::string(r.tool), std::string(r.message)});
  }
  return rows;
}

TEST(ProblemLinesTest, KindsRankedByCountThenFirstLine) {
  ProblemLines problems;
  problems.add(line("SQSH", "Can't open `a.cfg'", "01 Jan 00:00:01"));
  // The "Disk full" lines differ in their digit alone, which masks to "#", so those of NEF at
  // seconds 2 and 5 join into one kind.
  problems.add(line("NEF ", "Disk full 3", "01 Jan 00:00:02"));
  problems.add(line("SQSH", "Can't open `b.cfg'", "01 Jan 00:00:03"));
  problems.add(line("TICK", "Disk full 4", "01 Jan 00:00:04"));
  problems.add(line("NEF ", "Disk full 5", "01 Jan 00:00:05"));
  problems.add(line("SQPV", "x", "01 Jan 00:00:06"));
  const std::vector<Counted> expected = {
      // Two lines each: first appearance decides.
      {2, "01 Jan 00:00:01", "01 Jan 00:00:03", "SQSH", "Can't open `*'"},
      {2, "01 Jan 00:00:02", "01 Jan 00:00:05", "NEF", "Disk full #"},
      // One each: a tool of its own makes a kind of its own.
      {1, "01 Jan 00:00:04", "01 Jan 00:00:04", "TICK", "Disk full #"},
      {1, "01 Jan 00:00:06", "01 Jan 00:00:06", "SQPV", "x"},
  };
  EXPECT_EQ(rows_of(problems), expected);
  // Lines, not kinds: 2 + 2 + 1 + 1.
  EXPECT_EQ(problems.lines(), 6);
}

// The first row has 18 characters, the fewest that add takes. In the last one "ABCDEF" starts at
// column 18: "ABCD" is the tool, "E" falls on column 22 and is dropped, and "F" is the message.
TEST(ProblemLinesTest, ToolAndMessageAsFarAsThePieceReaches) {
  struct Row {
    const char* name;
    std::string line;
    std::string tool;
    std::string message;
  } rows[] = {
      {"no tool", "! 06 May 11:56:57 ", "", ""},
      {"tool cut short", "! 06 May 11:56:57 SQ", "SQ", ""},
      {"tool without message", "! 06 May 11:56:57 SQSH", "SQSH", ""},
      {"tool and a blank", "! 06 May 11:56:57 SQSH ", "SQSH", ""},
      {"NEF's blank removed", "! 06 May 11:56:57 NEF  x", "NEF", "x"},
      {"blank tool", "! 06 May 11:56:57      x", "", "x"},
      {"message keeps its blanks", "! 06 May 11:56:57 SQSH  a  ", "SQSH",
       " a  "},
      {"column 22 is not the message", "! 06 May 11:56:57 ABCDEF", "ABCD", "F"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProblemLines problems;
    problems.add(row.line);
    // A kind of one line has the same stamp as its first and its last.
    const std::vector<Counted> expected = {
        {1, "06 May 11:56:57", "06 May 11:56:57", row.tool, row.message}};
    EXPECT_EQ(rows_of(problems), expected);
  }
}

TEST(ProblemLinesTest, InsecurePacketsByNode) {
  ProblemLines problems;
  problems.add(line("SQSH", "Insecure packet from 2:335/12.0"));
  // The node ends at the blank, so this line and the later one without "(pwd)" count for the same
  // node.
  problems.add(line("SQSH", "Insecure packet from 1:249/106.0 (pwd)"));
  problems.add(line("SQSH", "Insecure packet from 2:335/12.0"));
  problems.add(line("SQSH", "Insecure packet from 1:249/106.0"));
  problems.add(line("SQSH", "Insecure packet from 3:1/1"));
  // Not the tosser's, not at the start, or no node: no insecure packet.
  problems.add(line("TICK", "Insecure packet from 2:335/12.0"));
  problems.add(line("SQSH", " Insecure packet from 2:335/12.0"));
  problems.add(line("SQSH", "Insecure packet from "));
  // Stops the test here on a wrong size, as the lines below index three rows.
  ASSERT_EQ(problems.insecure_rows().size(), 3u);
  const std::vector<InsecureRow> rows = problems.insecure_rows();
  // Both leading nodes have two packets; this one was seen first.
  EXPECT_EQ(rows[0].node, "2:335/12.0");
  EXPECT_EQ(rows[0].packets, 2);
  EXPECT_EQ(rows[1].node, "1:249/106.0");
  EXPECT_EQ(rows[1].packets, 2);
  EXPECT_EQ(rows[2].node, "3:1/1");
  EXPECT_EQ(rows[2].packets, 1);
  EXPECT_EQ(problems.insecure_nodes(), 3);
  EXPECT_EQ(problems.insecure_packets(), 5);
  // The three lines that are no insecure packets still count as problem lines: 5 + 3.
  EXPECT_EQ(problems.lines(), 8);
}

// With no line added the tables do not exist yet, so both row functions must give an empty vector
// without them.
TEST(ProblemLinesTest, NoProblemLines) {
  ProblemLines problems;
  EXPECT_TRUE(problems.rows().empty());
  EXPECT_TRUE(problems.insecure_rows().empty());
  EXPECT_EQ(problems.lines(), 0);
  EXPECT_EQ(problems.insecure_packets(), 0);
}

// A word of letters only for `i`, so that every i is a kind of its own.
std::string word(int i) {
  // The digits of i in base 26, lowest first: 0 gives "a", 25 "z" and 26 "ab". Without decimal
  // digits in it, the word passes the masking unchanged.
  std::string w;
  do {
    w += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return w;
}

TEST(ProblemLinesTest, KindsPastTheLimitMakeOneLastRow) {
  for (const int kinds :
       {kProblemKinds, kProblemKinds + 1, kProblemKinds + 50}) {
    SCOPED_TRACE(kinds);
    ProblemLines problems;
    for (int i = 0; i < kinds; ++i) {
      // Kinds past the limit get a stamp of their own, which shows below that the last row takes
      // its first stamp from them alone.
      const std::string stamp =
          i < kProblemKinds ? "01 Jan 00:00:00" : "02 Feb 00:00:00";
      problems.add(line("SQSH", "Can't create area " + word(i), stamp));
    }
    // The last kind again, and one of the first.
    problems.add(line("SQSH", "Can't create area " + word(kinds - 1),
                      "03 Mar 00:00:00"));
    // A kind already in the table goes on being counted there after the table is full.
    problems.add(
        line("SQSH", "Can't create area " + word(0), "04 Apr 00:00:00"));
    const std::vector<ProblemRow> rows = problems.rows();
    const bool past = kinds > kProblemKinds;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kProblemKinds + past));
    // With exactly kProblemKinds kinds the last kind has two lines as well, and the earlier first
    // line decides.
    EXPECT_EQ(rows[0].message, "Can't create area a");
    EXPECT_EQ(rows[0].count, 2);
    std::int64_t total = 0;
    for (const ProblemRow& row : rows) total += row.count;
    // No line is lost at the limit: one for each kind and the two repeats.
    EXPECT_EQ(total, kinds + 2);
    EXPECT_EQ(problems.lines(), kinds + 2);
    if (past) {
      const ProblemRow& other = rows.back();
      EXPECT_EQ(other.message, "(other problems)");
      EXPECT_EQ(other.tool, "");
      // Of 1050 kinds 50 are past the limit, and the repeated one makes 51. That is more than the
      // top row's 2, yet this row stays last.
      EXPECT_EQ(other.count, kinds - kProblemKinds + 1);
      EXPECT_EQ(other.first, "02 Feb 00:00:00");
      // Not the April stamp, whose line went to the first kind.
      EXPECT_EQ(other.last, "03 Mar 00:00:00");
    }
  }
}

TEST(ProblemLinesTest, NodesPastTheLimitMakeOneLastRow) {
  for (const int nodes :
       {kInsecureNodes, kInsecureNodes + 1, kInsecureNodes + 7}) {
    SCOPED_TRACE(nodes);
    ProblemLines problems;
    for (int i = 0; i < nodes; ++i) {
      problems.add(
          line("SQSH", "Insecure packet from 2:5020/" + std::to_string(i)));
    }
    // Repeats the last node, which has a row of its own only when the limit is not passed.
    problems.add(line(
        "SQSH", "Insecure packet from 2:5020/" + std::to_string(nodes - 1)));
    const std::vector<InsecureRow> rows = problems.insecure_rows();
    const bool past = nodes > kInsecureNodes;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kInsecureNodes + past));
    // The row "(other nodes)" is not counted as a node.
    EXPECT_EQ(problems.insecure_nodes(), kInsecureNodes);
    EXPECT_EQ(problems.insecure_packets(), nodes + 1);
    if (past) {
      EXPECT_EQ(rows.back().node, "(other nodes)");
      // For 307 nodes, 7 past the limit and the repeat make 8.
      EXPECT_EQ(rows.back().packets, nodes - kInsecureNodes + 1);
      // Each node kept apart has one packet here, so the first one seen leads.
      EXPECT_EQ(rows[0].node, "2:5020/0");
    } else {
      // The node seen twice ranks first.
      EXPECT_EQ(rows[0].node, "2:5020/" + std::to_string(nodes - 1));
      EXPECT_EQ(rows[0].packets, 2);
    }
    // All of them one kind.
    EXPECT_EQ(problems.rows().size(), 1u);
  }
}

}  // namespace
}  // namespace vorlen
