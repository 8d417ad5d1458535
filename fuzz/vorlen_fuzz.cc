// libFuzzer entry: the whole run (configuration, log, report) in-process on
// arbitrary bytes, checked against a plain reading of the same log.
//
// An input is a configuration and a log: the bytes before the first
// "==LOG==\n" are the configuration, the bytes after it the log. An input
// without the separator is all log, with an empty configuration. Each part
// goes into a memory file, named to the program by its /proc/self/fd path.
//
// This build reads the log in chunks of 1 KiB, on all the reader's threads
// from the second chunk on (VORLEN_SMALL_CHUNKS), so that short inputs
// cross many chunk edges. Each input is then read a second time the plain way, one
// piece after another on this thread; the two runs must end with the same
// report, or the same fatal message, byte for byte. The plain run also
// writes the JSON and HTML reports, and the JSON must parse.
//
// Problem lines: the log is read again in chunks with its problem lines
// collected, and that report must be the plain run's report with them.
//
// The gzip path: the log is also compressed, cut into two gzip members,
// and read again; the report must be the same as from the plain log. A
// log that itself begins with the gzip magic is read as gzip data, mostly
// malformed, and that run (as one with the magic of another compressor)
// only has to end cleanly.
//
// Traffic over time: the log read again with the time tables' listener
// must count the same (the same report, or the same fatal message), and the
// tables must hold every count of the five totals they split.
//
// Periods: the stretch of a period (chosen from the input's size and
// bytes, its years anchored at a fixed time) is found in the log, and the
// log read over that range must give the report of the stretch's bytes
// written out as a log of their own.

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

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/io.h"
#include "config/config.h"
#include "driver/areas.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "log/handlers.h"
#include "log/logs.h"
#include "log/pieces.h"
#include "log/period.h"
#include "log/readlog.h"
#include "log/source.h"
#include "problems/problems.h"
#include "report/report.h"
#include "store/store.h"
#include "timeline/timeline.h"

namespace {

constexpr std::string_view kSeparator = "==LOG==\n";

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
    if (const int err = vorlen::write_all(fd_, bytes); err != 0) {
      errno = err;
      die("write to memfd");
    }
    std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  const char* path() const { return path_; }
  int fd() const { return fd_; }

  // Everything the file holds.
  std::string contents() const {
    std::string text;
    char buffer[4096];
    if (::lseek(fd_, 0, SEEK_SET) < 0) die("lseek on memfd");
    for (;;) {
      const ssize_t n = vorlen::read_some(fd_, buffer, sizeof buffer);
      if (n < 0) die("read from memfd");
      if (n == 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  char path_[32];
};

// How a run ended: its report, or the message of its fatal end.
struct Outcome {
  std::string report;
  std::string fatal;
  std::string problems;  // the plain run's report with its problem lines
};

[[noreturn]] void differs(const char* what) {
  std::fprintf(::fdopen(::dup(2), "w"), "%s\n", what);
  std::abort();
}

// How `run` ends, given a memory file to write the report to.
template <class Run>
Outcome outcome_of(Run run) {
  const MemFile report("report", {});
  Outcome outcome;
  try {
    run(report.fd());
  } catch (const vorlen::FatalError& end) {
    outcome.fatal = end.what();
  }
  outcome.report = report.contents();
  return outcome;
}

// Standard output sent to `fd` while it lives.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
    if (saved_ < 0 || ::dup2(fd, STDOUT_FILENO) < 0) die("dup2 to stdout");
  }
  ~StdoutTo() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
};

// The run as the program makes it for "vorlen -c<config> <log>", its
// report on standard output.
Outcome program_run(const char* config, const char* log) {
  return outcome_of([&](int report) {
    const StdoutTo redirect(report);
    vorlen::Options options;
    options.config = config;
    options.logs = {log};
    vorlen::run_report(options);
  });
}

// The configured echo areas, as the 1996 command line enters them.
void enter_configured_areas(const char* config) {
  vorlen::enter_areas(vorlen::read_config(config),
                      vorlen::MissingConfig::kWarns);
}

// The same run with the log read one piece after another on this thread.
Outcome plain_run(const char* config, const char* log) {
  static vorlen::StatCounters counters;
  static char buffer[4096];
  vorlen::reset_store();
  vorlen::zero_counters(counters);
  vorlen::ProblemLines problems;
  std::string with_problems;
  Outcome outcome = outcome_of([&](int report) {
    enter_configured_areas(config);
    const int fd = ::open(log, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("open log");
    vorlen::PieceReader reader(fd, buffer, sizeof buffer);
    vorlen::ReaderState state;
    vorlen::PieceText piece;
    try {
      while (reader.next(piece)) {
        if (vorlen::is_problem_line(piece.text)) problems.add(piece.text);
        vorlen::examine_piece(piece, state, counters);
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    if (reader.error() != 0) {
      vorlen::fatal(vorlen::with_errno("unable to read file", reader.error()));
    }
    vorlen::writeoutput(counters, report);
    // The same counts as JSON and as the HTML page, with a --top cut: the
    // JSON must be a valid document.
    const MemFile json("json", {});
    vorlen::ReportOptions options;
    options.format = vorlen::ReportFormat::kJson;
    vorlen::writeoutput(counters, json.fd(), options);
    if (!nlohmann::json::accept(json.contents())) {
      differs("the JSON report is not valid");
    }
    const MemFile page("html", {});
    options.format = vorlen::ReportFormat::kHtml;
    options.top = 2;
    vorlen::writeoutput(counters, page.fd(), options);
    // With the problem lines, in every format; the JSON must be valid.
    const MemFile text("problems", {});
    vorlen::writeoutput(counters, text.fd(), {}, nullptr, &problems);
    with_problems = text.contents();
    const MemFile problems_json("problems-json", {});
    options.format = vorlen::ReportFormat::kJson;
    vorlen::writeoutput(counters, problems_json.fd(), options, nullptr, &problems);
    if (!nlohmann::json::accept(problems_json.contents())) {
      differs("the JSON report with problems is not valid");
    }
    const MemFile problems_page("problems-html", {});
    options.format = vorlen::ReportFormat::kHtml;
    vorlen::writeoutput(counters, problems_page.fd(), options, nullptr, &problems);
  });
  outcome.problems = std::move(with_problems);
  return outcome;
}

// The run as the program makes it with --problems, as text.
Outcome problems_run(const char* config, const char* log) {
  static vorlen::StatCounters counters;
  vorlen::reset_store();
  vorlen::zero_counters(counters);
  vorlen::ProblemLines problems;
  return outcome_of([&](int report) {
    enter_configured_areas(config);
    vorlen::LogSource source =
        vorlen::open_logs({log}, vorlen::Period{}, std::time(nullptr),
                          vorlen::PathInMessages::kNo);
    vorlen::readlog(source, counters, &problems);
    vorlen::writeoutput(counters, report, {}, nullptr, &problems);
  });
}

// The run over the text of `entry` as the program reads a log, with the
// configuration at `config`.
Outcome entry_run(const char* config, vorlen::LogEntry entry) {
  static vorlen::StatCounters counters;
  vorlen::reset_store();
  vorlen::zero_counters(counters);
  return outcome_of([&](int report) {
    enter_configured_areas(config);
    vorlen::TextReader reader;
    if (!reader.open(entry, vorlen::PathInMessages::kYes)) {
      vorlen::fatal(reader.failure());
    }
    vorlen::PieceText piece;
    static char buffer[4096];
    std::string text;
    for (;;) {
      const std::ptrdiff_t n = reader.read(buffer, sizeof buffer);
      if (n < 0) vorlen::fatal(reader.failure());
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    vorlen::ReaderState state;
    for (std::size_t at = 0; at < text.size();) {
      at += vorlen::cut_piece(text.data() + at, text.size() - at, piece);
      vorlen::examine_piece(piece, state, counters);
    }
    vorlen::writeoutput(counters, report);
  });
}

// A period of the log read over its range, against its stretch cut out.
void check_period(const MemFile& config, const MemFile& log,
                  std::string_view bytes) {
  // Times from 1995 on, anchored in 2000: the stamps of short inputs fall
  // around both.
  std::uint64_t h = 1469598103934665603ull ^ bytes.size();
  for (const char c : bytes.substr(0, 64)) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  const std::time_t base = 788918400;  // 1995-01-01
  std::optional<std::time_t> since =
      base + static_cast<std::time_t>(h % (8ull * 31557600));
  std::optional<std::time_t> until =
      *since + static_cast<std::time_t>((h >> 32) % (2ull * 31557600));
  if (h & 1) since.reset();
  if (h & 2) until.reset();
  const std::vector<vorlen::PeriodFile> files = {
      {log.fd(), bytes.size(), 946684800 + static_cast<std::time_t>(h % 86400),
       "log"}};
  const vorlen::Stretch stretch = vorlen::find_stretch(files, since, until);
  const std::uint64_t begin = stretch.begin.offset;
  const std::uint64_t end = stretch.end.offset;
  if (stretch.begin.file != 0 || stretch.end.file != 0 || begin > end ||
      end > bytes.size()) {
    differs("a stretch outside its log");
  }
  const MemFile cut("cut", bytes.substr(begin, end - begin));
  // The range read where it lies, as a copy in a scratch file is.
  vorlen::LogEntry range;
  range.facts.path = range.facts.name = "log";
  range.facts.size = bytes.size();
  range.copied = true;
  range.fd = log.fd();
  range.begin = begin;
  range.end = end;
  vorlen::LogEntry whole = range;
  whole.fd = cut.fd();
  whole.facts.size = end - begin;
  whole.begin = 0;
  whole.end = end - begin;
  const Outcome by_range = entry_run(config.path(), range);
  const Outcome by_cut = entry_run(config.path(), whole);
  if (by_range.fatal != by_cut.fatal || by_range.report != by_cut.report) {
    differs("a period's range reads unlike its stretch cut out");
  }
}

// The run with a listener for the time tables, against `program`.
void check_timeline(const MemFile& config, const MemFile& log,
                    const Outcome& program) {
  static vorlen::StatCounters counters;
  vorlen::reset_store();
  vorlen::zero_counters(counters);
  vorlen::TimeBuckets buckets;
  const Outcome timed = outcome_of([&](int report) {
    enter_configured_areas(config.path());
    // Anchored in 2000, as the periods are.
    vorlen::LogSource source =
        vorlen::open_logs({log.path()}, vorlen::Period{}, 946684800,
                          vorlen::PathInMessages::kNo, true);
    vorlen::readlog(source, counters, &buckets);
    vorlen::writeoutput(counters, report);
  });
  if (timed.fatal != program.fatal || timed.report != program.report) {
    differs("the reading with a listener differs from the plain one");
  }
  if (!timed.fatal.empty()) return;
  // What the tables hold, against the counters: each sum exact unless a
  // count passed the 64-bit range on the way.
  vorlen::TimeCounts held = buckets.undated();
  for (const auto& [day, counts] : buckets.days()) held.add(counts);
  vorlen::TimeCounts hours;
  for (int h = 0; h < 24; ++h) hours.add(buckets.hour(h));
  hours.add(buckets.undated());
  bool saturated = false;
  const auto sum = [&](const std::int64_t* counts, int n) {
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) {
      saturated |= __builtin_add_overflow(total, counts[i], &total);
    }
    return total;
  };
  const vorlen::TimeCounts expected{
      sum(counters.areetoss, vorlen::aree.count()),
      sum(counters.areescan, vorlen::aree.count()),
      sum(counters.dupecount, vorlen::areedup.count()),
      sum(counters.nodebytes, vorlen::nodi.count()),
      sum(counters.nodemsgs, vorlen::nodi.count())};
  const auto same = [](const vorlen::TimeCounts& a,
                       const vorlen::TimeCounts& b) {
    return a == b;
  };
  if (!saturated && (!same(held, expected) || !same(hours, expected))) {
    differs("the time tables do not add up to the report's totals");
  }
}

// `bytes` as one gzip member.
std::string gzip(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    die("deflateInit2");
  }
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) die("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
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
  // A full table, a name too long or a failed read end a run: its own end,
  // which the plain reading must meet just the same.
  const Outcome program = program_run(config_file.path(), log_file.path());
  // Gzip data, and the refused compressors, have no plain reading.
  if (vorlen::kind_of(reinterpret_cast<const unsigned char*>(log.data()),
                      log.size()) != vorlen::LogKind::kPlain) {
    return 0;
  }
  const Outcome plain = plain_run(config_file.path(), log_file.path());
  if (program.fatal != plain.fatal || program.report != plain.report) {
    differs("the chunked reading differs from the plain one");
  }
  const Outcome problems = problems_run(config_file.path(), log_file.path());
  if (problems.fatal != plain.fatal || problems.report != plain.problems) {
    differs("the chunked reading's problem lines differ from the plain ones");
  }
  const std::size_t half = log.size() / 2;
  const MemFile packed_file(
      "packed", gzip(log.substr(0, half)) + gzip(log.substr(half)));
  const Outcome packed = program_run(config_file.path(), packed_file.path());
  if (packed.fatal != program.fatal || packed.report != program.report) {
    differs("the gzip reading differs from the plain one");
  }
  check_period(config_file, log_file, log);
  check_timeline(config_file, log_file, program);
  return 0;
}
