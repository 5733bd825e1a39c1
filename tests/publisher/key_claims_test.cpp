// SPDX-License-Identifier: Apache-2.0
// Sensors whose numbers, qualifiers or names give the same key, published by
// the task through the simulated host. The first sensor of the walk keeps the
// key with its own values; a later one does not write it (it keeps the keys
// that are only its own), logged once. Before, the later one wrote over the
// first: the store showed its values, or a mix of both, under the first's key.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "sdr_builder.h"
#include "sim_logs.h"
#include "store_test.h"
#include "task_runner.h"

namespace {

using testsupport::at_line;
using testsupport::logged;

// Passes enough for every sensor to publish: the first claims the change
// table's entries, the second publishes, the third has nothing new.
constexpr int kPasses = 3;

const std::string kSensors = "Redfish:Chassis:Self:Sensors:";
const std::string kTemperatures = "Redfish:Chassis:Self:Thermal:Temperatures:";
const std::string kSupplies = "Redfish:Chassis:Self:PowerSubsystem:PowerSupplies:";

enum class Kind { kTemperature, kNodeManagerPower, kDiscrete, kSupply };

struct Sensor {
    Kind kind;
    uint8_t number;
    std::string id;  // SDR ID string
    uint16_t raw = 0;
    uint8_t qualifier = 0;
    bool second_table = false;
    bool absent = false;  // its reading unavailable
};

// A key (with a field for a hash) and what it must hold; "" for nothing.
struct Holds {
    std::string key;
    std::string field;
    std::string value;
};

struct Row {
    const char *name;
    std::vector<Sensor> sensors;
    std::vector<std::string> nm_power;  // names in the Node Manager power list
    std::vector<Holds> holds;
    std::vector<std::string> left_out;  // the lines at 1124, without the prefix
};

sim::SdrFields fields_of(const Sensor &sensor, uint16_t record_id) {
    sim::SdrFields f;
    f.record_id = record_id;
    f.sensor_number = sensor.number;
    f.id = sensor.id;
    switch (sensor.kind) {
        case Kind::kTemperature:
            break;
        case Kind::kNodeManagerPower:
            f.sensor_type = 11;
            f.base_unit = 6;
            break;
        case Kind::kDiscrete:
            f.sensor_type = 5;
            f.event_reading_type = 0x6F;
            f.base_unit = 0;
            break;
        case Kind::kSupply:
            f.sensor_type = 8;
            f.event_reading_type = 0x6F;
            f.base_unit = 0;
            break;
    }
    return f;
}

void PrintTo(const Row &row, std::ostream *out) {
    *out << row.name;
}

std::string printed(const Holds &holds) {
    return holds.key + (holds.field.empty() ? "" : " " + holds.field);
}

// Temperatures and Node Manager power sensors read their raw reading (M 1);
// a discrete sensor's reading is its state word, bit 15 set.
const std::vector<Row> kRows = {
    {"TwoNamedSensorsOfOneName",
     {{Kind::kNodeManagerPower, 10, "CPU_Power", 10},
      {Kind::kNodeManagerPower, 11, "CPU_Power", 20}},
     {"CPU_Power"},
     {{kSensors + "CPU_Power:Key", "Reading", "10.000000"},
      {kSensors + "CPU_Power:Reading", "", "10.000000"}},
     {"Sensor 11: name key \"CPU_Power\""}},
    {"ABlankAndAnUnderscoreGiveOneName",
     {{Kind::kNodeManagerPower, 10, "CPU Power", 10},
      {Kind::kNodeManagerPower, 11, "CPU_Power", 20}},
     {"CPU_Power"},
     {{kSensors + "CPU_Power:Key", "Reading", "10.000000"},
      {kSensors + "CPU_Power:Key", "Name", "CPU_Power"},
      {kSensors + "CPU_Power:Reading", "", "10.000000"}},
     {"Sensor 11: name key \"CPU_Power\""}},
    {"TwoNamedSensorsOfANameWithALineEnd",
     {{Kind::kNodeManagerPower, 10, "P\n1", 10}, {Kind::kNodeManagerPower, 11, "P\n1", 20}},
     {"P\n1"},
     {{kSensors + "P\n1:Key", "Reading", "10.000000"}},
     {"Sensor 11: name key \"P\\n1\""}},
    {"ADigitNameRenamedBesideTheNameItWasRenamedTo",
     {{Kind::kNodeManagerPower, 10, "1", 10}, {Kind::kNodeManagerPower, 11, "Name 1", 20}},
     {"1", "Name_1"},
     {{kSensors + "SdrNameOfDigits_1:Key", "Reading", "10.000000"},
      {kSensors + "SdrNameOfDigits_1:Key", "Id", "SdrNameOfDigits_1"},
      {kSensors + "SdrNameOfDigits_1:Key", "Name", "1"},
      {kSensors + "SdrNameOfDigits_1:Reading", "", "10.000000"},
      {kSensors + "Name_1:Key", "Reading", "20.000000"},
      {kSensors + "Name_1:Reading", "", "20.000000"}},
     {}},
    {"TheRealNameFirstKeepsItsKey",
     {{Kind::kNodeManagerPower, 11, "Name_1", 20}, {Kind::kNodeManagerPower, 10, "1", 10}},
     {"1", "Name_1"},
     {{kSensors + "Name_1:Key", "Reading", "20.000000"},
      {kSensors + "Name_1:Key", "Name", "Name_1"},
      {kSensors + "SdrNameOfDigits_1:Key", "Reading", "10.000000"}},
     {}},
    {"ADigitNameBesideTheSensorOfThatNumber",
     {{Kind::kTemperature, 1, "CPU Temp", 40}, {Kind::kNodeManagerPower, 2, "1", 77}},
     {"1"},
     {{kSensors + "1:Key", "Reading", "40.000000"},
      {kSensors + "1:Key", "Name", ""},
      {kSensors + "SdrNameOfDigits_1:Key", "Reading", "77.000000"}},
     {}},
    {"OneNumberTwoQualifiers",
     {{Kind::kTemperature, 5, "A", 30, 0}, {Kind::kTemperature, 5, "B", 31, 1}},
     {},
     {{kSensors + "5:Key", "Reading", "30.000000"},
      {kTemperatures + "5_0:ReadingCelsius", "", "30.000000"},
      {kTemperatures + "5_1:ReadingCelsius", "", "31.000000"},
      {kTemperatures + "5_1:Status", "Health", "OK"}},
     {"Sensor 5: number key \"5\""}},
    {"OneNumberTwoQualifiersTheSecondAbsent",
     {{Kind::kTemperature, 5, "A", 30, 0}, {Kind::kTemperature, 5, "B", 31, 1, false, true}},
     {},
     {{kSensors + "5:Key", "Reading", "30.000000"},
      {kSensors + "5:Key", "Status:State", "Enabled"},
      {kSensors + "5:Key", "Status:Health", "OK"},
      {kTemperatures + "5_1:Status", "State", "Absent"}},
     {"Sensor 5: number key \"5\""}},
    {"OneSensorInBothTables",
     {{Kind::kTemperature, 6, "A", 30}, {Kind::kTemperature, 6, "A", 31, 0, true}},
     {},
     {{kSensors + "6:Key", "Reading", "30.000000"},
      {kTemperatures + "6_0:ReadingCelsius", "", "30.000000"}},
     {"Sensor 6: type key \"6_0\""}},
    {"AThresholdAndADiscreteSensorOfOneNumber",
     {{Kind::kTemperature, 7, "Temp", 30}, {Kind::kDiscrete, 7, "Door", 0x01}},
     {},
     {{kSensors + "7:Key", "Reading", "30.000000"},
      {kSensors + "7:Key", "Name", ""},
      {kTemperatures + "7_0:ReadingCelsius", "", "30.000000"}},
     {"Sensor 7: number key \"7\""}},
    {"ADiscreteAndAThresholdSensorOfOneNumber",
     {{Kind::kDiscrete, 7, "Door", 0x01}, {Kind::kTemperature, 7, "Temp", 30}},
     {},
     {{kSensors + "7:Key", "Reading", "32769.000000"},
      {kSensors + "7:Key", "Name", "Door"},
      {kTemperatures + "7_0:ReadingCelsius", "", "30.000000"}},
     {"Sensor 7: number key \"7\""}},
    {"TwoDiscreteSensorsOfOneNumber",
     {{Kind::kDiscrete, 9, "Door", 0x01}, {Kind::kDiscrete, 9, "Lid", 0x02}},
     {},
     {{kSensors + "9:Key", "Reading", "32769.000000"}, {kSensors + "9:Key", "Name", "Door"}},
     {"Sensor 9: number key \"9\""}},
    {"TwoSupplySensorsOfOneNumber",
     {{Kind::kSupply, 20, "PSU A", 0x01, 0}, {Kind::kSupply, 20, "PSU B", 0x02, 1}},
     {},
     {{kSupplies + "20:Model", "", "Model 0"},
      {kSupplies + "20:Name", "", "PSU 0"},
      {kSensors + "20:Key", "Name", "PSU A"}},
     {"Sensor 20: supply key \"20\"", "Sensor 20: number key \"20\""}},
};

class ClaimedKeys : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        server().set("Redfish:SensorPollingInterval", "10");
        g_BMCInfo[0].instance_tag = 1;
        g_BMCInfo[0].sensor_monitoring = 1;
    }
    void TearDown() override {
        sim::reset();  // frees the SDR copies
        StoreTest::TearDown();
    }

    void place(const std::vector<Sensor> &sensors) {
        uint16_t index = 0;
        int supply = 0;
        for (const Sensor &sensor : sensors) {
            SensorRecord record = sim::add_full_sensor(fields_of(sensor, 0x700 + index));
            record.raw_reading = sensor.raw;
            record.sensor_qualifier = sensor.qualifier;
            record.state_mask = 0x00FF;
            if (sensor.absent) record.reading_status = 0x00;
            sim::place_sensor(0, index++, record, sensor.second_table);
            if (sensor.kind != Kind::kSupply) continue;
            // The host names each supply sensor, and describes supply k as
            // the k-th supply sensor of the pass asks for it.
            const std::string k = std::to_string(supply);
            sim::set_sensor_name(sensor.number, sensor.qualifier, "PSU " + k);
            sim::PsuFields psu = sim::typical_psu();
            psu.model = "Model " + k;
            sim::set_psu_info(static_cast<uint8_t>(supply++), sim::psu_info(psu));
        }
    }
};

class KeyClaims : public ClaimedKeys, public ::testing::WithParamInterface<Row> {};

TEST_P(KeyClaims, EachKeyHoldsTheValuesOfTheFirstSensorOfTheWalkThatHasIt) {
    const Row &row = GetParam();
    place(row.sensors);
    for (const std::string &name : row.nm_power)
        server().sadd("Redfish:NodeManager_Power:Sensors", "Redfish:Chassis:Self:Sensors:" + name);

    testsupport::run_task(kPasses);

    for (const Holds &holds : row.holds) {
        const std::string stored =
            holds.field.empty() ? server().get(holds.key) : server().hget(holds.key, holds.field);
        EXPECT_EQ(stored, holds.value) << printed(holds);
    }
    const std::vector<std::string> lines = logged(130, at_line(1124));
    ASSERT_EQ(lines.size(), row.left_out.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], at_line(1124) + row.left_out[i] +
                                " is another sensor's in this pass: not written");
    }
}

INSTANTIATE_TEST_SUITE_P(, KeyClaims, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.name);
                         });

// Keys that only look alike are not claimed: the type key prints number and
// qualifier either side of "_" (1_12 and 11_2), a number key has no leading
// zero (a named "007" is renamed all the same, and is not sensor 7's), and a
// list member's name is one segment, so no name holds a ":".
TEST_F(ClaimedKeys, KeysThatOnlyLookAlikeAreEachTheirSensorsOwn) {
    place({{Kind::kTemperature, 1, "A", 41, 12},
           {Kind::kTemperature, 11, "B", 42, 2},
           {Kind::kTemperature, 7, "C", 43},
           {Kind::kNodeManagerPower, 8, "007", 44},
           {Kind::kNodeManagerPower, 9, "P:1", 45}});
    server().sadd("Redfish:NodeManager_Power:Sensors", "Redfish:Chassis:Self:Sensors:007");
    server().sadd("Redfish:NodeManager_Power:Sensors", "Redfish:Chassis:Self:Sensors:P:1");

    testsupport::run_task(kPasses);

    EXPECT_EQ(server().get(kTemperatures + "1_12:ReadingCelsius"), "41.000000");
    EXPECT_EQ(server().get(kTemperatures + "11_2:ReadingCelsius"), "42.000000");
    EXPECT_EQ(server().hget(kSensors + "1:Key", "Reading"), "41.000000");
    EXPECT_EQ(server().hget(kSensors + "11:Key", "Reading"), "42.000000");
    EXPECT_EQ(server().hget(kSensors + "7:Key", "Reading"), "43.000000");
    EXPECT_EQ(server().hget(kSensors + "SdrNameOfDigits_007:Key", "Reading"), "44.000000");
    // "P:1" is in no list (the member names "P"), so sensor 9 is published
    // as discrete, by its number.
    EXPECT_EQ(server().hget(kSensors + "9:Key", "Name"), "P:1");
    EXPECT_TRUE(logged(130, at_line(1124)).empty());
}

// The event stream's resource of a number is its Sensors hash's: a sensor
// that shares the number with an earlier one raises no event about it, as it
// did with its warning, under the other sensor's resource.
TEST_F(ClaimedKeys, ASensorSharingANumberRaisesNoEventForIt) {
    setenv("IPMI_REDIS_EVENTS_KEY", "PLATFORM:IpmiRedis:Events", 1);
    place({{Kind::kTemperature, 5, "A", 30, 0}, {Kind::kTemperature, 5, "B", 31, 1}});
    g_BMCInfo[0].sensor_table_1[1].severity = 2;

    testsupport::run_task(kPasses);
    unsetenv("IPMI_REDIS_EVENTS_KEY");

    EXPECT_EQ(server().hget(kTemperatures + "5_1:Status", "Health"), "Warning");
    EXPECT_EQ(server().hget(kSensors + "5:Key", "Status:Health"), "OK");
    const testsupport::ReplyPtr entries =
        server().command({"XRANGE", "PLATFORM:IpmiRedis:Events", "-", "+"});
    ASSERT_NE(entries, nullptr);
    for (std::size_t i = 0; i < entries->elements; ++i) {
        const redisReply *fields = entries->element[i]->element[1];
        for (std::size_t f = 0; f + 1 < fields->elements; f += 2) {
            EXPECT_FALSE(std::string(fields->element[f]->str) == "Name" &&
                         std::string(fields->element[f + 1]->str) == "B")
                << "an event of the sensor left out of number 5";
        }
    }
}

// The renamed form of the longest all-digit name is longer than any SDR
// name: the event stream keeps it whole for the resource its events name.
TEST_F(ClaimedKeys, TheLongestRenamedNameIsTheResourceOfItsEvents) {
    setenv("IPMI_REDIS_EVENTS_KEY", "PLATFORM:IpmiRedis:Events", 1);
    const std::string digits = "1234567890123456";
    place({{Kind::kNodeManagerPower, 10, digits, 10}});
    g_BMCInfo[0].sensor_table_1[0].severity = 2;
    server().sadd("Redfish:NodeManager_Power:Sensors", "Redfish:Chassis:Self:Sensors:" + digits);

    testsupport::run_task(kPasses);
    unsetenv("IPMI_REDIS_EVENTS_KEY");

    const std::string renamed = "SdrNameOfDigits_" + digits;
    EXPECT_EQ(server().hget(kSensors + renamed + ":Key", "Status:Health"), "Warning");
    const testsupport::ReplyPtr entries =
        server().command({"XRANGE", "PLATFORM:IpmiRedis:Events", "-", "+"});
    ASSERT_NE(entries, nullptr);
    std::vector<std::string> origins;
    for (std::size_t i = 0; i < entries->elements; ++i) {
        const redisReply *fields = entries->element[i]->element[1];
        for (std::size_t f = 0; f + 1 < fields->elements; f += 2) {
            const std::string origin = fields->element[f + 1]->str;
            if (std::string(fields->element[f]->str) == "OriginOfCondition" &&
                origin.find("/Sensors/") != std::string::npos)
                origins.push_back(origin);
        }
    }
    EXPECT_EQ(origins, std::vector<std::string>{"/redfish/v1/Chassis/Self/Sensors/" + renamed});
}

}  // namespace
