#ifndef VORLEN_BASE_IO_H_
#define VORLEN_BASE_IO_H_

// Whole reads and writes on file descriptors: every room that moves bytes
// through a descriptor goes through these, so an interrupted call
// (EINTR) and a short transfer are dealt with in one place.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sys/types.h>

namespace vorlen {

// Writes all of `bytes` to `fd`, going on after an interrupted or short
// write. Returns 0, or the errno value of the write that failed.
int write_all(int fd, std::string_view bytes);

// One read(2) of up to `size` bytes, repeated while it is interrupted:
// the bytes read, 0 at the end, or -1 with errno set.
ssize_t read_some(int fd, void* buffer, std::size_t size);

// One pread(2) at `offset`, repeated while it is interrupted: the bytes
// read, 0 at the end, or -1 with errno set.
ssize_t pread_some(int fd, void* buffer, std::size_t size,
                   std::uint64_t offset);

// Reads `size` bytes at `offset`, going on after short reads: the bytes
// read, fewer only at the end of the file, or -1 with errno set.
ssize_t pread_full(int fd, void* buffer, std::size_t size,
                   std::uint64_t offset);

}  // namespace vorlen

#endif  // VORLEN_BASE_IO_H_
