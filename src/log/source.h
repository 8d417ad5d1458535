#ifndef VORLEN_LOG_SOURCE_H_
#define VORLEN_LOG_SOURCE_H_

// The bytes of the logs, one log after the other: files or standard input,
// plain or gzip-compressed. The reader above asks for bytes and never
// which kind of log gives them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "log/period.h"

namespace vorlen {

// One log to read.
struct LogInput {
  // "-" is standard input.
  std::string path;
  // When not -1, the log is this open descriptor (owned by the source,
  // which closes it, and read from `begin` whatever its offset) instead of
  // `path`; `path` then only names it.
  int fd = -1;
  // Only the bytes [begin, end) of the log are read; a range that does not
  // start at 0 is read as plain text.
  std::uint64_t begin = 0;
  std::uint64_t end = UINT64_MAX;
  // Whether the first bytes decide between plain text and gzip (and refuse
  // the other compressors); a copy already decompressed is read as it is.
  bool sniff = true;
  // The YearMarks of the log's stamps (find_stretch), for a reading that
  // hands its changes to a listener; offsets are those of the file read.
  std::vector<YearMark> years;
};

// Whether the messages about a log name its path. The 1996 command line
// takes one log, and its messages name none.
enum class PathInMessages { kNo, kYes };

// The text that names a log in messages: its path, or "standard input".
std::string log_name(const std::string& path);

// The messages of a log that cannot be opened (for the errno value `err`)
// or read, line end included.
std::string open_failure(const std::string& path, int err,
                         PathInMessages paths);
std::string read_failure(const std::string& path, const std::string& reason,
                         PathInMessages paths);

// What the first bytes of a log say it holds.
enum class LogKind { kPlain, kGzip, kBzip2, kXz, kZstd };
LogKind kind_of(const unsigned char* head, std::size_t size);

// Reads the logs in order. Not thread-safe: one thread reads at a time.
class LogSource {
 public:
  LogSource(std::vector<LogInput> inputs, PathInMessages paths);
  ~LogSource();
  LogSource(const LogSource&) = delete;
  LogSource& operator=(const LogSource&) = delete;

  // Opens the next log; false when every log has been read, or when it
  // cannot be opened or is of a kind that is refused (failed() tells).
  bool next_log();

  // Reads up to `size` bytes of the current log into `buffer`: the number
  // read, 0 at its end, or -1 after a failure (failed() tells).
  std::ptrdiff_t read(char* buffer, std::size_t size);

  // The i-th log to read; the one being read is the last next_log opened.
  const LogInput& input(std::size_t i) const { return inputs_[i]; }
  // The offset, in the log being read, of the next byte read() gives (in
  // the file as stored; for a gzip log in the text it gives).
  std::uint64_t offset() const { return offset_; }

  bool failed() const { return !failure_.empty(); }
  // The whole message of the failure, line end included.
  const std::string& failure() const { return failure_; }

 private:
  class Gzip;

  void fail_open(int err);
  void fail_read(const std::string& reason);
  // The bytes of the log as stored: first those read to tell its kind.
  std::ptrdiff_t read_raw(char* buffer, std::size_t size);
  std::ptrdiff_t read_fd(char* buffer, std::size_t size);
  void close_current();

  std::vector<LogInput> inputs_;
  PathInMessages paths_;
  std::size_t next_ = 0;
  // The current log.
  LogInput* input_ = nullptr;
  int fd_ = -1;
  bool owns_fd_ = false;
  std::uint64_t left_ = 0;  // bytes of the range still to read
  std::uint64_t offset_ = 0;
  // Bytes read to tell the kind of the log, handed out before the rest.
  unsigned char head_[8];
  std::size_t head_size_ = 0;
  std::size_t head_pos_ = 0;
  std::unique_ptr<Gzip> gzip_;
  bool in_gzip_ = false;
  std::string failure_;
};

}  // namespace vorlen

#endif  // VORLEN_LOG_SOURCE_H_
