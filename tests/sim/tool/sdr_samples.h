// SPDX-License-Identifier: Apache-2.0
// Test support: the two records the SDR dump tests start from, a BMC
// temperature sensor (full record) and a compact record of discrete supply
// sensors, as fields for the simulated host's SDR builder. A case changes
// the fields its fault needs and keeps the rest.
#pragma once

#include <cstdint>
#include <string>

#include "sdr_builder.h"

namespace sdrsample {

inline sim::SdrFields temperature(uint16_t record_id = 1, uint8_t number = 1,
                                  std::string id = "Temp", uint8_t owner_lun = 0) {
    sim::SdrFields f;
    f.record_id = record_id;
    f.owner_lun = owner_lun;
    f.sensor_number = number;
    f.entity_id = 3;  // processor
    f.id = std::move(id);
    return f;
}

// sharing_1 holds the direction, the modifier type and the share count.
inline sim::SdrFields supplies(uint16_t record_id = 2, uint8_t number = 40, uint8_t sharing_1 = 0) {
    sim::SdrFields f;
    f.record_id = record_id;
    f.sensor_number = number;
    f.entity_id = 10;  // power supply
    f.sensor_type = 8;
    f.event_reading_type = 0x6F;  // sensor-specific
    f.reading_mask = 0x000F;
    f.base_unit = 0;  // a discrete sensor has no unit
    f.sharing_1 = sharing_1;
    f.id = "PSU";
    return f;
}

}  // namespace sdrsample
