# SPDX-License-Identifier: Apache-2.0
# Cross build for the BMC's processor: 32-bit ARM, hard-float, Debian's
# arm-linux-gnueabihf tool chain and the armhf libraries installed through
# multiarch (scripts/deps armhf). Programs built here run on a workstation
# under qemu-arm, which CMake and ctest use as the emulator, so test
# discovery and the suite run unchanged.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(IPMI_REDIS_ARMHF_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${IPMI_REDIS_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${IPMI_REDIS_ARMHF_TRIPLE}-g++)

# Headers and libraries of the armhf packages live in the multiarch
# directories of the build machine's own root.
set(CMAKE_LIBRARY_ARCHITECTURE ${IPMI_REDIS_ARMHF_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${IPMI_REDIS_ARMHF_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must see only the armhf .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${IPMI_REDIS_ARMHF_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The emulator loads the armhf runtime of the multiarch packages from the
# build machine's own root (/lib/ld-linux-armhf.so.3 and
# /usr/lib/arm-linux-gnueabihf), the same glibc the armhf libhiredis and
# libcrypto come with. Pointing it at the cross tool chain's copy
# (/usr/arm-linux-gnueabihf) instead mixes that loader with the multiarch
# libc.so.6, two different glibc builds, and every fork() child crashes.
# Under qemu-user an execve() is handed to the kernel, so a test that starts
# the build machine's native redis-server runs it natively.
find_program(IPMI_REDIS_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${IPMI_REDIS_QEMU_ARM} -L /)
