/*
 * Turns one log at a time into a forward stream of text bytes, whether it is stored plain or as
 * gzip. TextReader::open() must come first: it settles descriptor, size and kind in the LogEntry,
 * then read() applies the entry's range on top of read_text(), which inflates through Gzip or
 * passes read_raw() straight on. Gzip pulls its input back through the same reader's read_raw(),
 * so both kinds share the stored position, the replayed head and the short-read check. The first
 * failure is kept as a finished message, and read() returns -1 from then on.
 */
#include "log/source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "base/fatal.h"
#include "base/io.h"

namespace vorlen {

namespace {

// The longest of these tables has 6 bytes, which is kHeadSize, the most that sniff() collects; a
// longer one needs a larger kHeadSize to match at all. None is the beginning of another, so the
// order of the tests in kind_of() does not matter.
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kBzip2Magic[] = {'B', 'Z', 'h'};
constexpr unsigned char kXzMagic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
constexpr unsigned char kLz4Magic[] = {0x04, 0x22, 0x4d, 0x18};
constexpr unsigned char kLz4LegacyMagic[] = {0x02, 0x21, 0x4c, 0x18};
constexpr unsigned char kLzipMagic[] = {'L', 'Z', 'I', 'P'};
constexpr unsigned char kCompressMagic[] = {0x1f, 0x9d};
constexpr unsigned char kZipMagic[] = {'P', 'K', 0x03, 0x04};
constexpr unsigned char kEmptyZipMagic[] = {'P', 'K', 0x05, 0x06};

template <std::size_t N>
bool starts_with(const unsigned char* head, std::size_t size,
                 const unsigned char (&magic)[N]) {
  // N comes from the table's own length. Testing the size first keeps memcmp inside a head shorter
  // than the table, so a one-byte log is simply plain.
  return size >= N && std::memcmp(head, magic, N) == 0;
}

const char* compressor_name(LogKind kind) {
  switch (kind) {
    case LogKind::kBzip2:
      return "bzip2";
    case LogKind::kXz:
      return "xz";
    case LogKind::kZstd:
      return "zstd";
    case LogKind::kLz4:
      return "lz4";
    case LogKind::kLzip:
      return "lzip";
    case LogKind::kCompress:
      return "compress";
    case LogKind::kZip:
      return "zip";
    // open() asks only for kinds that are neither plain nor gzip, so a new LogKind needs its own
    // case here or its message would say gzip.
    default:
      return "gzip";
  }
}

}  // namespace

LogKind kind_of(const unsigned char* head, std::size_t size) {
  if (starts_with(head, size, kGzipMagic)) return LogKind::kGzip;
  if (starts_with(head, size, kBzip2Magic)) return LogKind::kBzip2;
  if (starts_with(head, size, kXzMagic)) return LogKind::kXz;
  if (starts_with(head, size, kZstdMagic)) return LogKind::kZstd;
  if (starts_with(head, size, kLz4Magic) ||
      starts_with(head, size, kLz4LegacyMagic)) {
    return LogKind::kLz4;
  }
  if (starts_with(head, size, kLzipMagic)) return LogKind::kLzip;
  if (starts_with(head, size, kCompressMagic)) return LogKind::kCompress;
  if (starts_with(head, size, kZipMagic) ||
      starts_with(head, size, kEmptyZipMagic)) {
    return LogKind::kZip;
  }
  return LogKind::kPlain;
}

std::string open_failure(std::string_view name, int err) {
  std::string message = "unable to open file for reading: ";
  if (!name.empty()) (message += name) += ": ";
  return message + std::strerror(err) + "\n";
}

std::string read_failure(std::string_view name, std::string_view reason) {
  std::string message = "unable to read file: ";
  if (!name.empty()) (message += name) += ": ";
  (message += reason) += '\n';
  return message;
}

void read_log_at(int fd, char* into, std::size_t size, std::uint64_t offset,
                 std::string_view name) {
  const ssize_t n = pread_full(fd, into, size, offset);
  if (n < 0) fatal(read_failure(name, std::strerror(errno)));
  // The cast relies on the negative case having ended the run above: -1 as a size_t would pass for
  // a full read.
  if (static_cast<std::size_t>(n) < size) fatal(read_failure(name, kShortRead));
}

// Forgetting the descriptor even when it is not owned makes a second call harmless.
void close_entry(LogEntry& entry) {
  if (entry.owns_fd && entry.fd >= 0) ::close(entry.fd);
  entry.fd = -1;
  entry.owns_fd = false;
}

// Inflates gzip data, member after member, from the stored bytes of the log.
class TextReader::Gzip {
 public:
  Gzip() {
    // Zeroed allocator fields make zlib use its default allocation, and inflateInit2 expects
    // next_in and avail_in to be set beforehand.
    std::memset(&stream_, 0, sizeof stream_);
    // 16 + 15: gzip framing only, with the largest window.
    ok_ = inflateInit2(&stream_, 16 + 15) == Z_OK;
  }
  ~Gzip() {
    if (ok_) inflateEnd(&stream_);
  }
  // A copy would share zlib's internal state, and both destructors would release it.
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // Inflated bytes into `out`: the number, 0 after the last member, or -1
  // with the reason in `reason`.
  std::ptrdiff_t read(TextReader& source, char* out, std::size_t size,
                      std::string& reason) {
    if (!ok_) {
      reason = "cannot start decompressing";
      return -1;
    }
    for (;;) {
      if (stream_.avail_in == 0 && !raw_end_) {
        const std::ptrdiff_t n = source.read_raw(input_, sizeof input_);
        // The reason stays empty here because read_raw() has already recorded the failure in the
        // reader; read_text() relies on that.
        if (n < 0) return -1;
        if (n == 0) raw_end_ = true;
        stream_.next_in = reinterpret_cast<Bytef*>(input_);
        stream_.avail_in = static_cast<uInt>(n);
      }
      if (member_done_) {
        // Between members: NUL bytes that pad the file are passed over, as
        // gzip does; anything else starts the next member.
        while (stream_.avail_in > 0 && *stream_.next_in == 0) {
          ++stream_.next_in;
          --stream_.avail_in;
        }
        if (stream_.avail_in == 0) {
          // The only regular end: the input is used up while no member is open. Otherwise the loop
          // refills, since padding or the next member may lie beyond this 64 KiB block.
          if (raw_end_) return 0;
          continue;
        }
        // Resetting keeps zlib's allocated state and the unread input, so the next member starts
        // at the very byte where the last one stopped.
        inflateReset(&stream_);
        member_done_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(out);
      stream_.avail_out = static_cast<uInt>(size);
      const int result = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = size - stream_.avail_out;
      if (result == Z_STREAM_END) {
        member_done_ = true;
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        reason = stream_.msg != nullptr ? stream_.msg : zError(result);
        return -1;
      } else if (produced == 0 && stream_.avail_in == 0 && raw_end_) {
        reason = "unexpected end of file";
        return -1;
      }
      // An empty member or a bare header yields no bytes, and returning 0 for it would look like
      // the end of the text, so the loop goes on.
      if (produced > 0) return static_cast<std::ptrdiff_t>(produced);
    }
  }

 private:
  z_stream stream_;
  bool ok_ = false;
  bool raw_end_ = false;
  bool member_done_ = false;
  char input_[64 * 1024];
};

// Defined here because the unique_ptr member needs the complete Gzip class to destroy it.
TextReader::TextReader() = default;
TextReader::~TextReader() = default;

// Needs entry_ and names_ set, as open() does first. Returning false lets the steps of opening
// write "return fail(...)"; the reading methods return -1 themselves.
bool TextReader::fail(std::string_view reason) {
  failure_ = read_failure(names_ == PathInMessages::kYes
                              ? std::string_view(entry_->facts.name)
                              : std::string_view(),
                          reason);
  return false;
}

bool TextReader::open(LogEntry& entry, PathInMessages names) {
  entry_ = &entry;
  names_ = names;
  failure_.clear();
  gzip_.reset();
  head_size_ = 0;
  head_pos_ = 0;
  text_pos_ = 0;
  const std::string_view name = names == PathInMessages::kYes
                                    ? std::string_view(entry.facts.name)
                                    : std::string_view();
  // A copy skips sniffing and is read as plain text, whatever its first bytes are. With base 2 and
  // size 10, its stored bytes run from 2 up to 12.
  if (entry.copied) {
    positioned_ = true;
    raw_pos_ = entry.base;
    raw_end_ = entry.base + entry.facts.size;
    return true;
  }
  if (entry.fd < 0 && !open_descriptor(entry, name)) return false;
  // Must follow open_descriptor(), which settles facts.stream and facts.size.
  positioned_ = !entry.facts.stream;
  raw_pos_ = 0;
  raw_end_ = entry.facts.size;
  if (positioned_) {
    ::posix_fadvise(entry.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  if (!entry.sniffed && !sniff(entry)) return false;
  if (entry.kind == LogKind::kGzip) {
    gzip_ = std::make_unique<Gzip>();
  } else if (entry.kind != LogKind::kPlain) {
    return fail(std::string("compressed with ") + compressor_name(entry.kind) +
                ", which is not read here: decompress it first");
  }
  return true;
}

bool TextReader::open_descriptor(LogEntry& entry, std::string_view name) {
  if (entry.facts.path == "-") {
    entry.fd = STDIN_FILENO;
    entry.owns_fd = false;
  } else {
    entry.fd = ::open(entry.facts.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (entry.fd < 0) {
      failure_ = open_failure(name, errno);
      return false;
    }
    entry.owns_fd = true;
  }
  struct stat info;
  if (::fstat(entry.fd, &info) != 0) return fail(std::strerror(errno));
  // What the log is now that it is open decides how it is read.
  entry.facts.stream = entry.facts.path == "-" || !S_ISREG(info.st_mode);
  // Standard input counts as a stream even when redirected from a regular file, so it is read from
  // its current position. A directory opens without error, counts as a stream too, and fails at
  // the first read in sniff().
  if (!entry.facts.stream) {
    entry.facts.anchor = info.st_mtime;
    entry.facts.size = static_cast<std::uint64_t>(info.st_size);
  }
  return true;
}

bool TextReader::sniff(LogEntry& entry) {
  // A stream hands the bytes read here out again before the rest.
  while (head_size_ < kHeadSize) {
    const std::ptrdiff_t n = read_stored(
        reinterpret_cast<char*>(head_) + head_size_, kHeadSize - head_size_);
    if (n < 0) return false;
    if (n == 0) break;
    head_size_ += static_cast<std::size_t>(n);
  }
  entry.kind = kind_of(head_, head_size_);
  entry.sniffed = true;
  entry.facts.gzip = entry.kind == LogKind::kGzip;
  // A file read by position drops the head and starts over at 0, so that the inflater still sees
  // the gzip header. A stream cannot go back and keeps the head for read_raw().
  if (positioned_) {
    head_size_ = 0;
    raw_pos_ = 0;
  }
  return true;
}

std::ptrdiff_t TextReader::read_stored(char* buffer, std::size_t size) {
  const int fd = entry_->fd;
  const ssize_t n = positioned_ ? pread_some(fd, buffer, size, raw_pos_)
                                : read_some(fd, buffer, size);
  if (n > 0) {
    raw_pos_ += static_cast<std::uint64_t>(n);
    return n;
  }
  if (n < 0) {
    fail(std::strerror(errno));
    return -1;
  }
  // A regular file that ends before the bytes it had when it was opened
  // shrank while it was read (logrotate's copytruncate).
  if (positioned_ && raw_pos_ < raw_end_) {
    fail(kShortRead);
    return -1;
  }
  return 0;
}

std::ptrdiff_t TextReader::read_raw(char* buffer, std::size_t size) {
  if (head_pos_ < head_size_) {
    std::size_t n = head_size_ - head_pos_;
    if (n > size) n = size;
    std::memcpy(buffer, head_ + head_pos_, n);
    head_pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  // A copy ends where its bytes in the scratch file end.
  if (entry_->copied) {
    // The scratch file may hold other bytes after the copy: with raw_end_ 12 and raw_pos_ 10, a
    // request for 4 is cut to 2.
    if (raw_pos_ >= raw_end_) return 0;
    if (raw_end_ - raw_pos_ < size) {
      size = static_cast<std::size_t>(raw_end_ - raw_pos_);
    }
  }
  return read_stored(buffer, size);
}

std::ptrdiff_t TextReader::read_text(char* buffer, std::size_t size) {
  if (!gzip_) return read_raw(buffer, size);
  std::string reason;
  const std::ptrdiff_t n = gzip_->read(*this, buffer, size, reason);
  // An earlier message, set by read_raw(), must not be overwritten with Gzip's empty reason.
  if (n < 0 && failure_.empty()) fail(reason);
  return n;
}

std::ptrdiff_t TextReader::read(char* buffer, std::size_t size) {
  if (entry_ == nullptr || !failure_.empty()) return failure_.empty() ? 0 : -1;
  // Plain text by position goes straight to the begin of the range; text
  // before it that cannot be reached so (a stream's, a gzip log's) is read
  // and passed over. The range may be set between open() and the first
  // read.
  if (text_pos_ < entry_->begin && positioned_ && !gzip_ &&
      head_pos_ == head_size_) {
    // Adding the distance, not assigning begin, also serves a copy: base 2 and begin 1 give
    // position 3.
    raw_pos_ += entry_->begin - text_pos_;
    text_pos_ = entry_->begin;
  }
  while (text_pos_ < entry_->begin) {
    const std::uint64_t skip = entry_->begin - text_pos_;
    // The caller's buffer serves as scratch space for the skipped text. Capping each read at the
    // remaining distance lands exactly on begin: for begin 7 and a buffer of 4, at most 4 and then
    // 3 bytes.
    const std::ptrdiff_t n =
        read_text(buffer, skip < size ? static_cast<std::size_t>(skip) : size);
    if (n <= 0) return n;
    text_pos_ += static_cast<std::uint64_t>(n);
  }
  // Returning before any read at the end of the range means that a 0 from read_text() below can
  // only come from text that stopped early, or from a range without an end.
  if (text_pos_ >= entry_->end) return 0;
  if (entry_->end - text_pos_ < size) {
    size = static_cast<std::size_t>(entry_->end - text_pos_);
  }
  const std::ptrdiff_t n = read_text(buffer, size);
  if (n > 0) text_pos_ += static_cast<std::uint64_t>(n);
  // The range of a period ends where its stretch does: a text that ends
  // sooner shrank while it was read.
  if (n == 0 && entry_->end != UINT64_MAX && text_pos_ < entry_->end) {
    fail(kShortRead);
    return -1;
  }
  return n;
}

}  // namespace vorlen
