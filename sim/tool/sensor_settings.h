// Applying a scenario's per-sensor settings to the host's sensor table:
// finding the sensor an entry means and changing its SensorRecord.
#pragma once

#include <cstddef>
#include <vector>

#include "platform_sensors.h"
#include "scenario.h"

namespace simtool {

// The index of the sensor ref names; throws ScenarioError at ref.path when
// there is none or, without a LUN, more than one.
std::size_t resolve_sensor(const std::vector<PlatformSensor> &sensors, const SensorRef &ref);

// Checks every sensor reference of the scenario against the platform.
void check_sensor_refs(const Scenario &scenario, const std::vector<PlatformSensor> &sensors);

void apply_settings(SensorRecord &record, const SensorSettings &settings);

}  // namespace simtool
