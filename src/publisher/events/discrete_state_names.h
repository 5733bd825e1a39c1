// SPDX-License-Identifier: Apache-2.0
// Names of discrete sensor states, as the workstation tool decodes them.
//
// A discrete sensor reports up to 15 states, one bit each; what a bit means
// depends on the sensor's event/reading type (generic types 0x02 to 0x0C)
// or, for sensor-specific sensors (0x6F), on its sensor type. The texts are
// the IPMI tables' wording, exactly as the tool prints them, so an event and
// the tool's view of the same sensor name a state alike.
#pragma once

#include <cstdint>

namespace ipmi_redis::publisher::events {

// The state's name, or null when the table has none (the caller then names
// it "state <bit>").
const char *discrete_state_name(uint8_t event_reading_type, uint8_t sensor_type, unsigned bit);

}  // namespace ipmi_redis::publisher::events
