/*
 * Runs ReportDestination and refuse_output_over_inputs against real files, links, pipes and
 * devices, and checks what is left on disk as well as what is reported. A typical case makes a
 * destination in an inner block, writes to its fd() and commits or not. The closing brace matters
 * there, since the destructor removes an uncommitted temporary file before the directory is looked
 * at. Failures that end a run are compared as whole messages through fatal_message_of. The umask
 * and standard input belong to the whole process, so the tests that change them put them back.
 */
#include "driver/output.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::ScopedTempDir;

// A file that cannot be opened reads as an empty string, so an expected text must not be empty if
// the check is to show that the file exists.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names starting with a dot are listed too, so a leftover ".report.txt.XXXXXX" makes a comparison
// fail.
std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Follows symbolic links, and gives 0 when there is no file, which none of the expected modes
// equals.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// ASSERT_EQ needs a function returning void, and on failure it leaves this helper, not the test
// that called it.
void write_text(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

TEST(ReportDestinationTest, ReportReplacesTheFileOnlyWhenCommitted) {
  ScopedTempDir dir;
  const std::string path = dir.write("report.txt", "old report\n");
  // A mode that a new file would not get under the common umask 022 (0666 & ~022 is 0644), so
  // keeping the old permissions can be told from making new ones.
  chmod(path.c_str(), 0640);
  {
    ReportDestination output(path);
    EXPECT_NE(output.fd(), STDOUT_FILENO);
    write_text(output.fd(), "new ");
    // Until the commit the old report stands, the new one beside it.
    EXPECT_EQ(contents(path), "old report\n");
    // The old report and its temporary file; the text written so far is in a memory file, which
    // has no name in the directory.
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
    write_text(output.fd(), "report\n");
    output.commit();
  }
  EXPECT_EQ(contents(path), "new report\n");
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.txt"});

  // A run that fails never commits: the old file stays, the new bytes go.
  {
    ReportDestination output(path);
    write_text(output.fd(), "cut off");
  }
  EXPECT_EQ(contents(path), "new report\n");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.txt"});
}

TEST(ReportDestinationTest, NewFileTakesThePermissionsOfTheUmask) {
  ScopedTempDir dir;
  // 0666 & ~027 is 0640, the mode expected below.
  const mode_t mask = umask(027);
  {
    ReportDestination output(dir.path() + "/new.html");
    write_text(output.fd(), "<p>");
    output.commit();
  }
  umask(mask);
  EXPECT_EQ(contents(dir.path() + "/new.html"), "<p>");
  EXPECT_EQ(mode_of(dir.path() + "/new.html"), 0640u);
}

TEST(ReportDestinationTest, LinkStaysALinkAndItsFileIsReplaced) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() + "/www");
  const std::string file = dir.write("www/stats.txt", "old");
  const std::string link = dir.path() + "/stats.txt";
  // The link's text is relative to the directory holding the link, not to the working directory of
  // the test.
  std::filesystem::create_symlink("www/stats.txt", link);
  {
    ReportDestination output(link);
    write_text(output.fd(), "new");
    output.commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(file), "new");
  // The temporary file is made beside the file the link names, so a leftover would show in www,
  // not in the directory of the link.
  EXPECT_EQ(names_in(dir.path() + "/www"), std::set<std::string>{"stats.txt"});
}

TEST(ReportDestinationTest, DanglingLinkStaysALinkAndItsFileIsMade) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() + "/www");
  // Through two links, the second one relative to its own directory.
  std::filesystem::create_symlink("www/first", dir.path() + "/stats.txt");
  // The names are followed as stats.txt, www/first, www/new.txt: "new.txt" replaces what follows
  // the last slash of the link's own path. The last one does not exist, which ends the search.
  std::filesystem::create_symlink("new.txt", dir.path() + "/www/first");
  {
    ReportDestination output(dir.path() + "/stats.txt");
    write_text(output.fd(), "new");
    output.commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/stats.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/www/first"));
  EXPECT_EQ(contents(dir.path() + "/www/new.txt"), "new");
  EXPECT_EQ(names_in(dir.path() + "/www"),
            (std::set<std::string>{"first", "new.txt"}));

  // A link into a directory that does not exist, or a loop: named.
  std::filesystem::create_symlink("none/x.txt", dir.path() + "/lost");
  // This link names itself, so the search gives up after 40 rounds with ELOOP. The link "lost"
  // does lead to a name, but the temporary file cannot be made in the absent directory "none".
  std::filesystem::create_symlink("loop", dir.path() + "/loop");
  for (const auto& [name, error] :
       {std::pair{"/lost", "No such file or directory"},
        std::pair{"/loop", "Too many levels of symbolic links"}}) {
    const std::string path = dir.path() + name;
    // The message holds the path as given, not the file that the link leads to.
    EXPECT_EQ(fatal_message_of([&] { ReportDestination output(path); }),
              "unable to write report: " + path + ": " + error + "\n");
  }
}

// A write that fails names the file, also for a device.
TEST(ReportDestinationTest, FullDeviceIsNamed) {
  EXPECT_EQ(fatal_message_of([] {
              ReportDestination output("/dev/full");
              // This write succeeds, as it goes to the memory file; the device reports that it is
              // full when commit() copies the text out.
              write_text(output.fd(), "report");
              output.commit();
            }),
            "unable to write report: /dev/full: No space left on device\n");
}

TEST(ReportDestinationTest, PipeIsWrittenToNotReplaced) {
  ScopedTempDir dir;
  const std::string pipe = dir.path() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The reading end comes first because opening a FIFO for writing waits for a reader. O_NONBLOCK
  // lets this open return without a writer.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    ReportDestination output(pipe);
    write_text(output.fd(), "report");
    output.commit();
  }
  char buffer[16] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer), "report");
  close(reader);
  struct stat st;
  // A rename over the path would have left a regular file here.
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ReportDestinationTest, StandardOutputForNoPathOrDash) {
  for (const char* path : {"", "-"}) {
    ReportDestination output(path);
    EXPECT_EQ(output.fd(), STDOUT_FILENO) << path;
    // Nothing is copied or closed, so descriptor 1 is still open for the second round and for the
    // test's own output.
    output.commit();
  }
}

TEST(ReportDestinationTest, PathsThatCannotTakeAReport) {
  ScopedTempDir dir;
  // The first two are refused by the check for a directory, the third when the temporary file
  // cannot be made in "missing".
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.path(), "Is a directory"},
      {dir.path() + "/", "Is a directory"},
      {dir.path() + "/missing/report.txt", "No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fatal_message_of([&] { ReportDestination output(c.path); }),
              "unable to write report: " + c.path + ": " + c.message + "\n");
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(ReportDestinationTest, EndingSignalRemovesTheTemporaryFile) {
  ScopedTempDir dir;
  const std::string path = dir.write("report.txt", "old");
  // The signal has to end a process, so a child takes it and the parent looks at what remains.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReportDestination output(path);
    // The child leaves by _exit: a failed ASSERT would return from the test and let the child run
    // the tests that follow. The codes 2 and 3 tell a failed write from a signal that did not end
    // the process.
    if (write(output.fd(), "new", 3) != 3) _exit(2);
    raise(SIGTERM);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The handler removes the file, then raises the signal again with its default action, so the
  // parent sees a death by SIGTERM and not an exit code.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(contents(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.txt"});
}

// An -o file that is one of the run's inputs, as it is given or through a
// link, is refused; every other -o file is not.
TEST(RefuseOutputTest, InputsAreNeverReplaced) {
  const std::string kWentOn = "(the run went on)";
  ScopedTempDir dir;
  const std::string log = dir.write("squish.log", "log");
  const std::string config = dir.write("squish.cfg", "cfg");
  const std::string history = dir.write("h.db", "db");
  std::filesystem::create_symlink("squish.log", dir.path() + "/link.log");
  // A hard link has a path of its own that resolves to itself; the device and inode show that it
  // is the same file.
  std::filesystem::create_hard_link(log, dir.path() + "/hard.log");
  std::filesystem::create_symlink("new.db", dir.path() + "/dangling");
  const std::string in = dir.path() + "/";
  struct Row {
    std::string output;
    std::vector<std::string> logs;
    std::string history;
    bool refused;
  };
  // Files not made yet are compared by directory and name: "dangling" leads to new.db, and
  // "./new.db" has the same directory inode and the same name, so both match new.db. The absent
  // other.log has no identity and is passed over. /dev/null is accepted although it is also a log,
  // because it is not a regular file.
  const Row rows[] = {
      {in + "squish.log", {in + "squish.log"}, "", true},
      {in + "link.log", {in + "squish.log"}, "", true},
      {in + "squish.log", {in + "other.log", in + "link.log"}, "", true},
      {in + "hard.log", {in + "squish.log"}, "", true},
      {in + "squish.cfg", {in + "squish.log"}, "", true},
      {in + "h.db", {}, in + "h.db", true},
      // A history the run would make, at the place of the -o file.
      {in + "new.db", {in + "squish.log"}, in + "./new.db", true},
      {in + "dangling", {in + "squish.log"}, in + "new.db", true},
      {in + "new.db", {in + "squish.log"}, in + "other.db", false},
      {in + "report.txt", {in + "squish.log"}, in + "h.db", false},
      {"-", {in + "squish.log"}, "", false},
      {"/dev/null", {"/dev/null"}, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    const std::string message = fatal_message_of([&] {
      refuse_output_over_inputs(row.output, row.logs, config, row.history);
    });
    EXPECT_EQ(message, row.refused ? "vorlen: " + row.output +
                                         " is an input of this run; not "
                                         "writing the report over it\n"
                                   : kWentOn);
  }
  EXPECT_EQ(contents(log), "log");
  EXPECT_EQ(contents(config), "cfg");
  EXPECT_EQ(contents(history), "db");

  // Standard input is compared when a file is redirected to it.
  const int saved = dup(STDIN_FILENO);
  const int fd = open(log.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // From here fstat() on descriptor 0 describes squish.log, which link.log leads to as well.
  ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
  close(fd);
  EXPECT_NE(fatal_message_of([&] {
              refuse_output_over_inputs(in + "link.log", {"-"}, config, "");
            }),
            kWentOn);
  EXPECT_EQ(fatal_message_of([&] {
              refuse_output_over_inputs(in + "report.txt", {"-"}, config, "");
            }),
            kWentOn);
  // Gives the tests that follow the standard input they started with.
  dup2(saved, STDIN_FILENO);
  close(saved);
}

}  // namespace
}  // namespace vorlen
