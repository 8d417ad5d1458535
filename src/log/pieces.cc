#include "log/pieces.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vorlen {

namespace {

// A piece is decided on kMaxPiece + 1 bytes: a line end one byte past the
// limit still belongs to the piece when a CR before it folds away.
constexpr std::size_t kWindow = kMaxPiece + 1;

}  // namespace

PieceReader::PieceReader(int fd, char* buffer, std::size_t buffer_size)
    : fd_(fd), buffer_(buffer), capacity_(buffer_size) {}

void PieceReader::fill() {
  if (pos_ > 0) {
    std::memmove(buffer_, buffer_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!at_end_ && end_ < kWindow) {
    ssize_t n = ::read(fd_, buffer_ + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
    } else if (n == 0) {
      at_end_ = true;
    } else if (errno != EINTR) {
      error_ = errno;
      at_end_ = true;
    }
  }
}

bool PieceReader::next(std::string_view& piece) {
  if (end_ - pos_ < kWindow && !at_end_) fill();
  const std::size_t available = end_ - pos_;
  if (available == 0) return false;
  char* start = buffer_ + pos_;
  const std::size_t window = available < kWindow ? available : kWindow;
  const void* hit = std::memchr(start, '\n', window);
  if (hit != nullptr) {
    const std::size_t j = static_cast<const char*>(hit) - start;
    if (j > 0 && start[j - 1] == '\r') {
      // CR LF: the CR becomes the line end and the LF is passed over.
      start[j - 1] = '\n';
      piece = std::string_view(start, j);
      pos_ += j + 1;
      return true;
    }
    if (j < kMaxPiece) {
      piece = std::string_view(start, j + 1);
      pos_ += j + 1;
      return true;
    }
  }
  const std::size_t n = available < kMaxPiece ? available : kMaxPiece;
  piece = std::string_view(start, n);
  pos_ += n;
  return true;
}

}  // namespace vorlen
