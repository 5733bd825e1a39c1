// SPDX-License-Identifier: Apache-2.0
// The publisher task's own state: its instance, interval and name lists.
// The steps of its start-up and passes each have the header of their own
// file (startup.h, store_identity.h, name_lists.h, sensor_walk.h,
// delay_timer.h).
//
// The state lives on the task's stack for the life of the thread (the task
// never returns); nothing here is shared with other threads.
#pragma once

#include <cstdint>

#include "publisher/stages/stages.h"

namespace ipmi_redis::publisher {

// One sensor-name list: its slots and whether it has been built.
template <int Slots>
struct NameList {
    char *names[Slots];
    bool built;
};

struct TaskState {
    int bmc_instance;
    int32_t polling_interval;  // milliseconds, always positive once started
    NameList<kCupsSlots> cups;
    NameList<kNmPowerSlots> nm_power;
    NameList<kNmTempSlots> nm_temp;
    bool first_pass_made;
};

// The pace of a task that got no usable polling interval.
inline constexpr int32_t kFallbackIntervalMs = 1000;

}  // namespace ipmi_redis::publisher
