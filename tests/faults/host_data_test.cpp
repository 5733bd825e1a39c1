// SPDX-License-Identifier: Apache-2.0
// The publisher task fed bad or awkward data by the host and the Redfish
// side: a sensor list full of odd entries (unused table slots, records
// without an SDR, the reserved record ID, ID strings whose length byte or
// type/length code lie), the largest threshold table a pass can fill, sets
// with thousands of members, and texts holding blanks, quotes, line ends and
// bytes above 127.
//
// What the system defines is checked as such; where it defines nothing the
// library must publish nothing wrong, read nothing outside the records
// (ASan), and log what it refused.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fault_fixture.h"

using testsupport::at_line;
using testsupport::logged;
using testsupport::run_task;

namespace {

constexpr int kPasses = 3;

sim::SdrFields temperature(uint16_t record_id, uint8_t number, const std::string &id) {
    sim::SdrFields f;
    f.record_id = record_id;
    f.sensor_number = number;
    f.id = id;
    return f;
}

sim::SdrFields discrete(uint16_t record_id, uint8_t number, const std::string &id) {
    sim::SdrFields f = temperature(record_id, number, id);
    f.sensor_type = 5;  // physical security
    f.event_reading_type = 0x6F;
    f.base_unit = 0;
    return f;
}

// Every byte from 1 to 255 except the blank and the colon, which the tests
// below use where they mean something.
std::string awkward_bytes() {
    std::string text;
    for (int c = 1; c < 256; ++c) {
        if (c != ' ' && c != ':') text += static_cast<char>(c);
    }
    return text;
}

long long command_calls(testsupport::RedisServer &server, const std::string &command) {
    testsupport::ReplyPtr reply = server.command({"INFO", "commandstats"});
    const std::string text(reply->str, reply->len);
    const std::string field = "cmdstat_" + command + ":calls=";
    const std::size_t at = text.find(field);
    return at == std::string::npos ? 0 : std::stoll(text.substr(at + field.size()));
}

}  // namespace

class HostData : public testsupport::FaultTest {};

TEST_F(HostData, OddListEntriesPublishNothingWrongAndTheTableFillsToItsEnd) {
    BMCInfo_T &info = g_BMCInfo[0];
    info.sensor_monitoring = 1;
    uint16_t next_index = 0;
    auto place = [&](const SensorRecord &record) { sim::place_sensor(0, next_index++, record); };

    // An unused slot of the second table (zeroed record: number 0,
    // discrete, no SDR).
    info.sensor_list[info.sensor_list_count] = 500;
    info.sensor_list_tag[info.sensor_list_count++] = info.instance_tag;
    // A threshold sensor without an SDR reference: the call ends unlogged.
    SensorRecord no_sdr = sim::sensor_record(temperature(0, 200, "x"), nullptr);
    no_sdr.raw_reading = 5;
    place(no_sdr);
    // A discrete sensor without an SDR reference, and one whose SDR carries
    // the reserved record ID: both are invalid SDRs, logged on every pass.
    place(sim::sensor_record(discrete(0, 201, "x"), nullptr));
    place(sim::add_compact_sensor(discrete(0xFFFF, 202, "Reserved")));
    // ID strings that lie about their length, in the name of a discrete sensor.
    sim::SdrFields longer = discrete(0x301, 203, "LongerThanSixteenBytes");
    longer.id_code = 0xC8;  // claims 8, the record length claims more than the record
    longer.record_length = 0xFF;
    place(sim::add_full_sensor(longer));
    sim::SdrFields shorter = discrete(0x302, 204, "Shorter");
    shorter.record_length = 27 + 2;
    place(sim::add_compact_sensor(shorter));
    sim::SdrFields coded = discrete(0x303, 205, "Coded");
    coded.id_code = 0xDF;  // length 31
    place(sim::add_compact_sensor(coded));

    // The rest of the list: threshold temperatures, numbers wrapping past
    // 255 with the qualifier telling the rounds apart, so every pass
    // position up to the end of the list is taken. A number's Sensors hash
    // is its first round's; the later rounds keep to their type keys.
    const int thresholds = IPMI_REDIS_MAX_SENSORS - info.sensor_list_count;
    std::set<std::pair<int, int>> published_ids;
    for (int i = 0; i < thresholds; ++i) {
        const uint8_t number = static_cast<uint8_t>(1 + i % 199);
        SensorRecord record =
            sim::add_full_sensor(temperature(static_cast<uint16_t>(0x1000 + i), number, ""));
        record.raw_reading = static_cast<uint16_t>(10 + i % 100);
        record.sensor_qualifier = static_cast<uint8_t>(i / 199);
        place(record);
        published_ids.insert({number, record.sensor_qualifier});
    }
    ASSERT_EQ(info.sensor_list_count, IPMI_REDIS_MAX_SENSORS);

    int count_after_pass = -1;
    run_task(kPasses, [&](int index, long, long) {
        if (index == kPasses) count_after_pass = sensor_count;
    });

    EXPECT_EQ(count_after_pass, thresholds);
    EXPECT_EQ(server().keys("Redfish:Chassis:Self:Thermal:Temperatures:*:ReadingCelsius").size(),
              published_ids.size());
    EXPECT_EQ(server().get(temperature_key(1)), "10.000000");
    // Nothing for the unused slot, the SDR-less sensors or the reserved ID.
    for (const char *number : {"0", "200", "201", "202"}) {
        EXPECT_FALSE(
            server().exists(std::string("Redfish:Chassis:Self:Sensors:") + number + ":Key"))
            << number;
    }
    // Names never longer than 16 bytes nor taken past what the record holds.
    auto name_of = [&](int number) {
        return server().hget("Redfish:Chassis:Self:Sensors:" + std::to_string(number) + ":Key",
                             "Name");
    };
    EXPECT_EQ(name_of(203), "LongerThanSixtee");
    EXPECT_EQ(name_of(204), "Sh");
    EXPECT_EQ(name_of(205), "");
    // The two invalid SDRs, and the zeroed slot: it is not available, unlike
    // the fresh entry of its number, so its SDR is looked up on every pass.
    EXPECT_EQ(logged(135, at_line(1667) + "Invalid SDR: 65535").size(), 3u * kPasses);
    // Each number given twice or more is logged once, for its second round.
    const std::size_t shared_numbers = std::min(199, thresholds - 199);
    EXPECT_EQ(logged(130, at_line(1124) + "Sensor 1: number key \"1\"").size(), 1u);
    EXPECT_EQ(logged(130, at_line(1124)).size(), shared_numbers);
    EXPECT_EQ(logged(130, "").size(), shared_numbers);
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:1:Key", "Reading"), "10.000000");
}

TEST_F(HostData, SetsOfThousandsOfMembersFillOnlyTheSlotsAndAreReadOnce) {
    for (const char *set :
         {"Redfish:Oem:Olk:CupsService:Sensors", "Redfish:NodeManager_Power:Sensors",
          "Redfish:NodeManager_Temp:Sensors"}) {
        std::vector<std::string> command = {"SADD", set};
        for (int i = 0; i < 5000; ++i)
            command.push_back("Redfish:Chassis:Self:Sensors:Name_" + std::to_string(i));
        server().command(command);
    }
    // A set of thousands whose members all lack the name segment: one line
    // per slot, not per member.
    server().command({"DEL", "Redfish:NodeManager_Temp:Sensors"});
    std::vector<std::string> command = {"SADD", "Redfish:NodeManager_Temp:Sensors"};
    for (int i = 0; i < 3000; ++i) command.push_back("A:B:C:" + std::to_string(i));
    server().command(command);

    run_task(kPasses);
    EXPECT_EQ(command_calls(server(), "smembers"), 3);
    EXPECT_EQ(logged(130, at_line(2043) + "!!-- Failed while doing calloc --!!").size(), 2u);
    EXPECT_EQ(logged(130, "").size(), 2u);
}

TEST_F(HostData, TextsWithBlanksQuotesLineEndsAndHighBytesAreStoredWhole) {
    // Identifiers with blanks, a quote, a line end and bytes above 127.
    const std::string chassis = "Rack 1 \"A\"\n\xC3\xA9";
    const std::string system = "Sys\t'%s'\xFF";
    server().set("ENV:ChassisSelf", chassis);
    server().set("ENV:SystemSelf", system);
    sim::set_power_state(1);
    g_BMCInfo[0].identify_force_on = 1;
    g_BMCInfo[0].sensor_monitoring = 1;

    // A discrete sensor whose ID string holds quotes, a line end, a blank
    // and high bytes.
    const std::string id = "Q\"\n '\\\x80\xFE";
    sim::place_sensor(0, 0, sim::add_compact_sensor(discrete(0x400, 30, id)));
    // A named threshold sensor whose name is matched from a set member
    // holding the same kinds of bytes (blanks excepted: the name's blanks
    // become underscores, the member's do not).
    const std::string odd = awkward_bytes().substr(0, 16);
    const std::string power_name = "P\"w\n%d\xE9";
    sim::SdrFields power = temperature(0x401, 41, power_name);
    power.sensor_type = 11;
    power.base_unit = 6;
    SensorRecord record = sim::add_full_sensor(power);
    record.raw_reading = 7;
    sim::place_sensor(0, 1, record);
    server().sadd("Redfish:NodeManager_Power:Sensors", "A:B:C:D:" + power_name);
    // A power-supply sensor whose supply texts hold the same.
    sim::SdrFields supply = discrete(0x402, 17, "PSU");
    supply.sensor_type = 8;
    sim::place_sensor(0, 2, sim::add_compact_sensor(supply));
    sim::set_sensor_name(17, 0, "PS \"1\"\n\xE2\x82\xAC");
    sim::PsuFields fields;
    fields.manufacturer = "Maker \"Q\" \n\t" + odd;
    fields.model = "M%s%d %n";
    fields.serial_number = std::string(63, '\xAA');
    fields.firmware_version = "v1 \"2\"\r\n";
    for (uint8_t i = 0; i < 6; ++i) sim::set_psu_info(i, sim::psu_info(fields));

    run_task(kPasses);

    EXPECT_EQ(std::string(env_chassis_name), chassis);
    EXPECT_EQ(std::string(env_systems_name), system);
    EXPECT_EQ(server().get("Redfish:Chassis:" + chassis + ":PowerState"), "On");
    EXPECT_EQ(server().get("Redfish:Systems:" + system + ":PowerState"), "On");
    EXPECT_EQ(server().get("Redfish:Systems:" + system + ":IndicatorLED"), "Lit");
    const std::string sensors = "Redfish:Chassis:" + chassis + ":Sensors";
    EXPECT_EQ(server().hget(sensors + ":30:Key", "Name"), id);
    EXPECT_EQ(server().get(sensors + ":" + power_name + ":Reading"), "7.000000");
    EXPECT_EQ(server().hget(sensors + ":" + power_name + ":Key", "Name"), power_name);
    const std::string supply_key =
        "Redfish:Chassis:" + chassis + ":PowerSubsystem:PowerSupplies:17";
    EXPECT_EQ(server().get(supply_key + ":Name"), "PS \"1\"\n\xE2\x82\xAC");
    EXPECT_EQ(server().get(supply_key + ":Manufacturer"), fields.manufacturer);
    EXPECT_EQ(server().get(supply_key + ":Model"), fields.model);
    EXPECT_EQ(server().get(supply_key + ":SerialNumber"), fields.serial_number);
    EXPECT_EQ(server().get(supply_key + ":FirmwareVersion"), fields.firmware_version);
    EXPECT_TRUE(logged(130, "").empty());
}

// Conversions that give no number: a logarithm of a negative value (NaN), a
// reciprocal of 0 and a huge power of ten (infinities), from the host's own
// conversion. They were stored as "-nan" / "inf" in ReadingCelsius and the
// Sensors hash with State Enabled. A reading that is no number is a reading
// the sensor does not have in that pass: published as an unavailable one
// (Absent for a threshold sensor, Disabled with 0.000000 for one published
// as discrete), logged once per sensor; a number again publishes as usual.
TEST_F(HostData, ConversionsThatGiveNoNumberArePublishedAsUnavailable) {
    g_BMCInfo[0].sensor_monitoring = 1;
    struct Row {
        const char *fault;
        uint8_t number;
        uint8_t type;
        uint8_t linearization;
        int m;
        int r_exponent;
        std::string name;  // in the NM power list: published by name
    };
    const Row rows[] = {
        {"log of a negative value", 1, 1, 0x01, -1, 0, ""},
        {"reciprocal of zero", 2, 4, 0x07, 0, 0, ""},
        {"huge power of ten, sensor published by name", 3, 11, 0x05, 511, 7, "P0_Power"},
        {"log of a negative value, sensor published as discrete", 4, 7, 0x02, -1, 0, ""},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        sim::SdrFields f = temperature(static_cast<uint16_t>(0x500 + i), row.number, row.name);
        f.sensor_type = row.type;
        f.linearization = row.linearization;
        f.m = row.m;
        f.r_exponent = row.r_exponent;
        if (!row.name.empty()) f.base_unit = 6;
        SensorRecord record = sim::add_full_sensor(f);
        record.raw_reading = 20;
        sim::place_sensor(0, static_cast<uint16_t>(i), record);
    }
    server().sadd("Redfish:NodeManager_Power:Sensors", "A:B:C:D:P0_Power");
    const std::string sensors = "Redfish:Chassis:Self:Sensors:";
    auto no_value_is_not_a_number = [&] {
        for (const std::string &key : server().keys("Redfish:*")) {
            const testsupport::ReplyPtr type = server().command({"TYPE", key});
            std::vector<std::string> values;
            if (std::string(type->str) == "string") values.push_back(server().get(key));
            if (std::string(type->str) == "hash")
                for (const auto &[field, value] : server().hgetall(key)) values.push_back(value);
            for (const std::string &value : values) {
                EXPECT_EQ(value.find("nan"), std::string::npos) << key << " " << value;
                EXPECT_EQ(value.find("inf"), std::string::npos) << key << " " << value;
            }
        }
    };
    constexpr int kNoNumberPasses = 3;
    run_task(kNoNumberPasses + 2, [&](int index, long, long) {
        if (index != kNoNumberPasses) return;
        // Pass 1 claims the change entries, passes 2 and 3 see no number.
        no_value_is_not_a_number();
        EXPECT_FALSE(
            server().exists("Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius"));
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status", "State"),
                  "Absent");
        EXPECT_EQ(server().hget(sensors + "1:Key", "Status:State"), "Absent");
        EXPECT_EQ(server().hget(sensors + "2:Key", "Status:State"), "Absent");
        EXPECT_EQ(server().hget(sensors + "P0_Power:Key", "Status:State"), "Absent");
        EXPECT_FALSE(server().exists(sensors + "P0_Power:Reading"));
        EXPECT_EQ(server().hget(sensors + "4:Key", "Status:State"), "Disabled");
        EXPECT_EQ(server().hget(sensors + "4:Key", "Reading"), "0.000000");
        // A number again: M of 1 and a new raw reading.
        pthread_mutex_lock(&g_BMCInfo[0].sensor_mutex);
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            SensorRecord &record = g_BMCInfo[0].sensor_table_1[i];
            record.m_lsb = 1;
            record.m_msb_tolerance &= 0x3F;
            record.r_b_exponents = 0;
            record.raw_reading = 10;
        }
        pthread_mutex_unlock(&g_BMCInfo[0].sensor_mutex);
    });
    no_value_is_not_a_number();
    EXPECT_EQ(server().get("Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius"),
              "2.302585");  // ln 10
    EXPECT_EQ(server().hget(sensors + "1:Key", "Status:State"), "Enabled");
    EXPECT_EQ(server().get("Redfish:Chassis:Self:Thermal:Fans:2_0:ReadingRPM"), "0.100000");
    EXPECT_EQ(server().hget(sensors + "P0_Power:Key", "Status:State"), "Enabled");
    EXPECT_EQ(server().get(sensors + "P0_Power:Reading"), "10000000000.000000");
    EXPECT_EQ(server().hget(sensors + "4:Key", "Status:State"), "Enabled");
    EXPECT_EQ(server().hget(sensors + "4:Key", "Reading"), "1.000000");  // log10 10
    for (const Row &row : rows) {
        EXPECT_EQ(logged(130, at_line(1120) + "Sensor " + std::to_string(row.number) +
                                  ": raw reading 20 converts to ")
                      .size(),
                  1u)
            << row.fault;
    }
}

// A named sensor whose SDR name is all digits: sensor 1 (by number, reading
// 40) and sensor 2 named "1", matched by a name list, both wrote
// Redfish:Chassis:Self:Sensors:1:Key, which ended up holding the named
// sensor's Reading and Name. The named one is published as
// "SdrNameOfDigits_1", which no number and no SDR name gives, logged once;
// sensor 1's hash is its own.
TEST_F(HostData, NamedSensorWhoseNameIsANumberDoesNotWriteThatSensorsKey) {
    g_BMCInfo[0].sensor_monitoring = 1;
    SensorRecord numbered = sim::add_full_sensor(temperature(0x600, 1, "CPU Temp"));
    numbered.raw_reading = 40;
    sim::place_sensor(0, 0, numbered);
    sim::SdrFields power = temperature(0x601, 2, "1");
    power.sensor_type = 11;
    power.base_unit = 6;
    SensorRecord named = sim::add_full_sensor(power);
    named.raw_reading = 77;
    sim::place_sensor(0, 1, named);
    server().sadd("Redfish:NodeManager_Power:Sensors", "A:B:C:D:1");

    run_task(kPasses);

    const std::string sensors = "Redfish:Chassis:Self:Sensors:";
    const std::map<std::string, std::string> own = server().hgetall(sensors + "1:Key");
    EXPECT_EQ(own.at("Reading"), "40.000000");
    EXPECT_EQ(own.count("Name"), 0u);
    EXPECT_EQ(own.count("Id"), 0u);
    EXPECT_FALSE(server().exists(sensors + "1:Reading"));
    EXPECT_EQ(server().hget(sensors + "SdrNameOfDigits_1:Key", "Id"), "SdrNameOfDigits_1");
    EXPECT_EQ(server().hget(sensors + "SdrNameOfDigits_1:Key", "Name"), "1");
    EXPECT_EQ(server().hget(sensors + "SdrNameOfDigits_1:Key", "Reading"), "77.000000");
    EXPECT_EQ(server().hget(sensors + "SdrNameOfDigits_1:Key", "Status:State"), "Enabled");
    EXPECT_EQ(server().get(sensors + "SdrNameOfDigits_1:Reading"), "77.000000");
    EXPECT_EQ(logged(130, at_line(1122) +
                              "Sensor 2: name \"1\" is the key of a sensor published by number: "
                              "published as \"SdrNameOfDigits_1\"")
                  .size(),
              1u);
    EXPECT_EQ(logged(130, "").size(), 1u);
}
