#include "driver/driver.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "driver/options.h"
#include "driver/output.h"
#include "driver/post_run.h"
#include "history/history.h"
#include "log/readlog.h"
#include "log/logs.h"
#include "problems/problems.h"
#include "report/report.h"
#include "base/fatal.h"
#include "store/store.h"
#include "timeline/timeline.h"
#include "version.h"

namespace vorlen {

namespace {

// Writes `text` to standard output, for --help and --version: the exit
// status, 1 with the message of a report that cannot be written when it
// could not be written.
int write_stdout(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
      std::fflush(stdout) == 0) {
    return 0;
  }
  const std::string message = with_errno("unable to write report", errno);
  std::fputs(message.c_str(), stderr);
  return 1;
}

std::string version_line() {
  char line[128];
  std::snprintf(line, sizeof line, "vorlen version %s - %s\n", kVersion,
                kReleaseDate);
  return line;
}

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

}  // namespace

void version() {
  std::fprintf(stderr, "\n%s\n", version_line().c_str());
}

void usage() { fatal(kUsageLine); }

void run_stages(const char* config_path, const char* log_path,
                int report_fd) {
  StatCounters& counters = fresh_counters();
  getareas(config_path);
  readlog(log_path, counters);
  writeoutput(counters, report_fd);
}

namespace {

// The whole local day of `t`, for a report from the history.
std::optional<Day> local_day(const std::optional<std::time_t>& t) {
  if (!t) return std::nullopt;
  return Day::local(*t);
}

// The configured echo areas: a configuration named on the command line
// must open, the default one need not.
void configured_areas(const Options& options) {
  getareas(options.config.c_str(), options.config_named
                                       ? MissingConfig::kFails
                                       : MissingConfig::kWarns);
}

// The listeners a run's options ask for, besides a history's recorder.
struct RunListeners {
  std::optional<TimeBuckets> buckets;     // --by
  std::optional<ProblemLines> problems;  // --problems
  Listeners all;

  explicit RunListeners(const Options& options) {
    if (options.report.by.any()) all.add(buckets.emplace());
    if (options.problems) all.add(problems.emplace());
  }
  const TimeBuckets* times() const { return buckets ? &*buckets : nullptr; }
  const ProblemLines* problem_lines() const {
    return problems ? &*problems : nullptr;
  }
};

// A run with a history: with logs, their new lines are recorded and
// reported once the history holds them; without, the chosen days are
// replayed from the history and reported.
void run_with_history(const Options& options, int report_fd) {
  RunListeners listeners(options);
  if (options.logs.empty()) {
    History history(options.history, History::Use::kReport);
    StatCounters& counters = fresh_counters();
    configured_areas(options);
    history.replay(
        {local_day(options.report.since), local_day(options.report.until)},
        counters, listeners.buckets ? &*listeners.buckets : nullptr);
    writeoutput(counters, report_fd, options.report, listeners.times());
    return;
  }
  History history(options.history, History::Use::kRecord);
  StatCounters& counters = fresh_counters();
  configured_areas(options);
  LogSource logs = open_logs(options.logs, Period{}, options.now,
                             PathInMessages::kYes, true, &history.texts());
  listeners.all.add(history.recorder());
  readlog(logs, counters, listeners.all.single());
  history.commit();
  writeoutput(counters, report_fd, options.report, listeners.times(),
              listeners.problem_lines());
}

}  // namespace

void run_stages(const Options& options, int report_fd) {
  if (!options.history.empty()) {
    run_with_history(options, report_fd);
    return;
  }
  StatCounters& counters = fresh_counters();
  configured_areas(options);
  RunListeners listeners(options);
  // The time tables need the year of every stamp: the logs are then read
  // backward first, for their YearMarks.
  LogSource logs = open_logs(
      options.logs, Period{options.report.since, options.report.until},
      options.now,
      options.form == CommandForm::kOptions ? PathInMessages::kYes
                                            : PathInMessages::kNo,
      listeners.buckets.has_value());
  readlog(logs, counters, listeners.all.single());
  writeoutput(counters, report_fd, options.report, listeners.times(),
              listeners.problem_lines());
}

int run(int argc, char** argv) {
  const CommandLine command = parse_command_line(argc, argv, std::time(nullptr));
  switch (command.action) {
    case Action::kHelp:
      return write_stdout(help_text());
    case Action::kVersion:
      return write_stdout(version_line());
    case Action::kError:
      std::fputs(command.error.c_str(), stderr);
      std::fputs(kOptionsUsageLine, stderr);
      return 1;
    case Action::kUsage:
    case Action::kRun:
      break;
  }
  try {
    if (!command.options.quiet) version();
    if (command.action == Action::kUsage) usage();
    if (command.options.post) {
      post_run(command.options);
    } else {
      ReportDestination output(command.options.output);
      run_stages(command.options, output.fd());
      output.commit();
    }
    return 0;
  } catch (const FatalError&) {
    return 1;
  }
}

}  // namespace vorlen
