// vorlen for the fault tests of the history, never installed: the program
// itself, killed at a point named by VORLEN_FAULT ("day:N", the N-th day
// written into the transaction; "commit"; "committed"), and waiting
// VORLEN_BUSY_MS milliseconds for another run instead of 30 s.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "history/faults.h"

namespace {

std::string point_to_kill;
int days_left = 0;

void kill_at(const char* point) {
  if (point_to_kill != point) return;
  if (std::strcmp(point, "day") == 0 && --days_left > 0) return;
  std::raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* fault = std::getenv("VORLEN_FAULT")) {
    point_to_kill = fault;
    const std::size_t colon = point_to_kill.find(':');
    if (colon != std::string::npos) {
      days_left = std::atoi(point_to_kill.c_str() + colon + 1);
      point_to_kill.resize(colon);
    }
    vorlen::history_faults::at_point = kill_at;
  }
  if (const char* busy = std::getenv("VORLEN_BUSY_MS")) {
    vorlen::history_faults::busy_timeout_ms = std::atoi(busy);
  }
  return vorlen::run(argc, argv);
}
