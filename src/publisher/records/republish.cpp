// SPDX-License-Identifier: Apache-2.0
// The record of what was ever published (see republish.h).
#include "publisher/records/republish.h"

#include <bitset>

#include "ipmi_redis.h"
#include "publisher/records/memory.h"

namespace ipmi_redis::publisher {

namespace {

// Builds the forms a change table entry takes when its last publication is no longer known, and
// keeps one mark per entry in the records memory, set when a publication is sent and read back
// when everything is to be published again.
constexpr uint16_t kUnknownReading = 0xFFFF;
constexpr uint8_t kUnknownSeverity = 0xFF;
constexpr uint8_t kUnknownLevel = 0;

}  // namespace

old_data_entry unknown_threshold_entry(const old_data_entry &entry) {
    old_data_entry unknown = entry;
    unknown.reading = kUnknownReading;
    unknown.severity = kUnknownSeverity;
    unknown.published_level = kUnknownLevel;
    return unknown;
}

old_data_entry unknown_discrete_entry(uint8_t sensor_number) {
    old_data_entry unknown{};
    // Adding one gives a different number for every sensor, also at the top of the range, where
    // 255 wraps to 0.
    unknown.sensor_number = static_cast<uint8_t>(sensor_number + 1);
    return unknown;
}

void note_threshold_published(int position) {
    // A position outside the table is ignored, so callers need no check of their own.
    if (position >= 0 && position < IPMI_REDIS_OLD_DATA_ENTRIES)
        records_memory().republish.threshold_published.set(position);
}

void note_discrete_published(uint8_t sensor_number) {
    records_memory().republish.discrete_published.set(sensor_number);
}

bool threshold_was_published(int position) {
    return position >= 0 && position < IPMI_REDIS_OLD_DATA_ENTRIES &&
           records_memory().republish.threshold_published.test(position);
}

bool discrete_was_published(uint8_t sensor_number) {
    return records_memory().republish.discrete_published.test(sensor_number);
}

}  // namespace ipmi_redis::publisher
