// SPDX-License-Identifier: Apache-2.0
// Building the host's SensorRecords from SDRs (see platform_sensors.h).
#include "input/platform_sensors.h"

#include <cstring>

#include "input/sdr_id_string.h"

namespace simtool {
namespace {

// Turns the full and compact sensor records of an SDR repository into the host's sensor entries.
// build_sensors pads each record to an SdrRecord and hands it to the sink; the address that comes
// back goes into each sensor made from the record. Identity, units, conversion factors and name
// are then picked from the raw bytes by fixed offset. Sensors come out in repository order.
constexpr std::size_t kFullIdCode = 47;
constexpr std::size_t kCompactIdCode = 31;

// A short record keeps zeros in its tail. The memcpy has no bound of its own, so the size check in
// build_sensors must come first.
SdrRecord to_sdr_record(const RawSdr &raw) {
    SdrRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, raw.bytes.data(), raw.bytes.size());
    return record;
}

// Fields common to full and compact records, which share their first 24 bytes.
SensorRecord common_fields(const std::vector<uint8_t> &b, SdrRecord *stored) {
    SensorRecord record;
    std::memset(&record, 0, sizeof record);
    record.sensor_number = b[7];
    record.sensor_qualifier = b[6] & 0x03;
    record.entity_id = b[8];
    record.sensor_type = b[12];
    // Code 1 is a threshold sensor, whose state_mask stays zero. For others the mask is low byte
    // first without bit 15: 0x03, 0x80 give 0x0003.
    record.event_reading_type = b[13];
    // A discrete sensor's readable states are its SDR's reading mask.
    if (b[13] != 1) record.state_mask = static_cast<uint16_t>((b[18] | (b[19] << 8)) & 0x7FFF);
    record.sensor_units_1 = b[20];
    record.base_unit = b[21];
    record.reading_status = kDefaultReadingStatus;
    record.sdr_ref = stored;
    return record;
}

PlatformSensor make_sensor(const RawSdr &raw, const SensorRecord &record, std::string name) {
    return PlatformSensor{record, std::move(name), raw.record_id(), raw.bytes[5],
                          static_cast<uint8_t>(raw.bytes[6] & 0x03)};
}

}  // namespace

std::string sdr_id_string(const RawSdr &sdr) {
    std::size_t code_at = 0;
    if (sdr.type() == static_cast<uint8_t>(SdrType::kFullSensor)) {
        code_at = kFullIdCode;
    } else if (sdr.type() == static_cast<uint8_t>(SdrType::kCompactSensor)) {
        code_at = kCompactIdCode;
    } else {
        return {};
    }
    // Keeps the subtraction below from wrapping. A compact record of 35 bytes has 35 - 31 - 1 = 3
    // left for the string.
    if (sdr.bytes.size() <= code_at) return {};
    const IdStringField field = id_string_field(sdr.bytes[code_at]);
    // The parser refuses such a record; a name is never read past one.
    if (field.bytes > sdr.bytes.size() - code_at - 1) return {};
    return decode_id_string(field, sdr.bytes.data() + code_at + 1);
}

std::string instance_modifier(bool alpha, unsigned value) {
    if (!alpha) return std::to_string(value);
    std::string letters;
    do {
        letters.insert(letters.begin(), static_cast<char>('A' + value % 26));
        value /= 26;
    } while (value != 0);
    return letters;
}

std::vector<PlatformSensor> build_sensors(const SdrRepository &repository, const SdrSink &sink) {
    std::vector<PlatformSensor> sensors;
    for (const RawSdr &raw : repository.records) {
        if (raw.bytes.size() > sizeof(SdrRecord)) continue;  // only ever the repository's
        // The sink is given a temporary, so it has to copy it. Records of other types are stored
        // too, although no sensor comes of them.
        SdrRecord *stored = sink(to_sdr_record(raw));
        const std::vector<uint8_t> &b = raw.bytes;
        if (raw.type() == static_cast<uint8_t>(SdrType::kFullSensor)) {
            SensorRecord record = common_fields(b, stored);
            record.m_lsb = b[24];
            record.m_msb_tolerance = b[25];
            record.b_lsb = b[26];
            record.b_msb_accuracy = b[27];
            record.r_b_exponents = b[29];
            sensors.push_back(make_sensor(raw, record, sdr_id_string(raw)));
        } else if (raw.type() == static_cast<uint8_t>(SdrType::kCompactSensor)) {
            const unsigned share = b[23] & 0x0F;
            // A share count of 0 or 1 gives one sensor with the bare ID string. With b[23] = 0x03,
            // b[24] = 0x01, b[7] = 0x30 and the ID "FAN", the loop makes FAN1, FAN2 and FAN3,
            // numbered 0x30 to 0x32, which share one stored SDR.
            const unsigned count = share == 0 ? 1 : share;
            const bool alpha = ((b[23] >> 4) & 0x03) == 0x01;  // bits 7:6 are the direction
            const unsigned modifier_offset = b[24] & 0x7F;
            const std::string id = sdr_id_string(raw);
            for (unsigned i = 0; i < count; ++i) {
                SensorRecord record = common_fields(b, stored);
                record.sensor_number = static_cast<uint8_t>(b[7] + i);
                std::string name = id;
                if (share > 1) name += instance_modifier(alpha, modifier_offset + i);
                sensors.push_back(make_sensor(raw, record, std::move(name)));
            }
        }
    }
    return sensors;
}

}  // namespace simtool
