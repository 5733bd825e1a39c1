// SPDX-License-Identifier: Apache-2.0
// The walk of the instance's sensor list in one pass (sensor_walk.cpp).
#pragma once

#include <hiredis/hiredis.h>

#include "publisher/pass/task.h"

namespace ipmi_redis::publisher {

// Hands each listed sensor to GetredisConnecton under sensor_mutex.
void walk_sensors(redisContext *context, TaskState &state);

}  // namespace ipmi_redis::publisher
