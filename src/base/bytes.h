#ifndef VORLEN_BASE_BYTES_H_
#define VORLEN_BASE_BYTES_H_

// Words read from bytes at any alignment, in the machine's own order: the
// name tables' hash and compare, the period search and the chunk reader
// take a line's bytes eight or four at a time.

#include <cstdint>
#include <cstring>

namespace vorlen {

inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline std::uint64_t load4(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace vorlen

#endif  // VORLEN_BASE_BYTES_H_
