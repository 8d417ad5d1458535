# What the toolchain files of Debian's cross compilers share. The file that
# includes this one sets VORLEN_CROSS_TRIPLET (the GNU triplet of the
# target), VORLEN_QEMU (the qemu-user program that runs its programs),
# CMAKE_SYSTEM_PROCESSOR and CPACK_DEBIAN_PACKAGE_ARCHITECTURE.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORLEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORLEN_CROSS_TRIPLET}-g++)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORLEN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ libraries are the cross toolchain's, first in the library
# path: the target's multiarch packages (zlib1g for its architecture, which
# vorlen links) bring a C library of their own to /lib/<triplet>, and the
# loader of one with the C library of the other crashes.
# VORLEN_CROSS_LIBRARY_PATH adds folders of target libraries that are not
# installed (such as a package unpacked into the build folder).
set(VORLEN_CROSS_LIBRARY_PATH "" CACHE PATH
    "More folders of the target's libraries for qemu, separated by ':'")
set(vorlen_library_path
    /usr/${VORLEN_CROSS_TRIPLET}/lib:/usr/lib/${VORLEN_CROSS_TRIPLET})
if(VORLEN_CROSS_LIBRARY_PATH)
  string(APPEND vorlen_library_path ":${VORLEN_CROSS_LIBRARY_PATH}")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLEN_QEMU} -L /usr/${VORLEN_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=${vorlen_library_path})
