// SPDX-License-Identifier: Apache-2.0
// How plot names a unit: its panels in a fixed order (temperatures, fans,
// voltages, currents, power, then the rest), their titles ("Fans (RPM)")
// and their axis labels ("°C").
#pragma once

#include <cstddef>
#include <string>

namespace simtool {

std::size_t unit_rank(const std::string &unit);
std::string panel_title(const std::string &unit);
std::string axis_label(const std::string &unit);

}  // namespace simtool
