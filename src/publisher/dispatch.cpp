// Classification and dispatch of one sensor (stages 2 and 3).
#include "publisher/stages.h"

namespace ipmi_redis::publisher {

void publish_sensor(redisContext * /*context*/, const SensorRecord & /*record*/,
                    int /*bmc_instance*/, const NameLists & /*lists*/,
                    const KeyPrefixes & /*prefixes*/) {
    // Per-sensor publication is not built yet: the call ends after stage 1.
}

}  // namespace ipmi_redis::publisher
