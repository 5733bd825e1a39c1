// SPDX-License-Identifier: Apache-2.0
// The properties of one power supply that the power-supply publication
// writes, each as the key "<collection>:<supply id>:<property>" the Redfish
// service reads: the name, whether Redfish types the value as a number, and
// the unit a person reads it in. They are listed in the order a Redfish view
// shows them; the publication writes them in an order of its own
// (power_supply.cpp) and names each by its index here. The workstation
// tool's view reads the same list, so a property is added in one place.
#pragma once

#include <cstdint>

namespace ipmi_redis::publisher {

enum SupplyPropertyIndex : uint8_t {
    kSupplyName,
    kSupplyHealthState,
    kSupplyStatus,
    kSupplyManufacturer,
    kSupplyModel,
    kSupplySerialNumber,
    kSupplyFirmwareVersion,
    kSupplyMaxRatedOutputPower,
    kSupplyOutputPower,
    kSupplyInputPower,
    kSupplyOutputVoltage,
    kSupplyOutputCurrent,
    kSupplyInputVoltage,
    kSupplyInputCurrent,
    kSupplyTemperature1,
    kSupplyTemperature2,
    kSupplyFanSpeed1,
    kSupplyFanSpeed2,
    kSupplyPropertyCount
};

struct SupplyProperty {
    const char *name;
    bool numeric;
    const char *unit;  // for people; Redfish's property names imply it
};

inline constexpr SupplyProperty kSupplyProperties[kSupplyPropertyCount] = {
    {"Name", false, ""},
    {"HealthState", false, ""},
    {"PowerSupplyStatus", false, ""},
    {"Manufacturer", false, ""},
    {"Model", false, ""},
    {"SerialNumber", false, ""},
    {"FirmwareVersion", false, ""},
    {"MaxRatedOutputPower", true, "W"},
    {"OutputPower", true, "W"},
    {"InputPower", true, "W"},
    {"OutputVoltage", true, "V"},
    {"OutputCurrent", true, "A"},
    {"InputVoltage", true, "V"},
    {"InputCurrent", true, "A"},
    {"TemperatureReadingsCelsius_1", true, "°C"},
    {"TemperatureReadingsCelsius_2", true, "°C"},
    {"FanRotationSpeedRPM_1", true, "RPM"},
    {"FanRotationSpeedRPM_2", true, "RPM"},
};

// Every index has its row: a property added to the enum without one would
// be written under a null name.
constexpr bool supply_rows_complete() {
    for (const SupplyProperty &property : kSupplyProperties) {
        if (property.name == nullptr || property.unit == nullptr) return false;
    }
    return true;
}
static_assert(supply_rows_complete(), "a supply property has no row");

constexpr const char *supply_property(SupplyPropertyIndex index) {
    return kSupplyProperties[index].name;
}

}  // namespace ipmi_redis::publisher
