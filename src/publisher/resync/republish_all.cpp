// SPDX-License-Identifier: Apache-2.0
// Republishing everything this process had published (see republish_all.h).
#include "publisher/resync/republish_all.h"

#include <cstdint>

#include "ipmi_redis.h"
#include "publisher/records/republish.h"
#include "publisher/stages/delay_timer.h"
#include "publisher/stages/power_identify.h"
#include "publisher/stages/power_supply.h"

namespace ipmi_redis::publisher {

// Marks as unknown the entries of both change tables that ever sent a publication, then has the
// power, timer and supply stages do the same for theirs; it sends nothing itself.
void republish_everything() {
    for (int i = 0; i < IPMI_REDIS_OLD_DATA_ENTRIES; ++i) {
        if (threshold_was_published(i))
            threshold_old_data[i] = unknown_threshold_entry(threshold_old_data[i]);
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int i = 0; i < 256; ++i) {
        const auto sensor_number = static_cast<uint8_t>(i);
        if (discrete_was_published(sensor_number))
            discrete_old_data[i] = unknown_discrete_entry(sensor_number);
    }
    republish_power_and_identify();
    republish_delay_timer();
    republish_supplies();
}

}  // namespace ipmi_redis::publisher
