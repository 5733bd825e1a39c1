// SPDX-License-Identifier: Apache-2.0
// The host guide's key tables against the library's own tables: the type
// keys and reading keys of the sensor classes published by number, and the
// properties of a power supply. A class or property added, renamed or moved
// in the code without the guide (or the other way round) fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "publisher/sensor_classes.h"
#include "publisher/supply_properties.h"

namespace {

using ipmi_redis::publisher::Below;
using ipmi_redis::publisher::kSensorClasses;
using ipmi_redis::publisher::kSupplyProperties;

// The guide's section under the heading, up to the next heading of any level.
std::string guide_section(const std::string &heading) {
    std::ifstream in(std::string(IPMI_REDIS_SOURCE_DIR) + "/docs/host-guide.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    const std::size_t start = guide.find("\n" + heading + "\n");
    if (start == std::string::npos) return {};
    const std::size_t end = guide.find("\n#", start + heading.size() + 2);
    return guide.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

TEST(HostGuideTables, TypeKeysAndReadingKeysAreThoseOfTheSensorClasses) {
    const std::string section = guide_section("### Threshold sensors published by number");
    ASSERT_FALSE(section.empty());
    // "| 1 temperature | `Redfish:Chassis:{C}:Thermal:Temperatures:{n}_{q}` |"
    const std::regex type_row(
        R"(\| (\d+) [a-z ]+ \| `Redfish:Chassis:\{C\}:(\w+):(\w+:)\{n\}_\{q\}` \|)");
    std::set<std::string> guide_keys;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), type_row);
         it != std::sregex_iterator(); ++it) {
        guide_keys.insert((*it)[1].str() + " " + (*it)[2].str() + ":" + (*it)[3].str());
    }
    std::set<std::string> code_keys;
    for (const auto &row : kSensorClasses) {
        if (!row.by_number) continue;
        code_keys.insert(std::to_string(row.type) + " " +
                         (row.below == Below::kThermal ? "Thermal:" : "Power:") + row.word);
        if (row.reading.suffix != nullptr) {
            const std::string reading = "`T" + std::string(row.reading.suffix) + "` (type " +
                                        std::to_string(row.type) + ")";
            EXPECT_NE(section.find(reading), std::string::npos) << reading;
        }
    }
    EXPECT_EQ(guide_keys, code_keys);
}

TEST(HostGuideTables, SupplyKeysAreTheSupplyProperties) {
    const std::string section = guide_section("### Power supplies");
    ASSERT_FALSE(section.empty());
    // "`P:OutputPower`", and "`_2`" after "`P:FanRotationSpeedRPM_1`" for its sibling.
    const std::regex token(R"(`(P:\w+|_\d)`)");
    std::set<std::string> guide_names;
    std::string last;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), token);
         it != std::sregex_iterator(); ++it) {
        const std::string text = (*it)[1].str();
        if (text[0] == '_') {
            ASSERT_FALSE(last.empty()) << "a sibling suffix without a key before it";
            guide_names.insert(last.substr(0, last.rfind('_')) + text);
        } else {
            last = text.substr(2);
            guide_names.insert(last);
        }
    }
    std::set<std::string> code_names;
    for (const auto &property : kSupplyProperties) code_names.insert(property.name);
    EXPECT_EQ(guide_names, code_names);
}
