#!/usr/bin/env bash
# Runs exiting_host many times against one private store, each time calling
# exit() at a random moment of the task's passes, and checks that every one
# of those exits is clean: status 0, no signal, no sanitizer report.
#
#   exiting_host.sh PROGRAM RUNS [-- EMULATOR...]
# Stops early, after 20 runs at least, once a minute has gone by: a loaded
# machine or a sanitizer build makes fewer runs, never a timed-out test.
set -euo pipefail
program=$1
runs=$2
shift 2
[ $# -gt 0 ] && shift
emulator=("$@")

. "$(dirname "$0")/../../examples/private_store.sh"
start_private_store exiting_host
# Passes 1 ms apart, every published key audited at every pass, the pass
# status written: as much of the library's state in use as a pass can have.
store set Redfish:SensorPollingInterval 1 >/dev/null
export IPMI_REDIS_AUDIT_MS=1 IPMI_REDIS_STATUS_KEY=PLATFORM:IpmiRedis:Status

failures=0
made=0
SECONDS=0
for ((run = 1; run <= runs; ++run)); do
    [ "$run" -gt 20 ] && [ "$SECONDS" -ge 60 ] && break
    made=$run
    delay=$(((RANDOM * 32768 + RANDOM) % 40000))
    status=0
    "${emulator[@]}" "$program" "$delay" >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -ne 0 ] || grep -Eq 'Sanitizer|runtime error' "$work/err"; then
        echo "FAIL: run $run, exit after $delay us: status $status" >&2
        head -40 "$work/err" >&2
        failures=$((failures + 1))
    fi
done
[ "$(store hget PLATFORM:IpmiRedis:Status Pass)" != "" ] || {
    echo "FAIL: no pass ever ended" >&2
    failures=$((failures + 1))
}
echo "$made exits, $failures not clean"
[ "$failures" -eq 0 ]
