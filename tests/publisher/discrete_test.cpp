// SPDX-License-Identifier: Apache-2.0
// Discrete publication: state words, the reading-available rule, change
// detection by sensor number, SDR names and the invalid-SDR and mutex paths.
#include <cerrno>

#include "publisher_fixture.h"

using testsupport::PublisherTest;

namespace {

constexpr uint8_t kSensorSpecific = 0x6F;

// The record ID is 100 above the sensor number, so sensor 30 has record 130 and a mix-up of the
// two numbers shows. The type is that of a power supply, which a test overrides when the supply
// stage would get in its way.
sim::SdrFields discrete(uint8_t number, const std::string &id) {
    sim::SdrFields f;
    f.record_id = static_cast<uint16_t>(100 + number);
    f.sensor_number = number;
    f.sensor_type = 0x08;
    f.event_reading_type = kSensorSpecific;
    f.id = id;
    return f;
}

std::string key_of(int number) {
    return "Redfish:Chassis:Self:Sensors:" + std::to_string(number) + ":Key";
}

}  // namespace

class Discrete : public PublisherTest {};

// One pass is enough to publish a discrete sensor, where threshold sensors need two. The commands
// are compared word for word and in order, then the same record is passed again and must send
// nothing.
TEST_F(Discrete, PublishesContextThenTheHashAndNothingWhileUnchanged) {
    sim::SdrFields f = discrete(30, "PS1 Status");
    f.sensor_type = 0x21;  // not a power supply: no supply stage first
    // This entity is the source of the "SystemBoard" context in the first command.
    f.entity_id = 7;
    SensorRecord sensor = sim::add_compact_sensor(f);
    sensor.raw_reading = 0x0041;
    sensor.state_mask = 0x00FF;
    const auto seen = seen_in_pass({&sensor});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].argv,
              (std::vector<std::string>{"HSET", key_of(30), "PhysicalContext", "SystemBoard"}));
    // The reading is the state word in decimal: 0x0041 with bit 15 set is 0x8041, or 32833.
    EXPECT_EQ(seen[1].argv,
              (std::vector<std::string>{"HMSET", key_of(30), "Id", "30", "Name", "PS1 Status",
                                        "Reading", "32833.000000", "Status:State", "Enabled"}));
    EXPECT_TRUE(seen_in_pass({&sensor}).empty());
    EXPECT_EQ(sensor_count, 0);  // discrete sensors take no threshold position
}

// The published word is raw AND mask, with bit 15 added. Raw 0x7F00 with mask 0x0F00 leaves
// 0x0F00, which becomes 0x8F00, or 36608; raw 0x0003 with mask 0x0001 loses its second state and
// becomes 32769.
TEST_F(Discrete, StateWordKeepsTheReportedStatesAndSetsBitFifteen) {
    struct Case {
        uint16_t raw, mask;
        const char *reading;
    };
    const Case cases[] = {
        {0x0041, 0x00FF, "32833.000000"}, {0x0003, 0x0001, "32769.000000"},
        {0x0100, 0x7FFF, "33024.000000"}, {0x0000, 0x0000, "32768.000000"},
        {0xFFFF, 0xFFFF, "65535.000000"}, {0x7F00, 0x0F00, "36608.000000"},
    };
    std::vector<SensorRecord> sensors;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        sensors.push_back(sim::add_compact_sensor(discrete(static_cast<uint8_t>(40 + i), "S")));
        sensors.back().raw_reading = cases[i].raw;
        sensors.back().state_mask = cases[i].mask;
        sensors.back().severity = 1;  // a change even for raw 0
        call(sensors.back());
    }
    // Read back only after the whole set is published, so a sensor that overwrote another one's
    // key would show.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].raw) + "/" + std::to_string(cases[i].mask));
        EXPECT_EQ(server().hget(key_of(40 + i), "Reading"), cases[i].reading);
    }
}

// A reading counts only when bit 6 is set and bit 5 is clear: 0x60 has both set and 0x20 only bit
// 5, so both are unavailable, while 0xC0 passes. An unavailable reading is a plain 0 without bit
// 15, which keeps it apart from 32768, a valid reading with no state asserted.
TEST_F(Discrete, UnavailableReadingIsZeroAndDisabled) {
    for (uint8_t status : {uint8_t{0x00}, uint8_t{0x20}, uint8_t{0x60}, uint8_t{0xC0}}) {
        SCOPED_TRACE(status);
        // The statuses share sensor 30, and two unavailable ones in a row count as no change, so
        // without this the second would not be published.
        forget_publications();
        SensorRecord sensor = sim::add_compact_sensor(discrete(30, "S"));
        sensor.raw_reading = 0x0041;
        sensor.state_mask = 0x00FF;
        sensor.reading_status = status;
        call(sensor);
        const bool available = status == 0xC0;  // bits 6:5 are 10b
        EXPECT_EQ(server().hget(key_of(30), "Reading"), available ? "32833.000000" : "0.000000");
        EXPECT_EQ(server().hget(key_of(30), "Status:State"), available ? "Enabled" : "Disabled");
    }
}

// A sensor that stops reporting shows it at once, and again when it is
// back; a change of the other reading_status bits is no change.
TEST_F(Discrete, AvailabilityIsPartOfTheState) {
    SensorRecord sensor = sim::add_compact_sensor(discrete(30, "S"));
    sensor.raw_reading = 1;
    sensor.state_mask = 1;
    pass({&sensor});
    struct Step {
        const char *what;
        uint8_t reading_status;
        // False means that the pass sends nothing; state and reading are then what the step before
        // left in the store.
        bool published;
        const char *state;
        const char *reading;
    } steps[] = {
        {"reading unavailable", 0x60, true, "Disabled", "0.000000"},
        {"still unavailable", 0x60, false, "Disabled", "0.000000"},
        {"scanning off as well", 0x20, false, "Disabled", "0.000000"},
        {"available again", 0x40, true, "Enabled", "32769.000000"},
        {"other bits only", 0x47, false, "Enabled", "32769.000000"},
    };
    // The steps build on each other, each being compared with the state the last one left, so
    // their order is part of the test.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        sensor.reading_status = step.reading_status;
        // seen_in_pass runs the pass itself, so the store checks below must come after it.
        EXPECT_EQ(!seen_in_pass({&sensor}).empty(), step.published);
        EXPECT_EQ(server().hget(key_of(30), "Status:State"), step.state);
        EXPECT_EQ(server().hget(key_of(30), "Reading"), step.reading);
    }
}

// The remembered state of a sensor not yet published has number 0 and no states, which is exactly
// what this sensor reports, so it looks unchanged. It first appears when a state is asserted: 2
// with bit 15 is 32770.
TEST_F(Discrete, NumberZeroWithNothingSetIsNotPublishedUntilItChanges) {
    SensorRecord sensor = sim::add_compact_sensor(discrete(0, "Zero"));
    EXPECT_TRUE(seen_in_pass({&sensor}).empty());
    sensor.raw_reading = 2;
    sensor.state_mask = 2;
    EXPECT_EQ(seen_in_pass({&sensor}).size(), 1u);
    EXPECT_EQ(server().hget(key_of(0), "Reading"), "32770.000000");
}

// The name is limited by three things: 16 characters, the first zero byte and the room the record
// length leaves. A name over 16 characters is dropped whole, not cut. Unlike in the match against
// the lists, blanks stay blanks.
TEST_F(Discrete, NameComesFromTheIdStringWithItsBlanksKept) {
    struct Case {
        const char *what;
        std::string id;
        std::optional<uint8_t> id_code, record_length;
        bool compact;
        const char *name;
    };
    // A compact record length of 27 + 3 leaves room for three characters, so "ABCDEFGH" becomes
    // "ABC". A length of 0xFF claims more than the record has and still gives 16 characters. The
    // code 0xC5 says 5, yet all ten characters are published.
    const Case cases[] = {
        {"compact", "PS1 Status", {}, {}, true, "PS1 Status"},
        {"full", "Chassis Intru", {}, {}, false, "Chassis Intru"},
        {"16 characters", "ABCDEFGHIJKLMNOP", {}, {}, true, "ABCDEFGHIJKLMNOP"},
        {"17 characters", "ABCDEFGHIJKLMNOPQ", {}, {}, true, ""},
        {"first byte zero", std::string("\0ABC", 4), {}, {}, true, ""},
        {"early zero byte", std::string("AB\0CD", 5), {}, {}, true, "AB"},
        {"record length shorter than the string", "ABCDEFGH", {}, uint8_t{27 + 3}, true, "ABC"},
        {"record length too short for any", "ABCDEFGH", {}, uint8_t{10}, true, ""},
        {"record length past the record",
         "ABCDEFGHIJKLMNOP",
         {},
         uint8_t{0xFF},
         false,
         "ABCDEFGHIJKLMNOP"},
        {"length code ignored when small", "ABCDEFGHIJ", uint8_t{0xC5}, {}, true, "ABCDEFGHIJ"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // A number of its own for each case, so no case is compared with the state remembered for
        // another.
        sim::SdrFields f = discrete(static_cast<uint8_t>(50 + i), cases[i].id);
        f.id_code = cases[i].id_code;
        f.record_length = cases[i].record_length;
        SensorRecord sensor =
            cases[i].compact ? sim::add_compact_sensor(f) : sim::add_full_sensor(f);
        call(sensor);
        EXPECT_EQ(server().hget(key_of(50 + i), "Name"), cases[i].name);
    }
}

TEST_F(Discrete, RecordTypeOtherThanFullOrCompactHasNoName) {
    sim::SdrFields f = discrete(30, "Event Only");
    SdrRecord sdr = sim::compact_sdr(f);
    // Changed before the SDR is added, so that the lookup returns the changed type.
    sdr.record_type = 3;
    SensorRecord sensor = sim::sensor_record(f, sim::add_sdr(sdr));
    call(sensor);
    EXPECT_EQ(server().hget(key_of(30), "Name"), "");
    // Together with the empty Name this shows that the hash was written, just without a name.
    EXPECT_EQ(server().hget(key_of(30), "Id"), "30");
}

// A threshold sensor whose type has no class ends up in discrete publication, but its full record
// lets the reading be converted, and no bit 15 is added to it.
TEST_F(Discrete, ThresholdSensorWithFullRecordPublishesItsConvertedReading) {
    sim::SdrFields f = discrete(35, "Current 1");
    f.sensor_type = testsupport::kTypeWithoutClass;
    f.event_reading_type = 1;
    f.base_unit = 5;
    // With the exponent below the factor is 5 * 10^-1, so raw 0x21, or 33, gives 16.5.
    f.m = 5;
    f.r_exponent = -1;
    SensorRecord sensor = sim::add_full_sensor(f);
    sensor.raw_reading = 0x21;
    call(sensor);
    EXPECT_EQ(server().hget(key_of(35), "Reading"), "16.500000");
    // A raw 0 is published as 0 without a conversion, which the count below confirms.
    sensor.raw_reading = 0;
    call(sensor);
    EXPECT_EQ(server().hget(key_of(35), "Reading"), "0.000000");
    EXPECT_EQ(sim::conversions().size(), 1u);  // not called for raw 0
}

// Covers both ways to have no usable SDR: a record the lookup does not find, and one it finds
// whose ID is 0xFFFF. Neither leaves a remembered state, so the sensor counts as new in each pass
// and is logged again.
TEST_F(Discrete, SensorWithoutSdrIsLoggedOnEveryPassAndPublishesNothing) {
    sim::SdrFields f = discrete(30, "Gone");
    f.record_id = 77;
    SdrRecord unregistered = sim::compact_sdr(f);
    SensorRecord missing = sim::sensor_record(f, &unregistered);
    f.record_id = 0xFFFF;
    f.sensor_number = 31;
    SensorRecord reserved_id = sim::add_compact_sensor(f);  // found, but the ID means none
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        pass({&missing, &reserved_id});
        // The log is not cleared between passes, so the count equals the number of passes so far.
        EXPECT_EQ(logged("[ipmi_redis:1667]Invalid SDR: 77"), i);
        EXPECT_EQ(logged("[ipmi_redis:1667]Invalid SDR: 65535"), i);
    }
    for (const sim::LogLine &line : sim::logs()) {
        EXPECT_TRUE(line.runtime);
        EXPECT_EQ(line.level, 135);
    }
    EXPECT_TRUE(server().keys("Redfish:*").empty());
    // Still unclaimed: had the failed call recorded the sensor, it would count as unchanged once
    // its SDR could be found.
    EXPECT_EQ(discrete_old_data[30].sensor_number, 0);
}

// The remembered state is kept by sensor number alone, so two records with number 30 overwrite
// each other's and both look changed in each pass. The second is written last and its name stays
// in the store.
TEST_F(Discrete, TwoSensorsSharingANumberPublishAlternately) {
    SensorRecord first = sim::add_compact_sensor(discrete(30, "First"));
    sim::SdrFields f = discrete(30, "Second");
    f.record_id = 200;
    SensorRecord second = sim::add_compact_sensor(f);
    second.sensor_qualifier = 1;
    first.raw_reading = 1;
    first.state_mask = second.state_mask = 0xFF;
    second.raw_reading = 2;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen_in_pass({&first, &second}).size(), 2u);
        EXPECT_EQ(server().hget(key_of(30), "Name"), "Second");
    }
    second.raw_reading = 1;
    // One pass to settle: the first sensor still finds the second's old state 2 and is published,
    // then the second finds the matching state 1. From then on both are unchanged.
    pass({&first, &second});
    EXPECT_TRUE(seen_in_pass({&first, &second}).empty());
}

// Three failures in a row on one sensor, each relying on what the previous one left: the failed
// lock records nothing, so the next call still sees a change, and the state that call records is
// checked at the end.
TEST_F(Discrete, SdrMutexFailures) {
    SensorRecord sensor = sim::add_compact_sensor(discrete(30, "S"));
    sensor.raw_reading = 1;
    sensor.state_mask = 1;
    pthread_mutex_t &sdr_mutex = error_checking_sdr_mutex();
    const std::string pid = std::to_string(getpid());

    pthread_mutex_lock(&sdr_mutex);
    call(sensor);
    pthread_mutex_unlock(&sdr_mutex);
    EXPECT_EQ(logged("[ipmi_redis:1657]Error acquiring mutex in Thread ID " + pid +
                     " Errno:" + std::to_string(EDEADLK) + "\n"),
              1);
    EXPECT_EQ(logged("[ipmi_redis:1660]Error in Acquiring Mutex lock"), 1);
    EXPECT_EQ(discrete_old_data[30].sensor_number, 0);
    EXPECT_TRUE(server().keys("Redfish:*").empty());

    // The unlock after the lookup fails: logged, and the stage goes on.
    sim::set_get_sdr_observer([&](uint16_t, int) { pthread_mutex_unlock(&sdr_mutex); });
    call(sensor);
    EXPECT_EQ(logged("[ipmi_redis:1694]Error in releasing mutex in Thread ID " + pid + "\n"), 1);
    // Published in spite of the failed unlock, where classification would have ended the call.
    EXPECT_EQ(server().hget(key_of(30), "Reading"), "32769.000000");

    // The unlock after an invalid SDR fails: logged, and the call ends.
    sim::SdrFields gone = discrete(30, "S");
    gone.record_id = 131;
    SdrRecord unregistered = sim::compact_sdr(gone);
    sensor.sdr_ref = &unregistered;
    // Differs from the recorded 1, so the sensor counts as changed and its SDR is looked up.
    sensor.raw_reading = 0;
    call(sensor);
    EXPECT_EQ(logged("[ipmi_redis:1667]Invalid SDR: 131"), 1);
    EXPECT_EQ(logged("[ipmi_redis:1668]Error in releasing mutex in Thread ID " + pid + "\n"), 1);
    // The ended call did not record its 0. The remembered value is the state without bit 15: 1,
    // not the published 32769.
    EXPECT_EQ(discrete_old_data[30].reading, 1);
}
