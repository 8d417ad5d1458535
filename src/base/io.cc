/*
 * Wraps the raw descriptor calls in loops that try again on EINTR. Only write_all and pread_full
 * also go on after a short transfer; the other two hand it to the caller.
 */
#include "base/io.h"

#include <cerrno>

#include <unistd.h>

namespace vorlen {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // With 4 of 10 bytes taken, the view keeps the last 6 for the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

ssize_t read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t pread_some(int fd, void* buffer, std::size_t size,
                   std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t pread_full(int fd, void* buffer, std::size_t size,
                   std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread_some(fd, static_cast<char*>(buffer) + done,
                                 size - done, offset + done);
    // A failure here hides the bytes already read: the caller gets -1, not `done`.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace vorlen
