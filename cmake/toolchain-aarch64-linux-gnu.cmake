# Cross build for 64-bit ARM (Raspberry Pi OS 64-bit, Debian arm64) with
# Debian's g++-aarch64-linux-gnu; the tests run the programs under
# qemu-user, with the target's libraries from the cross sysroot.
#
#   cmake -S . -B build-aarch64 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORLEN_CROSS_TRIPLET aarch64-linux-gnu)
set(VORLEN_QEMU qemu-aarch64)
# The Architecture field of the Debian package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
