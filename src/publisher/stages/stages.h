// SPDX-License-Identifier: Apache-2.0
// What the stages of one per-sensor call of GetredisConnecton share: the
// key prefixes of the chassis and the task's name lists. The stages run in
// a fixed order: power and identify state (power_identify.h) on every call,
// then, for a call with a record, classification and dispatch (dispatch.h)
// to threshold, power-supply or discrete publication (threshold.h,
// power_supply.h, discrete.h).
#pragma once

#include "store/key.h"

namespace ipmi_redis::publisher {

// Key prefixes of the chassis named by env_chassis_name (rebuilt when the
// name changes, power_identify.cpp).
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

}  // namespace ipmi_redis::publisher
