// The parts of the logs a history has not recorded.

#include "log/recorded.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/period.h"
#include "store/fatal.h"

namespace vorlen {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Descriptors closed when the cut is done, also on a fatal end.
class Descriptors {
 public:
  Descriptors() = default;
  ~Descriptors() {
    for (const int fd : fds_) ::close(fd);
  }
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
  int add(int fd) {
    fds_.push_back(fd);
    return fd;
  }

 private:
  std::vector<int> fds_;
};

// A scratch file in TMPDIR (or /tmp) that no path names.
int scratch_file() {
  const char* dir = std::getenv("TMPDIR");
  const std::string where = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  std::string path = where + "/vorlen.XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    fatal(with_errno("unable to make a temporary file in " + where, errno));
  }
  ::unlink(path.c_str());
  return fd;
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      fatal(with_errno("unable to write a temporary file", errno));
    }
    data += w;
    size -= static_cast<std::size_t>(w);
  }
}

// `size` bytes of `fd` at `offset`; a file shorter than that is a failure.
void read_at(int fd, const std::string& name, char* into, std::size_t size,
             std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      fatal(read_failure(name, "the file shrank while it was read",
                         PathInMessages::kYes));
    } else if (errno != EINTR) {
      fatal(read_failure(name, std::strerror(errno), PathInMessages::kYes));
    }
  }
}

// The end of the last complete line of the first `size` bytes of `fd`: 0
// when they hold none.
std::uint64_t last_line_end(int fd, const std::string& name,
                            std::uint64_t size) {
  static char block[kBlock];
  std::uint64_t to = size;
  while (to > 0) {
    const std::uint64_t from = to > kBlock ? to - kBlock : 0;
    const auto n = static_cast<std::size_t>(to - from);
    read_at(fd, name, block, n, from);
    if (const void* newline = ::memrchr(block, '\n', n)) {
      return from + static_cast<std::uint64_t>(
                        static_cast<const char*>(newline) - block) + 1;
    }
    to = from;
  }
  return 0;
}

// A part to read: a file, the bytes [begin, end) of it.
struct Part {
  std::string name;
  PeriodFile file;
};

// A log read as a stream (standard input, a pipe, a gzip log): its text
// read once; what `texts` has of it passed over, the rest copied to a
// scratch file; the text recorded to its end.
void cut_stream(const std::string& path, int fd,
                const std::optional<GzipMark>& mark, RecordedTexts& texts,
                std::time_t anchor, Descriptors& open, std::vector<Part>& parts) {
  std::vector<LogInput> one(1);
  one[0].path = path;
  one[0].fd = fd;
  LogSource source(std::move(one), PathInMessages::kYes);
  if (!source.next_log()) fatal(source.failure());
  static char block[kBlock];
  const auto read = [&](char* into, std::size_t size) {
    const std::ptrdiff_t n = source.read(into, size);
    if (n < 0) fatal(source.failure());
    return static_cast<std::size_t>(n);
  };
  std::string head(kTextHead, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const std::size_t n = read(head.data() + got, head.size() - got);
    if (n == 0) break;
    got += n;
  }
  head.resize(got);
  const std::optional<RecordedTexts::Text> text = texts.continued(head);
  const std::uint64_t recorded = text ? text->recorded : 0;
  int copy = -1;
  std::uint64_t copied = 0;
  const auto keep = [&](const char* data, std::size_t size) {
    if (size == 0) return;
    if (copy < 0) copy = open.add(scratch_file());
    write_all(copy, data, size);
    copied += size;
  };
  std::uint64_t total = head.size();
  if (recorded < total) {
    keep(head.data() + recorded, static_cast<std::size_t>(total - recorded));
  }
  for (;;) {
    const std::size_t n = read(block, sizeof block);
    if (n == 0) break;
    const std::uint64_t before = total;
    total += n;
    if (total <= recorded) continue;
    const std::size_t passed =
        before < recorded ? static_cast<std::size_t>(recorded - before) : 0;
    keep(block + passed, n - passed);
  }
  texts.advance(text, head, total, mark);
  if (copied > 0) {
    parts.push_back({path == "-" ? "standard input" : path,
                     PeriodFile{copy, copied, anchor, path}});
  }
}

}  // namespace

std::vector<LogInput> unrecorded_parts(const std::vector<std::string>& paths,
                                       RecordedTexts& texts, std::time_t now) {
  Descriptors open;
  std::vector<Part> parts;
  for (const std::string& path : paths) {
    // Standard input and whatever else is no regular file (a pipe given
    // by path) are read once, as a stream, by the source itself.
    struct stat info;
    if (path == "-" || ::stat(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
      cut_stream(path, -1, std::nullopt, texts, now, open, parts);
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal(open_failure(path, errno, PathInMessages::kYes));
    open.add(fd);
    if (::fstat(fd, &info) != 0) {
      fatal(read_failure(path, std::strerror(errno), PathInMessages::kYes));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    unsigned char magic[8];
    const std::size_t sniffed = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, sizeof magic));
    read_at(fd, path, reinterpret_cast<char*>(magic), sniffed, 0);
    if (kind_of(magic, sniffed) != LogKind::kPlain) {
      // A gzip log recorded to its end is known again by its size and
      // trailer, without inflating it. Other compressors are refused by
      // the source.
      std::optional<GzipMark> mark;
      if (kind_of(magic, sniffed) == LogKind::kGzip && size >= 18) {
        mark.emplace();
        mark->size = size;
        read_at(fd, path, reinterpret_cast<char*>(mark->trailer),
                sizeof mark->trailer, size - sizeof mark->trailer);
        if (texts.gzip_recorded(*mark)) continue;
      }
      cut_stream(path, ::dup(fd), mark, texts, info.st_mtime, open, parts);
      continue;
    }
    // A plain file: from where its text was recorded to the end of its
    // last complete line; a line still being written waits.
    std::string head(static_cast<std::size_t>(
                         std::min<std::uint64_t>(size, kTextHead)),
                     '\0');
    read_at(fd, path, head.data(), head.size(), 0);
    const std::uint64_t end = last_line_end(fd, path, size);
    const std::optional<RecordedTexts::Text> text = texts.continued(head);
    const std::uint64_t begin = text ? text->recorded : 0;
    if (begin >= end) continue;
    texts.advance(text, head, end, std::nullopt);
    if (begin == 0) {
      parts.push_back({path, PeriodFile{fd, end, info.st_mtime, path}});
      continue;
    }
    // The new lines alone, so that their years are found from their end
    // without reading the lines recorded before.
    const int copy = open.add(scratch_file());
    static char block[kBlock];
    for (std::uint64_t at = begin; at < end;) {
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(end - at, kBlock));
      read_at(fd, path, block, n, at);
      write_all(copy, block, n);
      at += n;
    }
    parts.push_back({path, PeriodFile{copy, end - begin, info.st_mtime, path}});
  }

  std::vector<LogInput> inputs;
  if (parts.empty()) return inputs;
  std::vector<PeriodFile> files;
  for (const Part& part : parts) files.push_back(part.file);
  std::vector<std::vector<YearMark>> years;
  find_stretch(files, std::nullopt, std::nullopt, &years);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    LogInput input;
    input.path = parts[i].name;
    input.fd = ::dup(parts[i].file.fd);
    if (input.fd < 0) {
      fatal(read_failure(parts[i].name, std::strerror(errno),
                         PathInMessages::kYes));
    }
    input.end = parts[i].file.size;
    input.sniff = false;
    input.years = std::move(years[i]);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

}  // namespace vorlen
