// SPDX-License-Identifier: Apache-2.0
// Layout of IPMI sensor data records for the simulated host.
#include "sdr_builder.h"

#include <algorithm>
#include <cstring>

#include "sim_host.h"

namespace sim {

namespace {

// Zero-based byte offsets of the ID string's type/length code in each record type. The text starts
// one byte later, at 48 and 32.
constexpr std::size_t kFullIdCode = 47;
constexpr std::size_t kCompactIdCode = 31;

// Lets the builders write by SDR byte offset, which relies on SdrRecord having the record's exact
// byte layout with no padding.
uint8_t *bytes(SdrRecord &sdr) {
    return reinterpret_cast<uint8_t *>(&sdr);
}

// Fields both record types share, at the same offsets.
SdrRecord common(const SdrFields &f, uint8_t type) {
    // Value-initialised, so bytes that no builder sets are zero. The length is still missing here;
    // put_id() fills it in last.
    SdrRecord sdr{};
    uint8_t *b = bytes(sdr);
    // Low byte first, the order in which add_sdr() reads the ID back.
    b[0] = static_cast<uint8_t>(f.record_id & 0xFF);
    b[1] = static_cast<uint8_t>(f.record_id >> 8);
    b[2] = 0x51;  // SDR version 1.5
    b[3] = type;
    b[5] = 0x20;  // owner: the BMC
    b[7] = f.sensor_number;
    b[8] = f.entity_id;
    b[9] = f.entity_instance;
    b[12] = f.sensor_type;
    b[13] = f.event_reading_type;
    b[20] = f.sensor_units_1;
    b[21] = f.base_unit;
    return sdr;
}

// Writes the type/length code, the text and the record length. header_bytes counts the bytes
// between the 5-byte record header and the text, so 48 - 5 = 43 for a full record and 32 - 5 = 27
// for a compact one. An 8-character ID in a full record gives length 51.
void put_id(SdrRecord &sdr, const SdrFields &f, std::size_t code_offset, std::size_t header_bytes) {
    uint8_t *b = bytes(sdr);
    // Space left behind the code byte; a longer ID is cut so that the copy stays inside the
    // record.
    const std::size_t room = sizeof(SdrRecord) - (code_offset + 1);
    const std::size_t n = std::min(f.id.size(), room);
    // By default the top bits 0xC0 are joined with the length in the low five bits, so 8
    // characters give 0xC8. Setting id_code or record_length overrides only the stored byte, not
    // how much text is copied, so a record can state a length that differs from its text.
    b[code_offset] = f.id_code.value_or(static_cast<uint8_t>(0xC0 | (f.id.size() & 0x1F)));
    std::memcpy(b + code_offset + 1, f.id.data(), n);
    sdr.record_length = f.record_length.value_or(static_cast<uint8_t>(header_bytes + n));
}

}  // namespace

// Packs the factors in the form ipmi_convert() unpacks. The masks keep 10-bit two's complement, so
// M and B must lie in -512..511 and the exponents in -8..7. For example, M = -2 becomes 0x3FE,
// stored as 0xFE and 0xC0; exponents R = -1 and B = 0 give 0xF0.
ConversionBytes conversion_bytes(const SdrFields &f) {
    const unsigned m = static_cast<unsigned>(f.m) & 0x3FF;
    const unsigned b = static_cast<unsigned>(f.b) & 0x3FF;
    const unsigned r_exp = static_cast<unsigned>(f.r_exponent) & 0x0F;
    const unsigned b_exp = static_cast<unsigned>(f.b_exponent) & 0x0F;
    return {static_cast<uint8_t>(m & 0xFF), static_cast<uint8_t>((m >> 2) & 0xC0),
            static_cast<uint8_t>(b & 0xFF), static_cast<uint8_t>((b >> 2) & 0xC0),
            static_cast<uint8_t>((r_exp << 4) | b_exp)};
}

SdrRecord full_sdr(const SdrFields &f) {
    SdrRecord sdr = common(f, 1);
    uint8_t *b = bytes(sdr);
    const ConversionBytes conv = conversion_bytes(f);
    b[23] = f.linearization;
    b[24] = conv.m_lsb;
    b[25] = conv.m_msb_tolerance;
    b[26] = conv.b_lsb;
    b[27] = conv.b_msb_accuracy;
    b[29] = conv.r_b_exponents;
    b[34] = f.max_reading;
    b[35] = f.min_reading;
    put_id(sdr, f, kFullIdCode, 43);
    return sdr;
}

// Carries no conversion factors or reading range: a compact record uses those offsets differently,
// and its ID code already sits at byte 31.
SdrRecord compact_sdr(const SdrFields &f) {
    SdrRecord sdr = common(f, 2);
    put_id(sdr, f, kCompactIdCode, 27);
    return sdr;
}

// Repeats the SDR's values in the sensor's table entry. Only the pointer to sdr is kept, so the
// record must outlive the entry.
SensorRecord sensor_record(const SdrFields &f, SdrRecord *sdr) {
    SensorRecord record{};
    const ConversionBytes conv = conversion_bytes(f);
    record.sensor_number = f.sensor_number;
    record.sensor_type = f.sensor_type;
    record.event_reading_type = f.event_reading_type;
    record.sensor_units_1 = f.sensor_units_1;
    record.base_unit = f.base_unit;
    record.m_lsb = conv.m_lsb;
    record.m_msb_tolerance = conv.m_msb_tolerance;
    record.b_lsb = conv.b_lsb;
    record.b_msb_accuracy = conv.b_msb_accuracy;
    record.r_b_exponents = conv.r_b_exponents;
    record.reading_status = 0x40;  // scanning enabled, reading available
    record.entity_id = f.entity_id;
    record.sdr_ref = sdr;
    return record;
}

// add_sdr() returns the host's lasting copy, so sdr_ref does not point at the temporary built
// here. It stays valid until reset().
SensorRecord add_full_sensor(const SdrFields &f) {
    return sensor_record(f, add_sdr(full_sdr(f)));
}

SensorRecord add_compact_sensor(const SdrFields &f) {
    return sensor_record(f, add_sdr(compact_sdr(f)));
}

// Writes the record into one of the instance's two tables and appends it to the sensor list. The
// returned reference is the live table entry, through which a caller can change the sensor later.
// The function takes no lock itself, and index must be within the table.
SensorRecord &place_sensor(int bmc_instance, uint16_t index, const SensorRecord &record,
                           bool second_table) {
    BMCInfo_T &info = g_BMCInfo[bmc_instance];
    SensorRecord &slot = second_table ? info.sensor_table_2[index] : info.sensor_table_1[index];
    slot = record;
    // With a full list the record still lands in its table but is not listed.
    if (info.sensor_list_count < IPMI_REDIS_MAX_SENSORS) {
        info.sensor_list[info.sensor_list_count] = index;
        // The tag tells which table the index refers to: with instance_tag 0, entries of the first
        // table get 1 and those of the second get 0.
        info.sensor_list_tag[info.sensor_list_count] =
            second_table ? info.instance_tag : static_cast<uint8_t>(info.instance_tag + 1);
        ++info.sensor_list_count;
    }
    return slot;
}

PsuInfo psu_info(const PsuFields &f) {
    PsuInfo info{};
    info.completion_code = 0;
    info.psu_status = f.status;
    info.input_voltage = f.input_voltage_mv;
    info.input_current = f.input_current_ma;
    info.output_voltage = f.output_voltage_mv;
    info.output_current = f.output_current_ma;
    info.temperature_1 = f.temperature_1;
    info.temperature_2 = f.temperature_2;
    info.fan_speed_1 = f.fan_speed_1;
    info.fan_speed_2 = f.fan_speed_2;
    info.output_power = f.output_power;
    info.input_power = f.input_power;
    info.max_rated_output_power = f.max_rated_output_power;
    // Taking the array by reference keeps sizeof at 64 instead of a pointer's size. At most 63
    // bytes are copied, and since info starts zeroed, the text always ends in a null byte.
    auto copy = [](char(&field)[64], const std::string &text) {
        std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
    };
    copy(info.manufacturer, f.manufacturer);
    copy(info.model, f.model);
    copy(info.serial_number, f.serial_number);
    copy(info.firmware_version, f.firmware_version);
    return info;
}

}  // namespace sim
