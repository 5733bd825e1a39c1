// The telemetry delay timer, decided once per process at the end of the
// first complete sensor walk.
//
// By then every sensor's power-on and system-reset delays have been folded
// into PowerOnDelay and SysResetDelay. The flag is set before the store is
// asked, so whatever the answer (a stored value, a zero delay, a failed
// command) the decision is never made again.
#include "ipmi_redis.h"
#include "publisher/task.h"
#include "store/command.h"

namespace ipmi_redis::publisher {

void decide_delay_timer(redisContext *context) {
    delay_values_set = 1;
    const store::Reply stored =
        store::query(context, "GET Redfish:TelemetryService:MetricDefinitions:DelayTimer");
    if (store::has_text(stored.get())) return;
    const uint8_t power_on = PowerOnDelay;
    const uint8_t sys_reset = SysResetDelay;
    if (power_on == 0 || sys_reset == 0) return;
    store::send(context, "SET Redfish:TelemetryService:MetricDefinitions:DelayTimer %d",
                static_cast<int>(power_on < sys_reset ? power_on : sys_reset));
}

}  // namespace ipmi_redis::publisher
