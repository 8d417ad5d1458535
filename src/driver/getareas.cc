// The echo areas of the tosser configuration.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "driver/driver.h"
#include "log/line.h"
#include "log/pieces.h"
#include "store/store.h"

namespace vorlen {

namespace {

constexpr char kKeyword[] = "ECHOAREA";

// The tag that a configuration line declares, or the empty text. `text` is
// the line without its line end; `upper` receives its upper-cased copy.
std::string_view declared_tag(std::string_view text, char* upper) {
  if (text.empty() || text[0] == ';') return {};
  for (std::size_t i = 0; i < text.size(); ++i) upper[i] = line::upper(text[i]);
  const std::string_view line(upper, text.size());
  const std::size_t at = line::find(line, kKeyword);
  if (at == line::npos) return {};
  std::size_t begin = at + sizeof kKeyword - 1;
  while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t')) {
    ++begin;
  }
  std::size_t end = begin;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  return line.substr(begin, end - begin);
}

}  // namespace

void getareas(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "warning: cannot open %s: %s\n", path,
                 std::strerror(errno));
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
