// SPDX-License-Identifier: Apache-2.0
// Fixed tables of threshold and discrete publication: what an entity, a
// severity and the reading flags of a sensor publish as.
#pragma once

#include <cstdint>

#include "ipmi_redis_host.h"

namespace ipmi_redis::publisher {

// Redfish physical context of an IPMI entity, or null when it has none (then
// no PhysicalContext is written for the sensor).
constexpr const char *physical_context(uint8_t entity_id) {
    switch (entity_id) {
        case 3:   // processor
        case 45:  // processor/IO module
            return "CPU";
        case 7:
            return "SystemBoard";
        case 19:
            return "PowerSupply";
        case 32:
            return "Memory";
        default:
            return nullptr;
    }
}

// Redfish health of a threshold severity. Values above the critical range
// carry no threshold state and read as OK.
constexpr const char *health_text(uint8_t severity) {
    if (severity == 0) return "OK";
    if (severity <= 2) return "Warning";
    if (severity <= 6) return "Critical";
    return "OK";
}

// The health is also written into the sensor's Status hash only for
// severities of a threshold state.
constexpr bool threshold_state(uint8_t severity) {
    return severity <= 6;
}

// Scanning enabled and the reading not marked unavailable.
constexpr bool reading_available(const SensorRecord &record) {
    return (record.reading_status & 0x60) == 0x40;
}

}  // namespace ipmi_redis::publisher
