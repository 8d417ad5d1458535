// The logs of a period: the stretch of the logs that a period covers, as
// the inputs of the log reader.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/driver.h"
#include "driver/options.h"
#include "log/period.h"
#include "log/source.h"
#include "store/fatal.h"

namespace vorlen {

namespace {

// Descriptors closed when the run ends, also on a fatal end.
class Descriptors {
 public:
  Descriptors() = default;
  ~Descriptors() {
    for (const int fd : fds_) ::close(fd);
  }
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
  void add(int fd) { fds_.push_back(fd); }

 private:
  std::vector<int> fds_;
};

// A scratch file in TMPDIR (or /tmp) that no path names: it goes when its
// descriptor is closed.
int scratch_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  path += "/vorlen.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) fatal(with_errno("unable to make a temporary file", errno));
  ::unlink(path.c_str());
  return fd;
}

// Copies what `source` reads of its one log into `fd`; ends the run when
// the log cannot be read or the copy cannot be written.
std::uint64_t copy_log(LogSource& source, int fd) {
  if (!source.next_log()) {
    if (source.failed()) fatal(source.failure());
    return 0;
  }
  static char buffer[64 * 1024];
  std::uint64_t size = 0;
  for (;;) {
    const std::ptrdiff_t n = source.read(buffer, sizeof buffer);
    if (n < 0) fatal(source.failure());
    if (n == 0) break;
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(fd, buffer + written,
                                static_cast<std::size_t>(n) - written);
      if (w < 0) {
        if (errno == EINTR) continue;
        fatal(with_errno("unable to write a temporary file", errno));
      }
      written += static_cast<std::size_t>(w);
    }
    size += static_cast<std::uint64_t>(n);
  }
  return size;
}

}  // namespace

std::vector<LogInput> period_logs(const Options& options) {
  const std::time_t now = options.now;
  const PathInMessages paths = PathInMessages::kYes;
  Descriptors open_files;
  std::vector<PeriodFile> files;
  std::vector<std::string> names;
  for (const std::string& path : options.logs) {
    // A plain file is searched where it lies; standard input and a gzip
    // log, which cannot be read backward, are first copied as text.
    std::vector<LogInput> one(1);
    one[0].path = path;
    PeriodFile file{};
    file.anchor = now;
    file.path = log_name(path);
    int fd = -1;
    if (path != "-") {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) fatal(open_failure(path, errno, paths));
      open_files.add(fd);
      struct stat info;
      if (::fstat(fd, &info) == 0) {
        file.anchor = info.st_mtime;
        unsigned char head[8];
        const ssize_t n = ::pread(fd, head, sizeof head, 0);
        if (S_ISREG(info.st_mode) && n >= 0 &&
            kind_of(head, static_cast<std::size_t>(n)) == LogKind::kPlain) {
          file.fd = fd;
          file.size = static_cast<std::uint64_t>(info.st_size);
          files.push_back(file);
          names.push_back(path);
          continue;
        }
      }
      one[0].fd = ::dup(fd);
    }
    const int copy = scratch_file();
    open_files.add(copy);
    LogSource source(std::move(one), paths);
    file.size = copy_log(source, copy);
    file.fd = copy;
    files.push_back(file);
    names.push_back(path);
  }

  const Stretch stretch = find_stretch(files, options.since, options.until);
  std::vector<LogInput> inputs;
  for (std::size_t i = stretch.begin.file;
       i < files.size() && i <= stretch.end.file; ++i) {
    LogInput input;
    input.path = names[i];
    input.fd = ::dup(files[i].fd);
    if (input.fd < 0) {
      fatal(read_failure(names[i], std::strerror(errno), paths));
    }
    input.begin = i == stretch.begin.file ? stretch.begin.offset : 0;
    input.end = i == stretch.end.file ? stretch.end.offset : files[i].size;
    input.sniff = false;
    inputs.push_back(std::move(input));
  }
  return inputs;
}

}  // namespace vorlen
