// libFuzzer entry: the whole run (configuration, log, report) in-process on
// arbitrary bytes.
//
// An input is a configuration and a log: the bytes before the first
// "==LOG==\n" are the configuration, the bytes after it the log. An input
// without the separator is all log, with an empty configuration. Each part
// goes into a memory file, named to the program by its /proc/self/fd path,
// and the report goes to /dev/null.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "driver/driver.h"
#include "store/fatal.h"

namespace {

constexpr std::string_view kSeparator = "==LOG==\n";

int report_fd = -1;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

// A memory file holding `bytes`, closed when it goes out of scope.
class MemFile {
 public:
  MemFile(const char* name, std::string_view bytes)
      : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) die("memfd_create");
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        die("write to memfd");
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  const char* path() const { return path_; }

 private:
  int fd_;
  char path_[32];
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  report_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (report_fd < 0) die("/dev/null");
  // The program's warnings and fatal messages go through the stdio stream
  // stderr; one per input would bury the fuzzer's own lines. The stream is
  // pointed at /dev/null while file descriptor 2 stays open, so libFuzzer's
  // status lines and the sanitizers' reports, which write to descriptor 2,
  // still show. VORLEN_FUZZ_STDERR=1 keeps the messages.
  const char* keep = std::getenv("VORLEN_FUZZ_STDERR");
  if (keep == nullptr || *keep == '\0' || std::strcmp(keep, "0") == 0) {
    std::FILE* null_stream = std::fopen("/dev/null", "w");
    if (null_stream == nullptr) die("/dev/null");
    stderr = null_stream;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view config;
  std::string_view log = input;
  const std::size_t at = input.find(kSeparator);
  if (at != std::string_view::npos) {
    config = input.substr(0, at);
    log = input.substr(at + kSeparator.size());
  }
  const MemFile config_file("config", config);
  const MemFile log_file("log", log);
  try {
    vorlen::run_stages(config_file.path(), log_file.path(), report_fd);
  } catch (const vorlen::FatalError&) {
    // A full table, a name too long or a failed read: the run's own end.
  }
  return 0;
}
