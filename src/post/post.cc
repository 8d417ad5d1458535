// Posting: the serials of the report's messages, and the packet written
// into the inbound so that a tosser never sees half of it and no file is
// left behind when anything fails.

#include "post/post.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/io.h"
#include "post/packet.h"

namespace vorlen {

namespace post {

namespace {

std::string packet_name(std::uint32_t name) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x.pkt", static_cast<unsigned>(name));
  return text;
}

// Sleeps until the realtime clock, which read `taken` when the monotonic
// clock read `taken_monotonic`, has reached the second `until`. The sleep
// is measured on the monotonic clock, so a realtime clock set back
// meanwhile does not stretch it.
void wait_until(const struct timespec& taken,
                const struct timespec& taken_monotonic, std::time_t until) {
  if (until <= taken.tv_sec) return;
  const long long wait =
      static_cast<long long>(until - taken.tv_sec) * 1000000000LL -
      taken.tv_nsec;
  const long long end = static_cast<long long>(taken_monotonic.tv_sec) *
                            1000000000LL +
                        taken_monotonic.tv_nsec + wait;
  struct timespec deadline {};
  deadline.tv_sec = static_cast<std::time_t>(end / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(end % 1000000000LL);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline,
                         nullptr) == EINTR) {
  }
}

// "vorlen: report posted to AREA: PATH", with the number of parts when
// there are several.
void said_posted(const std::string& area, int parts, const std::string& path) {
  if (parts == 1) {
    std::fprintf(stderr, "vorlen: report posted to %s: %s\n", area.c_str(),
                 path.c_str());
  } else {
    std::fprintf(stderr, "vorlen: report posted to %s in %d parts: %s\n",
                 area.c_str(), parts, path.c_str());
  }
}

// The first line of the file `path`, without its line end: the packet
// password. A password kept in a file of its own, not on the command line,
// is never shown to other users by ps.
std::string read_password(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    fatal(
        with_errno("vorlen: cannot read the packet password: " + path, errno));
  }
  char buffer[256];
  const ssize_t n = read_some(fd, buffer, sizeof buffer);
  const int err = errno;
  ::close(fd);
  if (n < 0) {
    fatal(with_errno("vorlen: cannot read the packet password: " + path, err));
  }
  std::string_view text(buffer, static_cast<std::size_t>(n));
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  bool ok = !text.empty() && text.size() <= kMaxPasswordLength;
  for (const char c : text) ok = ok && c > ' ' && c < 127;
  if (!ok) {
    fatal("vorlen: the packet password in " + path +
          " must be its first line, 1 to 8 characters without blanks\n");
  }
  return std::string(text);
}

// `options` with the packet password of its password file.
PostOptions with_password(const PostOptions& options) {
  PostOptions result = options;
  if (!options.password_file.empty()) {
    result.password = read_password(options.password_file);
  }
  return result;
}

}  // namespace

PacketFile::PacketFile(const std::string& dir, TempKind kind)
    : dir_(dir), kind_(kind) {
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) fail(errno);
  if (kind_ == TempKind::kUnnamed) {
    fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ >= 0) return;
    // File systems without unnamed files say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      fail(errno);
    }
    kind_ = TempKind::kNamed;
  }
  for (unsigned attempt = 0; fd_ < 0; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".vorlen-%ld-%u.tmp",
                  static_cast<long>(::getpid()), attempt);
    fd_ = ::openat(dir_fd_, name,
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ >= 0) {
      temp_name_ = name;
    } else if (errno != EEXIST || attempt >= 1000) {
      fail(errno);
    }
  }
}

PacketFile::~PacketFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_name_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

void PacketFile::fail(int err) const {
  fatal(with_errno("unable to write packet: " + dir_, err));
}

void PacketFile::write(std::string_view bytes) {
  if (const int err = write_all(fd_, bytes); err != 0) fail(err);
  if (::fsync(fd_) != 0) fail(errno);
}

std::string PacketFile::publish(std::uint32_t name) {
  std::string final_name;
  for (unsigned attempt = 0;; ++attempt, ++name) {
    final_name = packet_name(name);
    int result;
    if (kind_ == TempKind::kUnnamed) {
      char self[64];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
      result = ::linkat(AT_FDCWD, self, dir_fd_, final_name.c_str(),
                        AT_SYMLINK_FOLLOW);
    } else {
      result = ::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_,
                           final_name.c_str(), RENAME_NOREPLACE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a link cannot replace either.
        result = ::linkat(dir_fd_, temp_name_.c_str(), dir_fd_,
                          final_name.c_str(), 0);
        if (result == 0) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
      }
      if (result == 0) temp_name_.clear();
    }
    if (result == 0) break;
    if (errno != EEXIST || attempt >= 4096) fail(errno);
  }
  if (::fsync(dir_fd_) != 0) {
    const int err = errno;
    ::unlinkat(dir_fd_, final_name.c_str(), 0);
    fail(err);
  }
  return dir_ + (dir_.empty() || dir_.back() == '/' ? "" : "/") + final_name;
}

}  // namespace post

Posting::Posting(const PostOptions& options)
    : Posting(options, post::TempKind::kUnnamed) {}

Posting::Posting(const PostOptions& options, post::TempKind kind)
    : options_(post::with_password(options)),
      file_(std::make_unique<post::PacketFile>(options.inbound, kind)) {}

Posting::~Posting() = default;

void Posting::post(std::string_view report) {
  // The dates and serials, under the lock on the inbound that every
  // posting run takes (a file system without locks leaves the clock alone
  // to keep runs apart).
  while (::flock(file_->dir_fd(), LOCK_EX) != 0 && errno == EINTR) {
  }
  struct timespec taken {};
  struct timespec taken_monotonic {};
  clock_gettime(CLOCK_REALTIME, &taken);
  clock_gettime(CLOCK_MONOTONIC, &taken_monotonic);
  struct tm local {};
  localtime_r(&taken.tv_sec, &local);
  const auto first = static_cast<std::uint32_t>(taken.tv_sec);
  const post::Packet packet =
      post::make_packet(options_, report, taken.tv_sec, local.tm_gmtoff, first);
  file_->write(packet.bytes);
  const std::string path = file_->publish(first);
  post::wait_until(taken, taken_monotonic, taken.tv_sec + packet.parts);
  ::flock(file_->dir_fd(), LOCK_UN);
  if (!options_.quiet) post::said_posted(options_.area, packet.parts, path);
}

}  // namespace vorlen
