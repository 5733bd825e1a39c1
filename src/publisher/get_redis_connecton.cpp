// GetredisConnecton: the exported per-sensor publisher.
//
// The task calls it once per walked sensor on its pass connection, and once
// with a null record when sensor monitoring is off. It runs the stages of
// stages.h in their fixed order and never lets an exception out.
#include "host/boundary.h"
#include "ipmi_redis.h"
#include "publisher/stages.h"

using ipmi_redis::publisher::KeyPrefixes;
using ipmi_redis::publisher::NameLists;

extern "C" void GetredisConnecton(redisContext *c, SensorRecord *record, int bmc_instance,
                                  char **cups_sensor_names, char **nm_power_sensor_names,
                                  char **nm_temp_sensor_names) {
    ipmi_redis::guarded_void([&] {
        KeyPrefixes prefixes{};
        if (!ipmi_redis::publisher::publish_power_and_identify(c, bmc_instance, prefixes)) return;
        if (record == nullptr) return;
        const NameLists lists{cups_sensor_names, nm_power_sensor_names, nm_temp_sensor_names};
        ipmi_redis::publisher::publish_sensor(c, *record, bmc_instance, lists, prefixes);
    });
}
