#include "log/source.h"

#include <cerrno>
#include <cstring>

#include <algorithm>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace vorlen {

namespace {

constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kBzip2Magic[] = {'B', 'Z', 'h'};
constexpr unsigned char kXzMagic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
// The most bytes any of the magics above needs.
constexpr std::size_t kHeadSize = 6;

template <std::size_t N>
bool starts_with(const unsigned char* head, std::size_t size,
                 const unsigned char (&magic)[N]) {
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
    default:
      return "gzip";
  }
}

}  // namespace

std::string log_name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

LogKind kind_of(const unsigned char* head, std::size_t size) {
  if (starts_with(head, size, kGzipMagic)) return LogKind::kGzip;
  if (starts_with(head, size, kBzip2Magic)) return LogKind::kBzip2;
  if (starts_with(head, size, kXzMagic)) return LogKind::kXz;
  if (starts_with(head, size, kZstdMagic)) return LogKind::kZstd;
  return LogKind::kPlain;
}

// Inflates gzip data, member after member, from the raw bytes of the log.
class LogSource::Gzip {
 public:
  Gzip() {
    std::memset(&stream_, 0, sizeof stream_);
    // 16 + 15: gzip framing only, with the largest window.
    ok_ = inflateInit2(&stream_, 16 + 15) == Z_OK;
  }
  ~Gzip() {
    if (ok_) inflateEnd(&stream_);
  }
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // Inflated bytes into `out`: the number, 0 after the last member, or -1
  // with the reason in `reason`.
  std::ptrdiff_t read(LogSource& source, char* out, std::size_t size,
                      std::string& reason) {
    if (!ok_) {
      reason = "cannot start decompressing";
      return -1;
    }
    for (;;) {
      if (stream_.avail_in == 0 && !raw_end_) {
        const std::ptrdiff_t n = source.read_raw(input_, sizeof input_);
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
          if (raw_end_) return 0;
          continue;
        }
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

LogSource::LogSource(std::vector<LogInput> inputs, PathInMessages paths)
    : inputs_(std::move(inputs)), paths_(paths) {}

LogSource::~LogSource() { close_current(); }

void LogSource::close_current() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owns_fd_ = false;
  gzip_.reset();
  in_gzip_ = false;
  streaming_cut_ = false;
  cut_head_.clear();
  cut_text_.reset();
  cut_mark_.reset();
  cut_pos_ = 0;
  cut_skip_ = 0;
}

std::string open_failure(const std::string& path, int err,
                         PathInMessages paths) {
  std::string message = "unable to open file for reading: ";
  if (paths == PathInMessages::kYes) message += log_name(path) + ": ";
  return message + std::strerror(err) + "\n";
}

std::string read_failure(const std::string& path, const std::string& reason,
                         PathInMessages paths) {
  std::string message = "unable to read file: ";
  if (paths == PathInMessages::kYes) message += log_name(path) + ": ";
  return message + reason + "\n";
}

void LogSource::fail_open(int err) {
  failure_ = open_failure(input_->path, err, paths_);
}

void LogSource::fail_read(const std::string& reason) {
  failure_ = read_failure(input_->path, reason, paths_);
}

bool LogSource::next_log() {
  for (;;) {
    if (!open_next()) return false;
    if (recorded_ == nullptr) return true;
    bool skip = false;
    if (!cut(skip)) return false;
    if (!skip) return true;
  }
}

bool LogSource::open_next() {
  close_current();
  if (failed() || next_ == inputs_.size()) return false;
  input_ = &inputs_[next_++];
  head_size_ = 0;
  head_pos_ = 0;
  left_ = input_->end > input_->begin ? input_->end - input_->begin : 0;
  offset_ = input_->begin;

  bool seek = input_->begin > 0;
  if (input_->fd >= 0) {
    fd_ = input_->fd;
    owns_fd_ = true;
    input_->fd = -1;
    seek = true;
  } else if (input_->path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(input_->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      fail_open(errno);
      return false;
    }
    owns_fd_ = true;
  }
  if (seek && ::lseek(fd_, static_cast<off_t>(input_->begin), SEEK_SET) < 0) {
    fail_read(std::strerror(errno));
    return false;
  }
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (!input_->sniff || input_->begin > 0) return true;

  // The first bytes tell the kind of the log; they are handed out again
  // before the rest.
  while (head_size_ < kHeadSize) {
    const std::ptrdiff_t n = read_fd(
        reinterpret_cast<char*>(head_) + head_size_, kHeadSize - head_size_);
    if (n < 0) return false;
    if (n == 0) break;
    head_size_ += static_cast<std::size_t>(n);
  }
  const LogKind kind = kind_of(head_, head_size_);
  if (kind == LogKind::kGzip) {
    gzip_ = std::make_unique<Gzip>();
    in_gzip_ = true;
  } else if (kind != LogKind::kPlain) {
    fail_read(std::string("compressed with ") + compressor_name(kind) +
              ", which is not read here: decompress it first");
    return false;
  }
  return true;
}

std::ptrdiff_t LogSource::read_raw(char* buffer, std::size_t size) {
  if (head_pos_ < head_size_) {
    std::size_t n = head_size_ - head_pos_;
    if (n > size) n = size;
    std::memcpy(buffer, head_ + head_pos_, n);
    head_pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  return read_fd(buffer, size);
}

std::ptrdiff_t LogSource::read_fd(char* buffer, std::size_t size) {
  if (left_ < size) size = static_cast<std::size_t>(left_);
  if (size == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      left_ -= static_cast<std::uint64_t>(n);
      return n;
    }
    if (errno != EINTR) {
      fail_read(std::strerror(errno));
      return -1;
    }
  }
}

bool LogSource::last_line_end(std::uint64_t size, std::uint64_t& end) {
  char block[64 * 1024];
  std::uint64_t to = size;
  while (to > 0) {
    const std::uint64_t from = to > sizeof block ? to - sizeof block : 0;
    const std::size_t want = static_cast<std::size_t>(to - from);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd_, block + got, want - got,
                                static_cast<off_t>(from + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fail_read(std::strerror(errno));
        return false;
      }
      if (n == 0) {
        fail_read("the file shrank while it was read");
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    const void* newline = ::memrchr(block, '\n', want);
    if (newline != nullptr) {
      end = from + static_cast<std::uint64_t>(
                       static_cast<const char*>(newline) - block) + 1;
      return true;
    }
    to = from;
  }
  end = 0;
  return true;
}

bool LogSource::cut(bool& skip) {
  struct stat info;
  if (::fstat(fd_, &info) != 0) {
    fail_read(std::strerror(errno));
    return false;
  }
  const bool regular = S_ISREG(info.st_mode) && input_->path != "-";
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (regular && in_gzip_ && size >= 18) {
    // A gzip log is known again by its size and trailer, without
    // inflating it, once it was recorded to its end.
    GzipMark mark;
    mark.size = size;
    if (::pread(fd_, mark.trailer, sizeof mark.trailer,
                static_cast<off_t>(size - sizeof mark.trailer)) !=
        static_cast<ssize_t>(sizeof mark.trailer)) {
      fail_read(std::strerror(errno));
      return false;
    }
    if (recorded_->gzip_recorded(mark)) {
      skip = true;
      return true;
    }
    cut_mark_ = mark;
  }
  if (regular && !in_gzip_) {
    // A plain file: read from where its text was recorded to the end of
    // its last complete line; a line still being written waits.
    std::string head(static_cast<std::size_t>(
                         std::min<std::uint64_t>(size, kTextHead)),
                     '\0');
    std::size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = ::pread(fd_, head.data() + got, head.size() - got,
                                static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail_read(n < 0 ? std::strerror(errno)
                        : "the file shrank while it was read");
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    std::uint64_t end = 0;
    if (!last_line_end(size, end)) return false;
    const std::optional<RecordedTexts::Text> text = recorded_->continued(head);
    const std::uint64_t begin = text ? text->recorded : 0;
    if (begin >= end) {
      skip = true;
      return true;
    }
    recorded_->advance(text, head, end, std::nullopt);
    if (::lseek(fd_, static_cast<off_t>(begin), SEEK_SET) < 0) {
      fail_read(std::strerror(errno));
      return false;
    }
    head_size_ = head_pos_ = 0;
    left_ = end - begin;
    return true;
  }
  // A stream: its first bytes of text tell which text it continues, and
  // what was recorded of that is passed over as it is read.
  cut_head_.resize(kTextHead);
  std::size_t got = 0;
  while (got < kTextHead) {
    const std::ptrdiff_t n = read_text(cut_head_.data() + got, kTextHead - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  cut_head_.resize(got);
  cut_text_ = recorded_->continued(cut_head_);
  cut_skip_ = cut_text_ ? cut_text_->recorded : 0;
  cut_pos_ = 0;
  streaming_cut_ = true;
  return true;
}

std::ptrdiff_t LogSource::read(char* buffer, std::size_t size) {
  if (!streaming_cut_) return read_text(buffer, size);
  for (;;) {
    if (cut_pos_ < cut_head_.size()) {
      if (cut_pos_ < cut_skip_) {
        cut_pos_ = std::min<std::uint64_t>(cut_skip_, cut_head_.size());
        continue;
      }
      const std::size_t n = std::min<std::size_t>(
          size, cut_head_.size() - static_cast<std::size_t>(cut_pos_));
      std::memcpy(buffer, cut_head_.data() + cut_pos_, n);
      cut_pos_ += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    const std::ptrdiff_t n = read_text(buffer, size);
    if (n < 0) return n;
    if (n == 0) {
      // The whole text is read: it is recorded to its end now.
      recorded_->advance(cut_text_, cut_head_, cut_pos_, cut_mark_);
      streaming_cut_ = false;
      return 0;
    }
    const std::uint64_t before = cut_pos_;
    cut_pos_ += static_cast<std::uint64_t>(n);
    if (cut_pos_ <= cut_skip_) continue;
    if (before < cut_skip_) {
      const auto passed = static_cast<std::size_t>(cut_skip_ - before);
      std::memmove(buffer, buffer + passed,
                   static_cast<std::size_t>(n) - passed);
      return n - static_cast<std::ptrdiff_t>(passed);
    }
    return n;
  }
}

std::ptrdiff_t LogSource::read_text(char* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  std::ptrdiff_t n;
  if (!in_gzip_) {
    n = read_raw(buffer, size);
  } else {
    std::string reason;
    n = gzip_->read(*this, buffer, size, reason);
    if (n < 0 && !failed()) fail_read(reason);
  }
  if (n > 0) offset_ += static_cast<std::uint64_t>(n);
  return n;
}

}  // namespace vorlen
