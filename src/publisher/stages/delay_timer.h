// SPDX-License-Identifier: Apache-2.0
// The telemetry delay timer (delay_timer.cpp): decided once per process
// at the end of the first complete walk, restored when the store lost it.
#pragma once

#include <hiredis/hiredis.h>

namespace ipmi_redis::publisher {

// Decides the telemetry delay timer, once per process.
void decide_delay_timer(redisContext *context);

// Writes the delay timer this process decided on again, unless the store
// holds one, when the store may have lost it. Nothing in a normal pass.
void restore_delay_timer(redisContext *context);

// The store lost data: the next restore_delay_timer() writes the timer
// again, if this process wrote one.
void republish_delay_timer();

}  // namespace ipmi_redis::publisher
