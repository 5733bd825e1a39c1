// SPDX-License-Identifier: Apache-2.0
// IPMI units and state meanings through FreeIPMI (see ipmi_texts.h).
#include "ipmi_texts/ipmi_texts.h"

#include <freeipmi/freeipmi.h>

#include <cstdlib>

namespace simtool {
namespace {

// The common IPMI units in the spelling of Redfish's ReadingUnits.
struct RedfishUnit {
    uint8_t ipmi;
    const char *redfish;
};
// A base unit missing from this table is not an error: reading_unit then takes FreeIPMI's name for
// it.
constexpr RedfishUnit kRedfishUnits[] = {
    {IPMI_SENSOR_UNIT_DEGREES_C, "Cel"}, {IPMI_SENSOR_UNIT_DEGREES_F, "[degF]"},
    {IPMI_SENSOR_UNIT_DEGREES_K, "K"},   {IPMI_SENSOR_UNIT_VOLTS, "V"},
    {IPMI_SENSOR_UNIT_AMPS, "A"},        {IPMI_SENSOR_UNIT_WATTS, "W"},
    {IPMI_SENSOR_UNIT_JOULES, "J"},      {IPMI_SENSOR_UNIT_RPM, "RPM"},
    {IPMI_SENSOR_UNIT_HZ, "Hz"},
};

}  // namespace

std::string reading_unit(uint8_t units_1, uint8_t base_unit, uint8_t modifier_unit) {
    // Bit 0 is the percentage flag, bits 1-2 the modifier and bits 3-5 the rate: 0x18 gives no
    // percentage, modifier 0 and rate 3. Bits 6-7 are ignored here.
    const bool percentage = (units_1 & 0x01) != 0;
    const uint8_t modifier = (units_1 >> 1) & 0x03;
    const uint8_t rate = (units_1 >> 3) & 0x07;
    if (base_unit == IPMI_SENSOR_UNIT_UNSPECIFIED && !percentage) return {};
    // The table names a base unit alone, so a percentage, modifier or rate must skip it; otherwise
    // a rate would be shown as the plain unit.
    if (!percentage && modifier == 0 && rate == 0) {
        for (const RedfishUnit &u : kRedfishUnits) {
            if (u.ipmi == base_unit) return u.redfish;
        }
    }
    char text[128] = {};
    if (ipmi_sensor_units_string(percentage ? 1 : 0, modifier, rate, base_unit, modifier_unit, text,
                                 sizeof text, 1) < 0) {
        return "unit " + std::to_string(base_unit);
    }
    return text;
}

std::vector<std::string> discrete_states(uint8_t sensor_type, uint8_t event_reading_type,
                                         uint16_t bits) {
    std::vector<std::string> states;
    // Stops at bit 14, so bit 15 never yields a state.
    for (unsigned bit = 0; bit < 15; ++bit) {
        if ((bits & (1u << bit)) == 0) continue;
        char **messages = nullptr;
        unsigned int count = 0;
        // Asks for one bit per call, so each set bit gives exactly one string, in bit order:
        // 0x0005 gives two, for states 0 and 2.
        const int failed = ipmi_get_event_messages(
            event_reading_type, sensor_type, 0, static_cast<uint16_t>(1u << bit), 0, 0, &messages,
            &count, nullptr, IPMI_GET_EVENT_MESSAGES_FLAGS_IGNORE_UNRECOGNIZED_EVENTS);
        std::string meaning;
        // Keeps the first non-empty message but goes through them all, since each string has to be
        // freed as well as the array. After a failure none is touched.
        for (unsigned int i = 0; failed == 0 && i < count; ++i) {
            if (meaning.empty() && messages[i] != nullptr) meaning = messages[i];
            std::free(messages[i]);
        }
        std::free(messages);
        states.push_back(meaning.empty() ? "state " + std::to_string(bit) : meaning);
    }
    return states;
}

}  // namespace simtool
