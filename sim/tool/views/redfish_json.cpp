// SPDX-License-Identifier: Apache-2.0
// The Redfish view of the store as JSON (see redfish_view.h): the property
// names the Redfish service uses, numbers as numbers, null where the store
// holds nothing. Store bytes that are not valid UTF-8 are escaped before
// they reach the document, so the dump never throws on them.
#include "views/redfish_view.h"
#include "views/text_escape.h"

namespace simtool {
namespace {

using json = nlohmann::ordered_json;

json text(const std::string &value) {
    return json(escape_invalid_utf8(value));
}
json text_or_null(const std::string &value) {
    return value.empty() ? json(nullptr) : text(value);
}
json text_or_null(const std::optional<std::string> &value) {
    return value ? text(*value) : json(nullptr);
}

// A value Redfish types as a number: the number when the store's text is
// one, else the text itself (escaped), so nothing the store holds is lost.
json number_or_text(const std::string &value) {
    const std::optional<double> v = store_number(value);
    return v ? json(*v) : text(value);
}

}  // namespace

json sensor_json(const SensorView &s) {
    json sensor = {
        {"Id", text(s.id)},
        {"Name", text_or_null(s.name)},
        {"Reading", s.reading ? json(*s.reading) : json(nullptr)},
        {"ReadingUnits", text_or_null(s.unit)},
        {"Status", {{"State", text_or_null(s.state)}, {"Health", text_or_null(s.health)}}},
        {"PhysicalContext", text_or_null(s.physical_context)}};
    // Not Redfish's: the Reading the store holds when it is not a number.
    if (s.not_a_number) sensor["ReadingNotANumber"] = text(*s.not_a_number);
    if (s.state_bits) {
        json states = json::array();
        for (const std::string &state : s.states) states.push_back(text(state));
        sensor["States"] = s.decoded ? states : json(nullptr);
    }
    return sensor;
}

json view_json(const StoreView &v) {
    json doc;
    doc["Chassis"] = {{"Id", text(v.chassis)},
                      {"PowerState", text_or_null(v.chassis_power)},
                      {"IndicatorLED", text_or_null(v.chassis_led)}};
    doc["System"] = {{"Id", text(v.system)},
                     {"PowerState", text_or_null(v.system_power)},
                     {"Status", {{"State", text_or_null(v.system_state)}}},
                     {"IndicatorLED", text_or_null(v.system_led)}};
    json sensors = json::array();
    for (const SensorView &s : v.sensors) sensors.push_back(sensor_json(s));
    doc["Sensors"] = sensors;
    json psus = json::array();
    for (const PowerSupplyView &p : v.power_supplies) {
        json entry = {{"Id", text(p.id)}};
        for (const auto &[name, value] : p.properties) {
            entry[name] = numeric_psu_property(name) ? number_or_text(value) : text(value);
        }
        psus.push_back(entry);
    }
    doc["PowerSupplies"] = psus;
    json metrics = json::object();
    for (const auto &[name, value] : v.power_metrics)
        metrics[escape_invalid_utf8(name)] = number_or_text(value);
    doc["PowerMetrics"] = metrics;
    doc["InventoryDigest"] = text_or_null(v.inventory_digest);
    return doc;
}

std::string format_json(const StoreView &v) {
    return view_json(v).dump(2) + "\n";
}

}  // namespace simtool
