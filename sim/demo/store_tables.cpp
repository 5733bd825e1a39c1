// The demo's tables of the store (see store_tables.h).
#include "store_tables.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "demo_platform.h"
#include "demo_store.h"

namespace demo {

namespace {

// Accepts only non-empty runs of the digits 0 to 9. A sign, a dot or a blank makes the text a
// name, so "12" counts as a sensor number while "CPU_Power" and "-1" do not.
bool is_number(const std::string &text) {
    if (text.empty()) return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// Keeps empty pieces: "a::b" gives "a", "" and "b". Text without the separator comes back as one
// piece, so the result is never empty and callers may take back() without a check.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

// The "-" for a missing field is the same mark row_for tests for, so it has to stay equal to what
// get returns for a missing key.
std::string field(const std::map<std::string, std::string> &hash, const std::string &name) {
    const auto found = hash.find(name);
    return found == hash.end() ? "-" : found->second;
}

// The unit a Redfish reader takes from the reading key's name.
std::string unit_of(const std::string &reading_key) {
    static const std::map<std::string, std::string> units = {
        {"ReadingCelsius", "Celsius"}, {"ReadingRPM", "RPM"}, {"ReadingVolts", "Volts"}};
    const auto found = units.find(reading_key);
    // The empty result doubles as the answer "not a reading key", which type_keys relies on to
    // tell a reading leaf from the others.
    return found == units.end() ? "" : found->second;
}

// A sensor's keys below Thermal: or Power:, such as
// Thermal:Temperatures:1_0:ReadingCelsius, by sensor number.
struct TypeKeys {
    std::string collection;   // Temperatures, Fans, Voltages, PowerSupplies
    std::string base;         // the full key up to and including "<n>_<q>"
    std::string reading_key;  // ReadingCelsius ... or empty (absent, or none for the type)
};

// Folds all leaves of one sensor into one entry. With the prefix "Redfish:Chassis:Self", the key
// "Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius" splits into Thermal,
// Temperatures, 1_0 and ReadingCelsius and fills entry 1, whose base ends in "1_0".
std::map<int, TypeKeys> type_keys(redisContext *c, const std::string &chassis_prefix) {
    std::map<int, TypeKeys> out;
    for (const char *area : {":Thermal:*", ":Power:*"}) {
        for (const std::string &key : keys(c, chassis_prefix + area)) {
            // <area>:<collection>:<n>_<q>:<leaf>
            const std::vector<std::string> parts =
                split(key.substr(chassis_prefix.size() + 1), ':');
            if (parts.size() != 4) continue;
            const std::vector<std::string> id = split(parts[2], '_');
            // Four segments alone do not make a sensor: Power:PowerControl:0:PowerMetrics has four
            // as well and drops out here, because "0" has no "_" part.
            if (id.size() != 2 || !is_number(id[0])) continue;
            // Only the number before the "_" is the map key, so 1_0 and 1_1 would share an entry
            // and the key read last would set its base.
            TypeKeys &entry = out[std::atoi(id[0].c_str())];
            entry.collection = parts[1];
            entry.base = chassis_prefix + ":" + parts[0] + ":" + parts[1] + ":" + parts[2];
            // Other leaves, such as Status, leave reading_key alone, so the order in which the
            // store lists the keys does not matter.
            if (!unit_of(parts[3]).empty()) entry.reading_key = parts[3];
        }
    }
    return out;
}

// All columns are text, and print_sensor_table fills the heading row by position, so the member
// order has to match the column order of print_row.
struct Row {
    std::string sensor, name, published_as, reading, state, health, context;
};

// Discrete sensors publish their state word: 0x8000 plus the state bits.
std::string discrete_reading(const std::string &reading) {
    const double value = std::atof(reading.c_str());
    // Text that is no number converts to 0 and falls out here unchanged, as do readings outside
    // the 16-bit words with the top bit set. A reading of "32769" becomes "32769 = 0x8001".
    if (value < 32768.0 || value > 65535.0) return reading;
    char text[48];
    std::snprintf(text, sizeof text, "%s = 0x%04X", reading.c_str(), static_cast<unsigned>(value));
    return text;
}

// Starts from the sensor's hash and then replaces the reading according to how the sensor is
// published: its own Reading key for a name, the type key for a number found in types, or the
// decoded state word for the remaining numbers.
Row row_for(redisContext *c, const std::string &chassis_prefix, const std::string &sensor,
            const std::map<int, TypeKeys> &types, const std::map<int, std::string> &sdr_names) {
    const std::string hash_key = chassis_prefix + ":Sensors:" + sensor + ":Key";
    const std::map<std::string, std::string> hash = hgetall(c, hash_key);
    Row row;
    row.sensor = sensor;
    row.name = field(hash, "Name");
    row.reading = field(hash, "Reading");
    row.state = field(hash, "Status:State");
    row.health = field(hash, "Status:Health");
    row.context = field(hash, "PhysicalContext");
    const bool numbered = is_number(sensor);
    const int number = numbered ? std::atoi(sensor.c_str()) : -1;
    if (!numbered) {
        row.published_as = "by name";
        const std::string reading = get(c, chassis_prefix + ":Sensors:" + sensor + ":Reading");
        // The hash's reading stays when the separate key is absent.
        if (reading != "-") row.reading = reading;
    } else if (const auto type = types.find(number); type != types.end()) {
        // Joins the collection with the last segment of the base key, for example
        // "Temperatures:1_0".
        row.published_as = type->second.collection + ":" + split(type->second.base, ':').back();
        if (!type->second.reading_key.empty()) {
            // Without a reading key the value from the hash is kept, as for types whose leaves
            // carry no unit known to unit_of.
            row.reading = get(c, type->second.base + ":" + type->second.reading_key) + " " +
                          unit_of(type->second.reading_key);
        }
    } else {
        row.published_as = "by number";
        row.reading = discrete_reading(row.reading);
    }
    // Threshold sensors published by number carry no Name in the store.
    if (row.name == "-" && numbered && sdr_names.count(number) != 0)
        row.name = "(" + sdr_names.at(number) + ")";
    return row;
}

// Prints the heading as well as the data rows, so both share one set of widths. These are minimum
// widths: longer text is not cut but pushes the later columns to the right.
void print_row(const Row &row) {
    std::printf("  %-11s %-15s %-20s %-24s %-8s %-8s %s\n", row.sensor.c_str(), row.name.c_str(),
                row.published_as.c_str(), row.reading.c_str(), row.state.c_str(),
                row.health.c_str(), row.context.c_str());
}

}  // namespace

void print_sensor_table(redisContext *c, const std::string &chassis) {
    const std::string prefix = "Redfish:Chassis:" + chassis;
    // Read once and handed to each row, which spares a key scan per sensor.
    const std::map<int, TypeKeys> types = type_keys(c, prefix);
    const std::map<int, std::string> sdr_names = sim::demo_sensor_names();

    // Numbered sensors in number order, then the named ones.
    std::map<int, std::string> numbered;
    std::vector<std::string> named;
    const std::string head = prefix + ":Sensors:";
    for (const std::string &key : keys(c, head + "*:Key")) {
        // Cuts off the head and the four characters of ":Key", leaving "CPU_Power" from a key that
        // ends in ":Sensors:CPU_Power:Key".
        const std::string sensor = key.substr(head.size(), key.size() - head.size() - 4);
        if (is_number(sensor)) {
            // The map sorts by value, so sensor 2 comes before 10, which sorting by text would
            // reverse.
            numbered[std::atoi(sensor.c_str())] = sensor;
        } else {
            named.push_back(sensor);
        }
    }

    std::printf("\n== Sensors in the store (%zu, from %s*:Key and the Thermal/Power keys)\n",
                numbered.size() + named.size(), head.c_str());
    print_row({"Sensor", "Name", "Published as", "Reading", "State", "Health", "PhysicalContext"});
    for (const auto &entry : numbered)
        print_row(row_for(c, prefix, entry.second, types, sdr_names));
    for (const std::string &sensor : named) print_row(row_for(c, prefix, sensor, types, sdr_names));
    std::printf(
        "  (a name in brackets is the host's SDR name: sensors published by number\n"
        "   with a type key carry no Name field; \"-\" means the store holds none)\n");
}

void print_power_supplies(redisContext *c, const std::string &chassis) {
    const std::string collection = "Redfish:Chassis:" + chassis + ":PowerSubsystem:PowerSupplies";
    // The members are themselves full key prefixes, so a property key is the member plus ":" and
    // the property name.
    const std::vector<std::string> members = smembers(c, collection);
    std::printf("\n== Power supplies (%zu members of %s)\n", members.size(), collection.c_str());
    std::printf("  %-6s %-6s %-7s %-8s %-8s %-7s %-7s %-7s %-6s %-6s %-6s %-9s %s\n", "Supply",
                "Name", "Status", "Health", "In V", "In A", "Out V", "Out A", "In W", "Out W",
                "Max W", "Temp C", "Fan RPM");
    for (const std::string &member : members) {
        const auto value = [&](const char *property) { return get(c, member + ":" + property); };
        // Each value is a temporary string that lives until the printf call has ended, which is
        // why its c_str() can be passed directly. Moving one into an earlier statement needs a
        // named string.
        std::printf(
            "  %-6s %-6s %-7s %-8s %-8s %-7s %-7s %-7s %-6s %-6s %-6s %-9s %s\n",
            split(member, ':').back().c_str(), value("Name").c_str(),
            value("PowerSupplyStatus").c_str(), value("HealthState").c_str(),
            value("InputVoltage").c_str(), value("InputCurrent").c_str(),
            value("OutputVoltage").c_str(), value("OutputCurrent").c_str(),
            value("InputPower").c_str(), value("OutputPower").c_str(),
            value("MaxRatedOutputPower").c_str(),
            (value("TemperatureReadingsCelsius_1") + "/" + value("TemperatureReadingsCelsius_2"))
                .c_str(),
            (value("FanRotationSpeedRPM_1") + "/" + value("FanRotationSpeedRPM_2")).c_str());
        std::printf("         %s, %s, serial %s, firmware %s\n", value("Manufacturer").c_str(),
                    value("Model").c_str(), value("SerialNumber").c_str(),
                    value("FirmwareVersion").c_str());
    }
}

void print_platform_state(redisContext *c, const std::string &chassis, const std::string &systems) {
    const std::string chassis_key = "Redfish:Chassis:" + chassis;
    const std::string systems_key = "Redfish:Systems:" + systems;
    const std::string metrics_key = chassis_key + ":Power:PowerControl:0:PowerMetrics";
    // The metrics are fields of one hash and go through field, while the states below are string
    // keys of their own and go through get.
    const std::map<std::string, std::string> metrics = hgetall(c, metrics_key);
    std::printf("\n== Power metrics (%s)\n", metrics_key.c_str());
    std::printf("  MinConsumedWatts %s, MaxConsumedWatts %s, AverageConsumedWatts %s\n",
                field(metrics, "MinConsumedWatts").c_str(),
                field(metrics, "MaxConsumedWatts").c_str(),
                field(metrics, "AverageConsumedWatts").c_str());

    std::printf("\n== Power, identify LED and platform keys\n");
    std::printf("  %-54s %s\n", (chassis_key + ":PowerState").c_str(),
                get(c, chassis_key + ":PowerState").c_str());
    std::printf("  %-54s %s\n", (systems_key + ":PowerState").c_str(),
                get(c, systems_key + ":PowerState").c_str());
    std::printf("  %-54s %s\n", (systems_key + ":Status:State").c_str(),
                get(c, systems_key + ":Status:State").c_str());
    std::printf("  %-54s %s\n", (chassis_key + ":IndicatorLED").c_str(),
                get(c, chassis_key + ":IndicatorLED").c_str());
    std::printf("  %-54s %s\n", (systems_key + ":IndicatorLED").c_str(),
                get(c, systems_key + ":IndicatorLED").c_str());
    // These keys are global, not below the chassis or the system, so they are listed by their full
    // names.
    for (const char *key : {"PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS", "PLATFORM:MAX_PWM_OUTPUTS",
                            "Redfish:TelemetryService:MetricDefinitions:DelayTimer",
                            "Redfish:HostBooting:Status", "Redfish:DeleteHIAccountsCache"}) {
        std::printf("  %-54s %s\n", key, get(c, key).c_str());
    }
    // Counts keys, not accounts: the one account the demo seeds has three keys matching this
    // pattern.
    const std::vector<std::string> accounts = keys(c, "Redfish:AccountService:Accounts:*");
    std::printf("  %-54s %s\n", "Redfish:AccountService:Accounts:*",
                accounts.empty() ? "none left (the host-interface account was removed)"
                                 : (std::to_string(accounts.size()) + " keys").c_str());
}

}  // namespace demo
