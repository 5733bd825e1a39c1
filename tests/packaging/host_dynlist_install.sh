#!/usr/bin/env bash
# Installs the built library into a temporary prefix and checks that the
# host-symbol dynamic list is installed and named where an integrator looks
# for it: the pkg-config variable host_dynamic_list and the CMake package
# variable ipmi_redis_HOST_DYNAMIC_LIST. Then links the reference host's
# dlopen variant with it, as a firmware build would, through both.
#   host_dynlist_install.sh <build dir> <source dir> <C compiler> [sanitizers] [toolchain file]
# A cross build passes its toolchain file: the hosts are then built for the
# target (they are linked, not run).
set -euo pipefail
build=$1 source=$2 cc=$3 sanitize=${4:-} toolchain=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/ipmi_redis_dynlist_install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=()
[ -n "$sanitize" ] && flags=(-fsanitize="$sanitize")
fail() { echo "host_dynlist_install: $*" >&2; exit 1; }

libdir=$(dirname "$(find "$prefix" -name 'libipmi_redis.so.1' -print -quit)")
if [ -n "$toolchain" ]; then
    export PKG_CONFIG_LIBDIR=/usr/lib/$("$cc" -dumpmachine)/pkgconfig:/usr/share/pkgconfig
fi
export PKG_CONFIG_PATH=$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
from_pc=$(pkg-config --variable=host_dynamic_list ipmi_redis)
[ "$from_pc" = "$prefix/share/ipmi_redis/host-symbols.dynlist" ] ||
    fail "pkg-config names '$from_pc'"
cmp -s "$from_pc" "$build/host-symbols.dynlist" || fail "the installed list differs from the built one"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror "${flags[@]}" -DMINIMAL_HOST_DLOPEN \
    $(pkg-config --cflags ipmi_redis) "$source/examples/minimal_host.c" -o "$work/pc-host" \
    -Wl,--dynamic-list="$from_pc" -ldl -lpthread

mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20...3.31)
project(dynlist_consumer LANGUAGES C)
find_package(ipmi_redis 1 REQUIRED)
find_package(Threads REQUIRED)
message(STATUS "host dynamic list: ${ipmi_redis_HOST_DYNAMIC_LIST}")
add_executable(host ${HOST_SOURCE})
target_compile_definitions(host PRIVATE MINIMAL_HOST_DLOPEN)
target_include_directories(host PRIVATE $<TARGET_PROPERTY:ipmi_redis::ipmi_redis,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_options(host PRIVATE "LINKER:--dynamic-list=${ipmi_redis_HOST_DYNAMIC_LIST}")
target_link_libraries(host PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
CMAKE
toolchain_args=()
[ -n "$toolchain" ] && toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake -S "$work/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    "${toolchain_args[@]}" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$source/examples/minimal_host.c" \
    -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$work/configure.log" ||
    { cat "$work/configure.log"; fail "the CMake consumer did not configure"; }
grep -q "host dynamic list: $prefix/share/ipmi_redis/host-symbols.dynlist$" "$work/configure.log" ||
    { cat "$work/configure.log"; fail "the CMake package names another list"; }
cmake --build "$work/consumer-build" ${JOBS:+-j "$JOBS"} >/dev/null

# Both hosts export every listed symbol, so dlopen finds them.
sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$from_pc" | sort >"$work/listed"
for host in "$work/pc-host" "$work/consumer-build/host"; do
    nm -D --defined-only "$host" | awk '{ print $NF }' | sort -u >"$work/exported"
    missing=$(comm -23 "$work/listed" "$work/exported")
    [ -z "$missing" ] || fail "$host does not export: $missing"
done
echo "host_dynlist_install: installed, named by pkg-config and the CMake package, links a dlopen host"
