#!/usr/bin/env bash
# Smoke test of the demo program (not scripts/demo): two quick passes
# against a private redis-server on a Unix socket in a temporary directory.
# The program must exit 0 and print the sensor table and an inventory
# digest; the server is stopped and the directory removed on every path.
#
#   demo_smoke.sh PATH_TO_ipmi_redis_demo [emulator words...]
# A cross build passes its emulator, which then runs the program.
set -euo pipefail
demo=$1
shift
emulator=("$@")

. "$(dirname "$0")/../support/private_store.sh"
start_private_store demo_smoke

out=$work/out.txt
status=0
"${emulator[@]}" "$demo" --passes 2 --interval 50 >"$out" 2>&1 || status=$?
fail() {
    cat "$out"
    echo "demo smoke test: $1" >&2
    exit 1
}
[ "$status" -eq 0 ] || fail "the demo program exited with $status"
grep -q '^== Sensors in the store' "$out" || fail "no sensor table"
grep -Eq '^ +Sensor +Name +Published as +Reading +State +Health +PhysicalContext$' "$out" ||
    fail "no sensor table header"
grep -Eq 'QOR_PDK_CalcCurrentPlatformMD5Hash: 0 \(done\), digest [0-9a-f]{32}$' "$out" ||
    fail "no inventory digest"
echo "demo smoke test: passed"
