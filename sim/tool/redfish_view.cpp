// Reading and formatting the Redfish view of the store (see redfish_view.h).
#include "redfish_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

namespace simtool {
namespace {

// Takes a snapshot of the store under its Redfish key names and renders it as text or JSON.
// read_store_view first settles the chassis and system ids, since the keys of both are built on
// them, and collects the units before it reads the sensors that need them. The result is a plain
// StoreView, and both formatters work from that alone without touching the store. The values come
// from many separate commands, so a view can mix values from before and after a change made
// meanwhile.
constexpr const char *kPsuProperties[] = {"Name",
                                          "HealthState",
                                          "PowerSupplyStatus",
                                          "Manufacturer",
                                          "Model",
                                          "SerialNumber",
                                          "FirmwareVersion",
                                          "MaxRatedOutputPower",
                                          "OutputPower",
                                          "InputPower",
                                          "OutputVoltage",
                                          "OutputCurrent",
                                          "InputVoltage",
                                          "InputCurrent",
                                          "TemperatureReadingsCelsius_1",
                                          "TemperatureReadingsCelsius_2",
                                          "FanRotationSpeedRPM_1",
                                          "FanRotationSpeedRPM_2"};

// A missing field and an empty one both come back as an empty string, so callers cannot tell them
// apart.
std::string field(const std::map<std::string, std::string> &hash, const std::string &name) {
    auto it = hash.find(name);
    return it == hash.end() ? std::string() : it->second;
}

// Parses the number at the start and ignores what follows, so "12.5 V" gives 12.5. Text without a
// number at its start gives no reading rather than 0.
std::optional<double> number(const std::string &text) {
    if (text.empty()) return std::nullopt;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    return v;
}

// "Redfish:...:Temperatures:12_0" and its deeper keys give sensor 12.
void collect_units(StoreClient &store, const std::string &prefix, const char *unit,
                   std::map<std::string, std::string> &units) {
    for (const std::string &key : store.keys(prefix + "*")) {
        const std::string rest = key.substr(prefix.size());
        const std::size_t underscore = rest.find('_');
        // For the key rest "12_0" the underscore is at 2 and the id is "12"; deeper keys of the
        // same sensor only store the same unit again.
        if (underscore != std::string::npos) units[rest.substr(0, underscore)] = unit;
    }
}

bool numeric(const std::string &id) {
    // all_of is true for an empty range, so the empty string has to be ruled out first.
    return !id.empty() &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Prints three decimals and drops the zeros at the end: 12.5 goes from "12.500" to "12.5", and 40
// from "40.000" over "40." to "40". The decimal point stops the erasing, so the zeros of 100 stay.
std::string reading_text(const std::optional<double> &reading) {
    if (!reading) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", *reading);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

// Only a missing value becomes a dash here; an optional that holds an empty string prints as
// nothing, unlike in the overload for plain strings.
std::string or_dash(const std::optional<std::string> &text) {
    return text ? *text : "-";
}
std::string or_dash(const std::string &text) {
    return text.empty() ? "-" : text;
}

}  // namespace

// A missing key leaves its optional empty, but an exception from the store client ends the whole
// read, so a caller never gets half a view.
StoreView read_store_view(StoreClient &store) {
    StoreView view;
    view.chassis = store.get("ENV:ChassisSelf").value_or("Self");
    view.system = store.get("ENV:SystemSelf").value_or("Self");
    const std::string chassis = "Redfish:Chassis:" + view.chassis;
    const std::string system = "Redfish:Systems:" + view.system;
    view.chassis_power = store.get(chassis + ":PowerState");
    view.chassis_led = store.get(chassis + ":IndicatorLED");
    view.system_power = store.get(system + ":PowerState");
    view.system_state = store.get(system + ":Status:State");
    view.system_led = store.get(system + ":IndicatorLED");

    // The unit follows from the branch that lists the sensor, not from the sensor's own hash. An
    // id found in two branches keeps the unit of the later one.
    std::map<std::string, std::string> units;
    collect_units(store, chassis + ":Thermal:Temperatures:", "Cel", units);
    collect_units(store, chassis + ":Thermal:Fans:", "RPM", units);
    collect_units(store, chassis + ":Power:Voltages:", "V", units);

    const std::string sensors = chassis + ":Sensors:";
    for (const std::string &key : store.keys(sensors + "*:Key")) {
        const auto hash = store.hgetall(key);
        SensorView s;
        // Cuts out what stands between the prefix and the four characters of ":Key". For chassis
        // "Self" the prefix has 29 characters, so the 35 of "Redfish:Chassis:Self:Sensors:12:Key"
        // leave two, "12".
        s.id = key.substr(sensors.size(), key.size() - sensors.size() - 4);
        s.name = field(hash, "Name");
        s.reading = number(field(hash, "Reading"));
        s.state = field(hash, "Status:State");
        s.health = field(hash, "Status:Health");
        s.physical_context = field(hash, "PhysicalContext");
        auto unit = units.find(s.id);
        if (unit != units.end()) s.unit = unit->second;
        view.sensors.push_back(std::move(s));
    }
    std::sort(view.sensors.begin(), view.sensors.end(),
              [](const SensorView &a, const SensorView &b) {
                  const bool an = numeric(a.id), bn = numeric(b.id);
                  // Numbered sensors go before named ones, whichever side they are on. Comparing a
                  // mixed pair as text would give a cycle (9 before 12 by value, "12" before "1a"
                  // and "1a" before "9" as text), and std::sort needs a consistent order.
                  if (an != bn) return an;
                  if (an) return std::stoul(a.id) < std::stoul(b.id);
                  return a.id < b.id;
              });

    const std::string collection = chassis + ":PowerSubsystem:PowerSupplies";
    for (const std::string &member : store.smembers(collection)) {
        PowerSupplyView psu;
        // The id is the text after the last colon. Without a colon rfind gives npos, which wraps
        // to 0 when 1 is added, so the whole member is the id.
        psu.id = member.substr(member.rfind(':') + 1);
        for (const char *property : kPsuProperties) {
            // A property the store lacks is not entered, so neither output mentions it.
            if (auto value = store.get(member + ":" + property)) psu.properties[property] = *value;
        }
        view.power_supplies.push_back(std::move(psu));
    }
    view.power_metrics = store.hgetall(chassis + ":Power:PowerControl:0:PowerMetrics");
    const auto checksum = store.hgetall("Redfish:InventoryData:PostStatus:Checksum");
    // A missing hash reads as an empty map, so it leaves the digest unset just as a hash without
    // "Current" does.
    auto current = checksum.find("Current");
    if (current != checksum.end()) view.inventory_digest = current->second;
    return view;
}

std::string format_text(const StoreView &v) {
    std::ostringstream out;
    out << "Chassis " << v.chassis << ": power " << or_dash(v.chassis_power) << ", indicator LED "
        << or_dash(v.chassis_led) << "\n";
    out << "System " << v.system << ": power " << or_dash(v.system_power) << ", state "
        << or_dash(v.system_state) << ", indicator LED " << or_dash(v.system_led) << "\n\n";
    char line[256];
    out << "Sensors (" << v.sensors.size() << ")\n";
    // The widths are minimums: a longer value pushes the columns after it to the right.
    std::snprintf(line, sizeof line, "  %-18s %-18s %-14s %-9s %-9s %s\n", "Sensor", "Name",
                  "Reading", "State", "Health", "PhysicalContext");
    out << line;
    for (const SensorView &s : v.sensors) {
        std::string reading = reading_text(s.reading);
        // The unit goes only with a real reading, so an absent one shows as "-" and not as "-
        // Cel".
        if (s.reading && !s.unit.empty()) reading += " " + s.unit;
        std::snprintf(line, sizeof line, "  %-18s %-18s %-14s %-9s %-9s %s\n", s.id.c_str(),
                      or_dash(s.name).c_str(), reading.c_str(), or_dash(s.state).c_str(),
                      or_dash(s.health).c_str(), or_dash(s.physical_context).c_str());
        out << line;
    }
    out << "\nPower supplies (" << v.power_supplies.size() << ")\n";
    for (const PowerSupplyView &p : v.power_supplies) {
        out << "  " << p.id << ":";
        // Walks the list rather than the map, which is sorted by name, so that the properties keep
        // the list's order; the JSON output follows the map.
        for (const char *property : kPsuProperties) {
            auto it = p.properties.find(property);
            if (it != p.properties.end()) out << " " << property << "=" << it->second;
        }
        out << "\n";
    }
    out << "\nPower metrics:";
    if (v.power_metrics.empty()) out << " -";
    for (const auto &[name, value] : v.power_metrics) out << " " << name << "=" << value;
    out << "\nInventory digest: " << or_dash(v.inventory_digest) << "\n";
    return out.str();
}

// ordered_json keeps insertion order, so the members come out in the order they are assigned here.
std::string format_json(const StoreView &v) {
    using json = nlohmann::ordered_json;
    auto optional = [](const std::optional<std::string> &text) {
        return text ? json(*text) : json(nullptr);
    };
    json doc;
    doc["chassis"] = {{"id", v.chassis},
                      {"power_state", optional(v.chassis_power)},
                      {"indicator_led", optional(v.chassis_led)}};
    doc["system"] = {{"id", v.system},
                     {"power_state", optional(v.system_power)},
                     {"state", optional(v.system_state)},
                     {"indicator_led", optional(v.system_led)}};
    json sensors = json::array();
    for (const SensorView &s : v.sensors) {
        // An empty unit, health or physical context becomes null, while name and state stay
        // strings even when they are empty.
        sensors.push_back(
            {{"id", s.id},
             {"name", s.name},
             {"reading", s.reading ? json(*s.reading) : json(nullptr)},
             {"unit", s.unit.empty() ? json(nullptr) : json(s.unit)},
             {"state", s.state},
             {"health", s.health.empty() ? json(nullptr) : json(s.health)},
             {"physical_context",
              s.physical_context.empty() ? json(nullptr) : json(s.physical_context)}});
    }
    doc["sensors"] = sensors;
    json psus = json::array();
    for (const PowerSupplyView &p : v.power_supplies) {
        json entry = {{"id", p.id}};
        for (const auto &[name, value] : p.properties) entry[name] = value;
        psus.push_back(entry);
    }
    doc["power_supplies"] = psus;
    // Starts as an object so that a store without metrics gives {} and not null; the two arrays
    // above are started the same way to give [].
    json metrics = json::object();
    for (const auto &[name, value] : v.power_metrics) metrics[name] = value;
    doc["power_metrics"] = metrics;
    doc["inventory_digest"] = optional(v.inventory_digest);
    return doc.dump(2) + "\n";
}

}  // namespace simtool
