# SPDX-License-Identifier: Apache-2.0
# Cross build for the BMC's 32-bit ARM against a plain sysroot directory, the
# way a firmware build system (a Yocto or Buildroot recipe) builds the
# library: headers and libraries of the target only below CMAKE_SYSROOT, in
# its usr/include and usr/lib, never the build machine's own directories.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf-sysroot.cmake \
#         -DCMAKE_SYSROOT=/path/to/sysroot ...
#
# The compiler is Debian's arm-linux-gnueabihf tool chain, which brings its
# own C++ runtime. scripts/recipe builds such a sysroot from Debian's armhf
# packages and runs the build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT CMAKE_SYSROOT)
  message(FATAL_ERROR "toolchain-armhf-sysroot.cmake needs -DCMAKE_SYSROOT=<directory>")
endif()

set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the sysroot's .pc files and puts the sysroot in
# front of the paths they name.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
