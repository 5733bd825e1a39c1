// SPDX-License-Identifier: Apache-2.0
// A starting scenario for a platform: every sensor of its SDR repository
// with a plausible first reading, every supply the library will ask for,
// the chassis state, and an empty timeline, written as a scenario document
// with a comment naming each entry's sensor, for the user to edit. It fits
// the platform it was made for (check_sensor_refs accepts it).
#pragma once

#include <string>

#include "input/sdr_repository.h"

namespace simtool {

// The document for repository; source names it in the description.
std::string starting_scenario(const SdrRepository &repository, const std::string &source);

}  // namespace simtool
