// SPDX-License-Identifier: Apache-2.0
// IPMI's own words for what an SDR's bytes encode: the reading unit of a
// threshold sensor and the meaning of a discrete sensor's state bits, from
// FreeIPMI's interpretation tables. Apart from the views that show them, so
// the views build and fuzz without FreeIPMI; only these and the live
// session link it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simtool {

// The reading unit in the form Redfish reports it ("Cel", "V", "A", "W",
// "RPM", ...; the name FreeIPMI gives for the rarer IPMI units), from the
// SDR's unit bytes: units 1 (percentage, modifier and rate), base unit and
// modifier unit. Empty for "unspecified".
std::string reading_unit(uint8_t units_1, uint8_t base_unit, uint8_t modifier_unit);

// The IPMI meaning of each state bit set in bits (0-14), from the generic
// event/reading type table or, for event/reading type 0x6F, the sensor
// type's own table; "state N" for a bit neither table names.
std::vector<std::string> discrete_states(uint8_t sensor_type, uint8_t event_reading_type,
                                         uint16_t bits);

}  // namespace simtool
