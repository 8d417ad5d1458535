/*
 * Checks ReportDestination against real files in a scratch directory, looking at what is left on
 * disk: contents, permissions and the set of names. Most tests keep the object in an inner block,
 * so its destructor has run before the final checks and a leftover temporary file would show up in
 * names_in(). Failing paths are checked by their fatal message, and the signal case runs in a
 * forked child because the signal ends the process.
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

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Follows symbolic links, and gives 0 when stat() fails.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// ASSERT_EQ returns only from this helper, so after a short write the calling test still goes on.
void write_text(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

TEST(ReportDestinationTest, ReportReplacesTheFileOnlyWhenCommitted) {
  ScopedTempDir dir;
  const std::string path = dir.write("report.txt", "old report\n");
  // 0640 differs from the 0600 that mkostemp() gives, so the later mode check proves that the old
  // file's permissions were carried over.
  chmod(path.c_str(), 0640);
  {
    ReportDestination output(path);
    EXPECT_NE(output.fd(), STDOUT_FILENO);
    write_text(output.fd(), "new ");
    // Until the commit the old report stands, the new one beside it.
    EXPECT_EQ(contents(path), "old report\n");
    // The listing includes dot files: report.txt and the temporary .report.txt.XXXXXX make two.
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
  // Set before the constructor, which reads the umask: 0666 & ~027 is 0640. The umask belongs to
  // the whole process, so it is put back below.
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
  // The link's text is relative to the link's own directory, so the temporary file has to be made
  // in www, not beside the link.
  std::filesystem::create_symlink("www/stats.txt", link);
  {
    ReportDestination output(link);
    write_text(output.fd(), "new");
    output.commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(names_in(dir.path() + "/www"), std::set<std::string>{"stats.txt"});
}

TEST(ReportDestinationTest, PipeIsWrittenToNotReplaced) {
  ScopedTempDir dir;
  const std::string pipe = dir.path() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The reader comes first: without one, the constructor's blocking open for writing would wait
  // forever. O_NONBLOCK lets this open return before there is a writer.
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
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ReportDestinationTest, StandardOutputForNoPathOrDash) {
  for (const char* path : {"", "-"}) {
    ReportDestination output(path);
    EXPECT_EQ(output.fd(), STDOUT_FILENO) << path;
    // Must leave descriptor 1 open, since the next pass and the test's own output still use it.
    output.commit();
  }
}

TEST(ReportDestinationTest, PathsThatCannotTakeAReport) {
  ScopedTempDir dir;
  // The first two end at the constructor's directory check; the third gets as far as mkostemp(),
  // which fails with ENOENT.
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
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves by the signal or _exit(), which runs no destructors, so only the signal
  // handler can have removed the temporary file.
  if (child == 0) {
    ReportDestination output(path);
    if (write(output.fd(), "new", 3) != 3) _exit(2);
    raise(SIGTERM);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The handler restores the default action and raises the signal again, so the parent sees a
  // death by SIGTERM, not an exit code of 2 or 3.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(contents(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.txt"});
}

}  // namespace
}  // namespace vorlen
