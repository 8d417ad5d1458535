#include "driver/output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/io.h"
#include "store/layout.h"
#include "store/store.h"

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

// The file that `path` names when it is a dangling symbolic link, through
// every link after it, so that the report makes that file and the link
// stays a link; `path` itself when it is no link. None after 40 links, as
// the system gives up (ELOOP).
std::optional<std::string> final_target(const std::string& path) {
  std::string file = path;
  for (int links = 0; links < 40; ++links) {
    struct stat status;
    if (lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return file;
    }
    std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
    const ssize_t n = readlink(file.c_str(), target.data(), target.size());
    if (n < 0) return file;
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = file.rfind('/');
    if (target.empty() || target[0] == '/' || slash == std::string::npos) {
      file = std::move(target);
    } else {
      file = file.substr(0, slash + 1) + target;
    }
  }
  return std::nullopt;
}

// A file told apart from every other: its device and inode; for a file
// not made yet, those of the directory it would be made in, and its name.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for a file that exists
  bool operator==(const FileId&) const = default;
};

FileId id_of(const struct stat& status) {
  return {status.st_dev, status.st_ino, {}};
}

// The file at `path`, through its links, when it exists.
std::optional<FileId> existing_file(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return id_of(status);
}

// The file at `path`, or the place where a run would make it.
std::optional<FileId> file_or_place(const std::string& path) {
  if (std::optional<FileId> id = existing_file(path)) return id;
  const std::optional<std::string> target = final_target(path);
  if (!target) return std::nullopt;
  const std::size_t slash = target->rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : target->substr(0, slash + 1);
  std::optional<FileId> place = existing_file(directory);
  if (!place) return std::nullopt;
  place->name = target->substr(slash == std::string::npos ? 0 : slash + 1);
  return place;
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

// The text of the report written to the file in memory `fd`; a failure
// ends the run with `what` ("unable to write report" and the path).
std::string report_in_memory(int fd, const std::string& what) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) fatal(with_errno(what, errno));
  std::string report(static_cast<std::size_t>(status.st_size), '\0');
  const ssize_t n = pread_full(fd, report.data(), report.size(), 0);
  if (n < 0) fatal(with_errno(what, errno));
  if (static_cast<std::size_t>(n) < report.size()) fatal(with_errno(what, EIO));
  return report;
}

int make_memory_file(const std::string& what) {
  const int fd = memfd_create("vorlen-report", MFD_CLOEXEC);
  if (fd < 0) fatal(with_errno(what, errno));
  return fd;
}

}  // namespace

void refuse_output_over_inputs(const std::string& output,
                               const std::vector<std::string>& logs,
                               const std::string& config,
                               const std::string& history) {
  if (output.empty() || output == "-") return;
  // Only a file is replaced by the report; a device or a pipe is written
  // to, and reading one while writing another is no harm.
  struct stat status;
  if (stat(output.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return;
  const std::optional<FileId> out = file_or_place(output);
  if (!out) return;
  std::vector<std::optional<FileId>> inputs;
  for (const std::string& log : logs) {
    if (log != "-") {
      inputs.push_back(existing_file(log));
    } else if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
      inputs.push_back(id_of(status));
    }
  }
  inputs.push_back(existing_file(config));
  if (!history.empty()) inputs.push_back(file_or_place(history));
  for (const std::optional<FileId>& input : inputs) {
    if (input && *input == *out) {
      fatal("vorlen: " + output +
            " is an input of this run; not writing the report over it\n");
    }
  }
}

bool has_traffic(const StatCounters& counters) {
  for (const Flag flag : {Flag::kSqprv, Flag::kTick, Flag::kNef}) {
    if (flag_raised(flag)) return true;
  }
  for (const CounterLayout& layout : kCounters) {
    const std::int64_t* counts = counter_array(counters, layout.counter);
    const int slots = used_slots(layout.table);
    for (int slot = 0; slot < slots; ++slot) {
      if (counts[slot] != 0) return true;
    }
  }
  return false;
}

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
    memory_fd_ = make_memory_file("unable to write report: " + path);
    return;
  }
  // The file's permissions when it exists, so a report that a web server
  // reads stays readable; otherwise those of a new file.
  const mode_t mode = exists ? old_file.st_mode & 07777 : new_file_mode();
  // A symbolic link stays a link: its file is replaced, or made when the
  // link dangles.
  if (exists) {
    target_ = resolved(path);
  } else if (std::optional<std::string> target = final_target(path)) {
    target_ = std::move(*target);
  } else {
    cannot_write(path, ELOOP);
  }
  fd_ = make_temporary(target_, path, temporary_);
  catch_ending_signals(temporary_.c_str());
  if (fchmod(fd_, mode) != 0) {
    const int err = errno;
    discard();
    cannot_write(path, err);
  }
  memory_fd_ = memfd_create("vorlen-report", MFD_CLOEXEC);
  if (memory_fd_ < 0) {
    const int err = errno;
    discard();
    cannot_write(path, err);
  }
}

ReportDestination::~ReportDestination() {
  discard();
  if (fd_ > STDERR_FILENO) close(fd_);
  if (memory_fd_ >= 0) close(memory_fd_);
}

void ReportDestination::copy_out() {
  if (memory_fd_ < 0) return;
  const std::string report =
      report_in_memory(memory_fd_, "unable to write report: " + path_);
  if (const int err = write_all(fd_, report); err != 0) {
    discard();
    cannot_write(path_, err);
  }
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
  copy_out();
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
  post_empty_ = post->post_empty;
  memory_fd_ = make_memory_file("unable to write report");
}

ReportSink::~ReportSink() {
  if (memory_fd_ >= 0) close(memory_fd_);
}

int ReportSink::fd() const {
  return posting_ ? memory_fd_ : destination_->fd();
}

void ReportSink::finish(const StatCounters& counters) {
  if (posting_) {
    if (!post_empty_ && !has_traffic(counters)) {
      std::fputs("vorlen: no traffic to post\n", stderr);
      return;
    }
    posting_->post(report_in_memory(memory_fd_, "unable to write report"));
  } else {
    destination_->commit();
  }
}

}  // namespace vorlen
