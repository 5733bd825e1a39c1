// SPDX-License-Identifier: Apache-2.0
// The views' keys from the library's key formats: filled in order with the
// store's own ids (a '%' or a glob character in an id is only itself), and
// a family of keys matched and listed by exactly what its format leaves open.
#include "views/store_keys.h"

#include <gtest/gtest.h>

#include "publisher/keys.h"

namespace {

namespace keys = ipmi_redis::publisher::keys;
using simtool::key_of;
using simtool::KeyFamily;

TEST(StoreKeys, FormatsAreFilledWithTheIdsAsTheyStand) {
    struct Case {
        const char *format;
        std::initializer_list<std::string_view> values;
        const char *key;
    };
    const Case cases[] = {
        {keys::kChassisPowerState, {"Self"}, "Redfish:Chassis:Self:PowerState"},
        {keys::kChassisPowerState, {"%s%d*"}, "Redfish:Chassis:%s%d*:PowerState"},
        {keys::kSensorByNumber,
         {"Redfish:Chassis:Self:Sensors", "12"},
         "Redfish:Chassis:Self:Sensors:12:Key"},
        {keys::kChassisIdentifier, {}, "ENV:ChassisSelf"},
        {"100%% of %s", {"it"}, "100% of it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(key_of(c.format, c.values), c.key);
    }
    // A count that does not fit the format, or a conversion the views do
    // not fill, is the caller's fault, not a key.
    EXPECT_THROW(key_of(keys::kChassisPowerState, {}), std::logic_error);
    EXPECT_THROW(key_of(keys::kChassisPowerState, {"a", "b"}), std::logic_error);
    EXPECT_THROW(key_of("%f", {"1"}), std::logic_error);
    EXPECT_THROW(key_of("ends in %", {}), std::logic_error);
}

TEST(StoreKeys, AFamilyMatchesWhatItsOpenPlaceHolds) {
    const std::string sensors = key_of(keys::kSensorsPrefix, {"*[?]\\"});
    const KeyFamily family(keys::kSensorByName, {sensors, std::nullopt});
    EXPECT_EQ(family.pattern(), "Redfish:Chassis:\\*\\[\\?\\]\\\\:Sensors:*:Key");
    EXPECT_EQ(family.key("5"), sensors + ":5:Key");
    struct Case {
        std::string key;
        std::optional<std::string> open;
    };
    const Case cases[] = {
        {sensors + ":5:Key", "5"},
        {sensors + ":CPU_Power:Key", "CPU_Power"},
        {sensors + ":a:b:Key", "a:b"},
        {sensors + "::Key", ""},
        {sensors + ":Key", std::nullopt},  // the head and the tail overlap
        {sensors + ":5:Key:Status", std::nullopt},
        {"Redfish:Chassis:Self:Sensors:5:Key", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(family.open_part(c.key), c.open);
    }
    EXPECT_THROW(KeyFamily(keys::kSensorByName, {sensors, "5"}), std::logic_error);
    EXPECT_THROW(KeyFamily(keys::kSensorByName, {std::nullopt, std::nullopt}), std::logic_error);
}

}  // namespace
