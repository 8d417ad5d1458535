# Cross build for 64-bit ARM (Raspberry Pi OS 64-bit, Debian arm64) with
# Debian's g++-aarch64-linux-gnu; the tests run the programs under
# qemu-user, with the target's libraries from the cross sysroot.
#
#   cmake -S . -B build-aarch64 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VORLEN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VORLEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORLEN_CROSS_TRIPLET}-g++)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORLEN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ libraries are the cross toolchain's, first in the library
# path: the target's multiarch packages (zlib1g:arm64, which vorlen links)
# bring a C library of their own to /lib/<triplet>, and the loader of one
# with the C library of the other crashes.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${VORLEN_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${VORLEN_CROSS_TRIPLET}/lib:/usr/lib/${VORLEN_CROSS_TRIPLET})

# The Architecture field of the Debian package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
