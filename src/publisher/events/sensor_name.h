// SPDX-License-Identifier: Apache-2.0
// The name an event gives a sensor: the one people see in the SDR, as the
// workstation tool shows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmi_redis_host.h"

namespace ipmi_redis::publisher::events {

// With sdr_mutex held: id_string, and for a sensor of a compact record
// shared by several sensors its instance modifier (numeric, or letters
// A..Z, AA..), from the record's modifier offset and the sensor's place
// after the record's own number: "DIMM " + "A".
void sensor_name(const SdrRecord &sdr, uint8_t record_type, uint8_t sensor_number,
                 const char *id_string, char *out, std::size_t size);

}  // namespace ipmi_redis::publisher::events
