// SPDX-License-Identifier: Apache-2.0
// What of this process's publications the store may hold: the marks that
// resync/republish_all.h reads to make the publisher write all of it again.
//
// The change tables hold what was last published, but not whether anything
// was: a claimed entry that never published and one that published 0 look
// alike. After the store lost data only what this process had written must
// come back, so the stages note here which table entries ever sent a
// publication; republish_everything() (resync/republish_all.h) marks
// exactly those unknown, along
// with the power and LED states, the delay timer and the supply details
// this process had written.
#pragma once

#include <cstdint>

#include "ipmi_redis.h"

namespace ipmi_redis::publisher {

// The threshold entry as it must read when what its owner published is no
// longer known: a reading and severity no threshold sensor reports and a
// level that is neither the absence mark nor "health published", so the
// owner publishes its reading and health, or its absence, at its next
// handling. The owner is kept, so no sensor has to claim its position again.
old_data_entry unknown_threshold_entry(const old_data_entry &entry);

// The discrete entry of a sensor number when what it published is no
// longer known: it holds another number, so the sensor publishes again.
old_data_entry unknown_discrete_entry(uint8_t sensor_number);

// A publication was sent for the threshold entry at this pass position /
// the discrete entry of this sensor number.
void note_threshold_published(int position);
void note_discrete_published(uint8_t sensor_number);

// Whether a publication was ever sent for that entry.
bool threshold_was_published(int position);
bool discrete_was_published(uint8_t sensor_number);

}  // namespace ipmi_redis::publisher
