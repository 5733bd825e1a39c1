// SPDX-License-Identifier: Apache-2.0
// The pass's first round trip (store_identity.cpp): whether the store is
// the one the last pass wrote to, with the name-list reads beside it.
#pragma once

#include <hiredis/hiredis.h>

#include "publisher/pass/task.h"

namespace ipmi_redis::publisher {

// Once per pass: when the store is not the one of the previous pass (its
// run_id changed) or lost its data since (a key every call writes is
// missing), makes the pass publish everything again.
// The reads of the name lists not built yet (state) go in the same round
// trip, and the lists are built from their replies.
void check_store_identity(redisContext *context, TaskState &state);

// The store's run_id as the last pass read it; empty before any was read.
const char *store_run_id();

}  // namespace ipmi_redis::publisher
