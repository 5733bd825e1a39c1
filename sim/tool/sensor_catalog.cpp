// SPDX-License-Identifier: Apache-2.0
// The platform's account of its sensors, for the viewer (see sensor_catalog.h).
#include "sensor_catalog.h"

#include <freeipmi/freeipmi.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>

#include "platform_sensors.h"

namespace simtool {
namespace {

// Unit bytes of full and compact sensor records, which share their first 24 bytes.
constexpr std::size_t kUnits1 = 20;
constexpr std::size_t kBaseUnit = 21;
constexpr std::size_t kModifierUnit = 22;
constexpr uint8_t kNoAnalogReading = 0xC0;  // units 1, bits 7:6 = 11b

// The common IPMI units in the spelling of Redfish's ReadingUnits.
struct RedfishUnit {
    uint8_t ipmi;
    const char *redfish;
};
// Only plain units are listed. One that is not found here is no error, as reading_unit then asks
// FreeIPMI for its text.
constexpr RedfishUnit kRedfishUnits[] = {
    {IPMI_SENSOR_UNIT_DEGREES_C, "Cel"}, {IPMI_SENSOR_UNIT_DEGREES_F, "[degF]"},
    {IPMI_SENSOR_UNIT_DEGREES_K, "K"},   {IPMI_SENSOR_UNIT_VOLTS, "V"},
    {IPMI_SENSOR_UNIT_AMPS, "A"},        {IPMI_SENSOR_UNIT_WATTS, "W"},
    {IPMI_SENSOR_UNIT_JOULES, "J"},      {IPMI_SENSOR_UNIT_RPM, "RPM"},
    {IPMI_SENSOR_UNIT_HZ, "Hz"},
};

// Three digits are enough for the 8-bit sensor numbers and keep strtoul in find far from overflow.
// A longer run of digits is looked up as a name instead.
bool is_number(const std::string &text) {
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string spaces_to_underscores(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

}  // namespace

// Bit 0 of units_1 marks a percentage, bits 1 and 2 hold the modifier and bits 3 to 5 the rate:
// 0x08 gives no percentage, modifier 0 and rate 1.
std::string reading_unit(uint8_t units_1, uint8_t base_unit, uint8_t modifier_unit) {
    const bool percentage = (units_1 & 0x01) != 0;
    const uint8_t modifier = (units_1 >> 1) & 0x03;
    const uint8_t rate = (units_1 >> 3) & 0x07;
    if (base_unit == IPMI_SENSOR_UNIT_UNSPECIFIED && !percentage) return {};
    // The table fits only a bare base unit; with a percentage, modifier unit or rate its entry
    // would leave part of the unit out.
    if (!percentage && modifier == 0 && rate == 0) {
        for (const RedfishUnit &u : kRedfishUnits) {
            if (u.ipmi == base_unit) return u.redfish;
        }
    }
    // The last argument asks for abbreviated unit names.
    char text[128] = {};
    if (ipmi_sensor_units_string(percentage ? 1 : 0, modifier, rate, base_unit, modifier_unit, text,
                                 sizeof text, 1) < 0) {
        return "unit " + std::to_string(base_unit);
    }
    return text;
}

// Asks for one bit at a time, so that each set bit gets an entry of its own: 0x0005 gives two, for
// bits 0 and 2, in that order. Bit 15 is ignored.
std::vector<std::string> discrete_states(uint8_t sensor_type, uint8_t event_reading_type,
                                         uint16_t bits) {
    std::vector<std::string> states;
    for (unsigned bit = 0; bit < 15; ++bit) {
        if ((bits & (1u << bit)) == 0) continue;
        char **messages = nullptr;
        unsigned int count = 0;
        const int failed = ipmi_get_event_messages(
            event_reading_type, sensor_type, 0, static_cast<uint16_t>(1u << bit), 0, 0, &messages,
            &count, nullptr, IPMI_GET_EVENT_MESSAGES_FLAGS_IGNORE_UNRECOGNIZED_EVENTS);
        std::string meaning;
        for (unsigned int i = 0; failed == 0 && i < count; ++i) {
            // The first message names the state, but the loop goes on because each string has to
            // be freed, and the array after them.
            if (meaning.empty() && messages[i] != nullptr) meaning = messages[i];
            std::free(messages[i]);
        }
        std::free(messages);
        // A bit without a known meaning still gets an entry, such as "state 3", so no set state is
        // lost.
        states.push_back(meaning.empty() ? "state " + std::to_string(bit) : meaning);
    }
    return states;
}

SensorCatalog::SensorCatalog(const SdrRepository &repository) {
    std::map<uint16_t, const RawSdr *> by_record;
    // emplace keeps the first record when an id occurs twice. The pointers lead into the
    // repository and are used only inside this constructor.
    for (const RawSdr &raw : repository.records) by_record.emplace(raw.record_id(), &raw);
    // The host's copies of the SDRs are not needed here.
    std::deque<SdrRecord> discarded;
    const std::vector<PlatformSensor> sensors = build_sensors(repository, [&](const SdrRecord &r) {
        // A deque leaves its elements in place when it grows at the end, so the pointers handed
        // out earlier stay valid while build_sensors runs.
        discarded.push_back(r);
        return &discarded.back();
    });
    for (const PlatformSensor &p : sensors) {
        CatalogSensor s;
        s.number = p.record.sensor_number;
        s.lun = p.owner_lun;
        s.name = p.name;
        s.sensor_type = p.record.sensor_type;
        s.event_reading_type = p.record.event_reading_type;
        auto raw = by_record.find(p.record_id);
        if (raw != by_record.end()) {
            s.published = spaces_to_underscores(sdr_id_string(*raw->second));
            const std::vector<uint8_t> &b = raw->second->bytes;
            // A size above 22 makes all three unit bytes readable. Only both top bits together
            // mean no analog reading, hence the comparison with the full mask.
            if (s.threshold() && b.size() > kModifierUnit &&
                (b[kUnits1] & kNoAnalogReading) != kNoAnalogReading) {
                s.unit = reading_unit(b[kUnits1], b[kBaseUnit], b[kModifierUnit]);
            }
        }
        sensors_.push_back(std::move(s));
    }
}

// A number prefers the sensor on the given LUN and falls back to the first with that number, so
// the result can be on another LUN. A name must match the published form, underscores included.
// The pointer leads into the catalog and is valid only as long as it.
const CatalogSensor *SensorCatalog::find(const std::string &id, std::optional<uint8_t> lun) const {
    if (is_number(id)) {
        const unsigned long number = std::strtoul(id.c_str(), nullptr, 10);
        const CatalogSensor *first = nullptr;
        for (const CatalogSensor &s : sensors_) {
            if (s.number != number) continue;
            if (!lun || s.lun == *lun) return &s;
            if (first == nullptr) first = &s;
        }
        return first;
    }
    for (const CatalogSensor &s : sensors_) {
        if (!s.published.empty() && s.published == id) return &s;
    }
    return nullptr;
}

}  // namespace simtool
