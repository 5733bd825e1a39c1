// SPDX-License-Identifier: Apache-2.0
// The publisher task's own state and the steps of its start-up and passes.
//
// The state lives on the task's stack for the life of the thread (the task
// never returns); nothing here is shared with other threads.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>

#include "publisher/stages.h"
#include "store/batch.h"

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

// Start-up: interval, thread name and registration, identifiers.
void start_task(TaskState &state);

// Sleeps one polling interval, splitting it into seconds when its
// microsecond count would not fit the host's 32-bit argument.
void wait_interval(int32_t milliseconds);

// Once per pass: when the store is not the one of the previous pass (its
// run_id changed) or lost its data since (a key every call writes is
// missing), makes the pass publish everything again.
// The reads of the name lists not built yet (state) go in the same round
// trip, and the lists are built from their replies.
void check_store_identity(redisContext *context, TaskState &state);

// The store's run_id as the last pass read it; empty before any was read.
const char *store_run_id();

// Where the reads of the name lists stand in a batch; kNotRead for a list
// already built.
struct NameListReads {
    static constexpr std::size_t kNotRead = static_cast<std::size_t>(-1);
    std::size_t cups = kNotRead;
    std::size_t nm_power = kNotRead;
    std::size_t nm_temp = kNotRead;
};

// Adds the read of every name list not built yet to `reads`.
NameListReads add_name_list_reads(store::QueryBatch &reads, const TaskState &state);

// Builds the lists from the replies of the reads add_name_list_reads() added.
void build_name_lists(store::QueryBatch &reads, const NameListReads &at, TaskState &state);

// Builds every name list that is not built yet, in one round trip.
void build_name_lists(redisContext *context, TaskState &state);

// Hands each listed sensor to GetredisConnecton under sensor_mutex.
void walk_sensors(redisContext *context, TaskState &state);

// Decides the telemetry delay timer, once per process.
void decide_delay_timer(redisContext *context);

// Writes the delay timer this process decided on again, unless the store
// holds one, when the store may have lost it. Nothing in a normal pass.
void restore_delay_timer(redisContext *context);

// The store lost data: the next restore_delay_timer() writes the timer
// again, if this process wrote one.
void republish_delay_timer();

}  // namespace ipmi_redis::publisher
