#ifndef VORLEN_LOG_LINE_H_
#define VORLEN_LOG_LINE_H_

// Reading names and numbers out of one log line. Every helper reads only
// the characters of the line it is given: a column at or past the end holds
// nothing, and a phrase that would reach past the end does not match.
//
// The line given to these helpers is the text of one piece without its line
// end, so the line end ends the last token of a line as a separator does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// The first blank-separated token of `text`, upper-cased into `buffer`
// (which holds at least kLongest + 1 bytes) when it has fewer than
// kLongest + 1 characters. A longer token is returned as
// it stands, cut to kLongest + 1 characters: too long for any table either
// way. Only the first kLongest + 1 characters are looked at; sixteen bytes
// are searched for the blank and upper-cased at a time where the text holds
// them.
// `original`, when given, receives the token as it stands in `text` (of
// the same length as the result).
template <std::size_t kLongest>
inline std::string_view upper_token(std::string_view text, char* buffer,
                                    std::string_view* original = nullptr) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos == text.size()) {
    if (original != nullptr) *original = {};
    return {};
  }
  const char* const start = text.data() + pos;
  const std::size_t rest = text.size() - pos;
  const std::size_t limit = rest < kLongest + 1 ? rest : kLongest + 1;
  std::size_t length = limit;  // when no blank comes within the limit
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  // Upper-cases the sixteen bytes at `at` into the buffer and returns the
  // mask of their blanks.
  const auto block = [&](std::size_t at) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at));
    // Bytes of 0x80 and above compare as negative: never lower case.
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, before_a),
                                        _mm_cmplt_epi8(v, after_z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + at),
                     _mm_sub_epi8(v, _mm_and_si128(lower, case_bit)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
  };
  if (limit >= 16) {
    bool found = false;
    for (; i + 16 <= limit; i += 16) {
      const unsigned blanks = block(i);
      if (blanks != 0) {
        length = i + static_cast<std::size_t>(__builtin_ctz(blanks));
        found = true;
        break;
      }
    }
    if (!found && i < limit) {
      // The last sixteen bytes within the limit, less those already seen.
      const std::size_t at = limit - 16;
      const unsigned blanks = block(at) & (0xFFFFu << (i - at));
      if (blanks != 0) {
        length = at + static_cast<std::size_t>(__builtin_ctz(blanks));
      }
    }
    i = limit;
  }
#endif
  for (; i < limit; ++i) {
    if (start[i] == ' ') {
      length = i;
      break;
    }
    buffer[i] = upper(start[i]);
  }
  if (length > kLongest) length = kLongest + 1;
  if (original != nullptr) *original = std::string_view(start, length);
  if (length > kLongest) return std::string_view(start, length);
  return std::string_view(buffer, length);
}

// Position of the first occurrence of `phrase` at or after `start`, or npos.
// Lines are short, so a scan for one character of the phrase with a compare
// at each hit beats a general substring search. `Anchor` picks the
// character scanned for: one that is rare in log lines makes fewer false
// hits. The phrase length is a constant of each call site.
template <std::size_t Anchor = 0, std::size_t N>
inline std::size_t find(std::string_view line, const char (&phrase)[N],
                        std::size_t start = 0) {
  constexpr std::size_t m = N - 1;  // without the literal's NUL
  static_assert(m > 0 && Anchor < m);
  if (start > line.size() || line.size() - start < m) return npos;
  const char* const base = line.data();
  const char* p = base + start + Anchor;
  const char* const last = base + line.size() - m + Anchor;
  while (p <= last) {
    p = static_cast<const char*>(
        std::memchr(p, phrase[Anchor], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return npos;
    if (std::memcmp(p - Anchor, phrase, m) == 0) {
      return static_cast<std::size_t>(p - Anchor - base);
    }
    ++p;
  }
  return npos;
}

// The positions of the bytes equal to either of two characters in the
// first 256 bytes of a line (a piece holds fewer), as a set of bits.
// Marking a line costs one pass over it, or nothing more than the pass
// that finds its end when the piece reader marks it as it cuts.
template <char A, char B>
class CharMarks {
 public:
  void clear() { bits_[0] = bits_[1] = bits_[2] = bits_[3] = 0; }

#if defined(__SSE2__)
  // Notes sixteen bytes, which are line positions at to at + 15 (at <= 240).
  void note_block(__m128i v, std::size_t at) {
    note_mask(at, static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                      _mm_cmpeq_epi8(v, _mm_set1_epi8(A)),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8(B))))));
  }
#endif

  // Notes one byte at line position at (< 256).
  void note_byte(char c, std::size_t at) {
    if (c == A || c == B) bits_[at >> 6] |= std::uint64_t{1} << (at & 63);
  }

  // Marks every byte of `text`, which replaces what was marked.
  void mark(std::string_view text) {
    clear();
    const std::size_t n = text.size() < 256 ? text.size() : 256;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
      note_block(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)),
          i);
    }
#endif
    for (; i < n; ++i) note_byte(text[i], i);
  }

  // Calls visit(position) for every marked position below `limit`, in
  // increasing order.
  template <class Visit>
  void for_each(std::size_t limit, Visit visit) const {
    for (std::size_t word = 0; word < 4 && word * 64 < limit; ++word) {
      std::uint64_t bits = bits_[word];
      const std::size_t left = limit - word * 64;
      if (left < 64) bits &= (std::uint64_t{1} << left) - 1;
      while (bits != 0) {
        visit(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
        bits &= bits - 1;
      }
    }
  }

 private:
  void note_mask(std::size_t at, unsigned mask) {
    const std::uint64_t wide = mask;
    const std::size_t shift = at & 63;
    bits_[at >> 6] |= wide << shift;
    // A block that starts in one word and ends in the next.
    if (shift > 48) bits_[(at >> 6) + 1] |= wide >> (64 - shift);
  }

  std::uint64_t bits_[4];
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
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const auto digit_at = [](const char* at) {
    return static_cast<unsigned>(static_cast<unsigned char>(*at) - '0');
  };
  // Eighteen digits always fit, so the usual short number needs no range
  // test.
  const char* const short_end = end - p > 18 ? p + 18 : end;
  std::int64_t value = 0;
  for (; p != short_end && digit_at(p) < 10; ++p) {
    value = value * 10 + static_cast<std::int64_t>(digit_at(p));
  }
  constexpr std::int64_t kTenth = INT64_MAX / 10;
  constexpr unsigned kLastDigit = static_cast<unsigned>(INT64_MAX % 10);
  for (; p != end && digit_at(p) < 10; ++p) {
    const unsigned digit = digit_at(p);
    if (value > kTenth || (value == kTenth && digit > kLastDigit)) {
      value = INT64_MAX;  // the rest of the digit run leaves it there
    } else {
      value = value * 10 + static_cast<std::int64_t>(digit);
    }
  }
  return negative ? -value : value;
}

}  // namespace vorlen::line

#endif  // VORLEN_LOG_LINE_H_
