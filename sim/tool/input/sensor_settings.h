// SPDX-License-Identifier: Apache-2.0
// Applying a scenario's per-sensor settings to the host's sensor table:
// finding the sensor an entry means and changing its SensorRecord.
#pragma once

#include <cstddef>
#include <vector>

#include "input/platform_sensors.h"
#include "input/scenario.h"

namespace simtool {

// The index of the sensor ref names; throws ScenarioError at ref.path when
// there is none or, without a LUN, more than one.
std::size_t resolve_sensor(const std::vector<PlatformSensor> &sensors, const SensorRef &ref);

// The IPMI sensor type Power Supply, and how many supply indexes the
// library's power-supply stage cycles through.
inline constexpr uint8_t kPowerSupplySensorType = 8;
inline constexpr unsigned kSupplyIndexes = 6;

// Checks the scenario against the platform: every sensor it names exists
// (and is set at most once), every supply it gives is one the library can
// ask for; throws ScenarioError at the entry at fault.
void check_sensor_refs(const Scenario &scenario, const std::vector<PlatformSensor> &sensors);

void apply_settings(SensorRecord &record, const SensorSettings &settings);

}  // namespace simtool
