// SPDX-License-Identifier: Apache-2.0
// Choosing the sensors of a plot (see plot_selection.h).
#include "views/plot_selection.h"

#include <fnmatch.h>

#include <algorithm>
#include <stdexcept>

#include "views/pass_report.h"
#include "views/text_escape.h"

namespace simtool {

std::string plot_group(const RecordedRow &row) {
    const std::string &u = row.unit;
    if (u.empty()) return "states";  // discrete sensors, the chassis power and LED
    if (u == "Cel" || u == "[degF]" || u == "K") return "temperatures";
    if (u == "RPM") return "fans";
    if (u == "V") return "voltages";
    if (u == "A") return "currents";
    if (u == "W") return "power";
    return "other";
}

std::vector<RecordedRow> select_rows(const std::vector<RecordedRow> &rows,
                                     const std::optional<std::string> &pattern,
                                     const std::vector<std::string> &groups) {
    if (!pattern && groups.empty()) return rows;
    // A sensor's unit may be missing in a row where it was absent: its
    // group is the one of any row that has a unit.
    std::vector<std::string> with_unit;
    for (const RecordedRow &row : rows) {
        if (!row.gap && !row.unit.empty()) with_unit.push_back(row.sensor);
    }
    std::sort(with_unit.begin(), with_unit.end());
    const auto matches = [&](const RecordedRow &row) {
        if (pattern && fnmatch(pattern->c_str(), row.sensor.c_str(), FNM_CASEFOLD) != 0 &&
            fnmatch(pattern->c_str(), row.name.c_str(), FNM_CASEFOLD) != 0)
            return false;
        if (groups.empty()) return true;
        std::string group = plot_group(row);
        if (group == "states" && std::binary_search(with_unit.begin(), with_unit.end(), row.sensor))
            return false;  // an absent row of a sensor with a unit: decided by its other rows
        return std::find(groups.begin(), groups.end(), group) != groups.end();
    };
    std::vector<RecordedRow> kept;
    std::vector<std::string> chosen;
    for (const RecordedRow &row : rows) {
        if (!row.gap && matches(row)) chosen.push_back(row.sensor);
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    for (const RecordedRow &row : rows) {
        if (row.gap || std::binary_search(chosen.begin(), chosen.end(), row.sensor))
            kept.push_back(row);
    }
    if (chosen.empty()) {
        std::string what;
        if (pattern) what = "--sensor " + printable(*pattern);
        if (!groups.empty()) {
            std::string list;
            for (const std::string &g : groups) list += (list.empty() ? "" : ",") + g;
            what += (what.empty() ? "" : " with ") + std::string("--group ") + printable(list);
        }
        throw std::runtime_error(what + ": no sensor of the recording matches");
    }
    return kept;
}

}  // namespace simtool
