#include "driver/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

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
  // --activity: from the reading, or from the history's days after it.
  std::optional<ActivityDays> activity;
  Listeners all;

  explicit RunListeners(const Options& options) {
    if (options.report.by.any()) all.add(buckets.emplace());
    if (options.problems) all.add(problems.emplace());
    if (options.report.activity) {
      activity.emplace();
      if (options.history.empty()) all.add(*activity);
    }
  }
  const TimeBuckets* times() const { return buckets ? &*buckets : nullptr; }
  const ProblemLines* problem_lines() const {
    return problems ? &*problems : nullptr;
  }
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

// The logs read into the store and the listeners; with a history, only
// what it has not recorded, which it records. The logs are read backward
// first for the years of their stamps when a listener needs them.
void read_logs(const Options& options, History* history,
               StatCounters& counters, Listeners& listeners) {
  if (history != nullptr) listeners.add(history->recorder());
  // The command line gives a history no period with logs.
  LogSource logs = open_logs(
      options.logs, Period{options.report.since, options.report.until},
      options.now,
      options.form == CommandForm::kOptions ? PathInMessages::kYes
                                            : PathInMessages::kNo,
      listeners.needs_times(),
      history != nullptr ? &history->runs() : nullptr);
  readlog(logs, counters, listeners.single(),
          history != nullptr ? &history->carry() : nullptr);
  if (history != nullptr) history->commit();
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
  RunListeners listeners(options);
  std::optional<History> history;
  if (!options.history.empty()) {
    history.emplace(options.history, options.logs.empty()
                                         ? History::Use::kReport
                                         : History::Use::kRecord);
  }
  StatCounters& counters = fresh_counters();
  enter_areas(config, options.config_named ? MissingConfig::kFails
                                           : MissingConfig::kWarns);
  if (history && options.logs.empty()) {
    replay_history(*history, options, counters, listeners);
  } else {
    read_logs(options, history ? &*history : nullptr, counters,
              listeners.all);
  }

  if (history && listeners.activity) {
    history_activity(*history, options, *listeners.activity);
  }

  // The report, into the sink.
  writeoutput(counters, sink.fd(), options.report, listeners.times(),
              listeners.problem_lines(),
              listeners.activity ? &*listeners.activity : nullptr);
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
