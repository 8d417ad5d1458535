#ifndef VORLEN_LOG_LINE_H_
#define VORLEN_LOG_LINE_H_

// Reading names and numbers out of one log line. Every helper reads only
// the characters of the line it is given: a column at or past the end holds
// nothing, and a phrase that would reach past the end does not match.
//
// The line given to these helpers is the text of one piece without its line
// end, so the line end ends the last token of a line as a separator does.

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlen::line {

constexpr std::size_t npos = std::string_view::npos;

// The text from `column` on; empty when the line is shorter.
inline std::string_view from(std::string_view line, std::size_t column) {
  return line.substr(column < line.size() ? column : line.size());
}

// Whether the characters from `column` on start with `phrase`, letter case
// included; what follows the phrase does not matter.
inline bool prefix_at(std::string_view line, std::size_t column,
                      std::string_view phrase) {
  return column <= line.size() && phrase.size() <= line.size() - column &&
         std::memcmp(line.data() + column, phrase.data(), phrase.size()) == 0;
}

// Upper-casing as the configuration and the tosser's tags need it: a to z
// become A to Z, every other byte stays as it is.
inline char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The first blank-separated token of `text`, upper-cased, when it has
// fewer than kLongest + 1 characters: its copy in `buffer` (which holds at
// least kLongest bytes), or the token as it stands in `text` when it has no
// lower-case letter. A longer token is returned as it stands, cut to
// kLongest + 1 characters: too long for any table either way. `original`,
// when given, receives the token as it stands in `text` (of the same
// length as the result).
template <std::size_t kLongest>
inline std::string_view upper_token(std::string_view text, char* buffer,
                                    std::string_view* original = nullptr) {
  const std::size_t start = text.find_first_not_of(' ');
  std::string_view token =
      start == npos ? std::string_view() : text.substr(start, kLongest + 1);
  token = token.substr(0, token.find(' '));
  if (original != nullptr) *original = token;
  if (token.size() > kLongest) return token;
  bool lower_case = false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    buffer[i] = upper(token[i]);
    if (buffer[i] != token[i]) lower_case = true;
  }
  return lower_case ? std::string_view(buffer, token.size()) : token;
}

// Position of the first occurrence of `phrase` at or after `start`, or npos.
inline std::size_t find(std::string_view line, std::string_view phrase,
                        std::size_t start = 0) {
  return line.find(phrase, start);
}

// The positions of the bytes equal to either of two characters in the
// first 256 bytes of a line (a piece holds fewer), as a set of bits, one
// 16-bit mask for each sixteen bytes. Marking a line costs one pass over
// it, or nothing more than the pass that finds its end when the piece
// reader marks it as it cuts.
template <char A, char B>
class CharMarks {
 public:
  void clear() { std::memset(blocks_, 0, sizeof blocks_); }

#if defined(__SSE2__)
  // Notes sixteen bytes at line positions at to at + 15, with at a multiple
  // of 16.
  void note_block(__m128i v, std::size_t at) { blocks_[at / 16] = mask_of(v); }

  // Notes the last of sixteen bytes at line positions at to at + 15: those
  // from `from`, a multiple of 16 above at.
  void note_tail(__m128i v, std::size_t at, std::size_t from) {
    blocks_[from / 16] = static_cast<std::uint16_t>(mask_of(v) >> (from - at));
  }
#endif

  // Notes one byte at line position at (< 256).
  void note_byte(char c, std::size_t at) {
    if (c == A || c == B) {
      blocks_[at / 16] =
          static_cast<std::uint16_t>(blocks_[at / 16] | 1u << (at % 16));
    }
  }

  // Marks the bytes of `text`, which replaces what was marked.
  void mark(std::string_view text) {
    clear();
    const std::size_t n = text.size() < 256 ? text.size() : 256;
    for (std::size_t i = 0; i < n; ++i) note_byte(text[i], i);
  }

  // Calls visit(position) for every marked position below `limit` (at most
  // 256), in increasing order.
  // The masks are read as they were written, sixteen bits at a time: a
  // wider read of masks just written would wait for them to reach the
  // cache. The first 128 positions, where most lines end, are gone through
  // in one loop, whose only test is whether a mark is left.
  template <class Visit>
  void for_each(std::size_t limit, Visit visit) const {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (int k = 3; k >= 0; --k) {
      low = low << 16 | blocks_[k];
      high = high << 16 | blocks_[k + 4];
    }
    if (limit < 64) {
      low &= (std::uint64_t{1} << limit) - 1;
      high = 0;
    } else if (limit < 128) {
      high &= (std::uint64_t{1} << (limit - 64)) - 1;
    }
    while ((low | high) != 0) {
      visit(low != 0
                ? static_cast<std::size_t>(std::countr_zero(low))
                : 64 + static_cast<std::size_t>(std::countr_zero(high)));
      // The lowest mark of the two words is cleared, without a test.
      const std::uint64_t borrow = low == 0 ? 1 : 0;
      low &= low - 1;
      high &= high - borrow;
    }
    for (std::size_t block = 8; block * 16 < limit; ++block) {
      unsigned rest = blocks_[block];
      if (limit - block * 16 < 16) rest &= (1u << (limit - block * 16)) - 1;
      while (rest != 0) {
        visit(block * 16 + static_cast<std::size_t>(__builtin_ctz(rest)));
        rest &= rest - 1;
      }
    }
  }

 private:
#if defined(__SSE2__)
  static unsigned mask_of(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(A)),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(B)))));
  }
#endif

  // Bit k of blocks_[b] stands for position 16 * b + k.
  std::uint16_t blocks_[16];
};

// The token number `n` (from 0) of `text` split at `separator`: a run of
// separators is one, separators before the first token are skipped, and
// nothing else separates (a tab stays inside a token). Empty when the text
// has fewer tokens.
inline std::string_view token(std::string_view text, char separator,
                              int n = 0) {
  std::size_t pos = 0;
  const std::size_t size = text.size();
  for (;;) {
    while (pos < size && text[pos] == separator) ++pos;
    std::size_t start = pos;
    while (pos < size && text[pos] != separator) ++pos;
    if (n == 0) return text.substr(start, pos - start);
    if (pos == size) return std::string_view();
    --n;
  }
}

// Reads a number: blanks and tabs skipped, an optional sign, then decimal
// digits up to the first other character. No digits read as 0; a value
// beyond the signed 64-bit range is held at +/-9223372036854775807.
inline std::int64_t read_number(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // from_chars would take a second sign.
  if (pos == text.size() || text[pos] < '0' || text[pos] > '9') return 0;
  std::int64_t value = 0;
  const std::from_chars_result result =
      std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) value = INT64_MAX;
  return negative ? -value : value;
}

// read_number(line.substr(at)) for at <= line.size(), faster for the
// short numbers of most lines: up to seven digits are converted together,
// from eight bytes of the line read at once (saves 9% of a 1 GiB run).
// Bytes of the line before `at` may be read when the number is near the
// line's end; none past it. The eight bytes are read as a little-endian
// word; elsewhere read_number does the work.
[[gnu::always_inline]] inline std::int64_t read_number_at(std::string_view line,
                                                     std::size_t at) {
  if constexpr (std::endian::native != std::endian::little) {
    return read_number(line.substr(at));
  }
  const std::size_t size = line.size();
  // The value of the first `digits` (1 to 7) of eight bytes less '0' each:
  // the digits in the top bytes and zeros below them make an eight-digit
  // number with leading zeros, converted two, four, then eight at a time.
  const auto convert = [](std::uint64_t values, int digits) {
    std::uint64_t v = values << (8 * (8 - digits));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::int64_t>(v);
  };
  // The eight bytes from `pos` (< size, with size >= 8) less '0' each, or
  // the last eight of the line shifted down so that the bytes past its end
  // read as zeros, which are not digits; and the top bits of the bytes
  // that are not digits. A digit becomes 0 to 9; any other byte is 10 or
  // more, which adding 0x76 carries into its top bit.
  struct Digits {
    std::uint64_t values;
    std::uint64_t not_digit;
  };
  const auto digits_at = [&](std::size_t pos) {
    const std::size_t start = pos < size - 8 ? pos : size - 8;
    std::uint64_t word;
    std::memcpy(&word, line.data() + start, 8);
    word >>= 8 * (pos - start);
    const std::uint64_t values = word ^ 0x3030303030303030ull;
    return Digits{values, ((values + 0x7676767676767676ull) | values) &
                              0x8080808080808080ull};
  };
  // A number that starts with a digit, as in most lines: no blank, no
  // sign.
  if (at < size && size >= 8) {
    const Digits digits = digits_at(at);
    if ((digits.not_digit & 0x80) == 0 && digits.not_digit != 0) {
      return convert(digits.values, __builtin_ctzll(digits.not_digit) / 8);
    }
  }
  std::size_t pos = at;
  while (pos < size && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < size && (line[pos] == '+' || line[pos] == '-')) {
    negative = line[pos] == '-';
    ++pos;
  }
  if (pos >= size || size < 8) return read_number(line.substr(at));
  const Digits digits = digits_at(pos);
  if (digits.not_digit == 0) return read_number(line.substr(at));  // 8+
  const int count = __builtin_ctzll(digits.not_digit) / 8;
  if (count == 0) return 0;
  const std::int64_t value = convert(digits.values, count);
  return negative ? -value : value;
}

}  // namespace vorlen::line

#endif  // VORLEN_LOG_LINE_H_
