// SPDX-License-Identifier: Apache-2.0
// The host guide's key tables against the library's own tables: the type
// keys and reading keys of the sensor classes published by number, and the
// properties of a power supply, and the list of every other key the library
// writes. A class, property or key added, renamed or moved in the code
// without the guide (or the other way round) fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "inventory/keys.h"
#include "publisher/keys.h"
#include "publisher/stages/sensor_classes.h"
#include "publisher/stages/supply_properties.h"

namespace {

using ipmi_redis::publisher::Below;
using ipmi_redis::publisher::kSensorClasses;
using ipmi_redis::publisher::kSupplyProperties;

// The guide's section under the heading, up to the next heading of any level
// (or the next that starts with `next`).
std::string guide_section(const std::string &heading, const std::string &next = "\n#") {
    std::ifstream in(std::string(IPMI_REDIS_SOURCE_DIR) + "/docs/host-guide.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    const std::size_t start = guide.find("\n" + heading + "\n");
    if (start == std::string::npos) return {};
    const std::size_t end = guide.find(next, start + heading.size() + 2);
    return guide.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A key format of the catalogue in the guide's notation: each conversion
// replaced by what it stands for, a key built under a prefix with the prefix.
std::string guide_form(const ipmi_redis::publisher::keys::WrittenKey &key) {
    std::string text = key.under != nullptr ? key.under : key.format;
    std::size_t fill = 0;
    const auto replace = [&](std::string &in, std::size_t at) {
        in.replace(at, 2, key.fills[fill] != nullptr ? key.fills[fill] : "?");
        ++fill;
    };
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%'))
        replace(text, at);
    if (key.under != nullptr) {
        std::string under = key.format;
        under.replace(under.find("%s"), 2, text);
        for (std::size_t at = under.find('%', text.size()); at != std::string::npos;
             at = under.find('%', text.size()))
            replace(under, at);
        text = under;
    }
    return text;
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

TEST(HostGuideTables, WrittenKeysAreThoseOfTheKeyCatalogue) {
    const std::string section = guide_section("## Store keys the library writes", "\n## ");
    ASSERT_FALSE(section.empty());
    // The first cell of a table row, when it is a whole key:
    // "| `Redfish:Chassis:{C}:PowerState` |". The sensor classes' and the
    // supplies' keys under "T:" and "P:" are checked above.
    const std::regex key_row(R"(\n\| `((?:Redfish|PLATFORM):[^`]+)` \|)");
    std::set<std::string> guide_keys;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), key_row);
         it != std::sregex_iterator(); ++it) {
        guide_keys.insert((*it)[1].str());
    }
    std::set<std::string> code_keys;
    for (const auto &key : ipmi_redis::publisher::keys::kWrittenKeys) {
        code_keys.insert(guide_form(key));
    }
    for (const char *key : ipmi_redis::inventory::keys::kWrittenKeys) code_keys.insert(key);
    EXPECT_EQ(guide_keys, code_keys);
}
