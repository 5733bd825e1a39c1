#!/usr/bin/env bash
# Runs the reference host against a private redis-server on a Unix socket
# in a temporary root and checks what reached the store.
#
#   run_minimal_host.sh PROGRAM [ARGUMENT...] [-- EMULATOR...]
# A cross build passes its emulator after "--", which then runs the program.
set -euo pipefail
program=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do program+=("$1"); shift; done
[ $# -gt 0 ] && shift
emulator=("$@")

. "$(dirname "$0")/private_store.sh"
start_private_store minimal_host
# What the Redfish service provides before the host starts the task.
store set Redfish:SensorPollingInterval 50 >/dev/null

status=0
"${emulator[@]}" "${program[@]}" >"$work/out" 2>"$work/err" || status=$?
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
[ "$status" -eq 0 ] || fail "the host exited with $status"
# At least three passes: two before the host's scan, one whole pass after it.
grep -Eq '^minimal_host: ([3-9]|[1-9][0-9]+) passes; thread monitor: RedisDBTask, instance 0, monitored 1$' \
    "$work/out" || fail "no summary line with three passes or more and the registered task"
if grep -q ': crit: ' "$work/err"; then fail "the library logged errors"; fi

# expect KIND KEY [FIELD] VALUE: the value the store holds.
expect() {
    local got
    case $1 in
        get) got=$(store get "$2"); shift 2 ;;
        hget) got=$(store hget "$2" "$3"); shift 3 ;;
        member) got=$(store sismember "$2" "$3"); shift 3 ;;
    esac
    [ "$got" = "$1" ] || fail "${*:2}: expected '$1', the store holds '$got'" 
}
chassis=Redfish:Chassis:Self
expect get $chassis:PowerState On
expect get Redfish:Systems:Self:PowerState On
expect get Redfish:Systems:Self:Status:State Enabled
expect get PLATFORM:MAX_PWM_OUTPUTS 16
# The temperature as the last pass published it, after the host's scan.
expect get $chassis:Thermal:Temperatures:1_0:ReadingCelsius 58.000000
expect get $chassis:Thermal:Temperatures:1_0:PhysicalContext CPU
expect hget $chassis:Thermal:Temperatures:1_0:Status Health Warning
expect hget $chassis:Sensors:1:Key Reading 58.000000
expect hget $chassis:Sensors:1:Key Status:Health Warning
expect get $chassis:Power:Voltages:2_0:ReadingVolts 12.000000
expect hget $chassis:Sensors:2:Key Status:Health OK
# The supply status sensor: state word 0x8001, its SDR name, and the details.
expect hget $chassis:Sensors:3:Key Name "PSU1 Status"
expect hget $chassis:Sensors:3:Key Reading 32769.000000
expect hget $chassis:Sensors:3:Key Status:State Enabled
supplies=$chassis:PowerSubsystem:PowerSupplies
expect member $supplies $supplies:3 1
expect get $supplies:3:Name PSU1
expect get $supplies:3:HealthState OK
expect get $supplies:3:PowerSupplyStatus "PS OK"
expect get $supplies:3:Model "EP-800 Platinum"
expect get $supplies:3:InputVoltage 229.5
expect get $supplies:3:OutputCurrent 33.900
expect get $supplies:3:OutputPower 410
metrics=$chassis:Power:PowerControl:0:PowerMetrics
expect hget $metrics MinConsumedWatts 120
expect hget $metrics MaxConsumedWatts 480
expect hget $metrics AverageConsumedWatts 260

if [ "$failures" -ne 0 ]; then
    echo "--- standard output" >&2; cat "$work/out" >&2
    echo "--- standard error" >&2; cat "$work/err" >&2
    exit 1
fi
echo "minimal host: the store holds what the host published"
