#ifndef VORLEN_BASE_SHOWN_H_
#define VORLEN_BASE_SHOWN_H_

// Text that came from a log, as every writer shows it. Names and problem
// lines are written by remote systems (an area tag comes from a message
// any node can send, a file area from a .tic file), so none of their bytes
// may act on what shows them: a C0 control byte (0x00-0x1F) or DEL is
// shown as '?', one byte for one, so widths and columns stay as they are.
// Bytes from 0x80 up stay: they are the characters of FidoNet's code
// pages.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlen {

// Whether `c` is shown as '?'.
constexpr bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Whether `text` holds a byte shown as '?'; the usual name holds none and
// is written as it stands.
inline bool needs_showing(std::string_view text) {
  for (const char c : text) {
    if (is_control_byte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// `text` as it is shown: each control byte replaced by '?'.
inline std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (is_control_byte(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

}  // namespace vorlen

#endif  // VORLEN_BASE_SHOWN_H_
