// SPDX-License-Identifier: Apache-2.0
// Which rows of a recording `plot` draws: --sensor PATTERN (a shell
// pattern matched against the sensor's id and its name, case ignored) and
// --group NAME[,NAME...] (the panels: temperatures, fans, voltages,
// currents, power, other, states). The passes without readings stay, so
// every line keeps its gaps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "views/recording.h"

namespace simtool {

// The group names --group takes, in the order of the panels.
inline constexpr const char *kPlotGroups = "temperatures|fans|voltages|currents|power|other|states";

// The group a recorded row's series belongs to.
std::string plot_group(const RecordedRow &row);

// The rows a selection keeps. Throws std::runtime_error naming the
// selection when it keeps no sensor of the recording.
std::vector<RecordedRow> select_rows(const std::vector<RecordedRow> &rows,
                                     const std::optional<std::string> &pattern,
                                     const std::vector<std::string> &groups);

}  // namespace simtool
