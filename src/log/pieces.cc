#include "log/pieces.h"

#include <cerrno>
#include <cstring>

#include "base/io.h"

namespace vorlen {

using pieces_detail::kWindow;

PieceReader::PieceReader(int fd, char* buffer, std::size_t buffer_size)
    : fd_(fd), buffer_(buffer), capacity_(buffer_size) {}

void PieceReader::fill() {
  if (pos_ > 0) {
    std::memmove(buffer_, buffer_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!at_end_ && end_ < kWindow) {
    const ssize_t n = read_some(fd_, buffer_ + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
    } else {
      if (n < 0) error_ = errno;
      at_end_ = true;
    }
  }
}

namespace pieces_detail {

// The piece's extent is found as for any piece, and the NUL ends its text
// when it lies inside.
std::size_t cut_piece_with_nul(const char* start, std::size_t available,
                               std::size_t nul, PieceText& piece) {
  const std::size_t window = available < kWindow ? available : kWindow;
  const void* hit = std::memchr(start + nul, '\n', window - nul);
  const std::size_t j =
      hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - start)
          : window;
  std::size_t length;  // characters of the piece, line end included
  std::size_t taken;   // bytes of the file it takes
  bool line_end = false;
  if (j < window && start[j - 1] == '\r') {
    // CR LF (j > nul, so a character comes before the LF).
    length = j;
    taken = j + 1;
    line_end = true;
  } else if (j < window && j < kMaxPiece) {
    length = j + 1;
    taken = j + 1;
    line_end = true;
  } else {
    length = available < kMaxPiece ? available : kMaxPiece;
    taken = length;
  }
  if (nul < length) {
    piece = {std::string_view(start, nul), false};
  } else {
    // A NUL just past a cut piece belongs to the next one.
    piece = {std::string_view(start, length), line_end};
  }
  return taken;
}

}  // namespace pieces_detail

}  // namespace vorlen
