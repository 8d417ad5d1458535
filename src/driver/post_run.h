#ifndef VORLEN_DRIVER_POST_RUN_H_
#define VORLEN_DRIVER_POST_RUN_H_

// A run whose text report is posted to an echo area instead of being
// written to standard output.

#include <optional>
#include <string>

namespace vorlen {

struct Options;

// The run of `options`, whose `post` is set: the system's address from
// --address or else from the configuration, then the run sequence with
// the report going into the packet.
void post_run(const Options& options);

// The value of the first "Address" line of the configuration at `path`
// (the keyword in any case, first on its line), or none. A file that
// cannot be opened ends the run: the address cannot be known.
std::optional<std::string> config_address(const char* path);

}  // namespace vorlen

#endif  // VORLEN_DRIVER_POST_RUN_H_
