#ifndef VORLEN_TEST_UTIL_H_
#define VORLEN_TEST_UTIL_H_

// Helpers shared by the unit tests.

#include <sched.h>

#include <string>
#include <string_view>

#include "store/store.h"

namespace vorlen::testing {

// A scratch directory, removed with everything in it when the test ends,
// also when it fails.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to the file `name` in the directory; returns its path.
  std::string write(const std::string& name, std::string_view content) const;

 private:
  std::string path_;
};

// The report that writeoutput prints for `counters` and the current tables.
std::string report_of(const StatCounters& counters);

// `text` as one gzip member.
std::string gzip(std::string_view text);

// Sets TZ for the life of the object.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz);
  ~ScopedTz();
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// The first processor of `all`, alone: to run a reading as on a machine
// of one processor (sched_setaffinity).
cpu_set_t first_processor_of(const cpu_set_t& all);

// Runs `body`, which must end the run, and returns the message it wrote.
template <class Body>
std::string fatal_message_of(Body body);

}  // namespace vorlen::testing

#include "base/fatal.h"

namespace vorlen::testing {

template <class Body>
std::string fatal_message_of(Body body) {
  try {
    body();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(the run went on)";
}

}  // namespace vorlen::testing

#endif  // VORLEN_TEST_UTIL_H_
