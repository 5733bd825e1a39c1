// SPDX-License-Identifier: Apache-2.0
// Stages 2 and 3 of a call with a record (dispatch.cpp): classification
// and the dispatch to threshold, power-supply or discrete publication.
#pragma once

#include <hiredis/hiredis.h>

#include "ipmi_redis.h"
#include "publisher/stages/stages.h"

namespace ipmi_redis::publisher {

// Stages 2 and 3 for a call with a record.
void publish_sensor(redisContext *context, const SensorRecord &record, int bmc_instance,
                    const NameLists &lists, const KeyPrefixes &prefixes);

}  // namespace ipmi_redis::publisher
