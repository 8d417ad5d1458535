#ifndef VORLEN_BASE_FATAL_H_
#define VORLEN_BASE_FATAL_H_

// The base room (src/base), below every other: the one way a run ends on a
// failure it cannot go on from (here), and whole reads and writes on file
// descriptors (base/io.h).

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorlen {

// Thrown by fatal() after its message is on standard error. main() turns it
// into exit status 1; tests and the fuzzer catch it in-process.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message)
      : std::runtime_error(message) {}
};

// Writes `message` unchanged to standard error and ends the run with
// status 1 by throwing FatalError. Nothing is written to standard output.
[[noreturn]] void fatal(std::string_view message);

// "<what>: <system error text>\n" for the errno value `err`.
std::string with_errno(std::string_view what, int err);

}  // namespace vorlen

#endif  // VORLEN_BASE_FATAL_H_
