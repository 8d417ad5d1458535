#include "driver/output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/io.h"

namespace vorlen {

namespace {

// The temporary file while a report is written to it, for the handler of
// the signals that end a run (a cron job killed, ^C): they remove it too.
std::atomic<const char*> temporary_for_signals{nullptr};

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGTERM};
struct sigaction previous_actions[std::size(kEndingSignals)];

extern "C" void remove_temporary_and_end(int signal_number) {
  const char* path = temporary_for_signals.exchange(nullptr);
  if (path != nullptr) unlink(path);
  // The signal's own default action, so the parent sees how the run ended.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void catch_ending_signals(const char* temporary) {
  temporary_for_signals = temporary;
  struct sigaction action = {};
  action.sa_handler = remove_temporary_and_end;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous_actions[i]);
    // A signal ignored when the run began (nohup) stays ignored.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kEndingSignals[i], &action, nullptr);
  }
}

void release_ending_signals() {
  temporary_for_signals = nullptr;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
  }
}

[[noreturn]] void cannot_write(const std::string& path, int err) {
  fatal(with_errno("unable to write report: " + path, err));
}

// The permissions of a new file, as the umask leaves them.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file a path names, through its symbolic links; the path itself when
// that cannot be known.
std::string resolved(const std::string& path) {
  std::string file = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    file = real;
    std::free(real);
  }
  return file;
}

// Makes the temporary file for `target` (given as `path`, for messages) and
// returns its descriptor, its name in `temporary`. ".NAME.XXXXXX" in the
// file's directory: rename() replaces the file in one step only within one
// file system, and the dot keeps the unfinished report out of globs such
// as *.html.
int make_temporary(const std::string& target, const std::string& path,
                   std::string& temporary) {
  const std::size_t slash = target.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) cannot_write(path, EISDIR);
  std::string pattern = directory + "." + name + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) cannot_write(path, errno);
  temporary = std::move(pattern);
  return fd;
}

// The text of the report written to the file in memory `fd`.
std::string report_in_memory(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    fatal(with_errno("unable to write report", errno));
  }
  std::string report(static_cast<std::size_t>(status.st_size), '\0');
  const ssize_t n = pread_full(fd, report.data(), report.size(), 0);
  if (n < 0) fatal(with_errno("unable to write report", errno));
  if (static_cast<std::size_t>(n) < report.size()) {
    fatal(with_errno("unable to write report", EIO));
  }
  return report;
}

}  // namespace

ReportDestination::ReportDestination(const std::string& path)
    : path_(path), fd_(STDOUT_FILENO) {
  if (path.empty() || path == "-") return;
  struct stat old_file;
  const bool exists = stat(path.c_str(), &old_file) == 0;
  if (exists && S_ISDIR(old_file.st_mode)) cannot_write(path, EISDIR);
  if (exists && !S_ISREG(old_file.st_mode)) {
    // A device or a named pipe (/dev/null, /dev/stdout, a FIFO) is
    // written to as the shell's > would: it cannot be replaced, and must
    // not be.
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) cannot_write(path, errno);
    return;
  }
  // The file's permissions when it exists, so a report that a web server
  // reads stays readable; otherwise those of a new file.
  const mode_t mode = exists ? old_file.st_mode & 07777 : new_file_mode();
  // A symbolic link stays a link: its file is replaced.
  target_ = exists ? resolved(path) : path;
  fd_ = make_temporary(target_, path, temporary_);
  catch_ending_signals(temporary_.c_str());
  if (fchmod(fd_, mode) != 0) {
    const int err = errno;
    discard();
    cannot_write(path, err);
  }
}

ReportDestination::~ReportDestination() {
  discard();
  if (fd_ > STDERR_FILENO) close(fd_);
}

void ReportDestination::discard() {
  if (temporary_.empty()) return;
  release_ending_signals();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  unlink(temporary_.c_str());
  temporary_.clear();
}

void ReportDestination::commit() {
  if (temporary_.empty()) {
    // A device: what close() says of the report's last bytes counts.
    if (fd_ > STDERR_FILENO) {
      const int fd = fd_;
      fd_ = -1;
      if (close(fd) != 0) cannot_write(path_, errno);
    }
    return;
  }
  // The report's bytes reach the disk before the name does: after a crash
  // the file holds the old report or the new one, never an empty one.
  int err = fsync(fd_) == 0 ? 0 : errno;
  if (close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err != 0) {
    discard();
    cannot_write(path_, err);
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    err = errno;
    discard();
    cannot_write(path_, err);
  }
  release_ending_signals();
  temporary_.clear();
  // The new name on disk as well. The report is in place whatever this
  // says, so a failure here is not the run's.
  const std::size_t slash = target_.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : target_.substr(0, slash + 1);
  const int directory_fd =
      open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd >= 0) {
    fsync(directory_fd);
    close(directory_fd);
  }
}

ReportSink::ReportSink(const std::string& output,
                       const std::optional<PostOptions>& post) {
  if (!post) {
    destination_.emplace(output);
    return;
  }
  posting_.emplace(*post);
  memory_fd_ = memfd_create("vorlen-report", MFD_CLOEXEC);
  if (memory_fd_ < 0) fatal(with_errno("unable to write report", errno));
}

ReportSink::~ReportSink() {
  if (memory_fd_ >= 0) close(memory_fd_);
}

int ReportSink::fd() const {
  return posting_ ? memory_fd_ : destination_->fd();
}

void ReportSink::finish() {
  if (posting_) {
    posting_->post(report_in_memory(memory_fd_));
  } else {
    destination_->commit();
  }
}

}  // namespace vorlen
