#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds and runs a
# small C host against the installation twice: once found as a CMake package
# and once through pkg-config.
#   install_and_consume.sh <build dir> <source dir> <C compiler> [sanitizers]
#                          [toolchain file] [emulator words...]
# A cross build passes its toolchain file and emulator: the consumer is then
# built for the target and run under the emulator.
set -euo pipefail
build=$1 source=$2 cc=$3 sanitize=${4:-} toolchain=${5:-}
shift $(( $# < 5 ? $# : 5 ))
emulator=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/ipmi_redis_packaging.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/ipmi_redis.h include/ipmi_redis_host.h; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name 'libipmi_redis.so.1' -print -quit)")
[ -L "$libdir/libipmi_redis.so" ] && [ -L "$libdir/libipmi_redis.so.1" ] \
    || { echo "library links missing in $libdir" >&2; exit 1; }

flags=()
[ -n "$sanitize" ] && flags=(-fsanitize="$sanitize")

# No store below this root: every call takes its no-connection path.
export IPMI_REDIS_ROOT=$work/root
mkdir -p "$IPMI_REDIS_ROOT"

echo "== find_package(ipmi_redis)"
toolchain_args=()
[ -n "$toolchain" ] && toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake -S "$source/tests/packaging/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    "${toolchain_args[@]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="${flags[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/cmake-build" ${JOBS:+-j "$JOBS"} >/dev/null
"${emulator[@]}" "$work/cmake-build/consumer"

echo "== pkg-config ipmi_redis"
if [ -n "$toolchain" ]; then
    # The target's own .pc files, as the toolchain file gives them to CMake.
    export PKG_CONFIG_LIBDIR=/usr/lib/$("$cc" -dumpmachine)/pkgconfig:/usr/share/pkgconfig
fi
export PKG_CONFIG_PATH=$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
[ "$(pkg-config --variable=prefix ipmi_redis)" = "$prefix" ] \
    || { echo "pkg-config names another prefix" >&2; exit 1; }
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror "${flags[@]}" $(pkg-config --cflags ipmi_redis) \
    "$source/tests/packaging/consumer/host.c" -o "$work/pkg-consumer" \
    $(pkg-config --libs ipmi_redis) -Wl,-rpath,"$(pkg-config --variable=libdir ipmi_redis)"
"${emulator[@]}" "$work/pkg-consumer"
