// SPDX-License-Identifier: Apache-2.0
// GetredisConnecton: the exported per-sensor publisher.
//
// The task calls it once per walked sensor on its pass connection, and once
// with a null record when sensor monitoring is off. It runs the stages of
// power_identify.h and dispatch.h in their fixed order (see stages.h) and
// never lets an exception out.
//
// The commands of the call are pipelined. Unless the caller holds a
// PassScope of its own on the connection, every command of the call is done
// when the call returns; inside the task's pass scope the replies are read at
// the next query or at the end of the pass.
#include "host/boundary.h"
#include "ipmi_redis.h"
#include "publisher/events/event_stream.h"
#include "publisher/pass/dispatch.h"
#include "publisher/stages/power_identify.h"
#include "publisher/stages/stages.h"
#include "store/pipeline.h"

using ipmi_redis::publisher::KeyPrefixes;
using ipmi_redis::publisher::NameLists;

extern "C" void GetredisConnecton(redisContext *c, SensorRecord *record, int bmc_instance,
                                  char **cups_sensor_names, char **nm_power_sensor_names,
                                  char **nm_temp_sensor_names) {
    ipmi_redis::guarded_void([&] {
        const ipmi_redis::store::PassScope call_scope(c);
        const KeyPrefixes *prefixes =
            ipmi_redis::publisher::publish_power_and_identify(c, bmc_instance);
        if (prefixes != nullptr && record != nullptr) {
            const NameLists lists{cups_sensor_names, nm_power_sensor_names, nm_temp_sensor_names};
            ipmi_redis::publisher::publish_sensor(c, *record, bmc_instance, lists, *prefixes);
        }
        // The call's events go with its commands, in the same round trip.
        ipmi_redis::publisher::events::flush(c, ipmi_redis::publisher::events::Moment::kAfterCall);
    });
}
