// SPDX-License-Identifier: Apache-2.0
// Classification and dispatch: the SDR lookup under sdr_mutex, the
// conversion arguments, name matching against the lists, the delay fold.
#include <cerrno>

#include "publisher_fixture.h"

using testsupport::kTypeWithoutClass;
using testsupport::PublisherTest;

namespace {

// Uses one number for both record ID and sensor number, so sensors with different numbers in a
// test also have separate SDRs: threshold(12, 1, "Inlet") is record 12 and sensor 12. The other
// fields keep the defaults of sim::SdrFields; tests set what they need before the sensor is added.
sim::SdrFields threshold(uint8_t number, uint8_t type, const std::string &id) {
    sim::SdrFields f;
    f.record_id = number;
    f.sensor_number = number;
    f.sensor_type = type;
    f.id = id;
    return f;
}

}  // namespace

class Classification : public PublisherTest {
  protected:
    // Two passes: the first claims the threshold entries, the second publishes.
    void publish(std::initializer_list<SensorRecord *> sensors) {
        pass(sensors);
        pass(sensors);
    }
};

// The fields are set unpacked, add_full_sensor packs them, and the one recorded conversion is
// checked twice: against the sensor record's own bytes, which catches swapped arguments, and
// against literal values, which catches a packing error that the record and the call would share.
TEST_F(Classification, ConversionGetsTheTwelveArgumentsInOrder) {
    sim::SdrFields f = threshold(12, 1, "Inlet");
    f.sensor_units_1 = 0x80;
    f.linearization = 0x02;
    f.min_reading = 0x11;
    f.max_reading = 0xEE;
    // 300 is 0x12C: the low byte is 0x2C, and the upper two bits, 01, go to bits 7:6 of
    // m_msb_tolerance, which gives the 0x40 expected below.
    f.m = 300;
    // -40 as a 10-bit two's complement number is 0x3D8, so b_lsb must be 0xD8.
    f.b = -40;
    // The exponents share a byte as signed nibbles, R in the high one: -2 is 0xE and 1 is 0x1,
    // together 0xE1.
    f.r_exponent = -2;
    f.b_exponent = 1;
    SensorRecord sensor = sim::add_full_sensor(f);
    sensor.raw_reading = 0x1234;  // only the low byte is the reading
    call(sensor);
    const auto calls = sim::conversions();
    ASSERT_EQ(calls.size(), 1u);
    const sim::ConversionCall &c = calls[0];
    EXPECT_EQ(c.record_type, 1);
    EXPECT_EQ(c.raw, 0x34);
    EXPECT_EQ(c.min, 0x11);
    EXPECT_EQ(c.max, 0xEE);
    EXPECT_EQ(c.units1, 0x80);
    EXPECT_EQ(c.linearization, 0x02);
    EXPECT_EQ(c.m_lsb, sensor.m_lsb);
    EXPECT_EQ(c.b_lsb, sensor.b_lsb);
    EXPECT_EQ(c.m_msb_tolerance, sensor.m_msb_tolerance);
    EXPECT_EQ(c.b_msb_accuracy, sensor.b_msb_accuracy);
    EXPECT_EQ(c.r_b_exponents, sensor.r_b_exponents);
    EXPECT_EQ(c.m_msb_tolerance, 0x40);
    EXPECT_EQ(c.b_lsb, 0xD8);
    EXPECT_EQ(c.r_b_exponents, 0xE1);
}

// The observer runs inside the SDR lookup and tries the mutex there; a second try after the call
// shows that the lock was given back.
TEST_F(Classification, SdrIsReadOnlyWhileSdrMutexIsHeld) {
    SensorRecord sensor = sim::add_full_sensor(threshold(12, 1, "Inlet"));
    sensor.raw_reading = 40;
    // Neither 0 nor an errno value, so a lookup that never reached the observer fails the check
    // too.
    int held_during_lookup = -1;
    sim::set_get_sdr_observer([&](uint16_t, int) {
        // trylock returns at once where a plain lock could hang, because the observer runs while
        // the caller is meant to hold the mutex.
        held_during_lookup = pthread_mutex_trylock(&g_BMCInfo[0].sdr_mutex);
        // Gives back a lock the observer did get, so that the failure shows as a wrong value and
        // not as a mutex left locked.
        if (held_during_lookup == 0) pthread_mutex_unlock(&g_BMCInfo[0].sdr_mutex);
    });
    call(sensor);
    EXPECT_EQ(held_during_lookup, EBUSY);
    // ASSERT and not EXPECT: the unlock that follows is valid only if this lock was taken.
    ASSERT_EQ(pthread_mutex_trylock(&g_BMCInfo[0].sdr_mutex), 0);  // released afterwards
    pthread_mutex_unlock(&g_BMCInfo[0].sdr_mutex);
}

// Each case is published under exactly one of two keys: the listed name when the ID string
// matches, the sensor number when it does not. A failed match therefore changes the key and does
// not suppress the sensor.
TEST_F(Classification, NameOfTheIdStringDecidesTheMatch) {
    struct Case {
        const char *what;
        // A std::string, since some cases hold a zero byte in the middle; they are built with an
        // explicit length because a plain literal would end at that byte.
        std::string id;
        std::optional<uint8_t> id_code;
        std::string listed;  // entry of the NM power list
        bool named;
    };
    // For the 17-character name the list holds its first 16 characters, so a name cut to 16 and
    // then compared would wrongly match. The code 0xD1 has 17 in its low five bits, which rejects
    // the name although "ABCD" itself is short.
    const Case cases[] = {
        {"blanks become underscores", "P0 Power", {}, "P0_Power", true},
        {"16 characters", "ABCDEFGHIJKLMNOP", {}, "ABCDEFGHIJKLMNOP", true},
        {"17 characters", "ABCDEFGHIJKLMNOPQ", {}, "ABCDEFGHIJKLMNOP", false},
        {"length code above 16", "ABCD", uint8_t{0xD1}, "ABCD", false},
        {"first byte zero", std::string("\0BCD", 4), {}, "BCD", false},
        {"ends early at a zero byte", std::string("AB\0D", 4), {}, "AB", true},
        {"case-sensitive", "p0 power", {}, "P0_Power", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share sensor 12 and reading 40, so a key left by the case before would spoil
        // the exists() check.
        forget_publications();
        sim::SdrFields f = threshold(12, 1, c.id);
        f.id_code = c.id_code;
        SensorRecord sensor = sim::add_full_sensor(f);
        sensor.raw_reading = 40;
        // The wanted name is second, so a search that stops at the first entry fails.
        set_nm_power({"other", c.listed});
        publish({&sensor});
        const bool by_number = server().exists("Redfish:Chassis:Self:Sensors:12:Key");
        EXPECT_EQ(by_number, !c.named);
        if (c.named) {
            EXPECT_EQ(server().get("Redfish:Chassis:Self:Sensors:" + c.listed + ":Reading"),
                      "40.000000");
            // The hash carries the listed form: "P0 Power" is published with the Name "P0_Power".
            EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:" + c.listed + ":Key", "Name"),
                      c.listed);
        }
    }
}

// The same name is put in one list at a time with the others empty, so a match shows which list
// was tried for the type and unit. Type 12 shows the switch: it is found in the CUPS list with
// unit 1, but in the NM power list with unit 6, Watts.
TEST_F(Classification, ListsTriedDependOnTypeAndWatts) {
    struct Case {
        const char *what;
        uint8_t type;
        uint8_t base_unit;
        const char *list;  // "cups", "nm_power" or "nm_temp"
        bool named;
    };
    const Case cases[] = {
        {"memory in the CUPS list", 12, 1, "cups", true},
        {"memory in the NM power list only", 12, 1, "nm_power", false},
        {"memory in Watts in the NM power list", 12, 6, "nm_power", true},
        {"add-in card in the CUPS list", 23, 1, "cups", true},
        {"processor in the NM temperature list", 7, 1, "nm_temp", true},
        {"other units in the NM power list", 11, 1, "nm_power", true},
        {"other units in the CUPS list", 11, 1, "cups", false},
        {"current in Watts in the NM power list", kTypeWithoutClass, 6, "nm_power", true},
        {"current in the NM power list", kTypeWithoutClass, 5, "nm_power", false},
        {"temperature in the CUPS list", 1, 1, "cups", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        forget_publications();
        // The SDR name has a blank where the lists have an underscore, so the two keys checked
        // below also show which form was published.
        sim::SdrFields f = threshold(33, c.type, "Node Pwr");
        f.base_unit = c.base_unit;
        SensorRecord sensor = sim::add_full_sensor(f);
        sensor.raw_reading = 21;
        const std::string list = c.list;
        set_cups(list == "cups" ? std::vector<std::string>{"Node_Pwr"}
                                : std::vector<std::string>{});
        set_nm_power(list == "nm_power" ? std::vector<std::string>{"Node_Pwr"}
                                        : std::vector<std::string>{});
        set_nm_temp(list == "nm_temp" ? std::vector<std::string>{"x", "Node_Pwr"}
                                      : std::vector<std::string>{});
        publish({&sensor});
        const std::string name_key = "Redfish:Chassis:Self:Sensors:Node_Pwr:Key";
        const std::string number_key = "Redfish:Chassis:Self:Sensors:33:Key";
        if (c.named) {
            EXPECT_EQ(server().hget(name_key, "Reading"), "21.000000");
            EXPECT_FALSE(server().exists(number_key));
            // Named sensors of these types have no type key.
            EXPECT_TRUE(server().keys("Redfish:Chassis:Self:Thermal:*").empty());
            EXPECT_TRUE(server().keys("Redfish:Chassis:Self:Power:*").empty());
        } else if (c.type == 1) {
            // A temperature that misses the lists is still a threshold sensor and is published
            // under its number, 33.
            EXPECT_EQ(server().hget(number_key, "Reading"), "21.000000");
            EXPECT_FALSE(server().exists(name_key));
        } else {
            // Not named and not a type published by threshold: discrete
            // publication, with the converted reading and the name's blanks kept.
            EXPECT_EQ(server().hgetall(number_key),
                      (std::map<std::string, std::string>{{"Id", "33"},
                                                          {"Name", "Node Pwr"},
                                                          {"Reading", "21.000000"},
                                                          {"Status:State", "Enabled"}}));
        }
    }
}

// Counts SDR lookups to tell the stages apart: one when only discrete publication needs the SDR,
// two when classification needs it as well for the name match.
TEST_F(Classification, TypesOutsideTheTableAreOnlyLookedUpInWatts) {
    SensorRecord current = sim::add_full_sensor(threshold(34, kTypeWithoutClass, "Amps"));
    // Set on the sensor record after its SDR was added. Changing the record's unit alone to 6
    // later brings the extra lookup, so the test for Watts reads the record and not the SDR.
    current.base_unit = 5;
    current.raw_reading = 7;
    call(current);
    // Only discrete publication looked the SDR up, for its name and conversion.
    EXPECT_EQ(sim::get_sdr_calls(), 1);
    EXPECT_EQ(sim::conversions().size(), 1u);
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:34:Key", "Reading"), "7.000000");

    current.base_unit = 6;
    // The reading changes along with the unit because an unchanged sensor is not published again;
    // the total then goes from 1 to 3.
    current.raw_reading = 8;
    call(current);
    EXPECT_EQ(sim::get_sdr_calls(), 3);  // classification, then discrete publication
}

// Both delays are folded separately, so the two maxima may come from different sensors: 9 from a
// and 200 from b.
TEST_F(Classification, DelaysFoldToTheLargestUntilTheTimerIsDecided) {
    SensorRecord a = sim::add_full_sensor(threshold(1, 1, "A"));
    SensorRecord b = sim::add_full_sensor(threshold(2, 1, "B"));
    SensorRecord discrete = sim::add_compact_sensor(threshold(3, 13, "D"));
    discrete.event_reading_type = 0x6F;
    a.power_on_delay = 9;
    a.sys_reset_delay = 3;
    b.power_on_delay = 5;
    b.sys_reset_delay = 200;
    discrete.power_on_delay = 7;
    discrete.sys_reset_delay = 250;
    // The order matters: keeping the last value would leave SysResetDelay at 3, and keeping the
    // first would leave PowerOnDelay at 5.
    pass({&b, &a});
    EXPECT_EQ(PowerOnDelay, 9);
    EXPECT_EQ(SysResetDelay, 200);
    pass({&discrete});  // sensors of every kind are folded
    EXPECT_EQ(SysResetDelay, 250);

    SensorRecord lost = a;
    SdrRecord unregistered = sim::full_sdr(threshold(4, 1, "L"));
    // Points to an SDR that was never added to the simulation, so the lookup fails; the delay of
    // 100 would win if it were folded.
    lost.sdr_ref = &unregistered;
    lost.power_on_delay = 100;
    call(lost);
    EXPECT_EQ(PowerOnDelay, 9);  // a failed lookup leaves its delays out

    // Once this flag is set the fold stops, so the larger delay of 60 is not taken.
    delay_values_set = 1;
    b.power_on_delay = 60;
    call(b);
    EXPECT_EQ(PowerOnDelay, 9);
}

// Either failure, at the lock or at the unlock, must leave no trace in the delays, the threshold
// positions or the store. Discrete publication differs: it goes on after a failed unlock.
TEST_F(Classification, SdrMutexFailuresEndTheCall) {
    SensorRecord sensor = sim::add_full_sensor(threshold(12, 1, "Inlet"));
    sensor.raw_reading = 40;
    sensor.power_on_delay = 10;
    // The failures need a mutex that reports errors: with an ordinary one, locking twice from one
    // thread would hang.
    pthread_mutex_t &sdr_mutex = error_checking_sdr_mutex();

    // Taken already by this thread: the lock fails with EDEADLK.
    pthread_mutex_lock(&sdr_mutex);
    call(sensor);
    pthread_mutex_unlock(&sdr_mutex);
    EXPECT_TRUE(logged("[ipmi_redis:1112]Error acquiring mutex in Thread ID " +
                       std::to_string(getpid()) + " Errno:" + std::to_string(EDEADLK) + "\n"));
    EXPECT_EQ(logged("[ipmi_redis:1115]Error in Acquiring Mutex lock"), 1);
    // Without the lock the lookup is not even tried.
    EXPECT_EQ(sim::get_sdr_calls(), 0);
    EXPECT_EQ(PowerOnDelay, 0);
    EXPECT_EQ(sensor_count, 0);

    // Released behind the library's back during the lookup: the unlock fails.
    sim::set_get_sdr_observer([&](uint16_t, int) { pthread_mutex_unlock(&sdr_mutex); });
    call(sensor);
    EXPECT_TRUE(logged("[ipmi_redis:1142]Error in releasing mutex in Thread ID " +
                       std::to_string(getpid()) + "\n"));
    // The lookup itself succeeded here, yet the sensor's delay of 10 is not folded, because the
    // failed unlock ends the call first.
    EXPECT_EQ(PowerOnDelay, 0);
    EXPECT_EQ(sensor_count, 0);
    EXPECT_TRUE(server().keys("Redfish:*").empty());
}

// Unlike a reference to an unregistered SDR, a null one is caught before the lookup, so the call
// count stays at 0.
TEST_F(Classification, RecordWithoutSdrReferenceIsTreatedAsHavingNoSdr) {
    SensorRecord sensor = sim::add_full_sensor(threshold(12, 1, "Inlet"));
    sensor.sdr_ref = nullptr;
    sensor.raw_reading = 40;
    sensor.power_on_delay = 10;
    call(sensor);
    EXPECT_EQ(sensor_count, 0);
    EXPECT_EQ(PowerOnDelay, 0);
    EXPECT_EQ(sim::get_sdr_calls(), 0);
}
