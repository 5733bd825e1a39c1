// SPDX-License-Identifier: Apache-2.0
// The Redfish resources of a StoreView (see resources.h). Each resource is
// one function; resource() finds the one a path names. The schema versions
// are the ones the suite validates against.
#include "redfish/resources.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "views/text_escape.h"

namespace simtool::redfish {
namespace {

constexpr const char *kChassisType = "#Chassis.v1_28_0.Chassis";
constexpr const char *kSensorType = "#Sensor.v1_12_0.Sensor";
constexpr const char *kSupplyType = "#PowerSupply.v1_6_0.PowerSupply";
constexpr const char *kSupplyMetricsType = "#PowerSupplyMetrics.v1_2_0.PowerSupplyMetrics";

// Values the schemas allow, from Resource.json and PhysicalContext.json.
constexpr std::array<std::string_view, 5> kPowerStates = {"On", "Off", "PoweringOn", "PoweringOff",
                                                          "Paused"};
constexpr std::array<std::string_view, 3> kLedStates = {"Lit", "Blinking", "Off"};
constexpr std::array<std::string_view, 3> kHealths = {"OK", "Warning", "Critical"};
constexpr std::array<std::string_view, 13> kStates = {
    "Enabled", "Disabled",           "StandbyOffline", "StandbySpare", "InTest",   "Starting",
    "Absent",  "UnavailableOffline", "Deferring",      "Quiesced",     "Updating", "Qualified",
    "Degraded"};
// The number in the type must match the list. With fewer entries than 54, std::array fills the
// rest with empty views, and allowed() would then accept an empty string as a valid context. The
// same holds for the other value lists here.
constexpr std::array<std::string_view, 54> kPhysicalContexts = {"Room",
                                                                "Intake",
                                                                "Exhaust",
                                                                "LiquidInlet",
                                                                "LiquidOutlet",
                                                                "Front",
                                                                "Back",
                                                                "Upper",
                                                                "Lower",
                                                                "CPU",
                                                                "CPUSubsystem",
                                                                "GPU",
                                                                "GPUSubsystem",
                                                                "FPGA",
                                                                "Accelerator",
                                                                "ASIC",
                                                                "Backplane",
                                                                "SystemBoard",
                                                                "PowerSupply",
                                                                "PowerSubsystem",
                                                                "VoltageRegulator",
                                                                "Rectifier",
                                                                "StorageDevice",
                                                                "StorageSubsystem",
                                                                "NetworkingDevice",
                                                                "ExpansionSubsystem",
                                                                "ComputeBay",
                                                                "StorageBay",
                                                                "NetworkBay",
                                                                "ExpansionBay",
                                                                "PowerSupplyBay",
                                                                "Memory",
                                                                "MemorySubsystem",
                                                                "Chassis",
                                                                "Fan",
                                                                "CoolingSubsystem",
                                                                "Motor",
                                                                "Transformer",
                                                                "ACUtilityInput",
                                                                "ACStaticBypassInput",
                                                                "ACMaintenanceBypassInput",
                                                                "DCBus",
                                                                "ACOutput",
                                                                "ACInput",
                                                                "PowerOutlet",
                                                                "TrustedModule",
                                                                "Board",
                                                                "Transceiver",
                                                                "Battery",
                                                                "Pump",
                                                                "Filter",
                                                                "Reservoir",
                                                                "Switch",
                                                                "Manager"};

template <std::size_t N>
bool allowed(const std::array<std::string_view, N> &values, const std::string &value) {
    // The comparison is exact and case-sensitive: "On" passes for a power state, "on" does not. An
    // empty string matches no entry, which status() relies on to leave a part out.
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Sets doc[name] to value when the store holds one the schema allows.
template <std::size_t N>
void set_enum(json &doc, const char *name, const std::optional<std::string> &value,
              const std::array<std::string_view, N> &values) {
    if (value && allowed(values, *value)) doc[name] = *value;
}
// The same for values held as plain strings, where empty stands for absent. The property is not
// created at all when the value is refused, so a client sees it missing rather than null.
template <std::size_t N>
void set_enum(json &doc, const char *name, const std::string &value,
              const std::array<std::string_view, N> &values) {
    // No escaping is needed here, unlike in text(): a value that passes equals one of the ASCII
    // words in the list.
    if (allowed(values, value)) doc[name] = value;
}

// Strings from the store may hold any bytes, and nlohmann's dump() throws by default on invalid
// UTF-8. Free text taken from the store goes through here so that one bad name cannot make the
// whole document fail to serialize.
json text(const std::string &value) {
    return json(escape_invalid_utf8(value));
}

json link(const std::string &uri) {
    // The double braces matter: the inner pair is one key and its value, so the result is an
    // object. With single braces nlohmann would build a two-element array.
    return json{{"@odata.id", uri}};
}

// The id is encoded by uri_segment, so splitting this URI again with path_segments gives back the
// raw id that resource() compares with the view. An id of "a/b" becomes /redfish/v1/Chassis/a%2Fb.
std::string chassis_uri(const StoreView &v) {
    return std::string(kServiceRoot) + "/Chassis/" + uri_segment(v.chassis);
}
std::string system_uri(const StoreView &v) {
    return std::string(kServiceRoot) + "/Systems/" + uri_segment(v.system);
}
std::string supplies_uri(const StoreView &v) {
    return chassis_uri(v) + "/PowerSubsystem/PowerSupplies";
}

// Builds the four properties that the resources start from; callers add theirs to the returned
// object. An empty name falls back to the id, so Name is filled for a sensor or supply that has an
// id but no name of its own.
json header(const std::string &uri, const char *type, const std::string &id,
            const std::string &name) {
    return json{{"@odata.id", uri},
                {"@odata.type", type},
                {"Id", text(id)},
                {"Name", text(name.empty() ? id : name)}};
}

json collection(const std::string &uri, const char *type, const char *name,
                std::vector<json> members) {
    json doc = {{"@odata.id", uri}, {"@odata.type", type}, {"Name", name}};
    // The count has to be taken before the next line moves the vector away; swapped, it would read
    // a moved-from vector.
    doc["Members@odata.count"] = members.size();
    doc["Members"] = std::move(members);
    return doc;
}

// Either argument may be empty to leave that part out, as supply() does for the state and system()
// for the health. When both are refused the result is an empty object, which the callers still
// publish as Status.
json status(const std::string &state, const std::string &health) {
    json s = json::object();
    set_enum(s, "State", state, kStates);
    set_enum(s, "Health", health, kHealths);
    return s;
}

json service_root() {
    const std::string root = kServiceRoot;
    // The root's own @odata.id ends in a slash while the links below it are built from the
    // constant without one. path_segments drops empty segments, so both spellings of the root lead
    // to the same resource.
    json doc = {{"@odata.id", root + "/"},
                {"@odata.type", "#ServiceRoot.v1_20_0.ServiceRoot"},
                {"Id", "RootService"},
                {"Name", "ipmi-redis-sim Redfish view of the store"},
                {"RedfishVersion", "1.20.0"},
                {"Chassis", link(root + "/Chassis")},
                {"Systems", link(root + "/Systems")},
                {"EventService", link(root + "/EventService")},
                {"SessionService", link(root + "/SessionService")},
                {"Links", {{"Sessions", link(root + "/SessionService/Sessions")}}}};
    // These flags tell clients which query options they may use, so they have to follow the code:
    // MaxLevels is 1 because Expand turns a collection's links into members one level deep, and no
    // further.
    doc["ProtocolFeaturesSupported"] = {{"ExpandQuery",
                                         {{"ExpandAll", true},
                                          {"Levels", true},
                                          {"MaxLevels", 1},
                                          {"Links", true},
                                          {"NoLinks", true}}},
                                        {"FilterQuery", false},
                                        {"SelectQuery", false},
                                        {"OnlyMemberQuery", false}};
    return doc;
}

// Sessions are not kept: Basic authentication is checked on every request.
json session_service() {
    const std::string uri = std::string(kServiceRoot) + "/SessionService";
    json doc =
        header(uri, "#SessionService.v1_2_0.SessionService", "SessionService", "Session Service");
    doc["ServiceEnabled"] = false;
    doc["Sessions"] = link(uri + "/Sessions");
    return doc;
}

json chassis(const StoreView &v) {
    const std::string uri = chassis_uri(v);
    json doc = header(uri, kChassisType, v.chassis, "Chassis " + v.chassis);
    // The store does not say what form the chassis has; the schema needs one.
    doc["ChassisType"] = "Other";
    // Both values are optional in the view. One that was not read, or that the schema does not
    // list, leaves its property out and the rest of the chassis intact.
    set_enum(doc, "PowerState", v.chassis_power, kPowerStates);
    set_enum(doc, "IndicatorLED", v.chassis_led, kLedStates);
    doc["Sensors"] = link(uri + "/Sensors");
    doc["PowerSubsystem"] = link(uri + "/PowerSubsystem");
    doc["Power"] = link(uri + "/Power");
    // Redfish types this link as an array, so the single system is wrapped explicitly.
    doc["Links"] = {{"ComputerSystems", json::array({link(system_uri(v))})}};
    return doc;
}

// Joins two sources: the reading, state and health come from the store's view, the thresholds from
// the platform. It serves both a request for one sensor and the expanded collection, so the two
// give the same document.
json sensor(const StoreView &v, const Platform &platform, const SensorView &s) {
    const std::string uri = chassis_uri(v) + "/Sensors/" + uri_segment(s.id);
    json doc = header(uri, kSensorType, s.id, s.name);
    if (s.reading) doc["Reading"] = *s.reading;
    // A discrete sensor's reading is its state word: no unit, no type.
    if (!s.state_bits && !s.unit.empty()) {
        doc["ReadingUnits"] = text(s.unit);
        // A unit without a Redfish type still gets ReadingUnits; only ReadingType is left out.
        // "Cel" gives both, with the type "Temperature".
        if (const char *type = reading_type(s.unit)) doc["ReadingType"] = type;
    }
    doc["Status"] = status(s.state, s.health);
    set_enum(doc, "PhysicalContext", s.physical_context, kPhysicalContexts);
    // Thresholds are keyed by sensor number and LUN, which the store's id does not give, so the
    // catalog translates first. A sensor the catalog does not know has no thresholds, and neither
    // does any sensor when the platform is empty.
    const CatalogSensor *known = platform.catalog.find(s.id, s.lun);
    const Thresholds *t =
        known != nullptr ? platform.thresholds.find(known->number, known->lun) : nullptr;
    if (t != nullptr && !s.state_bits) {
        json thresholds = json::object();
        // The six values stand in the same order as kThresholdNames, so the index pairs each value
        // with its property name; changing one order means changing the other. A threshold that is
        // not set is skipped, and a sensor with an entry but no values gets an empty object.
        for (std::size_t i = 0; i < 6; ++i) {
            if (t->values[i]) thresholds[kThresholdNames[i]] = {{"Reading", *t->values[i]}};
        }
        doc["Thresholds"] = thresholds;
    }
    return doc;
}

// The pointer refers into the view's own list, so it is valid only while the view lives and its
// sensors are not changed. The id is the decoded one from the path; when two sensors share an id,
// the first is taken.
const SensorView *find_sensor(const StoreView &v, const std::string &id) {
    for (const SensorView &s : v.sensors) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

json sensors(const StoreView &v, const Platform &platform, Expand expand) {
    std::vector<json> members;
    for (const SensorView &s : v.sensors) {
        // An expanded member is the full document that the link would lead to. It needs every
        // sensor read whole, while the links need only the ids; view_parts asks for kAll or kIds
        // to match.
        members.push_back(expand == Expand::kMembers
                              ? sensor(v, platform, s)
                              : link(chassis_uri(v) + "/Sensors/" + uri_segment(s.id)));
    }
    return collection(chassis_uri(v) + "/Sensors", "#SensorCollection.SensorCollection", "Sensors",
                      std::move(members));
}

json power_subsystem(const StoreView &v) {
    const std::string uri = chassis_uri(v) + "/PowerSubsystem";
    json doc =
        header(uri, "#PowerSubsystem.v1_1_3.PowerSubsystem", "PowerSubsystem", "Power Subsystem");
    doc["PowerSupplies"] = link(supplies_uri(v));
    return doc;
}

// A missing property and an empty one both come back as an empty string, and the callers leave the
// Redfish property out in either case.
std::string property(const PowerSupplyView &p, const char *name) {
    for (const auto &[key, value] : p.properties) {
        if (key == name) return value;
    }
    return {};
}
// The optional is empty when the stored text gives no number, so callers test it before use.
// Testing the optional rather than the value keeps a reading of 0 in the document.
std::optional<double> number_property(const PowerSupplyView &p, const char *name) {
    return store_number(property(p, name));
}

json supply(const StoreView &v, const PowerSupplyView &p) {
    const std::string uri = supplies_uri(v) + "/" + uri_segment(p.id);
    json doc = header(uri, kSupplyType, p.id, property(p, "Name"));
    for (const char *name : {"Manufacturer", "Model", "SerialNumber", "FirmwareVersion"}) {
        const std::string value = property(p, name);
        if (!value.empty()) doc[name] = text(value);
    }
    if (auto watts = number_property(p, "MaxRatedOutputPower")) doc["PowerCapacityWatts"] = *watts;
    // The state is passed empty, so a supply's Status carries at most a Health, and that only when
    // HealthState is one of the allowed words.
    doc["Status"] = status("", property(p, "HealthState"));
    doc["Metrics"] = link(uri + "/Metrics");
    return doc;
}

// Sensor values in the metrics resource are objects with a Reading, not bare numbers. The older
// Power resource takes the same store values as plain numbers and does not use this.
json excerpt(double reading) {
    return json{{"Reading", reading}};
}

json supply_metrics(const StoreView &v, const PowerSupplyView &p) {
    const std::string uri = supplies_uri(v) + "/" + uri_segment(p.id) + "/Metrics";
    json doc = header(uri, kSupplyMetricsType, "Metrics", "Power supply metrics " + p.id);
    // Each pair is the store's property name and the Redfish one it is published under. Adding a
    // single-valued reading to the metrics takes one more pair.
    const std::pair<const char *, const char *> single[] = {
        {"InputVoltage", "InputVoltage"},
        {"InputCurrent", "InputCurrentAmps"},
        {"InputPower", "InputPowerWatts"},
        {"OutputPower", "OutputPowerWatts"},
        {"TemperatureReadingsCelsius_1", "TemperatureCelsius"}};
    for (const auto &[store_name, redfish_name] : single) {
        if (auto value = number_property(p, store_name)) doc[redfish_name] = excerpt(*value);
    }
    // A supply with one output rail: its voltage and current.
    if (auto value = number_property(p, "OutputVoltage"))
        doc["RailVoltage"] = json::array({excerpt(*value)});
    if (auto value = number_property(p, "OutputCurrent"))
        doc["RailCurrentAmps"] = json::array({excerpt(*value)});
    json fans = json::array();
    for (const char *name : {"FanRotationSpeedRPM_1", "FanRotationSpeedRPM_2"}) {
        // A fan without a numeric speed gets no entry. When only the second has one, the array
        // holds a single element.
        if (auto rpm = number_property(p, name)) fans.push_back({{"SpeedRPM", *rpm}});
    }
    if (!fans.empty()) doc["FanSpeedsPercent"] = fans;
    return doc;
}

const PowerSupplyView *find_supply(const StoreView &v, const std::string &id) {
    for (const PowerSupplyView &p : v.power_supplies) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

json supplies(const StoreView &v, Expand expand) {
    std::vector<json> members;
    for (const PowerSupplyView &p : v.power_supplies) {
        members.push_back(expand == Expand::kMembers
                              ? supply(v, p)
                              : link(supplies_uri(v) + "/" + uri_segment(p.id)));
    }
    return collection(supplies_uri(v), "#PowerSupplyCollection.PowerSupplyCollection",
                      "Power Supplies", std::move(members));
}

// The DCMI statistics: the deprecated Power resource is the one whose
// PowerControl has average, minimum and maximum consumed power.
json power(const StoreView &v) {
    const std::string uri = chassis_uri(v) + "/Power";
    json doc = header(uri, "#Power.v1_7_3.Power", "Power", "Power");
    json metrics = json::object();
    // A statistic that is missing or not a number is skipped on its own. With none left,
    // PowerMetrics is still published as an empty object.
    for (const char *name : {"AverageConsumedWatts", "MaxConsumedWatts", "MinConsumedWatts"}) {
        auto it = v.power_metrics.find(name);
        if (it == v.power_metrics.end()) continue;
        if (auto value = store_number(it->second)) metrics[name] = *value;
    }
    // The part after '#' is a JSON pointer into this same document, so the 0 must stay the
    // element's position in the PowerControl array.
    json control = {{"@odata.id", uri + "#/PowerControl/0"}, {"MemberId", "0"}};
    control["PowerMetrics"] = metrics;
    doc["PowerControl"] = json::array({control});
    doc["PowerControl@odata.count"] = 1;
    // The supplies once more, as the clients that read only this older
    // resource expect them.
    json supplies = json::array();
    for (const PowerSupplyView &p : v.power_supplies) {
        // The size is read before this entry is added, so it is the entry's own index: 0 for the
        // first supply, 1 for the second. Skipping a supply without adding it keeps the pointers
        // right; adding the entry earlier would shift them by one.
        json entry = {{"@odata.id", uri + "#/PowerSupplies/" + std::to_string(supplies.size())},
                      {"MemberId", text(p.id)}};
        if (const std::string name = property(p, "Name"); !name.empty()) entry["Name"] = text(name);
        for (const char *name : {"Manufacturer", "Model", "SerialNumber", "FirmwareVersion"}) {
            const std::string value = property(p, name);
            if (!value.empty()) entry[name] = text(value);
        }
        // OutputPower is listed twice on purpose of the mapping: one stored value fills both
        // LastPowerOutputWatts and PowerOutputWatts.
        const std::pair<const char *, const char *> numbers[] = {
            {"MaxRatedOutputPower", "PowerCapacityWatts"},
            {"OutputPower", "LastPowerOutputWatts"},
            {"OutputPower", "PowerOutputWatts"},
            {"InputPower", "PowerInputWatts"},
            {"InputVoltage", "LineInputVoltage"}};
        for (const auto &[store_name, redfish_name] : numbers) {
            if (auto value = number_property(p, store_name)) entry[redfish_name] = *value;
        }
        entry["Status"] = status("", property(p, "HealthState"));
        supplies.push_back(entry);
    }
    doc["PowerSupplies@odata.count"] = supplies.size();
    doc["PowerSupplies"] = supplies;
    return doc;
}

json system(const StoreView &v) {
    json doc = header(system_uri(v), "#ComputerSystem.v1_27_0.ComputerSystem", v.system,
                      "System " + v.system);
    set_enum(doc, "PowerState", v.system_power, kPowerStates);
    set_enum(doc, "IndicatorLED", v.system_led, kLedStates);
    // An absent state becomes an empty string, which status() leaves out. No health is given for
    // the system, so Status holds a State or nothing.
    doc["Status"] = status(v.system_state.value_or(""), "");
    doc["Links"] = {{"Chassis", json::array({link(chassis_uri(v))})}};
    return doc;
}

json event_service() {
    const std::string uri = std::string(kServiceRoot) + "/EventService";
    json doc = header(uri, "#EventService.v1_12_0.EventService", "EventService", "Event Service");
    doc["ServiceEnabled"] = true;
    // This only announces the stream's address. resource() has no document for that path and
    // returns nullopt for it, so the stream has to be answered before or apart from this lookup.
    doc["ServerSentEventUri"] = kSseUri;
    doc["EventFormatTypes"] = json::array({"Event"});
    doc["RegistryPrefixes"] = json::array({"SensorEvent", "ResourceEvent", "Base"});
    return doc;
}

using Segments = std::vector<std::string>;

// The segments start at "Chassis", two places later than in resource() and view_parts: s[2] here
// is s[4] there. The caller has already matched the id in s[1], so at least two segments are
// present. Each size check comes before the index it protects, and that order must be kept.
std::optional<json> chassis_resource(const StoreView &v, const Platform &platform,
                                     const Segments &s, Expand expand) {
    // s: "Chassis", id, ...
    if (s.size() == 2) return chassis(v);
    if (s[2] == "Sensors") {
        if (s.size() == 3) return sensors(v, platform, expand);
        // An unknown sensor id, like a path that goes on below a sensor, falls through to the
        // nullopt that follows.
        if (s.size() == 4)
            if (const SensorView *found = find_sensor(v, s[3])) return sensor(v, platform, *found);
        return std::nullopt;
    }
    if (s[2] == "Power" && s.size() == 3) return power(v);
    if (s[2] != "PowerSubsystem") return std::nullopt;
    if (s.size() == 3) return power_subsystem(v);
    if (s[3] != "PowerSupplies") return std::nullopt;
    if (s.size() == 4) return supplies(v, expand);
    // At least five segments are left at this point, so s[4] exists. The supply is looked up
    // before the deeper path is examined, so Metrics of an unknown supply is not found either.
    const PowerSupplyView *found = find_supply(v, s[4]);
    if (found == nullptr) return std::nullopt;
    if (s.size() == 5) return supply(v, *found);
    if (s.size() == 6 && s[5] == "Metrics") return supply_metrics(v, *found);
    return std::nullopt;
}

}  // namespace

// Works from the path alone, without a view, so it cannot tell whether the ids exist; resource()
// decides that later. The two must change together: a resource that starts to show more of the
// store needs its part requested here, or the values will be missing from its document. A path
// outside the store's resources keeps the default parts.
ViewParts view_parts(const Segments &s, Expand expand) {
    ViewParts parts;
    const bool expanded = expand == Expand::kMembers;
    if (s.size() < 3 || s[0] != "redfish" || s[1] != "v1") return parts;
    if (s[2] == "Systems") {
        // The collection without expansion needs only the system's id for its link. The state is
        // wanted for the system itself or when the collection gives its member whole.
        parts.system_state = s.size() == 4 || (s.size() == 3 && expanded);
        return parts;
    }
    if (s[2] != "Chassis") return parts;
    if (s.size() <= 4) {
        // The size is 3 or 4 here. Four segments name the chassis itself; three name the
        // collection, which shows the chassis's state only when expanded.
        parts.chassis_state = s.size() == 4 || expanded;
        return parts;
    }
    // The path has at least five segments from here on. PowerSubsystem itself asks for nothing
    // more, since its document holds only a link to the supplies.
    const std::string &below = s[4];
    if (below == "Sensors") {
        if (s.size() == 5) parts.sensors = expanded ? Members::kAll : Members::kIds;
        if (s.size() == 6) {
            parts.sensors = Members::kOne;
            parts.sensor = s[5];
        }
    } else if (below == "Power" && s.size() == 5) {
        // The Power resource repeats each supply's values next to the statistics, so it needs all
        // supplies whole, whatever the expansion.
        parts.power_metrics = true;
        parts.supplies = Members::kAll;
    } else if (below == "PowerSubsystem" && s.size() >= 6 && s[5] == "PowerSupplies") {
        if (s.size() == 6) parts.supplies = expanded ? Members::kAll : Members::kIds;
        // Covers the supply and its Metrics alike. For
        // /redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/PSU0/Metrics there are eight
        // segments and s[6] is "PSU0", the one supply to read.
        if (s.size() >= 7) {
            parts.supplies = Members::kOne;
            parts.supply = s[6];
        }
    }
    return parts;
}

// Decided by the prefix, not by whether the resource exists: an unknown name below /redfish/v1
// also counts, and resource() then finds nothing for it.
bool store_resource(const Segments &s) {
    return s.size() > 2 && s[0] == "redfish" && s[1] == "v1" && s[2] != "EventService" &&
           s[2] != "SessionService";
}

namespace {

// Accepts both letter cases. The -1 for any other character lets the caller check a digit before
// using its value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// %XX as its byte; a '%' without two hex digits after it stays itself.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound is tested first, so a '%' within the last two characters never reads past the
        // end: "a%2" comes out unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the byte of '/'. With the loop's own step, the
            // skip below passes all three characters. Output is not scanned again, so "%252F"
            // becomes "%2F" and not "/".
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> path_segments(std::string_view target, bool encoded) {
    // Without a '?', find returns npos and the whole target is kept. The cut comes before
    // decoding, so a '?' sent as %3F inside an id is not taken for the start of a query.
    target = target.substr(0, target.find('?'));
    std::vector<std::string> segments;
    std::size_t start = 0;
    // For "/a/" the slashes at 0 and 2 bound one segment, "a". The pass at start 3, equal to the
    // size, finds an empty rest and adds nothing; start then becomes 4 and the loop ends.
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        if (end > start) {
            const std::string_view segment = target.substr(start, end - start);
            // With encoded false the text is copied as it stands, so a '%' in an already decoded
            // path is not decoded a second time.
            segments.push_back(encoded ? percent_decoded(segment) : std::string(segment));
        }
        start = end + 1;
    }
    return segments;
}

std::string uri_segment(const std::string &id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned: with a signed char, a byte of 0x80 or more would be
    // negative and the shift below would index outside kHex.
    for (unsigned char c : id) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low: '/' is 0x2F, giving "%2F". percent_decoded reverses this
            // exactly.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

const char *reading_type(const std::string &unit) {
    // Units are matched exactly, including case. The results are string literals, so the returned
    // pointer stays valid after the call.
    static constexpr std::pair<std::string_view, const char *> kTypes[] = {
        {"Cel", "Temperature"}, {"RPM", "Rotational"}, {"W", "Power"},      {"V", "Voltage"},
        {"A", "Current"},       {"%", "Percent"},      {"Hz", "Frequency"}, {"J", "EnergyJoules"}};
    for (const auto &[name, type] : kTypes) {
        if (unit == name) return type;
    }
    return nullptr;
}

// Walks the path from the left and returns nullopt as soon as a segment fits nothing. Expand
// matters only for collections; for a single resource it changes nothing.
std::optional<json> resource(const StoreView &v, const Platform &platform, const Segments &s,
                             Expand expand) {
    if (s.empty() || s[0] != "redfish") return std::nullopt;
    if (s.size() == 1) return json{{"v1", std::string(kServiceRoot) + "/"}};
    if (s[1] != "v1") return std::nullopt;
    if (s.size() == 2) return service_root();
    const std::string &top = s[2];
    if (top == "Chassis") {
        if (s.size() == 3)
            return collection(std::string(kServiceRoot) + "/Chassis",
                              "#ChassisCollection.ChassisCollection", "Chassis Collection",
                              {expand == Expand::kMembers ? chassis(v) : link(chassis_uri(v))});
        // The view holds one chassis, so any other id has no resource. Both sides are raw ids: the
        // segment is already decoded and v.chassis is not encoded.
        if (s[3] != v.chassis) return std::nullopt;
        // Drops "redfish" and "v1", so the callee sees "Chassis" as its first segment.
        return chassis_resource(v, platform, Segments(s.begin() + 2, s.end()), expand);
    }
    if (top == "Systems") {
        if (s.size() == 3)
            return collection(std::string(kServiceRoot) + "/Systems",
                              "#ComputerSystemCollection.ComputerSystemCollection",
                              "Computer System Collection",
                              {expand == Expand::kMembers ? system(v) : link(system_uri(v))});
        if (s.size() == 4 && s[3] == v.system) return system(v);
        return std::nullopt;
    }
    if (top == "EventService" && s.size() == 3) return event_service();
    if (top == "SessionService") {
        if (s.size() == 3) return session_service();
        // The collection exists but is empty: a count of 0 and no members, matching the disabled
        // session service that links to it.
        if (s.size() == 4 && s[3] == "Sessions")
            return collection(std::string(kServiceRoot) + "/SessionService/Sessions",
                              "#SessionCollection.SessionCollection", "Session Collection", {});
    }
    return std::nullopt;
}

}  // namespace simtool::redfish
