/*
 * Tests the posting options from the command line down to the point where a run would post. The
 * first two tests go through parse_command_line, so they cover the checks of single values, the
 * rules between options and the exact error texts. The third reads small configurations through
 * config_address alone. The last calls post_run with hand-made options that have no address,
 * catches the fatal message of each failure and then checks that the directory gained no file.
 */
#include "driver/post_run.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/options.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::ScopedTempDir;

// The arguments are taken by value because argv needs writable strings that outlive the call to
// the parser. The program name goes in before the pointers are collected, since inserting into the
// vector moves the strings. The closing null pointer is not counted in argc.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vorlen");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(args.size()), argv.data(), 0);
}

TEST(PostOptionsTest, ValuesAndDefaults) {
  // The log name stands between options on purpose: those after it must still be read as options.
  // The size 4000 is the lowest one accepted.
  const CommandLine given =
      parse({"-q", "--post=vorlen.stats", "--inbound=/fido/in", "a.log",
             "--address=2:335/1.5", "--from=Sysop", "--to=All Sysops",
             "--subject=Weekly", "--origin=The BBS", "--post-size=4000"});
  ASSERT_EQ(given.action, Action::kRun) << given.error;
  ASSERT_TRUE(given.options.post.has_value());
  const PostOptions& post = *given.options.post;
  // The tag was given in lower case and is kept in upper case.
  EXPECT_EQ(post.area, "VORLEN.STATS");
  EXPECT_EQ(post.inbound, "/fido/in");
  ASSERT_TRUE(post.address.has_value());
  EXPECT_EQ(format_address(*post.address), "2:335/1.5");
  EXPECT_EQ(post.from, "Sysop");
  EXPECT_EQ(post.to, "All Sysops");
  EXPECT_EQ(post.subject, "Weekly");
  EXPECT_EQ(post.origin, "The BBS");
  EXPECT_EQ(post.part_size, 4000u);
  EXPECT_TRUE(post.quiet);

  // Only the two required options are given here, so the other fields must show their defaults.
  // The address stays unset, which is what makes post_run look in the configuration.
  const CommandLine plain = parse({"--post=STATS", "--inbound=in", "a.log"});
  ASSERT_TRUE(plain.options.post.has_value());
  EXPECT_FALSE(plain.options.post->address.has_value());
  EXPECT_EQ(plain.options.post->from, "vorlen");
  EXPECT_EQ(plain.options.post->to, "All");
  EXPECT_EQ(plain.options.post->subject, "");
  EXPECT_EQ(plain.options.post->origin, "vorlen statistics");
  EXPECT_EQ(plain.options.post->part_size, 16000u);
  EXPECT_FALSE(plain.options.post->quiet);
  EXPECT_FALSE(parse({"a.log", "b.log"}).options.post.has_value());
}

TEST(PostOptionsTest, WrongUses) {
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  // One character over the limit of 35, so the length check is tested right at its edge.
  const std::string name36(36, 'n');
  // The first five rows break rules between options, while the others each have one bad value. The
  // sizes 3999 and 60001 lie just outside the accepted range, and the empty --to shows that the
  // lower limit of 1 is kept too.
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
       "vorlen: --from needs a name of 1 to 35 characters, not '" + name36 +
           "'\n"},
      {{"--post=STATS", "--inbound=in", "--to=", "a.log"},
       "vorlen: --to needs a name of 1 to 35 characters, not ''\n"},
      {{"--post=STATS", "--inbound=in", "--subject=a\tb", "a.log"},
       "vorlen: --subject needs a text of 1 to 71 characters, not 'a\tb'\n"},
      {{"--post=STATS", "--inbound=in", "--origin=a\rb", "a.log"},
       "vorlen: --origin needs a text without control characters, "
       "not 'a\rb'\n"},
      {{"--post=STATS", "--inbound=in", "--post-size=3999", "a.log"},
       "vorlen: --post-size needs a number of bytes from 4000 to 60000, "
       "not '3999'\n"},
      {{"--post=STATS", "--inbound=in", "--post-size=60001", "a.log"},
       "vorlen: --post-size needs a number of bytes from 4000 to 60000, "
       "not '60001'\n"},
  };
  for (const Row& row : rows) {
    // The expected message names the row in a failure, as the rows have no names of their own.
    SCOPED_TRACE(row.error);
    const CommandLine command = parse(row.args);
    EXPECT_EQ(command.action, Action::kError);
    EXPECT_EQ(command.error, row.error);
  }
}

TEST(PostOptionsTest, AddressOfTheConfiguration) {
  struct Row {
    const char* name;
    const char* config;
    std::optional<std::string> address;
  };
  // In the first row the comment line is passed over because ';' comes before the keyword. The
  // next match has leading blanks, upper case, a tab and a carriage return, and its word stops at
  // the blank before "; main". The later address 2:335/2 must not replace it.
  const Row rows[] = {
      {"first of several", "; Address 1:1/1\nEchoArea A\n"
                           "  ADDRESS\t2:335/1.0@fidonet ; main\r\n"
                           "Address 2:335/2\n",
       "2:335/1.0@fidonet"},
      {"keyword alone or inside a word", "Address\nAddresses 2:1/1\n"
                                         "NetArea x /address 1:1/1\n",
       std::nullopt},
      {"no line end", "Address 2:335/9", "2:335/9"},
      {"empty file", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new directory for each row keeps one row's configuration from being seen by the next.
    ScopedTempDir dir;
    const std::string path = dir.write("squish.cfg", row.config);
    EXPECT_EQ(config_address(path.c_str()), row.address);
  }
}

TEST(PostOptionsTest, NoAddressToPostFrom) {
  ScopedTempDir dir;
  // The options are filled in directly, without the command line parser, and the address is left
  // unset so that post_run has to read the configuration.
  Options options;
  options.logs = {dir.write("squish.log", "")};
  options.post = PostOptions{};
  options.post->area = "STATS";
  // The inbound directory is also the one that holds the log and the configurations, so a packet
  // left there would change the file count at the end.
  options.post->inbound = dir.path();

  options.config = dir.write("none.cfg", "EchoArea A\n");
  EXPECT_EQ(fatal_message_of([&] { post_run(options); }),
            "vorlen: --post needs --address or an Address line in " +
                options.config + "\n");
  // The line does have a word, so the search succeeds and the parsing fails: "2:335" lacks the
  // part after the slash. The message therefore quotes the word instead of asking for an Address
  // line.
  options.config = dir.write("bad.cfg", "Address 2:335\n");
  EXPECT_EQ(fatal_message_of([&] { post_run(options); }),
            "vorlen: bad address '2:335' in " + options.config + "\n");
  // This file is never written, so the final count of 3 is squish.log, none.cfg and bad.cfg.
  options.config = dir.path() + "/missing.cfg";
  EXPECT_EQ(fatal_message_of([&] { post_run(options); }),
            "vorlen: --post needs --address: cannot open " + options.config +
                ": No such file or directory\n");
  // Nothing was posted.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
}

}  // namespace
}  // namespace vorlen
