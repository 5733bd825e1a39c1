// SPDX-License-Identifier: Apache-2.0
// Stage 1 of a per-sensor call (power_identify.cpp): PWM limits, the key
// prefixes of the chassis, power and identify state.
#pragma once

#include <hiredis/hiredis.h>

#include "publisher/stages/stages.h"

namespace ipmi_redis::publisher {

// Stage 1: PWM limits, prefixes, power and identify state. Returns the key
// prefixes of the current chassis name (built once per name, kept for the
// thread), or null when the call must end here (a prefix did not fit).
const KeyPrefixes *publish_power_and_identify(redisContext *context, int bmc_instance);

// Makes the next call publish the power and identify states even if they
// did not change (the store lost what was published); a state that was
// never published stays unpublished while it is off.
void republish_power_and_identify();

}  // namespace ipmi_redis::publisher
