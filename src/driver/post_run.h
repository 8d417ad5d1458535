#ifndef VORLEN_DRIVER_POST_RUN_H_
#define VORLEN_DRIVER_POST_RUN_H_

// A run whose text report is posted to an echo area instead of being
// written to standard output.

#include <optional>
#include <string>
#include <string_view>

#include "post/post.h"

namespace vorlen {

struct Options;

// The run of `options`, whose `post` is set: the system's address from
// --address or else from the configuration, then the run sequence with
// the report going into the packet.
void post_run(const Options& options);

// Takes the value of the posting option named `name` ("post", "inbound",
// "address", "from", "to", "subject", "origin" or "post-size") into
// `post`. Returns the empty text, or the problem with the value for the
// command line's message.
std::string take_post_option(std::string_view name, const char* value,
                             PostOptions& post);

// The value of the first "Address" line of the configuration at `path`
// (the keyword in any case, first on its line), or none. A file that
// cannot be opened ends the run: the address cannot be known.
std::optional<std::string> config_address(const char* path);

}  // namespace vorlen

#endif  // VORLEN_DRIVER_POST_RUN_H_
