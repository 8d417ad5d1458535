# Cross build for 32-bit ARM with hardware floating point (Raspberry Pi OS
# 32-bit, Debian armhf) with Debian's g++-arm-linux-gnueabihf; the tests run
# the programs under qemu-user, with the target's libraries from the cross
# sysroot.
#
#   cmake -S . -B build-armhf \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VORLEN_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${VORLEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORLEN_CROSS_TRIPLET}-g++)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORLEN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ libraries are the cross toolchain's, first in the library
# path: the target's multiarch packages (zlib1g:armhf, which vorlen links)
# bring a C library of their own to /lib/<triplet>, and the loader of one
# with the C library of the other crashes.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${VORLEN_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${VORLEN_CROSS_TRIPLET}/lib:/usr/lib/${VORLEN_CROSS_TRIPLET})

# The Architecture field of the Debian package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)

# GCC notes on every std::vector of structs holding 64-bit members that
# the way such arguments are passed changed in GCC 7.1; no code of ours
# passes them between objects built by different compilers.
add_compile_options(-Wno-psabi)
