# SPDX-License-Identifier: Apache-2.0
# hiredis 1.x, as the firmware build systems ship it, built from its upstream
# tarball (checked against its published digest) into a prefix of its own,
# for the scripts that build against it in place of Debian's 0.14
# (scripts/test --hiredis1, scripts/integration). Sourced, then:
#
#   hiredis1_build DIR PREFIX   unpacks and builds below DIR, installs into
#                               PREFIX (libdir PREFIX/lib); needs $jobs
#
# The tarball is looked for in ../shared/third_party beside the project, or
# in $IPMI_REDIS_THIRD_PARTY.
hiredis1_version=1.2.0
hiredis1_sha256=c27e1617a55ea80fd65e67d2f17b6b9c50ccf2be7d1ac6c3c3a59434f39bf893

hiredis1_build() {
    local dir=$1 prefix=$2
    local third_party=${IPMI_REDIS_THIRD_PARTY:-$PWD/../shared/third_party}
    local tarball=$third_party/hiredis-$hiredis1_version.tar.gz
    [ -f "$tarball" ] || { echo "${0##*/}: $tarball not found (set IPMI_REDIS_THIRD_PARTY)" >&2; exit 1; }
    echo "$hiredis1_sha256  $tarball" | sha256sum --check --quiet - \
        || { echo "${0##*/}: $tarball is not hiredis $hiredis1_version as tagged" >&2; exit 1; }
    rm -rf "$dir/hiredis-src" "$dir/hiredis-build" "$prefix"
    mkdir -p "$dir/hiredis-src"
    tar -xzf "$tarball" -C "$dir/hiredis-src" --strip-components=1
    cmake -S "$dir/hiredis-src" -B "$dir/hiredis-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DDISABLE_TESTS=ON >/dev/null
    cmake --build "$dir/hiredis-build" -j "$jobs" >/dev/null
    cmake --install "$dir/hiredis-build" >/dev/null
}
