#include "driver/options.h"

#include "driver/post_run.h"
#include "time/time.h"

#include <getopt.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace vorlen {

namespace {

// Codes of the options that have no short form.
enum : int {
  kTopOption = 256,
  kSinceOption,
  kUntilOption,
  kFormatOption,
  kByOption,
  kProblemsOption,
  kHistoryOption,
  kHelpOption,
  kVersionOption,
  kPostOption,
  kInboundOption,
  kAddressOption,
  kFromOption,
  kToOption,
  kSubjectOption,
  kOriginOption,
  kPostSizeOption,
};

// Every option, once: getopt_long's table and --help are made from it.
struct OptionEntry {
  const char* name;
  int has_arg;
  int code;              // the short option letter, or a code above
  const char* argument;  // the value's name in --help, or nullptr
  const char* help;
};

constexpr OptionEntry kOptionTable[] = {
    {"config", required_argument, 'c', "FILE",
     "read the echo areas from FILE (default squish.cfg)"},
    {"quiet", no_argument, 'q', nullptr, "write no banner to standard error"},
    {"output", required_argument, 'o', "FILE",
     "write the report to FILE, replacing it on success"},
    {"top", required_argument, kTopOption, "N",
     "print only the first N rows of each ranked section"},
    {"since", required_argument, kSinceOption, "WHEN",
     "report from WHEN on"},
    {"until", required_argument, kUntilOption, "WHEN",
     "report up to WHEN, not including it"},
    {"format", required_argument, kFormatOption, "FORMAT",
     "text (the default), json or html"},
    {"by", required_argument, kByOption, "WHAT",
     "add traffic tables by month, day or hour (repeatable)"},
    {"history", required_argument, kHistoryOption, "FILE",
     "record new lines in FILE, or report from it"},
    {"problems", no_argument, kProblemsOption, nullptr,
     "add the log's problem lines and insecure packets"},
    {"post", required_argument, kPostOption, "AREA",
     "post the text report to the echo area AREA"},
    {"inbound", required_argument, kInboundOption, "DIR",
     "the tosser's inbound, where the packet goes"},
    {"address", required_argument, kAddressOption, "ADDRESS",
     "this system, Z:N/F[.P] (default: the configuration's)"},
    {"from", required_argument, kFromOption, "NAME",
     "the message's sender (default vorlen)"},
    {"to", required_argument, kToOption, "NAME",
     "the message's addressee (default All)"},
    {"subject", required_argument, kSubjectOption, "TEXT",
     "the message's subject (default the report's title)"},
    {"origin", required_argument, kOriginOption, "TEXT",
     "the origin line's text (default vorlen statistics)"},
    {"post-size", required_argument, kPostSizeOption, "BYTES",
     "the longest message body (16000); more goes in parts"},
    {"help", no_argument, kHelpOption, nullptr, "show this help and exit"},
    {"version", no_argument, kVersionOption, nullptr,
     "show the version and exit"},
};

const OptionEntry* entry_of(int code) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// How an option is named in messages: "--top", or "-c" for a letter.
std::string option_name(int code) {
  const OptionEntry* entry = entry_of(code);
  if (code < 256 || entry == nullptr) {
    return std::string("-") + static_cast<char>(code);
  }
  return std::string("--") + entry->name;
}

CommandLine error(const std::string& problem) {
  CommandLine result;
  result.action = Action::kError;
  result.error = "vorlen: " + problem + "\n";
  return result;
}

// A whole number of at least 1; a number past the 64-bit range stands for
// every row.
bool parse_top(std::string_view text, std::int64_t& top) {
  if (text.empty()) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
  if (value < 1) return false;
  top = value;
  return true;
}

bool parse_format(std::string_view text, ReportFormat& format) {
  if (text == "text") {
    format = ReportFormat::kText;
  } else if (text == "json") {
    format = ReportFormat::kJson;
  } else if (text == "html") {
    format = ReportFormat::kHtml;
  } else {
    return false;
  }
  return true;
}

CommandLine parse_option_form(int argc, char** argv, std::time_t now) {
  CommandLine result;
  Options& options = result.options;
  options.form = CommandForm::kOptions;
  options.now = now;

  std::vector<option> longs;
  // "-": operands come back in order as code 1, whatever POSIXLY_CORRECT
  // says, so options may follow them; ":": a missing value is told apart.
  std::string shorts = "-:";
  for (const OptionEntry& entry : kOptionTable) {
    longs.push_back({entry.name, entry.has_arg, nullptr, entry.code});
    if (entry.code < 256) {
      shorts += static_cast<char>(entry.code);
      if (entry.has_arg == required_argument) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  bool help = false;
  bool version = false;
  PostOptions post;
  bool posting = false;
  int post_only = 0;  // the first option given that needs --post
  // The texts of --since and --until, for the whole days of a history.
  std::string when_text[2];
  const auto add_log = [&](const char* path) {
    options.logs.emplace_back(path);
  };
  opterr = 0;
  optind = 0;  // a full new start, also for a second parse in one process
  for (;;) {
    const int code =
        getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:
        add_log(optarg);
        break;
      case 'c':
        options.config = optarg;
        options.config_named = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'o':
        if (*optarg == '\0') return error("-o/--output needs a file name");
        options.output = optarg;
        break;
      case kTopOption:
        if (!parse_top(optarg, options.report.top)) {
          return error(std::string("--top needs a whole number of at least "
                                   "1, not '") +
                       optarg + "'");
        }
        break;
      case kSinceOption:
      case kUntilOption: {
        const std::optional<std::time_t> when = parse_when(optarg, now);
        if (!when) {
          return error(option_name(code) + " needs a time such as "
                       "2026-11-22, 2026-11-22 06:30, today or yesterday, "
                       "not '" + optarg + "'");
        }
        (code == kSinceOption ? options.report.since : options.report.until) =
            when;
        when_text[code == kSinceOption ? 0 : 1] = optarg;
        break;
      }
      case kFormatOption:
        if (!parse_format(optarg, options.report.format)) {
          return error(std::string("--format must be text, json or html, "
                                   "not '") +
                       optarg + "'");
        }
        break;
      case kByOption: {
        const std::string_view what = optarg;
        TimeTablesWanted& by = options.report.by;
        if (what == "month") {
          by.month = true;
        } else if (what == "day") {
          by.day = true;
        } else if (what == "hour") {
          by.hour = true;
        } else {
          return error(std::string("--by must be month, day or hour, not '") +
                       optarg + "'");
        }
        break;
      }
      case kProblemsOption:
        options.problems = true;
        break;
      case kPostOption:
      case kInboundOption:
      case kAddressOption:
      case kFromOption:
      case kToOption:
      case kSubjectOption:
      case kOriginOption:
      case kPostSizeOption: {
        const std::string problem =
            take_post_option(entry_of(code)->name, optarg, post);
        if (!problem.empty()) return error(problem);
        if (code == kPostOption) {
          posting = true;
        } else if (post_only == 0) {
          post_only = code;
        }
        break;
      }
      case kHistoryOption:
        options.history = optarg;
        break;
      case kHelpOption:
        help = true;
        break;
      case kVersionOption:
        version = true;
        break;
      case ':':
        return error("option '" + option_name(optopt) + "' needs a value");
      default:
        // An unknown option (or a value given to one that takes none):
        // the argument as it was written.
        if (optopt != 0 && optopt < 256 && entry_of(optopt) == nullptr) {
          return error(std::string("unknown option '-") +
                       static_cast<char>(optopt) + "'");
        }
        return error(std::string("unknown option '") + argv[optind - 1] +
                     "'");
    }
  }
  for (int i = optind; i < argc; ++i) add_log(argv[i]);

  if (help) {
    result.action = Action::kHelp;
    return result;
  }
  if (version) {
    result.action = Action::kVersion;
    return result;
  }
  if (!options.history.empty()) {
    const bool period = options.report.since || options.report.until;
    if (!options.logs.empty() && period) {
      return error("--since and --until choose days of the history: give "
                   "them without logs");
    }
    if (options.logs.empty() && options.problems) {
      return error("--problems needs logs: the history keeps no problem "
                   "lines");
    }
    for (int i = 0; i < 2; ++i) {
      const std::string& text = when_text[i];
      if (text.empty() || text == "today" || text == "yesterday" ||
          text.size() == 7 || text.size() == 10) {
        continue;
      }
      return error(std::string(i == 0 ? "--since" : "--until") +
                   " names whole days of the history: YYYY-MM, YYYY-MM-DD, "
                   "today or yesterday, not '" + text + "'");
    }
  } else if (options.logs.empty()) {
    return error("no log file given (- reads the log from standard input)");
  }
  const ReportOptions& period = options.report;
  if (period.since && period.until && *period.since >= *period.until) {
    return error("--since must be before --until");
  }
  int standard_input = 0;
  for (const std::string& log : options.logs) {
    if (log == "-") ++standard_input;
  }
  if (standard_input > 1) {
    return error("standard input (-) can be given only once");
  }
  if (!posting && post_only != 0) {
    return error(option_name(post_only) + " is used only with --post");
  }
  if (posting) {
    if (post.inbound.empty()) return error("--post needs --inbound=DIR");
    if (options.report.format != ReportFormat::kText) {
      return error("--post posts the text report: --format must be text");
    }
    if (!options.output.empty()) {
      return error("--post and -o/--output cannot be given together");
    }
    post.quiet = options.quiet;
    options.post = std::move(post);
  }
  return result;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv, std::time_t now) {
  CommandLine result;
  result.options.now = now;
  if (argc <= 1) {
    result.action = Action::kUsage;
    return result;
  }
  // An argument that looks like an option, where 1996 read it as a file
  // name: "-" alone is standard input.
  const auto option_like = [](const char* arg) {
    return arg[0] == '-' && arg[1] != '\0';
  };
  if (argc == 2 && !option_like(argv[1])) {
    result.options.logs.emplace_back(argv[1]);
    return result;
  }
  if (argc == 3 && std::strncmp(argv[1], "-c", 2) == 0 &&
      std::strcmp(argv[1], "-c") != 0 && !option_like(argv[2])) {
    result.options.config = argv[1] + 2;
    result.options.logs.emplace_back(argv[2]);
    return result;
  }
  return parse_option_form(argc, argv, now);
}

std::string help_text() {
  std::string text = kUsageLine;
  text += std::string("      ") + (kOptionsUsageLine + 6);
  text +=
      "\n"
      "Writes a statistics report of a Squish tosser log to standard output.\n"
      "Several logs are read as one log, oldest first: in the order of their\n"
      "modification times, standard input and pipes last, equal times in the\n"
      "order given. - is standard input; gzip-compressed logs are\n"
      "decompressed as they are read.\n"
      "\n";
  for (const OptionEntry& entry : kOptionTable) {
    std::string left = "  ";
    if (entry.code < 256) {
      left += std::string("-") + static_cast<char>(entry.code) + ", ";
    } else {
      left += "    ";
    }
    left += std::string("--") + entry.name;
    if (entry.argument != nullptr) left += std::string("=") + entry.argument;
    if (left.size() < 24) left.resize(24, ' ');
    text += left + entry.help + "\n";
  }
  text +=
      "\n"
      "WHEN is YYYY-MM, YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS\n"
      "in local time, today or yesterday; whole days only for a history.\n"
      "With --history, the logs' lines not recorded before are recorded and\n"
      "reported; with no log, the recorded days are (all without a period).\n"
      "A lone log, or \"-c<config-file>\" and one log, reads as it always did;\n"
      "a configuration named with -c or --config otherwise must exist.\n"
      "Exit status: 0 after a complete report, 1 after a wrong command line\n"
      "or a failure.\n";
  return text;
}

}  // namespace vorlen
