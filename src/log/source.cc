#include "log/source.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if VORLEN_GZIP_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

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

void close_entry(LogEntry& entry) {
  if (entry.owns_fd && entry.fd >= 0) ::close(entry.fd);
  entry.fd = -1;
  entry.owns_fd = false;
}

#if VORLEN_GZIP_ISAL

// The header of a gzip member, read as its bytes arrive, with zlib's checks
// and words: ISA-L inflates the deflate data between the header and the
// trailer, which are read here.
class GzipHeader {
 public:
  void start() { *this = GzipHeader(); }

  // Reads header bytes from [*next, end), moving *next past them. True when
  // the header is whole; false when it needs more bytes or is refused, with
  // the reason in `reason`.
  bool read(const unsigned char*& next, const unsigned char* end,
            const char*& reason) {
    for (;;) {
      const unsigned char* const from = next;
      const Step before = step_;
      const Result result = step(next, end, reason);
      // The header's CRC covers every byte before its own two.
      if (before != Step::kCheck) {
        crc_ = crc32_gzip_refl(crc_, from,
                               static_cast<std::uint64_t>(next - from));
      }
      if (result != Result::kMovedOn) return result == Result::kDone;
    }
  }

 private:
  enum class Step { kFixed, kExtraLength, kExtra, kName, kComment, kCheck };
  enum class Result { kMovedOn, kMore, kDone, kRefused };
  static constexpr unsigned kHeaderCrc = 2, kExtraField = 4, kNameField = 8,
                            kCommentField = 16;

  // Reads bytes of the current step; returns once the step is over
  // (kMovedOn, or kDone after the last), the bytes run out, or the header
  // is refused.
  Result step(const unsigned char*& next, const unsigned char* end,
              const char*& reason) {
    while (next < end) {
      switch (step_) {
        case Step::kFixed:
          // Magic (2), method, flags, time (4), extra flags, system.
          fixed_[got_++] = *next++;
          if (got_ == 2 && (fixed_[0] != 0x1f || fixed_[1] != 0x8b)) {
            reason = "incorrect header check";
            return Result::kRefused;
          }
          if (got_ == 4 && fixed_[2] != 8) {
            reason = "unknown compression method";
            return Result::kRefused;
          }
          if (got_ == 4 && (fixed_[3] & 0xe0) != 0) {
            reason = "unknown header flags set";
            return Result::kRefused;
          }
          if (got_ == sizeof fixed_) {
            if (fixed_[3] & kExtraField) return move_to(Step::kExtraLength);
            return next_field(Step::kExtra);
          }
          break;
        case Step::kExtraLength:
          extra_left_ |= static_cast<unsigned>(*next++) << (8 * got_++);
          if (got_ == 2) return move_to(Step::kExtra);
          break;
        case Step::kExtra: {
          std::size_t n = static_cast<std::size_t>(end - next);
          if (n > extra_left_) n = extra_left_;
          next += n;
          extra_left_ -= static_cast<unsigned>(n);
          if (extra_left_ == 0) return next_field(Step::kExtra);
          break;
        }
        case Step::kName:
        case Step::kComment: {
          const void* nul =
              std::memchr(next, 0, static_cast<std::size_t>(end - next));
          if (nul == nullptr) {
            next = end;
          } else {
            next = static_cast<const unsigned char*>(nul) + 1;
            return next_field(step_);
          }
          break;
        }
        case Step::kCheck:
          check_[got_++] = *next++;
          if (got_ == 2) {
            if ((static_cast<std::uint32_t>(check_[0]) | static_cast<std::uint32_t>(check_[1]) << 8) != (crc_ & 0xffff)) {
              reason = "header crc mismatch";
              return Result::kRefused;
            }
            return Result::kDone;
          }
          break;
      }
    }
    // An extra field of no bytes is over as soon as it starts.
    if (step_ == Step::kExtra && extra_left_ == 0) {
      return next_field(Step::kExtra);
    }
    return Result::kMore;
  }

  Result move_to(Step step) {
    step_ = step;
    got_ = 0;
    return Result::kMovedOn;
  }

  // Moves on to the field after `after` that the flags hold, or ends the
  // header when there is none.
  Result next_field(Step after) {
    const unsigned flags = fixed_[3];
    if (after < Step::kName && (flags & kNameField)) {
      return move_to(Step::kName);
    }
    if (after < Step::kComment && (flags & kCommentField)) {
      return move_to(Step::kComment);
    }
    if (flags & kHeaderCrc) return move_to(Step::kCheck);
    return Result::kDone;
  }

  Step step_ = Step::kFixed;
  unsigned char fixed_[10] = {};
  unsigned char check_[2] = {};
  std::size_t got_ = 0;
  unsigned extra_left_ = 0;
  std::uint32_t crc_ = 0;
};

// Inflates gzip data, member after member, from the stored bytes of the log
// with ISA-L: the header and the trailer are read here, the deflate data
// between them by isal_inflate, which keeps the CRC of what it gives.
class TextReader::Gzip {
 public:
  Gzip() { isal_inflate_init(&state_); }
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // Inflated bytes into `out`: the number, 0 after the last member, or -1
  // with the reason in `reason`.
  std::ptrdiff_t read(TextReader& source, char* out, std::size_t size,
                      std::string& reason) {
    if (size > UINT32_MAX) size = UINT32_MAX;
    for (;;) {
      if (state_.avail_in == 0 && !raw_end_) {
        const std::ptrdiff_t n = source.read_raw(input_, sizeof input_);
        if (n < 0) {
          reason = source.raw_failure_;
          return -1;
        }
        if (n == 0) raw_end_ = true;
        state_.next_in = reinterpret_cast<std::uint8_t*>(input_);
        state_.avail_in = static_cast<std::uint32_t>(n);
      }
      const bool input_over = state_.avail_in == 0 && raw_end_;
      switch (step_) {
        case Step::kBetween:
          // Between members: NUL bytes that pad the file are passed over,
          // as gzip does; anything else starts the next member.
          while (state_.avail_in > 0 && *state_.next_in == 0) {
            ++state_.next_in;
            --state_.avail_in;
          }
          if (state_.avail_in == 0) {
            if (raw_end_) return 0;
            continue;
          }
          header_.start();
          step_ = Step::kHeader;
          continue;
        case Step::kHeader: {
          if (input_over) return fail(reason, kShortRead);
          const unsigned char* next = state_.next_in;
          const char* refused = nullptr;
          const bool done =
              header_.read(next, next + state_.avail_in, refused);
          consumed(next);
          if (refused != nullptr) return fail(reason, refused);
          if (done) {
            // The input in hand stays; only the decoding starts anew.
            std::uint8_t* const in = state_.next_in;
            const std::uint32_t in_size = state_.avail_in;
            isal_inflate_reset(&state_);
            state_.next_in = in;
            state_.avail_in = in_size;
            state_.crc_flag = ISAL_GZIP_NO_HDR;
            member_size_ = 0;
            step_ = Step::kData;
          }
          continue;
        }
        case Step::kData: {
          state_.next_out = reinterpret_cast<std::uint8_t*>(out);
          state_.avail_out = static_cast<std::uint32_t>(size);
          const int result = isal_inflate(&state_);
          const std::size_t produced = size - state_.avail_out;
          member_size_ += produced;
          if (result < 0) return fail(reason, inflate_error(result));
          if (state_.block_state == ISAL_BLOCK_FINISH) {
            trailer_end();
          } else if (produced == 0 && input_over) {
            return fail(reason, kShortRead);
          }
          if (produced > 0) return static_cast<std::ptrdiff_t>(produced);
          continue;
        }
        case Step::kTrailer: {
          while (trailer_size_ < sizeof trailer_ && state_.avail_in > 0) {
            trailer_[trailer_size_++] = *state_.next_in++;
            --state_.avail_in;
          }
          if (trailer_size_ >= 4 && le32(trailer_) != state_.crc) {
            return fail(reason, "incorrect data check");
          }
          if (trailer_size_ == sizeof trailer_) {
            if (le32(trailer_ + 4) != (member_size_ & 0xffffffffu)) {
              return fail(reason, "incorrect length check");
            }
            step_ = Step::kBetween;
          } else if (input_over) {
            return fail(reason, kShortRead);
          }
          continue;
        }
      }
    }
  }

 private:
  enum class Step { kBetween, kHeader, kData, kTrailer };

  static std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) |
           static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
  }

  static std::ptrdiff_t fail(std::string& reason, const char* why) {
    reason = why;
    return -1;
  }

  static const char* inflate_error(int result) {
    switch (result) {
      case ISAL_INVALID_BLOCK:
        return "invalid deflate block";
      case ISAL_INVALID_SYMBOL:
        return "invalid deflate code";
      case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
      default:
        return "invalid deflate data";
    }
  }

  void consumed(const unsigned char* next) {
    const auto n = static_cast<std::uint32_t>(next - state_.next_in);
    state_.next_in += n;
    state_.avail_in -= n;
  }

  // The deflate data has ended. isal_inflate may have taken whole bytes of
  // the trailer into its bit buffer (`read_in`, lowest bits first, after
  // the unused bits of the last deflate byte): they are the trailer's
  // first bytes, and its 64 bits hold at most all eight.
  void trailer_end() {
    const int spare = state_.read_in_length % 8;
    std::uint64_t bits = state_.read_in >> spare;
    trailer_size_ = 0;
    for (int n = state_.read_in_length / 8; n > 0; --n) {
      trailer_[trailer_size_++] = static_cast<unsigned char>(bits & 0xff);
      bits >>= 8;
    }
    state_.read_in = 0;
    state_.read_in_length = 0;
    step_ = Step::kTrailer;
  }

  inflate_state state_;
  GzipHeader header_;
  Step step_ = Step::kBetween;
  bool raw_end_ = false;
  std::uint64_t member_size_ = 0;
  unsigned char trailer_[8];
  std::size_t trailer_size_ = 0;
  char input_[64 * 1024];
};

#else  // zlib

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
        if (n < 0) {
          reason = source.raw_failure_;
          return -1;
        }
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

#endif  // VORLEN_GZIP_ISAL

// Inflates a gzip log ahead of its reading, on a thread of its own, into a
// ring of blocks that read() hands out: inflating is the slowest step of
// reading a gzip log and the only one that cannot be shared out, so it runs
// beside the cutting and counting instead of taking turns with them. The
// thread alone touches the inflater and the stored bytes of the log.
class TextReader::Ahead {
 public:
#if defined(VORLEN_SMALL_CHUNKS)
  // The fuzzing build: the thread from the first kilobytes on, in small
  // blocks, so that short inputs cross blocks on two threads.
  static constexpr std::uint64_t kAloneBytes = 2048;
  static constexpr std::size_t kBlockSize = 1024;
  static bool helps() { return true; }
#else
  // A thread pays for its start and its blocks on a log of some megabytes.
  static constexpr std::uint64_t kAloneBytes = 4 << 20;
  static constexpr std::size_t kBlockSize = 256 * 1024;
  static bool helps() { return std::thread::hardware_concurrency() > 1; }
#endif

  Ahead(TextReader& source, std::unique_ptr<Gzip> gzip)
      : source_(source), gzip_(std::move(gzip)) {
    for (Block& block : blocks_) {
      block.bytes = std::make_unique<char[]>(kBlockSize);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Ahead() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // As Gzip::read.
  std::ptrdiff_t read(char* out, std::size_t size, std::string& reason) {
    for (;;) {
      if (block_ == nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return made_ > taken_; });
        block_ = &blocks_[taken_ % kBlocks];
      }
      if (pos_ < block_->size) {
        const std::size_t n = std::min(size, block_->size - pos_);
        std::memcpy(out, block_->bytes.get() + pos_, n);
        pos_ += n;
        return static_cast<std::ptrdiff_t>(n);
      }
      if (block_->end == End::kLast) return 0;
      if (block_->end == End::kFailed) {
        reason = block_->reason;
        return -1;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++taken_;
      }
      changed_.notify_all();
      block_ = nullptr;
      pos_ = 0;
    }
  }

 private:
  static constexpr int kBlocks = 4;
  enum class End { kFull, kLast, kFailed };
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    End end = End::kFull;
    std::string reason;  // of a failure
  };

  void run() {
    for (;;) {
      Block* block;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || made_ - taken_ < kBlocks; });
        if (stop_) return;
        block = &blocks_[made_ % kBlocks];
      }
      block->size = 0;
      block->end = End::kFull;
      while (block->size < kBlockSize) {
        const std::ptrdiff_t n =
            gzip_->read(source_, block->bytes.get() + block->size,
                        kBlockSize - block->size, block->reason);
        if (n <= 0) {
          block->end = n == 0 ? End::kLast : End::kFailed;
          break;
        }
        block->size += static_cast<std::size_t>(n);
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++made_;
      }
      changed_.notify_all();
      if (block->end != End::kFull) return;
    }
  }

  TextReader& source_;
  std::unique_ptr<Gzip> gzip_;
  Block blocks_[kBlocks];
  std::mutex mutex_;
  std::condition_variable changed_;
  // Blocks made by the thread and blocks read to their end: the thread
  // fills block made_ % kBlocks while fewer than kBlocks wait to be read.
  std::uint64_t made_ = 0;
  std::uint64_t taken_ = 0;
  bool stop_ = false;
  // The block being read, and how far; only read() touches them.
  Block* block_ = nullptr;
  std::size_t pos_ = 0;
  std::thread thread_;
};

TextReader::TextReader() = default;
// The thread inflating ahead is stopped before the members it uses go.
TextReader::~TextReader() { ahead_.reset(); }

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
  ahead_.reset();
  gzip_.reset();
  inflated_ = 0;
  head_size_ = 0;
  head_pos_ = 0;
  text_pos_ = 0;
  const std::string_view name = names == PathInMessages::kYes
                                    ? std::string_view(entry.facts.name)
                                    : std::string_view();
  if (entry.copied) {
    positioned_ = true;
    raw_pos_ = entry.base;
    raw_end_ = entry.base + entry.facts.size;
    return true;
  }
  if (entry.fd < 0 && !open_descriptor(entry, name)) return false;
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
    if (n < 0) return fail(raw_failure_);
    if (n == 0) break;
    head_size_ += static_cast<std::size_t>(n);
  }
  entry.kind = kind_of(head_, head_size_);
  entry.sniffed = true;
  entry.facts.gzip = entry.kind == LogKind::kGzip;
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
    raw_failure_ = std::strerror(errno);
    return -1;
  }
  // A regular file that ends before the bytes it had when it was opened
  // shrank while it was read (logrotate's copytruncate).
  if (positioned_ && raw_pos_ < raw_end_) {
    raw_failure_ = kShortRead;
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
  std::ptrdiff_t n;
  if (ahead_) {
    n = ahead_->read(buffer, size, raw_failure_);
  } else if (gzip_) {
    n = gzip_->read(*this, buffer, size, raw_failure_);
    if (n > 0) {
      inflated_ += static_cast<std::uint64_t>(n);
      // A large log is inflated ahead by a thread of its own from here on.
      if (inflated_ >= Ahead::kAloneBytes && Ahead::helps()) {
        ahead_ = std::make_unique<Ahead>(*this, std::move(gzip_));
      }
    }
  } else {
    n = read_raw(buffer, size);
  }
  if (n < 0) fail(raw_failure_);
  return n;
}

std::ptrdiff_t TextReader::read(char* buffer, std::size_t size) {
  if (entry_ == nullptr || !failure_.empty()) return failure_.empty() ? 0 : -1;
  // Plain text by position goes straight to the begin of the range; text
  // before it that cannot be reached so (a stream's, a gzip log's) is read
  // and passed over. The range may be set between open() and the first
  // read.
  if (text_pos_ < entry_->begin && positioned_ && !gzip_ && !ahead_ &&
      head_pos_ == head_size_) {
    raw_pos_ += entry_->begin - text_pos_;
    text_pos_ = entry_->begin;
  }
  while (text_pos_ < entry_->begin) {
    const std::uint64_t skip = entry_->begin - text_pos_;
    const std::ptrdiff_t n =
        read_text(buffer, skip < size ? static_cast<std::size_t>(skip) : size);
    if (n <= 0) return n;
    text_pos_ += static_cast<std::uint64_t>(n);
  }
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
