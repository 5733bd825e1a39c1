// SPDX-License-Identifier: Apache-2.0
// The sensor classes the publisher tells apart, one row each: the IPMI
// sensor type, whether a threshold sensor of the class is published by
// number (under a type key below the Thermal or Power prefix) or only by
// name when a name list holds it, whether its SDR is looked up, which name
// lists it may be found in, its reading key and the messages (host/log.h)
// its key overflows are logged under. The classification, the dispatch and the
// threshold publication read this table, and the workstation tool reads the
// same rows for the units and Redfish collections it shows, so a new class
// is one row here.
//
// A type without a row is still looked up when its base unit is Watts
// (classify.cpp); it is never published by number.
#pragma once

#include <cstdint>

#include "host/log.h"

namespace ipmi_redis::publisher {

// IPMI sensor type codes.
namespace sensor_type {
inline constexpr uint8_t kTemperature = 1;
inline constexpr uint8_t kVoltage = 2;
inline constexpr uint8_t kFan = 4;
inline constexpr uint8_t kProcessor = 7;
inline constexpr uint8_t kPowerSupply = 8;
inline constexpr uint8_t kOtherUnits = 11;
inline constexpr uint8_t kMemory = 12;
inline constexpr uint8_t kAddInCard = 23;
}  // namespace sensor_type

// The IPMI base unit that makes any sensor a candidate for the Node
// Manager lists.
inline constexpr uint8_t kWattsUnit = 6;

// The name lists a class's names may be found in (a bit set).
enum NameListSet : uint8_t {
    kNoList = 0,
    kCupsList = 1,         // CUPS
    kNodeManagerList = 2,  // Node Manager power, then Node Manager temperature
};

// Where a class published by number keeps its type key.
enum class Below : uint8_t { kThermal, kPower };

// The key a class published by number keeps its reading in, after the type
// key, and the message numbers of its overflow.
struct ReadingKey {
    const char *suffix = nullptr;  // none: the reading is only in the Sensors hash
    int absent_message = 0;        // when the sensor is absent
    int reading_message = 0;       // when it has a reading
};

struct SensorClass {
    uint8_t type;
    bool looked_up;  // a threshold sensor's SDR is looked up and its reading converted
    uint8_t lists;   // NameListSet
    bool by_number;  // published by number under a type key
    // For a class published by number:
    Below below;           // the prefix the type key is below
    const char *word;      // the word after the prefix ("Temperatures:")
    int type_key_message;  // overflow of the type key
    ReadingKey reading;    // its reading key
    const char *unit;      // for the tool: the unit as the tool's views print it
};

// A class published by number.
constexpr SensorClass numbered(uint8_t type, uint8_t lists, Below below, const char *word,
                               int type_key_message, ReadingKey reading, const char *unit) {
    return {type, true, lists, true, below, word, type_key_message, reading, unit};
}

// A class published only by name, when one of its lists holds the name.
constexpr SensorClass listed(uint8_t type, uint8_t lists) {
    return {type, true, lists, false, Below::kPower, nullptr, 0, {}, nullptr};
}

// The classes published by number come first, in the order the tool
// collects their type keys (a number under two type keys shows the last).
inline constexpr SensorClass kSensorClasses[] = {
    numbered(
        sensor_type::kTemperature, kNodeManagerList, Below::kThermal,
        "Temperatures:", log::msg::kTemperatureTypeKeyOverflow,
        {":ReadingCelsius", log::msg::kCelsiusAbsentKeyOverflow, log::msg::kCelsiusKeyOverflow},
        "Cel"),
    numbered(sensor_type::kFan, kNoList, Below::kThermal, "Fans:", log::msg::kFanTypeKeyOverflow,
             {":ReadingRPM", log::msg::kRpmAbsentKeyOverflow, log::msg::kRpmKeyOverflow}, "RPM"),
    numbered(sensor_type::kVoltage, kNoList, Below::kPower,
             "Voltages:", log::msg::kVoltageTypeKeyOverflow,
             {":ReadingVolts", log::msg::kVoltsAbsentKeyOverflow, log::msg::kVoltsKeyOverflow},
             "V"),
    // The Redfish service takes a power-supply sensor's reading for its power.
    numbered(sensor_type::kPowerSupply, kNoList, Below::kPower,
             "PowerSupplies:", log::msg::kSupplyTypeKeyOverflow, {}, "W"),
    listed(sensor_type::kProcessor, kCupsList | kNodeManagerList),
    listed(sensor_type::kOtherUnits, kNodeManagerList),
    listed(sensor_type::kMemory, kCupsList),
    listed(sensor_type::kAddInCard, kCupsList),
};

// A row published by number needs its key word, message and unit; a
// reading suffix needs its messages; every type has one row.
constexpr bool rows_complete() {
    for (const SensorClass &row : kSensorClasses) {
        if (row.by_number &&
            (row.word == nullptr || row.type_key_message == 0 || row.unit == nullptr))
            return false;
        if (row.reading.suffix != nullptr &&
            (row.reading.absent_message == 0 || row.reading.reading_message == 0))
            return false;
        int rows_of_type = 0;
        for (const SensorClass &other : kSensorClasses) rows_of_type += other.type == row.type;
        if (rows_of_type != 1) return false;
    }
    return true;
}
static_assert(rows_complete(), "a sensor class row lacks a field its publication needs");

// The row of a sensor type; null for a type the publisher does not tell apart.
constexpr const SensorClass *sensor_class(uint8_t type) {
    for (const SensorClass &row : kSensorClasses) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

}  // namespace ipmi_redis::publisher
