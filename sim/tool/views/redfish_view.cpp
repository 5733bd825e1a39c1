// SPDX-License-Identifier: Apache-2.0
// Reading the Redfish view of the store (see redfish_view.h).
#include "views/redfish_view.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

#include "ipmi_texts/ipmi_texts.h"
#include "publisher/segments.h"
#include "publisher/stages/sensor_classes.h"
#include "publisher/stages/supply_properties.h"

namespace simtool {
namespace {

// The properties of a power supply the library publishes, as the library
// lists them.
using PsuProperty = ipmi_redis::publisher::SupplyProperty;
constexpr const auto &kPsuProperties = ipmi_redis::publisher::kSupplyProperties;

// A discrete sensor publishes its state word: bit 15 set, the state bits below.
constexpr double kStateWordLow = 32768.0, kStateWordHigh = 65535.0;

std::string field(const std::map<std::string, std::string> &hash, const std::string &name) {
    auto it = hash.find(name);
    return it == hash.end() ? std::string() : it->second;
}

bool numeric(const std::string &id) {
    return !id.empty() &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers compare by value, whatever their length: no conversion to overflow.
bool number_less(const std::string &a, const std::string &b) {
    const std::size_t az = std::min(a.find_first_not_of('0'), a.size());
    const std::size_t bz = std::min(b.find_first_not_of('0'), b.size());
    const std::size_t al = a.size() - az, bl = b.size() - bz;
    if (al != bl) return al < bl;
    return a.compare(az, al, b, bz, bl) < 0;
}

struct TypeKey {
    std::string unit;
    std::optional<uint8_t> lun;
};

// "<prefix>12_0" and its deeper keys give sensor 12 on LUN 0.
void collect_type_keys(StoreClient &store, const std::string &prefix, const char *unit,
                       std::map<std::string, TypeKey> &found) {
    for (const std::string &key : store.keys(glob_escaped(prefix) + "*")) {
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = key.substr(prefix.size());
        const std::size_t underscore = rest.find('_');
        if (underscore == std::string::npos) continue;
        TypeKey &entry = found[rest.substr(0, underscore)];
        entry.unit = unit;
        const std::string lun = rest.substr(underscore + 1, rest.find(':') - underscore - 1);
        if (lun.size() == 1 && lun[0] >= '0' && lun[0] <= '3')
            entry.lun = static_cast<uint8_t>(lun[0] - '0');
    }
}

// The names the members of a name list carry, read as the library reads
// them (a member without a name gives none).
std::set<std::string> list_names(StoreClient &store, const std::string &key) {
    std::set<std::string> names;
    for (const std::string &member : store.smembers(key)) {
        if (const auto name = ipmi_redis::publisher::list_member_name(member)) names.emplace(*name);
    }
    return names;
}

void add_discrete_states(SensorView &s, const CatalogSensor *known, bool has_type_key) {
    if (!s.reading || *s.reading < kStateWordLow || *s.reading > kStateWordHigh ||
        std::floor(*s.reading) != *s.reading)
        return;
    // Without the platform a state word is told by its range: a sensor with
    // no type key and no health (threshold sensors publish one) in 32768..65535.
    const bool discrete =
        known != nullptr ? !known->threshold() : !has_type_key && s.health.empty();
    if (!discrete) return;
    s.state_bits = static_cast<uint16_t>(static_cast<unsigned>(*s.reading) & 0x7FFF);
    if (known != nullptr) {
        s.states = discrete_states(known->sensor_type, known->event_reading_type, *s.state_bits);
        s.decoded = true;
    }
}

}  // namespace

const char *psu_property_unit(const std::string &name) {
    for (const PsuProperty &property : kPsuProperties) {
        if (name == property.name) return property.unit;
    }
    return "";
}

std::string glob_escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool numeric_psu_property(const std::string &name) {
    for (const PsuProperty &property : kPsuProperties) {
        if (name == property.name) return property.numeric;
    }
    return false;
}

std::optional<double> store_number(const std::string &text) {
    if (text.empty() || text.size() > 64 ||
        text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::vector<SensorView> read_sensor_views(StoreClient &store, const std::string &chassis_id,
                                          const SensorCatalog &catalog) {
    const std::string chassis = "Redfish:Chassis:" + chassis_id;
    std::map<std::string, TypeKey> type_keys;
    // The library's classes published by number, with their type keys' places.
    using ipmi_redis::publisher::Below;
    for (const ipmi_redis::publisher::SensorClass &row : ipmi_redis::publisher::kSensorClasses) {
        if (!row.by_number) continue;
        const std::string below = row.below == Below::kThermal ? ":Thermal:" : ":Power:";
        collect_type_keys(store, chassis + below + row.word, row.unit, type_keys);
    }
    const std::set<std::string> nm_power = list_names(store, "Redfish:NodeManager_Power:Sensors");
    const std::set<std::string> nm_temp = list_names(store, "Redfish:NodeManager_Temp:Sensors");

    std::vector<SensorView> sensors;
    const std::string prefix = chassis + ":Sensors:";
    for (const std::string &key : store.keys(glob_escaped(prefix) + "*:Key")) {
        if (key.size() < prefix.size() + 4 || key.compare(0, prefix.size(), prefix) != 0) continue;
        const auto hash = store.hgetall(key);
        SensorView s;
        s.id = key.substr(prefix.size(), key.size() - prefix.size() - 4);
        const std::string reading = field(hash, "Reading");
        s.reading = store_number(reading);
        if (!s.reading && !reading.empty()) s.not_a_number = reading;
        s.state = field(hash, "Status:State");
        s.health = field(hash, "Status:Health");
        s.physical_context = field(hash, "PhysicalContext");
        auto type_key = type_keys.find(s.id);
        const bool has_type_key = type_key != type_keys.end();
        if (has_type_key) s.lun = type_key->second.lun;

        const CatalogSensor *known = catalog.find(s.id, s.lun);
        s.name = known != nullptr ? known->name : field(hash, "Name");
        if (known != nullptr && !known->unit.empty()) {
            s.unit = known->unit;
        } else if (has_type_key) {
            s.unit = type_key->second.unit;
        } else if (nm_power.count(s.id) != 0) {
            s.unit = "W";
        } else if (nm_temp.count(s.id) != 0) {
            s.unit = "Cel";
        }
        add_discrete_states(s, known, has_type_key);
        if (s.state_bits) s.unit.clear();
        sensors.push_back(std::move(s));
    }
    std::sort(sensors.begin(), sensors.end(), [](const SensorView &a, const SensorView &b) {
        const bool an = numeric(a.id), bn = numeric(b.id);
        if (an != bn) return an;
        return an ? number_less(a.id, b.id) : a.id < b.id;
    });
    return sensors;
}

std::string read_chassis_id(StoreClient &store) {
    return store.get("ENV:ChassisSelf").value_or("Self");
}

StoreView read_store_view(StoreClient &store, const SensorCatalog &catalog) {
    StoreView view;
    view.chassis = read_chassis_id(store);
    view.system = store.get("ENV:SystemSelf").value_or("Self");
    const std::string chassis = "Redfish:Chassis:" + view.chassis;
    const std::string system = "Redfish:Systems:" + view.system;
    view.chassis_power = store.get(chassis + ":PowerState");
    view.chassis_led = store.get(chassis + ":IndicatorLED");
    view.system_power = store.get(system + ":PowerState");
    view.system_state = store.get(system + ":Status:State");
    view.system_led = store.get(system + ":IndicatorLED");
    view.sensors = read_sensor_views(store, view.chassis, catalog);

    const std::string collection = chassis + ":PowerSubsystem:PowerSupplies";
    for (const std::string &member : store.smembers(collection)) {
        PowerSupplyView psu;
        psu.id = member.substr(member.rfind(':') + 1);
        for (const PsuProperty &property : kPsuProperties) {
            if (auto value = store.get(member + ":" + property.name))
                psu.properties.emplace_back(property.name, *value);
        }
        view.power_supplies.push_back(std::move(psu));
    }
    view.power_metrics = store.hgetall(chassis + ":Power:PowerControl:0:PowerMetrics");
    const auto checksum = store.hgetall("Redfish:InventoryData:PostStatus:Checksum");
    auto current = checksum.find("Current");
    if (current != checksum.end()) view.inventory_digest = current->second;
    return view;
}

}  // namespace simtool
