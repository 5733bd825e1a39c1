// SPDX-License-Identifier: Apache-2.0
// Stages 2 and 3 of a call with a record: classification, the delay fold,
// and the dispatch of the sensor to its publication stage.
#include "publisher/pass/dispatch.h"

#include "publisher/stages/classify.h"
#include "publisher/stages/discrete.h"
#include "publisher/stages/power_supply.h"
#include "publisher/stages/sensor_classes.h"
#include "publisher/stages/stages.h"
#include "publisher/stages/threshold.h"

namespace ipmi_redis::publisher {

namespace {

constexpr uint8_t kThreshold = 1;

// A type without a row in the class table counts as not published by number, so its threshold
// sensors need a name from classification to reach publish_threshold().
bool published_by_type(uint8_t type) {
    const SensorClass *row = sensor_class(type);
    return row != nullptr && row->by_number;
}

}  // namespace

void publish_sensor(redisContext *context, const SensorRecord &record, int bmc_instance,
                    const NameLists &lists, const KeyPrefixes &prefixes) {
    Classification sensor;
    const bool threshold = record.event_reading_type == kThreshold;
    // This comes before the delay fold, so a record that classify() turns down adds no delays and
    // reaches no publication stage.
    if (threshold && classified(record) && !classify(record, bmc_instance, lists, sensor)) return;
    fold_delays(record);

    if (!threshold) {
        // No return follows, so a power supply gets its own stage and then the discrete one as
        // well.
        if (record.sensor_type == sensor_type::kPowerSupply)
            publish_power_supply(context, record, bmc_instance, prefixes);
        publish_discrete(context, record, bmc_instance, prefixes);
    } else if (published_by_type(record.sensor_type) || sensor.named()) {
        publish_threshold(context, record, prefixes, sensor);
    } else {
        // A threshold record with neither a by-number type nor a name ends here and, bypassing
        // publish_threshold(), uses up no sensor_count position.
        publish_discrete(context, record, bmc_instance, prefixes);
    }
}

}  // namespace ipmi_redis::publisher
