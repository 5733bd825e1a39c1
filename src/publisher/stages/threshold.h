// SPDX-License-Identifier: Apache-2.0
// Threshold publication (threshold.cpp).
#pragma once

#include <hiredis/hiredis.h>

#include "ipmi_redis_host.h"
#include "publisher/stages/classify.h"
#include "publisher/stages/stages.h"

namespace ipmi_redis::publisher {

// Publishes a threshold sensor by number or by name when its reading or
// severity changed, or its absence once.
void publish_threshold(redisContext *context, const SensorRecord &record,
                       const KeyPrefixes &prefixes, const Classification &sensor);

}  // namespace ipmi_redis::publisher
