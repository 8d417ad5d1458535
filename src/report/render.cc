/*
 * Turns titles, times and log bytes into the text that the report writers share. Titles go to the
 * caller's ReportOut, while the UTF-8 and time helpers build strings. utf8_text passes each
 * decoded character to append_utf8, so a lone Latin-1 byte grows to two bytes: 0xC9 becomes C3 89.
 */
#include "report/render.h"

#include <cstdio>

namespace vorlen {

void centerline(ReportOut& out, std::string_view text, Underline underline) {
  const std::size_t n = text.size();
  // Testing n first keeps the unsigned 80 - n from wrapping. An odd free column is dropped: 5
  // characters give (80 - 5) / 2 = 37.
  const int indent = n > 80 ? 0 : static_cast<int>((80 - n) / 2);
  out.printf("%s%*s", underline == Underline::kYes ? "\n" : "", indent, "");
  // Written, not printed, because a percent sign in a title must stay text.
  out.write(text);
  out.write("\n");
  if (underline == Underline::kYes) {
    out.printf("%*s", indent, "");
    for (std::size_t i = 0; i < n; ++i) out.write("-");
    out.write("\n\n");
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string iso_local(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string utf8_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for_each_character(bytes, [&](char32_t c) { append_utf8(text, c); });
  return text;
}

}  // namespace vorlen
