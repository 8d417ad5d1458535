#include "log/readlog.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "log/pieces.h"
#include "store/fatal.h"

namespace vorlen {

namespace {

// Large reads keep the read loop close to the speed of the disk; the buffer
// is the reader's whole memory, whatever the size of the log.
constexpr std::size_t kLogBufferSize = 256 * 1024;
char log_buffer[kLogBufferSize];

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { ::close(fd_); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

 private:
  int fd_;
};

}  // namespace

void examine_piece(std::string_view piece, ReaderState& state,
                   StatCounters& counters) {
  examine_piece(piece_text(piece), state, counters);
}

void examine_piece(const PieceText& text, ReaderState& state,
                   StatCounters& counters) {
  if (text.length() < 3) return;
  // Every handler tests its own tag at column 17; the first letter of the
  // tag spares the handlers that cannot match.
  const std::string_view line = text.text;
  if (line.size() <= 18) return;
  switch (line[18]) {
    case 'S':
      tosser_line(line, state, counters);
      sqprv_line(line, state, counters);
      break;
    case 'T':
      tick_line(line, state, counters);
      break;
    case 'N':
      nef_line(line, state, counters);
      break;
    default:
      break;
  }
}

void readlog(const char* path, StatCounters& counters) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fatal(with_errno("unable to open file for reading", errno));
  ScopedFd closer(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  PieceReader reader(fd, log_buffer, sizeof log_buffer);
  ReaderState state;
  PieceText piece;
  while (reader.next(piece)) examine_piece(piece, state, counters);
  if (reader.error() != 0) {
    fatal(with_errno("unable to read file", reader.error()));
  }
}

}  // namespace vorlen
