#!/usr/bin/env bash
# Checks that the host-symbol dynamic list names exactly the symbols the
# built library leaves for the host: those it references and that none of
# the libraries it depends on (DT_NEEDED: libc, libstdc++, hiredis,
# libcrypto, sanitizer runtimes, ...) defines.
#
#   host_symbols.sh <library> <dynamic list> <nm> <readelf> <C compiler> [library dir...]
# The library directories are searched first for the needed libraries, then
# the C compiler's own search path (-print-file-name), so a cross build
# checks against the target's libraries.
set -euo pipefail
library=$1 dynlist=$2 nm=$3 readelf=$4 cc=$5
shift 5
dirs=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/ipmi_redis_host_symbols.XXXXXX")
trap 'rm -rf "$work"' EXIT

find_needed() {
    local soname=$1 dir found
    for dir in ${dirs[@]+"${dirs[@]}"}; do
        [ -e "$dir/$soname" ] && { echo "$dir/$soname"; return; }
    done
    found=$("$cc" -print-file-name="$soname")
    [ "$found" != "$soname" ] && [ -e "$found" ] && { echo "$found"; return; }
    echo "host_symbols: cannot find $soname, needed by $library" >&2
    exit 1
}

# Strong undefined references only; weak ones may stay unresolved.
"$nm" -D --undefined-only "$library" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' |
    sort -u >"$work/undefined"
: >"$work/provided"
for soname in $("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    "$nm" -D --defined-only "$(find_needed "$soname")" | awk '{ sub(/@.*/, "", $NF); print $NF }' \
        >>"$work/provided"
done
sort -u -o "$work/provided" "$work/provided"
comm -23 "$work/undefined" "$work/provided" >"$work/host"
sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$dynlist" | sort >"$work/listed"
# Declared in the host header for hosts that define it, but no longer
# referenced by the library: listed, and never left undefined.
unreferenced="safe_system"
for name in $unreferenced; do
    if grep -qx "$name" "$work/host"; then
        echo "host_symbols: the library references $name again" >&2
        exit 1
    fi
    grep -qx "$name" "$work/listed" || { echo "host_symbols: $name is not listed" >&2; exit 1; }
    grep -vx "$name" "$work/listed" >"$work/listed.new" || true
    mv "$work/listed.new" "$work/listed"
done

[ -s "$work/host" ] || { echo "host_symbols: the library leaves no host symbol undefined" >&2; exit 1; }
if ! diff -u --label "left undefined by $(basename "$library")" --label "listed in $(basename "$dynlist")" \
    "$work/host" "$work/listed"; then
    echo "host_symbols: the dynamic list and the library disagree (diff above)" >&2
    exit 1
fi
if [ "$(sort -u "$work/listed" | wc -l)" -ne "$(wc -l <"$work/listed")" ]; then
    echo "host_symbols: a symbol is listed twice" >&2
    exit 1
fi
echo "host_symbols: $(wc -l <"$work/host") host symbols, listed exactly"
