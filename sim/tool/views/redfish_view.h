// SPDX-License-Identifier: Apache-2.0
// What the store holds, the way the firmware's Redfish service sees it:
// chassis and system power state and indicator LED, the sensors with their
// reading, unit, State, Health and PhysicalContext, the power supplies, the
// power metrics and the inventory digest. Read with the tool's own store
// connection only; nothing is written.
//
// The store alone does not name every sensor, give every unit or say what
// a discrete sensor's state bits mean; a SensorCatalog of the platform's
// SDRs adds that where it is given. Values are kept as the bytes the store
// holds; the formatters escape them (text_escape.h).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/store_client.h"
#include "views/sensor_catalog.h"

namespace simtool {

struct SensorView {
    std::string id;              // sensor number, or name for a named sensor
    std::string name;            // the platform's SDR ID string when known, else the store's Name
    std::optional<uint8_t> lun;  // from the sensor's type key, where it has one
    std::optional<double> reading;
    // The store's Reading when it is there but not a number ("n/a", "nan",
    // "1e999"): corruption, not a missing reading, so it is shown as it is.
    std::optional<std::string> not_a_number;
    std::string unit;  // empty when neither the platform nor the keys tell it
    std::string state, health, physical_context;
    // A discrete sensor's state bits, taken from its published state word,
    // and their meaning when the platform says what kind of sensor it is.
    std::optional<uint16_t> state_bits;
    bool decoded = false;  // states holds the meaning of every bit set (none when empty)
    std::vector<std::string> states;
};

struct PowerSupplyView {
    std::string id;
    std::vector<std::pair<std::string, std::string>> properties;  // those the store holds
};

struct StoreView {
    std::string chassis, system;
    std::optional<std::string> chassis_power, chassis_led;
    std::optional<std::string> system_power, system_state, system_led;
    std::vector<SensorView> sensors;  // numbered sensors in number order, then the named ones
    std::vector<PowerSupplyView> power_supplies;
    std::map<std::string, std::string> power_metrics;
    std::optional<std::string> inventory_digest;
};

// How much of a list of members a reading takes: none, their ids alone,
// the one of a given id, or every member whole.
enum class Members { kNone, kIds, kOne, kAll };

// The parts of the view to read; the rest stays empty. The chassis and
// system ids are always read: every key and every URI has them.
struct ViewParts {
    bool chassis_state = false;  // chassis power state and LED
    bool system_state = false;   // system power state, state and LED
    Members sensors = Members::kNone;
    std::string sensor;  // the id, for Members::kOne
    Members supplies = Members::kNone;
    std::string supply;  // the id, for Members::kOne
    bool power_metrics = false;
    bool inventory_digest = false;

    static ViewParts everything();
};

// The parts asked for, in three round trips at most whatever the store
// holds: the ids; every part's own keys and listings; the members' keys.
StoreView read_store_view(StoreClient &store, const SensorCatalog &catalog = SensorCatalog(),
                          const ViewParts &parts = ViewParts::everything());

// The chassis the store's Redfish keys are under: ENV:ChassisSelf, or "Self"
// where the store does not name one.
std::string read_chassis_id(StoreClient &store);

// The sensors alone (what a pass report needs), with the chassis name the
// store gives.
std::vector<SensorView> read_sensor_views(StoreClient &store, const std::string &chassis,
                                          const SensorCatalog &catalog);

// A store value as a number: only when the whole text is a finite decimal
// number ("90.000000", "-6", "1.5e3"; not "0x10", "inf" or " 5").
std::optional<double> store_number(const std::string &text);

// Whether Redfish types a power-supply property as a number, and the unit
// its name implies ("W", "V", "A", "°C", "RPM"; "" for a text).
bool numeric_psu_property(const std::string &name);
const char *psu_property_unit(const std::string &name);

// A sensor's reading for people: "90 Cel", the meaning of a discrete
// sensor's states, "state word 0x8009" without the platform, "not a
// number: \"n/a\"", or "-".
std::string reading_text(const SensorView &sensor);
// A number with at most decimals places, without trailing zeros: 90, 1.808, -6.
std::string number_text(double value, int decimals = 3);

std::string format_text(const StoreView &view);
// Redfish property names, numbers as numbers, absent values as null and
// every byte that is not valid UTF-8 escaped.
std::string format_json(const StoreView &view);
nlohmann::ordered_json view_json(const StoreView &view);
nlohmann::ordered_json sensor_json(const SensorView &sensor);

}  // namespace simtool
