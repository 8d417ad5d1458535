/*
 * Gives the unit tests scratch directories, time zones, captured reports and gzip data, and resets
 * the table policy before each test. The two scoped classes change the outside world in their
 * constructors and undo it in their destructors, so nested time zones unwind in reverse order.
 * Setup failures in the directory, report and gzip helpers are thrown as std::runtime_error.
 */
#include "test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "report/report.h"

namespace vorlen::testing {

// An empty `all` gives an empty set.
cpu_set_t first_processor_of(const cpu_set_t& all) {
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  return one;
}

namespace {

// Every test starts with the tables of the 1996 command line, as the
// program does: a test of the option form's run leaves its policy behind.
class FixedTablesAtEveryTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    set_table_policy(TablePolicy::kFixed);
  }
};

// Initialising this constant registers the listener, with no call from a test; googletest then
// owns and deletes the object.
[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new FixedTablesAtEveryTest);
  return true;
}();

}  // namespace

ScopedTempDir::ScopedTempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vorlen-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real directory name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory");
  }
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::write(const std::string& name,
                                 std::string_view content) const {
  const std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file);
  return file;
}

std::string report_of(const StatCounters& counters) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("cannot make a scratch file");
  writeoutput(counters, fileno(file));
  std::string text;
  // The report went in through the descriptor, which shares its offset with `file`; reading must
  // restart at the beginning.
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  std::fclose(file);
  return text;
}

std::string gzip(std::string_view text) {
  z_stream stream{};
  // 15 asks for the largest window, 32 KiB, and adding 16 selects a gzip header and trailer
  // instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("cannot start compressing");
  }
  // deflateBound sizes the output so that one Z_FINISH call can complete.
  std::string out(deflateBound(&stream, text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("cannot compress");
  return out;
}

ScopedTz::ScopedTz(const char* tz) {
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    // Copied, because setenv may invalidate the pointer from getenv.
    old_ = old;
  }
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTz::~ScopedTz() {
  // `had_` tells an unset TZ from an empty one.
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace vorlen::testing
