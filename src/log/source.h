#ifndef VORLEN_LOG_SOURCE_H_
#define VORLEN_LOG_SOURCE_H_

// Inside the opening of logs (logs.h): one log's text read forward from its
// descriptor, plain or gzip-compressed, the kinds of logs told by their
// first bytes, and the words of every failure. For open_logs and tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "log/logs.h"

namespace vorlen {

// What the first bytes of a log say it holds.
enum class LogKind {
  kPlain,
  kGzip,
  kBzip2,
  kXz,
  kZstd,
  kLz4,
  kLzip,
  kCompress,
  kZip,
};
LogKind kind_of(const unsigned char* head, std::size_t size);
// The most bytes kind_of looks at.
constexpr std::size_t kHeadSize = 6;

// The messages of a log that cannot be opened (for the errno value `err`)
// or read, line end included. `name` is empty where messages name no log.
std::string open_failure(std::string_view name, int err);
std::string read_failure(std::string_view name, std::string_view reason);
// The reason of a read that ends before the bytes the log had.
inline constexpr char kShortRead[] = "unexpected end of file";

// Reads the `size` bytes at `offset` of the file of `fd` into `into`.
// Ends the run with read_failure(name, ...) when a read fails, or when the
// file ends sooner: it shrank after its size was taken.
void read_log_at(int fd, char* into, std::size_t size, std::uint64_t offset,
                 std::string_view name);

// One log as open_logs hands it to the source: what is known of it, and
// where its text is.
struct LogEntry {
  LogFacts facts;
  // The log's descriptor once it is open; -1 until it is opened, when its
  // turn comes.
  int fd = -1;
  bool owns_fd = false;
  // Known once the first bytes have been read: each log is sniffed once.
  bool sniffed = false;
  LogKind kind = LogKind::kPlain;
  // The text was copied, as it is, to `fd` (the scratch file, not owned),
  // where it takes facts.size bytes from `base`.
  bool copied = false;
  std::uint64_t base = 0;
  // Only the bytes [begin, end) of the log's text are read.
  std::uint64_t begin = 0;
  std::uint64_t end = UINT64_MAX;
};

// Closes the entry's descriptor when the entry owns it.
void close_entry(LogEntry& entry);

// Reads one log's text forward.
class TextReader {
 public:
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Starts on `entry`: opens it unless it is open (standard input is
  // descriptor 0, not owned), takes its size (and a regular file's anchor)
  // from fstat and tells its kind from its first bytes unless known. False
  // with failure() set when the log cannot be opened or read, or is
  // compressed by another program than gzip. The entry's range is read
  // from the first read() on; the entry must outlive the reading.
  bool open(LogEntry& entry, PathInMessages names);

  // The next bytes of the text: the number, 0 at its end (or at the end
  // of its range), -1 after a failure.
  std::ptrdiff_t read(char* buffer, std::size_t size);

  const std::string& failure() const { return failure_; }

  // The offset in the log's text of the next byte read gives.
  std::uint64_t offset() const { return text_pos_; }
  // The bytes of the log read as stored (compressed, for gzip), for a
  // progress line.
  std::uint64_t stored_offset() const {
    return entry_ != nullptr && entry_->copied ? raw_pos_ - entry_->base
                                               : raw_pos_;
  }

 private:
  class Gzip;
  class Ahead;

  // Opens the entry's log, standard input as descriptor 0, and takes what
  // fstat says of it; `name` is the log's name in messages.
  bool open_descriptor(LogEntry& entry, std::string_view name);
  // Tells the entry's kind from its first bytes.
  bool sniff(LogEntry& entry);
  // The bytes of the log as stored.
  std::ptrdiff_t read_raw(char* buffer, std::size_t size);
  std::ptrdiff_t read_stored(char* buffer, std::size_t size);
  std::ptrdiff_t read_text(char* buffer, std::size_t size);
  bool fail(std::string_view reason);

  LogEntry* entry_ = nullptr;
  PathInMessages names_ = PathInMessages::kNo;
  bool positioned_ = false;     // a regular file or a copy, read by position
  std::uint64_t raw_pos_ = 0;   // the next stored byte to read, then
  std::uint64_t raw_end_ = 0;   // where the stored bytes end, then
  std::uint64_t text_pos_ = 0;  // bytes of text read (or passed over)
  // The first bytes of a stream, read to tell its kind, handed out before
  // the rest.
  unsigned char head_[kHeadSize];
  std::size_t head_size_ = 0;
  std::size_t head_pos_ = 0;
  // The inflater of a gzip log, or, once the log has proved large, the
  // thread that inflates ahead of the reading with it.
  std::unique_ptr<Gzip> gzip_;
  std::unique_ptr<Ahead> ahead_;
  std::uint64_t inflated_ = 0;  // bytes gzip_ gave read_text
  std::string failure_;
  // Why the stored bytes or the inflating failed: set by whichever thread
  // reads them, turned into failure_ by read().
  std::string raw_failure_;
};

}  // namespace vorlen

#endif  // VORLEN_LOG_SOURCE_H_
