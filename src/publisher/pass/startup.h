// SPDX-License-Identifier: Apache-2.0
// The publisher task's start-up (startup.cpp): polling interval, thread
// name and registration, identifiers; and the wait between passes.
#pragma once

#include <cstdint>

#include "publisher/pass/task.h"

namespace ipmi_redis::publisher {

// Start-up: interval, thread name and registration, identifiers.
void start_task(TaskState &state);

// Sleeps one polling interval, splitting it into seconds when its
// microsecond count would not fit the host's 32-bit argument.
void wait_interval(int32_t milliseconds);

}  // namespace ipmi_redis::publisher
