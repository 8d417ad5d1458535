# Install rules, the Debian package and the tests that keep them honest.
#
# Included by the top-level CMakeLists.txt, which installs bin/vorlen itself.
# The version of the package is PROJECT_VERSION, the same value that the
# banner prints; the man page states it too, and the manpage test checks it
# against the banner of the built program.

set(VORLEN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vorlen)

install(FILES ${PROJECT_SOURCE_DIR}/man/vorlen.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${VORLEN_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/squish.cfg
              ${PROJECT_SOURCE_DIR}/examples/squish.log
              ${PROJECT_SOURCE_DIR}/examples/expected-report.txt
        DESTINATION ${VORLEN_DOCDIR}/examples)

# ---------------------------------------------------------------------------
# Debian package: `cpack -G DEB` in the build folder.

set(VORLEN_DEB_MAINTAINER "The vorlen developers <vorlen@invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vorlen developers")
set(CPACK_PACKAGE_CONTACT ${VORLEN_DEB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "statistics report of a Squish tosser log")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORLEN_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary line before it and indents
# it as the control file wants.
set(CPACK_PACKAGE_DESCRIPTION
    "vorlen reads the activity log of the Squish FidoNet echo-mail tosser,
including the lines of SqPrv, a tick file processor and NEF, and the echo
areas of squish.cfg, and prints an 80-column report: messages per area with
their shares, bytes and messages per node, dupes, areas without traffic, and
the file traffic of the tick processor and NEF.")

# dpkg-shlibdeps works out Depends from the libraries the program links.
# Without it (a build host that is not Debian), name them by hand.
find_program(VORLEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VORLEN_DPKG_SHLIBDEPS)
if(VORLEN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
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
                   $<TARGET_FILE:vorlen> ${PROJECT_SOURCE_DIR}/examples)

  # `cmake --install` into a scratch prefix gives a working tool.
  add_test(NAME install_tree
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_install
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})

  # The man page renders without warnings and documents what the program
  # really prints.
  add_test(NAME manpage
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_manpage
                   ${PROJECT_SOURCE_DIR}/man/vorlen.1 $<TARGET_FILE:vorlen>
                   ${PROJECT_SOURCE_DIR}/src)
  set_tests_properties(manpage PROPERTIES SKIP_RETURN_CODE 77)

  # The Debian package holds exactly the installed files and its binary
  # works.
  add_test(NAME debian_package
           COMMAND ${VORLEN_PACKAGE_TESTS}/check_package
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${PROJECT_VERSION})
  set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77)

  # Both install from the build folder, and each install rewrites its
  # install_manifest.txt: run them one at a time.
  set_tests_properties(install_tree debian_package
                       PROPERTIES RESOURCE_LOCK vorlen_build_install)
endif()
