/*
 * Puts the message on standard error and flushes it before throwing, so whoever catches the
 * exception has nothing left to print.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstring>

namespace vorlen {

void fatal(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
  throw FatalError(std::string(message));
}

std::string with_errno(std::string_view what, int err) {
  std::string text(what);
  text += ": ";
  text += std::strerror(err);
  text += '\n';
  return text;
}

}  // namespace vorlen
