// SPDX-License-Identifier: Apache-2.0
// Building sensor data records and sensors for the simulated host.
//
// Tests and the demo describe a sensor by its readable fields; these
// helpers lay them out as IPMI full (type 1) or compact (type 2) records,
// make the matching SensorRecord, and place it in an instance's tables and
// sensor list. The ID string's type/length code and the record length can
// be set on purpose to wrong values, to test how the library copes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ipmi_redis_host.h"

namespace sim {

struct SdrFields {
    uint16_t record_id = 1;
    uint8_t sensor_number = 1;
    uint8_t entity_id = 0;
    uint8_t entity_instance = 1;
    uint8_t sensor_type = 1;               // IPMI sensor type code
    uint8_t event_reading_type = 1;        // 1 threshold
    uint8_t sensor_units_1 = 0;            // bits 7:6 analog data format
    uint8_t base_unit = 1;                 // 1 degrees C, 4 RPM, 5 volts, 6 watts
    uint8_t linearization = 0;             // full records only
    int m = 1;                             // 10-bit two's complement
    int b = 0;                             // 10-bit two's complement
    int r_exponent = 0;                    // 4-bit two's complement
    int b_exponent = 0;                    // 4-bit two's complement
    uint8_t min_reading = 0;               // full records only
    uint8_t max_reading = 0xFF;            // full records only
    std::string id;                        // ID string bytes (may hold a zero byte)
    std::optional<uint8_t> id_code;        // default: 8-bit ASCII (11b) with the length of id
    std::optional<uint8_t> record_length;  // default: the bytes the record really has
};

// The full (type 1) record of the fields. ID bytes past the 64-byte record
// are dropped.
SdrRecord full_sdr(const SdrFields &fields);
// The compact (type 2) record of the fields.
SdrRecord compact_sdr(const SdrFields &fields);

// Conversion bytes of the fields as a SensorRecord carries them.
struct ConversionBytes {
    uint8_t m_lsb, m_msb_tolerance, b_lsb, b_msb_accuracy, r_b_exponents;
};
ConversionBytes conversion_bytes(const SdrFields &fields);

// A SensorRecord for the fields: number, type, entity, units and
// conversion bytes, reading available, pointing at sdr (may be null).
SensorRecord sensor_record(const SdrFields &fields, SdrRecord *sdr);

// Registers the record's SDR copy with the host (add_sdr) and returns the
// record pointing at that copy.
SensorRecord add_full_sensor(const SdrFields &fields);
SensorRecord add_compact_sensor(const SdrFields &fields);

// Stores record at index in the instance's table (sensor_table_2 when
// second_table, tagging the list entry with instance_tag) and appends the
// index to the instance's sensor_list. Returns the stored record. Not
// thread-safe: the caller holds sensor_mutex or no task runs.
SensorRecord &place_sensor(int bmc_instance, uint16_t index, const SensorRecord &record,
                           bool second_table = false);

// A PsuInfo with the given texts and readings, completion code 0.
struct PsuFields {
    uint16_t status = 0;
    uint32_t input_voltage_mv = 0, input_current_ma = 0;
    uint32_t output_voltage_mv = 0, output_current_ma = 0;
    int32_t temperature_1 = 0, temperature_2 = 0;
    int32_t fan_speed_1 = 0, fan_speed_2 = 0;
    int32_t output_power = 0, input_power = 0, max_rated_output_power = 0;
    std::string manufacturer, model, serial_number, firmware_version;
};
PsuInfo psu_info(const PsuFields &fields);

}  // namespace sim
