// SPDX-License-Identifier: Apache-2.0
// Reading a scenario document: a small path-tracking walker over the parsed
// JSON, so every fault names where it is (see scenario.h for the shape).
#include "input/scenario.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "input/input_file.h"
#include "input/json_document.h"
#include "input/scenario_inventory.h"
#include "input/scenario_node.h"

namespace simtool {
namespace {

// Turns the text of a scenario document into a checked Scenario, or throws at the first fault.
// parse_scenario parses the JSON and wraps the root in a Node; scenario_of walks it, passing child
// Nodes to small readers that check shape and ranges and return plain structs. Power supplies
// carry state between entries: a map of their latest details is filled from the starting list and
// then by the timeline in pass order. load_scenario_file adds reading the file and puts its name
// in front of the message.
template <typename T>
void optional_int(const Node &node, const char *name, std::optional<T> &out) {
    if (node.has(name)) out = node[name].template as<T>();
}

// A number is taken as it is, so a scenario can give a state other than 0 and 1. The integer test
// comes first so that the message can name both forms.
uint8_t power_state_of(const Node &node) {
    if (node.value().is_string()) return node.word({"on", "off"}) == "on" ? 1 : 0;
    if (!node.value().is_number_integer())
        node.fail("expected \"on\", \"off\" or an integer 0..255");
    return node.as<uint8_t>();
}

Identify identify_of(const Node &node) {
    const std::string w = node.word({"off", "lit", "blinking"});
    return w == "lit" ? Identify::kLit : w == "blinking" ? Identify::kBlinking : Identify::kOff;
}

DcmiPower dcmi_of(const Node &node) {
    node.expect_object({"min_power", "max_power", "avg_power"});
    DcmiPower dcmi;
    optional_int(node, "min_power", dcmi.min);
    optional_int(node, "max_power", dcmi.max);
    optional_int(node, "avg_power", dcmi.avg);
    return dcmi;
}

SensorEntry sensor_of(const Node &node) {
    node.expect_object({"number", "lun", "raw_reading", "reading_status", "available", "severity",
                        "state_mask", "power_on_delay", "sys_reset_delay", "skip"});
    SensorEntry entry;
    // The fault is raised on the absent child, so the message points at what is missing, as in
    // $.sensors[3].number, and not just at the entry.
    if (!node.has("number")) node["number"].fail("missing (the sensor number, 0..255)");
    entry.ref.number = node["number"].as<uint8_t>();
    // Stays unset when left out, unlike in name_of, where it is then 0: a sensor entry without a
    // lun names the sensor by number alone.
    if (node.has("lun")) entry.ref.lun = static_cast<uint8_t>(node["lun"].integer(0, 3));
    entry.ref.path = node.path();
    SensorSettings &s = entry.settings;
    optional_int(node, "raw_reading", s.raw_reading);
    optional_int(node, "reading_status", s.reading_status);
    if (node.has("available")) {
        // Both would set bits 6:5 of the status, so only one may be given. The test relies on
        // reading_status having been read just above.
        if (s.reading_status) node["available"].fail("conflicts with reading_status");
        s.available = node["available"].boolean();
    }
    optional_int(node, "severity", s.severity);
    if (node.has("state_mask"))
        s.state_mask = static_cast<uint16_t>(node["state_mask"].integer(0, 0x7FFF));
    optional_int(node, "power_on_delay", s.power_on_delay);
    optional_int(node, "sys_reset_delay", s.sys_reset_delay);
    if (node.has("skip")) s.skip = node["skip"].boolean();
    return entry;
}

// Fills a fixed 64-byte field. The limit of 63 given to text leaves at least one zero byte at the
// end, and clearing the field first removes the rest of a longer text from base: "AB" over "WXYZ"
// leaves no "YZ".
void copy_text(char (&field)[64], const Node &node) {
    const std::string s = node.text(sizeof field - 1);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, s.data(), s.size());
}

// A supply's details: base with the fields node gives.
PsuEntry psu_of(const Node &node, const PsuInfo &base) {
    node.expect_object({"index", "completion_code", "status", "input_voltage_mv",
                        "input_current_ma", "output_voltage_mv", "output_current_ma",
                        "temperature_1_c", "temperature_2_c", "fan_speed_1_rpm", "fan_speed_2_rpm",
                        "output_power_w", "input_power_w", "max_rated_output_power_w",
                        "manufacturer", "model", "serial_number", "firmware_version"});
    PsuEntry psu;
    if (!node.has("index")) node["index"].fail("missing (the supply index the host answers for)");
    psu.index = node["index"].as<uint8_t>();
    // Must come before the fields are read, since u32 and i32 fall back on the value already in p.
    // A field the entry leaves out so keeps its value from base.
    psu.info = base;
    psu.path = node.path();
    PsuInfo &p = psu.info;
    // PsuInfo is packed: its fields are assigned, never bound to references.
    auto u32 = [&](const char *name, uint32_t now) {
        return node.has(name) ? node[name].as<uint32_t>() : now;
    };
    auto i32 = [&](const char *name, int32_t now) {
        return node.has(name) ? node[name].as<int32_t>() : now;
    };
    if (node.has("completion_code")) p.completion_code = node["completion_code"].as<uint8_t>();
    if (node.has("status")) p.psu_status = node["status"].as<uint16_t>();
    p.input_voltage = u32("input_voltage_mv", p.input_voltage);
    p.input_current = u32("input_current_ma", p.input_current);
    p.output_voltage = u32("output_voltage_mv", p.output_voltage);
    p.output_current = u32("output_current_ma", p.output_current);
    p.temperature_1 = i32("temperature_1_c", p.temperature_1);
    p.temperature_2 = i32("temperature_2_c", p.temperature_2);
    p.fan_speed_1 = i32("fan_speed_1_rpm", p.fan_speed_1);
    p.fan_speed_2 = i32("fan_speed_2_rpm", p.fan_speed_2);
    p.output_power = i32("output_power_w", p.output_power);
    p.input_power = i32("input_power_w", p.input_power);
    p.max_rated_output_power = i32("max_rated_output_power_w", p.max_rated_output_power);
    if (node.has("manufacturer")) copy_text(p.manufacturer, node["manufacturer"]);
    if (node.has("model")) copy_text(p.model, node["model"]);
    if (node.has("serial_number")) copy_text(p.serial_number, node["serial_number"]);
    if (node.has("firmware_version")) copy_text(p.firmware_version, node["firmware_version"]);
    return psu;
}

SensorName name_of(const Node &node) {
    node.expect_object({"number", "lun", "name"});
    SensorName name;
    name.path = node.path();
    if (!node.has("number")) node["number"].fail("missing (the sensor number, 0..255)");
    name.number = node["number"].as<uint8_t>();
    if (node.has("lun")) name.lun = static_cast<uint8_t>(node["lun"].integer(0, 3));
    if (!node.has("name")) node["name"].fail("missing");
    name.name = node["name"].text(15);  // the host fills a 16-byte buffer
    return name;
}

std::vector<std::string> strings_of(const Node &node) {
    std::vector<std::string> out;
    for (const Node &element : node.elements()) out.push_back(element.text());
    return out;
}

StoreValue store_value_of(const Node &node) {
    StoreValue value;
    if (node.value().is_string()) {
        value.text = node.text();
        return value;
    }
    // Exactly one key, so that the kind is never ambiguous; expect_object then narrows it to the
    // three names, which is why the last branch can take hash as given.
    if (!node.value().is_object() || node.value().size() != 1) {
        node.fail("expected a string or an object with one of \"set\", \"sorted_set\", \"hash\"");
    }
    node.expect_object({"set", "sorted_set", "hash"});
    if (node.has("set")) {
        value.kind = StoreValue::Kind::kSet;
        value.members = strings_of(node["set"]);
        if (value.members.empty()) node["set"].fail("expected at least one member");
    } else if (node.has("sorted_set")) {
        value.kind = StoreValue::Kind::kSortedSet;
        value.members = strings_of(node["sorted_set"]);
        if (value.members.empty()) node["sorted_set"].fail("expected at least one member");
    } else {
        value.kind = StoreValue::Kind::kHash;
        for (const auto &[field, child] : node["hash"].members()) {
            value.fields.emplace_back(field, child.text());
        }
        if (value.fields.empty()) node["hash"].fail("expected at least one field");
    }
    return value;
}

// A second entry for the same thing in one list is refused at the second.
template <typename Key>
void check_unique(std::map<Key, std::string> &seen, const Key &key, const Node &node,
                  const std::string &what) {
    // emplace leaves an entry already there alone, so it->second is the path of the first one. Two
    // supplies with index 2 fault at $.psus[1].index, and the message names $.psus[0].index.
    const auto [it, inserted] = seen.emplace(key, node.path());
    if (!inserted) node.fail(what + " is already given at " + it->second);
}

// Reads one list of supplies, starting each from its latest details in supplies and writing the
// result back there. seen belongs to this one list, so a supply may come again in a later timeline
// entry but not twice in the same list.
std::vector<PsuEntry> psus_of(const Node &list, std::map<uint8_t, PsuInfo> &supplies) {
    std::vector<PsuEntry> psus;
    std::map<uint8_t, std::string> seen;
    for (const Node &node : list.elements()) {
        const Node index = node["index"];
        // The index is needed to pick the base before psu_of has checked the entry. A missing or
        // non-integer index picks 0 just to get that far; psu_of then refuses it.
        const uint8_t number = index.value().is_number_integer() ? index.as<uint8_t>() : 0;
        PsuEntry psu = psu_of(node, supplies[number]);
        check_unique(seen, psu.index, index, "supply " + std::to_string(psu.index));
        supplies[psu.index] = psu.info;
        psus.push_back(psu);
    }
    return psus;
}

// Reads everything of the entry but psus, which depend on what earlier passes left and are filled
// in by scenario_of once the order is known.
TimelineEvent event_of(const Node &node) {
    node.expect_object({"pass", "sensor", "power_state", "identify", "dcmi", "psus"});
    TimelineEvent event;
    event.path = node.path();
    if (!node.has("pass")) node["pass"].fail("missing (the pass before which the change applies)");
    event.pass = static_cast<unsigned>(node["pass"].integer(1, 1000000000));
    if (node.has("sensor")) event.sensor = sensor_of(node["sensor"]);
    if (node.has("power_state")) event.power_state = power_state_of(node["power_state"]);
    if (node.has("identify")) event.identify = identify_of(node["identify"]);
    if (node.has("dcmi")) event.dcmi = dcmi_of(node["dcmi"]);
    // pass is known to be there, so a size of 1 means nothing else is. An entry with only psus
    // gets past this test although event.psus is still empty.
    if (node.value().size() == 1) node.fail("expected a change besides \"pass\"");
    return event;
}

Scenario scenario_of(const Node &root) {
    root.expect_object({"description", "chassis", "system", "polling_interval_ms", "power_state",
                        "identify", "dcmi", "features", "thread_monitor", "sensors", "psus",
                        "sensor_names", "inventory", "store", "timeline"});
    Scenario s;
    if (root.has("description")) s.description = root["description"].text();
    // Identifiers go into 100-byte key buffers; the library checks the keys.
    if (root.has("chassis")) s.chassis = root["chassis"].text(99);
    if (root.has("system")) s.system = root["system"].text(99);
    if (root.has("polling_interval_ms")) {
        s.polling_interval_ms =
            static_cast<unsigned>(root["polling_interval_ms"].integer(0, 3600000));
    }
    if (root.has("power_state")) s.power_state = power_state_of(root["power_state"]);
    if (root.has("identify")) s.identify = identify_of(root["identify"]);
    if (root.has("dcmi")) s.dcmi = dcmi_of(root["dcmi"]);
    if (root.has("features")) {
        for (const auto &[name, node] : root["features"].members()) {
            // Both arms become int, so true is stored as 1 and false as 0.
            s.features[name] = node.value().is_boolean() ? node.boolean() : node.as<int32_t>();
        }
    }
    if (root.has("thread_monitor")) s.thread_monitor = root["thread_monitor"].boolean();
    if (root.has("sensors")) {
        for (const Node &node : root["sensors"].elements()) s.sensors.push_back(sensor_of(node));
    }
    std::map<uint8_t, PsuInfo> supplies;  // as they are at the pass the timeline is at
    if (root.has("psus")) s.psus = psus_of(root["psus"], supplies);
    if (root.has("sensor_names")) {
        std::map<std::pair<uint8_t, uint8_t>, std::string> seen;
        for (const Node &node : root["sensor_names"].elements()) {
            const SensorName name = name_of(node);
            // The key takes the LUN with the number. A name without a lun counts as LUN 0, so it
            // clashes with one that gives 0 but not with one that gives 1.
            check_unique(seen, std::make_pair(name.number, name.lun), node["number"],
                         "a name for sensor " + std::to_string(name.number) + " on LUN " +
                             std::to_string(name.lun));
            s.sensor_names.push_back(name);
        }
    }
    if (root.has("inventory")) s.inventory = inventory_of(root["inventory"]);
    if (root.has("store")) {
        for (const auto &[key, node] : root["store"].members()) {
            if (key.empty()) node.fail("expected a non-empty key");
            s.store.emplace_back(key, store_value_of(node));
        }
    }
    if (root.has("timeline")) {
        const std::vector<Node> nodes = root["timeline"].elements();
        std::vector<TimelineEvent> events;
        for (const Node &node : nodes) events.push_back(event_of(node));
        // Indices are sorted, not events, so that nodes[i] still matches events[i] when psus are
        // read. Passes 5, 2, 5 give the order 1, 0, 2: the stable sort keeps entries of one pass
        // as the document has them.
        std::vector<std::size_t> order(events.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return events[a].pass < events[b].pass;
        });
        // A supply change keeps what earlier passes left: read in pass order.
        for (const std::size_t i : order) {
            // If a supply starts at 300 W and 4000 rpm, pass 2 sets fan_speed_1_rpm to 0 and pass
            // 5 sets output_power_w to 250, the event of pass 5 holds 250 W and 0 rpm, even if the
            // document lists it first.
            if (nodes[i].has("psus")) events[i].psus = psus_of(nodes[i]["psus"], supplies);
            s.timeline.push_back(std::move(events[i]));
        }
    }
    return s;
}

}  // namespace

Scenario parse_scenario(const std::string &text) {
    Json document;
    try {
        document = parse_json_document(text);
    } catch (const JsonError &error) {
        // Turned into ScenarioError so that a caller has one type to catch for bad JSON and for a
        // bad shape.
        throw ScenarioError(error.what());
    }
    return scenario_of(Node(document, "$"));
}

Scenario load_scenario_file(const std::string &path) {
    // Kept outside the try, so a fault in reading the file goes up just as read_input_file throws
    // it.
    const std::string text = read_input_file(path, kMaxScenarioBytes, "a scenario");
    try {
        Scenario scenario = parse_scenario(text);
        scenario.source = path;
        return scenario;
    } catch (const ScenarioError &error) {
        throw InputError(path + ": " + error.what());
    }
}

}  // namespace simtool
