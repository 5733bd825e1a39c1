// SPDX-License-Identifier: Apache-2.0
// Scenario documents: a complete one is read as written; faulty ones are
// refused with the JSON path of the first fault; references to sensors the
// platform does not have are refused at the entry that makes them.
#include "input/scenario.h"

#include <gtest/gtest.h>

#include <deque>

#include "input/platform_sensors.h"
#include "input/sensor_settings.h"
#include "sdr_builder.h"
#include "sdr_samples.h"

using simtool::Scenario;
using simtool::ScenarioError;

// Feeds scenario documents to the parser and checks either the values read or the start of the
// error message. References to sensors and supplies need a platform, so they are checked in a
// second step, by check_sensor_refs, against sensors built from a small dump. The last two tests
// follow values further: how a timeline entry builds on the supply settings before it, and how
// sensor settings change the bits of a record.
TEST(Scenario, CompleteDocumentIsReadAsWritten) {
    const Scenario s = simtool::parse_scenario(R"({
      // comments are allowed
      "description": "two sensors",
      "chassis": "Rack1", "polling_interval_ms": 250, "power_state": "on", "identify": "blinking",
      "dcmi": {"min_power": 80, "max_power": 400, "avg_power": 190},
      "features": {"CONFIG_A": true, "CONFIG_B": 0}, "thread_monitor": true,
      "sensors": [{"number": 12, "raw_reading": 40, "severity": 2, "available": false},
                  {"number": 40, "lun": 1, "raw_reading": 32769, "state_mask": 3, "power_on_delay": 9,
                   "skip": true}],
      "psus": [{"index": 1, "status": 64, "input_voltage_mv": 12345, "manufacturer": "Maker Inc"}],
      "sensor_names": [{"number": 40, "lun": 1, "name": "PSU1 Status"}],
      "store": {"Redfish:A": "x", "Redfish:S": {"set": ["a", "b"]},
                "Redfish:Z": {"sorted_set": ["z1", "z0"]}, "Redfish:H": {"hash": {"f": "v"}}},
      "timeline": [{"pass": 5, "identify": "off"}, {"pass": 3, "sensor": {"number": 12, "raw_reading": 90}},
                   {"pass": 3, "power_state": 0}]
    })");
    EXPECT_EQ(s.description, "two sensors");
    EXPECT_EQ(s.chassis, "Rack1");
    // A member missing from the document stays unset, so no default is mistaken for a given value.
    EXPECT_FALSE(s.system);
    EXPECT_EQ(s.polling_interval_ms, 250u);
    // The word "on" is read as 1. Plain integers are accepted too, as the timeline entry with 0
    // shows below.
    EXPECT_EQ(s.power_state, 1);
    EXPECT_EQ(s.identify, simtool::Identify::kBlinking);
    EXPECT_EQ(s.dcmi.max, 400);
    // Feature values may be booleans or integers; true becomes 1.
    EXPECT_EQ(s.features.at("CONFIG_A"), 1);
    EXPECT_EQ(s.features.at("CONFIG_B"), 0);
    EXPECT_TRUE(s.thread_monitor);
    ASSERT_EQ(s.sensors.size(), 2u);
    EXPECT_EQ(s.sensors[0].settings.available, false);
    EXPECT_EQ(s.sensors[1].ref.lun, 1);
    // The path is kept with the reference so that the later check against the platform can still
    // say which entry is wrong.
    EXPECT_EQ(s.sensors[1].ref.path, "$.sensors[1]");
    ASSERT_EQ(s.psus.size(), 1u);
    EXPECT_EQ(s.psus[0].info.psu_status, 64);
    // The value is stored in millivolts as given, without conversion.
    EXPECT_EQ(s.psus[0].info.input_voltage, 12345u);
    EXPECT_STREQ(s.psus[0].info.manufacturer, "Maker Inc");
    EXPECT_EQ(s.sensor_names.at(0).name, "PSU1 Status");
    ASSERT_EQ(s.store.size(), 4u);
    // Store entries keep document order: A, S, Z, H, which puts the sorted set at index 2. Its
    // members also stay as listed, z1 before z0.
    EXPECT_EQ(s.store[0].first, "Redfish:A");
    EXPECT_EQ(s.store[2].second.members, (std::vector<std::string>{"z1", "z0"}));
    ASSERT_EQ(s.timeline.size(), 3u);
    EXPECT_EQ(s.timeline[0].pass, 3u);  // sorted by pass, keeping document order
    // The document gives passes 5, 3, 3. After sorting, the sensor change of pass 3 comes first,
    // its power change second and the identify change of pass 5 last.
    EXPECT_TRUE(s.timeline[0].sensor);
    EXPECT_EQ(s.timeline[1].power_state, 0);
    EXPECT_EQ(s.timeline[2].identify, simtool::Identify::kOff);
}

TEST(Scenario, FaultyDocumentsNameThePathOfTheFirstFault) {
    // Positions in the messages can be checked by hand. The cut-off document is 13 characters
    // long, so parsing fails at column 14, one past its end. In the second row, 42 characters come
    // before 1e400, so its offset counted from zero is 42; the number is refused because it
    // exceeds the range of a double. The model string has 64 bytes, one more than the 63 allowed,
    // and the sensor name has 17 against a limit of 15. A sensor name without "lun" counts as LUN
    // 0, so it collides with one that says 0.
    struct Case {
        const char *document;
        const char *message;
    } cases[] = {
        {"[1]", "$: expected an object"},
        {"{\"sensors\": [", "$.sensors[0]: not valid JSON: parse error at line 1, column 14"},
        {R"({"sensors": [{"number": 1, "raw_reading": 1e400}]})",
         "$.sensors[0].raw_reading: number 1e400 is out of range (byte offset 42)"},
        {R"({"dcmi": {"avg_power": 1, "avg_power": 2}})",
         "$.dcmi.avg_power: member given twice in one object"},
        {R"({"store": {"K": "a"}, "store": {}})", "$.store: member given twice in one object"},
        {R"({"psus": [{"index": 1}, {"index": 0}, {"index": 1}]})",
         "$.psus[2].index: supply 1 is already given at $.psus[0].index"},
        {R"({"sensor_names": [{"number": 1, "name": "A"}, {"number": 1, "lun": 0, "name": "B"}]})",
         "$.sensor_names[1].number: a name for sensor 1 on LUN 0 is already given at "
         "$.sensor_names[0].number"},
        {R"({"timeline": [{"pass": 2, "psus": [{"index": 0, "volts": 1}]}]})",
         "$.timeline[0].psus[0].volts: unknown member"},
        {"{\"sensorz\": []}", "$.sensorz: unknown member"},
        {R"({"sensors": {}})", "$.sensors: expected an array"},
        {R"({"sensors": [{"number": 1}, {"number": 2}, {"number": 3},
                         {"number": 4, "raw_reading": 70000}]})",
         "$.sensors[3].raw_reading: expected an integer 0..65535"},
        {R"({"sensors": [{"number": 1, "raw_reading": 4.5}]})",
         "$.sensors[0].raw_reading: expected an integer 0..65535"},
        {R"({"sensors": [{"number": 1, "raw_reading": "40"}]})",
         "$.sensors[0].raw_reading: expected an integer 0..65535"},
        {R"({"sensors": [{"raw_reading": 1}]})", "$.sensors[0].number: missing"},
        {R"({"sensors": [{"number": 256}]})", "$.sensors[0].number: expected an integer 0..255"},
        {R"({"sensors": [{"number": 1, "lun": 4}]})", "$.sensors[0].lun: expected an integer 0..3"},
        {R"({"sensors": [{"number": 1, "severity": -1}]})",
         "$.sensors[0].severity: expected an integer 0..255"},
        {R"({"sensors": [{"number": 1, "state_mask": 32768}]})",
         "$.sensors[0].state_mask: expected an integer 0..32767"},
        {R"({"sensors": [{"number": 1, "reading_status": 64, "available": true}]})",
         "$.sensors[0].available: conflicts with reading_status"},
        {R"({"sensors": [{"number": 1, "skip": 1}]})", "$.sensors[0].skip: expected true or false"},
        {R"({"identify": "on"})", "$.identify: expected one of \"off\", \"lit\", \"blinking\""},
        {R"({"power_state": 300})", "$.power_state: expected an integer 0..255"},
        {R"({"power_state": "standby"})", "$.power_state: expected one of \"on\", \"off\""},
        {R"({"dcmi": {"avg_power": 65536}})", "$.dcmi.avg_power: expected an integer 0..65535"},
        {R"({"features": {"CONFIG_X": "yes"}})", "$.features.CONFIG_X: expected an integer"},
        {R"({"psus": [{"index": 0, "manufacturer": 5}]})",
         "$.psus[0].manufacturer: expected a string"},
        {R"({"psus": [{"index": 0, "model": "0123456789012345678901234567890123456789012345678901234567890123"}]})",
         "$.psus[0].model: expected a string of at most 63 bytes"},
        {R"({"psus": [{"status": 0}]})", "$.psus[0].index: missing"},
        {R"({"psus": [{"index": 0, "input_voltage_mv": -1}]})",
         "$.psus[0].input_voltage_mv: expected an integer 0..4294967295"},
        {R"({"sensor_names": [{"number": 1, "name": "a name of sixteen"}]})",
         "$.sensor_names[0].name: expected a string of at most 15 bytes"},
        {R"({"store": {"Redfish:Systems:Self:Name": 5}})",
         "$.store[\"Redfish:Systems:Self:Name\"]: expected a string or an object"},
        {R"({"store": {"K": {"list": ["a"]}}})", "$.store.K.list: unknown member"},
        {R"({"store": {"K": {"set": []}}})", "$.store.K.set: expected at least one member"},
        {R"({"store": {"K": {"hash": {"f": 1}}}})", "$.store.K.hash.f: expected a string"},
        {R"({"timeline": [{"pass": 0, "identify": "lit"}]})",
         "$.timeline[0].pass: expected an integer 1..1000000000"},
        {R"({"timeline": [{"identify": "lit"}]})", "$.timeline[0].pass: missing"},
        {R"({"timeline": [{"pass": 2}]})", "$.timeline[0]: expected a change besides \"pass\""},
        {R"({"timeline": [{"pass": 2, "sensor": {"number": 3, "raw": 1}}]})",
         "$.timeline[0].sensor.raw: unknown member"},
        {R"({"chassis": 7})", "$.chassis: expected a string"},
        {R"({"polling_interval_ms": -5})", "$.polling_interval_ms: expected an integer 0..3600000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        // Only ScenarioError is caught, so any other exception escapes and fails the test.
        try {
            simtool::parse_scenario(c.document);
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError &error) {
            // Compares just the beginning of the message, so wording after the expected text is
            // not fixed by this test.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
}

TEST(Scenario, SensorReferencesMustNameOneSensorOfThePlatform) {
    // Sensors keep pointers into this container, so it has to be declared before them and must not
    // move its elements when it grows, which a deque guarantees for push_back.
    std::deque<SdrRecord> stored;
    sim::SdrFields threshold_supply = sdrsample::temperature(5, 50);
    // Type 8 is the power supply type in IPMI. Built from a temperature record, this sensor stays
    // a threshold one.
    threshold_supply.sensor_type = 8;
    // Number 12 exists on LUNs 0 and 1, so a reference to it must give the LUN; 13 exists once and
    // needs none. The compact record is shared by two sensors, 40 and 41, which makes 42 unknown
    // and limits the supplies to 0 and 1.
    const sim::SdrBytes dump =
        sim::sdr_dump({sim::full_sdr_bytes(sdrsample::temperature(1, 12, "Temp", 0)),
                       sim::full_sdr_bytes(sdrsample::temperature(2, 12, "Temp", 1)),
                       sim::full_sdr_bytes(sdrsample::temperature(3, 13)),
                       // two discrete power-supply sensors
                       sim::compact_sdr_bytes(sdrsample::supplies(4, 40, 2)),
                       // a threshold one, which asks for no supply
                       sim::full_sdr_bytes(threshold_supply)});
    const auto sensors =
        simtool::build_sensors(simtool::parse_sdr_dump(dump), [&](const SdrRecord &r) {
            stored.push_back(r);
            return &stored.back();
        });
    struct Case {
        const char *document;
        const char *message;  // empty: accepted
    } cases[] = {
        {R"({"sensors": [{"number": 13}, {"number": 12, "lun": 1}]})", ""},
        {R"({"sensors": [{"number": 13}, {"number": 77}]})",
         "$.sensors[1].number: no sensor 77 in the SDR repository"},
        {R"({"sensors": [{"number": 12, "lun": 2}]})",
         "$.sensors[0].number: no sensor 12 on LUN 2 in the SDR repository"},
        {R"({"sensors": [{"number": 12}]})",
         "$.sensors[0].number: sensor 12 is on more than one LUN"},
        {R"({"timeline": [{"pass": 2, "sensor": {"number": 9}}]})",
         "$.timeline[0].sensor.number: no sensor 9"},
        {R"({"sensors": [{"number": 13}, {"number": 12, "lun": 1}, {"number": 13, "severity": 1}]})",
         "$.sensors[2].number: sensor 13 is already set at $.sensors[0]"},
        {R"({"sensor_names": [{"number": 41, "name": "PSU B"}, {"number": 42, "name": "PSU C"}]})",
         "$.sensor_names[1].number: no sensor 42 on LUN 0 in the SDR repository"},
        {R"({"psus": [{"index": 0}, {"index": 1}], "timeline": [{"pass": 3, "psus": [{"index": 1}]}]})",
         ""},
        {R"({"psus": [{"index": 0}, {"index": 2}]})",
         "$.psus[1].index: the library never asks for supply 2: the platform's 2 discrete "
         "power-supply sensors ask for supplies 0..1"},
        {R"({"timeline": [{"pass": 3, "psus": [{"index": 6}]}]})",
         "$.timeline[0].psus[0].index: the library never asks for supply 6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        try {
            // Parsing happens inside the same try, so a document that fails to parse would also
            // reach the handler, where its message would not match.
            simtool::check_sensor_refs(simtool::parse_scenario(c.document), sensors);
            // Reached only when nothing was thrown, so a row that expects a message fails here.
            EXPECT_STREQ(c.message, "");
        } catch (const ScenarioError &error) {
            // Needed because the prefix test below succeeds for an empty message: without this
            // line, a row meant to be accepted would pass even when it was refused.
            EXPECT_NE(*c.message, '\0') << error.what();
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
}

// A timeline entry for a supply starts from what is already set for that index and replaces only
// the members it names. The document lists passes 8, 4 and 6, and the entries are read back as 4,
// 6 and 8.
TEST(Scenario, TimelineSupplyChangesKeepWhatTheyLeaveOut) {
    const Scenario s = simtool::parse_scenario(R"({
      "psus": [{"index": 1, "status": 0, "input_voltage_mv": 230000, "manufacturer": "Maker"}],
      "timeline": [{"pass": 8, "psus": [{"index": 1, "status": 0, "input_voltage_mv": 229000}]},
                   {"pass": 4, "psus": [{"index": 1, "status": 8, "input_voltage_mv": 0}]},
                   {"pass": 6, "psus": [{"index": 0, "model": "New"}]}]
    })");
    ASSERT_EQ(s.timeline.size(), 3u);
    const simtool::PsuEntry &lost = s.timeline[0].psus.at(0);
    EXPECT_EQ(lost.index, 1);
    EXPECT_EQ(lost.info.psu_status, 8);
    // A given 0 is a value like any other and replaces 230000; only a missing member keeps the old
    // one.
    EXPECT_EQ(lost.info.input_voltage, 0u);
    EXPECT_STREQ(lost.info.manufacturer, "Maker");
    const simtool::PsuEntry &added = s.timeline[1].psus.at(0);
    EXPECT_EQ(added.index, 0);
    EXPECT_STREQ(added.info.model, "New");
    // Supply 0 has no entry under "psus", so there is nothing to carry over and its other texts
    // are empty. The "Maker" of supply 1 must not leak in.
    EXPECT_STREQ(added.info.manufacturer, "");
    const simtool::PsuEntry &back = s.timeline[2].psus.at(0);
    EXPECT_EQ(back.info.psu_status, 0);
    EXPECT_EQ(back.info.input_voltage, 229000u);
    // The pass 8 entry names status and voltage only, so the manufacturer still comes from the
    // starting entry.
    EXPECT_STREQ(back.info.manufacturer, "Maker");
}

TEST(Scenario, SettingsChangeOnlyWhatTheyName) {
    SensorRecord record{};
    // 0xC0 has bits 7 and 6 set. In an IPMI sensor reading, bit 6 means scanning is enabled and
    // bit 5 means the reading is unavailable.
    record.reading_status = 0xC0;
    record.raw_reading = 7;
    record.record_flags = 0x01;
    simtool::SensorSettings s;
    s.available = false;
    s.skip = true;
    simtool::apply_settings(record, s);
    // Making the sensor unavailable clears bit 6 and sets bit 5 while bit 7 stays: 0xC0 - 0x40 +
    // 0x20 = 0xA0.
    EXPECT_EQ(record.reading_status, 0xA0);
    // Skipping sets the top bit and keeps the flag already there: 0x01 | 0x80 = 0x81.
    EXPECT_EQ(record.record_flags, 0x81);
    EXPECT_EQ(record.raw_reading, 7);
    // Empties the settings, so the second call applies only the members set below, on top of the
    // record the first call left.
    s = {};
    s.available = true;
    s.severity = 4;
    s.skip = false;
    simtool::apply_settings(record, s);
    // The exact reverse of the first change: bit 5 is cleared and bit 6 set again, so 0xA0 returns
    // to 0xC0.
    EXPECT_EQ(record.reading_status, 0xC0);
    EXPECT_EQ(record.severity, 4);
    // Setting skip to false clears the top bit, 0x81 to 0x01. That differs from leaving skip out,
    // which would not touch the flag.
    EXPECT_EQ(record.record_flags, 0x01);
}
