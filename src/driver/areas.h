#ifndef VORLEN_DRIVER_AREAS_H_
#define VORLEN_DRIVER_AREAS_H_

// The configured echo areas entered in the area table, with what the
// configuration's reading told of the file.

#include "config/config.h"

namespace vorlen {

// Whether a configuration that cannot be opened ends the run (one named on
// the command line of the option form) or is a warning.
enum class MissingConfig { kWarns, kFails };

// Enters the echo areas of `config` in the area table, in the order of the
// file. A file that could not be opened is a warning, or the end of the run
// as `missing` says; one that could not be read to its end is a warning
// after the areas read before the failure are entered. A table that
// overflows, or a tag too long for it, ends the run. `warn` false enters
// them again without a word, for a second reading of the run.
void enter_areas(const TosserConfig& config, MissingConfig missing,
                 bool warn = true);

}  // namespace vorlen

#endif  // VORLEN_DRIVER_AREAS_H_
