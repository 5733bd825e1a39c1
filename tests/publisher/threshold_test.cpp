// SPDX-License-Identifier: Apache-2.0
// Threshold publication: change detection by pass position, health,
// absence, physical context, key overflow and the telemetry one-shots.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "file_text.h"
#include "publisher_fixture.h"
#include "sim_logs.h"

using testsupport::Monitor;
using testsupport::PublisherTest;
using testsupport::read_file;

namespace {

// The digits after the sensor number are its qualifier: sensor 12 with qualifier 0 gives 12_0.
// Both constants therefore fit only a sensor numbered 12 with qualifier 0 in the chassis Self.
const std::string kTemp = "Redfish:Chassis:Self:Thermal:Temperatures:12_0";
const std::string kNumber = "Redfish:Chassis:Self:Sensors:12:Key";

// Number and record id are separate so that a test can register several records side by side.
// Fields left at their defaults convert a raw 40 to 40.000000, and callers change sensor_type,
// entity_id or the factors on the returned copy before registering it.
sim::SdrFields temperature(uint8_t number, uint16_t record_id) {
    sim::SdrFields f;
    f.record_id = record_id;
    f.sensor_number = number;
    f.sensor_type = 1;
    f.id = "Temp " + std::to_string(number);
    return f;
}

// Tests compare the whole vector, so the order and the count of the commands matter: the reading
// under both keys, then state, then health. The value must be spelled with six decimals, as in
// 40.000000.
std::vector<std::string> reading_and_health(const std::string &value, const std::string &health) {
    return {"SET " + kTemp + ":ReadingCelsius " + value,
            "HSET " + kNumber + " Reading " + value,
            "HSET " + kTemp + ":Status State Enabled",
            "HSET " + kNumber + " Status:State Enabled",
            "HSET " + kTemp + ":Status Health " + health,
            "HSET " + kNumber + " Status:Health " + health};
}

}  // namespace

// Most tests run two passes before they look at the store. An entry of threshold_old_data starts
// zeroed, so the first pass only claims it for the sensor, and a later pass at the same position
// compares against it and publishes.
class Threshold : public PublisherTest {
  protected:
    void SetUp() override {
        PublisherTest::SetUp();
        sensor = sim::add_full_sensor(temperature(12, 12));
    }
    // The path lies below the test's own root, so the real /tmp of the machine is not touched.
    std::string trigger_path() { return root().file("/tmp/telemetry-start"); }

    // A sensor of each telemetry one-shot: a fan published by number (stage
    // 3), a processor sensor found in the CUPS list (stage 4), reading 90.
    SensorRecord one_shot_sensor(bool cups) {
        sim::SdrFields f = temperature(cups ? 70 : 60, cups ? 70 : 60);
        f.sensor_type = cups ? 7 : 4;
        // The record id holds a space where the list entry has an underscore. The lookup has to
        // match the underscored form, which is also the name used in the published keys.
        if (cups) {
            f.id = "CPU0 Util";
            set_cups({"CPU0_Util"});
        }
        SensorRecord record = sim::add_full_sensor(f);
        // A fresh entry holds reading 0 and severity 0, so a raw reading other than 0 is needed
        // for the second pass to see a change and reach the trigger.
        record.raw_reading = 90;
        return record;
    }
    static const uint8_t &one_shot_flag(bool cups) {
        return cups ? init_telemetry_cups : init_telemetry_fan;
    }
    // What the log holds once the trigger path refused the write with error.
    std::vector<std::string> trigger_refused_log(int error) {
        // The trailing newline is part of the logged text. The reason is built with strerror from
        // the same errno value, so the expectation follows the wording of the C library in use.
        return {"[ipmi_redis:1590]Telemetry trigger " + trigger_path() +
                " not written: " + std::strerror(error) + "\n"};
    }

    SensorRecord sensor{};
};

// A zeroed entry names sensor 0, not 12, so pass one only stores the number and leaves state_level
// at 0. Pass two finds its own number, sees 40 against 0 and publishes at level 2. Pass three
// finds nothing changed and sends no command.
TEST_F(Threshold, FirstPassClaimsSecondPublishesReadingAndHealthThirdIsQuiet) {
    sensor.raw_reading = 40;
    EXPECT_TRUE(commands_of_pass({&sensor}).empty());
    EXPECT_EQ(sensor_count, 1);
    EXPECT_EQ(state_level, 0);

    EXPECT_EQ(commands_of_pass({&sensor}), reading_and_health("40.000000", "OK"));
    EXPECT_EQ(state_level, 2);
    // The entry keeps the raw reading, not the converted one, together with the level reached.
    // These are what the next pass at position 0 compares with.
    EXPECT_EQ(threshold_old_data[0].sensor_number, 12);
    EXPECT_EQ(threshold_old_data[0].reading, 40);
    EXPECT_EQ(threshold_old_data[0].published_level, 2);

    EXPECT_TRUE(commands_of_pass({&sensor}).empty());
    EXPECT_EQ(server().get(kTemp + ":ReadingCelsius"), "40.000000");
}

TEST_F(Threshold, HealthFollowsSeverityAndIsOnlyRewrittenWhenItChanges) {
    sensor.raw_reading = 40;
    pass({&sensor});
    pass({&sensor});
    // Two health columns are needed because the two hashes can differ: severity 7 writes OK to the
    // Sensors hash but leaves the Health of the Status hash as it was.
    struct Step {
        uint8_t severity;
        uint16_t raw;
        const char *status_health;   // Health of the Status hash after the pass
        const char *sensors_health;  // Status:Health of the Sensors hash
        bool health_written;
    };
    // Each step starts from what the step before left behind, so the order matters. Going from
    // severity 3 to 6 keeps the text Critical, yet health is written again, because the severity
    // number is compared and not its text.
    const Step steps[] = {
        {1, 40, "Warning", "Warning", true},
        {1, 41, "Warning", "Warning", false},
        {0, 41, "OK", "OK", true},
        {3, 41, "Critical", "Critical", true},
        {6, 41, "Critical", "Critical", true},
        {7, 41, "Critical", "OK", true},
        {2, 41, "Warning", "Warning", true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE("severity " + std::to_string(step.severity) + " raw " +
                     std::to_string(step.raw));
        sensor.severity = step.severity;
        sensor.raw_reading = step.raw;
        const auto seen = commands_of_pass({&sensor});
        ASSERT_FALSE(seen.empty());
        // The reading leads even when only the severity moved, as in the step from severity 1 to 0
        // at an unchanged raw 41.
        EXPECT_EQ(seen[0],
                  "SET " + kTemp + ":ReadingCelsius " + std::to_string(step.raw) + ".000000");
        // A changed severity gives two reading, two state and two health commands, six in all.
        // Severity 7 lacks the one for the Status hash, which makes five. A changed reading alone
        // gives two.
        EXPECT_EQ(seen.size(), step.health_written ? (step.severity <= 6 ? 6u : 5u) : 2u);
        EXPECT_EQ(server().hget(kTemp + ":Status", "Health"), step.status_health);
        EXPECT_EQ(server().hget(kNumber, "Status:Health"), step.sensors_health);
    }
}

TEST_F(Threshold, AbsenceIsPublishedOnceAndTheReturnRepublishesEverything) {
    // A reading counts as available with 0x40 set and 0x20 clear. The value 0x60 shows that 0x20
    // wins over 0x40, and 0x00 that the lack of 0x40 is enough.
    for (uint8_t unavailable : {uint8_t{0x20}, uint8_t{0x00}, uint8_t{0x60}}) {
        SCOPED_TRACE("reading_status " + std::to_string(unavailable));
        sensor.raw_reading = 40;
        sensor.reading_status = 0x40;
        // In the first turn these two passes claim the entry and publish. In later turns 40 is
        // already published by the end of the turn before, and they change nothing.
        pass({&sensor});
        pass({&sensor});

        sensor.reading_status = unavailable;
        // The comparison is case-sensitive, so the lower-case del belongs to the expectation. The
        // reading and health are deleted rather than left stale, while the state is rewritten to
        // Absent under both keys.
        EXPECT_EQ(
            commands_of_pass({&sensor}),
            (std::vector<std::string>{
                "del " + kTemp + ":ReadingCelsius", "HSET " + kTemp + ":Status State Absent",
                "HDEL " + kTemp + ":Status Health", "HDEL " + kNumber + " Reading",
                "HSET " + kNumber + " Status:State Absent", "HDEL " + kNumber + " Status:Health"}));
        EXPECT_FALSE(server().exists(kTemp + ":ReadingCelsius"));
        EXPECT_EQ(server().hgetall(kNumber),
                  (std::map<std::string, std::string>{{"Status:State", "Absent"}}));
        // Level 1 records that absence was published. It keeps the next absent pass quiet, and
        // since it is not 2, the return is published in full although the raw reading is still 40.
        EXPECT_EQ(threshold_old_data[0].published_level, 1);
        EXPECT_TRUE(commands_of_pass({&sensor}).empty());

        // Back with the very reading last published: published again anyway.
        sensor.reading_status = 0x40;
        EXPECT_EQ(commands_of_pass({&sensor}), reading_and_health("40.000000", "OK"));
    }
}

// Number 0 equals the number in a zeroed entry, so this sensor looks as if it had claimed its
// position already and skips the silent first pass.
TEST_F(Threshold, SensorNumberZeroPublishesFromTheStartAndItsAbsenceEveryPass) {
    SensorRecord zero = sim::add_full_sensor(temperature(0, 50));
    const std::string type_key = "Redfish:Chassis:Self:Thermal:Temperatures:0_0";
    zero.raw_reading = 40;
    EXPECT_EQ(commands_of_pass({&zero}).size(), 6u);  // reading and health at once

    zero.reading_status = 0x20;
    // Two absent passes in a row each send the full six commands, unlike sensor 12, whose second
    // absent pass is quiet.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto seen = commands_of_pass({&zero});
        ASSERT_EQ(seen.size(), 6u);
        EXPECT_EQ(seen[0], "del " + type_key + ":ReadingCelsius");
    }
    // Its entry was never marked, so the same reading coming back is no change.
    zero.reading_status = 0x40;
    EXPECT_TRUE(commands_of_pass({&zero}).empty());
    zero.raw_reading = 41;
    EXPECT_EQ(commands_of_pass({&zero}).size(), 6u);  // health again: its level stays 0
}

TEST_F(Threshold, ASensorMeetingAnotherSensorsEntryClaimsItWithoutPublishing) {
    SensorRecord second = sim::add_full_sensor(temperature(13, 13));
    sensor.raw_reading = 40;
    second.raw_reading = 50;
    pass({&sensor, &second});
    // Six commands for each of the two sensors, which claimed positions 0 and 1 in the pass
    // before.
    EXPECT_EQ(commands_of_pass({&sensor, &second}).size(), 12u);

    // Sensor 12 is gone: 13 now stands at position 0, which held 12.
    EXPECT_TRUE(commands_of_pass({&second}).empty());
    // Claiming replaces only the number here. The reading 40 and level 2 left by sensor 12 stay in
    // the entry, and the next pass compares the raw 50 of sensor 13 with them.
    EXPECT_EQ(threshold_old_data[0].sensor_number, 13);
    // Its reading differs from what the entry holds, its severity does not,
    // and the entry's level is 2: the reading only.
    EXPECT_EQ(commands_of_pass({&second}),
              (std::vector<std::string>{
                  "SET Redfish:Chassis:Self:Thermal:Temperatures:13_0:ReadingCelsius 50.000000",
                  "HSET Redfish:Chassis:Self:Sensors:13:Key Reading 50.000000"}));
}

TEST_F(Threshold, FailedLookupDoesNotTakeAPassPosition) {
    SensorRecord lost = sensor;
    // This record is built but not added to the simulated repository, so looking it up fails. It
    // has to outlive the pass because lost.sdr_ref points at it.
    SdrRecord unregistered = sim::full_sdr(temperature(14, 99));
    lost.sdr_ref = &unregistered;
    lost.sensor_number = 14;
    lost.power_on_delay = 30;
    SensorRecord second = sim::add_full_sensor(temperature(13, 13));
    pass({&lost, &second});
    // Had the failed sensor taken a position, the count would be 2 and sensor 13 would stand at
    // index 1. Its delay of 30 must not reach PowerOnDelay either.
    EXPECT_EQ(sensor_count, 1);
    EXPECT_EQ(threshold_old_data[0].sensor_number, 13);
    EXPECT_EQ(PowerOnDelay, 0);
    EXPECT_TRUE(sim::logs().empty());  // a failed lookup is not logged here
}

// The longest key for this sensor ends in :PhysicalContext. It has 16 characters before the
// chassis name and 42 after it, so a name of 41 gives 99 and one of 42 gives 100. The reading key
// is one character shorter and would still fit at 42, yet the whole sensor is dropped.
TEST_F(Threshold, ContextKeyOfNinetyNineCharactersFitsAndOneMoreIsRefused) {
    sensor.raw_reading = 40;
    for (std::size_t length : {std::size_t{41}, std::size_t{42}}) {
        SCOPED_TRACE(length);
        server().flushall();
        sim::clear_logs();
        // The table outlives a turn of the loop. Without clearing it, the entry would still name
        // sensor 12 from the first turn, and the check for number 0 in the refused case would
        // fail.
        std::memset(threshold_old_data, 0, sizeof threshold_old_data);
        const std::string chassis(length, 'c');
        set_chassis(chassis);
        pass({&sensor});
        pass({&sensor});
        const std::string reading_key =
            "Redfish:Chassis:" + chassis + ":Thermal:Temperatures:12_0:ReadingCelsius";
        if (length == 41) {
            EXPECT_EQ(server().get(reading_key), "40.000000");
            EXPECT_EQ(sensor_count, 1);
            EXPECT_EQ(logged("[ipmi_redis:1221]!!-- Buffer OverFlow --!!"), 0);
        } else {
            EXPECT_TRUE(server().keys("Redfish:Chassis:*").empty());
            EXPECT_EQ(sensor_count, 0);
            EXPECT_EQ(threshold_old_data[0].sensor_number, 0);
            // One line for each of the two passes: the overflow is logged every time it happens,
            // not once per sensor.
            EXPECT_EQ(logged("[ipmi_redis:1221]!!-- Buffer OverFlow --!!"), 2);
        }
    }
}

// Every key of a sensor's set is measured before any is built: each fits
// at 99 characters and is refused at 100 under its own line, whatever parts
// make its length (the class's word, a number and qualifier of three
// digits, a name renamed because it is all digits). The chassis name is the
// only length a case turns, below the 54 characters its prefixes allow.
TEST_F(Threshold, EveryKeyOfTheSetFitsAtNinetyNineCharactersAndIsRefusedAtAHundred) {
    struct Case {
        uint8_t type;
        uint8_t number;
        uint8_t qualifier;
        const char *cups_name;  // published by this name; nullptr: by number
        std::size_t chassis;    // the chassis name's length that makes the key 99 characters
        const char *key;        // the key, "{C}" standing for the chassis name
        int line;               // logged when the key is 100 characters
    };
    const Case cases[] = {
        {1, 200, 100, nullptr, 38,
         "Redfish:Chassis:{C}:Thermal:Temperatures:200_100:PhysicalContext", 1221},
        {4, 12, 0, nullptr, 49, "Redfish:Chassis:{C}:Thermal:Fans:12_0:PhysicalContext", 1221},
        {2, 12, 0, nullptr, 47, "Redfish:Chassis:{C}:Power:Voltages:12_0:PhysicalContext", 1221},
        {8, 12, 0, nullptr, 42, "Redfish:Chassis:{C}:Power:PowerSupplies:12_0:PhysicalContext",
         1221},
        {7, 70, 0, "1234567890123456", 38,
         "Redfish:Chassis:{C}:Sensors:SdrNameOfDigits_1234567890123456:Key", 1236},
    };
    for (const Case &c : cases) {
        for (const std::size_t length : {c.chassis, c.chassis + 1}) {
            std::string key = c.key;
            const std::string chassis(length, 'c');
            key.replace(key.find("{C}"), 3, chassis);
            SCOPED_TRACE(key);
            forget_publications();
            sim::clear_logs();
            sim::SdrFields f = temperature(c.number, c.number);
            f.sensor_type = c.type;
            f.entity_id = 7;
            if (c.cups_name != nullptr) f.id = c.cups_name;
            set_cups(c.cups_name != nullptr ? std::vector<std::string>{c.cups_name}
                                            : std::vector<std::string>{});
            SensorRecord record = sim::add_full_sensor(f);
            record.sensor_qualifier = c.qualifier;
            record.raw_reading = 40;
            set_chassis(chassis);
            pass({&record});
            pass({&record});
            if (length == c.chassis) {
                ASSERT_EQ(key.size(), 99u);
                EXPECT_TRUE(server().exists(key));
                EXPECT_EQ(sensor_count, 1);
                EXPECT_TRUE(testsupport::logged(130, "OverFlow").empty());
            } else {
                EXPECT_TRUE(server().keys("Redfish:Chassis:*").empty());
                EXPECT_EQ(sensor_count, 0);
                EXPECT_EQ(testsupport::logged(130, "OverFlow"),
                          std::vector<std::string>(
                              2, testsupport::at_line(c.line) + "!!-- Buffer OverFlow --!!"));
            }
        }
    }
}

// Of two keys that do not fit, the one built first is the one logged: a
// temperature sensor in a Node Manager list whose PhysicalContext key and
// name key are both too long names its PhysicalContext key only.
TEST_F(Threshold, OfTwoKeysThatDoNotFitTheFirstBuiltIsLogged) {
    sim::SdrFields f = temperature(12, 12);
    f.id = "1234567890123456";
    set_nm_temp({f.id});
    sensor = sim::add_full_sensor(f);
    sensor.raw_reading = 40;
    set_chassis(std::string(42, 'c'));  // PhysicalContext key 100 characters, name key 103
    pass({&sensor});
    EXPECT_EQ(testsupport::logged(130, "OverFlow"),
              std::vector<std::string>{testsupport::at_line(1221) + "!!-- Buffer OverFlow --!!"});
    EXPECT_EQ(sensor_count, 0);
}

TEST_F(Threshold, PhysicalContextFollowsTheEntity) {
    struct Case {
        uint8_t entity;
        const char *context;  // "" for none
    };
    // Entities 10 and 0 have no context. They are here to show that their reading is published all
    // the same.
    const Case cases[] = {
        {3, "CPU"}, {45, "CPU"}, {7, "SystemBoard"}, {19, "PowerSupply"}, {32, "Memory"},
        {10, ""},   {0, ""}};
    std::vector<SensorRecord> sensors;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        sim::SdrFields f = temperature(static_cast<uint8_t>(20 + i), static_cast<uint16_t>(20 + i));
        f.entity_id = cases[i].entity;
        sensors.push_back(sim::add_full_sensor(f));
        sensors.back().raw_reading = 30;
    }
    // The pointers are taken only once the vector is complete, because push_back may move its
    // elements and leave earlier pointers dangling.
    std::vector<SensorRecord *> order;
    for (SensorRecord &s : sensors) order.push_back(&s);
    pass(order);
    pass(order);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("entity " + std::to_string(cases[i].entity));
        const std::string n = std::to_string(20 + i);
        EXPECT_EQ(
            server().get("Redfish:Chassis:Self:Thermal:Temperatures:" + n + "_0:PhysicalContext"),
            cases[i].context);
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:" + n + ":Key", "PhysicalContext"),
                  cases[i].context);
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:" + n + ":Key", "Reading"),
                  "30.000000");
    }
}

// The context goes to both keys ahead of the reading, and again ahead of the delete when the
// sensor turns absent, so a reader finds it in either state.
TEST_F(Threshold, PhysicalContextIsWrittenBeforeTheReadingAndOnAbsence) {
    sim::SdrFields f = temperature(12, 12);
    f.entity_id = 7;
    sensor = sim::add_full_sensor(f);
    sensor.raw_reading = 40;
    pass({&sensor});
    auto seen = commands_of_pass({&sensor});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "SET " + kTemp + ":PhysicalContext SystemBoard");
    EXPECT_EQ(seen[1], "HSET " + kNumber + " PhysicalContext SystemBoard");
    EXPECT_EQ(seen[2], "SET " + kTemp + ":ReadingCelsius 40.000000");
    sensor.reading_status = 0;
    seen = commands_of_pass({&sensor});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "SET " + kTemp + ":PhysicalContext SystemBoard");
    EXPECT_EQ(seen[2], "del " + kTemp + ":ReadingCelsius");
}

TEST_F(Threshold, KeysByTypeForFansVoltagesAndPowerSupplies) {
    struct Case {
        uint8_t type;
        const char *type_key;
        const char *reading_key;  // "" when the type has none
    };
    // The keys combine number and qualifier, as in 40_3 for number 40 with qualifier 3. Power
    // supplies have no reading key of their own, so their value is found only in the Sensors hash.
    const Case cases[] = {
        {4, "Redfish:Chassis:Self:Thermal:Fans:40_3",
         "Redfish:Chassis:Self:Thermal:Fans:40_3:ReadingRPM"},
        {2, "Redfish:Chassis:Self:Power:Voltages:41_3",
         "Redfish:Chassis:Self:Power:Voltages:41_3:ReadingVolts"},
        {8, "Redfish:Chassis:Self:Power:PowerSupplies:42_3", ""},
    };
    std::vector<SensorRecord> sensors;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        sim::SdrFields f = temperature(static_cast<uint8_t>(40 + i), static_cast<uint16_t>(40 + i));
        f.sensor_type = cases[i].type;
        // With M = 2 a raw 100 becomes 200, so a raw value published without conversion would be
        // noticed.
        f.m = 2;
        sensors.push_back(sim::add_full_sensor(f));
        sensors.back().sensor_qualifier = 3;
        sensors.back().raw_reading = 100;
    }
    pass({&sensors[0], &sensors[1], &sensors[2]});
    pass({&sensors[0], &sensors[1], &sensors[2]});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("type " + std::to_string(cases[i].type));
        const std::string number_key =
            "Redfish:Chassis:Self:Sensors:" + std::to_string(40 + i) + ":Key";
        EXPECT_EQ(server().hget(number_key, "Reading"), "200.000000");
        EXPECT_EQ(server().hget(std::string(cases[i].type_key) + ":Status", "Health"), "OK");
        if (cases[i].reading_key[0] != '\0') {
            EXPECT_EQ(server().get(cases[i].reading_key), "200.000000");
        } else {
            // The wildcard catches a reading key with whatever unit suffix under the power supply,
            // not just one known name.
            EXPECT_TRUE(server().keys(std::string(cases[i].type_key) + ":Reading*").empty());
        }
    }
    EXPECT_TRUE(sim::psu_calls().empty());  // threshold supplies never ask for PSU data
    EXPECT_EQ(PSUIndex, 0);
}

// The trigger file holds exactly what "echo 3" wrote, is written by the
// library itself (no shell), below the root, and only once per process.
TEST_F(Threshold, FirstFanPublishedByNumberWritesTheTriggerOnce) {
    sim::SdrFields f = temperature(60, 60);
    f.sensor_type = 4;
    SensorRecord fan1 = sim::add_full_sensor(f);
    // The same fields serve for the second fan, with a new number and record id to keep the two
    // records apart.
    f.sensor_number = 61;
    f.record_id = 61;
    SensorRecord fan2 = sim::add_full_sensor(f);
    fan1.raw_reading = fan2.raw_reading = 90;
    pass({&fan1, &fan2});
    EXPECT_NE(access(trigger_path().c_str(), F_OK), 0);  // nothing published yet
    EXPECT_EQ(init_telemetry_fan, 0);
    pass({&fan1, &fan2});
    EXPECT_EQ(read_file(trigger_path()), "3\n");
    EXPECT_EQ(init_telemetry_fan, 1);
    EXPECT_EQ(init_telemetry_cups, 0);

    // Removing the file makes a second write visible: if it exists after the next pass, the
    // trigger was written again. The readings change to 91 so that both fans do publish in that
    // pass.
    ASSERT_EQ(std::remove(trigger_path().c_str()), 0);
    fan1.raw_reading = fan2.raw_reading = 91;
    pass({&fan1, &fan2});
    EXPECT_NE(access(trigger_path().c_str(), F_OK), 0);
    EXPECT_TRUE(sim::shell_commands().empty());
    EXPECT_TRUE(testsupport::logged(130, "").empty());
}

// A symbolic link planted at the trigger path is refused: the file it names
// keeps its bytes, the failure is logged once, and the one-shot counts as
// run, so no later pass tries again.
TEST_F(Threshold, SymlinkAtTheTriggerPathIsRefusedLoggedOnceAndNotRetried) {
    const std::string victim = root().file("/var/precious");
    // Both one-shots write to the same path, so each has to refuse the link. The turns use
    // different flags, so neither is blocked by the other having run.
    for (const bool cups : {false, true}) {
        SCOPED_TRACE(cups ? "CUPS sensor" : "fan");
        forget_publications();
        std::ofstream(victim) << "precious\n";
        // The link left by the previous turn has to go first, or symlink would fail with EEXIST.
        // Removing it deletes the link itself and not the file it names.
        std::remove(trigger_path().c_str());
        ASSERT_EQ(symlink(victim.c_str(), trigger_path().c_str()), 0);
        SensorRecord record = one_shot_sensor(cups);
        pass({&record});
        pass({&record});
        EXPECT_EQ(one_shot_flag(cups), 1);
        // ELOOP is what open reports for a symbolic link under O_NOFOLLOW.
        const std::vector<std::string> expected = trigger_refused_log(ELOOP);
        EXPECT_EQ(testsupport::logged(130, ""), expected);
        // A new reading makes the sensor publish again, which is when a retry would happen. The
        // log must still hold the single line from before.
        record.raw_reading = 91;
        pass({&record});
        pass({&record});
        EXPECT_EQ(testsupport::logged(130, ""), expected);
        EXPECT_EQ(read_file(victim), "precious\n");
        // lstat describes the link itself. A plain stat would follow it and report a regular file.
        struct stat info {};
        EXPECT_EQ(lstat(trigger_path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
}

// A hard link at the trigger path to a file only root may read (O_NOFOLLOW
// does not see it, and the file became "3\n"), or a trigger file another
// user created: neither is written, the refusal says why, once, and the
// one-shot counts as run. The planted file keeps its bytes and owner.
// A file size limit (RLIMIT_FSIZE) of one byte, below the trigger's two,
// with SIGXFSZ at its default disposition as a host leaves it: the write
// past the limit ended the host (here a child process). It fails as a
// write, and the failure is logged like any other.
TEST_F(Threshold, FileSizeLimitFailsTheTriggerWriteInsteadOfEndingTheHost) {
    SensorRecord record = one_shot_sensor(false);
    pass({&record});  // claims the entry; the next pass publishes the fan
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{1, 1};
        setrlimit(RLIMIT_FSIZE, &limit);
        pass({&record});
        _exit(testsupport::logged(130, "") == trigger_refused_log(EFBIG) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the refused write was not logged as such";
}

// A hard link at the trigger path to a file only root may read (O_NOFOLLOW
// does not see it, and the file became "3\n"), or a trigger file another
// user created: neither is written, the refusal says why, once, and the
// one-shot counts as run. The planted file keeps its bytes and owner.
TEST_F(Threshold, HardLinkOrForeignFileAtTheTriggerPathIsRefusedAndLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a file of another user";
    struct Case {
        const char *fault;
        bool hard_link;  // else a file of nobody's
        // The tail of the log line. These refusals come with a text of their own instead of an
        // errno message.
        const char *reason;
    };
    const Case cases[] = {
        {"hard link to a root-only file", true, "has other hard links"},
        {"trigger file created by another user", false, "owned by another user"},
    };
    const std::string secret = root().file("/var/secret");
    for (const Case &c : cases) {
        for (const bool cups : {false, true}) {
            SCOPED_TRACE(std::string(c.fault) + (cups ? ", CUPS sensor" : ", fan"));
            forget_publications();
            // Each flag is used twice in this test, once per fault. Without the reset the second
            // fault would find the one-shot already run and the trigger path would not be tried.
            init_telemetry_fan = init_telemetry_cups = 0;
            std::remove(trigger_path().c_str());
            std::remove(secret.c_str());
            if (c.hard_link) {
                std::ofstream(secret) << "root only\n";
                ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
                ASSERT_EQ(link(secret.c_str(), trigger_path().c_str()), 0);
            } else {
                std::ofstream(trigger_path()) << "nobody's\n";
                // The numeric owner 65534 is the customary id of nobody. Changing a file's owner
                // to another user takes root, which is why the test is skipped for others.
                ASSERT_EQ(chown(trigger_path().c_str(), 65534, 65534), 0);
            }
            SensorRecord record = one_shot_sensor(cups);
            pass({&record});
            pass({&record});
            EXPECT_EQ(one_shot_flag(cups), 1);
            EXPECT_EQ(
                testsupport::logged(130, ""),
                std::vector<std::string>{"[ipmi_redis:1590]Telemetry trigger " + trigger_path() +
                                         " not written: " + c.reason + "\n"});
            struct stat info {};
            ASSERT_EQ(lstat(trigger_path().c_str(), &info), 0);
            EXPECT_EQ(read_file(trigger_path()), c.hard_link ? "root only\n" : "nobody's\n");
            // Content, owner and link count together show that the planted file was neither
            // rewritten nor replaced. A count of 2 means the trigger path still shares its inode
            // with the secret file.
            EXPECT_EQ(info.st_uid, c.hard_link ? 0u : 65534u);
            EXPECT_EQ(info.st_nlink, c.hard_link ? 2u : 1u);
        }
    }
}

// A FIFO planted at the trigger path would make a plain open wait for a
// reader for ever, with sensor_mutex held. It is refused at once instead,
// without a reader (the fan's trigger) and with one that never reads (the
// CUPS trigger), logged once, and the one-shot counts as run.
TEST_F(Threshold, FifoAtTheTriggerPathIsRefusedWithoutWaiting) {
    for (const bool cups : {false, true}) {
        SCOPED_TRACE(cups ? "CUPS sensor, a reader holds the FIFO" : "fan, no reader");
        forget_publications();
        std::remove(trigger_path().c_str());
        ASSERT_EQ(mkfifo(trigger_path().c_str(), 0644), 0);
        // O_NONBLOCK lets the read end open at once. Without it, this open would itself wait for a
        // writer and hang the test.
        const int reader = cups ? open(trigger_path().c_str(), O_RDONLY | O_NONBLOCK) : -1;
        SensorRecord record = one_shot_sensor(cups);
        pass({&record});
        pass({&record});
        EXPECT_EQ(one_shot_flag(cups), 1);
        // A non-blocking open for writing gives ENXIO on a FIFO without a reader. With a reader
        // such an open succeeds, so the second turn expects the same error although open alone
        // would not produce it.
        const std::vector<std::string> expected = trigger_refused_log(ENXIO);
        EXPECT_EQ(testsupport::logged(130, ""), expected);
        if (reader >= 0) {
            char byte;
            // The read gives 0 when no writer has the FIFO open, or -1 when one does but sent
            // nothing. Only a positive result would mean that data arrived.
            EXPECT_LE(read(reader, &byte, 1), 0);  // nothing was written into it
            close(reader);
        }
        struct stat info {};
        EXPECT_EQ(lstat(trigger_path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}

// A store that refuses the writes of the pass that runs a one-shot, and of
// the next, makes the sensor publish again once it accepts them; the
// trigger is not written again with it.
TEST_F(Threshold, OneShotsAreNotRepeatedWhenTheStoreFailsAroundThem) {
    for (const bool cups : {false, true}) {
        SCOPED_TRACE(cups ? "CUPS sensor" : "fan");
        forget_publications();
        std::remove(trigger_path().c_str());
        SensorRecord record = one_shot_sensor(cups);
        const std::string reading_key = cups ? "Redfish:Chassis:Self:Sensors:CPU0_Util:Reading"
                                             : "Redfish:Chassis:Self:Thermal:Fans:60_0:ReadingRPM";
        pass({&record});
        // Refusal begins after the claiming pass, so the pass that should publish is the first to
        // fail.
        server().refuse_writes(true);
        pass({&record});
        // The trigger is written even though the store took none of this pass's commands: the
        // one-shot does not depend on the publication succeeding.
        EXPECT_EQ(read_file(trigger_path()), cups ? "4\n" : "3\n");
        ASSERT_EQ(std::remove(trigger_path().c_str()), 0);
        pass({&record});
        EXPECT_FALSE(server().exists(reading_key));
        server().refuse_writes(false);
        pass({&record});
        pass({&record});
        EXPECT_EQ(server().get(reading_key), "90.000000");  // published again
        // The sensor was published anew, so a file here would mean that the one-shot had run again
        // along with it.
        EXPECT_NE(access(trigger_path().c_str(), F_OK), 0);
        EXPECT_EQ(one_shot_flag(cups), 1);
    }
}

// A listed processor sensor gets keys built from its name, not its number, and its fields go out
// grouped in HMSET commands. The context follows the plain reading here, while for other
// temperature sensors it comes first.
TEST_F(Threshold, CupsSensorIsPublishedUnderItsNameAndStartsTelemetryOnce) {
    sim::SdrFields f = temperature(70, 70);
    f.sensor_type = 7;
    f.entity_id = 3;
    f.id = "CPU0 Util";
    SensorRecord cpu = sim::add_full_sensor(f);
    set_cups({"CPU0_Util"});
    set_nm_power({"CPU0_Util"});  // the CUPS list wins
    cpu.raw_reading = 55;
    pass({&cpu});
    const std::string key = "Redfish:Chassis:Self:Sensors:CPU0_Util:Key";
    EXPECT_EQ(
        commands_of_pass({&cpu}),
        (std::vector<std::string>{"SET Redfish:Chassis:Self:Sensors:CPU0_Util:Reading 55.000000",
                                  "HSET " + key + " PhysicalContext CPU",
                                  "HMSET " + key + " Id CPU0_Util Name CPU0_Util Reading 55.000000",
                                  "HMSET " + key + " Status:State Enabled Status:Health OK"}));
    EXPECT_EQ(read_file(trigger_path()), "4\n");
    ASSERT_EQ(std::remove(trigger_path().c_str()), 0);

    cpu.raw_reading = 56;
    cpu.severity = 7;
    // Severity 7 maps to OK here too, as it does in the Sensors hash of a sensor published by
    // number.
    EXPECT_EQ(commands_of_pass({&cpu}).back(),
              "HMSET " + key + " Status:State Enabled Status:Health OK");
    EXPECT_NE(access(trigger_path().c_str(), F_OK), 0);  // not written again
    EXPECT_TRUE(sim::shell_commands().empty());

    cpu.reading_status = 0x20;
    EXPECT_EQ(commands_of_pass({&cpu}),
              (std::vector<std::string>{
                  "DEL Redfish:Chassis:Self:Sensors:CPU0_Util:Reading",
                  "HSET " + key + " PhysicalContext CPU", "HDEL " + key + " Reading Status:Health",
                  "HMSET " + key + " Id CPU0_Util Name CPU0_Util Status:State Absent"}));
    EXPECT_FALSE(server().exists("Redfish:Chassis:Self:Sensors:CPU0_Util:Reading"));
    EXPECT_EQ(server().hget(key, "Status:State"), "Absent");
    // Nothing may appear under number 70, or the sensor would be listed twice.
    EXPECT_TRUE(server().keys("Redfish:Chassis:Self:Sensors:70:*").empty());
}

// Change detection works on the raw value, so going from 40 to 41 publishes again although the
// text stays 0.000000. The record uses number 12 so that the shared key constants fit.
TEST_F(Threshold, CompactRecordTemperatureIsPublishedAsZeroOnEveryChange) {
    SensorRecord compact = sim::add_compact_sensor(temperature(12, 80));
    compact.raw_reading = 40;
    pass({&compact});
    EXPECT_EQ(commands_of_pass({&compact}), reading_and_health("0.000000", "OK"));
    compact.raw_reading = 41;
    EXPECT_EQ(commands_of_pass({&compact})[0], "SET " + kTemp + ":ReadingCelsius 0.000000");
    EXPECT_TRUE(sim::conversions().empty());
}

TEST_F(Threshold, RawReadingZeroIsNotConverted) {
    sim::SdrFields f = temperature(12, 12);
    // With B = 25 a converted 0 would read 25, so the published 0.000000 proves that the
    // conversion was skipped. A raw 4 does go through it and gives 4 + 25 = 29.
    f.b = 25;  // a conversion would give 25
    sensor = sim::add_full_sensor(f);
    sensor.severity = 1;  // a change against the fresh entry
    pass({&sensor});
    pass({&sensor});
    EXPECT_EQ(server().get(kTemp + ":ReadingCelsius"), "0.000000");
    EXPECT_TRUE(sim::conversions().empty());
    sensor.raw_reading = 4;
    pass({&sensor});
    EXPECT_EQ(server().get(kTemp + ":ReadingCelsius"), "29.000000");
}

// The table has 512 entries, positions 0 to 511, so a sensor at position 512 has no entry to be
// compared with.
TEST_F(Threshold, PositionsPastTheTablePublishNothingAndAreLoggedOncePerPass) {
    sensor.raw_reading = 40;
    const std::string line =
        "[ipmi_redis:1242]Threshold table full: sensor 12 at position 512 not published";
    for (int pass_number = 1; pass_number <= 2; ++pass_number) {
        SCOPED_TRACE(pass_number);
        sensor_count = 0;
        call(sensor);  // position 0 starts the pass
        // Setting the counter stands in for 512 sensors in the pass. The monitor starts only after
        // the call at position 0, whose own publication would otherwise be counted.
        sensor_count = 512;
        Monitor monitor(server());
        call(sensor);
        call(sensor);
        EXPECT_TRUE(without_pwm(monitor.stop()).empty());
        EXPECT_EQ(sensor_count, 512);
        // Two calls past the end add one line, so the total equals the number of passes. The count
        // stays at 512, which keeps later calls of the pass out of the table as well.
        EXPECT_EQ(logged(line), pass_number);
    }
}
