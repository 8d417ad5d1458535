#ifndef VORLEN_DRIVER_DRIVER_H_
#define VORLEN_DRIVER_DRIVER_H_

// The program driver: the command line, the banner, the run sequence and the
// echo areas of the tosser configuration.

namespace vorlen {

struct Options;

// The whole program: banner, command line, then the run. Returns the exit
// status: 0 after a complete run, 1 after a fatal failure.
int run(int argc, char** argv);

// The run sequence on its own, as the program does it after the command
// line: empty tables and zeroed counters, the configured echo areas, the
// log, then the report to `report_fd`. Fatal failures throw FatalError.
void run_stages(const char* config_path, const char* log_path, int report_fd);
// The same for the logs and options of a command line.
void run_stages(const Options& options, int report_fd);

// Writes the start-up banner to standard error.
void version();

// Writes the usage line to standard error and ends the run with status 1.
[[noreturn]] void usage();

// Whether a configuration that cannot be opened ends the run (one named on
// the command line of the option form) or is a warning.
enum class MissingConfig { kWarns, kFails };

// Enters the echo areas declared in the configuration at `path` in the area
// table, in the order of the file. A file that cannot be read, or cannot
// be opened as `missing` allows, is a warning only.
void getareas(const char* path, MissingConfig missing = MissingConfig::kWarns);

}  // namespace vorlen

#endif  // VORLEN_DRIVER_DRIVER_H_
