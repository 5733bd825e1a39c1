// Test support: realistic sensor population (see sensor_fleet.h).
#include "sensor_fleet.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "sim_host.h"

namespace testsupport {

namespace {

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
constexpr uint8_t kReadingAvailable = 0x40;

SdrRecord full_sdr(uint16_t record_id, const std::string &name) {
    SdrRecord sdr{};
    sdr.record_id[0] = static_cast<uint8_t>(record_id & 0xFF);
    sdr.record_id[1] = static_cast<uint8_t>(record_id >> 8);
    sdr.sdr_version = 0x51;
    sdr.record_type = 1;
    const std::size_t length = name.size() < 16 ? name.size() : 16;
    sdr.record_length = static_cast<uint8_t>(43 + length);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&sdr);
    bytes[34] = 255;  // maximum reading
    bytes[35] = 0;    // minimum reading
    bytes[47] = static_cast<uint8_t>(0xC0 | length);
    std::memcpy(bytes + 48, name.data(), length);
    return sdr;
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
    names_.reserve(static_cast<std::size_t>(count) + 52);
    int nm_power = 0;
    int cups = 0;
    int psu = 0;
    for (int i = 0; i < count && i < IPMI_REDIS_MAX_SENSORS; ++i) {
        Kind kind = kPattern[i % (sizeof kPattern / sizeof kPattern[0])];
        // The lists have 40 and 10 slots; later named sensors are plain ones.
        if (kind == Kind::kNmPower && nm_power == 40) kind = Kind::kTemperature;
        if (kind == Kind::kCups && cups == 10) kind = Kind::kTemperature;
        SensorRecord &r = bmc.sensor_table_1[i];
        r = SensorRecord{};
        r.sensor_number = static_cast<uint8_t>(1 + i % 254);
        r.sensor_qualifier = static_cast<uint8_t>(i / 254);
        r.event_reading_type = kThreshold;
        r.reading_status = kReadingAvailable;
        r.sensor_units_1 = 0;
        r.m_lsb = 1;
        r.raw_reading = static_cast<uint16_t>(20 + i % 50);
        r.power_on_delay = static_cast<uint8_t>(i % 7);
        r.sys_reset_delay = static_cast<uint8_t>(i % 5);
        char name[17];
        switch (kind) {
            case Kind::kTemperature:
                r.sensor_type = 1;
                r.entity_id = (i % 2) != 0 ? 3 : 7;
                std::snprintf(name, sizeof name, "Temp %d", i);
                break;
            case Kind::kFan:
                r.sensor_type = 4;
                r.entity_id = 29;
                std::snprintf(name, sizeof name, "Fan %d", i);
                break;
            case Kind::kVoltage:
                r.sensor_type = 2;
                r.entity_id = 7;
                std::snprintf(name, sizeof name, "Volt %d", i);
                break;
            case Kind::kProcessor:
                r.sensor_type = 7;
                r.event_reading_type = kSensorSpecific;
                r.state_mask = 0x00FF;
                r.raw_reading = 0x0080;
                r.entity_id = 3;
                std::snprintf(name, sizeof name, "CPU Status %d", i);
                break;
            case Kind::kMemory:
                r.sensor_type = 12;
                r.event_reading_type = kSensorSpecific;
                r.state_mask = 0x003F;
                r.raw_reading = 0x0000;
                r.entity_id = 32;
                std::snprintf(name, sizeof name, "DIMM %d", i);
                break;
            case Kind::kPowerSupply:
                r.sensor_type = 8;
                r.event_reading_type = kSensorSpecific;
                r.state_mask = 0x007F;
                r.raw_reading = 0x0001;
                r.entity_id = 10;
                std::snprintf(name, sizeof name, "PSU%d Status", psu);
                sim::set_sensor_name(r.sensor_number, r.sensor_qualifier, name);
                ++psu;
                break;
            case Kind::kNmPower:
                r.sensor_type = 11;
                r.base_unit = 6;
                r.entity_id = 7;
                std::snprintf(name, sizeof name, "NM Power %d", nm_power);
                names_.push_back(underscored(name));
                nm_power_[nm_power++] = names_.back().data();
                break;
            case Kind::kCups:
                r.sensor_type = 7;
                r.entity_id = 3;
                std::snprintf(name, sizeof name, "CUPS Core %d", cups);
                names_.push_back(underscored(name));
                cups_[cups++] = names_.back().data();
                break;
        }
        r.sdr_ref = sim::add_sdr(full_sdr(static_cast<uint16_t>(i + 1), name));
        bmc.sensor_list[i] = static_cast<uint16_t>(i);
        records_.push_back(&r);
    }
    bmc.sensor_list_count = static_cast<uint16_t>(records_.size());
    bmc.sensor_monitoring = 1;
    bmc.instance_tag = 1;  // tags stay 0: every index selects sensor_table_1
    bmc.dcmi_min_power = 80;
    bmc.dcmi_max_power = 420;
    bmc.dcmi_avg_power = 210;
    names_.push_back("Inlet_Temp");
    nm_temp_[0] = names_.back().data();
    for (uint8_t index = 0; index < 6; ++index) {
        PsuInfo info{};
        info.input_voltage = 230000;
        info.input_current = 1200;
        info.output_voltage = 12000;
        info.output_current = 20000;
        info.temperature_1 = 35;
        info.temperature_2 = 38;
        info.fan_speed_1 = 9000;
        info.fan_speed_2 = 9100;
        info.output_power = 240;
        info.input_power = 260;
        info.max_rated_output_power = 1600;
        std::snprintf(info.manufacturer, sizeof info.manufacturer, "Maker");
        std::snprintf(info.model, sizeof info.model, "PS-1600");
        std::snprintf(info.serial_number, sizeof info.serial_number, "SN%04u", index);
        std::snprintf(info.firmware_version, sizeof info.firmware_version, "1.0.%u", index);
        sim::set_psu_info(index, info);
    }
}

void SensorFleet::change_all() {
    ++generation_;
    for (SensorRecord *r : records_) {
        if (r->event_reading_type == kThreshold) {
            r->raw_reading = static_cast<uint16_t>((r->raw_reading & 0xFF) ^ 1);
            r->severity = static_cast<uint8_t>(generation_ % 2 != 0 ? 1 : 0);
        } else {
            r->raw_reading = static_cast<uint16_t>(r->raw_reading ^ 0x0003);
        }
    }
}

void SensorFleet::walk(redisContext *c) {
    BMCInfo_T &bmc = g_BMCInfo[kInstance];
    sensor_count = 0;
    for (SensorRecord *r : records_) {
        pthread_mutex_lock(&bmc.sensor_mutex);
        GetredisConnecton(c, r, kInstance, cups_, nm_power_, nm_temp_);
        pthread_mutex_unlock(&bmc.sensor_mutex);
    }
}

}  // namespace testsupport
