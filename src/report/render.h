#ifndef VORLEN_REPORT_RENDER_H_
#define VORLEN_REPORT_RENDER_H_

// What the report's three writers share and writeoutput calls: the
// buffered output, the text report's centred lines, the writers
// themselves, and names from the log as valid UTF-8.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "report/model.h"
#include "report/report.h"

namespace vorlen {

// Buffered output to a file descriptor. A write that fails ends the run
// with "unable to write report: <system error text>".
class ReportOut {
 public:
  explicit ReportOut(int fd) : fd_(fd) {}
  ~ReportOut() = default;
  ReportOut(const ReportOut&) = delete;
  ReportOut& operator=(const ReportOut&) = delete;

  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes `text` character for character.
  void write(std::string_view text);
  void flush();

 private:
  void write_all(const char* data, std::size_t size);

  int fd_;
  std::size_t used_ = 0;
  char buffer_[64 * 1024];
};

enum class Underline { kNo, kYes };

// Writes `text` centred in 80 columns: with an underline as an empty line,
// the title, its dashes and an empty line; without, the title line alone.
// A text longer than 80 characters is written with no indent.
void centerline(ReportOut& out, std::string_view text, Underline underline);

void write_text(const ReportModel& model, ReportOut& out);
void write_json(const ReportModel& model, const ReportOptions& options,
                ReportOut& out);
void write_html(const ReportModel& model, const ReportOptions& options,
                ReportOut& out);

// Calls `code_point(c)` for each character of `bytes` read as UTF-8: a
// valid UTF-8 sequence gives its character, and every byte that does not
// begin one gives the Latin-1 character of the same value. Names come from
// the log as bytes, and the JSON and HTML reports must be valid UTF-8.
template <class F>
void for_each_character(std::string_view bytes, F code_point);

// "YYYY-MM-DDTHH:MM:SS", the local time of `t`.
std::string iso_local(std::time_t t);

// `bytes` as valid UTF-8 by the rule of for_each_character.
std::string utf8_text(std::string_view bytes);

// Appends the UTF-8 encoding of `c` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t c);

template <class F>
void for_each_character(std::string_view bytes, F code_point) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  const auto tail = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = byte(i);
    // The length of a valid sequence starting at i, or 0. The second byte
    // of E0, ED, F0 and F4 is narrowed, which rules out overlong forms,
    // surrogates and characters past U+10FFFF.
    std::size_t n = 0;
    if (b < 0x80) {
      n = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = tail(i + 1) ? 2 : 0;
    } else if (b >= 0xE0 && b <= 0xEF) {
      const unsigned b1 = byte(i + 1);
      const bool second = b == 0xE0   ? b1 >= 0xA0 && b1 <= 0xBF
                          : b == 0xED ? b1 >= 0x80 && b1 <= 0x9F
                                      : tail(i + 1);
      n = second && tail(i + 2) ? 3 : 0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      const unsigned b1 = byte(i + 1);
      const bool second = b == 0xF0   ? b1 >= 0x90 && b1 <= 0xBF
                          : b == 0xF4 ? b1 >= 0x80 && b1 <= 0x8F
                                      : tail(i + 1);
      n = second && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    if (n == 0) {
      code_point(static_cast<char32_t>(b));  // the byte as Latin-1
      ++i;
      continue;
    }
    char32_t c = n == 1   ? b
                 : n == 2 ? b & 0x1Fu
                 : n == 3 ? b & 0x0Fu
                          : b & 0x07u;
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte(i + k) & 0x3Fu);
    code_point(c);
    i += n;
  }
}

}  // namespace vorlen

#endif  // VORLEN_REPORT_RENDER_H_
