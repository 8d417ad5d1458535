#include "driver/driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/io.h"
#include "changes/changes.h"
#include "config/config.h"
#include "driver/areas.h"
#include "driver/options.h"
#include "driver/output.h"
#include "history/history.h"
#include "log/logs.h"
#include "log/readlog.h"
#include "post/post.h"
#include "problems/problems.h"
#include "report/model.h"
#include "report/report.h"
#include "store/store.h"
#include "timeline/timeline.h"
#include "version.h"

namespace vorlen {

namespace {

// Writes `text` to standard output, for --help and --version: the exit
// status, 1 with the message of a report that cannot be written when it
// could not be written.
int write_stdout(const std::string& text) {
  const int err = write_all(STDOUT_FILENO, text);
  if (err == 0) return 0;
  std::fputs(with_errno("unable to write report", err).c_str(), stderr);
  return 1;
}

std::string version_line() {
  char line[128];
  std::snprintf(line, sizeof line, "vorlen version %s - %s\n", kVersion,
                kReleaseDate);
  return line;
}

// The posting options with the system's address: --address, or else the
// configuration's first Address line, which must then be there and be an
// address. None without --post.
std::optional<PostOptions> posting(const Options& options,
                                   const TosserConfig& config) {
  if (!options.post) return std::nullopt;
  PostOptions post = *options.post;
  if (post.address) return post;
  const std::string& path = config.path;
  if (config.open_error != 0) {
    fatal("vorlen: --post needs --address: " +
          with_errno("cannot open " + path, config.open_error));
  }
  if (!config.address) {
    fatal("vorlen: --post needs --address or an Address line in " + path +
          "\n");
  }
  post.address = parse_address(*config.address);
  if (!post.address) {
    fatal("vorlen: bad address '" + *config.address + "' in " + path + "\n");
  }
  return post;
}

// The listeners a run's options ask for, besides a history's recorder.
struct RunListeners {
  std::optional<TimeBuckets> buckets;     // --by
  std::optional<ProblemLines> problems;  // --problems
  std::optional<TitleYears> years;       // the page's title
  // --activity: from the reading, or from the history's days after it.
  std::optional<ActivityDays> activity;
  Listeners all;

  explicit RunListeners(const Options& options) {
    // The hour table alone keeps no day of the log.
    const TimeTablesWanted& by = options.report.by;
    if (by.any()) all.add(buckets.emplace(by.day || by.month));
    if (options.problems) all.add(problems.emplace());
    if (options.report.format == ReportFormat::kHtml) all.add(years.emplace());
    if (options.report.activity) {
      activity.emplace();
      if (options.history.empty()) {
        activity->sum_from_store(run_memory.counters);
        all.add(*activity);
      }
    }
  }
  const TimeBuckets* times() const { return buckets ? &*buckets : nullptr; }
  const ProblemLines* problem_lines() const {
    return problems ? &*problems : nullptr;
  }
  const TitleYears* title_years() const { return years ? &*years : nullptr; }
};

// Empty tables and counters, as the program starts.
StatCounters& fresh_counters() {
  StatCounters& counters = run_memory.counters;
  // The first run finds the counters at zero, as the program starts:
  // clearing them would only touch every page of them.
  static bool earlier_run = false;
  reset_store();
  if (earlier_run) zero_counters(counters);
  earlier_run = true;
  return counters;
}

// The whole local day of `t`, for a report from the history.
std::optional<Day> local_day(const std::optional<std::time_t>& t) {
  if (!t) return std::nullopt;
  return Day::local(*t);
}

// The source of a history's report: its chosen days replayed into the
// store and the listeners.
void replay_history(History& history, const Options& options,
                    StatCounters& counters, RunListeners& listeners) {
  history.replay(
      {local_day(options.report.since), local_day(options.report.until)},
      counters, listeners.all.single(),
      listeners.problems ? &*listeners.problems : nullptr);
}

// What the driver makes of a reading as it goes: a progress line on a
// terminal once the reading has taken a while, and a warning for each log
// that holds no line of the tosser's form.
class RunWatch : public ReadingWatch {
 public:
  // `progress`: standard error may get a progress line (no -q); `warn`:
  // the logs are read whole, so a log without a tosser's line is told.
  RunWatch(bool progress, bool warn)
      : progress_(progress && ::isatty(STDERR_FILENO) == 1),
        warn_(warn),
        start_(Clock::now()),
        after_(progress_delay()) {}
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;
  ~RunWatch() override { erase(); }

  void chunk_read(const LogSource& source) override {
    if (!progress_) return;
    const std::size_t log = source.current();
    const bool next_log = log != log_;
    if (next_log) {
      done_bytes_ += log_bytes_;
      log_ = log;
    }
    log_bytes_ = source.stored_offset();
    // Five times a second at most, and at once for the next log's name.
    const Clock::time_point now = Clock::now();
    if (now - start_ < after_ ||
        (shown_ && !next_log && now - last_ < kEvery)) {
      return;
    }
    last_ = now;
    show(source);
  }

  void no_tosser_line(const LogFacts& log) override {
    if (warn_) unlike_.push_back(log.name);
  }

  void done(bool stands) override {
    erase();
    if (!stands) unlike_.clear();
    for (const std::string& name : unlike_) {
      std::fprintf(stderr,
                   "vorlen: %s: no tosser line found (is it the tosser's "
                   "log?)\n",
                   name.c_str());
    }
    unlike_.clear();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEvery{200};

  // How long a reading goes before the progress line shows: two seconds,
  // or the seconds of VORLEN_PROGRESS_AFTER (so a test can see it soon).
  static Clock::duration progress_delay() {
    const char* text = std::getenv("VORLEN_PROGRESS_AFTER");
    if (text != nullptr && *text != '\0') {
      char* end = nullptr;
      const double seconds = std::strtod(text, &end);
      if (*end == '\0' && seconds >= 0 && seconds < 1e6) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(seconds));
      }
    }
    return std::chrono::seconds(2);
  }

  // "12.3 MiB", "456 KiB" or "789 bytes".
  static std::string amount(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (std::uint64_t{1} << 20)) {
      std::snprintf(text, sizeof text, "%.1f MiB",
                    static_cast<double>(bytes) / (1 << 20));
    } else if (bytes >= 1024) {
      std::snprintf(text, sizeof text, "%llu KiB",
                    static_cast<unsigned long long>(bytes / 1024));
    } else {
      std::snprintf(text, sizeof text, "%llu bytes",
                    static_cast<unsigned long long>(bytes));
    }
    return text;
  }

  // The line: the bytes read of them all (stored bytes: a gzip log counts
  // its compressed size) and the log being read, cut to the terminal's
  // width so that erasing it leaves nothing.
  void show(const LogSource& source) {
    const std::vector<LogFacts>& logs = source.logs();
    std::uint64_t total = 0;
    bool streams = false;
    for (const LogFacts& facts : logs) {
      total += facts.size;
      streams = streams || facts.stream;
    }
    const std::uint64_t read = done_bytes_ + log_bytes_;
    std::string line = "vorlen: " + amount(read);
    if (!streams) line += " of " + amount(read > total ? read : total);
    line += " read, ";
    if (log_ < logs.size()) line += logs[log_].name;
    winsize size{};
    std::size_t width = 80;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
      width = size.ws_col;
    }
    if (line.size() >= width) line.resize(width - 1);
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    write_all(STDERR_FILENO, "\r" + line + "\033[K");
    shown_ = true;
  }

  void erase() {
    if (!shown_) return;
    write_all(STDERR_FILENO, "\r\033[K");
    shown_ = false;
  }

  const bool progress_;
  const bool warn_;
  const Clock::time_point start_;
  const Clock::duration after_;
  Clock::time_point last_;
  bool shown_ = false;
  // The log being read, its bytes read so far, and those of the logs
  // before it.
  std::size_t log_ = 0;
  std::uint64_t log_bytes_ = 0;
  std::uint64_t done_bytes_ = 0;
  std::vector<std::string> unlike_;  // the logs without a tosser's line
};

// The logs read into the store and the listeners; with a history, only
// what it has not recorded, which it records. The logs are read backward
// first for the years of their stamps when a listener needs them; without
// a history, a reading may guess them instead (`guess_years`, open_logs),
// and says when the guess proved wrong: the reading, which may have
// stopped short, then tells nothing of the logs, and is to be made again.
YearsFound read_logs(const Options& options, History* history,
                     StatCounters& counters, Listeners& listeners,
                     std::optional<std::int64_t> guess_years) {
  if (history != nullptr) listeners.add(history->recorder());
  // The command line gives a history no period with logs.
  LogSource logs = open_logs(
      options.logs, Period{options.report.since, options.report.until},
      options.now,
      options.form == CommandForm::kOptions ? PathInMessages::kYes
                                            : PathInMessages::kNo,
      listeners.needs_times(),
      history != nullptr ? &history->runs() : nullptr,
      history == nullptr ? guess_years : std::nullopt);
  // The option form says how far a long reading is, and which log holds
  // no tosser's line; the 1996 form says nothing new.
  std::optional<RunWatch> watch;
  if (options.form == CommandForm::kOptions) {
    watch.emplace(!options.quiet,
                  !options.report.since && !options.report.until);
  }
  const YearsFound found =
      readlog(logs, counters, listeners.single(),
              history != nullptr ? &history->carry() : nullptr,
              watch ? &*watch : nullptr);
  if (history != nullptr) history->commit();
  return found;
}

// The activity of the history's days up to the report's end: with logs,
// every recorded day, this run's included; without, the period's days, and
// what came before them for the first and last days of each name.
void history_activity(History& history, const Options& options,
                      ActivityDays& activity) {
  HistoryDays days;
  if (options.logs.empty()) {
    days = {local_day(options.report.since), local_day(options.report.until)};
  }
  // The counts of one kind, as ActivityDays takes them.
  class Counts final : public History::DayCounts {
   public:
    Counts(ActivityDays& activity, ActivityKind kind)
        : activity_(activity), kind_(kind) {}
    void sums(std::string_view name, std::int64_t total, std::int64_t n,
              std::optional<Day> first, std::optional<Day> last) override {
      activity_.add_sums(kind_, name, total, n, number(first), number(last));
    }
    void day(std::string_view name, std::optional<Day> day,
             std::int64_t count) override {
      activity_.add(kind_, name, number(day), count);
    }
    void before(std::string_view name, std::optional<Day> first,
                std::optional<Day> last) override {
      activity_.add_before(kind_, name, number(first), number(last));
    }

   private:
    static std::optional<std::int64_t> number(const std::optional<Day>& d) {
      return d ? std::optional<std::int64_t>(d->number()) : std::nullopt;
    }
    ActivityDays& activity_;
    ActivityKind kind_;
  };

  History::ActivitySpan span;
  span.undated = !days.since && !days.until;
  const auto stamped = history.stamped_days(days);
  if (stamped) {
    activity.set_span(stamped->first.number(), stamped->last.number(),
                      stamped->first_recorded.number());
    span.first = stamped->first;
    span.last = stamped->last;
    span.week = std::max(stamped->first, Day(stamped->last.number() - 6));
  } else {
    // No stamped day: only the undated lines, when in the span.
    span.first = span.week = Day(1);
    span.last = Day(0);
  }
  Counts tossed(activity, ActivityKind::kTossed);
  Counts dupes(activity, ActivityKind::kDupes);
  Counts received(activity, ActivityKind::kReceived);
  Counts sent(activity, ActivityKind::kSent);
  // Dupes are counted over the span alone.
  for (const History::CounterDays& counter :
       {History::CounterDays{Counter::kAreeToss, &tossed},
        History::CounterDays{Counter::kDupeCount, &dupes, true},
        History::CounterDays{Counter::kNodeMsgs, &received},
        History::CounterDays{Counter::kNodeBytes, &sent}}) {
    history.each_day_count(counter, span);
  }
}

}  // namespace

void run_report(const Options& options) {
  // The 1996 command line keeps every table's limits and messages; in the
  // option form the tables take every name whole, as many as there are.
  set_table_policy(options.form == CommandForm::k1996 ? TablePolicy::kFixed
                                                      : TablePolicy::kGrowing);
  // An -o file that is one of the run's inputs would be replaced by the
  // report: refused before anything is read.
  refuse_output_over_inputs(options.output, options.logs, options.config,
                            options.history);
  // The configuration, read once: its areas for the table, its address for
  // a post. What it could not read is told where each is used.
  const TosserConfig config = read_config(options.config);
  // The sink, before anything is read: one that cannot take the report
  // ends the run first.
  ReportSink sink(options.output, posting(options, config));

  // The source into the store and the listeners. The history, reported
  // from without logs and recorded in with them, is opened before the
  // areas are entered: one that cannot be used ends the run first.
  std::optional<RunListeners> listeners(std::in_place, options);
  std::optional<History> history;
  if (!options.history.empty()) {
    history.emplace(options.history, options.logs.empty()
                                         ? History::Use::kReport
                                         : History::Use::kRecord);
  }
  StatCounters& counters = fresh_counters();
  const MissingConfig missing = options.config_named ? MissingConfig::kFails
                                                     : MissingConfig::kWarns;
  enter_areas(config, missing);
  if (history && options.logs.empty()) {
    replay_history(*history, options, counters, *listeners);
  } else if (history) {
    read_logs(options, &*history, counters, listeners->all, std::nullopt);
  } else {
    // The years of the stamps guessed, then guessed again as the first
    // reading asks, then found from the logs' ends: each reading after
    // the first starts from empty tables.
    std::optional<std::int64_t> guess = 0;
    for (;;) {
      const YearsFound found =
          read_logs(options, nullptr, counters, listeners->all, guess);
      if (found.confirmed) break;
      guess = guess && *guess == 0 && found.shift
                  ? std::optional<std::int64_t>(*found.shift)
                  : std::nullopt;
      listeners.emplace(options);
      fresh_counters();
      enter_areas(config, missing, false);
    }
  }

  if (history && listeners->activity) {
    history_activity(*history, options, *listeners->activity);
  }

  // The report, into the sink, made in the room the reading leaves.
  release_read_space();
  writeoutput(counters, sink.fd(), options.report, listeners->times(),
              listeners->problem_lines(), listeners->title_years(),
              listeners->activity ? &*listeners->activity : nullptr);
  sink.finish(counters);
}

int run(int argc, char** argv) {
  const CommandLine command =
      parse_command_line(argc, argv, std::time(nullptr));
  switch (command.action) {
    case Action::kHelp:
      return write_stdout(help_text());
    case Action::kVersion:
      return write_stdout(version_line());
    case Action::kError:
      std::fputs(command.error.c_str(), stderr);
      std::fputs(kOptionsUsageLine, stderr);
      std::fputs(kTryHelpLine, stderr);
      return 1;
    case Action::kUsage:
    case Action::kRun:
      break;
  }
  try {
    if (!command.options.quiet) {
      std::fprintf(stderr, "\n%s\n", version_line().c_str());
    }
    if (command.action == Action::kUsage) fatal(kUsageLine);
    run_report(command.options);
    return 0;
  } catch (const FatalError&) {
    return 1;
  }
}

}  // namespace vorlen
