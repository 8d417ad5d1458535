/*
 * Checks how a log message is masked into its kind, and how problem lines are counted by tool and
 * kind. The first tests hand a tool and a message straight to masked_message, or to mask_message
 * with a buffer of their own, and compare the text that comes back. The later ones build whole
 * lines, feed them to a ProblemLines through add() and then read the ranked rows and the totals.
 * Rows with equal counts are expected in order of first appearance, so the order of the add()
 * calls is part of what is tested.
 */
#include "problems/problems.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "problems/password_forms_test.h"

namespace vorlen {
namespace {

// Other tools' lines and the tosser's unknown forms: quotes and words
// with digits masked.
TEST(MaskMessageTest, QuotesAndWordsWithDigits) {
  // A run of letters and digits that holds a digit becomes one #, and the punctuation between runs
  // stays: 2:5020/1 gives #:#/#. The literal with \xe9 is split before 5x9 because a hex escape
  // takes in every hex digit that follows it.
  struct Row {
    const char* name;
    std::string tool;
    std::string message;
    std::string kind;
  } rows[] = {
      {"digits inside words", "NEF", "Error: NODEDI45.ZIP not found",
       "Error: #.ZIP not found"},
      {"words without digits stay", "SQSH", "Squish exiting abnormally",
       "Squish exiting abnormally"},
      {"empty quote", "TICK", "Attach `' does not exist!",
       "Attach `*' does not exist!"},
      {"quote never closed", "SQSH", "Bad cmd `send 2:5020/1",
       "Bad cmd `send #:#/#"},
      {"backquote inside a quote", "SQSH", "Can't read `a`b1' now",
       "Can't read `*' now"},
      {"quote closes at the next quote", "TICK", "`a'b' c3", "`*'b' #"},
      {"number at the ends", "TICK", "42 of 7", "# of #"},
      {"other bytes separate words", "SQPV",
       "Can't open area R\xe9"
       "5x9",
       "Can't open area R\xe9#"},
      // The tosser's forms are the tosser's alone.
      {"a known form of another tool", "SQPV", "Can't create area R50.SYSOP",
       "Can't create area #.SYSOP"},
      {"a known form with text after it", "SQSH",
       "Archiver returned errorlevel 3 twice",
       "Archiver returned errorlevel # twice"},
      {"a number that is no number", "SQSH", "Grunged date in R50.SYSOP:1x",
       "Grunged date in #.SYSOP:#"},
      {"a node cut short", "SQSH", "Insecure packet from 2:335/12",
       "Insecure packet from #:#/#"},
      {"empty", "SQSH", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The tool is passed without padding here, NEF and not NEF with a blank, while whole lines pad
    // it to four columns.
    EXPECT_EQ(masked_message(row.tool, row.message), row.kind);
  }
}

// The tosser's known forms keep the area, node, file and errorlevel.
TEST(MaskMessageTest, KnownFormsKeepWhatASysopNeeds) {
  // Where kind equals message, digits survive that the general rule would turn into #. Offsets and
  // memory sizes are still masked, so lines that differ only there share a kind. In A:B:12 the
  // last colon ends the name: A:B stays and 12 becomes #.
  struct Row {
    std::string message;
    std::string kind;
  } rows[] = {
      {"Invalid packet: /in/0A1B2C3D.PKT", "Invalid packet: /in/0A1B2C3D.PKT"},
      {"Grunged: /in/0A1B2C3D.PKT, offset=1f2a hex",
       "Grunged: /in/0A1B2C3D.PKT, offset=# hex"},
      {"Insecure packet from 2:335/12.0", "Insecure packet from 2:335/12.0"},
      {"Insecure packet from 65535:-1/-1.65535",
       "Insecure packet from 65535:-1/-1.65535"},
      {"Bad packet:  renamed to /in/0A1B2C3D.BAD",
       "Bad packet:  renamed to /in/0A1B2C3D.BAD"},
      {"Packet contains long msg:  renamed to 0A1B2C3D.BAD",
       "Packet contains long msg:  renamed to 0A1B2C3D.BAD"},
      {"Bad archive:  renamed to 0A1B2C3D.BAD",
       "Bad archive:  renamed to 0A1B2C3D.BAD"},
      {"Archiver returned errorlevel 11", "Archiver returned errorlevel 11"},
      {"Archiver returned errorlevel -1", "Archiver returned errorlevel -1"},
      {"Error creating message in area R50.SYSOP! (5)",
       "Error creating message in area R50.SYSOP! (5)"},
      // A name ends where the rest of the form matches last.
      {"Error writing msg to A (1) (12)", "Error writing msg to A (1) (12)"},
      {"Error writing msg to R50.SYSOP; no disk space!",
       "Error writing msg to R50.SYSOP; no disk space!"},
      {"Can't create area R50.SYSOP", "Can't create area R50.SYSOP"},
      {"Can't create area ", "Can't create area "},
      {"No SEEN-BYs in R50.SYSOP:4711", "No SEEN-BYs in R50.SYSOP:#"},
      {"Grunged date in A:B:12", "Grunged date in A:B:#"},
      {"File attach `C:\\F1.ZIP' does not exist!",
       "File attach `C:\\F1.ZIP' does not exist!"},
      {"Ran out of memory.  Aborting abnormally. (mem=364)",
       "Ran out of memory.  Aborting abnormally. (mem=#)"},
      {"Can't create packet 00C1D2E3.OUT (2), freemem=1234",
       "Can't create packet 00C1D2E3.OUT (2), freemem=#"},
      {"Can't open /var/spool/2:5020/x1 y2",
       "Can't open /var/spool/2:5020/x1 y2"},
      {"Bad cmd in route file (line 17): `send 2:5020/1'",
       "Bad cmd in route file (line 17): `*'"},
      {"Bad cmd in route file (line 17): `'",
       "Bad cmd in route file (line 17): `*'"},
      {"No packets found after calling archiver!",
       "No packets found after calling archiver!"},
  };
  // The node 65535:-1/-1.65535 counts as a node, so a sign or a five-digit part must not break the
  // form. It is the point that matters: 2:335/12 without one is masked to #:#/# in the test above.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    // The tool is fixed because the same texts from another tool fall under the general rule. The
    // message itself serves as the trace label, since these rows have no name.
    EXPECT_EQ(masked_message("SQSH", row.message), row.kind);
  }
}

TEST(MaskMessageTest, PasswordsNeverShown) {
  using testing::password_forms;
  using testing::PasswordForm;
  // Without a lower bound an empty or shortened list would let the loop below pass with little or
  // nothing checked.
  ASSERT_GE(password_forms().size(), 20u);
  for (const PasswordForm& form : password_forms()) {
    SCOPED_TRACE(form.name);
    const std::string kind = masked_message(form.tool, form.message);
    EXPECT_EQ(kind, form.kind);
    // Searched for apart from the comparison above: an expected kind that held a secret by mistake
    // would pass that one and fail here. A secret must not be empty, as find() reports an empty
    // string at position 0.
    for (const std::string& secret : form.secrets) {
      EXPECT_EQ(kind.find(secret), std::string::npos) << secret;
    }
  }
}

// Words that only hold a password word are no password word.
TEST(MaskMessageTest, WordsThatHoldAPasswordWordAreOtherWords) {
  // The messages hold neither digits nor quotes, so the result equals the input unless a password
  // word is wrongly seen. Gotcha starts with got, and pwds is pwd with one letter more.
  for (const std::string message :
       {"Forgot the area", "Gotcha", "unexpected end", "pwds"}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(masked_message("TICK", message), message);
  }
}

TEST(MaskMessageTest, ControlBytesShownAsQuestionMarks) {
  // Each control byte gives one question mark, so the length is kept: \x7f, \x01 and \r make the
  // last three. The 31 stays because it is part of the area name of a known form.
  EXPECT_EQ(masked_message("SQSH", "Can't create area A\x1b[31m\x7f\x01\r"),
            "Can't create area A?[31m???");
  // The general rule replaces control bytes as well, the tab included, but bytes from 0x80 up pass
  // unchanged.
  EXPECT_EQ(masked_message("NEF", "Bad \tfile\x1b \xff\x80"),
            "Bad ?file? \xff\x80");
}

// An empty quote grows from two characters to three when the star is put in, so a message full of
// them is the case that stretches the output. The buffer of kMaskedLongest must hold it, and the
// returned length is three for each pair.
TEST(MaskMessageTest, LongestResultFits) {
  char out[kMaskedLongest];
  std::string quotes;
  while (quotes.size() + 2 <= kMessageLongest) quotes += "`'";
  EXPECT_EQ(mask_message("SQSH", quotes, out), quotes.size() / 2 * 3);
  // Quotes before a password word, and text after it.
  std::string before;
  while (before.size() + 2 <= kMessageLongest - 5) before += "`'";
  // The 5 left free above is the length of "pwd x", so the whole message still fits in
  // kMessageLongest and the password word is not cut off.
  EXPECT_EQ(masked_message("SQSH", before + "pwd x"),
            masked_message("SQSH", before) + "pwd *");
  // Run again into the real buffer, as masked_message returns a string and does not show whether
  // kMaskedLongest is enough.
  EXPECT_LE(mask_message("SQSH", before + "pwd x", out), kMaskedLongest);
  // Only the first kMessageLongest characters count.
  const std::string long_name(400, 'A');
  // The 18 is the length of "Can't create area " with its last blank. The form's own text uses up
  // part of kMessageLongest, and the name gets what is left.
  EXPECT_EQ(masked_message("SQSH", "Can't create area " + long_name),
            "Can't create area " + long_name.substr(0, kMessageLongest - 18));
}

// A problem line of `tool` (four columns) and `message` at `stamp`.
std::string line(const std::string& tool, const std::string& message,
                 const std::string& stamp = "06 May 11:56:57") {
  // The tool is not padded here: a caller with a shorter name adds the blank itself, as in "NEF ",
  // or the message would start one column early and lose its first character.
  return "! " + stamp + " " + tool + " " + message;
}

// A row with its texts as strings and a memberwise ==, so that whole vectors can be compared at
// once, order included.
struct Counted {
  std::int64_t count;
  std::string first, last, tool, message;
  bool operator==(const Counted&) const = default;
};

// Keeps the order of rows(), which is the ranking under test.
std::vector<Counted> rows_of(const ProblemLines& problems) {
  std::vector<Counted> rows;
  for (const ProblemRow& r : problems.rows()) {
    rows.push_back({r.count, std::string(r.first), std::string(r.last),
                    std::string(r.tool), std::string(r.message)});
  }
  return rows;
}

// Disk full 3 and 5 of NEF both become "Disk full #" and make one kind of two lines, while Disk
// full 4 of TICK stays apart despite the same text. First and last are the stamps of the first and
// last line added to the kind.
TEST(ProblemLinesTest, KindsRankedByCountThenFirstLine) {
  ProblemLines problems;
  problems.add(line("SQSH", "Can't read `a.cfg'", "01 Jan 00:00:01"));
  problems.add(line("NEF ", "Disk full 3", "01 Jan 00:00:02"));
  problems.add(line("SQSH", "Can't read `b.cfg'", "01 Jan 00:00:03"));
  problems.add(line("TICK", "Disk full 4", "01 Jan 00:00:04"));
  problems.add(line("NEF ", "Disk full 5", "01 Jan 00:00:05"));
  problems.add(line("SQPV", "x", "01 Jan 00:00:06"));
  const std::vector<Counted> expected = {
      // Two lines each: first appearance decides.
      {2, "01 Jan 00:00:01", "01 Jan 00:00:03", "SQSH", "Can't read `*'"},
      {2, "01 Jan 00:00:02", "01 Jan 00:00:05", "NEF", "Disk full #"},
      // One each: a tool of its own makes a kind of its own.
      {1, "01 Jan 00:00:04", "01 Jan 00:00:04", "TICK", "Disk full #"},
      {1, "01 Jan 00:00:06", "01 Jan 00:00:06", "SQPV", "x"},
  };
  EXPECT_EQ(rows_of(problems), expected);
  // Counts lines and not kinds: 2 + 2 + 1 + 1.
  EXPECT_EQ(problems.lines(), 6);
}

// What a known form masks groups; what it shows keeps kinds apart.
TEST(ProblemLinesTest, KnownFormsGroupByWhatTheyShow) {
  ProblemLines problems;
  // One stamp for all the lines, so that equal counts can be ranked only by order of appearance
  // and not by time.
  const std::string stamp = "01 Jan 00:00:00";
  for (const char* message :
       {"Grunged date in R50.SYSOP:12", "Archiver returned errorlevel 2",
        "Grunged date in R50.SYSOP:4711", "Archiver returned errorlevel 3",
        "Bad pwd in packet: got=`a', expected=`b'",
        "Bad pwd in packet: got=`', expected=`c d'",
        "Insecure packet from 2:335/12.0", "Insecure packet from 1:249/106.0",
        "Archiver returned errorlevel 2"}) {
    problems.add(line("SQSH", message, stamp));
  }
  std::vector<std::pair<std::int64_t, std::string>> kinds;
  for (const ProblemRow& r : problems.rows()) {
    kinds.emplace_back(r.count, std::string(r.message));
  }
  // The counts add up to the nine lines added. The empty quote in got=`' is masked to a star like
  // a filled one, which is why both password lines meet in one kind, while errorlevels 2 and 3 are
  // shown and stay apart.
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {2, "Grunged date in R50.SYSOP:#"},
      {2, "Archiver returned errorlevel 2"},
      {2, "Bad pwd in packet: got=`*', expected=`*'"},
      {1, "Archiver returned errorlevel 3"},
      {1, "Insecure packet from 2:335/12.0"},
      {1, "Insecure packet from 1:249/106.0"},
  };
  EXPECT_EQ(kinds, expected);
}

// Columns count from 0: the stamp starts at 2, the tool fills 18 to 21, 22 separates and the
// message starts at 23. So in ABCDEF the tool is ABCD, the E is dropped and the message is F.
// Padding is removed from the tool but not from the message.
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
    // A new object for each row, so that exactly one kind with a count of 1 is left and its first
    // and last stamps are the same.
    ProblemLines problems;
    problems.add(row.line);
    const std::vector<Counted> expected = {
        {1, "06 May 11:56:57", "06 May 11:56:57", row.tool, row.message}};
    EXPECT_EQ(rows_of(problems), expected);
  }
}

TEST(ProblemLinesTest, InsecurePacketsByNode) {
  ProblemLines problems;
  problems.add(line("SQSH", "Insecure packet from 2:335/12.0"));
  // Text after the node does not hide it: this line and the plain one below count for the same
  // node, although their messages differ.
  problems.add(line("SQSH", "Insecure packet from 1:249/106.0 (pwd)"));
  problems.add(line("SQSH", "Insecure packet from 2:335/12.0"));
  problems.add(line("SQSH", "Insecure packet from 1:249/106.0"));
  problems.add(line("SQSH", "Insecure packet from 3:1/1"));
  // Not the tosser's, not at the start, or no node: no insecure packet.
  problems.add(line("TICK", "Insecure packet from 2:335/12.0"));
  problems.add(line("SQSH", " Insecure packet from 2:335/12.0"));
  problems.add(line("SQSH", "Insecure packet from "));
  // The indexing below needs three rows, so a wrong size must end the test here.
  ASSERT_EQ(problems.insecure_rows().size(), 3u);
  const std::vector<InsecureRow> rows = problems.insecure_rows();
  // Both nodes have two packets, and 2:335/12.0 was met first.
  EXPECT_EQ(rows[0].node, "2:335/12.0");
  EXPECT_EQ(rows[0].packets, 2);
  EXPECT_EQ(rows[1].node, "1:249/106.0");
  EXPECT_EQ(rows[1].packets, 2);
  EXPECT_EQ(rows[2].node, "3:1/1");
  EXPECT_EQ(rows[2].packets, 1);
  EXPECT_EQ(problems.insecure_nodes(), 3);
  // 2 + 2 + 1 packets. The three lines without an insecure packet are missing here but are still
  // among the eight of lines().
  EXPECT_EQ(problems.insecure_packets(), 5);
  EXPECT_EQ(problems.lines(), 8);
}

// Without lines there are no rows at all, not even an empty one for other problems or nodes.
TEST(ProblemLinesTest, NoProblemLines) {
  ProblemLines problems;
  EXPECT_TRUE(problems.rows().empty());
  EXPECT_TRUE(problems.insecure_rows().empty());
  EXPECT_EQ(problems.lines(), 0);
  EXPECT_EQ(problems.insecure_packets(), 0);
}

// A word of letters only for `i`, so that every i is a kind of its own.
std::string word(int i) {
  // Writes i in base 26 with the lowest digit first: 0 gives a, 25 gives z and 26 gives ab. The
  // loop runs once even for 0, so the word is never empty.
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
      // Kinds within the limit and those past it get different stamps, so the first stamp of the
      // last row shows which lines went into it.
      const std::string stamp =
          i < kProblemKinds ? "01 Jan 00:00:00" : "02 Feb 00:00:00";
      problems.add(line("SQSH", "Can't create area " + word(i), stamp));
    }
    // The last kind again, and one of the first.
    problems.add(line("SQSH", "Can't create area " + word(kinds - 1),
                      "03 Mar 00:00:00"));
    // A kind that already has its row keeps counting there after the limit is reached. At the
    // limit itself the last kind also has two lines, but this one was met first and leads.
    problems.add(
        line("SQSH", "Can't create area " + word(0), "04 Apr 00:00:00"));
    const std::vector<ProblemRow> rows = problems.rows();
    const bool past = kinds > kProblemKinds;
    // past adds 1 for the collecting row, which must be absent when the kinds just fit.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kProblemKinds + past));
    EXPECT_EQ(rows[0].message, "Can't create area a");
    EXPECT_EQ(rows[0].count, 2);
    std::int64_t total = 0;
    for (const ProblemRow& row : rows) total += row.count;
    // Each kind once plus the two repeats: no line may be lost to the limit.
    EXPECT_EQ(total, kinds + 2);
    EXPECT_EQ(problems.lines(), kinds + 2);
    if (past) {
      // Stays last whatever its count. With 50 kinds too many it holds 51 lines, one for each kind
      // and one for the repeat, more than the 2 of the leading row.
      const ProblemRow& other = rows.back();
      EXPECT_EQ(other.message, "(other problems)");
      EXPECT_EQ(other.tool, "");
      EXPECT_EQ(other.count, kinds - kProblemKinds + 1);
      EXPECT_EQ(other.first, "02 Feb 00:00:00");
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
    problems.add(line(
        "SQSH", "Insecure packet from 2:5020/" + std::to_string(nodes - 1)));
    const std::vector<InsecureRow> rows = problems.insecure_rows();
    const bool past = nodes > kInsecureNodes;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kInsecureNodes + past));
    // Nodes past the limit are not counted as nodes, but their packets still are, as the next
    // check shows.
    EXPECT_EQ(problems.insecure_nodes(), kInsecureNodes);
    EXPECT_EQ(problems.insecure_packets(), nodes + 1);
    if (past) {
      EXPECT_EQ(rows.back().node, "(other nodes)");
      // With 7 nodes too many that is 8 packets: one for each and the repeated one.
      EXPECT_EQ(rows.back().packets, nodes - kInsecureNodes + 1);
      // The repeat went into the last row, so the nodes with rows of their own have one packet
      // each and the first one met leads.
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
