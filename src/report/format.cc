#include "report/format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vorlen {

namespace {

// One conversion of the format, as read from it.
struct Directive {
  bool left = false;   // '-': padded on the right
  int width = 0;       // at least this many characters
  int precision = -1;  // -1: none given
  bool is_long = false;
  char conversion = 0;
};

// Writes into a fixed buffer, noting when the text would not fit.
class Out {
 public:
  Out(char* out, std::size_t room) : out_(out), room_(room) {}

  // The texts of a report row are short: copied byte by byte, they cost
  // less than a call of memcpy.
  void put(const char* text, std::size_t n) {
    if (n > room_ - used_) {
      overflow_ = true;
      return;
    }
    char* to = out_ + used_;
    for (std::size_t i = 0; i < n; ++i) to[i] = text[i];
    used_ += n;
  }

  void pad(std::size_t n) {
    if (n > room_ - used_) {
      overflow_ = true;
      return;
    }
    char* to = out_ + used_;
    for (std::size_t i = 0; i < n; ++i) to[i] = ' ';
    used_ += n;
  }

  // Copies the format's text up to its next '%' or its end; returns where
  // it stopped.
  const char* literal(const char* p) {
    char* to = out_ + used_;
    std::size_t n = 0;
    const std::size_t room = room_ - used_;
    for (; p[n] != '\0' && p[n] != '%'; ++n) {
      if (n == room) {
        overflow_ = true;
        return p + n;
      }
      to[n] = p[n];
    }
    used_ += n;
    return p + n;
  }

  // `text` within `width` columns, padded as the directive asks.
  void field(const Directive& directive, const char* text, std::size_t n) {
    const std::size_t width = static_cast<std::size_t>(directive.width);
    const std::size_t fill = width > n ? width - n : 0;
    if (!directive.left) pad(fill);
    put(text, n);
    if (directive.left) pad(fill);
  }

  // Room left, for snprintf.
  char* end() { return out_ + used_; }
  std::size_t left() const { return room_ - used_; }
  void advance(std::size_t n) { used_ += n; }
  void fail() { overflow_ = true; }

  bool overflow() const { return overflow_; }
  std::size_t used() const { return used_; }

 private:
  char* out_;
  std::size_t room_;
  std::size_t used_ = 0;
  bool overflow_ = false;
};

// The decimal digits of `value`, written backwards from `end`; returns
// where they start.
char* digits_before(char* end, std::uint64_t value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// 128-bit arithmetic, a GNU extension of every 64-bit target of GCC and
// Clang.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kPowersOfTen[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kMostDecimals = 9;
constexpr double kLargestFast = 1e9;

// `value` * 10^decimals rounded to an integer as printf rounds it: to the
// nearest, an exact half to even. `value` must be finite, at least 0 and
// below kLargestFast, and `decimals` at most kMostDecimals. The double is
// m * 2^e exactly, so the product m * 10^decimals (below 2^83) and the
// remainder of its shift are exact in 128 bits.
std::uint64_t scaled_round(double value, int decimals) {
  // value = mantissa / 2^shift, from the fields of the double.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52);  // the sign bit is 0
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= std::uint64_t{1} << 52;
  const int shift = 1075 - (biased != 0 ? biased : 1);
  const Wide product = static_cast<Wide>(mantissa) * kPowersOfTen[decimals];
  // Below kLargestFast the shift is at least 23; a shift past 120 leaves
  // less than a half.
  if (shift > 120) return 0;
  Wide quotient = product >> shift;
  const Wide remainder = product - (quotient << shift);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
    ++quotient;
  }
  return static_cast<std::uint64_t>(quotient);
}

void format_double(Out& out, const Directive& directive, double value) {
  const int decimals = directive.precision < 0 ? 6 : directive.precision;
  if (!std::isfinite(value) || std::signbit(value) || value >= kLargestFast ||
      decimals > kMostDecimals) {
    // Left to the C library, one conversion alone.
    char one[16];
    std::snprintf(one, sizeof one, "%%%s*.*f", directive.left ? "-" : "");
    const int n = std::snprintf(out.end(), out.left(), one, directive.width,
                                decimals, value);
    if (n < 0 || static_cast<std::size_t>(n) >= out.left()) {
      out.fail();
    } else {
      out.advance(static_cast<std::size_t>(n));
    }
    return;
  }
  const std::uint64_t scaled = scaled_round(value, decimals);
  const std::uint64_t unit = kPowersOfTen[decimals];
  char text[32];
  char* const end = text + sizeof text;
  char* start = end;
  if (decimals > 0) {
    std::uint64_t fraction = scaled % unit;
    for (int i = 0; i < decimals; ++i) {
      *--start = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    *--start = '.';
  }
  start = digits_before(start, scaled / unit);
  out.field(directive, start, static_cast<std::size_t>(end - start));
}

void format_integer(Out& out, const Directive& directive, std::int64_t value) {
  char text[24];
  char* const end = text + sizeof text;
  const std::uint64_t magnitude = value < 0
                                      ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  char* start = digits_before(end, magnitude);
  if (value < 0) *--start = '-';
  out.field(directive, start, static_cast<std::size_t>(end - start));
}

// Reads a number of the format at p.
int read_count(const char*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value > 100000) return -1;  // no report width is near this
    value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

}  // namespace

int format_report_text(char* out_buffer, std::size_t room, const char* format,
                       std::va_list args) {
  Out out(out_buffer, room);
  const char* p = format;
  for (;;) {
    p = out.literal(p);
    if (out.overflow()) return -1;
    if (*p == '\0') break;
    ++p;  // the '%'

    Directive directive;
    if (*p == '-') {
      directive.left = true;
      ++p;
    }
    if (*p == '*') {
      const int width = va_arg(args, int);
      ++p;
      if (width < 0) {
        directive.left = true;
        if (width == std::numeric_limits<int>::min()) return -1;
        directive.width = -width;
      } else {
        directive.width = width;
      }
    } else {
      if (*p == '0') return -1;  // the '0' flag
      directive.width = read_count(p);
      if (directive.width < 0) return -1;
    }
    if (*p == '.') {
      ++p;
      if (*p < '0' || *p > '9') return -1;
      directive.precision = read_count(p);
      if (directive.precision < 0) return -1;
    }
    if (*p == 'l') {
      directive.is_long = true;
      ++p;
    }
    if (*p == '\0') return -1;
    directive.conversion = *p++;
    switch (directive.conversion) {
      case '%':
        if (directive.left || directive.width != 0 ||
            directive.precision >= 0 || directive.is_long) {
          return -1;
        }
        out.put("%", 1);
        break;
      case 's': {
        if (directive.precision >= 0 || directive.is_long) return -1;
        const char* text = va_arg(args, const char*);
        out.field(directive, text, std::strlen(text));
        break;
      }
      case 'd':
        if (directive.precision >= 0) return -1;
        format_integer(
            out, directive,
            directive.is_long ? va_arg(args, long) : va_arg(args, int));
        break;
      case 'f':
        if (directive.is_long) return -1;
        format_double(out, directive, va_arg(args, double));
        break;
      default:
        return -1;
    }
    if (out.overflow()) return -1;
  }
  if (out.overflow()) return -1;
  return static_cast<int>(out.used());
}

int format_report(char* out, std::size_t room, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  int n = format_report_text(out, room, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < room) {
    out[n] = '\0';
  } else {
    n = std::vsnprintf(out, room, format, again);
  }
  va_end(again);
  return n;
}

}  // namespace vorlen
