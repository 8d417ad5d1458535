// Text from the log in every output of a run: names and problem lines that
// remote systems wrote, read from a log and written as the text report,
// JSON, the HTML page and a posted packet.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/shown.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "problems/password_forms_test.h"
#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::password_forms;
using testing::PasswordForm;
using testing::ScopedTempDir;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The control bytes of `text` other than `line_end`, as hex numbers.
std::string control_bytes(std::string_view text, char line_end) {
  std::string found;
  for (const char c : text) {
    if (c != line_end && is_control_byte(static_cast<unsigned char>(c))) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(c));
      found += hex;
    }
  }
  return found;
}

// One run of vorlen with `args` after the program's name; what it wrote to
// standard error goes to `err`.
void run_with(std::vector<std::string> args, std::string& err) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  const CommandLine command =
      parse_command_line(static_cast<int>(argv.size()), argv.data(), 0);
  ASSERT_EQ(command.action, Action::kRun) << command.error;
  ::testing::internal::CaptureStderr();
  run_report(command.options);
  err += ::testing::internal::GetCapturedStderr();
  reset_store();
}

// Area tags, nodes and dates as a remote system can make the tosser log
// them (a name ends at a blank, a comma or the line end).
std::string hostile_log() {
  const std::string sqsh = " 06 May 11:56:58 SQSH ";
  std::string log = "+ 06\x1bMay 11:56:57 SQSH Begin, Squish/2 v1.11\n";
  log += "#" + sqsh + " Orig=2:5020/1\x1b[31m, Dest=2:5020/9.0\n";
  int toss = 0;
  for (const char* tag : {"SEEN-BY:", "---", "\x01PATH:", "AREA:R50.SYSOP",
                          "CR\rIN", "LF\nIN", "\x1a", "\x1b]0;owned\x07",
                          "\x1b[2J\x1b[H", "DEL\x7f", "\x80\x9f\xa0\xff"}) {
    char counts[32];
    std::snprintf(counts, sizeof counts, " (Toss=%04d)\n", ++toss);
    log += ":" + sqsh + "   " + tag + counts;
  }
  log += " " + sqsh + "ZIPing mail for 2:5020/2\x1b[5m (1234 bytes)\n";
  log += "!" + sqsh + "Can't create area \x1b[2J.SYSOP\n";
  log += "!" + sqsh + "Insecure packet from 2:5020/3\x1b[0m.0\n";
  log += "+ 06 May 11:57:01 SQSH End.  Toss=66 (1/s), sent=0\n";
  return log;
}

// Every password form of the problems tests and the hostile names, in the
// text report, JSON, the page, the posted packet, on standard error and in
// the history file: no password, and no control byte but the line ends of
// the text (and, in the packet, beyond the report's own text, the bytes of
// the packet).
TEST(LogTextTest, NoPasswordAndNoControlByteInAnyOutput) {
  ScopedTempDir dir;
  std::string log = hostile_log();
  for (const PasswordForm& form : password_forms()) {
    std::string tool = form.tool;
    tool.resize(4, ' ');
    log += "! 06 May 11:57:02 " + tool + " " + form.message + "\n";
  }
  const std::string log_path = dir.write("squish.log", log);
  const std::string cfg = dir.write("squish.cfg", "EchoArea IDLE\x1b[5m x\n");
  std::filesystem::create_directory(dir.path() + "/in");
  std::string err;
  std::vector<std::string> outputs;
  for (const char* format : {"text", "json", "html"}) {
    const std::string out = dir.path() + "/report." + format;
    run_with({"-q", "-c", cfg, "--problems", "--activity",
              std::string("--format=") + format,
              "-o", out, log_path},
             err);
    outputs.push_back(contents(out));
  }
  run_with({"-c", cfg, "--problems", "--post=STATS",
            "--inbound=" + dir.path() + "/in", "--address=2:5020/1", log_path},
           err);
  // Recorded into a history: its report is one more output, and the file,
  // as bytes, is searched below too.
  const std::string history = dir.path() + "/history.db";
  run_with({"-q", "-c", cfg, "--history=" + history, log_path}, err);
  run_with({"-q", "-c", cfg, "--problems", "--activity",
            "--history=" + history, "-o", dir.path() + "/history.txt"},
           err);
  outputs.push_back(contents(dir.path() + "/history.txt"));
  std::vector<std::string> packets;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.path() + "/in")) {
    packets.push_back(contents(entry.path().string()));
  }
  ASSERT_EQ(packets.size(), 1u);
  const std::string& packet = packets[0];

  const char* const names[] = {"text", "JSON", "HTML", "from the history"};
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_NE(outputs[i].find("Bad pwd in packet: got=`*"), std::string::npos);
    EXPECT_EQ(control_bytes(outputs[i], '\n'), "");
  }
  // The posted message's text: from the report's title to its origin line.
  const std::size_t title =
      packet.find("Squish log report for", packet.find("AREA:STATS\r"));
  const std::size_t origin = packet.find("\r * Origin: ");
  ASSERT_NE(title, std::string::npos);
  ASSERT_NE(origin, std::string::npos);
  EXPECT_EQ(control_bytes(packet.substr(title, origin - title), '\r'), "");
  EXPECT_EQ(control_bytes(err, '\n'), "");

  // The names are there as shown, in the activity sections too.
  const std::size_t activity = outputs[0].find("Echo area activity");
  ASSERT_NE(activity, std::string::npos);
  EXPECT_NE(outputs[0].find("\nCR?IN  ", activity), std::string::npos);
  EXPECT_NE(outputs[0].find("Squish log report for 06?May 11:56:57 "
                            "through 06 May 11:57:01"),
            std::string::npos)
      << outputs[0];
  for (const char* name :
       {"\nSEEN-BY:                  ---     1",
        "\n---                       ---", "\n?PATH:                    ---",
        "\nCR?IN                     ---", "\n?]0;OWNED?                ---",
        "\n\x80\x9f\xa0\xff                      ---", "\n2:5020/1?[31m",
        "\n2:5020/2?[5m", "IDLE?[5M", "Can't create area ?[2J.SYSOP",
        "  2:5020/3?[0m.0 "}) {
    EXPECT_NE(outputs[0].find(name), std::string::npos) << name;
  }
  EXPECT_NE(packet.find("\rCR?IN                     ---"), std::string::npos);

  // The packet's binary header holds the time of the run, so a one-byte
  // secret would match its seconds now and then: only the message's text,
  // from its area line, is searched.
  std::vector<std::string> all = outputs;
  all.push_back(packet.substr(packet.find("AREA:STATS\r")));
  all.push_back(err);
  // The history is a binary file whose pages hold every byte value, so a
  // secret of one byte is not looked for in it: the report from it above
  // shows what its problem texts hold.
  const std::size_t history_at = all.size();
  all.push_back(contents(history));
  for (const PasswordForm& form : password_forms()) {
    SCOPED_TRACE(form.name);
    for (const std::string& secret : form.secrets) {
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (i == history_at && secret.size() < 2) continue;
        EXPECT_EQ(all[i].find(secret), std::string::npos)
            << "output " << i << " shows " << secret;
      }
    }
  }
}

}  // namespace
}  // namespace vorlen
