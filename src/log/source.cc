#include "log/source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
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

std::ptrdiff_t LogSource::read(char* buffer, std::size_t size) {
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
