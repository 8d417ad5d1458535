// vorlen_period_bench: times the period search alone on log files, each
// anchored at its modification time, and prints the stretch it finds.
//
// usage: vorlen_period_bench [--since WHEN] [--until WHEN] [--runs N] LOG...

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "log/period.h"

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: vorlen_period_bench [--since WHEN] [--until WHEN] "
               "[--runs N] LOG...\n");
  std::exit(2);
}

// The result always holds a value, because text that does not parse ends the program with status
// 2. An empty since or until therefore means only that the option was not given.
std::optional<std::time_t> when_or_exit(const char* text) {
  const std::optional<std::time_t> t =
      vorlen::parse_when(text, std::time(nullptr));
  if (!t) {
    std::fprintf(stderr, "vorlen_period_bench: bad WHEN: %s\n", text);
    std::exit(2);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::time_t> since;
  std::optional<std::time_t> until;
  int runs = 5;
  std::vector<vorlen::PeriodFile> files;
  for (int i = 1; i < argc; ++i) {
    // Options and log paths may be mixed in any order, and a repeated option keeps its last value.
    const std::string arg = argv[i];
    if (arg == "--since" || arg == "--until" || arg == "--runs") {
      if (i + 1 >= argc) usage();
      const char* value = argv[++i];
      if (arg == "--since") {
        since = when_or_exit(value);
      } else if (arg == "--until") {
        until = when_or_exit(value);
      } else {
        runs = std::atoi(value);
        // atoi gives 0 for text without a leading number, so that ends here too. At least one run
        // is needed for the median and minimum below to have an element to read.
        if (runs < 1) usage();
      }
      continue;
    }
    const int fd = ::open(argv[i], O_RDONLY);
    struct stat st;
    // The short circuit skips fstat after a failed open, so errno still belongs to the call that
    // failed.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      std::fprintf(stderr, "vorlen_period_bench: cannot open %s: %s\n", argv[i],
                   std::strerror(errno));
      return 1;
    }
    // The descriptor stays open for the searches and is closed at the end of main. Command-line
    // order fixes the file indexes that the stretch refers to.
    files.push_back(
        {fd, static_cast<std::uint64_t>(st.st_size), st.st_mtime, argv[i]});
  }
  if (files.empty()) usage();

  std::vector<double> seconds;
  vorlen::Stretch stretch{};
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    stretch = vorlen::find_stretch(files, since, until);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    seconds.push_back(took.count());
  }
  // Sorting puts the minimum first and the median at size / 2: index 2 of 5 runs, or the upper of
  // the two middle values for 4.
  std::sort(seconds.begin(), seconds.end());
  // Bytes of the stretch, as the reader will read them.
  std::uint64_t bytes = 0;
  // The end offset is exclusive. With sizes 1000, 400 and 900, a stretch from 0:100 to 2:50 counts
  // 900 + 400 + 50 = 1350 bytes.
  for (std::size_t f = stretch.begin.file; f <= stretch.end.file; ++f) {
    const std::uint64_t from =
        f == stretch.begin.file ? stretch.begin.offset : 0;
    const std::uint64_t to =
        f == stretch.end.file ? stretch.end.offset : files[f].size;
    bytes += to - from;
  }
  std::uint64_t total = 0;
  for (const vorlen::PeriodFile& file : files) total += file.size;
  std::printf(
      "find_stretch median %.6f s (min %.6f, %d runs); stretch %zu:%llu to "
      "%zu:%llu, %llu of %llu bytes\n",
      seconds[seconds.size() / 2], seconds.front(), runs, stretch.begin.file,
      static_cast<unsigned long long>(stretch.begin.offset), stretch.end.file,
      static_cast<unsigned long long>(stretch.end.offset),
      static_cast<unsigned long long>(bytes),
      static_cast<unsigned long long>(total));
  for (const vorlen::PeriodFile& file : files) ::close(file.fd);
  return 0;
}
