# vorlen_require_package(NAME DEBIAN-PACKAGE [HINT TEXT] [ARGS...])
#
# find_package(NAME ARGS...), quietly; when NAME is not found, configuring
# stops with a message that names the Debian package to install, instead of
# CMake's generic "Could NOT find NAME". HINT adds a sentence to the message.
# A macro, not a function, so that NAME_FOUND and the other variables of
# find_package are set for the caller as find_package sets them.
#
#   vorlen_require_package(ZLIB zlib1g-dev)
#   vorlen_require_package(nlohmann_json nlohmann-json3-dev 3)
#   vorlen_require_package(SQLite3 libsqlite3-dev)
macro(vorlen_require_package vorlen_name vorlen_debian)
  cmake_parse_arguments(vorlen_require "" HINT "" ${ARGN})
  find_package(${vorlen_name} ${vorlen_require_UNPARSED_ARGUMENTS} QUIET)
  if(NOT ${vorlen_name}_FOUND)
    set(vorlen_require_message
        "${vorlen_name} was not found: install the Debian package "
        "${vorlen_debian}, for example with\n"
        "  sudo apt-get install ${vorlen_debian}\n"
        "(tools/deps build installs everything the build needs, tools/deps "
        "test everything the tests need).")
    if(vorlen_require_HINT)
      list(APPEND vorlen_require_message "\n" ${vorlen_require_HINT})
    endif()
    message(FATAL_ERROR ${vorlen_require_message})
  endif()
endmacro()
