// SPDX-License-Identifier: Apache-2.0
// Test support: reading back what the library logged through the
// simulated host.
#pragma once

#include <string>
#include <vector>

#include "sim_host.h"

namespace testsupport {

// Texts of the log lines at level that contain part, in order.
inline std::vector<std::string> logged(int level, const std::string &part) {
    std::vector<std::string> out;
    for (const sim::LogLine &line : sim::logs()) {
        if (line.level == level && line.text.find(part) != std::string::npos)
            out.push_back(line.text);
    }
    return out;
}

// The "[ipmi_redis:<line>]" prefix of the module's error messages.
inline std::string at_line(int line) {
    return "[ipmi_redis:" + std::to_string(line) + "]";
}

}  // namespace testsupport
