#ifndef VORLEN_DRIVER_DRIVER_H_
#define VORLEN_DRIVER_DRIVER_H_

// The program's driver: reads the command line, then runs the report's one
// pipeline, each stage once and in order: the tosser's configuration; the
// source (the logs, or a history's days replayed) into the store and the
// listeners on its changes; the report; the sink (standard output, the -o
// file, or a packet posted to an echo area).

namespace vorlen {

struct Options;

// The whole program: banner, command line, then the run. Returns the exit
// status: 0 after a complete run, 1 after a fatal failure.
int run(int argc, char** argv);

// The run of `options`, as the program makes it after the banner: from
// empty tables and zeroed counters, also for a second run in one process.
// Fatal failures throw FatalError.
void run_report(const Options& options);

}  // namespace vorlen

#endif  // VORLEN_DRIVER_DRIVER_H_
