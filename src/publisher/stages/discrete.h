// SPDX-License-Identifier: Apache-2.0
// Discrete publication (discrete.cpp).
#pragma once

#include <hiredis/hiredis.h>

#include "ipmi_redis_host.h"
#include "publisher/stages/stages.h"

namespace ipmi_redis::publisher {

// Publishes a discrete sensor (or a threshold sensor not published by
// type) when its reading, severity or availability changed.
void publish_discrete(redisContext *context, const SensorRecord &record, int bmc_instance,
                      const KeyPrefixes &prefixes);

}  // namespace ipmi_redis::publisher
