#ifndef VORLEN_DRIVER_OPTIONS_H_
#define VORLEN_DRIVER_OPTIONS_H_

// The command line. Two readings: the 1996 one (one argument, the log; or
// two, "-c<config-file>" and the log), kept exactly, and the option form,
// read by getopt_long, for every other command line.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "post/post.h"
#include "report/report.h"
#include "time/time.h"

namespace vorlen {

// Which reading of the command line applies. The messages of the 1996 form
// name no log path, as that form takes one log only.
enum class CommandForm { k1996, kOptions };

// What the run is asked for.
struct Options {
  CommandForm form = CommandForm::k1996;
  std::string config = "squish.cfg";
  // Named with -c or --config in the option form: a file that cannot be
  // opened then ends the run.
  bool config_named = false;
  std::vector<std::string> logs;  // "-" is standard input
  bool quiet = false;             // no banner
  std::string output;             // -o: the report's file; empty: stdout
  Moment now = 0;               // the time of the run
  bool problems = false;             // tables of the problem lines
  // The history to record in (with logs) or to report from (without);
  // empty when not given. With it and no logs, the period is whole days.
  std::string history;
  ReportOptions report;
  std::optional<PostOptions> post;  // --post: the report goes to a packet
};

enum class Action {
  kRun,      // read the logs and write the report
  kUsage,    // no argument: the banner and the usage line, status 1
  kHelp,     // --help: usage and options on standard output, status 0
  kVersion,  // --version: the version line on standard output, status 0
  kError,    // a wrong option form: `error`, the usage line and the hint
             // of --help, status 1
};

struct CommandLine {
  Action action = Action::kRun;
  Options options;
  std::string error;  // for kError: the problem, one line with its line end
};

// Reads the arguments after the program's name; `now` is the time of the
// run, for the period's "today" and "yesterday".
CommandLine parse_command_line(int argc, char** argv, Moment now);

// The usage line of the 1996 form, and the one of the option form.
inline constexpr char kUsageLine[] =
    "usage: vorlen [-c<config-file>] <log-file>\n";
inline constexpr char kOptionsUsageLine[] =
    "usage: vorlen [-q] [-c <config-file>] [options] <log-file>...\n";
// After the usage line of a wrong option form.
inline constexpr char kTryHelpLine[] =
    "Try 'vorlen --help' for more information.\n";

// The text of --help.
std::string help_text();

}  // namespace vorlen

#endif  // VORLEN_DRIVER_OPTIONS_H_
