#ifndef VORLEN_DRIVER_OUTPUT_H_
#define VORLEN_DRIVER_OUTPUT_H_

// Where the finished report goes: standard output, the file of -o, or a
// packet in the tosser's inbound. The file is written under a temporary
// name in its directory and takes the file's name only when the whole
// report is written and on disk, so a run that fails leaves the previous
// file as it was, never an empty or cut-off report.

#include <optional>
#include <string>

#include "post/post.h"

namespace vorlen {

class ReportDestination {
 public:
  // `path` empty or "-": standard output. A device or a named pipe is
  // written to directly. Otherwise the temporary file is made beside
  // `path` (beside the file a symbolic link names); a failure ends the run.
  explicit ReportDestination(const std::string& path);
  // Removes the temporary file unless commit() renamed it.
  ~ReportDestination();
  ReportDestination(const ReportDestination&) = delete;
  ReportDestination& operator=(const ReportDestination&) = delete;

  // The descriptor to write the report to.
  int fd() const { return fd_; }

  // After the whole report is written: puts the temporary file on disk and
  // renames it over `path`, with the permissions of the file it replaces
  // (or those of a new file). A failure ends the run and keeps the old
  // file. Nothing to do for standard output.
  void commit();

 private:
  void discard();

  std::string path_;       // as given, for messages
  std::string target_;     // the file that the report replaces
  std::string temporary_;  // empty for standard output and once committed
  int fd_;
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

  // After the whole report is written to fd(): the file of -o takes its
  // name, or the report's text is posted.
  void finish();

 private:
  std::optional<Posting> posting_;
  int memory_fd_ = -1;  // the report in memory, for a post
  std::optional<ReportDestination> destination_;  // otherwise
};

}  // namespace vorlen

#endif  // VORLEN_DRIVER_OUTPUT_H_
