// SPDX-License-Identifier: Apache-2.0
// The publisher's exported process-wide state. All of it is zero at load
// (plain zero-initialised objects, no constructors) and is written only by
// the one publisher task, between and inside its per-sensor calls.
#include "ipmi_redis.h"

extern "C" {
char env_chassis_name[IPMI_REDIS_NAME_LEN];
char env_systems_name[IPMI_REDIS_NAME_LEN];
old_data_entry threshold_old_data[IPMI_REDIS_OLD_DATA_ENTRIES];
old_data_entry discrete_old_data[IPMI_REDIS_OLD_DATA_ENTRIES];
int sensor_count;
uint8_t state_level;
uint8_t init_telemetry_fan;
uint8_t init_telemetry_cups;
uint8_t PowerOnDelay;
uint8_t SysResetDelay;
uint8_t delay_values_set;
int32_t PSUIndex;
}
