/*
 * Checks parse_command_line by handing it lists of arguments and comparing the CommandLine that
 * comes back with the one expected. Each list goes through the helper parse, which builds a
 * C-style argv and fixes the time of the run at 0, so results do not depend on the clock. Tables
 * of rows cover the choice between the two forms, the format taken from the output name, the wrong
 * uses of posting and the order of the activity table; single expectations cover defaults and the
 * help text. The action decides what is compared: error rows are held to their message, the others
 * to the options read. All cases run in one process, so reading a command line must leave nothing
 * behind that changes how the next one is read.
 */
#include "driver/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// One command line and its expected result. When action is kError only action and error are
// compared, so such rows carry fillers in the other columns, such as an empty config where a run
// would show squish.cfg.
struct Row {
  const char* name;
  std::vector<std::string> args;  // after the program's name
  Action action;
  CommandForm form;
  std::string config;
  std::vector<std::string> logs;
  bool quiet;
  // 0 is what a command line without --top leaves here. It cannot be mistaken for a given value,
  // since --top=0 is refused.
  std::int64_t top;
  std::string error;  // the start of the message, for kError
};

// Runs the parser the way main would. The strings are copied because argv needs pointers to
// writable characters, which a const vector cannot give. The copy ends with this function, so
// whatever the result keeps from the arguments has to be its own copy, as the std::string members
// of Options are.
CommandLine parse(const std::vector<std::string>& args) {
  std::vector<std::string> storage = args;
  // The program's name goes in before any pointer is taken: inserting at the front moves the
  // strings and may reallocate the vector, which would leave earlier data() pointers dangling.
  storage.insert(storage.begin(), "vorlen");
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  // A C argv ends with a null pointer that argc does not count. That is why argc below comes from
  // storage and not from argv, which is one longer.
  argv.push_back(nullptr);
  // With now at 0, words such as "today" are resolved against a fixed moment, not the day the test
  // runs.
  return parse_command_line(static_cast<int>(storage.size()), argv.data(), 0);
}

constexpr auto k1996 = CommandForm::k1996;
constexpr auto kOpt = CommandForm::kOptions;

// The rows around -c mark the border between the forms. "-c--top=3" with "top.log" is the 1996
// form, and the configuration is literally named "--top=3". With "--top=3" in second place the
// command line moves to the option form: -c still takes its attached text, the second argument is
// read as an option, and no log remains, hence the error. A lone "-" counts as a log, not as an
// option. A --top beyond 64 bits is held at INT64_MAX, not refused.
const Row kRows[] = {
    // The command lines of 1996 keep their meaning.
    {"no argument", {}, Action::kUsage, k1996, "squish.cfg", {}, false, 0, ""},
    {"log alone", {"squish.log"}, Action::kRun, k1996, "squish.cfg",
     {"squish.log"}, false, 0, ""},
    {"config and log", {"-cmy.cfg", "squish.log"}, Action::kRun, k1996,
     "my.cfg", {"squish.log"}, false, 0, ""},
    {"standard input", {"-cmy.cfg", "-"}, Action::kRun, k1996, "my.cfg",
     {"-"}, false, 0, ""},
    {"anything after -c", {"-c--top=3", "top.log"}, Action::kRun, k1996,
     "--top=3", {"top.log"}, false, 0, ""},
    {"lone standard input", {"-"}, Action::kRun, k1996, "squish.cfg", {"-"},
     false, 0, ""},
    // An option where 1996 read a file name takes the option form.
    {"lone --help", {"--help"}, Action::kHelp, kOpt, "squish.cfg", {}, false,
     0, ""},
    {"lone --version", {"--version"}, Action::kVersion, kOpt, "squish.cfg",
     {}, false, 0, ""},
    {"lone -h", {"-h"}, Action::kHelp, kOpt, "squish.cfg", {}, false, 0, ""},
    {"-h among others", {"a.log", "-qh"}, Action::kHelp, kOpt, "squish.cfg",
     {"a.log"}, true, 0, ""},
    {"lone -q", {"-q"}, Action::kError, kOpt, "", {}, false, 0,
     "vorlen: no log file given (- reads the log from standard input)\n"},
    {"lone -c with its path", {"-csquish.cfg"}, Action::kError, kOpt, "", {},
     false, 0, "vorlen: no log file given (- reads the log from standard input)\n"},
    {"-c apart, log forgotten", {"-c", "squish.cfg"}, Action::kError, kOpt,
     "", {}, false, 0, "vorlen: no log file given (- reads the log from standard input)\n"},
    {"-c and then an option", {"-cmy.cfg", "-q"}, Action::kError, kOpt, "",
     {}, false, 0, "vorlen: no log file given (- reads the log from standard input)\n"},
    {"-c and then a long option", {"-c--top=3", "--top=3"}, Action::kError,
     kOpt, "", {}, false, 0, "vorlen: no log file given (- reads the log from standard input)\n"},
    // Every other command line is the option form.
    {"two logs", {"a.log", "b.log"}, Action::kRun, kOpt, "squish.cfg",
     {"a.log", "b.log"}, false, 0, ""},
    {"config apart", {"-c", "my.cfg", "a.log"}, Action::kRun, kOpt, "my.cfg",
     {"a.log"}, false, 0, ""},
    {"-c apart before standard input", {"-c", "my.cfg", "-"}, Action::kRun,
     kOpt, "my.cfg", {"-"}, false, 0, ""},
    {"log before option", {"a.log", "-cmy.cfg"}, Action::kRun, kOpt, "my.cfg",
     {"a.log"}, false, 0, ""},
    {"long config", {"--config=my.cfg", "a.log"}, Action::kRun, kOpt,
     "my.cfg", {"a.log"}, false, 0, ""},
    {"quiet and top", {"-q", "a.log", "--top=5"}, Action::kRun, kOpt,
     "squish.cfg", {"a.log"}, true, 5, ""},
    {"top apart, past the range", {"--top", "99999999999999999999", "a.log"},
     Action::kRun, kOpt, "squish.cfg", {"a.log"}, false, INT64_MAX, ""},
    {"double dash ends options", {"-q", "--", "-c.log", "-"}, Action::kRun,
     kOpt, "squish.cfg", {"-c.log", "-"}, true, 0, ""},
    {"help among others", {"-q", "--help", "a.log"}, Action::kHelp, kOpt,
     "squish.cfg", {"a.log"}, true, 0, ""},
    {"version among others", {"a.log", "b.log", "--version"},
     Action::kVersion, kOpt, "squish.cfg", {"a.log", "b.log"}, false, 0, ""},
    // Wrong option forms.
    {"upper-case option", {"-Cmy.cfg", "a.log"}, Action::kError, kOpt, "", {},
     false, 0, "vorlen: unknown option '-C'\n"},
    {"unknown long option", {"--tpo=3", "a.log"}, Action::kError, kOpt, "",
     {}, false, 0, "vorlen: unknown option '--tpo=3'\n"},
    {"missing value", {"a.log", "--top"}, Action::kError, kOpt, "", {}, false,
     0, "vorlen: option '--top' needs a value\n"},
    {"missing config", {"a.log", "-c"}, Action::kError, kOpt, "", {}, false,
     0, "vorlen: option '-c' needs a value\n"},
    {"top of 0", {"--top=0", "a.log"}, Action::kError, kOpt, "", {}, false, 0,
     "vorlen: --top needs a whole number of at least 1, not '0'\n"},
    {"top not a number", {"--top=5x", "a.log"}, Action::kError, kOpt, "", {},
     false, 0, "vorlen: --top needs a whole number of at least 1, not '5x'\n"},
    {"negative top", {"--top=-1", "a.log"}, Action::kError, kOpt, "", {},
     false, 0, "vorlen: --top needs a whole number of at least 1, not '-1'\n"},
    {"bad format", {"--format=xml", "a.log"}, Action::kError, kOpt, "", {},
     false, 0, "vorlen: --format must be text, json or html, not 'xml'\n"},
    {"bad by", {"--by=week", "a.log"}, Action::kError, kOpt, "", {}, false, 0,
     "vorlen: --by must be month, day or hour, not 'week'\n"},
    {"by in upper case", {"--by=DAY", "a.log"}, Action::kError, kOpt, "", {},
     false, 0, "vorlen: --by must be month, day or hour, not 'DAY'\n"},
    {"no log", {"-q", "-cmy.cfg"}, Action::kError, kOpt, "", {}, false, 0,
     "vorlen: no log file given (- reads the log from standard input)\n"},
    {"standard input twice", {"-", "-"}, Action::kError, kOpt, "", {}, false,
     0, "vorlen: standard input (-) can be given only once\n"},
    {"value to a flag", {"--quiet=yes", "a.log"}, Action::kError, kOpt, "",
     {}, false, 0, "vorlen: unknown option '--quiet=yes'\n"},
    // A history: recorded in with logs, reported from without.
    {"history without logs", {"--history=h.db", "--since=2026-11"},
     Action::kRun, kOpt, "squish.cfg", {}, false, 0, ""},
    {"history with a log", {"--history", "h.db", "a.log"}, Action::kRun,
     kOpt, "squish.cfg", {"a.log"}, false, 0, ""},
    {"history, period and logs", {"--history=h.db", "--since=today", "a.log"},
     Action::kError, kOpt, "", {}, false, 0,
     "vorlen: --since and --until choose days of the history: give them "
     "without logs\n"},
    {"history, time of day", {"--history=h.db", "--until=2026-11-02 06:00"},
     Action::kError, kOpt, "", {}, false, 0,
     "vorlen: --until names whole days of the history: YYYY-MM, YYYY-MM-DD, "
     "today or yesterday, not '2026-11-02 06:00'\n"},
    {"problems from a history", {"--history=h.db", "--problems"},
     Action::kRun, kOpt, "squish.cfg", {}, false, 0, ""},
    {"problems recorded", {"--history=h.db", "--problems", "a.log"},
     Action::kRun, kOpt, "squish.cfg", {"a.log"}, false, 0, ""},
};

// Rows are independent of each other, so a new one can go anywhere in the table. The checks are
// EXPECT, not ASSERT, so that a failing row does not hide the ones after it.
TEST(CommandLineTest, EachFormReadsAsItShould) {
  for (const Row& row : kRows) {
    // Adds the row's name to a failure message; without it, a failure in the loop would not tell
    // which command line was read.
    SCOPED_TRACE(row.name);
    const CommandLine command = parse(row.args);
    EXPECT_EQ(command.action, row.action);
    if (row.action == Action::kError) {
      // The text is compared in full, its line end included, so rewording a message means changing
      // its rows too.
      EXPECT_EQ(command.error, row.error);
      continue;
    }
    // Help and version rows get here as well, so the options read beside them must be filled in.
    // For "a.log" and "-qh" that means quiet is true and a.log is in the logs.
    EXPECT_EQ(command.options.form, row.form);
    EXPECT_EQ(command.options.config, row.config);
    EXPECT_EQ(command.options.logs, row.logs);
    EXPECT_EQ(command.options.quiet, row.quiet);
    EXPECT_EQ(command.options.report.top, row.top);
  }
}

// A configuration named in the option form must open; the default, or one
// named the 1996 way, may be missing.
TEST(CommandLineTest, NamedConfiguration) {
  // Three arguments cannot be the 1996 form, so -c counts as naming the file here.
  EXPECT_TRUE(parse({"-c", "my.cfg", "a.log"}).options.config_named);
  EXPECT_TRUE(parse({"--config=my.cfg", "-q", "a.log"}).options.config_named);
  EXPECT_FALSE(parse({"-q", "a.log"}).options.config_named);
  // Exactly two arguments, the first with its path attached to -c: this is the 1996 form, and the
  // flag stays false although a path was given.
  EXPECT_FALSE(parse({"-cmy.cfg", "a.log"}).options.config_named);
}

TEST(CommandLineTest, FormatsAndHelpText) {
  // Two arguments alone do not make the 1996 form. The first one does not start with -c, so the
  // options are read.
  EXPECT_EQ(parse({"--format=json", "a"}).options.report.format,
            ReportFormat::kJson);
  EXPECT_EQ(parse({"a", "--format", "html"}).options.report.format,
            ReportFormat::kHtml);
  EXPECT_EQ(parse({"a", "b"}).options.report.format, ReportFormat::kText);
  EXPECT_EQ(parse({"-o", "r.txt", "a"}).options.output, "r.txt");
  EXPECT_EQ(parse({"a", "--output=r.txt"}).options.output, "r.txt");
  EXPECT_EQ(parse({"-q", "a"}).options.output, "");
  // An empty name is refused instead of being stored, because an empty output already means
  // standard output, as the line above shows.
  EXPECT_EQ(parse({"--output=", "a"}).error,
            "vorlen: -o/--output needs a file name\n");
  EXPECT_TRUE(parse({"a", "--problems"}).options.problems);
  EXPECT_FALSE(parse({"a", "b"}).options.problems);
  EXPECT_EQ(parse({"--problems=yes", "a"}).error,
            "vorlen: unknown option '--problems=yes'\n");
  // --by in any order and repeated: each table once.
  const TimeTablesWanted none = parse({"a", "b"}).options.report.by;
  // Without --by no table is wanted; there is no default one.
  EXPECT_FALSE(none.month || none.day || none.hour);
  const TimeTablesWanted by =
      parse({"--by=hour", "a", "--by", "day", "--by=hour"}).options.report.by;
  // The three uses of --by add up as flags: hour, day and hour again give day and hour, and month
  // stays unset. Neither the order nor the repeat leaves a trace.
  EXPECT_FALSE(by.month);
  EXPECT_TRUE(by.day);
  EXPECT_TRUE(by.hour);
  // Every option of the table is in the help.
  const std::string help = help_text();
  // These are searched for as plain substrings, so the spelling of the placeholder, such as N or
  // FILE, is checked along with the option. The list is kept by hand: a new option is not looked
  // for until its name is added.
  for (const char* name :
       {"--config=FILE", "--quiet", "--top=N", "--format=FORMAT", "--by=WHAT",
        "--output=FILE", "--problems", "--help", "--version",
        "--password-file=FILE", "--post-empty"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  // A search backwards from position 0 can match only at the very start, so this asks whether the
  // help begins with the 1996 usage line.
  EXPECT_EQ(help.rfind(kUsageLine, 0), 0u);
  // One line an option, and every line fits a terminal of 80 columns.
  std::size_t start = 0;
  // Each turn measures one line, from start up to but not including its line end. A line end at
  // offset 79 of the first line gives 79 and passes; one at offset 80 fails. Text after the last
  // line end would not be measured, as the loop stops when no further one is found.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

// Covers posting from three sides: every value given, the fewest arguments it accepts, and a name
// exactly at its byte limit.
TEST(PostOptionsTest, ValuesAndDefaults) {
  const CommandLine given =
      parse({"-q", "--post=vorlen.stats", "--inbound=/fido/in", "a.log",
             "--address=2:335/1.5", "--from=Sysop", "--to=All Sysops",
             "--subject=Weekly", "--origin=The BBS", "--post-size=4000",
             "--password-file=/etc/fido/pw", "--post-empty"});
  // ASSERT stops the test here, since the lines below dereference the optional; the parser's
  // message is printed to say why the command line was refused.
  ASSERT_EQ(given.action, Action::kRun) << given.error;
  ASSERT_TRUE(given.options.post.has_value());
  // Refers into given, which lives to the end of the test.
  const PostOptions& post = *given.options.post;
  // The tag was given as vorlen.stats: it is stored in upper case, unlike the names and texts
  // below, which keep their letters.
  EXPECT_EQ(post.area, "VORLEN.STATS");
  EXPECT_EQ(post.inbound, "/fido/in");
  ASSERT_TRUE(post.address.has_value());
  // Formatting the parsed address must give back the text it was read from, so the point number 5
  // has survived the parse.
  EXPECT_EQ(format_address(*post.address), "2:335/1.5");
  EXPECT_EQ(post.from, "Sysop");
  EXPECT_EQ(post.to, "All Sysops");
  EXPECT_EQ(post.subject, "Weekly");
  EXPECT_EQ(post.origin, "The BBS");
  // The smallest size accepted; 3999 is among the wrong uses further down.
  EXPECT_EQ(post.part_size, 4000u);
  // The -q of the command line is handed on to the post. The plain case below, without -q, leaves
  // it false.
  EXPECT_TRUE(post.quiet);
  EXPECT_EQ(post.password_file, "/etc/fido/pw");
  EXPECT_EQ(post.password, "");  // read when the post is made
  EXPECT_TRUE(post.post_empty);

  // --post and --inbound are both needed, so this is the shortest posting command line. What
  // follows are the defaults for everything else.
  const CommandLine plain = parse({"--post=STATS", "--inbound=in", "a.log"});
  ASSERT_TRUE(plain.options.post.has_value());
  // No address is invented when none is given; the optional stays empty.
  EXPECT_FALSE(plain.options.post->address.has_value());
  EXPECT_EQ(plain.options.post->from, "vorlen");
  EXPECT_EQ(plain.options.post->to, "All");
  EXPECT_EQ(plain.options.post->subject, "");
  EXPECT_EQ(plain.options.post->origin, "vorlen statistics");
  EXPECT_EQ(plain.options.post->part_size, 16000u);
  EXPECT_FALSE(plain.options.post->quiet);
  EXPECT_EQ(plain.options.post->password_file, "");
  EXPECT_FALSE(plain.options.post->post_empty);
  // The presence of the optional is itself the sign that a post is wanted, so a run without --post
  // must leave it empty.
  EXPECT_FALSE(parse({"a.log", "b.log"}).options.post.has_value());

  // One byte plus 17 two-byte characters: 1 + 17 * 2 = 35 bytes, but only 18 characters. That is
  // the longest name allowed, as the limit counts bytes.
  std::string utf8_35 = "n";
  for (int i = 0; i < 17; ++i) utf8_35 += "\xc3\xbc";
  const CommandLine full = parse({"--post=STATS", "--inbound=in",
                                  "--from=" + utf8_35, "a.log"});
  ASSERT_EQ(full.action, Action::kRun) << full.error;
  // The name comes back byte for byte, neither cut nor converted.
  EXPECT_EQ(full.options.post->from, utf8_35);
}

// The format: --format when given, else the name of the -o file, else text.
TEST(CommandLineTest, FormatFromOutputName) {
  // Local to this test; it hides the Row of the large table above.
  struct Row {
    std::vector<std::string> args;
    ReportFormat format;
  };
  // Only the ending of the last path component counts, in either case of letters. "PAGE.HTM" gives
  // HTML, while "html" has no dot, "page.html.old" ends in something else, and the dot of
  // ".json/report" belongs to a directory. An explicit --format wins on either side of -o.
  const Row rows[] = {
      {{"-o", "page.html", "a"}, ReportFormat::kHtml},
      {{"a", "--output=/srv/www/PAGE.HTM"}, ReportFormat::kHtml},
      {{"-o", "r.json", "a"}, ReportFormat::kJson},
      {{"-o", "r.Json", "a"}, ReportFormat::kJson},
      {{"-o", "report.txt", "a"}, ReportFormat::kText},
      {{"-o", "html", "a"}, ReportFormat::kText},
      {{"-o", "page.html.old", "a"}, ReportFormat::kText},
      {{"-o", ".json/report", "a"}, ReportFormat::kText},
      {{"-o", "page.html", "--format=text", "a"}, ReportFormat::kText},
      {{"--format=json", "-o", "page.html", "a"}, ReportFormat::kJson},
      {{"a", "b"}, ReportFormat::kText},
  };
  for (const Row& row : rows) {
    // Reads the second argument, so every row needs at least two.
    SCOPED_TRACE(row.args[1]);
    const CommandLine command = parse(row.args);
    // A refused command line ends the whole test here, with its message, and the rows after it are
    // not tried.
    ASSERT_EQ(command.action, Action::kRun) << command.error;
    EXPECT_EQ(command.options.report.format, row.format);
  }
  // A post with -o is refused for the -o, not for the format its name
  // would give.
  EXPECT_EQ(parse({"--post=S", "--inbound=in", "-o", "p.html", "a"}).error,
            "vorlen: --post and -o/--output cannot be given together\n");
}

// Each command line must be refused with exactly the message given. Where a row breaks more than
// one rule, the message also fixes which is reported: with --subject and --post-size both given
// without --post, it is --subject.
TEST(PostOptionsTest, WrongUses) {
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  // 36 times the letter n, one byte over the limit for a name.
  const std::string name36(36, 'n');
  // The part shared by the messages for --from, --to and --subject, whose limits are all counted
  // in bytes.
  const std::string kOneByte =
      "one-byte characters (a UTF-8 character counts its 2 to 4 bytes)";
  std::string utf8_35 = "n";
  for (int i = 0; i < 17; ++i) utf8_35 += "\xc3\xbc";  // 17 x u umlaut
  // 35 + 1 = 36 bytes but only 19 characters, so a limit counted in characters would let it pass.
  const std::string utf8_36 = utf8_35 + "n";
  // Expected for both spellings, --password=secret and --password followed by its value. The
  // message does not repeat the value, unlike those that quote what was wrong.
  const std::string kPasswordRefused =
      "vorlen: a password on the command line can be read by every user "
      "(ps): put it in a file and give --password-file=FILE\n";
  // Limits are tried one step outside: 3999 and 60001 around the range of 4000 to 60000, 36 bytes
  // against 35. Options that belong to a post are refused without --post, and an empty value is
  // refused rather than taken as not given.
  const Row rows[] = {
      {{"--post=STATS", "a.log"}, "vorlen: --post needs --inbound=DIR\n"},
      {{"--inbound=in", "a.log", "b.log"},
       "vorlen: --inbound is used only with --post\n"},
      {{"--subject=x", "--post-size=5000", "a.log", "b.log"},
       "vorlen: --subject is used only with --post\n"},
      {{"--post=STATS", "--inbound=in", "--format=json", "a.log"},
       "vorlen: --post posts the text report: --format must be text\n"},
      {{"--post=STATS", "--inbound=in", "-o", "r.txt", "a.log"},
       "vorlen: --post and -o/--output cannot be given together\n"},
      {{"--post=TWO WORDS", "--inbound=in", "a.log"},
       "vorlen: --post needs an echo tag of 1 to 60 characters, no blanks, "
       "not 'TWO WORDS'\n"},
      {{"--post=STATS", "--inbound=", "a.log"},
       "vorlen: --inbound needs a directory\n"},
      {{"--post=STATS", "--inbound=in", "--address=2:335", "a.log"},
       "vorlen: --address needs an address such as 2:335/1 or 2:335/1.5, "
       "not '2:335'\n"},
      {{"--post=STATS", "--inbound=in", "--from=" + name36, "a.log"},
       "vorlen: --from needs a name of 1 to 35 " + kOneByte + ", not '" +
           name36 + "'\n"},
      {{"--post=STATS", "--inbound=in", "--to=", "a.log"},
       "vorlen: --to needs a name of 1 to 35 " + kOneByte + ", not ''\n"},
      {{"--post=STATS", "--inbound=in", "--subject=a\tb", "a.log"},
       "vorlen: --subject needs a text of 1 to 71 " + kOneByte +
           ", not 'a\tb'\n"},
      // The packet stores the bytes given: 35 bytes of UTF-8 pass, one more
      // does not, whatever the number of characters they make.
      {{"--post=STATS", "--inbound=in", "--from=" + utf8_36, "a.log"},
       "vorlen: --from needs a name of 1 to 35 " + kOneByte + ", not '" +
           utf8_36 + "'\n"},
      {{"--post=STATS", "--inbound=in", "--origin=a\rb", "a.log"},
       "vorlen: --origin needs a text without control characters, "
       "not 'a\rb'\n"},
      {{"--post=STATS", "--inbound=in", "--post-size=3999", "a.log"},
       "vorlen: --post-size needs a number of bytes from 4000 to 60000, "
       "not '3999'\n"},
      {{"--post=STATS", "--inbound=in", "--post-size=60001", "a.log"},
       "vorlen: --post-size needs a number of bytes from 4000 to 60000, "
       "not '60001'\n"},
      {{"--post-empty", "a.log", "b.log"},
       "vorlen: --post-empty is used only with --post\n"},
      {{"--password-file=pw", "a.log", "b.log"},
       "vorlen: --password-file is used only with --post\n"},
      {{"--post=STATS", "--inbound=in", "--password-file=", "a.log"},
       "vorlen: --password-file needs a file name\n"},
      // A password in the arguments is refused, never taken for a file.
      {{"--post=STATS", "--inbound=in", "--password=secret", "a.log"},
       kPasswordRefused},
      {{"--post=STATS", "--inbound=in", "--password", "secret", "a.log"},
       kPasswordRefused},
  };
  for (const Row& row : rows) {
    // These rows have no name, so the expected message serves to tell them apart.
    SCOPED_TRACE(row.error);
    const CommandLine command = parse(row.args);
    EXPECT_EQ(command.action, Action::kError);
    EXPECT_EQ(command.error, row.error);
  }
}

}  // namespace
}  // namespace vorlen

namespace vorlen {
namespace {

// --activity alone orders by the last day; a value names another order,
// and only a known one is taken.
TEST(OptionsTest, ActivityAndItsOrder) {
  // The value of --activity must be attached with "=". In the row with "--activity" and then
  // "a.log", the second argument stays the log and the order is kLast. When the option is repeated
  // the last one wins: name, then first, gives kFirst. Values are matched with their case, so
  // "Total" is refused.
  const struct {
    std::vector<std::string> args;
    // nullopt means that no activity table was asked for. In rows with an error it is a filler and
    // is not compared.
    std::optional<ActivityOrder> order;
    // An empty text marks a row that must run; it is a pointer that must not be null, as the loop
    // reads its first character.
    const char* error;
  } rows[] = {
      {{"a.log", "b.log"}, std::nullopt, ""},
      {{"--activity", "a.log"}, ActivityOrder::kLast, ""},
      {{"--activity=dupes", "a.log"}, ActivityOrder::kDupes, ""},
      {{"--activity=name", "--activity=first", "a.log"},
       ActivityOrder::kFirst,
       ""},
      {{"--activity=", "a.log"},
       std::nullopt,
       "vorlen: --activity orders by last, first, name, total, daily or "
       "dupes, not ''\n"},
      {{"--activity=Total", "a.log"},
       std::nullopt,
       "vorlen: --activity orders by last, first, name, total, daily or "
       "dupes, not 'Total'\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[0]);
    const CommandLine command = parse(row.args);
    // Compared for each row, so a command line that runs must also leave the message empty.
    EXPECT_EQ(command.error, row.error);
    if (*row.error == '\0') {
      EXPECT_EQ(command.action, Action::kRun);
      EXPECT_EQ(command.options.report.activity, row.order);
    }
  }
}

}  // namespace
}  // namespace vorlen
