// SPDX-License-Identifier: Apache-2.0
// Writing a starting scenario (see scenario_init.h).
#include "input/scenario_init.h"

#include <cctype>
#include <deque>
#include <map>
#include <sstream>

#include "input/json_document.h"
#include "input/platform_sensors.h"
#include "input/sensor_settings.h"

namespace simtool {
namespace {

// Full sensor record bytes of the nominal reading.
constexpr std::size_t kAnalogFlags = 30;  // bit 0: nominal reading given
// Both offsets count from the first header byte, because RawSdr::bytes holds header and body
// together. A record must therefore be at least 32 bytes long for the reading to be present.
constexpr std::size_t kNominalReading = 31;

// A threshold sensor starts at its SDR's nominal reading when it has one; a
// discrete sensor with no state asserted.
unsigned first_reading(const PlatformSensor &sensor, const SdrRepository &repository) {
    // Zero here is a state in which no offset is asserted, so the SDR is not searched for a
    // discrete sensor.
    if (!sensor.threshold()) return 0;
    // A linear search by record ID. The dump parser refuses duplicate IDs, so at most one record
    // of a parsed repository matches. If that record is not a full one, is too short or has bit 0
    // of its flags clear, the loop runs on and the reading falls back to 0.
    for (const RawSdr &raw : repository.records) {
        if (raw.record_id() != sensor.record_id) continue;
        if (raw.type() == static_cast<uint8_t>(SdrType::kFullSensor) &&
            raw.bytes.size() > kNominalReading && (raw.bytes[kAnalogFlags] & 0x01) != 0) {
            return raw.bytes[kNominalReading];
        }
    }
    return 0;
}

// A name as a comment may hold it: printable, on one line.
std::string printable(const std::string &text) {
    // A line break in a name would end the `//` comment and spill the rest of the name into the
    // JSON. The cast to unsigned char is needed because std::isprint is undefined for negative
    // values, which a byte above 0x7F gives where char is signed.
    std::string out;
    for (const char c : text) out.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
    return out;
}

std::string hex4(unsigned value) {
    char text[8];
    // A 16-bit record ID needs 7 bytes with its NUL ("0x002A"), so it fits; a wider value would be
    // cut by snprintf.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

std::string starting_scenario(const SdrRepository &repository, const std::string &source) {
    // The callback hands out pointers to the stored records, so they must not move as more are
    // added. A deque keeps its elements in place on push_back, where a vector would reallocate and
    // leave the earlier pointers dangling.
    std::deque<SdrRecord> stored;
    const std::vector<PlatformSensor> sensors = build_sensors(repository, [&](const SdrRecord &r) {
        stored.push_back(r);
        return &stored.back();
    });
    // Counted over the whole list before anything is written, because the first entry of a shared
    // number must already carry its "lun" member.
    std::map<uint8_t, int> luns_of_number;
    for (const PlatformSensor &s : sensors) ++luns_of_number[s.record.sensor_number];

    std::ostringstream out;
    // The source appears twice and is protected differently each time: printable() keeps it on one
    // comment line, and Json's dump() quotes and escapes it for the description.
    out << "// A starting scenario for " << printable(source) << ", written by\n"
        << "// `ipmi-redis-sim scenario init`: edit the readings, supplies and timeline.\n"
        << "{\n"
        << "  \"description\": "
        << Json("Starting scenario for " + source + ": " + std::to_string(sensors.size()) +
                " sensors from " + std::to_string(repository.records.size()) + " SDRs")
               .dump()
        << ",\n"
        << "  \"polling_interval_ms\": 1000,\n"
        << "  \"power_state\": \"on\",\n"
        << "  \"identify\": \"off\",\n"
        << "  \"dcmi\": {\"min_power\": 0, \"max_power\": 0, \"avg_power\": 0},\n"
        << "  \"sensors\": [";
    std::vector<const PlatformSensor *> supply_sensors;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const PlatformSensor &s = sensors[i];
        if (!s.threshold() && s.record.sensor_type == kPowerSupplySensorType) {
            supply_sensors.push_back(&s);
        }
        // The comma goes before each entry except the first, so the list has no trailing comma
        // whatever its length.
        out << (i == 0 ? "\n" : ",\n") << "    // " << printable(s.name) << " (record ID "
            << hex4(s.record_id) << ", " << (s.threshold() ? "threshold" : "discrete") << ")\n"
            << "    {\"number\": " << unsigned(s.record.sensor_number);
        // The LUN is written only where the number alone would not tell two entries apart.
        if (luns_of_number[s.record.sensor_number] > 1) {
            out << ", \"lun\": " << unsigned(s.record.sensor_qualifier);
        }
        out << ", \"raw_reading\": " << first_reading(s, repository) << ", \"available\": true}";
    }
    out << "\n  ],\n  \"psus\": [";
    // The k-th discrete power-supply sensor of a pass asks for supply k.
    const std::size_t supplies = std::min<std::size_t>(supply_sensors.size(), kSupplyIndexes);
    for (std::size_t k = 0; k < supplies; ++k) {
        out << (k == 0 ? "\n" : ",\n") << "    // asked for at "
            << printable(supply_sensors[k]->name) << " (sensor "
            << unsigned(supply_sensors[k]->record.sensor_number) << ")\n"
            << "    {\"index\": " << k
            << ", \"status\": 0, \"input_voltage_mv\": 0, \"input_current_ma\": 0,\n"
            << "     \"output_voltage_mv\": 0, \"output_current_ma\": 0, \"temperature_1_c\": 0,\n"
            << "     \"temperature_2_c\": 0, \"fan_speed_1_rpm\": 0, \"fan_speed_2_rpm\": 0,\n"
            << "     \"output_power_w\": 0, \"input_power_w\": 0, \"max_rated_output_power_w\": "
               "0,\n"
            << "     \"manufacturer\": \"\", \"model\": \"\", \"serial_number\": \"\", "
            << "\"firmware_version\": \"\"}";
    }
    // With no supplies the bracket closes at once, giving `"psus": []`.
    out << (supplies == 0 ? "" : "\n  ") << "],\n"
        << "  // e.g. {\"pass\": 3, \"sensor\": {\"number\": 1, \"raw_reading\": 90, \"severity\": "
           "2}}\n"
        << "  \"timeline\": []\n"
        << "}\n";
    return out.str();
}

}  // namespace simtool
