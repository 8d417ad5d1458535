# Cross build for 32-bit ARM with hardware floating point (Raspberry Pi OS
# 32-bit, Debian armhf) with Debian's g++-arm-linux-gnueabihf; the tests run
# the programs under qemu-user, with the target's libraries from the cross
# sysroot.
#
#   cmake -S . -B build-armhf \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake

set(CMAKE_SYSTEM_PROCESSOR arm)
set(VORLEN_CROSS_TRIPLET arm-linux-gnueabihf)
set(VORLEN_QEMU qemu-arm)
# The Architecture field of the Debian package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)

# GCC notes on every std::vector of structs holding 64-bit members that
# the way such arguments are passed changed in GCC 7.1; no code of ours
# passes them between objects built by different compilers.
add_compile_options(-Wno-psabi)
