/*
 * Enters the configured tags in the area table, once it is settled whether a failed open is passed
 * over, warned of or ends the run.
 */
#include "driver/areas.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "store/store.h"

namespace vorlen {

void enter_areas(const TosserConfig& config, MissingConfig missing,
                 bool warn) {
  const char* path = config.path.c_str();
  // Tested before `missing`, so with `warn` false a failed open returns quietly even under kFails.
  if (config.open_error != 0 && !warn) return;
  if (config.open_error != 0) {
    if (missing == MissingConfig::kFails) {
      fatal(std::string("vorlen: cannot open ") + path + ": " +
            std::strerror(config.open_error) + "\n");
    }
    std::fprintf(stderr, "warning: cannot open %s: %s\n", path,
                 std::strerror(config.open_error));
    return;
  }
  for (const std::string& tag : config.areas) inserisci(tag);
  if (config.read_error != 0 && warn) {
    std::fprintf(stderr, "warning: cannot read %s: %s\n", path,
                 std::strerror(config.read_error));
  }
}

}  // namespace vorlen
