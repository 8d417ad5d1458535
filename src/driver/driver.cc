#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "log/readlog.h"
#include "report/report.h"
#include "store/fatal.h"
#include "store/store.h"
#include "version.h"

namespace vorlen {

void version() {
  std::fprintf(stderr, "\nvorlen version %s - %s\n\n", kVersion,
               kReleaseDate);
}

void usage() { fatal("usage: vorlen [-c<config-file>] <log-file>\n"); }

void run_stages(const char* config_path, const char* log_path,
                int report_fd) {
  StatCounters& counters = run_memory.counters;
  // The first run finds the counters at zero, as the program starts:
  // clearing them would only touch every page of them.
  static bool earlier_run = false;
  reset_store();
  if (earlier_run) zero_counters(counters);
  earlier_run = true;
  getareas(config_path);
  readlog(log_path, counters);
  writeoutput(counters, report_fd);
}

int run(int argc, char** argv) {
  try {
    version();
    const char* config_path = "squish.cfg";
    const char* log_path = nullptr;
    if (argc == 2) {
      log_path = argv[1];
    } else if (argc == 3 && std::strncmp(argv[1], "-c", 2) == 0) {
      config_path = argv[1] + 2;
      log_path = argv[2];
    } else {
      usage();
    }
    run_stages(config_path, log_path, STDOUT_FILENO);
    return 0;
  } catch (const FatalError&) {
    return 1;
  }
}

}  // namespace vorlen
