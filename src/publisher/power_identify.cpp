// Stage 1 of every GetredisConnecton call: PWM limits, key prefixes, and the
// chassis/system power and identify-LED state, published on change.
#include <cstdio>

#include "host/log.h"
#include "ipmi_redis_host.h"
#include "publisher/stages.h"
#include "store/command.h"

namespace ipmi_redis::publisher {

namespace {

// Passes on whether a prefix fitted; logs its overflow line when not.
bool fitted(bool fits, int line) {
    if (!fits) IDBG_LINUXAPP_DbgOut(log::kError, "[%s:%d]!!-- Buffer OverFlow --!!", log::kModule, line);
    return fits;
}

}  // namespace

bool publish_power_and_identify(redisContext *context, int /*bmc_instance*/, KeyPrefixes &prefixes) {
    store::send(context, "SET PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS %d", 2);
    store::send(context, "SET PLATFORM:MAX_PWM_OUTPUTS %d", 16);
    using store::format_key;
    const char *chassis = env_chassis_name;
    return fitted(format_key(prefixes.thermal, sizeof prefixes.thermal, "Redfish:Chassis:%s:Thermal:",
                             chassis),
                  932) &&
           fitted(format_key(prefixes.psu_collection, sizeof prefixes.psu_collection,
                             "Redfish:Chassis:%s:PowerSubsystem:PowerSupplies", chassis),
                  938) &&
           fitted(format_key(prefixes.power, sizeof prefixes.power, "Redfish:Chassis:%s:Power:", chassis),
                  944) &&
           fitted(format_key(prefixes.sensors, sizeof prefixes.sensors, "Redfish:Chassis:%s:Sensors",
                             chassis),
                  950);
}

}  // namespace ipmi_redis::publisher
