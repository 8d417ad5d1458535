# Install rules, the Debian package and the tests that keep them honest.
#
# Included by the top-level CMakeLists.txt, which installs bin/vorlen itself.
# The version of the package is PROJECT_VERSION, the same value that the
# banner prints; the man page states it too, and the manpage test checks it
# against the banner of the built program. The package's changelog starts
# with an entry for it, which the package test checks.

set(VORLEN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vorlen)
set(VORLEN_DEBIAN_SOURCE ${PROJECT_SOURCE_DIR}/cmake/debian)
set(VORLEN_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package)

set(VORLEN_DEB_MAINTAINER_PLACEHOLDER "The vorlen developers <vorlen@invalid>")
set(VORLEN_DEB_MAINTAINER ${VORLEN_DEB_MAINTAINER_PLACEHOLDER}
    CACHE STRING "Maintainer of the Debian package: Name <address>")

find_program(VORLEN_GZIP gzip REQUIRED)
mark_as_advanced(VORLEN_GZIP)

# vorlen_gzip(SOURCE NAME): NAME.gz in the package folder, made by the build
# as Debian wants compressed documentation: -9, and -n for no name and no
# time stamp, so the same source gives the same bytes.
set(VORLEN_GZIPPED)
function(vorlen_gzip source name)
  set(output ${VORLEN_PACKAGE_FILES}/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${VORLEN_GZIP} -9n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  set(VORLEN_GZIPPED ${VORLEN_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

install(FILES ${VORLEN_PACKAGE_FILES}/vorlen.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${VORLEN_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/squish.cfg
              ${PROJECT_SOURCE_DIR}/examples/squish.log
              ${PROJECT_SOURCE_DIR}/examples/expected-report.txt
        DESTINATION ${VORLEN_DOCDIR}/examples)
vorlen_gzip(${PROJECT_SOURCE_DIR}/man/vorlen.1 vorlen.1)

# The files that only the Debian package holds: the copyright file in the
# machine-readable format, the changelog and, while the maintainer is the
# placeholder, lintian's override for it. They are the component "debian",
# which `cmake --install` leaves out unless asked for it by name.

# The copyright file carries the LICENSE's holders and text, indented as a
# field continues, with "." for each blank line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" line "${license}")
set(VORLEN_COPYRIGHT_HOLDERS ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n+" "" license "${license}")
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(VORLEN_LICENSE_TEXT " ${license}")
configure_file(${VORLEN_DEBIAN_SOURCE}/copyright.in
               ${VORLEN_PACKAGE_FILES}/copyright @ONLY)

configure_file(${VORLEN_DEBIAN_SOURCE}/changelog.in
               ${VORLEN_PACKAGE_FILES}/changelog @ONLY)
vorlen_gzip(${VORLEN_PACKAGE_FILES}/changelog changelog)

install(FILES ${VORLEN_PACKAGE_FILES}/copyright
              ${VORLEN_PACKAGE_FILES}/changelog.gz
        DESTINATION ${VORLEN_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

if(VORLEN_DEB_MAINTAINER STREQUAL VORLEN_DEB_MAINTAINER_PLACEHOLDER)
  string(REGEX REPLACE ".*<(.*)>" "\\1" VORLEN_DEB_MAINTAINER_ADDRESS
         "${VORLEN_DEB_MAINTAINER}")
  configure_file(${VORLEN_DEBIAN_SOURCE}/lintian-overrides.in
                 ${VORLEN_PACKAGE_FILES}/lintian-overrides/vorlen @ONLY)
  install(FILES ${VORLEN_PACKAGE_FILES}/lintian-overrides/vorlen
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

add_custom_target(vorlen_package_files ALL DEPENDS ${VORLEN_GZIPPED})

# ---------------------------------------------------------------------------
# Debian package: `cpack -G DEB` in the build folder.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vorlen developers")
set(CPACK_PACKAGE_CONTACT ${VORLEN_DEB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "statistics report of a Squish tosser log")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# One package of the program's files and those of the "debian" component.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORLEN_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The completion in share/bash-completion is loaded by bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# The long description; CPack puts the summary line before it and indents
# it as the control file wants.
set(CPACK_PACKAGE_DESCRIPTION
    "vorlen reads the activity log of the Squish FidoNet echo-mail tosser,
including the lines of SqPrv, a tick file processor and NEF, and the echo
areas of squish.cfg, and prints an 80-column report: messages per area with
their shares, bytes and messages per node, dupes, areas without traffic, and
the file traffic of the tick processor and NEF.")

# dpkg-shlibdeps works out Depends from the libraries the program links.
# Without it (a build host that is not Debian), name them by hand. A cross
# build names them too: dpkg-shlibdeps looks for the target's libraries in
# the target's own packages, and a cross toolchain installs only copies of
# them (in /usr/<triplet>), so the versions are those of the toolchain
# that linked the program: its C library and its compiler's libstdc++.
find_program(VORLEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VORLEN_DPKG_SHLIBDEPS)
if(VORLEN_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(CMAKE_CROSSCOMPILING)
  find_file(VORLEN_FEATURES_H features.h)
  mark_as_advanced(VORLEN_FEATURES_H)
  file(STRINGS ${VORLEN_FEATURES_H} glibc
       REGEX "^#define[ \t]+__GLIBC(_MINOR)?__[ \t]")
  string(REGEX REPLACE
         ".*__GLIBC__[ \t]+([0-9]+).*__GLIBC_MINOR__[ \t]+([0-9]+).*"
         "\\1.\\2" glibc "${glibc}")
  if(NOT glibc MATCHES "^[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "No C library version in ${VORLEN_FEATURES_H}")
  endif()
  string(REGEX MATCH "^[0-9]+" gcc ${CMAKE_CXX_COMPILER_VERSION})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= ${glibc}), libgcc-s1 (>= 3.0), libstdc++6 (>= ${gcc}), ${VORLEN_INFLATE_DEPENDS}, libsqlite3-0 (>= 3.24)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, ${VORLEN_INFLATE_PACKAGE}, libsqlite3-0")
endif()

# cpack packages what the build has made and builds nothing itself, so the
# package test cannot rebuild targets while other tests run them. (The
# install target no longer builds first either; `cmake --install` never
# does.)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(CPack)

# ---------------------------------------------------------------------------
# Tests.

if(VORLEN_TESTS)
  set(VORLEN_PACKAGE_TESTS ${PROJECT_SOURCE_DIR}/tests/package)

  # The examples give exactly the expected report, as the README shows.
  add_test(NAME example_report
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_example
                   ${VORLEN_RUN} ${PROJECT_SOURCE_DIR}/examples)

  # A missing library stops configuring with the name of its Debian
  # package, and the program alone configures without GoogleTest. A cross
  # build configures otherwise: this is for the build machine's own.
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME missing_packages
             COMMAND ${VORLEN_PACKAGE_TESTS}/check_missing_packages
                     ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR})
  endif()

  # tools/deps installs only what is missing, a package of two
  # architectures counted once, through sudo or as root.
  add_test(NAME deps_script
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_deps ${PROJECT_SOURCE_DIR})

  # The progress line of a long reading, on a pseudo-terminal only.
  add_test(NAME progress_line
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_progress ${VORLEN_RUN})

  # `cmake --install` into a scratch prefix gives a working tool.
  add_test(NAME install_tree
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_install
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CROSSCOMPILING_EMULATOR})

  # The man page renders without warnings and documents what the program
  # really prints.
  add_test(NAME manpage
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_manpage
                   ${PROJECT_SOURCE_DIR}/man/vorlen.1 ${VORLEN_RUN}
                   ${PROJECT_SOURCE_DIR}/src)
  set_tests_properties(manpage PROPERTIES SKIP_RETURN_CODE 77)

  # The Debian package holds exactly the installed files and the Debian
  # ones, for the architecture it is built for, lintian finds nothing to
  # warn about, and its binary works. A cross build's toolchain file names
  # the architecture; a native package is the build machine's.
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  else()
    set(arch native)
  endif()
  add_test(NAME debian_package
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_package
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${PROJECT_VERSION} ${arch} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77)

  # A sparse log over 4 GiB read to its end, which takes 64-bit file offsets
  # on a 32-bit target: on by default there. Under qemu-user it takes half a
  # minute to a minute, nearly all of it reading the holes.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(large_log_default ON)
  else()
    set(large_log_default OFF)
  endif()
  option(VORLEN_LARGE_LOG_TEST "Test a log of more than 4 GiB"
         ${large_log_default})
  if(VORLEN_LARGE_LOG_TEST)
    add_test(NAME large_log
             COMMAND ${VORLEN_PACKAGE_TESTS}/check_large_log
                     ${VORLEN_RUN} $<TARGET_FILE:vorlen>)
    set_tests_properties(large_log PROPERTIES TIMEOUT 600)
  endif()

  # The reports of this build and of another one, for another architecture,
  # are the same bytes on every end-to-end case and the examples. CI builds
  # natively first and names that program here in each cross build.
  set(VORLEN_REFERENCE_PROGRAM "" CACHE FILEPATH
      "A vorlen of another build whose reports this build's must equal")
  if(VORLEN_REFERENCE_PROGRAM)
    add_test(NAME same_reports
             COMMAND ${VORLEN_PACKAGE_TESTS}/check_same_reports
                     ${VORLEN_REFERENCE_PROGRAM} ${VORLEN_RUN}
                     ${PROJECT_SOURCE_DIR}/tests/cases
                     ${PROJECT_SOURCE_DIR}/examples)
  endif()

  # Both install from the build folder, and each install rewrites its
  # install_manifest.txt: run them one at a time.
  set_tests_properties(install_tree debian_package
                       PROPERTIES RESOURCE_LOCK vorlen_build_install)
endif()
