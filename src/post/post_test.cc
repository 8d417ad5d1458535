/*
 * Checks posting in two halves: the bytes of a packet, and the files that a run leaves in the
 * inbound. The packet tests hand fixed times and serials to make_packet and its helpers, so the
 * clock and the disk play no part; read_packet takes the bytes apart again into Message records to
 * compare. Other tests run PacketFile and Posting in temporary directories, some with a mount or a
 * file size limit that forces a failure, and then list what is left. Tables of rows run under
 * SCOPED_TRACE, which names the row that failed. A Posting::post that succeeds waits for the
 * clock, up to a second a message.
 */
#include "post/post.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "post/packet.h"
#include "base/fatal.h"
#include "test_util.h"
#include "version.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::ScopedTempDir;

// Little-endian 16-bit words, as the packet holds them.
std::string words(std::initializer_list<unsigned> values) {
  std::string out;
  for (const unsigned value : values) {
    // The low byte goes first: 335 is 0x014F, so it is written as 4F 01. A value above 65535 would
    // lose its upper bits.
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
  }
  return out;
}

// A text field with the NUL that ends it. The NUL is added as a char; the literal "\0" would count
// as an empty string and add nothing.
std::string nul(std::string_view text) { return std::string(text) + '\0'; }

// One packed message as a tosser reads it (FTS-0001).
struct Message {
  // read_packet fills this as an aggregate, so the order of the members must stay the order of the
  // words in the message.
  unsigned orig_node, dest_node, orig_net, dest_net, attribute, cost;
  // The date keeps its closing NUL, as it is read by length; the other texts are read up to theirs
  // and come without it.
  std::string date, to, from, subject, text;
};

// Reads the messages of a packet; fails the test on a malformed one.
std::vector<Message> read_packet(const std::string& packet) {
  std::vector<Message> messages;
  const auto word = [&](std::size_t at) {
    // at() throws on a packet that ends too early, so a short one fails the test instead of being
    // read past its end. The cast to unsigned char keeps a byte such as 0xE9 from being
    // sign-extended over the upper bits of the word.
    return static_cast<unsigned>(static_cast<unsigned char>(packet.at(at))) |
           static_cast<unsigned>(static_cast<unsigned char>(packet.at(at + 1)))
               << 8;
  };
  // Returns the text up to the next NUL and moves the position past that NUL, so calls in a row
  // read the fields one after another.
  const auto text = [&](std::size_t& at) {
    const std::size_t end = packet.find('\0', at);
    EXPECT_NE(end, std::string::npos);
    std::string value = packet.substr(at, end - at);
    at = end + 1;
    return value;
  };
  // The messages start after the packet header, 58 bytes long as EveryByteFollowsTheLayout spells
  // out. Each message begins with the word 2.
  std::size_t at = 58;
  while (word(at) == 2) {
    Message m{word(at + 2), word(at + 4), word(at + 6), word(at + 8),
              word(at + 10), word(at + 12), "", "", "", "", ""};
    // The type word and the six words just read take 7 * 2 = 14 bytes.
    at += 14;
    // The date has a fixed width: 19 characters such as "23 Nov 26  03:00:09" and a NUL make 20
    // bytes.
    m.date = packet.substr(at, 20);
    at += 20;
    m.to = text(at);
    m.from = text(at);
    m.subject = text(at);
    m.text = text(at);
    messages.push_back(m);
  }
  // The loop stops at the first word that is not 2. In a whole packet this is the closing zero
  // word, and nothing follows its two bytes.
  EXPECT_EQ(word(at), 0u) << "a message type other than 2";
  EXPECT_EQ(at + 2, packet.size()) << "bytes after the end of the packet";
  return messages;
}

// The report's lines in a message text: after the TZUTC kludge, up to the
// tear line, with their CRs turned back into line ends.
std::string report_lines(const std::string& text) {
  // The report starts after the CR that ends the TZUTC line. The search for the tear line runs
  // from the back, so the same words inside the report would not cut it short. Each line keeps its
  // line end, so the results for several parts can simply be joined.
  const std::size_t tz = text.find("\x01TZUTC: ");
  const std::size_t begin = text.find('\r', tz) + 1;
  const std::size_t end = text.rfind("--- vorlen ");
  std::string lines = text.substr(begin, end - begin);
  for (char& c : lines) {
    if (c == '\r') c = '\n';
  }
  return lines;
}

// The least that make_packet needs: an area and an address that parses, since the address must be
// set. The inbound stays empty; tests that write files set it themselves. Quiet keeps the line
// about the posted packet out of the test output.
PostOptions options_for(const std::string& address) {
  PostOptions options;
  options.area = "VORLEN.STATS";
  options.address = parse_address(address);
  options.quiet = true;
  return options;
}

// Three bytes: the major number, a zero and the minor number. The layout test puts the first into
// one place of the header and the other two into another. kVersion must hold a '.', as the minor
// number is read from the character after it.
std::string version_words() {
  const unsigned major = static_cast<unsigned>(std::atoi(kVersion));
  const unsigned minor =
      static_cast<unsigned>(std::atoi(std::strchr(kVersion, '.') + 1));
  // Starting from a std::string makes each + append a character; two chars alone would be added as
  // integers.
  return std::string(1, static_cast<char>(major)) + '\0' +
         static_cast<char>(minor);
}

// Builds the whole expected packet by hand and compares it in one go, so a byte added, lost or
// moved anywhere fails. Origin and destination are the same address, so zone, net, node and point
// each appear twice.
TEST(PacketTest, EveryByteFollowsTheLayout) {
  const std::string report =
      "\n         Squish log report for A through B\n         ---\n\nrow \xe9\n";
  const std::string version = kVersion;
  // 23 Nov 2026 02:00:09 UTC, one hour east of UTC; a point's address.
  const post::Packet packet = post::make_packet(
      options_for("2:335/1.5"), report, 1795399209, 3600, 0x0badf00d);
  EXPECT_EQ(packet.parts, 1);

  std::string header;
  header += words({1, 1});                // origNode, destNode
  header += words({2026, 10, 23, 3, 0, 9});  // local time, month from 0
  header += words({0, 2, 335, 335});      // baud, type 2, origNet, destNet
  header += '\xfe';                       // no product code
  header += version_words().substr(0, 1);  // major revision
  header += std::string(8, '\0');         // no password
  header += words({2, 2, 0});             // QMail zones, no AuxNet
  // The length is given because the bytes start with a NUL; read as a C string they would be
  // empty.
  header += std::string("\x00\x01", 2);   // capability word, swapped
  header += version_words().substr(1, 2);  // product code high 0, minor
  header += words({0x0001, 2, 2, 5, 5});  // 2+, zones, points
  header += std::string(4, '\0');         // product data
  // Guards the hand-made header: if its pieces do not add up to 58 bytes, the test stops here
  // rather than at a long mismatch of the whole packet.
  ASSERT_EQ(header.size(), 58u);

  std::string message = words({2, 1, 1, 335, 335, 0, 0});
  message += nul("23 Nov 26  03:00:09");
  message += nul("All") + nul("vorlen");
  // The subject is the report's title: the empty first line is passed over and the blanks around
  // the title are dropped.
  message += nul("Squish log report for A through B");
  // Each line end of the report becomes a CR. The report's own "---" line stays as it is, because
  // blanks stand before it and only the form at the start of a line is changed. The origin line
  // carries the full address with the point, SEEN-BY and PATH only net and node.
  message += nul("AREA:VORLEN.STATS\r"
                 "\x01MSGID: 2:335/1.5 0badf00d\r"
                 "\x01PID: vorlen " + version + "\r"
                 "\x01TZUTC: 0100\r"
                 "\r         Squish log report for A through B\r"
                 "         ---\r\rrow \xe9\r"
                 "--- vorlen " + version + "\r"
                 " * Origin: vorlen statistics (2:335/1.5)\r"
                 "SEEN-BY: 335/1\r"
                 "\x01PATH: 335/1\r");
  EXPECT_EQ(packet.bytes, header + message + std::string(2, '\0'));
}

TEST(PacketTest, HeaderTextsAtTheirLimits) {
  PostOptions options = options_for("2:335/1");
  options.from = std::string(35, 'f');
  options.to = std::string(35, 't');
  options.subject = std::string(71, 's');
  options.origin = std::string(100, 'o');
  const post::Packet packet =
      post::make_packet(options, "report\n", 1795399209, -18000, 1);
  const std::vector<Message> messages = read_packet(packet.bytes);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, options.from);
  EXPECT_EQ(messages[0].to, options.to);
  EXPECT_EQ(messages[0].subject, options.subject);
  // Five hours west of UTC, 02:00:09 on the 23rd is 21:00:09 on the 22nd, so the day must change
  // along with the hour.
  EXPECT_EQ(messages[0].date, nul("22 Nov 26  21:00:09"));
  EXPECT_NE(messages[0].text.find("\x01TZUTC: -0500\r"), std::string::npos);
  // The origin's text is cut so that its line has 79 characters.
  const std::string origin =
      " * Origin: " + std::string(79 - 11 - 10, 'o') + " (2:335/1)\r";
  EXPECT_EQ(origin.size(), 80u);
  EXPECT_NE(messages[0].text.find("\r" + origin + "SEEN-BY: 335/1\r"),
            std::string::npos);
}

TEST(PacketTest, MessageLinesNeverActAsControlLines) {
  struct Row {
    std::string line;
    std::string shown;
  };
  // A line that starts with ^A needs no blank, as the '?' already breaks its form. The row with
  // the NUL gives its length, 8, since a C string would end after "A\rB". Bytes from 0x80 up must
  // stay: they are negative where char is signed, so a plain test for values below 32 would
  // wrongly change them.
  const Row rows[] = {
      {"SEEN-BY:   ---   12", " SEEN-BY:   ---   12"},
      {"AREA:BAD ---    7", " AREA:BAD ---    7"},
      {"---   ---    7", " ---   ---    7"},
      {"----------", " ----------"},
      {" * Origin: x (1:1/1)", "  * Origin: x (1:1/1)"},
      {"\x01PATH:   ---    7", "?PATH:   ---    7"},
      {std::string("A\rB\0C\x1a\x1b\x7f", 8), "A?B?C???"},
      // Only the exact forms at the line's start; the rest stays.
      {"seen-by: 1", "seen-by: 1"},
      {"SEEN-BY 1", "SEEN-BY 1"},
      {"--", "--"},
      {"  SEEN-BY: 1", "  SEEN-BY: 1"},
      {"* Origin: x", "* Origin: x"},
      {"NAME \x80\xe9\xff ---", "NAME \x80\xe9\xff ---"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(post::message_line(row.line), row.shown);
  }
  // The subject that the title gives shows no control byte either.
  EXPECT_EQ(post::report_title("\n  Report for 22\rNov\x1a \n"),
            "Report for 22?Nov?");
}

TEST(PacketTest, SplitAtLineEnds) {
  struct Row {
    const char* name;
    std::string report;
    std::size_t budget;
    std::vector<std::string> parts;
  };
  // The budget is inclusive: two lines of 5 bytes fit in 10 but not in 9. With a budget of 4 a
  // long line is cut into pieces of 3 bytes, and only its last piece gets the line end. An empty
  // report still gives one part, an empty one, so there is a message to post.
  const Row rows[] = {
      {"fits whole", "aaaa\nbbbb\n", 10, {"aaaa\nbbbb\n"}},
      {"one byte over", "aaaa\nbbbb\n", 9, {"aaaa\n", "bbbb\n"}},
      {"a line a part", "aaaa\nbbbb\ncc\n", 5, {"aaaa\n", "bbbb\n", "cc\n"}},
      {"lines gather", "a\nb\nc\nd\ne\n", 4, {"a\nb\n", "c\nd\n", "e\n"}},
      {"empty lines kept", "\n\nx\n\n", 2, {"\n\n", "x\n", "\n"}},
      {"no last line end", "a\nbc", 10, {"a\nbc\n"}},
      {"line longer than the budget",
       "abcdefgh\nij\n",
       4,
       {"abc", "def", "gh\n", "ij\n"}},
      {"empty report", "", 10, {""}},
      {"control forms shown", "---\nAREA:X\n", 20, {" ---\n AREA:X\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(post::split_report(row.report, row.budget), row.parts);
  }
}

// Parts break between sections; a section larger than a part breaks
// between rows and goes on under its title, continued.
TEST(PacketTest, PartsBreakBetweenSections) {
  const std::string first = "\n T1\n --\nrow 1\n";  // 15 bytes
  std::string rows;
  for (int i = 1; i <= 10; ++i) {
    rows += 'r';
    // The remainder keeps every row at 4 bytes: the tenth is "r0x", not "r10x".
    rows += std::to_string(i % 10);
    rows += "x\n";
  }
  const std::string second = "\n\n Two\n ---\n\n" + rows;  // 53 bytes
  // A title in the first column: its line of dashes is shown with a
  // blank before it, and is still its title's.
  const std::string third = "\n\nThird\n-----\nx\n";
  const std::string third_shown = "\n\nThird\n -----\nx\n";  // 17 bytes
  const std::string report = first + second + third;
  const std::string continued = " Two (continued)\n ---------------\n\n";
  struct Row {
    const char* name;
    std::string report;
    std::size_t budget;
    std::vector<std::string> parts;
  };
  // As shown, the report has 15 + 53 + 17 = 85 bytes, one more than report.size() because of the
  // blank before the third title's dashes. A budget of 85 takes all of it; with 84 the last
  // section moves to a part of its own. With 50, the second section stops at 49 bytes, since one
  // more row would make 53, and its last row follows the repeated title.
  const Row table[] = {
      {"all in one", report, report.size() + 1, {first + second + third_shown}},
      {"one byte short: the last section goes on alone",
       report,
       report.size(),
       {first + second, third_shown}},
      {"each section alone",
       report,
       second.size(),
       {first, second, third_shown}},
      {"the second is cut between rows",
       report,
       50,
       {first, second.substr(0, second.size() - 4), continued + "r0x\n",
        third_shown}},
      // A line of dashes is a title's only under a line of its length.
      {"dashes of another length",
       "x\n-----\nab\n--\n",
       12,
       {"x\n -----\nab\n", "--\n"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> parts =
        post::split_report(row.report, row.budget);
    EXPECT_EQ(parts, row.parts);
    for (const std::string& part : parts) EXPECT_LE(part.size(), row.budget);
  }
}

// A report of `lines` lines of 80 bytes.
std::string long_report(int lines) {
  std::string report = "\n  Squish log report for 22 Nov 02:00:04 through 23 "
                       "Nov 02:00:09\n";
  char line[96];
  // The title lines take 65 bytes and each row 80, so the loop adds exactly `lines` rows:
  // long_report(10) has 865 bytes. Each row starts with its own number, so a lost or repeated row
  // shows when the parts are joined.
  for (int i = 0; report.size() < static_cast<std::size_t>(lines) * 80; ++i) {
    std::snprintf(line, sizeof line, "%-79d\n", i);
    report += line;
  }
  return report;
}

TEST(PacketTest, LongReportsGoInParts) {
  PostOptions options = options_for("2:335/1");
  options.part_size = 4000;
  // The bytes of a body around the report's lines.
  const std::size_t frame =
      read_packet(post::make_packet(options, "", 0, 0, 0).bytes)[0].text.size();

  struct Row {
    const char* name;
    std::string report;
    std::string subject;  // --subject, or empty for the title
    std::vector<std::string> subjects;
  };
  const std::string title =
      "Squish log report for 22 Nov 02:00:04 through 23 Nov 02:00:09";
  std::string exact = long_report(10);
  // Fills the body up to exactly part_size, the last byte being a line end so that none is added.
  // One more byte must then give a second part.
  exact.resize(options.part_size - frame, 'x');
  exact.back() = '\n';
  const Row rows[] = {
      {"body of exactly the size", exact, "", {title}},
      {"one byte more", exact + "\n", "", {title + " (1/2)", title + " (2/2)"}},
      {"four parts", long_report(150), "Stats",
       {"Stats (1/4)", "Stats (2/4)", "Stats (3/4)", "Stats (4/4)"}},
      {"subject cut to fit the part number", long_report(60),
       std::string(71, 's'),
       {std::string(65, 's') + " (1/2)", std::string(65, 's') + " (2/2)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    options.subject = row.subject;
    const post::Packet packet =
        post::make_packet(options, row.report, 1795399209, 0, 0xfffffffe);
    // The serials start two below the wrap, so four parts get fffffffe, ffffffff, 00000000 and
    // 00000001.
    const std::vector<Message> messages = read_packet(packet.bytes);
    ASSERT_EQ(messages.size(), row.subjects.size());
    EXPECT_EQ(packet.parts, static_cast<int>(messages.size()));
    std::string joined;
    std::set<std::string> msgids;
    std::set<std::string> dates;
    for (std::size_t k = 0; k < messages.size(); ++k) {
      EXPECT_EQ(messages[k].subject, row.subjects[k]);
      EXPECT_LE(messages[k].text.size(), options.part_size);
      joined += report_lines(messages[k].text);
      const std::size_t at = messages[k].text.find("MSGID: ");
      // "MSGID: " and "2:335/1" have 7 characters each; a blank, 8 digits and the CR make 24. With
      // a longer address this length would cut digits off the serial, and different serials could
      // look equal.
      msgids.insert(messages[k].text.substr(at, 24));
      dates.insert(messages[k].date);
    }
    EXPECT_EQ(joined, row.report);
    EXPECT_EQ(msgids.size(), messages.size());  // serials wrap past 2^32
    EXPECT_EQ(dates.size(), messages.size());
  }
}

TEST(PostTest, AddressesAndTags) {
  struct Row {
    const char* text;
    const char* formatted;  // nullptr: refused
  };
  // Point 0 is the node itself and is not written back. The largest net is 65534, while node and
  // point may reach 65535. Refused are a missing or empty number, an empty domain, a sign, a blank
  // at the end, and "000001" despite its small value.
  const Row rows[] = {
      {"2:335/1", "2:335/1"},
      {"2:335/1.5", "2:335/1.5"},
      {"2:335/1.0", "2:335/1"},
      {"1:249/106@fidonet", "1:249/106"},
      {"65535:65534/65535.65535", "65535:65534/65535.65535"},
      {"2:335", nullptr},
      {"2:335/", nullptr},
      {"0:335/1", nullptr},
      {"2:65535/1", nullptr},
      {"2:335/65536", nullptr},
      {"2:335/1.", nullptr},
      {"2:335/1 ", nullptr},
      {"2:335/1@", nullptr},
      {"-2:335/1", nullptr},
      {"2:335/000001", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<FtnAddress> address = parse_address(row.text);
    ASSERT_EQ(address.has_value(), row.formatted != nullptr);
    if (address) {
      EXPECT_EQ(format_address(*address), row.formatted);
    }
  }
  EXPECT_EQ(echo_tag("vorlen.Stats"), "VORLEN.STATS");
  EXPECT_EQ(echo_tag(std::string(60, 'a')), std::string(60, 'A'));
  EXPECT_EQ(echo_tag(std::string(61, 'A')), "");
  EXPECT_EQ(echo_tag("TWO WORDS"), "");
  EXPECT_EQ(echo_tag(""), "");
  // 19800 seconds are 5 hours 30 minutes, and 12600 are 3 hours 30. Only the west gets a sign;
  // east of UTC there is no plus.
  EXPECT_EQ(post::tzutc(19800), "0530");
  EXPECT_EQ(post::tzutc(-12600), "-0330");
  EXPECT_EQ(post::tzutc(0), "0000");
}

// Lists names that start with a dot as well, so a forgotten ".vorlen-*.tmp" is seen. The order is
// unspecified, so callers compare the count or expect an empty list.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PostTest, PacketNeverReplacesAFile) {
  for (const post::TempKind kind :
       {post::TempKind::kUnnamed, post::TempKind::kNamed}) {
    SCOPED_TRACE(kind == post::TempKind::kNamed ? "named" : "unnamed");
    ScopedTempDir dir;
    dir.write("0000ffff.pkt", "old");
    dir.write("00010000.pkt", "older");
    std::string path;
    {
      // The inner block ends the PacketFile before the directory is listed, so that its destructor
      // has done its cleaning up by then.
      post::PacketFile file(dir.path(), kind);
      file.write("new");
      // 0000ffff and 00010000 are taken, so publish counts on to 00010001.
      path = file.publish(0xffff);
    }
    EXPECT_EQ(path, dir.path() + "/00010001.pkt");
    EXPECT_EQ(file_bytes(path), "new");
    EXPECT_EQ(file_bytes(dir.path() + "/0000ffff.pkt"), "old");
    EXPECT_EQ(files_in(dir.path()).size(), 3u);  // no temporary file left
  }
}

// The packet password comes from the first line of its file, into the
// header's 8 bytes; a file that cannot give one ends the run before the
// inbound is touched.
TEST(PostTest, PacketPasswordFromItsFile) {
  ScopedTempDir dir;
  // The password file lies beside the inbound, not in it, so a listing of the inbound shows
  // packets only.
  std::filesystem::create_directory(dir.path() + "/inbound");
  PostOptions options = options_for("2:335/1");
  options.inbound = dir.path() + "/inbound";
  struct Row {
    std::string file;    // the file's bytes
    std::string header;  // the header's 8 bytes, or empty: refused
  };
  // A short password is filled up with NULs; one of 8 characters leaves no room for any. A CR
  // before the line end is dropped and later lines are ignored.
  const Row rows[] = {
      {"Secret\n", std::string("Secret\0\0", 8)},
      {"12345678\r\nnext line\n", "12345678"},
      {"no-end", std::string("no-end\0\0", 8)},
      {"123456789\n", ""},
      {"\n", ""},
      {"two words\n", ""},
      {"tab\there\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    options.password_file = dir.write("pw", row.file);
    if (row.header.empty()) {
      // Posting initializes options_, and with it the password, before file_. A refused password
      // therefore ends the run before the inbound is opened; swapping the two members would break
      // this.
      EXPECT_EQ(fatal_message_of([&] { Posting posting(options); }),
                "vorlen: the packet password in " + options.password_file +
                    " must be its first line, 1 to 8 characters without "
                    "blanks\n");
      continue;
    }
    {
      Posting posting(options);
      posting.post("report\n");
    }
    const std::vector<std::string> packets = files_in(options.inbound);
    ASSERT_EQ(packets.size(), 1u);
    const std::string path = options.inbound + "/" + packets[0];
    // The password starts after twelve words, the product code byte and the major revision byte:
    // 12 * 2 + 2 = 26.
    EXPECT_EQ(file_bytes(path).substr(26, 8), row.header);
    // Clears the inbound so that the next accepted row again finds exactly one packet, and the
    // check at the end finds none.
    std::filesystem::remove(path);
  }
  options.password_file = dir.path() + "/missing";
  EXPECT_EQ(fatal_message_of([&] { Posting posting(options); }),
            "vorlen: cannot read the packet password: " +
                options.password_file + ": No such file or directory\n");
  EXPECT_TRUE(files_in(options.inbound).empty());
}

// A file system mounted for one test, unmounted when it ends.
class ScopedMount {
 public:
  ScopedMount(const std::string& dir, const char* options) : dir_(dir) {
    // Mounting needs privileges that a test run may lack, even as root in a container. The result
    // is kept so that the caller can skip its row and the destructor unmounts only what was
    // mounted here.
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
  }
  ~ScopedMount() {
    if (mounted_) ::umount(dir_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_;
};

// The file size limit of the process for one test; SIGXFSZ ignored meanwhile.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t size) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // A write beyond the limit raises SIGXFSZ, which by default kills the process. With the signal
    // ignored the write fails with EFBIG instead, the error that the test wants to see.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, but could not restore a lowered hard limit.
    limit.rlim_cur = size;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST(PostTest, FailuresLeaveNoFileBehind) {
  enum class Trouble { kMissing, kNotADirectory, kReadOnly, kFullDisk,
                       kFileSizeLimit, kReportFails };
  struct Row {
    const char* name;
    Trouble trouble;
    int err;  // the error in the message; 0: the report's own message
  };
  // Root is not held back by permission bits, so for root the read-only case needs a read-only
  // mount and gives EROFS; other users get EACCES from the directory's mode.
  const Row rows[] = {
      {"missing directory", Trouble::kMissing, ENOENT},
      {"not a directory", Trouble::kNotADirectory, ENOTDIR},
      {"read-only directory", Trouble::kReadOnly,
       ::geteuid() == 0 ? EROFS : EACCES},
      {"full disk", Trouble::kFullDisk, ENOSPC},
      {"file size limit", Trouble::kFileSizeLimit, EFBIG},
      {"report fails", Trouble::kReportFails, 0},
  };
  const std::string report = long_report(250);  // 20000 bytes
  for (const post::TempKind kind :
       {post::TempKind::kUnnamed, post::TempKind::kNamed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) +
                   (kind == post::TempKind::kNamed ? ", named" : ""));
      ScopedTempDir scratch;
      PostOptions options = options_for("2:335/1");
      options.inbound = scratch.path() + "/inbound";
      // Declared after scratch, so destroyed before it: the file system is unmounted before the
      // directory under it is removed. This also holds for rows left early by continue.
      std::optional<ScopedMount> mount;
      std::optional<ScopedFileSizeLimit> limit;
      switch (row.trouble) {
        case Trouble::kMissing:
          break;
        case Trouble::kNotADirectory:
          scratch.write("inbound", "");
          break;
        case Trouble::kReadOnly:
          std::filesystem::create_directory(options.inbound);
          if (::geteuid() == 0) {
            mount.emplace(options.inbound, "ro");
            if (!mount->mounted()) {
              std::printf("cannot mount a file system: row skipped\n");
              continue;
            }
          } else {
            ::chmod(options.inbound.c_str(), 0555);
          }
          break;
        case Trouble::kFullDisk:
          std::filesystem::create_directory(options.inbound);
          // 16384 bytes hold the empty temporary file but not a packet with 20065 bytes of report,
          // so the constructor succeeds and write() fails.
          mount.emplace(options.inbound, "size=16k");
          if (!mount->mounted()) {
            std::printf("cannot mount a file system: row skipped\n");
            continue;
          }
          break;
        case Trouble::kFileSizeLimit:
          std::filesystem::create_directory(options.inbound);
          // Room for the report's text, not for the packet.
          limit.emplace(report.size() + 100);
          break;
        case Trouble::kReportFails:
          std::filesystem::create_directory(options.inbound);
          break;
      }
      bool report_made = false;
      const std::string message = fatal_message_of([&] {
        // The same order as in a real run: first the Posting, then the report. In the kReportFails
        // row the fatal error comes while the Posting already holds its temporary file, which its
        // destructor must remove.
        Posting posting(options, kind);
        // The report is made once the inbound holds the packet's file.
        if (row.trouble == Trouble::kReportFails) {
          fatal("unable to read file: squish.log: Is a directory\n");
        }
        report_made = true;
        posting.post(report);
      });
      // The limit holds for the whole process, so it is lifted before anything else is written,
      // such as test output sent to a file.
      limit.reset();
      if (row.err == 0) {
        EXPECT_EQ(message, "unable to read file: squish.log: Is a directory\n");
      } else {
        EXPECT_EQ(message, "unable to write packet: " + options.inbound +
                               ": " + std::strerror(row.err) + "\n");
      }
      // Where the directory is missing or unwritable, the failure comes
      // before the report is made (and the log read).
      EXPECT_EQ(report_made, row.trouble == Trouble::kFullDisk ||
                                 row.trouble == Trouble::kFileSizeLimit);
      // In the first two cases there is no directory to list. A mounted file system is still in
      // place here, so the listing shows its files and not the directory beneath it.
      if (std::filesystem::is_directory(options.inbound)) {
        EXPECT_EQ(files_in(options.inbound), std::vector<std::string>{});
      }
    }
  }
}

TEST(PostTest, RunsAtTheSameTimeTakeTheirOwnDatesAndSerials) {
  // Three processes post into one inbound at once, one of them a report of
  // two parts: four messages, no MSGID and no date twice, as tossers take
  // a message with the date and subject of another for a dupe.
  ScopedTempDir dir;
  PostOptions options = options_for("2:335/1");
  options.inbound = dir.path();
  options.part_size = 4000;
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    // With parts of 4000 bytes the 4865 bytes of the first report need two, while the 865 bytes of
    // the others fit in one: 2 + 1 + 1 messages.
    const std::string report = long_report(i == 0 ? 60 : 10);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        // Each child makes its Posting after the fork and so opens the inbound itself. A
        // descriptor opened before the fork would share one flock lock among the children, and
        // none would wait for another.
        Posting(options).post(report);
      } catch (...) {
        status = 1;
      }
      // Leaves without running destructors or exit handlers: the child's copy of dir would
      // otherwise remove the directory while the other processes still use it.
      std::_Exit(status);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    // All children must have ended before the inbound is read, or a packet not yet named would be
    // missing from the count.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> msgids;
  std::set<std::string> dates;
  int messages = 0;
  for (const std::string& name : files_in(dir.path())) {
    for (const Message& m : read_packet(file_bytes(dir.path() + "/" + name))) {
      const std::size_t at = m.text.find("\x01MSGID: ");
      // Takes the whole kludge up to its CR. Two runs that started from the same second would give
      // equal entries, and the sets would then hold fewer than four.
      msgids.insert(m.text.substr(at, m.text.find('\r', at) - at));
      dates.insert(m.date);
      ++messages;
    }
  }
  EXPECT_EQ(messages, 4);
  EXPECT_EQ(msgids.size(), 4u);
  EXPECT_EQ(dates.size(), 4u);
}

}  // namespace
}  // namespace vorlen
