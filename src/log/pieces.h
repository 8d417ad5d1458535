#ifndef VORLEN_LOG_PIECES_H_
#define VORLEN_LOG_PIECES_H_

// Cutting a text file into the pieces that the log and the configuration
// readers examine as lines.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlen {

// Longest piece: a line of more characters is examined in pieces of this
// many, each as a line of its own.
constexpr std::size_t kMaxPiece = 254;

// The text of a piece as the line handlers see it: the bytes before any NUL
// (a NUL ends the text of its piece), and whether the piece had a line end.
struct PieceText {
  std::string_view text;  // without the line end
  bool has_line_end;
  // Characters of the piece, line end included.
  std::size_t length() const { return text.size() + (has_line_end ? 1 : 0); }
};

// The text of one piece given whole, line end included: what
// PieceReader::next gives for it.
inline PieceText piece_text(std::string_view piece) {
  const std::size_t nul = piece.find('\0');
  if (nul != std::string_view::npos) return {piece.substr(0, nul), false};
  if (!piece.empty() && piece.back() == '\n') {
    return {piece.substr(0, piece.size() - 1), true};
  }
  return {piece, false};
}

// Reads a file descriptor in large blocks through a caller-provided buffer
// and hands out pieces: the characters up to and including the next line
// end ('\n'), at most kMaxPiece of them. A CR LF pair is folded into one
// line end before the pieces are cut; a lone CR is an ordinary character.
// Memory use is the buffer, whatever the size of the file.
class PieceReader {
 public:
  // `buffer` must hold more than 2 * kMaxPiece bytes.
  PieceReader(int fd, char* buffer, std::size_t buffer_size);

  // The text of the next piece, valid until the next call. False at the end
  // of the file or after a read error; error() tells which.
  bool next(PieceText& piece);

  // The errno value of a failed read, 0 when the file was read to its end.
  int error() const { return error_; }

  // The bytes of the file that the last piece took, as they stand in it
  // (line end, CR and NULs included), valid until the next call.
  std::string_view bytes() const {
    return std::string_view(buffer_ + last_, pos_ - last_);
  }

 private:
  void fill();

  int fd_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t last_ = 0;  // start of the last piece handed out
  std::size_t pos_ = 0;  // start of the unread bytes
  std::size_t end_ = 0;  // end of the bytes read
  bool at_end_ = false;  // nothing more will come from the file
  int error_ = 0;
};

namespace pieces_detail {

// A piece is decided on kMaxPiece + 1 bytes: a line end one byte past the
// limit still belongs to the piece when a CR before it folds away.
constexpr std::size_t kWindow = kMaxPiece + 1;

// The marks of a cut that marks nothing.
struct NoMarks {
  void clear() {}
#if defined(__SSE2__)
  void note_block(__m128i, std::size_t) {}
  void note_tail(__m128i, std::size_t, std::size_t) {}
#endif
  void note_byte(char, std::size_t) {}
};

// Position of the first '\n' or NUL in the n bytes at p, or n when there is
// none. Both end a piece's text, and a NUL is rare, so one scan finds the
// end of almost every piece. Every byte before the one found is noted in
// `marks`. This is the plain reading, byte by byte; the SSE2 twin below
// gives the same results.
template <class Marks>
inline std::size_t first_end_or_nul_portable(const char* p, std::size_t n,
                                             Marks& marks) {
  for (std::size_t i = 0; i < n; ++i) {
    marks.note_byte(p[i], i);
    if (p[i] == '\n' || p[i] == '\0') return i;
  }
  return n;
}

#if defined(__SSE2__)
// first_end_or_nul_portable sixteen bytes at a time, never reading past the
// n bytes; bytes after the one found may be noted too. Saves 10% of a 1 GiB
// run.
template <class Marks>
inline std::size_t first_end_or_nul_sse2(const char* p, std::size_t n,
                                         Marks& marks) {
  if (n < 16) return first_end_or_nul_portable(p, n, marks);
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  const auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  const auto ends = [&](__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, zero))));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = load(i);
    marks.note_block(v, i);
    const unsigned mask = ends(v);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i == n) return n;
  // The last sixteen bytes, less those already looked at.
  const std::size_t at = n - 16;
  const __m128i v = load(at);
  marks.note_tail(v, at, i);
  const unsigned mask = ends(v) & (0xFFFFu << (i - at));
  return mask != 0 ? at + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
}
#endif

template <class Marks>
inline std::size_t first_end_or_nul(const char* p, std::size_t n,
                                    Marks& marks) {
#if defined(__SSE2__)
  return first_end_or_nul_sse2(p, n, marks);
#else
  return first_end_or_nul_portable(p, n, marks);
#endif
}

// cut_piece for a piece whose first '\\n' or NUL is a NUL, at `nul`.
std::size_t cut_piece_with_nul(const char* start, std::size_t available,
                               std::size_t nul, PieceText& piece);

}  // namespace pieces_detail

// Cuts the piece at the start of the `available` bytes at `start`, which
// must be all the bytes left in the file or at least kMaxPiece + 1 of them:
// sets its text and returns how many bytes it takes (0 only when none are
// available). A piece always ends after a '\n', so the bytes after any
// '\n' can be cut on their own with the same result.
// With `marks`, the text's bytes are also noted there, as the scan for its
// end passes over them.
template <class Marks>
inline std::size_t cut_piece(const char* start, std::size_t available,
                             PieceText& piece, Marks& marks) {
  using pieces_detail::kWindow;
  const std::size_t window = available < kWindow ? available : kWindow;
  marks.clear();
  const std::size_t j = pieces_detail::first_end_or_nul(start, window, marks);
  if (j < window) {
    if (start[j] != '\n') {
      return pieces_detail::cut_piece_with_nul(start, available, j, piece);
    }
    if (j > 0 && start[j - 1] == '\r') {
      // CR LF: the CR is the line end and the LF is passed over.
      piece = {std::string_view(start, j - 1), true};
      return j + 1;
    }
    if (j < kMaxPiece) {
      piece = {std::string_view(start, j), true};
      return j + 1;
    }
  }
  // No line end within the limit: the piece is cut, and holds no NUL.
  const std::size_t n = available < kMaxPiece ? available : kMaxPiece;
  piece = {std::string_view(start, n), false};
  return n;
}

inline std::size_t cut_piece(const char* start, std::size_t available,
                             PieceText& piece) {
  pieces_detail::NoMarks none;
  return cut_piece(start, available, piece, none);
}

inline bool PieceReader::next(PieceText& piece) {
  if (end_ - pos_ < pieces_detail::kWindow && !at_end_) fill();
  const std::size_t taken = cut_piece(buffer_ + pos_, end_ - pos_, piece);
  last_ = pos_;
  pos_ += taken;
  return taken > 0;
}

}  // namespace vorlen

#endif  // VORLEN_LOG_PIECES_H_
