#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "changes/changes.h"
#include "log/handlers.h"
#include "log/line.h"
#include "log/logs.h"
#include "log/period.h"
#include "log/pieces.h"
#include "log/readlog.h"
#include "problems/problems.h"
#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::report_of;
using testing::ScopedTempDir;

// Line starts with the tool tags at columns 17 to 22; the message text
// begins at column 23 (column 22 for NEF, whose tag is one letter shorter).
const std::string kSqsh = ": 06 May 11:56:57 SQSH ";
const std::string kSqpv = "  06 May 11:56:57 SQPV ";
const std::string kTick = "  06 May 11:56:57 TICK ";
const std::string kNef = "  06 May 11:56:57 NEF ";

// ---------------------------------------------------------------------------
// Pieces

std::vector<std::string> pieces_of(const std::string& bytes,
                                   std::size_t buffer_size = 4096) {
  const int fd = memfd_create("log", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  std::vector<char> buffer(buffer_size);
  PieceReader reader(fd, buffer.data(), buffer.size());
  std::vector<std::string> pieces;
  PieceText piece;
  while (reader.next(piece)) {
    pieces.emplace_back(std::string(piece.text) +
                        (piece.has_line_end ? "\n" : ""));
  }
  EXPECT_EQ(reader.error(), 0);
  ::close(fd);
  return pieces;
}

TEST(PieceReaderTest, CutsLinesIntoPiecesOf254) {
  const std::string a253(253, 'a');
  const std::string a254(254, 'a');
  const std::string a300(300, 'a');
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> pieces;
  } rows[] = {
      {"plain lines", "ab\nc\n\nlast", {"ab\n", "c\n", "\n", "last"}},
      {"CR LF is one line end", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"lone CR is a character", "a\rb\r\r\n\r", {"a\rb\r\n", "\r"}},
      {"253 characters and line end fit", a253 + "\n", {a253 + "\n"}},
      {"253 characters and CR LF fit", a253 + "\r\n", {a253 + "\n"}},
      {"254 characters: line end alone", a254 + "\n", {a254, "\n"}},
      {"254 characters and CR LF", a254 + "\r\n", {a254, "\n"}},
      {"300 characters: 254 then 46", a300 + "\n",
       {a254, std::string(46, 'a') + "\n"}},
      {"a NUL ends the text of its piece", std::string("a\0b\nc\n", 6),
       {"a", "c\n"}},
      {"NUL in a CR LF line", std::string("ab\0c\r\nd\n", 8), {"ab", "d\n"}},
      {"NUL in the last piece", std::string("ab\0c", 4), {"ab"}},
      {"NUL inside a cut piece", a253 + std::string("\0xy\n", 4),
       {a253, "xy\n"}},
      {"NUL just past a cut piece", a254 + std::string("\0x\n", 3),
       {a254, ""}},
      {"empty file", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pieces_of(row.input), row.pieces);
    // A small buffer makes the reader refill between and inside lines.
    EXPECT_EQ(pieces_of(row.input, 2 * kMaxPiece + 3), row.pieces);
  }
}

TEST(PieceReaderTest, RefillsKeepEveryByteOfALongLog) {
  std::string log;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line(static_cast<std::size_t>(i % 400), 'x');
    line += std::to_string(i);
    const bool crlf = i % 3 == 0;
    log += line + (crlf ? "\r\n" : "\n");
    for (std::size_t at = 0; at < line.size() + 1; at += kMaxPiece) {
      std::string piece = (line + "\n").substr(at, kMaxPiece);
      expected.push_back(piece);
    }
  }
  EXPECT_EQ(pieces_of(log, 1000), expected);
}

TEST(PieceTextTest, NulEndsTheTextAndLineEndIsApart) {
  PieceText t = piece_text("abc\n");
  EXPECT_EQ(t.text, "abc");
  EXPECT_TRUE(t.has_line_end);
  EXPECT_EQ(t.length(), 4u);
  t = piece_text(std::string_view("ab\0cd\n", 6));
  EXPECT_EQ(t.text, "ab");
  EXPECT_FALSE(t.has_line_end);
  EXPECT_EQ(t.length(), 2u);
  t = piece_text("xyz");
  EXPECT_EQ(t.text, "xyz");
  EXPECT_FALSE(t.has_line_end);
}

// The marks of a piece's '=' and 'f', noted while it is cut or by marking
// its text, are the positions a plain search finds: random texts of every
// length around the sixteen-byte blocks, with line ends, CR and NUL.
TEST(CharMarksTest, MarksAreThePositionsOfTheirCharacters) {
  std::mt19937 random(3);
  // Line ends and NULs rare enough that pieces of every length come out.
  const std::string alphabet = std::string("==ffF\r ") + std::string(60, 'x');
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 300, 'x');
    for (char& ch : bytes) {
      const unsigned r = random() % 400;
      ch = r == 0 ? '\n' : r == 1 ? '\0' : alphabet[r % alphabet.size()];
    }
    PieceText piece;
    PhraseMarks from_cut;
    cut_piece(bytes.data(), bytes.size(), piece, from_cut);
    PhraseMarks from_text;
    from_text.mark(piece.text);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
      if (piece.text[i] == '=' || piece.text[i] == 'f') expected.push_back(i);
    }
    std::vector<std::size_t> cut_found, text_found;
    from_cut.for_each(piece.text.size(),
                      [&](std::size_t at) { cut_found.push_back(at); });
    from_text.for_each(piece.text.size(),
                       [&](std::size_t at) { text_found.push_back(at); });
    ASSERT_EQ(cut_found, expected) << "round " << round;
    ASSERT_EQ(text_found, expected) << "round " << round;
  }
}

// The scan for a piece's end: the portable twin, which the builds without
// SSE2 use, and the SSE2 one find the same end and mark the same '=' and
// 'f' before it, on a table of shapes around the sixteen-byte blocks and
// on random bytes.
TEST(PiecesTest, EndScanTwinsAgree) {
  using pieces_detail::first_end_or_nul_portable;
  struct Row {
    const char* name;
    std::string bytes;
  };
  std::vector<Row> rows = {
      {"empty", ""},
      {"line end first", "\n"},
      {"NUL first", std::string(1, '\0')},
      {"15 bytes, no end", std::string(15, 'f')},
      {"16 bytes, no end", std::string(15, '=') + "f"},
      {"17 bytes, no end", std::string(17, 'x') + "="},
      {"end at 15", std::string(15, '=') + "\n"},
      {"end at 16", std::string(16, 'f') + "\n="},
      {"NUL in the tail", std::string(20, '=') + '\0' + "f\n"},
      {"end in the last block, marks after it", "f=" + std::string(30, 'x') +
                                                     "\n==ff"},
      {"255 bytes, no end", std::string(254, 'f') + "="},
  };
  std::mt19937 random(7);
  const std::string alphabet = "==ff\r x";
  for (int round = 0; round < 5000; ++round) {
    std::string bytes(random() % 270, 'x');
    for (char& ch : bytes) {
      const unsigned r = random() % 300;
      ch = r == 0 ? '\n' : r == 1 ? '\0' : alphabet[r % alphabet.size()];
    }
    rows.push_back({"random", bytes});
  }
  // The positions marked before `end`.
  const auto marked = [](const PhraseMarks& marks, std::size_t end) {
    std::vector<std::size_t> found;
    marks.for_each(end, [&](std::size_t at) { found.push_back(at); });
    return found;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string& bytes = row.bytes;
    const std::size_t n = std::min<std::size_t>(bytes.size(), 255);
    std::size_t expected = n;
    std::vector<std::size_t> expected_marks;
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n' || bytes[i] == '\0') {
        expected = i;
        break;
      }
      if (bytes[i] == '=' || bytes[i] == 'f') expected_marks.push_back(i);
    }
    PhraseMarks portable;
    portable.clear();
    ASSERT_EQ(first_end_or_nul_portable(bytes.data(), n, portable), expected);
    ASSERT_EQ(marked(portable, expected), expected_marks);
#if defined(__SSE2__)
    PhraseMarks sse2;
    sse2.clear();
    ASSERT_EQ(pieces_detail::first_end_or_nul_sse2(bytes.data(), n, sse2),
              expected);
    ASSERT_EQ(marked(sse2, expected), expected_marks);
#endif
  }
}

// ---------------------------------------------------------------------------
// Line-reading rules

TEST(LineTest, ReadingRules) {
  using namespace line;
  EXPECT_TRUE(prefix_at("abcdef", 2, "cd"));
  EXPECT_FALSE(prefix_at("abcdef", 2, "CD"));
  EXPECT_FALSE(prefix_at("abc", 2, "cd")) << "a phrase past the end";
  EXPECT_FALSE(prefix_at("abc", 9, "c"));
  EXPECT_EQ(from("abc", 3), "");
  EXPECT_EQ(from("abc", 99), "");
  EXPECT_EQ(token("  one  two\tthree four", ' ', 0), "one");
  EXPECT_EQ(token("  one  two\tthree four", ' ', 1), "two\tthree");
  EXPECT_EQ(token("  one  two\tthree four", ' ', 2), "four");
  EXPECT_EQ(token("  one  two\tthree four", ' ', 3), "");
  EXPECT_EQ(token(",,1:2/3, Dest", ',', 0), "1:2/3");
  EXPECT_EQ(token("", ' ', 0), "");
}

TEST(LineTest, NumberReading) {
  struct Row {
    const char* text;
    std::int64_t value;
  } rows[] = {
      {"0012", 12},
      {"  \t 7x", 7},
      {"+5", 5},
      {"-42)", -42},
      {"12345", 12345},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"2147483648", 2147483648LL},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999999", INT64_MAX},
      {"-99999999999999999999999", -INT64_MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(line::read_number(row.text), row.value);
  }
}

// upper_token against a plain reading of its rule, on random texts of
// tokens of every length around the limit of 49, with lower-case letters
// before and after the blank: the token is
// upper-cased, and given as it stands when nothing changes or it is too
// long.
TEST(LineTest, UpperTokenRule) {
  std::mt19937 random(9);
  const std::string letters = "aZz.Q_9";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 4, ' ');
    const std::size_t length = random() % 70;
    for (std::size_t k = 0; k < length; ++k) {
      text += random() % 6 == 0 ? letters[random() % letters.size()] : 'X';
    }
    text += std::string(random() % 2, ' ') + "ab cd"[random() % 5];
    std::string expected;
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) at = text.size();
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string token = text.substr(at, end - at);
    const bool too_long = token.size() > 49;
    for (char ch : token.substr(0, 50)) {
      expected += too_long ? ch : line::upper(ch);
    }
    char buffer[64];
    const std::string_view got = line::upper_token<49>(text, buffer);
    ASSERT_EQ(got, expected) << "\"" << text << "\"";
    const bool in_text = got.data() >= text.data() &&
                         got.data() < text.data() + text.size();
    ASSERT_EQ(in_text, !got.empty() && (too_long || expected == token))
        << "\"" << text << "\"";
  }
}

// read_number_at reads what read_number reads from the same position:
// numbers of every length, at every distance from the line's end, after
// blanks and signs, and followed by every kind of byte.
TEST(LineTest, NumberReadingAtAPositionOfALine) {
  std::mt19937 random(5);
  const std::string bytes = "01234567890123456789 -+\t)x=S";
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 40, 'x');
    for (char& ch : line) ch = bytes[random() % bytes.size()];
    for (std::size_t at = 0; at <= line.size(); ++at) {
      ASSERT_EQ(line::read_number_at(line, at),
                line::read_number(std::string_view(line).substr(at)))
          << "\"" << line << "\" at " << at;
    }
  }
}

// Whether `fast`, read straight from `bytes` in `taken` bytes, is what
// cutting the piece and read_tosser_line give.
::testing::AssertionResult reads_as_tosser_line(const std::string& bytes,
                                                std::size_t taken,
                                                const AreaSummary& fast) {
  PieceText piece;
  PhraseMarks marks;
  const std::size_t cut = cut_piece(bytes.data(), bytes.size(), piece, marks);
  if (cut != taken) {
    return ::testing::AssertionFailure()
           << "takes " << taken << " bytes, the piece " << cut;
  }
  AreaSummary expected;
  std::string_view origin;
  OutboundMail mail;
  char buffer[kMaxPiece + 16];
  const TosserLine kind =
      read_tosser_line(piece.text, marks, expected, origin, mail, buffer);
  const bool counts = fast.has_toss || fast.has_sent || fast.has_dupe;
  if (kind != (counts ? TosserLine::kSummary : TosserLine::kNothing)) {
    return ::testing::AssertionFailure()
           << "read_tosser_line finds another kind of line";
  }
  if (!counts) return ::testing::AssertionSuccess();
  if (fast.tag != expected.tag || fast.tag_hash != expected.tag_hash ||
      fast.has_toss != expected.has_toss ||
      fast.has_sent != expected.has_sent ||
      fast.has_dupe != expected.has_dupe || fast.toss != expected.toss ||
      fast.sent != expected.sent || fast.dupe != expected.dupe) {
    return ::testing::AssertionFailure()
           << "read \"" << fast.tag << "\" " << fast.toss << " " << fast.sent
           << " " << fast.dupe << ", read_tosser_line \"" << expected.tag
           << "\" " << expected.toss << " " << expected.sent << " "
           << expected.dupe;
  }
  return ::testing::AssertionSuccess();
}

// The summary line read straight from the bytes must give what cutting the
// piece and read_tosser_line give; `fast` says whether the shape is one it
// reads (rather than leaving to them).
TEST(PlainSummaryTest, ReadsAsTheTosserLineReaderDoes) {
  const std::string tag16 = "ABCDEFGHIJKLMNOP";
  const struct {
    std::string bytes;  // the piece and what follows it
    bool fast;
  } cases[] = {
      {kSqsh + "   EU.SAT.BOOKS   (Toss=0007)\n", true},
      {kSqsh + "   PVT.HAM (Toss=0010  Sent=0020  Dupe=0002)\n", true},
      {kSqsh + "   UA.ROCK (Sent=0004  Toss=12)\r\n", true},
      {kSqsh + "   ru.local.chat (Toss=3)\n", true},
      {kSqsh + "   Fido.Mixed (Toss=3)\n", true},
      {kSqsh + "   " + tag16 + " (Toss=1)\n", true},
      {kSqsh + "   " + tag16 + "abc (Toss=2)\n", true},
      {kSqsh + "   " + tag16 + tag16 + " (Toss=4)\n", true},
      {kSqsh + "   " + tag16 + tag16 + tag16.substr(0, 15) + " (Toss=5)\n",
       true},
      {kSqsh + "   NOPHRASE in a line with no phrase\n", true},
      {kSqsh + "   AREA Toss=5 (Toss=6 (Toss=7\n", true},
      {kSqsh + "   AREA (Toss=+5) Sent= 6 Dupe=-7 Sent=9\n", true},
      {kSqsh + "   AREA (Toss=99999999999999999999)\n", true},
      {kSqsh + "   AREA (Toss=0001) fine for all\n", true},
      // Shapes left to the general reader.
      {kSqsh + "   " + tag16 + tag16 + tag16 + " (Toss=5)\n", false},
      {kSqsh + "   AREA.TO.THE.END.OF.THE.LINE\n", false},
      {kSqsh + "   AREA (Toss=0001) Orig=2:5020/1.0\n", false},
      {kSqsh + "   AREA (Toss=1) Packing mail for 2:5020/1 (12 bytes)\n",
       false},
      {kSqsh + "    AREA.AFTER.FOUR.BLANKS (Toss=0007)\n", false},
      {kSqsh + "  AREA (Toss=0007) two blanks\n", false},
      {kSqsh + "   AREA (Toss=0007)" + std::string(1, '\0') + "x\n", false},
      {kSqsh + "   AREA (Toss=0007)" + std::string(120, ' ') + "\n", false},
      {kSqsh + "   AREA (Toss=0007) no line end", false},
      {kSqpv + "   AREA (Toss=0007)\n", false},
      {kSqsh + "Begin, Squish/2 v1.11\n", false},
      {": 06 May 11:56\n" + kSqsh + "   AREA (Toss=1)\n", false},
  };
  for (const auto& test : cases) {
    // What follows the piece in a chunk: more than enough bytes to look at.
    const std::string bytes = test.bytes + std::string(200, 'z');
    char tag_buffer[kMaxPiece + 16];
    AreaSummary fast;
    const std::size_t taken =
        read_plain_summary(bytes.data(), bytes.size(), fast, tag_buffer);
#if defined(__SSE2__)  // elsewhere every line is left to the general reader
    EXPECT_EQ(taken > 0, test.fast) << test.bytes;
#endif
    // Fewer bytes than it looks at: always left to the general reader.
    AreaSummary unread;
    EXPECT_EQ(read_plain_summary(bytes.data(), kPlainSummaryLookahead - 1,
                                 unread, tag_buffer),
              0u)
        << test.bytes;
    if (taken == 0) continue;
    EXPECT_TRUE(reads_as_tosser_line(bytes, taken, fast)) << test.bytes;
  }
}

// Random lines of summary-like pieces: whenever the straight reader takes a
// line, it must read it as cutting it and read_tosser_line do.
TEST(PlainSummaryTest, RandomLinesReadAsTheTosserLineReaderDoes) {
  std::mt19937 random(11);
  const std::string bits[] = {
      "(Toss=", "Sent=", "Dupe=", "Orig=", "ing mail for ", " ", "   ",
      "=", "f", "\r", std::string(1, '\0'), "AREA", "ru.chat", ".", "9",
      "0042", "-3", "+", "\t", ")", "\xe4", "ABCDEFGHIJKLMNOP", "(",
      "99999999999999999999"};
  int read_straight = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line = kSqsh + (random() % 8 == 0 ? "  " : "   ");
    // A tag of 1 to 50 characters, with now and then a lower-case letter.
    for (int n = 1 + static_cast<int>(random() % 50); n > 0; --n) {
      line += random() % 9 == 0 ? 'q' : static_cast<char>('A' + n % 26);
    }
    if (random() % 4 != 0) line += ' ';
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) line += bits[random() % std::size(bits)];
    if (random() % 4 == 0) line += "\r";
    const std::string bytes = line + "\n" + std::string(160, 'z');
    char tag_buffer[kMaxPiece + 16];
    AreaSummary fast;
    const std::size_t taken =
        read_plain_summary(bytes.data(), bytes.size(), fast, tag_buffer);
    if (taken == 0) continue;
    ++read_straight;
    ASSERT_TRUE(reads_as_tosser_line(bytes, taken, fast)) << line;
  }
#if defined(__SSE2__)
  // The shapes were varied enough for the straight reader to take many.
  EXPECT_GT(read_straight, 2000);
#endif
}

// ---------------------------------------------------------------------------
// Handlers

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_store();
    zero_counters(c);
  }
  void TearDown() override { reset_store(); }

  // Examines each line of `text` as the read loop does.
  void feed(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      examine_piece(std::string_view(text).substr(at, end - at), state, c);
      at = end;
    }
  }

  template <class Table>
  static int slot(const Table& table, std::string_view name) {
    for (int i = 0; i < table.count(); ++i) {
      if (table.name(i) == name) return i;
    }
    ADD_FAILURE() << "no slot for \"" << name << "\"";
    return 0;
  }

  static inline StatCounters c;
  ReaderState state;
};

TEST_F(HandlerTest, RunStartAndEndSetTheDates) {
  feed(kSqsh + "End.  Toss=0 (0/s), sent=0 (0/s), mem=1K\n");
  EXPECT_STREQ(c.firstdate, "") << "no Begin line: firstdate as it was";
  feed("+ 01 Jan 00:00:01 SQSH Begin, Squish/2 v1.11 (mem=364K)\n"
       "+ 01 Jan 00:00:02 SQSH End.  Toss=1 (1/s), sent=0 (0/s), mem=1K\n"
       "+ 02 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=364K)\n"
       "+ 02 Jan 10:00:09 SQSH End.  Toss=1 (1/s), sent=0 (0/s), mem=1K\n");
  EXPECT_STREQ(c.firstdate, "01 Jan 00:00:01");
  EXPECT_STREQ(c.lastdate, "02 Jan 10:00:09");
}

TEST_F(HandlerTest, OriginNodeIsCreditedUntilTheNextBegin) {
  feed(kSqsh + "   EARLY         (Toss=0001)\n" +
       kSqsh + "Begin, Squish/2 v1.11\n" +
       kSqsh + "   AFTERBEGIN    (Toss=0002)\n" +
       "# 06 May 11:56:56 SQSH  Orig=1:249/106.0, Dest=1:249/122.0\n" +
       kSqsh + "   FIDONEWS      (Toss=0012  Sent=0003)\n" +
       kSqsh + "   FIDONEWS      (Toss=0004)\n" +
       kSqsh + "Begin, Squish/2 v1.11\n" +
       kSqsh + "   LATER         (Toss=0100)\n" +
       kSqsh + " Orig=2:2/2\n" + kSqsh + "   LATER         (Toss=0005)\n" +
       // The next packet of the same run has its own origin.
       kSqsh + " Orig=3:3/3, Dest=1:1/1\n" +
       kSqsh + "   LATER         (Toss=0007)\n");
  EXPECT_EQ(nodi.count(), 3);
  EXPECT_EQ(c.nodemsgs[slot(nodi, "1:249/106.0")], 16);
  EXPECT_EQ(c.nodemsgs[slot(nodi, "2:2/2")], 5);
  EXPECT_EQ(c.nodemsgs[slot(nodi, "3:3/3")], 7);
  EXPECT_EQ(c.areetoss[slot(aree, "FIDONEWS")], 16);
  EXPECT_EQ(c.areescan[slot(aree, "FIDONEWS")], 3);
  EXPECT_EQ(c.areetoss[slot(aree, "LATER")], 112);
  // Slots in order of first appearance.
  EXPECT_EQ(aree.name(0), "EARLY");
  EXPECT_EQ(aree.name(1), "AFTERBEGIN");
}

TEST_F(HandlerTest, OutboundMail) {
  feed(kSqsh + "ZIPing mail for 2:331/1 (1234 bytes)\n" +
       kSqsh + "ARCing mail for 2:331/5 (100 bytes), via 2:331/0\n" +
       kSqsh + "ZIPing mail for 2:331/1 (66 bytes)\n" +
       kSqsh + "ZIPing mail for 2:331/7\n" +
       kSqsh + "ZIPing mail for 2:331/9 (10 bytes), via \n");
  EXPECT_EQ(c.nodebytes[slot(nodi, "2:331/1")], 1300);
  EXPECT_EQ(c.nodebytes[slot(nodi, "2:331/0")], 100);
  // A node without a byte count is entered with 0 bytes; ", via " with
  // nothing after it names no node and counts nothing.
  EXPECT_EQ(c.nodebytes[slot(nodi, "2:331/7")], 0);
  EXPECT_EQ(nodi.count(), 3);
}

TEST_F(HandlerTest, AreaSummaries) {
  inserisci("FIDONEWS");  // as a configured area
  feed(kSqsh + "   fidoNews      (Toss=0012  Sent=0003)\n" +
       kSqsh + "   DUPES         (Toss=0001  Dupe=   0)\n" +
       kSqsh + "   BIG           (Toss=12345  Sent=65535  Dupe=0007)\n" +
       kSqsh + "   NETMAIL       (Toss=   7)\n" +
       kSqsh + "   ONLYSENT      (Toss=0000  Sent=0002)\n" + kSqsh + "   \n");
  EXPECT_EQ(c.areetoss[0], 12) << "lower-case tag meets the configured area";
  EXPECT_EQ(c.areescan[0], 3);
  EXPECT_EQ(areedup.count(), 2);
  EXPECT_EQ(areedup.name(0), "DUPES") << "Dupe= 0 still enters the area";
  EXPECT_EQ(c.dupecount[0], 0);
  EXPECT_EQ(c.areetoss[slot(aree, "BIG")], 12345);
  EXPECT_EQ(c.areescan[slot(aree, "BIG")], 65535);
  EXPECT_EQ(c.dupecount[slot(areedup, "BIG")], 7);
  EXPECT_EQ(c.areetoss[slot(aree, "NETMAIL")], 7);
  EXPECT_EQ(aree.count(), 5);
}

TEST_F(HandlerTest, CountsPast2To31StayPositive) {
  for (int i = 0; i < 3; ++i) {
    feed(kSqsh + "ZIPing mail for 1:1/1 (2000000000 bytes)\n" + kSqsh +
         "   HUGE          (Toss=2000000000)\n");
  }
  EXPECT_EQ(c.nodebytes[0], 6000000000LL);
  EXPECT_EQ(c.areetoss[0], 6000000000LL);
  feed(kSqsh + "   HUGE          (Toss=99999999999999999999)\n");
  EXPECT_EQ(c.areetoss[0], INT64_MAX);
}

TEST_F(HandlerTest, NamesTooLongEndTheRunWithTheirTablesMessage) {
  const std::string tag50(50, 'T');
  struct Row {
    const char* name;
    std::string line;
    const char* message;
  } rows[] = {
      {"summary tag", kSqsh + "   " + tag50 + " (Toss=0001)\n",
       "Sorry, area tag too long. Ask K.V. for help...\n"},
      {"dupe-only tag", kSqsh + "   " + tag50 + " (Dupe=0001)\n",
       "Sorry, dupe area tag too long. Ask K.V. for help...\n"},
      {"outbound node", kSqsh + "ZIPing mail for 2:331/123456789012345678 (1 bytes)\n",
       "Sorry, node number too long. Ask K.V. for help...\n"},
      {"tick area", kTick + "AREA: " + tag50 + "\n",
       "Sorry, tick area tag too long. Ask K.V. for help...\n"},
      {"nef node", kNef + " Sent-to 2:331/123456789012345678\n",
       "Sorry, nef node number too long. Ask K.V. for help...\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset_store();
    EXPECT_EQ(fatal_message_of([&] { feed(row.line); }), row.message);
  }
  // A summary tag that no phrase enters is never measured.
  reset_store();
  feed(kSqsh + "   " + tag50 + "\n");
  EXPECT_EQ(aree.count(), 0);
}

// Under the option form's policy the same lines enter their names whole.
TEST_F(HandlerTest, NamesPastTheirLengthAreEnteredWholeInTheOptionForm) {
  set_table_policy(TablePolicy::kGrowing);
  const std::string tag60 = std::string(59, 'T') + "t";
  const std::string node24 = "2:331/123456789012345678";
  feed(kSqsh + "   " + tag60 + " (Toss=0001  Dupe=0002)\n");
  feed(kSqsh + "   " + tag60 + " (Toss=0004)\n");
  feed(kSqsh + "ZIPing mail for " + node24 + " (7 bytes)\n");
  feed(kTick + "AREA: " + tag60 + "\n");
  feed(kNef + " Sent-to " + node24 + "\n");
  const std::string upper = std::string(60, 'T');
  EXPECT_EQ(aree.count(), 1);
  EXPECT_EQ(aree.name(0), upper);
  EXPECT_EQ(c.areetoss[0], 5);
  EXPECT_EQ(areedup.name(0), upper);
  EXPECT_EQ(c.dupecount[0], 2);
  EXPECT_EQ(nodi.name(0), node24);
  EXPECT_EQ(c.nodebytes[0], 7);
  EXPECT_EQ(areetick.name(0), tag60);  // the tick processor's as it stands
  EXPECT_EQ(nodenef.name(0), node24);
  // SqPrv's area is still the first 49 characters from column 39.
  feed(kSqpv + "Processing " + std::string(5, ' ') + tag60 + "\n");
  feed(kSqpv + "Public: 3, sent 0, Private: 0, sent 0\n");
  EXPECT_EQ(aree.count(), 2);
  EXPECT_EQ(aree.name(1), tag60.substr(0, 49));
}

TEST_F(HandlerTest, ShortLinesAndPiecesOfLongOnes) {
  feed("a\n");
  feed("ab\n");  // three characters: examined, matches nothing
  EXPECT_EQ(aree.count(), 0);
  // The second piece of a long line is examined from its own column 0.
  const std::string second = kSqsh + "   PIECE         (Toss=0004)\n";
  feed(std::string(kMaxPiece, 'x'));  // first piece, no line end
  feed(second);
  EXPECT_EQ(c.areetoss[slot(aree, "PIECE")], 4);
}

TEST_F(HandlerTest, SqPrvLines) {
  inserisci("COMMON");
  feed(kSqpv + "Public: 3 sent 1, Private: 9 sent 9\n");  // no area yet
  EXPECT_TRUE(sqprivflag);
  EXPECT_EQ(aree.count(), 1);
  feed(kSqpv + "Processing area common\n" +
       kSqpv + "Public: 10 sent 4, Private: 2 sent 1\n" +
       kSqpv + "Public: 5 sent 0, Private: 0 sent 0\n" +
       kSqpv + "Something else\n");
  const int s = slot(aree, "common");
  EXPECT_EQ(s, 1) << "SqPrv names are not upper-cased";
  EXPECT_EQ(c.pubtoss[s], 15);
  EXPECT_EQ(c.pubscan[s], 4);
  EXPECT_EQ(c.privtoss[s], 2);
  EXPECT_EQ(c.privscan[s], 1);
  // A 60-character area keeps its first 49 characters.
  feed(kSqpv + "Processing area " + std::string(60, 'L') + "\n" + kSqpv +
       "Public: 1 sent 0, Private: 0 sent 0\n");
  EXPECT_EQ(c.pubtoss[slot(aree, std::string(49, 'L'))], 1);
}

TEST_F(HandlerTest, TickLines) {
  feed(kTick + "Sending EARLY.ZIP to 1:1/1\n" +  // before any AREA: node only
       kTick + "AREA: NODELIST\n" +
       kTick + "Sending NODELIST.Z12 to 2:331/1\n" +
       kTick + "Sending NODELIST.Z12 to 2:331/2\n" +
       kTick + "AREA: fidonet.nl\n" + kTick + "Nothing to do\n");
  EXPECT_TRUE(tickflag);
  EXPECT_EQ(areetick.count(), 2);
  EXPECT_EQ(c.ticktoss[slot(areetick, "NODELIST")], 1);
  EXPECT_EQ(c.tickscan[slot(areetick, "NODELIST")], 2);
  EXPECT_EQ(c.ticktoss[slot(areetick, "fidonet.nl")], 1);
  EXPECT_EQ(nodetick.count(), 3);
  EXPECT_EQ(c.nodetickfiles[slot(nodetick, "1:1/1")], 1);
  EXPECT_EQ(nodetick.name(2), "2:331/2") << "no line end in the node";
}

TEST_F(HandlerTest, NefLines) {
  feed(kNef + " Sent-to 1:1/1\n" +  // before any received file: 0 bytes
       kNef + " RCV: NODEDIFF NODEDIFF.A12 900\n" +
       kNef + " Sent-to 2:331/1\n" +
       kSqsh + "   FIDONEWS      (Toss=0001)\n" +
       kNef + " Sent-to 2:331/2\n" +
       kNef + "  ATCH: FILES README.TXT 50\n" +
       kNef + " Sent-to 2:331/1\n" +
       kNef + " ATCH: FILES WRONGCOL.TXT 7\n" +  // ATCH one column early
       kNef + "  RCV: FILES WRONGCOL.TXT 7\n");  // RCV one column late
  EXPECT_TRUE(nefflag);
  EXPECT_EQ(areenef.count(), 2);
  EXPECT_EQ(c.nefrcvfiles[slot(areenef, "NODEDIFF")], 1);
  EXPECT_EQ(c.nefrcvbytes[slot(areenef, "NODEDIFF")], 900);
  EXPECT_EQ(c.nefrcvfiles[slot(areenef, "FILES")], 1);
  EXPECT_EQ(c.nefrcvbytes[slot(areenef, "FILES")], 50);
  EXPECT_EQ(c.nodeneffiles[slot(nodenef, "1:1/1")], 1);
  EXPECT_EQ(c.nodenefbytes[slot(nodenef, "1:1/1")], 0);
  EXPECT_EQ(c.nodeneffiles[slot(nodenef, "2:331/1")], 2);
  EXPECT_EQ(c.nodenefbytes[slot(nodenef, "2:331/1")], 950);
  EXPECT_EQ(c.nodenefbytes[slot(nodenef, "2:331/2")], 900);
}

TEST_F(HandlerTest, NodeAtTheEndOfALineHasNoLineEnd) {
  // 23-character nodes ending the line are accepted.
  const std::string node23 = "2:331/1234.567890123456";
  ASSERT_EQ(node23.size(), 23u);
  feed(kTick + "AREA: X\n" + kTick + "Sending F to " + node23 + "\n" + kNef +
       " Sent-to " + node23 + "\n" + kSqsh + "ZIPing mail for " + node23 +
       "\n" + kSqsh + "Orig=" + node23 + "\n" + kSqsh +
       "   A             (Toss=0001)\n");
  EXPECT_EQ(nodetick.name(0), node23);
  EXPECT_EQ(nodenef.name(0), node23);
  EXPECT_EQ(nodi.name(0), node23);
  EXPECT_EQ(nodi.count(), 1);
  EXPECT_EQ(c.nodemsgs[0], 1);
}

// ---------------------------------------------------------------------------
// The read loop

class ReadlogTest : public HandlerTest {};

// Packet origins read through the chunks: one already in nodi when its
// chunk is cut (entered here beforehand), one new, and empty ones ("Orig=,"
// with nothing after the comma), which credit nobody.
TEST_F(ReadlogTest, OriginsKnownNewAndEmpty) {
  const std::string orig = "# 06 May 11:56:56 SQSH  Orig=";
  const auto toss = [](int n) {
    return kSqsh + "   AREA          (Toss=" + std::to_string(n) + ")\n";
  };
  const std::string log =
      kSqsh + "Begin, Squish/2\n" + orig + "1:1/1, Dest=9:9/9\n" + toss(1) +
      orig + ",\n" + toss(2) + orig + "2:2/2, Dest=9:9/9\n" +
      toss(4) + orig + "1:1/1, Dest=9:9/9\n" + toss(8) + orig + ",\n" +
      toss(16) + kSqsh + "Begin, Squish/2\n" + toss(32);
  insn("1:1/1");
  ScopedTempDir dir;
  readlog(dir.write("origins.log", log).c_str(), c);
  EXPECT_EQ(nodi.count(), 2);
  EXPECT_EQ(c.nodemsgs[slot(nodi, "1:1/1")], 9);
  EXPECT_EQ(c.nodemsgs[slot(nodi, "2:2/2")], 4);
  EXPECT_EQ(c.areetoss[slot(aree, "AREA")], 63);
}

TEST_F(ReadlogTest, CrLfLogGivesTheSameCountsAsLf) {
  const std::string lf = kSqsh + "Begin, Squish/2\n" + kSqsh +
                         " Orig=1:1/1, Dest=2:2/2\n" + kSqsh +
                         "   AREA1         (Toss=0003  Sent=0001)\n" +
                         kTick + "AREA: FILES\n" + kNef +
                         " RCV: A B 10\n" + kNef + " Sent-to 3:3/3\n" +
                         kSqsh + "End.  Toss=3\n";
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  ScopedTempDir dir;
  readlog(dir.write("lf.log", lf).c_str(), c);
  static StatCounters from_lf;
  from_lf = c;
  const std::string lf_nodes(nodi.name(0)), lf_area(aree.name(0));
  reset_store();
  zero_counters(c);
  readlog(dir.write("crlf.log", crlf).c_str(), c);
  EXPECT_EQ(std::memcmp(&from_lf, &c, sizeof c), 0);
  EXPECT_EQ(nodi.name(0), lf_nodes);
  EXPECT_EQ(aree.name(0), lf_area);
  EXPECT_EQ(areetick.name(0), "FILES");
  EXPECT_EQ(nodenef.name(0), "3:3/3");
}

TEST_F(ReadlogTest, LongLineIsReadAsTwoPieces) {
  // 300 characters and a line end: the second piece starts at column 254.
  const std::string tail = kSqsh + "   TAIL          (Toss=0009)";
  const std::string line = std::string(300 - tail.size(), '-') + tail + "\n";
  ASSERT_EQ(line.size(), 301u);
  ASSERT_LT(300 - tail.size(), kMaxPiece);
  // The first piece holds the start of the tail, so nothing is counted from
  // the text at column 0; a tail starting exactly at column 254 is.
  const std::string exact = std::string(kMaxPiece, '-') + tail + "\n";
  ScopedTempDir dir;
  readlog(dir.write("a.log", line + exact).c_str(), c);
  EXPECT_EQ(aree.count(), 1);
  EXPECT_EQ(c.areetoss[slot(aree, "TAIL")], 9);
}

// A log of several megabytes, so that the read loop works on two threads,
// with the shapes that cross the edges of its chunks wherever they fall:
// lines longer than a chunk, long lines cut into pieces, CR LF, NUL, and
// names first seen late in the log.
std::string large_mixed_log() {
  std::mt19937 random(7);
  const auto pick = [&](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const auto area = [&] {
    const int n = pick(400);
    return (n % 7 == 0 ? "ru.area" : "RU.AREA") + std::to_string(n);
  };
  const auto node = [&] { return "2:" + std::to_string(pick(150)) + "/1"; };
  std::string log;
  while (log.size() < 6 * 1024 * 1024) {
    std::string line;
    switch (pick(16)) {
      case 0: line = kSqsh + "Begin, Squish/2"; break;
      case 1: line = kSqsh + " Orig=" + node() + ", Dest=2:5020/9999.0"; break;
      case 2: line = kSqsh + "ZIPing mail for " + node() + " (" +
                     std::to_string(pick(90000)) + " bytes)"; break;
      case 3: line = kSqpv + "Processing area " + area(); break;
      case 4: line = kSqpv + "Public: " + std::to_string(pick(9)) +
                     ", sent " + std::to_string(pick(9)) + ", Private: " +
                     std::to_string(pick(9)) + ", sent 1"; break;
      case 5: line = kTick + "AREA: FILES" + std::to_string(pick(60)); break;
      case 6: line = kTick + "Sending A.ZIP to " + node(); break;
      case 7: line = kNef + " RCV: NEF" + std::to_string(pick(60)) + " F.ZIP " +
                     std::to_string(pick(5000)); break;
      case 8: line = kNef + " Sent-to " + node(); break;
      case 9: line = kSqsh + "End.  Toss=1"; break;
      case 11:
        // A summary that also names a packet origin.
        line = kSqsh + "   " + area() + " (Toss=0003) Orig=" + node() + ",";
        break;
      case 10:
        // Long lines of every kind: longer than a chunk, cut into pieces
        // with a summary at a piece start, or with a NUL.
        switch (pick(4)) {
          case 0: {
            // Longer than a chunk, and every piece a summary line.
            std::string piece = kSqsh + "   LONG (Toss=0001)";
            piece.resize(kMaxPiece, ' ');
            for (int i = 300 + pick(200); i > 0; --i) line += piece;
            line += std::string(pick(300), 'x');
            break;
          }
          case 1: line = std::string(kMaxPiece * (1 + pick(3)), '-') +
                         kSqsh + "   " + area() + " (Toss=0002)"; break;
          case 2: line = kSqsh + "   " + area() + std::string(1, '\0') +
                         " (Toss=0100)"; break;
          default: line = std::string(250 + pick(10), 'y'); break;
        }
        break;
      default:
        line = kSqsh + "   " + area() + "   (Toss=" + std::to_string(pick(40));
        if (pick(3) == 0) line += "  Sent=" + std::to_string(pick(40));
        if (pick(9) == 0) line += "  Dupe=" + std::to_string(pick(4));
        line += ")";
        break;
    }
    log += line + (pick(5) == 0 ? "\r\n" : "\n");
  }
  return log;
}

TEST_F(ReadlogTest, LargeLogGivesTheReportOfItsPiecesOneByOne) {
  ScopedTempDir dir;
  const std::string path = dir.write("large.log", large_mixed_log());
  inserisci("RU.AREA1");  // as a configured area

  // The pieces examined one after the other, on this thread alone.
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(100000);
    PieceReader reader(fd, buffer.data(), buffer.size());
    PieceText piece;
    while (reader.next(piece)) examine_piece(piece, state, c);
    ::close(fd);
  }
  const std::string expected = report_of(c);
  ASSERT_GT(aree.count(), 300);

  // On every processor the process may use (two threads where there are
  // two), then on one alone, where one thread reads every chunk into the
  // same memory.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const cpu_set_t one = testing::first_processor_of(all);
  const cpu_set_t* const sets[] = {&all, &one};
  for (const cpu_set_t* allowed : sets) {
    SCOPED_TRACE(CPU_COUNT(allowed) == 1 ? "one processor" : "all processors");
    ASSERT_EQ(sched_setaffinity(0, sizeof *allowed, allowed), 0);
    reset_store();
    zero_counters(c);
    inserisci("RU.AREA1");
    readlog(path.c_str(), c);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    const std::string report = report_of(c);
    // The first line that differs, rather than two long reports.
    std::size_t at = 0;
    while (at < report.size() && at < expected.size() &&
           report[at] == expected[at]) {
      ++at;
    }
    const std::size_t line_start = expected.rfind('\n', at) + 1;
    EXPECT_EQ(report.size(), expected.size());
    EXPECT_EQ(report.substr(line_start, 80), expected.substr(line_start, 80));
  }
}

// The option form's tables on a log of several megabytes, read on two
// threads: more areas and nodes than the 1996 capacities, long tags among
// them, first seen anywhere in the log, give the slots and counts of the
// pieces examined one by one.
TEST_F(ReadlogTest, GrowingTablesOnALargeLogAsItsPiecesOneByOne) {
  set_table_policy(TablePolicy::kGrowing);
  std::mt19937 random(5);
  const auto pick = [&](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  std::string log;
  int seen = 0;  // names come in over the whole log
  while (log.size() < 4 * 1024 * 1024) {
    if (seen < 2600 && pick(20) == 0) ++seen;
    const int n = pick(seen + 1);
    const std::string tag = n % 5 == 0 ? "Long.Area." + std::string(45, 'x') +
                                             std::to_string(n)
                                       : "AREA" + std::to_string(n);
    switch (pick(4)) {
      case 0:
        log += kSqsh + "ZIPing mail for 2:" + std::to_string(n % 450) +
               "/1 (" + std::to_string(pick(999)) + " bytes)\n";
        break;
      case 1:
        log += kSqsh + " Orig=2:" + std::to_string(n % 450) + "/2, Dest=x\n";
        break;
      default:
        log += kSqsh + "   " + tag + " (Toss=" + std::to_string(pick(40)) +
               (pick(4) == 0 ? "  Dupe=1" : "") + ")\n";
        break;
    }
  }
  ScopedTempDir dir;
  const std::string path = dir.write("growing.log", log);
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(100000);
    PieceReader reader(fd, buffer.data(), buffer.size());
    PieceText piece;
    while (reader.next(piece)) examine_piece(piece, state, c);
    ::close(fd);
  }
  const std::string expected = report_of(c);
  ASSERT_GT(aree.count(), kAreaCapacity);
  ASSERT_GT(nodi.count(), kNodeCapacity);
  std::vector<std::string> names;
  for (int i = 0; i < aree.count(); ++i) names.emplace_back(aree.name(i));

  reset_store();
  zero_counters(c);
  readlog(path.c_str(), c);
  ASSERT_EQ(aree.count(), static_cast<int>(names.size()));
  for (int i = 0; i < aree.count(); ++i) {
    ASSERT_EQ(aree.name(i), names[static_cast<std::size_t>(i)]) << i;
  }
  const std::string report = report_of(c);
  EXPECT_EQ(report.size(), expected.size());
  EXPECT_TRUE(report == expected);
}

// The problem rows of the log at `path` as "count first last tool|message".
std::vector<std::string> problem_rows_of(const std::string& path,
                                         StatCounters& counters) {
  ProblemLines problems;
  LogSource source = open_logs({path}, Period{}, std::time(nullptr),
                               PathInMessages::kNo);
  readlog(source, counters, &problems);
  std::vector<std::string> rows;
  for (const ProblemRow& row : problems.rows()) {
    rows.push_back(std::to_string(row.count) + " " + std::string(row.first) +
                   " " + std::string(row.last) + " " + std::string(row.tool) +
                   "|" + std::string(row.message));
  }
  EXPECT_EQ(problems.lines(), [&] {
    std::int64_t sum = 0;
    for (const ProblemRow& row : problems.rows()) sum += row.count;
    return sum;
  }());
  return rows;
}

TEST_F(ReadlogTest, ProblemLinesAreMarkedStampedPieces) {
  const std::string stamp = "! 06 May 11:56:57 ";
  const std::string a254(kMaxPiece, 'x');
  struct Row {
    const char* name;
    std::string log;
    std::vector<std::string> rows;
  } rows[] = {
      {"a problem line",
       stamp + "SQSH Disk full\n",
       {"1 06 May 11:56:57 06 May 11:56:57 SQSH|Disk full"}},
      {"not marked", ": 06 May 11:56:57 SQSH Disk full\n", {}},
      {"mark not in column 0", " ! 06 May 11:56:57 SQSH Disk full\n", {}},
      {"no stamp", "! 6 May 11:56:57 SQSH Disk full\n", {}},
      {"no month", "! 06 Moy 11:56:57 SQSH Disk full\n", {}},
      {"no blank after the stamp", "! 06 May 11:56:57SQSH Disk full\n", {}},
      {"stamp alone", "! 06 May 11:56:57\n", {}},
      {"short text", stamp + "SQ\n", {"1 06 May 11:56:57 06 May 11:56:57 SQ|"}},
      {"blank after the stamp only",
       stamp + "\n",
       {"1 06 May 11:56:57 06 May 11:56:57 |"}},
      {"CR LF",
       stamp + "NEF  Disk full\r\n",
       {"1 06 May 11:56:57 06 May 11:56:57 NEF|Disk full"}},
      {"no line end at the end",
       stamp + "TICK Disk full",
       {"1 06 May 11:56:57 06 May 11:56:57 TICK|Disk full"}},
      {"NUL ends the text",
       stamp + std::string("SQSH Disk\0 9\n", 12),
       {"1 06 May 11:56:57 06 May 11:56:57 SQSH|Disk"}},
      {"long line: its second piece is no problem line",
       stamp + "SQSH " + a254 + "\n",
       {"1 06 May 11:56:57 06 May 11:56:57 SQSH|" +
        std::string(kMaxPiece - 23, 'x')}},
      {"long line: a second piece of the shape is one",
       a254 + stamp + "SQSH Can't open `x'\n",
       {"1 06 May 11:56:57 06 May 11:56:57 SQSH|Can't open `x'"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset_store();
    zero_counters(c);
    ScopedTempDir dir;
    EXPECT_EQ(problem_rows_of(dir.write("p.log", row.log), c), row.rows);
  }
}

TEST_F(ReadlogTest, ProblemLineCountsAsAnyOtherLine) {
  const std::string log =
      "! 06 May 11:56:57 SQSH    AREA          (Toss=0003  Dupe=0002)\n"
      "! 06 May 11:56:58 SQSH  Orig=1:1/1, Dest=2:2/2\n" +
      kSqsh +
      "   AREA          (Toss=0004)\n"
      "! 06 May 11:56:59 SQSH ZIPing mail for 3:3/3 (100 bytes)\n";
  ScopedTempDir dir;
  EXPECT_EQ(problem_rows_of(dir.write("p.log", log), c),
            (std::vector<std::string>{
                "1 06 May 11:56:57 06 May 11:56:57 SQSH|   AREA          "
                "(Toss=#  Dupe=#)",
                "1 06 May 11:56:58 06 May 11:56:58 SQSH| Orig=#:#/#, "
                "Dest=#:#/#",
                "1 06 May 11:56:59 06 May 11:56:59 SQSH|ZIPing mail for #:#/# "
                "(# bytes)"}));
  EXPECT_EQ(c.areetoss[slot(aree, "AREA")], 7);
  EXPECT_EQ(c.dupecount[slot(areedup, "AREA")], 2);
  EXPECT_EQ(c.nodemsgs[slot(nodi, "1:1/1")], 4);
  EXPECT_EQ(c.nodebytes[slot(nodi, "3:3/3")], 100);
}

// The problem lines of a log of several megabytes, read on two threads,
// are those of its pieces one by one, and asking for them changes no count.
TEST_F(ReadlogTest, LargeLogGivesTheProblemsOfItsPiecesOneByOne) {
  std::string log;
  {
    const std::string mixed = large_mixed_log();
    std::size_t at = 0;
    int n = 0;
    while (at < mixed.size()) {
      std::size_t end = mixed.find('\n', at);
      end = end == std::string::npos ? mixed.size() : end + 1;
      log.append(mixed, at, end - at);
      at = end;
      if (++n % 3 == 0) {
        log += "! 06 May 11:" + std::to_string(10 + n % 50) +
               ":57 SQSH Insecure packet from 2:" + std::to_string(n % 41) +
               "/1.0" + (n % 3 == 0 ? "\r\n" : "\n");
      } else if (n % 7 == 0) {
        log += "! 07 May 12:00:0" + std::to_string(n % 10) + " NEF  area " +
               std::to_string(n % 1100) + (n % 2 ? "x" : "") + " full\n";
      }
    }
  }
  ASSERT_GT(log.size(), 40u * 64 * 1024);
  ScopedTempDir dir;
  const std::string path = dir.write("large.log", log);

  ProblemLines expected;
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(100000);
    PieceReader reader(fd, buffer.data(), buffer.size());
    PieceText piece;
    while (reader.next(piece)) {
      if (is_problem_line(piece.text)) expected.add(piece.text);
      examine_piece(piece, state, c);
    }
    ::close(fd);
  }
  const std::string expected_report = report_of(c);
  ASSERT_GT(expected.lines(), 1000);
  ASSERT_GT(expected.insecure_nodes(), 40);

  reset_store();
  zero_counters(c);
  ProblemLines problems;
  LogSource source = open_logs({path}, Period{}, std::time(nullptr),
                               PathInMessages::kNo);
  readlog(source, c, &problems);
  EXPECT_EQ(report_of(c), expected_report);
  EXPECT_EQ(problems.lines(), expected.lines());
  const std::vector<ProblemRow> a = problems.rows(), b = expected.rows();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].count, b[i].count);
    EXPECT_EQ(a[i].first, b[i].first);
    EXPECT_EQ(a[i].last, b[i].last);
    EXPECT_EQ(a[i].tool, b[i].tool);
    EXPECT_EQ(a[i].message, b[i].message);
  }
  const std::vector<InsecureRow> x = problems.insecure_rows(),
                                 y = expected.insecure_rows();
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].node, y[i].node);
    EXPECT_EQ(x[i].packets, y[i].packets);
  }
}

TEST_F(ReadlogTest, FilesThatCannotBeRead) {
  ScopedTempDir dir;
  EXPECT_EQ(fatal_message_of([&] { readlog(dir.path().c_str(), c); }),
            "unable to read file: Is a directory\n");
  EXPECT_EQ(fatal_message_of(
                [&] { readlog((dir.path() + "/missing").c_str(), c); }),
            "unable to open file for reading: No such file or directory\n");
}

// ---------------------------------------------------------------------------
// The change stream

std::string time_text(const PieceTime& t) {
  if (!t.dated) return "undated";
  char hour[8];
  std::snprintf(hour, sizeof hour, " %02d", t.hour);
  return t.day.iso() + hour;
}

// Writes down every change, and the sum of the amounts of each counter,
// slot and hour.
class Recorder : public ChangeListener {
 public:
  bool needs_times() const override { return true; }
  void time(const PieceTime& t) override {
    EXPECT_FALSE(t == now_) << "the same time told twice";
    now_ = t;
    lines.push_back("time " + time_text(t));
  }
  void count(Counter counter, int slot, std::int64_t amount) override {
    const char* const name = layout_of(counter).name;
    lines.push_back(std::string(name) + " " + std::to_string(slot) + " " +
                    std::to_string(amount));
    sums[time_text(now_) + " " + name + " " + std::to_string(slot)] += amount;
  }
  void date(DateKind kind, std::string_view text) override {
    lines.push_back(std::string(kind == DateKind::kFirst ? "first " : "last ") +
                    std::string(text));
  }
  void flag(Flag f) override {
    static const char* const kNames[] = {"sqprv", "tick", "nef"};
    lines.push_back(std::string("flag ") + kNames[static_cast<int>(f)]);
  }

  std::vector<std::string> lines;
  std::map<std::string, std::int64_t> sums;

 private:
  PieceTime now_;
};

// The YearMarks of one log file anchored at `anchor`.
std::vector<YearMark> marks_of(const std::string& path, std::time_t anchor) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  const std::vector<PeriodFile> files = {
      {fd, static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END)), anchor, path}};
  std::vector<std::vector<YearMark>> years;
  find_stretch(files, std::nullopt, std::nullopt, kPeriodBuffer, &years);
  ::close(fd);
  return years.at(0);
}

// Reads the log files through the chunks with `listener`, their years
// anchored at `anchor` (their modification time).
void read_with(const std::vector<std::string>& paths, std::time_t anchor,
               StatCounters& c, ChangeListener& listener) {
  for (const std::string& path : paths) {
    const struct utimbuf times = {anchor, anchor};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }
  LogSource source =
      open_logs(paths, Period{}, anchor, PathInMessages::kYes, true);
  readlog(source, c, &listener);
}

class ChangeStreamTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    HandlerTest::TearDown();
    unsetenv("TZ");
    tzset();
  }
};

// Each change with the time of its piece: the piece's own stamp, or that of
// the last stamped piece before it (also in an earlier file); undated before
// any. Years run over the new year and a 29 Feb; a summary's missing phrase
// adds nothing, a written 0 is a change.
TEST_F(ChangeStreamTest, ChangesWithTheirTimes) {
  inserisci("KNOWN");  // found beforehand when its summaries are cut
  const auto at = [](const char* stamp, const char* tag) {
    return std::string("  ") + stamp + tag;
  };
  const std::string first =
      "  xx xxx xx:xx:xx SQSH    KNOWN (Toss=1)\n" +
      at("30 Dec 23:10:00", " SQSH ") + "Begin, Squish/2\n" +
      at("30 Dec 23:59:59", " SQSH ") + "   KNOWN (Toss=2)\n" +
      "  xx Dec 99:99:99 SQSH    KNOWN (Sent=0)\n" +
      at("31 Dec 00:00:00", " SQPV ") + "Processing area NEW\n" +
      at("31 Dec 00:30:00", " SQPV ") +
      "Public: 3, sent 4, Private: 5, sent 6\n";
  const std::string second =
      at("01 Jan 05:00:00", " SQSH ") + "ZIPing mail for 2:5020/1 (123 bytes)\n" +
      "# 01 Jan 05:0\n" +  // too short for a stamp: the time goes on
      at("01 Jan 05:00:00", " SQSH ") + "   KNOWN (Dupe=0)\n" +
      at("29 Feb 10:00:00", " TICK ") + "AREA: FILES\n" +
      at("29 Feb 10:00:00", " NEF ") + " RCV: NEFA F.ZIP 77\n" +
      at("02 Mar 10:00:00", " SQSH ") + "End.  Toss=3\n";
  ScopedTempDir dir;
  Recorder recorder;
  // Touched on 3 Mar 2028: the last stamp, 2 Mar, lies in 2028, which has
  // a 29 Feb.
  read_with({dir.write("a.log", first), dir.write("b.log", second)},
            1709251200 + 86400 * (366 + 365 * 3 + 2), c, recorder);
  const std::vector<std::string> lines = {
      "areetoss 0 1",
      "time 2027-12-30 23",
      "first 30 Dec 23:10:00",
      "areetoss 0 2",
      "areescan 0 0",
      "time 2027-12-31 00",
      "flag sqprv",
      "flag sqprv",
      "pubtoss 1 3",
      "pubscan 1 4",
      "privtoss 1 5",
      "privscan 1 6",
      "time 2028-01-01 05",
      "nodebytes 0 123",
      "dupecount 0 0",
      "time 2028-02-29 10",
      "flag tick",
      "ticktoss 0 1",
      "flag nef",
      "nefrcvfiles 0 1",
      "nefrcvbytes 0 77",
      "time 2028-03-02 10",
      "last 02 Mar 10:00:00",
  };
  EXPECT_EQ(recorder.lines, lines);
  EXPECT_EQ(c.areetoss[0], 3);

  // A listener that hears no counts gets the rest of the stream in order.
  struct NoCounts final : Recorder {
    bool needs_counts() const override { return false; }
  } no_counts;
  reset_store();
  zero_counters(c);
  inserisci("KNOWN");
  read_with({dir.path() + "/a.log", dir.path() + "/b.log"},
            1709251200 + 86400 * (366 + 365 * 3 + 2), c, no_counts);
  std::vector<std::string> uncounted;
  for (const std::string& line : lines) {
    if (line.starts_with("time ") || line.starts_with("first ") ||
        line.starts_with("last ") || line.starts_with("flag ")) {
      uncounted.push_back(line);
    }
  }
  EXPECT_EQ(no_counts.lines, uncounted);
  EXPECT_EQ(c.areetoss[0], 3);
}

// On a log of several megabytes with a stamp for every line, read on two
// threads: each counter's amounts add up to the counter, and the amounts
// of each hour are those of the pieces examined one by one.
TEST_F(ChangeStreamTest, LargeLogAsItsPiecesOneByOne) {
  std::string log = large_mixed_log();
  // A new stamp for most lines, minutes to days apart; none for a quarter
  // of them, which take the time of the stamped piece before.
  std::mt19937 random(11);
  std::time_t clock = 1700000000;
  for (std::size_t at = 0; at + 17 < log.size();) {
    if (log.compare(at + 2, 15, "06 May 11:56:57") != 0) {
      // A line with no stamp of its own.
    } else if (random() % 4 == 0) {
      log.replace(at + 2, 15, "06 May 11:56:5x");
    } else {
      clock += static_cast<std::time_t>(random() % 3 == 0 ? random() % 90000
                                                          : random() % 3000);
      std::tm tm{};
      gmtime_r(&clock, &tm);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%d %b %H:%M:%S", &tm);
      log.replace(at + 2, 15, stamp);
      // Some stamped lines of a tool that is not read.
      if (random() % 6 == 0) log[at + 18] = 'B';
    }
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ScopedTempDir dir;
  const std::string path = dir.write("large.log", log);
  const std::time_t anchor = clock + 3600;

  // The reference: every piece in turn, the time of each stamped one told.
  Recorder reference;
  {
    PendingChanges pending(reference);
    state.listener = &pending;
    state.pending = &pending;
    PieceClock piece_clock(0);
    const std::vector<YearMark> marks = marks_of(path, anchor);
    piece_clock.start_file(&marks);
    PieceTime told;
    for (std::size_t at = 0; at < log.size();) {
      PieceText text;
      const std::size_t taken =
          cut_piece(log.data() + at, log.size() - at, text);
      if (const std::optional<Stamp> stamp = read_stamp(text.text)) {
        const PieceTime t = piece_clock.at(at, *stamp);
        if (!(t == told)) pending.time(told = t);
      }
      examine_piece(text, state, c);
      at += taken;
    }
    pending.flush();
    state.listener = nullptr;
    state.pending = nullptr;
  }
  ASSERT_GT(reference.sums.size(), 1000u);
  reset_store();
  zero_counters(c);

  Recorder recorder;
  read_with({path}, anchor, c, recorder);
  EXPECT_TRUE(recorder.sums == reference.sums);
  std::map<std::string, std::int64_t> totals;
  for (const auto& [key, sum] : recorder.sums) {
    const std::size_t name = key.find(' ', key.find(' ') + 1) + 1;
    totals[key.substr(name)] += sum;
  }
  EXPECT_EQ(totals["areetoss 0"], c.areetoss[0]);
  EXPECT_EQ(totals["nodemsgs 3"], c.nodemsgs[3]);
  EXPECT_EQ(totals["nodebytes 5"], c.nodebytes[5]);
  EXPECT_EQ(totals["pubtoss 7"], c.pubtoss[7]);
  EXPECT_EQ(totals["nefrcvbytes 2"], c.nefrcvbytes[2]);
}

// Changes gathered for a listener reach it as they were made, in their
// order: more counts and times than a batch holds, with dates, flags and
// problem lines between them.
TEST(PendingChangesTest, BatchesKeepTheStreamInOrder) {
  struct Problems final : Recorder {
    void problem(std::string_view line) override {
      lines.push_back("problem " + std::string(line));
    }
  };
  Problems direct, batched;
  PendingChanges pending(batched);
  EXPECT_TRUE(pending.needs_times());
  const auto both = [&](auto&& call) {
    call(static_cast<ChangeListener&>(direct));
    call(static_cast<ChangeListener&>(pending));
  };
  for (int i = 0; i < 10000; ++i) {
    if (i % 7 == 0) {
      const PieceTime t{true, Day(20000 + i / 7), (i / 7) % 24};
      both([&](ChangeListener& l) { l.time(t); });
    }
    both([&](ChangeListener& l) { l.count(Counter::kAreeToss, i % 5, i); });
    if (i % 3000 == 1) {
      both([&](ChangeListener& l) {
        l.date(DateKind::kLast, "01 Jan 00:00:00");
      });
      both([&](ChangeListener& l) { l.flag(Flag::kTick); });
      both([&](ChangeListener& l) { l.problem("! 01 Jan 00:00:00 SQSH x"); });
    }
  }
  // A time after the last count, then the end of a chunk.
  both([&](ChangeListener& l) { l.time(PieceTime{true, Day(1), 3}); });
  pending.flush();
  pending.flush();  // nothing more to hand on
  ASSERT_GT(direct.lines.size(), 11000u);
  EXPECT_EQ(batched.lines, direct.lines);
  EXPECT_EQ(batched.sums, direct.sums);
}

}  // namespace
}  // namespace vorlen
