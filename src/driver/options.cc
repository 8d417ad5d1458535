#include "driver/options.h"

#include <getopt.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "time/time.h"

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
  kVersionOption,
  kPostOption,
  kInboundOption,
  kAddressOption,
  kFromOption,
  kToOption,
  kSubjectOption,
  kOriginOption,
  kPostSizeOption,
  kPasswordFileOption,
  kPostEmptyOption,
  kActivityOption,
  kPasswordOption,  // refused: not in the table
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
    {"since", required_argument, kSinceOption, "WHEN", "report from WHEN on"},
    {"until", required_argument, kUntilOption, "WHEN",
     "report up to WHEN, not including it"},
    {"format", required_argument, kFormatOption, "FORMAT",
     "text, json or html (default: -o's name, else text)"},
    {"by", required_argument, kByOption, "WHAT",
     "add traffic tables by month, day or hour (repeatable)"},
    {"history", required_argument, kHistoryOption, "FILE",
     "record new lines in FILE, or report from it"},
    {"problems", no_argument, kProblemsOption, nullptr,
     "add the log's problem lines and insecure packets"},
    {"activity", optional_argument, kActivityOption, nullptr,
     "add area and link activity tables (=ORDER sorts)"},
    {"post", required_argument, kPostOption, "AREA",
     "post the text report to the echo area AREA"},
    {"inbound", required_argument, kInboundOption, "DIR",
     "the tosser's inbound, where the packet goes"},
    {"address", required_argument, kAddressOption, "ADDRESS",
     "this system, Z:N/F[.P] (default: the configuration's)"},
    {"from", required_argument, kFromOption, "NAME",
     "the message's sender, 35 bytes (default vorlen)"},
    {"to", required_argument, kToOption, "NAME",
     "the message's addressee, 35 bytes (default All)"},
    {"subject", required_argument, kSubjectOption, "TEXT",
     "the message's subject, 71 bytes (default the title)"},
    {"origin", required_argument, kOriginOption, "TEXT",
     "the origin line's text (default vorlen statistics)"},
    {"post-size", required_argument, kPostSizeOption, "BYTES",
     "the longest message body (16000); more goes in parts"},
    {"password-file", required_argument, kPasswordFileOption, "FILE",
     "the packet password: the first line of FILE"},
    {"post-empty", no_argument, kPostEmptyOption, nullptr,
     "post a report without traffic too"},
    {"help", no_argument, 'h', nullptr, "show this help and exit"},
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

// getopt_long's two tables, made from kOptionTable.
struct GetoptTables {
  std::vector<option> longs;
  std::string shorts;
};

GetoptTables getopt_tables() {
  GetoptTables tables;
  // "-": operands come back in order as code 1, whatever POSIXLY_CORRECT
  // says, so options may follow them; ":": a missing value is told apart.
  tables.shorts = "-:";
  for (const OptionEntry& entry : kOptionTable) {
    tables.longs.push_back({entry.name, entry.has_arg, nullptr, entry.code});
    if (entry.code < 256) {
      tables.shorts += static_cast<char>(entry.code);
      if (entry.has_arg == required_argument) tables.shorts += ':';
    }
  }
  // "--password" is known so that it is refused, not read as an
  // abbreviation of --password-file.
  tables.longs.push_back(
      {"password", optional_argument, nullptr, kPasswordOption});
  tables.longs.push_back({nullptr, 0, nullptr, 0});
  return tables;
}

// What the option form gathers as its options come, besides the Options
// themselves; the checks of the whole command line read it at the end.
struct OptionForm {
  Options options;
  bool help = false;
  bool version = false;
  PostOptions post;
  bool posting = false;  // --post given
  bool format_given = false;  // --format given: -o's name does not choose
  int post_only = 0;     // the first option given that needs --post
  // The texts of --since and --until, for the whole days of a history.
  std::string since_text;
  std::string until_text;
};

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

// One --by: adds the table it names to `by`.
bool parse_by(std::string_view text, TimeTablesWanted& by) {
  if (text == "month") {
    by.month = true;
  } else if (text == "day") {
    by.day = true;
  } else if (text == "hour") {
    by.hour = true;
  } else {
    return false;
  }
  return true;
}

// A whole number from `low` to `high`.
bool parse_size(std::string_view text, std::size_t low, std::size_t high,
                std::size_t& size) {
  if (text.empty() || text.size() > 9) return false;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value < low || value > high) return false;
  size = value;
  return true;
}

// The packet stores a name or a subject as the bytes given, one byte a
// character of the report's character set: its limits count bytes, which
// the messages say.
constexpr char kOneByteCharacters[] =
    "one-byte characters (a UTF-8 character counts its 2 to 4 bytes)";

// A name or subject of 1 to `limit` bytes, without control characters.
bool header_text_fits(std::string_view text, std::size_t limit) {
  return !text.empty() && text.size() <= limit && header_text_ok(text);
}

// Takes the value of the posting option `code` into `post`: the empty
// text, or the problem with the value.
std::string take_post_option(int code, const char* value, PostOptions& post) {
  const std::string_view text = value;
  const std::string quoted = std::string(", not '") + value + "'";
  switch (code) {
    case kPostOption:
      post.area = echo_tag(text);
      if (post.area.empty()) {
        return "--post needs an echo tag of 1 to 60 characters, no blanks" +
               quoted;
      }
      break;
    case kInboundOption:
      if (text.empty()) return "--inbound needs a directory";
      post.inbound = text;
      break;
    case kAddressOption:
      post.address = parse_address(text);
      if (!post.address) {
        return "--address needs an address such as 2:335/1 or 2:335/1.5" +
               quoted;
      }
      break;
    case kFromOption:
    case kToOption:
      if (!header_text_fits(text, kMaxNameLength)) {
        return option_name(code) + " needs a name of 1 to 35 " +
               kOneByteCharacters + quoted;
      }
      (code == kFromOption ? post.from : post.to) = text;
      break;
    case kSubjectOption:
      if (!header_text_fits(text, kMaxSubjectLength)) {
        return std::string("--subject needs a text of 1 to 71 ") +
               kOneByteCharacters + quoted;
      }
      post.subject = text;
      break;
    case kOriginOption:
      if (!header_text_ok(text)) {
        return "--origin needs a text without control characters" + quoted;
      }
      post.origin = text;
      break;
    case kPasswordFileOption:
      if (text.empty()) return "--password-file needs a file name";
      post.password_file = text;
      break;
    case kPostEmptyOption:
      post.post_empty = true;
      break;
    default:  // kPostSizeOption
      if (!parse_size(text, kMinPartSize, kMaxPartSize, post.part_size)) {
        return "--post-size needs a number of bytes from 4000 to 60000" +
               quoted;
      }
      break;
  }
  return {};
}

// --since or --until: the time `value` names, from `now` for "today" and
// "yesterday".
std::string take_when(int code, const char* value, std::time_t now,
                      OptionForm& form) {
  const std::optional<std::time_t> when = parse_when(value, now);
  if (!when) {
    return option_name(code) + " needs a time such as 2026-11-22, "
           "2026-11-22 06:30, today or yesterday, not '" + value + "'";
  }
  ReportOptions& report = form.options.report;
  if (code == kSinceOption) {
    report.since = when;
    form.since_text = value;
  } else {
    report.until = when;
    form.until_text = value;
  }
  return {};
}

// An option getopt_long did not know (or a value given to one that takes
// none), as it was written in `argv`.
std::string unknown_option(char** argv) {
  if (optopt != 0 && optopt < 256 && entry_of(optopt) == nullptr) {
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  }
  return std::string("unknown option '") + argv[optind - 1] + "'";
}

// Takes the option or operand that getopt_long returned as `code`, with
// its value in optarg, into `form`: the empty text, or the problem.
std::string take_option(int code, char** argv, std::time_t now,
                        OptionForm& form) {
  Options& options = form.options;
  switch (code) {
    case 1:
      options.logs.emplace_back(optarg);
      break;
    case 'c':
      options.config = optarg;
      options.config_named = true;
      break;
    case 'q':
      options.quiet = true;
      break;
    case 'o':
      if (*optarg == '\0') return "-o/--output needs a file name";
      options.output = optarg;
      break;
    case kTopOption:
      if (!parse_top(optarg, options.report.top)) {
        return std::string("--top needs a whole number of at least 1, not '") +
               optarg + "'";
      }
      break;
    case kSinceOption:
    case kUntilOption:
      return take_when(code, optarg, now, form);
    case kFormatOption:
      if (!parse_format(optarg, options.report.format)) {
        return std::string("--format must be text, json or html, not '") +
               optarg + "'";
      }
      form.format_given = true;
      break;
    case kByOption:
      if (!parse_by(optarg, options.report.by)) {
        return std::string("--by must be month, day or hour, not '") +
               optarg + "'";
      }
      break;
    case kProblemsOption:
      options.problems = true;
      break;
    case kActivityOption:
      options.report.activity =
          parse_activity_order(optarg != nullptr ? optarg : "last");
      if (!options.report.activity) {
        return std::string(
                   "--activity orders by last, first, name, total, "
                   "daily or dupes, not '") +
               optarg + "'";
      }
      break;
    case kPostOption:
    case kInboundOption:
    case kAddressOption:
    case kFromOption:
    case kToOption:
    case kSubjectOption:
    case kOriginOption:
    case kPostSizeOption:
    case kPasswordFileOption:
    case kPostEmptyOption:
      if (code == kPostOption) {
        form.posting = true;
      } else if (form.post_only == 0) {
        form.post_only = code;
      }
      return take_post_option(code, optarg != nullptr ? optarg : "", form.post);
    case kPasswordOption:
      // A password in the arguments is shown to every user by ps.
      return "a password on the command line can be read by every user "
             "(ps): put it in a file and give --password-file=FILE";
    case kHistoryOption:
      options.history = optarg;
      break;
    case 'h':
      form.help = true;
      break;
    case kVersionOption:
      form.version = true;
      break;
    case ':':
      return "option '" + option_name(optopt) + "' needs a value";
    default:
      return unknown_option(argv);
  }
  return {};
}

// With a history, the period chooses whole days of it and needs no logs,
// and --problems needs them.
std::string check_history(const OptionForm& form) {
  const Options& options = form.options;
  const bool period = options.report.since || options.report.until;
  if (!options.logs.empty() && period) {
    return "--since and --until choose days of the history: give them "
           "without logs";
  }
  for (const std::string* text : {&form.since_text, &form.until_text}) {
    if (text->empty() || *text == "today" || *text == "yesterday" ||
        text->size() == 7 || text->size() == 10) {
      continue;
    }
    return std::string(text == &form.since_text ? "--since" : "--until") +
           " names whole days of the history: YYYY-MM, YYYY-MM-DD, today "
           "or yesterday, not '" + *text + "'";
  }
  return {};
}

// The logs and the period.
std::string check_logs(const Options& options) {
  if (options.history.empty() && options.logs.empty()) {
    return "no log file given (- reads the log from standard input)";
  }
  const ReportOptions& period = options.report;
  if (period.since && period.until && *period.since >= *period.until) {
    return "--since must be before --until";
  }
  int standard_input = 0;
  for (const std::string& log : options.logs) {
    if (log == "-") ++standard_input;
  }
  if (standard_input > 1) return "standard input (-) can be given only once";
  return {};
}

// The posting options: only with --post, which posts the text report and
// needs the inbound. Sets options.post.
std::string check_post(OptionForm& form) {
  Options& options = form.options;
  if (!form.posting) {
    if (form.post_only != 0) {
      return option_name(form.post_only) + " is used only with --post";
    }
    return {};
  }
  if (form.post.inbound.empty()) return "--post needs --inbound=DIR";
  if (options.report.format != ReportFormat::kText) {
    return "--post posts the text report: --format must be text";
  }
  if (!options.output.empty()) {
    return "--post and -o/--output cannot be given together";
  }
  form.post.quiet = options.quiet;
  options.post = std::move(form.post);
  return {};
}

// The checks of the whole command line, in order: the first problem.
std::string check_command(OptionForm& form) {
  if (!form.options.history.empty()) {
    std::string problem = check_history(form);
    if (!problem.empty()) return problem;
  }
  std::string problem = check_logs(form.options);
  if (!problem.empty()) return problem;
  return check_post(form);
}

// The format that the name of the -o file asks for: ".html" or ".htm"
// HTML, ".json" JSON, in any case; any other name the text report.
ReportFormat format_of_name(std::string_view path) {
  const auto ends_with = [path](std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    const std::string_view end = path.substr(path.size() - suffix.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
      char c = end[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != suffix[i]) return false;
    }
    return true;
  };
  if (ends_with(".html") || ends_with(".htm")) return ReportFormat::kHtml;
  if (ends_with(".json")) return ReportFormat::kJson;
  return ReportFormat::kText;
}

CommandLine parse_option_form(int argc, char** argv, std::time_t now) {
  OptionForm form;
  form.options.form = CommandForm::kOptions;
  form.options.now = now;
  form.options.report.undated_title = true;
  const GetoptTables tables = getopt_tables();
  opterr = 0;
  optind = 0;  // a full new start, also for a second parse in one process
  for (;;) {
    const int code = getopt_long(argc, argv, tables.shorts.c_str(),
                                 tables.longs.data(), nullptr);
    if (code == -1) break;
    const std::string problem = take_option(code, argv, now, form);
    if (!problem.empty()) return error(problem);
  }
  for (int i = optind; i < argc; ++i) form.options.logs.emplace_back(argv[i]);

  CommandLine result;
  if (form.help || form.version) {
    result.action = form.help ? Action::kHelp : Action::kVersion;
  } else if (const std::string problem = check_command(form);
             !problem.empty()) {
    return error(problem);
  }
  // -o's name chooses the format that --format did not; a post, which
  // takes no -o, stays the text report.
  if (!form.format_given && !form.options.output.empty()) {
    form.options.report.format = format_of_name(form.options.output);
  }
  result.options = std::move(form.options);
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
    // A name too long for the column puts its help on the next line.
    if (left.size() >= 24) left += "\n";
    left.resize(left.size() < 24 ? 24 : left.size() + 24, ' ');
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
