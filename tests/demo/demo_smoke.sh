#!/usr/bin/env bash
# Smoke test of the demo program (not scripts/demo): two quick passes
# against a private redis-server on a Unix socket in a temporary directory.
# The program must exit 0 and print the sensor table and an inventory
# digest; the server is stopped and the directory removed on every path.
#
#   demo_smoke.sh PATH_TO_ipmi_redis_demo
set -euo pipefail
demo=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/ipmi_redis_demo_smoke.XXXXXX")
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

export IPMI_REDIS_ROOT=$work/root
mkdir -p "$IPMI_REDIS_ROOT"/{run/redis,tmp,conf,var} "$work/redis"
redis-server --port 0 --unixsocket "$IPMI_REDIS_ROOT/run/redis/redis.sock" --unixsocketperm 700 \
    --dir "$work/redis" --save "" --appendonly no --daemonize no --loglevel warning \
    --logfile "$work/redis/redis.log" &
server_pid=$!

out=$work/out.txt
status=0
"$demo" --passes 2 --interval 50 >"$out" 2>&1 || status=$?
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
