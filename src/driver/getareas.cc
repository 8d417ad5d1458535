// The echo areas of the tosser configuration.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "driver/driver.h"
#include "log/line.h"
#include "log/pieces.h"
#include "base/fatal.h"
#include "store/store.h"

namespace vorlen {

namespace {

constexpr std::string_view kKeyword = "ECHOAREA";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The tag that a configuration line declares, or the empty text. `text` is
// the line without its line end; `upper` receives its upper-cased copy.
// The keyword counts only as the first word of a line, followed by a blank
// or a tab: found anywhere, a path holding "echoareas" or a remark holding
// the word would declare areas that do not exist.
std::string_view declared_tag(std::string_view text, char* upper) {
  std::size_t at = 0;
  while (at < text.size() && is_blank(text[at])) ++at;
  if (at + kKeyword.size() >= text.size() || text[at] == ';') return {};
  if (!is_blank(text[at + kKeyword.size()])) return {};
  for (std::size_t i = at; i < text.size(); ++i) {
    upper[i] = line::upper(text[i]);
  }
  const std::string_view line(upper, text.size());
  if (line.substr(at, kKeyword.size()) != kKeyword) return {};
  std::size_t begin = at + kKeyword.size();
  while (begin < line.size() && is_blank(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !is_blank(line[end])) ++end;
  return line.substr(begin, end - begin);
}

}  // namespace

void getareas(const char* path, MissingConfig missing) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (missing == MissingConfig::kFails) {
      fatal(std::string("vorlen: cannot open ") + path + ": " +
            std::strerror(err) + "\n");
    }
    std::fprintf(stderr, "warning: cannot open %s: %s\n", path,
                 std::strerror(err));
    return;
  }
  // The readers' space of the run's memory, unused until the log is read.
  constexpr std::size_t kBufferSize = 64 * 1024;
  static_assert(kBufferSize <= kReadSpace);
  PieceReader reader(fd, reinterpret_cast<char*>(run_memory.read_space),
                     kBufferSize);
  PieceText piece;
  char upper[kMaxPiece];
  try {
    while (reader.next(piece)) {
      const std::string_view tag = declared_tag(piece.text, upper);
      if (!tag.empty()) inserisci(tag);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (reader.error() != 0) {
    std::fprintf(stderr, "warning: cannot read %s: %s\n", path,
                 std::strerror(reader.error()));
  }
}

}  // namespace vorlen
