// SPDX-License-Identifier: Apache-2.0
// Sensors that share a sensor number across owners. The library keys the
// store by sensor number alone ("...:Sensors:<number>:Key"), so two sensors
// of one number, owned by different controllers (or LUNs), publish into the
// same hash and the later overwrites the earlier; the tool warns about them
// before a run.
#pragma once

#include <string>
#include <vector>

#include "input/platform_sensors.h"

namespace simtool {

// One line per clashing number, naming every sensor that holds it (owner,
// LUN, name), in repository order; empty when every number is one sensor's.
std::vector<std::string> sensor_number_clashes(const std::vector<PlatformSensor> &sensors);

}  // namespace simtool
