// SPDX-License-Identifier: Apache-2.0
// Power-supply publication: the supply index cycle, the validity test, the
// eighteen values in order, single-precision scaling, and the discrete
// publication that follows.
#include "publisher_fixture.h"

using testsupport::PublisherTest;

namespace {

// Scripts power-supply data and supply sensors, runs single calls or whole passes of the
// per-sensor stage, and checks the commands sent, the stored values and the supply indexes asked
// for. The global PSUIndex picks the supply to query and moves on with each discrete supply
// sensor, while the keys carry the sensor's number: sensor 17 publishes under ":17" even when its
// data came from index 0. Table tests call forget_publications() before building a case's sensors,
// since it resets the simulation they are registered with, and set PSUIndex to 0 themselves
// because that helper leaves it alone.
const std::string kCollection = "Redfish:Chassis:Self:PowerSubsystem:PowerSupplies";

// Keeps the order and repeats of the recorded calls, so a test can compare whole index cycles over
// several passes.
std::vector<int> requests() {
    std::vector<int> out;
    for (const sim::PsuCall &call : sim::psu_calls()) out.push_back(call.request);
    return out;
}

}  // namespace

class PowerSupply : public PublisherTest {};

TEST_F(PowerSupply, WritesTheSupplyInOrderThenPublishesTheSensor) {
    SensorRecord sensor = sim::add_compact_sensor(sim::supply_status_sdr(17));
    // The qualifier has to match the 2 given to set_sensor_name() below, which is where the
    // expected ":Name" value PSU1 comes from. The "PSU17 Status" in the sensor hash is a different
    // name.
    sensor.sensor_qualifier = 2;
    // Published as 32769, that is 0x8000 + 0x0001.
    sensor.raw_reading = 0x0001;
    sensor.state_mask = 0x00FF;
    sim::set_sensor_name(17, 2, "PSU1");
    sim::set_psu_info(0, sim::psu_info(sim::typical_psu()));
    const auto seen = seen_in_pass({&sensor});
    const std::string k = kCollection + ":17";
    const std::vector<std::vector<std::string>> expected = {
        {"SADD", kCollection, k},
        {"SET", k + ":HealthState", "OK"},
        {"SET", k + ":Name", "PSU1"},
        {"SET", k + ":PowerSupplyStatus", "PS OK"},
        {"SET", k + ":Manufacturer", "Acme Power Systems"},
        {"SET", k + ":Model", "PWS-1600 Gold"},
        {"SET", k + ":SerialNumber", "SN123"},
        {"SET", k + ":MaxRatedOutputPower", "1600"},
        {"SET", k + ":OutputPower", "450"},
        {"SET", k + ":InputPower", "480"},
        {"SET", k + ":OutputVoltage", "12.2"},
        {"SET", k + ":OutputCurrent", "36.885"},
        {"SET", k + ":InputVoltage", "230.0"},
        {"SET", k + ":InputCurrent", "2.087"},
        {"SET", k + ":TemperatureReadingsCelsius_1", "38"},
        {"SET", k + ":TemperatureReadingsCelsius_2", "-5"},
        {"SET", k + ":FanRotationSpeedRPM_1", "8000"},
        {"SET", k + ":FanRotationSpeedRPM_2", "7900"},
        {"SET", k + ":FirmwareVersion", "1.2.3 build 7"},
        {"HSET", "Redfish:Chassis:Self:Sensors:17:Key", "PhysicalContext", "PowerSupply"},
        {"HMSET", "Redfish:Chassis:Self:Sensors:17:Key", "Id", "17", "Name", "PSU17 Status",
         "Reading", "32769.000000", "Status:State", "Enabled"},
    };
    // Fatal on a mismatch, because the loop below indexes seen by the length of expected.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].argv, expected[i]);
    }
    EXPECT_EQ(server().smembers(kCollection), std::vector<std::string>{k});
    const auto call = sim::psu_calls().at(0);
    EXPECT_EQ(call.reserved, 0);
    EXPECT_EQ(call.bmc_instance, 0);

    // No change detection: the next pass writes the supply again (the
    // discrete part, unchanged, does not).
    sim::set_psu_info(1, sim::psu_info(sim::typical_psu()));
    // PSUIndex now stands at 1, so the same data was placed there for this pass. Of the 21
    // commands the sensor's HSET and HMSET drop out, leaving the SADD and the eighteen SETs.
    EXPECT_EQ(seen_in_pass({&sensor}).size(), expected.size() - 2);
}

TEST_F(PowerSupply, IndexCyclesThroughSixWhateverTheNumberOfSupplies) {
    struct Case {
        int supplies;
        std::vector<int> asked;  // over four passes
    };
    // Every supply sensor takes the next index modulo six, so four passes over two sensors make
    // eight requests: 0 to 5, then 0 and 1. One sensor gets only as far as 3.
    const Case cases[] = {
        {1, {0, 1, 2, 3}},
        {2, {0, 1, 2, 3, 4, 5, 0, 1}},
        {6, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.supplies);
        forget_publications();
        PSUIndex = 0;
        std::vector<SensorRecord> sensors;
        for (int i = 0; i < c.supplies; ++i) {
            sensors.push_back(
                sim::add_compact_sensor(sim::supply_status_sdr(static_cast<uint8_t>(20 + i))));
        }
        // Pointers are taken only once the vector is full, since a push_back that reallocates
        // would leave earlier ones dangling.
        std::vector<SensorRecord *> order;
        for (SensorRecord &s : sensors) order.push_back(&s);
        for (int p = 0; p < 4; ++p) pass(order);
        EXPECT_EQ(requests(), c.asked);
    }
}

TEST_F(PowerSupply, OneSupplyAsksForEveryIndexInTurn) {
    SensorRecord sensor = sim::add_compact_sensor(sim::supply_status_sdr(20));
    // The seventh pass wraps back to index 0 and leaves PSUIndex at 1.
    for (int p = 0; p < 7; ++p) pass({&sensor});
    EXPECT_EQ(requests(), (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(PSUIndex, 1);
}

TEST_F(PowerSupply, StatusDecidesValidityHealthAndSupplyState) {
    struct Case {
        uint8_t completion_code;
        uint16_t status;
        const char *health;  // null: nothing written
        const char *supply_state;
    };
    // In the rows that publish, a nonzero status gives Warning and bit 0x0040 alone decides PS
    // Off, so 0x0001 is a Warning with the supply still OK. A status of 0xFFFF or a nonzero
    // completion code means no supply data is written.
    const Case cases[] = {
        {0, 0x0000, "OK", "PS OK"},      {0, 0x0040, "Warning", "PS Off"},
        {0, 0x0001, "Warning", "PS OK"}, {0, 0x0041, "Warning", "PS Off"},
        {0, 0xFFFF, nullptr, nullptr},   {0xC9, 0x0000, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.completion_code) + "/" + std::to_string(c.status));
        forget_publications();
        PSUIndex = 0;
        SensorRecord sensor = sim::add_compact_sensor(sim::supply_status_sdr(17));
        sensor.raw_reading = 1;
        sensor.state_mask = 1;
        PsuInfo info = sim::psu_info(sim::typical_psu());
        info.completion_code = c.completion_code;
        info.psu_status = c.status;
        sim::set_psu_info(0, info);
        call(sensor);
        const std::string k = kCollection + ":17";
        if (c.health != nullptr) {
            EXPECT_EQ(server().get(k + ":HealthState"), c.health);
            EXPECT_EQ(server().get(k + ":PowerSupplyStatus"), c.supply_state);
        } else {
            // The pattern also matches the collection set itself, so an invalid supply must not be
            // added as a member either.
            EXPECT_TRUE(server().keys(kCollection + "*").empty());
        }
        EXPECT_EQ(PSUIndex, 1);  // advanced either way
        // The sensor's discrete publication follows in every case.
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:17:Key", "Reading"), "32769.000000");
    }
}

TEST_F(PowerSupply, ElectricalValuesAreScaledInSinglePrecision) {
    struct Case {
        uint32_t milli;
        const char *volts;    // "%.1f"
        const char *amperes;  // "%.3f"
    };
    // Some rows tell float from double. 1450 becomes 1.45f, slightly above 1.45, and prints 1.5
    // where a double prints 1.4; 450 becomes 0.45f, slightly below, and prints 0.4 where a double
    // prints 0.5. Near 4294967 floats are 0.5 apart, so 4294967.295 turns into 4294967.5.
    const Case cases[] = {
        {12345, "12.3", "12.345"}, {1500, "1.5", "1.500"},
        {0, "0.0", "0.000"},       {1450, "1.5", "1.450"},
        {450, "0.4", "0.450"},     {4294967295u, "4294967.5", "4294967.500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.milli);
        forget_publications();
        PSUIndex = 0;
        SensorRecord sensor = sim::add_compact_sensor(sim::supply_status_sdr(17));
        sim::PsuFields p = sim::typical_psu();
        p.input_voltage_mv = p.output_voltage_mv = c.milli;
        p.input_current_ma = p.output_current_ma = c.milli;
        sim::set_psu_info(0, sim::psu_info(p));
        call(sensor);
        const std::string k = kCollection + ":17";
        EXPECT_EQ(server().get(k + ":InputVoltage"), c.volts);
        EXPECT_EQ(server().get(k + ":OutputVoltage"), c.volts);
        EXPECT_EQ(server().get(k + ":InputCurrent"), c.amperes);
        EXPECT_EQ(server().get(k + ":OutputCurrent"), c.amperes);
    }
}

TEST_F(PowerSupply, TextsStopAtTheirFieldAndAMissingNameIsEmpty) {
    SensorRecord sensor = sim::add_compact_sensor(sim::supply_status_sdr(17));
    PsuInfo info = sim::psu_info(sim::typical_psu());
    // With all 64 bytes filled, a copy that looked for a terminator would run on past the field;
    // the value must stop at 64 characters.
    std::memset(info.manufacturer, 'M', sizeof info.manufacturer);  // no terminating NUL
    sim::set_psu_info(0, info);
    call(sensor);
    const std::string k = kCollection + ":17";
    EXPECT_EQ(server().get(k + ":Manufacturer"), std::string(64, 'M'));
    EXPECT_EQ(server().get(k + ":Model"), "PWS-1600 Gold");
    // Tells a name written as an empty string from one not written at all.
    EXPECT_TRUE(server().exists(k + ":Name"));
    EXPECT_EQ(server().get(k + ":Name"), "");
}

TEST_F(PowerSupply, ThresholdSupplySensorsNeverAskForSupplyData) {
    sim::SdrFields f = sim::supply_status_sdr(17);
    // Reading type 1 makes this a threshold sensor although its other fields are those of a
    // supply. Its reading comes out as plain 5, without the 0x8000 of the discrete ones.
    f.event_reading_type = 1;
    SensorRecord sensor = sim::add_full_sensor(f);
    sensor.raw_reading = 5;
    pass({&sensor});
    // A threshold sensor only claims its position in the first pass, so its reading is published
    // in this one.
    pass({&sensor});
    EXPECT_TRUE(sim::psu_calls().empty());
    EXPECT_EQ(PSUIndex, 0);
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:17:Key", "Reading"), "5.000000");
}
