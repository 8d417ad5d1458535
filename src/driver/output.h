#ifndef VORLEN_DRIVER_OUTPUT_H_
#define VORLEN_DRIVER_OUTPUT_H_

// Where the finished report goes: standard output, the file of -o, or a
// packet in the tosser's inbound. The file is written under a temporary
// name in its directory and takes the file's name only when the whole
// report is written and on disk, so a run that fails leaves the previous
// file as it was, never an empty or cut-off report.

#include <optional>
#include <string>
#include <vector>

#include "post/post.h"

namespace vorlen {

struct StatCounters;

// Ends the run, before anything is read, when the -o file `output` is the
// same file as one of `inputs` (the logs, the configuration, the history):
// the same device and inode, through symbolic links. A history that does
// not exist yet is the same as an -o file that would be made at the same
// place. "-" among the inputs is standard input, compared when a file is
// redirected to it; `output` empty or "-" is standard output.
void refuse_output_over_inputs(const std::string& output,
                               const std::vector<std::string>& logs,
                               const std::string& config,
                               const std::string& history);

// Whether the report of `counters` holds traffic: a count that is not 0,
// or a tool's section (SqPrv, tick, NEF) that the report prints.
bool has_traffic(const StatCounters& counters);

class ReportDestination {
 public:
  // `path` empty or "-": standard output. Otherwise the report is written
  // to a file in memory, and commit() copies it to `path`: a device or a
  // named pipe is opened now and written to directly; a file gets its
  // temporary file beside it now (beside the file a symbolic link names,
  // made when the link dangles). A failure ends the run, naming `path`.
  explicit ReportDestination(const std::string& path);
  // Removes the temporary file unless commit() renamed it.
  ~ReportDestination();
  ReportDestination(const ReportDestination&) = delete;
  ReportDestination& operator=(const ReportDestination&) = delete;

  // The descriptor to write the report to.
  int fd() const { return memory_fd_ >= 0 ? memory_fd_ : fd_; }

  // After the whole report is written: puts the temporary file on disk and
  // renames it over `path`, with the permissions of the file it replaces
  // (or those of a new file). A failure ends the run and keeps the old
  // file. Nothing to do for standard output.
  void commit();

 private:
  // The report from memory to the device or the temporary file.
  void copy_out();
  void discard();

  std::string path_;       // as given, for messages
  std::string target_;     // the file that the report replaces
  std::string temporary_;  // empty for standard output and once committed
  int fd_;                 // standard output, the device or the temporary
  int memory_fd_ = -1;     // the report in memory, for -o
};

// The sink of a run: the report is written to fd(), then finish() hands it
// on.
class ReportSink {
 public:
  // Opens the sink before the report is made, so that one that cannot take
  // the report ends the run before any log is read. With `post`, the
  // inbound and the packet's file (Posting), and a file in memory that the
  // report is written to, so its bytes are those standard output would
  // get; otherwise ReportDestination(output).
  ReportSink(const std::string& output, const std::optional<PostOptions>& post);
  ~ReportSink();
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;

  int fd() const;

  // After the whole report of `counters` is written to fd(): the file of
  // -o takes its name, or the report's text is posted. A report without
  // traffic (has_traffic) is posted only with --post-empty; otherwise
  // "vorlen: no traffic to post" goes to standard error, also with -q, and
  // nothing is posted.
  void finish(const StatCounters& counters);

 private:
  std::optional<Posting> posting_;
  bool post_empty_ = false;
  int memory_fd_ = -1;  // the report in memory, for a post
  std::optional<ReportDestination> destination_;  // otherwise
};

}  // namespace vorlen

#endif  // VORLEN_DRIVER_OUTPUT_H_
