// SPDX-License-Identifier: Apache-2.0
// The stages of one per-sensor call of GetredisConnecton, in the order they
// run: power and identify state (every call), then, for a call with a
// record, classification and dispatch to threshold, power-supply or
// discrete publication.
#pragma once

#include <hiredis/hiredis.h>

#include "ipmi_redis.h"
#include "store/key.h"

namespace ipmi_redis::publisher {

// Key prefixes built from env_chassis_name on every call.
struct KeyPrefixes {
    store::KeyBuffer thermal;         // "Redfish:Chassis:%s:Thermal:"
    store::KeyBuffer psu_collection;  // "Redfish:Chassis:%s:PowerSubsystem:PowerSupplies"
    store::KeyBuffer power;           // "Redfish:Chassis:%s:Power:"
    store::KeyBuffer sensors;         // "Redfish:Chassis:%s:Sensors"
};

// The task's three sensor-name lists; slots may be null.
struct NameLists {
    char **cups;      // 10 slots
    char **nm_power;  // 40 slots
    char **nm_temp;   // 2 slots
};

inline constexpr int kCupsSlots = 10;
inline constexpr int kNmPowerSlots = 40;
inline constexpr int kNmTempSlots = 2;

// Stage 1: PWM limits, prefixes, power and identify state. Returns the key
// prefixes of the current chassis name (built once per name, kept for the
// thread), or null when the call must end here (a prefix did not fit).
const KeyPrefixes *publish_power_and_identify(redisContext *context, int bmc_instance);

// Makes the next call publish the power and identify states even if they
// did not change (the store lost what was published); a state that was
// never published stays unpublished while it is off.
void republish_power_and_identify();

// Stages 2 and 3 for a call with a record.
void publish_sensor(redisContext *context, const SensorRecord &record, int bmc_instance,
                    const NameLists &lists, const KeyPrefixes &prefixes);

}  // namespace ipmi_redis::publisher
