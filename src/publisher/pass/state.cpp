// SPDX-License-Identifier: Apache-2.0
// The publisher's exported process-wide state. All of it is zero at load
// (plain zero-initialised objects, no constructors) and is written only by
// the one publisher task, between and inside its per-sensor calls.
//
// The pass's protocol over these globals, in the order a pass meets them:
// - make_pass (task.cpp) sets sensor_count and PSUIndex to 0 before the
//   walk; nothing else resets them.
// - sensor_count is the threshold publication's position in the pass: each
//   threshold sensor that reaches it uses threshold_old_data[sensor_count]
//   and then counts it up (threshold.cpp). The entries therefore follow
//   the walk's order, not sensor numbers; a position past the table is
//   logged once per pass and not published.
// - discrete_old_data is indexed by sensor number (discrete.cpp).
// - PSUIndex counts the power-supply stage's calls in the pass and wraps
//   after 5 (power_supply.cpp): the k-th supply sensor asks for supply k.
// - state_level goes from 0 to 2 at the process's first health
//   publication and never back; an entry's published_level records it
//   when the entry's handling ends (threshold.cpp).
// - PowerOnDelay and SysResetDelay take the largest delays seen while
//   delay_values_set is 0 (classify.cpp); the task sets delay_values_set
//   when it decides the delay timer at the end of its first complete walk
//   (sensor_walk.cpp, delay_timer.cpp).
// - init_telemetry_fan and init_telemetry_cups go to 1 once, when their
//   telemetry trigger is written (threshold.cpp).
// - env_chassis_name and env_systems_name are read at the task's start
//   (startup.cpp); the key prefixes are rebuilt when the chassis name
//   changes (power_identify.cpp).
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
