#ifndef VORLEN_LOG_PIECES_H_
#define VORLEN_LOG_PIECES_H_

// Cutting a text file into the pieces that the log and the configuration
// readers examine as lines.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vorlen {

// Longest piece: a line of more characters is examined in pieces of this
// many, each as a line of its own.
constexpr std::size_t kMaxPiece = 254;

// Reads a file descriptor in large blocks through a caller-provided buffer
// and hands out pieces: the characters up to and including the next line
// end ('\n'), at most kMaxPiece of them. A CR LF pair is folded into one
// line end before the pieces are cut; a lone CR is an ordinary character.
// Memory use is the buffer, whatever the size of the file.
class PieceReader {
 public:
  // `buffer` must hold more than 2 * kMaxPiece bytes.
  PieceReader(int fd, char* buffer, std::size_t buffer_size);

  // The next piece, valid until the next call. False at the end of the
  // file or after a read error; error() tells which.
  bool next(std::string_view& piece);

  // The errno value of a failed read, 0 when the file was read to its end.
  int error() const { return error_; }

 private:
  void fill();

  int fd_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t pos_ = 0;  // start of the unread bytes
  std::size_t end_ = 0;  // end of the bytes read
  bool at_end_ = false;  // nothing more will come from the file
  int error_ = 0;
};

// The text of a piece as the line handlers see it: the bytes before any NUL
// (a NUL ends the text of its piece), and whether the piece had a line end.
struct PieceText {
  std::string_view text;  // without the line end
  bool has_line_end;
  // Characters of the piece, line end included.
  std::size_t length() const { return text.size() + (has_line_end ? 1 : 0); }
};

inline PieceText piece_text(std::string_view piece) {
  if (piece.empty()) return {piece, false};
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  if (nul != nullptr) {
    return {piece.substr(0, static_cast<const char*>(nul) - piece.data()),
            false};
  }
  if (!piece.empty() && piece.back() == '\n') {
    return {piece.substr(0, piece.size() - 1), true};
  }
  return {piece, false};
}

}  // namespace vorlen

#endif  // VORLEN_LOG_PIECES_H_
