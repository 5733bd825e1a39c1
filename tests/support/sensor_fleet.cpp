// SPDX-License-Identifier: Apache-2.0
// Test support: realistic sensor population (see sensor_fleet.h).
#include "sensor_fleet.h"

#include <pthread.h>

#include <cstdio>
#include <string>

#include "sdr_builder.h"
#include "sim_host.h"

namespace testsupport {

namespace {

// Fills one BMC instance with a repeating mix of threshold and discrete sensors, then changes and
// publishes them on demand. The constructor turns each kind into SDR fields and a sensor record,
// places it, and keeps a pointer to the placed record. change_all() alters those records in place
// and walk() hands them one by one to the library, together with the name lists that the
// constructor filled.
enum class Kind {
    kTemperature,
    kFan,
    kVoltage,
    kProcessor,
    kMemory,
    kPowerSupply,
    kNmPower,
    kCups
};

// One board's worth of sensors, repeated to the size asked for.
constexpr Kind kPattern[] = {Kind::kTemperature, Kind::kFan,         Kind::kVoltage,
                             Kind::kTemperature, Kind::kProcessor,   Kind::kMemory,
                             Kind::kPowerSupply, Kind::kNmPower,     Kind::kVoltage,
                             Kind::kFan,         Kind::kTemperature, Kind::kCups};

constexpr uint8_t kThreshold = 0x01;
constexpr uint8_t kSensorSpecific = 0x6F;

struct KindFields {
    uint8_t sensor_type;
    uint8_t event_reading_type;
    uint8_t base_unit;
    uint8_t entity_id;
    uint16_t state_mask;  // discrete sensors
    uint16_t reading;     // discrete: the state bits at the start
    const char *name;     // ID string, with the index or list slot appended
};

// Threshold kinds leave the mask and reading at 0, as the constructor computes their readings;
// discrete kinds start with the state bits given here.
constexpr KindFields fields_of(Kind kind) {
    switch (kind) {
        case Kind::kTemperature:
            return {1, kThreshold, 1, 7, 0, 0, "Temp "};
        case Kind::kFan:
            return {4, kThreshold, 4, 29, 0, 0, "Fan "};
        case Kind::kVoltage:
            return {2, kThreshold, 5, 7, 0, 0, "Volt "};
        case Kind::kProcessor:
            return {7, kSensorSpecific, 0, 3, 0x00FF, 0x0080, "CPU Status "};
        case Kind::kMemory:
            return {12, kSensorSpecific, 0, 32, 0x003F, 0x0000, "DIMM "};
        case Kind::kPowerSupply:
            return {8, kSensorSpecific, 0, 10, 0x007F, 0x0001, "PSU Status "};
        case Kind::kNmPower:
            return {11, kThreshold, 6, 7, 0, 0, "NM Power "};
        case Kind::kCups:
            return {7, kThreshold, 0, 3, 0, 0, "CUPS Core "};
    }
    return {};
}

// The name as the classification compares it: blanks made underscores.
std::string underscored(std::string name) {
    for (char &ch : name) {
        if (ch == ' ') ch = '_';
    }
    return name;
}

}  // namespace

SensorFleet::SensorFleet(int count) {
    BMCInfo_T &bmc = g_BMCInfo[kInstance];
    bmc.sensor_list_count = 0;
    // The name lists point into these strings, so the vector must not grow and move them. Each
    // sensor adds at most one name and the inlet name follows, which the reserved room covers.
    names_.reserve(static_cast<std::size_t>(count) + 52);
    int nm_power = 0;
    int cups = 0;
    for (int i = 0; i < count && i < IPMI_REDIS_MAX_SENSORS; ++i) {
        Kind kind = kPattern[i % (sizeof kPattern / sizeof kPattern[0])];
        // The lists have 40 and 10 slots; later named sensors are plain ones.
        if (kind == Kind::kNmPower && nm_power == 40) kind = Kind::kTemperature;
        // Each kind comes once in twelve sensors. The tenth CUPS sensor is at index 119, so the
        // one at 131 becomes a temperature; for NM power this starts at index 487.
        if (kind == Kind::kCups && cups == 10) kind = Kind::kTemperature;
        const KindFields k = fields_of(kind);
        // Listed kinds are numbered by their slot, others by sensor index: index 19 is the second
        // NM sensor and is called "NM Power 1".
        const int suffix = kind == Kind::kNmPower ? nm_power : kind == Kind::kCups ? cups : i;
        sim::SdrFields sdr;
        sdr.record_id = static_cast<uint16_t>(i + 1);
        // Numbers run from 1 to 254 and then repeat, with the qualifier set below telling the
        // repeats apart. Index 253 is number 254 with qualifier 0; index 254 is number 1 with
        // qualifier 1.
        sdr.sensor_number = static_cast<uint8_t>(1 + i % 254);
        sdr.sensor_type = k.sensor_type;
        sdr.event_reading_type = k.event_reading_type;
        sdr.base_unit = k.base_unit;
        sdr.entity_id = k.entity_id;
        sdr.id = (k.name + std::to_string(suffix)).substr(0, 16);
        SensorRecord record = sim::add_full_sensor(sdr);
        record.sensor_qualifier = static_cast<uint8_t>(i / 254);
        record.state_mask = k.state_mask;
        // Threshold readings cycle from 20 to 69, so index 50 reads 20 again.
        record.raw_reading =
            k.event_reading_type == kThreshold ? static_cast<uint16_t>(20 + i % 50) : k.reading;
        // The cycles of 7 and 5 share no factor, so a pair of delays comes back only after 35
        // sensors.
        record.power_on_delay = static_cast<uint8_t>(i % 7);
        record.sys_reset_delay = static_cast<uint8_t>(i % 5);
        if (kind == Kind::kNmPower || kind == Kind::kCups) {
            // The name is stored first because the list needs a pointer to the stored string, not
            // to a temporary.
            names_.push_back(underscored(sdr.id));
            (kind == Kind::kNmPower ? nm_power_[nm_power++] : cups_[cups++]) = names_.back().data();
        }
        if (kind == Kind::kPowerSupply) {
            sim::set_sensor_name(record.sensor_number, record.sensor_qualifier, sdr.id);
        }
        // Keeps the address of the placed record. The local copy ends with this round, and changes
        // to it would not reach the table.
        records_.push_back(&sim::place_sensor(kInstance, static_cast<uint16_t>(i), record));
    }
    bmc.sensor_monitoring = 1;
    bmc.dcmi_min_power = 80;
    bmc.dcmi_max_power = 420;
    bmc.dcmi_avg_power = 210;
    names_.push_back("Inlet_Temp");
    nm_temp_[0] = names_.back().data();
    // The six supplies do not depend on count and differ only in index, serial number and firmware
    // version.
    for (uint8_t index = 0; index < 6; ++index) {
        sim::PsuFields psu;
        psu.input_voltage_mv = 230000;
        psu.input_current_ma = 1200;
        psu.output_voltage_mv = 12000;
        psu.output_current_ma = 20000;
        psu.temperature_1 = 35;
        psu.temperature_2 = 38;
        psu.fan_speed_1 = 9000;
        psu.fan_speed_2 = 9100;
        psu.output_power = 240;
        psu.input_power = 260;
        psu.max_rated_output_power = 1600;
        psu.manufacturer = "Maker";
        psu.model = "PS-1600";
        psu.serial_number = "SN000" + std::to_string(index);
        psu.firmware_version = "1.0." + std::to_string(index);
        sim::set_psu_info(index, sim::psu_info(psu));
    }
}

void SensorFleet::change_all() {
    ++generation_;
    for (SensorRecord *r : records_) {
        if (r->event_reading_type == kThreshold) {
            // Flipping the lowest bit always changes the reading and never lets it drift: 20
            // becomes 21, then 20 again. Severity follows the generation, 1 on odd calls and 0 on
            // even ones.
            r->raw_reading = static_cast<uint16_t>((r->raw_reading & 0xFF) ^ 1);
            r->severity = static_cast<uint8_t>(generation_ % 2 != 0 ? 1 : 0);
        } else {
            // Flips the two lowest state bits, so 0x0080 becomes 0x0083 and the next call restores
            // it.
            r->raw_reading = static_cast<uint16_t>(r->raw_reading ^ 0x0003);
        }
    }
}

void SensorFleet::walk(redisContext *c) {
    BMCInfo_T &bmc = g_BMCInfo[kInstance];
    sensor_count = 0;
    for (SensorRecord *r : records_) {
        // Locked per sensor rather than for the whole walk, so another thread can take the mutex
        // between two records.
        pthread_mutex_lock(&bmc.sensor_mutex);
        GetredisConnecton(c, r, kInstance, cups_, nm_power_, nm_temp_);
        pthread_mutex_unlock(&bmc.sensor_mutex);
    }
}

}  // namespace testsupport
