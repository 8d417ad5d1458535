# What a cross build (a toolchain file beside this one) needs for its tests:
# GoogleTest built for the target, and the programs that test scripts run
# started through the emulator (CMAKE_CROSSCOMPILING_EMULATOR, qemu-user).
# Native builds find GoogleTest installed and run the programs directly.

# vorlen_runnable(TARGET VAR): VAR is set to a path that runs TARGET's
# program with the arguments given to it. Natively that is the program
# itself. Cross compiled it is a script, emulated/TARGET in the build
# folder, that runs the program under the emulator; test scripts that take a
# program to run need not know the difference.
function(vorlen_runnable target var)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    if(CMAKE_VERSION VERSION_LESS 3.20)
      message(FATAL_ERROR "A cross build with tests needs CMake 3.20 or later")
    endif()
    set(words)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND words "'${word}' ")
    endforeach()
    set(script ${PROJECT_BINARY_DIR}/emulated/${target})
    # One script a target, however many folders ask for it.
    get_property(made GLOBAL PROPERTY VORLEN_EMULATED)
    if(NOT target IN_LIST made)
      set_property(GLOBAL APPEND PROPERTY VORLEN_EMULATED ${target})
      file(GENERATE OUTPUT ${script}
           CONTENT "#!/bin/sh\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
    set(${var} ${script} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()

# The GoogleTest of the build machine is no use to a cross build: build it
# for the target from the sources that Debian's libgtest-dev ships, with the
# targets GTest::gtest and GTest::gtest_main that find_package gives.
macro(vorlen_find_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(VORLEN_GTEST_SOURCE /usr/src/googletest CACHE PATH
        "GoogleTest sources built for the target in a cross build")
    if(NOT EXISTS ${VORLEN_GTEST_SOURCE}/CMakeLists.txt)
      message(FATAL_ERROR "No GoogleTest sources in ${VORLEN_GTEST_SOURCE}: "
                          "install libgtest-dev, or set VORLEN_GTEST_SOURCE")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VORLEN_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  else()
    vorlen_require_package(GTest libgtest-dev HINT
      "Or configure with -DVORLEN_TESTS=OFF to build the program alone.")
  endif()
endmacro()

# zlib, SQLite and nlohmann-json for the target. The target's zlib and
# SQLite are Debian's multiarch packages (zlib1g-dev:armhf,
# libsqlite3-dev:arm64, ...) in
# /usr/lib/<triplet>. Its headers, like those of the header-only
# nlohmann-json, are the same for every target, but they stand in
# /usr/include beside the build machine's C library, which a cross compiler
# must not see: the build reaches them through a folder of links that holds
# them alone.
if(CMAKE_CROSSCOMPILING)
  set(VORLEN_TARGET_INCLUDE ${PROJECT_BINARY_DIR}/target-include)
  file(MAKE_DIRECTORY ${VORLEN_TARGET_INCLUDE})
  foreach(header zlib.h zconf.h sqlite3.h nlohmann)
    if(NOT EXISTS /usr/include/${header})
      message(FATAL_ERROR "No /usr/include/${header}: install zlib1g-dev, "
                          "libsqlite3-dev and nlohmann-json3-dev")
    endif()
    file(CREATE_LINK /usr/include/${header} ${VORLEN_TARGET_INCLUDE}/${header}
         SYMBOLIC)
  endforeach()
  set(ZLIB_INCLUDE_DIR ${VORLEN_TARGET_INCLUDE} CACHE PATH
      "zlib headers for the target")
  set(ZLIB_LIBRARY /usr/lib/${VORLEN_CROSS_TRIPLET}/libz.so CACHE FILEPATH
      "zlib of the target (Debian's zlib1g-dev for its architecture)")
  if(NOT EXISTS ${ZLIB_LIBRARY})
    message(FATAL_ERROR "No ${ZLIB_LIBRARY}: install zlib1g-dev for the "
                        "target's architecture (dpkg --add-architecture)")
  endif()
  set(SQLite3_INCLUDE_DIR ${VORLEN_TARGET_INCLUDE} CACHE PATH
      "SQLite headers for the target")
  set(SQLite3_LIBRARY /usr/lib/${VORLEN_CROSS_TRIPLET}/libsqlite3.so
      CACHE FILEPATH
      "SQLite of the target (Debian's libsqlite3-dev for its architecture)")
  if(NOT EXISTS ${SQLite3_LIBRARY})
    message(FATAL_ERROR "No ${SQLite3_LIBRARY}: install libsqlite3-dev for "
                        "the target's architecture (dpkg --add-architecture)")
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${VORLEN_TARGET_INCLUDE})
endif()
