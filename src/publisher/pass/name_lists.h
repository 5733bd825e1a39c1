// SPDX-License-Identifier: Apache-2.0
// The task's three sensor-name lists, read from the store (name_lists.cpp).
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>

#include "publisher/pass/task.h"
#include "store/batch.h"

namespace ipmi_redis::publisher {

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

}  // namespace ipmi_redis::publisher
