// SPDX-License-Identifier: Apache-2.0
// Power-supply publication (power_supply.cpp).
#pragma once

#include <hiredis/hiredis.h>

#include "ipmi_redis_host.h"
#include "publisher/stages/stages.h"

namespace ipmi_redis::publisher {

void publish_power_supply(redisContext *context, const SensorRecord &record, int bmc_instance,
                          const KeyPrefixes &prefixes);

// The store lost data: each supply key's last written details are written
// again at its next handling, whether or not the host has data then.
void republish_supplies();

}  // namespace ipmi_redis::publisher
